/*
 * Lets the user pick two models by list position. OnInitDialog fills both lists with one entry per
 * model in index order, so a position serves directly as a model index. The selection handlers
 * copy the positions into members that the caller can read once the list windows are gone.
 */
#include "editor/models/merge_models_dialog.h"

#include "editor/models/model_dialog_templates.h"

IMPLEMENT_DYNAMIC(CMergeModels, zwin::CDialog)

BEGIN_MESSAGE_MAP(CMergeModels, zwin::CDialog)
  ON_CBN_SELCHANGE(kMergeFirstListId, OnFirstChanged)
  ON_CBN_SELCHANGE(kMergeSecondListId, OnSecondChanged)
END_MESSAGE_MAP()

namespace {

constexpr ZorInt64 kNumberOfModels = 302;
constexpr ZorInt64 kModelType = 162;

struct CKindPattern {
  ZorInt64 kind;
  const char16_t* pattern;
};
constexpr CKindPattern kPatterns[] = {
    {4, u"Image [%d]"},          {8, u"Circle [%d]"},           {16, u"Ellipse [%d]"},
    {32, u"Square [%d]"},        {64, u"Rectangle [%d]"},       {256, u"Ring [%d]"},
    {512, u"DXF File [%d]"},     {8192, u"Cross [%d]"},         {32768, u"Diamond [%d]"},
    {0x10000, u"Triangle [%d]"}, {0x20000, u"Merge Model [%d]"}, {0x40000, u"Auto Define [%d]"},
    {0x28000004, u"Edge Result [%d]"}, {0x24000004, u"Model Result [%d]"},
};

}  // namespace

zwin::CString MergeListEntry(ZorInt64 kind, ZorInt64 index) {
  const char16_t* pattern = u"Model [%d]";
  // Kinds are compared whole, not by bits: 0x28000004 contains the bit of kind 4 but reads \"Edge
  // Result\", not \"Image\".
  for (const CKindPattern& p : kPatterns)
    if (p.kind == kind) pattern = p.pattern;
  zwin::CString text;
  text.Format(pattern, index);
  return text;
}

CMergeModels::CMergeModels(zwin::CWnd* parent, ZorId context)
    : zwin::CDialog(kMergeModelsTemplate, parent), m_context(context) {
  RegisterModelDialogTemplates();
  m_lpDialogTemplate = ModelDialogTemplate(kMergeModelsTemplate);
}

CMergeModels::~CMergeModels() = default;

void CMergeModels::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kMergeFirstListId, m_firstList);
  zwin::DDX_Control(dx, kMergeSecondListId, m_secondList);
}

zwin::BOOL CMergeModels::OnInitDialog() {
  zwin::CDialog::OnInitDialog();
  const ZorInt64 count = ZkelInquire(m_context, Z_CONTEXT, kNumberOfModels, nullptr);
  // Skipping a model would shift the later positions away from their indices. AddString keeps this
  // order only in a list without the sort style.
  for (ZorInt64 i = 0; i < count; ++i) {
    const zwin::CString entry = MergeListEntry(ZkelInquire(m_context, i, kModelType, nullptr), i);
    m_firstList.AddString(entry);
    m_secondList.AddString(entry);
  }
  // SetCurSel sends no selection notification; the members already start at 0 and so agree with
  // the lists.
  m_firstList.SetCurSel(0);
  m_secondList.SetCurSel(0);
  return zwin::TRUE;
}

void CMergeModels::OnFirstChanged() { m_first = m_firstList.GetCurSel(); }

void CMergeModels::OnSecondChanged() { m_second = m_secondList.GetCurSel(); }
