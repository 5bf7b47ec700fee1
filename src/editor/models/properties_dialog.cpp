/*
 * Fills a read-only view of one model from inquiries made once, as the dialog opens. Run stores
 * the context and index and then blocks in DoModal, during which OnInitDialog reads both members,
 * asks for each value and writes the texts. Offset and reference point each have two possible
 * sources, chosen by asking whether the model supports the first.
 */
#include "editor/models/properties_dialog.h"

#include "editor/controls/inquiry_helpers.h"
#include "editor/models/model_dialog_templates.h"

IMPLEMENT_DYNAMIC(CProperties, zwin::CDialog)

namespace {

constexpr ZorInt64 kModelType = 162;
constexpr ZorInt64 kAsInteger = 0x8000000000;  // the answer written as a 64-bit integer
constexpr ZorInt64 kAsDouble = 0x5000000000;   // the answer written as a double
// The box offsets stand in when the model does not support the plain ones; the setting references
// below play the same part for the reference point.
constexpr ZorInt64 kOffsetX = 15, kOffsetY = 16, kBoxOffsetX = 312, kBoxOffsetY = 313;
constexpr ZorInt64 kSizeX = 2, kSizeY = 3;
constexpr ZorInt64 kReferenceX = 6, kReferenceY = 7, kSettingReferenceX = 100, kSettingReferenceY = 101;

struct CKindLabel {
  ZorInt64 kind;
  const char16_t* label;
};
// Keys are whole values, not flags to test by bit: 0x28000004 contains the bit of 4, so a mask
// test would label an edge result " Image".
constexpr CKindLabel kKindLabels[] = {
    {4, u" Image"},       {8, u" Circle"},   {16, u" Ellipse"},   {32, u" Square"},
    {64, u" Rectangle"},  {256, u" Ring"},   {512, u" DXF File"}, {8192, u" Cross"},
    {32768, u" Diamond"}, {0x10000, u" Triangle"}, {0x40000, u" Auto Define"}, {0x28000004, u" Edge Result"},
};

// The answer is the return value, so no destination is passed.
bool Supported(ZorId context, ZorInt64 index, ZorInt64 type) {
  return ZkelInquire(context, index, type + Z_SUPPORTED, nullptr) != 0;
}

}  // namespace

const char16_t* PropertiesKindLabel(ZorInt64 kind) {
  for (const CKindLabel& k : kKindLabels)
    if (k.kind == kind) return k.label;
  // A kind left at its initial 0 also ends here, since no entry has the key 0.
  return u"";
}

CProperties::CProperties(zwin::CWnd* parent) : zwin::CDialog(kPropertiesTemplate, parent) {
  // Registration precedes the lookup by the same template id.
  RegisterModelDialogTemplates();
  m_lpDialogTemplate = ModelDialogTemplate(kPropertiesTemplate);
}

CProperties::~CProperties() = default;

zwin::INT_PTR CProperties::Run(ZorId context, ZorInt64 modelIndex) {
  m_context = context;
  m_modelIndex = modelIndex;
  return DoModal();
}

zwin::BOOL CProperties::OnInitDialog() {
  zwin::CDialog::OnInitDialog();
  ZorInt64 kind = 0;
  ZkelInquire(m_context, m_modelIndex, kModelType + kAsInteger, &kind);
  SetDlgItemText(kPropertiesKindId, PropertiesKindLabel(kind));

  // Support is asked for X alone and decides both axes, so the pair comes from one source.
  const bool offsets = Supported(m_context, m_modelIndex, kOffsetX);
  ZorInt64 offset[2] = {0, 0};
  InquireResolvingDefault(m_context, m_modelIndex, (offsets ? kOffsetX : kBoxOffsetX) + kAsInteger, &offset[0]);
  InquireResolvingDefault(m_context, m_modelIndex, (offsets ? kOffsetY : kBoxOffsetY) + kAsInteger, &offset[1]);
  ZorInt64 size[2] = {0, 0};
  ZkelInquire(m_context, m_modelIndex, kSizeX + kAsInteger, &size[0]);
  ZkelInquire(m_context, m_modelIndex, kSizeY + kAsInteger, &size[1]);
  const bool references = Supported(m_context, m_modelIndex, kReferenceX);
  double reference[2] = {0.0, 0.0};
  InquireResolvingDefault(m_context, m_modelIndex, (references ? kReferenceX : kSettingReferenceX) + kAsDouble,
                          &reference[0]);
  InquireResolvingDefault(m_context, m_modelIndex, (references ? kReferenceY : kSettingReferenceY) + kAsDouble,
                          &reference[1]);

  // The ids and the values below are matched by position; reorder both together.
  const int integerIds[4] = {kPropertiesOffsetXId, kPropertiesOffsetYId, kPropertiesSizeXId, kPropertiesSizeYId};
  const ZorInt64 integers[4] = {offset[0], offset[1], size[0], size[1]};
  for (int i = 0; i < 4; ++i) {
    zwin::CString text;
    text.Format(u" %d", integers[i]);
    SetDlgItemText(integerIds[i], text);
  }
  const int realIds[2] = {kPropertiesReferenceXId, kPropertiesReferenceYId};
  for (int i = 0; i < 2; ++i) {
    zwin::CString text;
    // Two decimals after a leading blank, so 12.5 shows as " 12.50".
    text.Format(u" %.2f", reference[i]);
    SetDlgItemText(realIds[i], text);
  }
  return zwin::TRUE;
}
