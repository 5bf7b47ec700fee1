#include "editor/core/result_columns.h"

#include "foundation/exceptions.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

struct ColumnSpec {
  const char16_t* title;
  ZorInt64 type;
  const char16_t* format;
  ZorInt64 group;
  ZorInt64 level;
  bool shown;
};

constexpr ColumnSpec kColumns[] = {
    {u"Model", 217, u"%.0f", 1, 2, true},
    {u"Index", kColumnOccurrenceIndex, u"%d", 1, 2, true},
    {u"Time (ms)", kColumnFindTime, u"%.2f", 1, 0, false},
    {u"Pos X", 13312, u"%.2f", 1, 2, true},
    {u"Pos Y", 17408, u"%.2f", 1, 2, true},
    {u"Scale", 32784, u"%.3f", 1, 2, true},
    {u"Angle (\u00B0)", 2048, u"%.2f", 1, 2, true},
    {u"Score (%)", 5120, u"%.2f", 1, 2, true},
    {u"Target Score (%)", 6144, u"%.2f", 1, 2, true},
    {u"Center X", 4, u"%.2f", 1, 2, true},
    {u"Center Y", 5, u"%.2f", 1, 2, true},
    {u"Radius", 64, u"%.2f", 1, 2, true},
    {u"Height", 317, u"%.2f", 1, 2, true},
    {u"Width", 65536, u"%.2f", 1, 2, true},
    {u"Horizontal Thickness", 233, u"%.2f", 1, 2, true},
    {u"Vertical Thickness", 232, u"%.2f", 1, 2, true},
    {u"Inner Radius", 234, u"%.2f", 1, 2, true},
    {u"Outer Radius", 235, u"%.2f", 1, 2, true},
    {u"Corner Radius", 239, u"%.2f", 2, 2, true},
    {u"Polarity", 16384, u"%.2f", 2, 2, true},
    {u"Fit Error", 5888, u"%.2f", 1, 2, true},
    {u"Model Coverage (%)", 5632, u"%.1f", 2, 2, true},
    {u"Target Coverage (%)", 5376, u"%.1f", 2, 2, true},
    {u"User Label", 228, u"%.0f", 2, 2, true},
    {u"A Forward", 16385, u"%.4f", 2, 2, true},
    {u"B Forward", 16386, u"%.4f", 2, 2, true},
    {u"C Forward", 16387, u"%.4f", 2, 2, true},
    {u"D Forward", 16388, u"%.4f", 2, 2, true},
    {u"A Reverse", 16401, u"%.4f", 2, 2, true},
    {u"B Reverse", 16402, u"%.4f", 2, 2, true},
    {u"C Reverse", 16403, u"%.4f", 2, 2, true},
    {u"D Reverse", 16404, u"%.4f", 2, 2, true},
    {u"Model Define", 330, u"%s", 2, 1, true},
    {u"Document", kColumnDocument, u"%s", 2, 1, false},
    {u"Frame #", kColumnFrameNumber, u"%s", 2, 1, false},
    {u"Context ID", 4112, u"%.0f", 0, 0, false},
    {u"NbModel", 1009, u"%.0f", 0, 0, false},
    {u"TimeOut", 10, u"%s", 0, 0, false},
};

}  // namespace

CResultColumns::CResultColumns(std::uint8_t kind, std::uint8_t images, std::uint8_t ext)
    : resultKind(kind), imagesPresent(images), extended(ext) {
  for (const ColumnSpec& spec : kColumns) {
    auto* column = new ResultColumn;
    column->width = -1;
    column->type = spec.type;
    column->format = spec.format;
    column->title = spec.title;
    column->visible = 1;
    column->enabled = 1;
    column->shownByDefault = spec.shown ? 1 : 0;
    column->group = spec.group;
    column->level = spec.level;
    if (!spec.shown) column->visible = 0;
    m_columns.Append(column);
  }
}

CResultColumns::~CResultColumns() {
  for (std::int64_t i = 0; i < m_columns.GetSize(); ++i) delete m_columns[i];
  m_columns.SetSize(0);
}

std::int64_t CResultColumns::IndexOf(const char16_t* title) const {
  for (std::int64_t i = 0; i < m_columns.GetSize(); ++i)
    if (m_columns[i]->title == title) return i;
  return -1;
}

void CResultColumns::SetColumnVisible(const char16_t* title, bool visible) {
  const std::int64_t i = IndexOf(title);
  if (i >= 0) m_columns[i]->visible = visible ? 1 : 0;
}

void CResultColumns::ShowColumnsForIds(std::vector<ZorInt64>& ids) {
  if (ids.empty()) return;
  for (std::int64_t i = 0; i < m_columns.GetSize(); ++i) {
    bool found = false;
    for (ZorInt64 id : ids) found = found || id == m_columns[i]->type;
    m_columns[i]->visible = found ? 1 : 0;
  }
  ids.clear();
}

void FillResultRow(CResultColumns&, CResultControl&, ZorId, CDoc*, double, const zwin::CString&, const ZorInt64*,
                   ZorInt64, const std::vector<ZorId>*, const std::vector<ZorId>*) {
  RaiseNotAvailable();
}

void DrawResultOverlay(const std::uint8_t*, ZorId, const CImageEntry&) { RaiseNotAvailable(); }
