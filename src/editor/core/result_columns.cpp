/*
 * Turns the result of a find into rows of formatted cells and into overlay drawings. A
 * CResultColumns builds its columns from the kColumns table and owns them; a column's position
 * there is also its position in the list, in the widths text and in each row's cells.
 * UpdateResultColumnsLayout creates the list's columns, then FillResultRow asks the result which
 * columns its occurrences support, reads the visible cells and inserts the rows. Visibility
 * reaches the list only through the widths text, so a change to it takes effect at the next
 * ApplyWidths. DrawResultOverlay does not use the columns.
 */
#include "editor/core/result_columns.h"

#include <cstdio>
#include <string>

#include "editor/controls/records.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/results/result_control.h"
#include "zor/graphics.h"

namespace {

// The result reads the editor makes: the general index, the occurrence count as a 64-bit integer,
// and a type's supported question answered as a 64-bit integer.
constexpr ZorInt64 kGeneralIndex = 0x20000000;
// FillResultRow takes this index, like Z_DEFAULT and kNoResultIndex, as a request for every row.
constexpr ZorInt64 kAllOccurrencesIndex = 0x40000000;
constexpr ZorInt64 kOccurrenceCount = 0x80000003F1;
// Added to a result type to form the question: for type 2048 the sum is 0x808000000800.
constexpr ZorInt64 kSupportedQuestion = 0x808000000000;
// The four types from here on need their own cell texts or reading rules, so FillResultRow tests
// for each of them before it falls back to the column's format.
constexpr ZorInt64 kPolarityType = 16384;
constexpr ZorInt64 kUserLabelType = 228;
constexpr ZorInt64 kModelDefineType = 330;
constexpr ZorInt64 kTimeOutType = 10;
constexpr double kDefaultValue = 268435456.0;  // Z_DEFAULT as a value
constexpr double kEnableValue = -9997.0;
constexpr double kNoLabelValue = 536870912.0;
constexpr double kPolarityReverse = 4.0, kPolarityAny = 285212672.0, kPolaritySameReverse = 5.0;

// Goes through unsigned char so that a byte from 0x80 up does not sign-extend: 0xB0 becomes
// 0x00B0, not 0xFFB0.
std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != 0; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

// Meant for printf formats, which are plain ASCII here; a character from 0x80 up becomes '?'.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The value in the column's printf format: "%d" takes the value truncated, the others the double.
std::u16string FormatValue(const std::u16string& format, double value) {
  // snprintf cuts a longer text to 127 characters and the terminator.
  char text[128];
  // The argument passed must match the conversion, hence the choice by the letter 'd': 12.9 gives
  // "12" with "%d" and "12.90" with "%.2f". A "%s" format must not come here, since neither branch
  // passes a string.
  const std::string f = Narrow(format);
  if (f.find('d') != std::string::npos)
    std::snprintf(text, sizeof text, f.c_str(), static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, f.c_str(), value);
  return Widen(text);
}

std::u16string FormatInt(ZorInt64 value) { return Widen(std::to_string(value).c_str()); }

// The answer starts at 0, so a read that writes nothing counts as not supported.
bool OccurrenceSupports(ZorId result, ZorInt64 index, ZorInt64 type) {
  ZorInt64 answer = 0;
  ZkelGetResult(result, index, type + kSupportedQuestion, &answer);
  return answer != 0;
}

// Types whose columns stay visible whatever the occurrences support.
bool AlwaysSupported(const ResultColumn& c) {
  // These columns are either values of the whole find (group 0), keys the editor fills in itself,
  // or types whose cells are read without a support question, so asking the result about them is
  // pointless.
  return c.group == 0 || c.type == kPolarityType || c.type == kUserLabelType || c.type == kColumnDocument ||
         c.type == kColumnFrameNumber || c.type == kColumnOccurrenceIndex || c.type == kColumnFindTime;
}

// Reads one value per occurrence in a single call, so n must be the occurrence count of this same
// result, or the call's output and the buffer size disagree. With n of 0 the result is not asked
// and the vector is empty.
std::vector<double> ReadAll(ZorId result, ZorInt64 type, ZorInt64 n) {
  std::vector<double> values(static_cast<std::size_t>(n), 0.0);
  if (n > 0) ZkelGetResult(result, Z_DEFAULT, type, values.data());
  return values;
}


// A row of the constant table from which each CResultColumns makes its own changeable ResultColumn
// objects.
struct ColumnEntry {
  const char16_t* title;
  ZorInt64 type;
  const char16_t* format;
  ZorInt64 group;
  ZorInt64 level;
  bool shown;
};

// The order here is the order of the columns in the list. The columns with "%s" (Model Define,
// Document, Frame #, TimeOut) have their own branches in FillResultRow because FormatValue can
// only print numbers; a new "%s" column needs such a branch too.
constexpr ColumnEntry kColumns[] = {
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

// The exact comparison of doubles works because the codes are whole numbers that a double holds
// without rounding.
std::u16string PolarityCellText(double v) {
  if (v == kPolarityReverse) return u"Reverse";
  if (v == kPolarityAny) return u"Any";
  if (v == kPolaritySameReverse) return u"Same/Reverse";
  return u"Same";
}

std::u16string UserLabelCellText(double v, const std::u16string& format) {
  return v == kNoLabelValue || v == kDefaultValue ? std::u16string(u"No Label") : FormatValue(format, v);
}

std::u16string ModelDefineCellText(double v) { return v == kEnableValue ? u"Enabled" : u"Disabled"; }

std::u16string TimeOutCellText(double v) { return v != 0.0 ? u"True" : u"False"; }

std::u16string ModelValueCellText(double v, const std::u16string& format) {
  return v == kDefaultValue ? std::u16string(u"Default") : FormatValue(format, v);
}

std::u16string FormatCellValue(const std::u16string& format, double value) { return FormatValue(format, value); }

// Each column is allocated here and belongs to this object until the destructor. All start with
// width -1, and those not shown by default start hidden.
CResultColumns::CResultColumns(std::uint8_t kind, std::uint8_t images, std::uint8_t ext)
    : resultKind(kind), imagesPresent(images), extended(ext) {
  for (const ColumnEntry& entry : kColumns) {
    auto* column = new ResultColumn;
    column->width = -1;
    column->type = entry.type;
    column->format = entry.format;
    column->title = entry.title;
    column->visible = 1;
    column->enabled = 1;
    column->shownByDefault = entry.shown ? 1 : 0;
    column->group = entry.group;
    column->level = entry.level;
    if (!entry.shown) column->visible = 0;
    m_columns.Append(column);
  }
}

// The array holds plain pointers, so the columns must be deleted one by one; pointers or
// references obtained through At end here.
CResultColumns::~CResultColumns() {
  for (std::int64_t i = 0; i < m_columns.GetSize(); ++i) delete m_columns[i];
  m_columns.SetSize(0);
}

// Compares the full text, case included, so a title changed in kColumns must also be changed where
// it is looked up, such as "Index" in FillResultRow.
std::int64_t CResultColumns::IndexOf(const char16_t* title) const {
  for (std::int64_t i = 0; i < m_columns.GetSize(); ++i)
    if (m_columns[i]->title == title) return i;
  return -1;
}

// An unknown title is ignored. The list shows the change only after the next ApplyWidths.
void CResultColumns::SetColumnVisible(const char16_t* title, bool visible) {
  const std::int64_t i = IndexOf(title);
  if (i >= 0) m_columns[i]->visible = visible ? 1 : 0;
}

// An empty list leaves the visibility as it is. With {2048} only the angle column stays visible.
// Since the caller's vector is emptied, passing it again has no effect until it is refilled.
void CResultColumns::ShowColumnsForIds(std::vector<ZorInt64>& ids) {
  if (ids.empty()) return;
  for (std::int64_t i = 0; i < m_columns.GetSize(); ++i) {
    bool found = false;
    for (ZorInt64 id : ids) found = found || id == m_columns[i]->type;
    m_columns[i]->visible = found ? 1 : 0;
  }
  ids.clear();
}


// The list matches widths to columns by position, so hidden columns need an entry too. A fresh set
// starts "-1;-1;0;" for Model, Index and the hidden Time (ms).
std::u16string CResultColumns::WidthsText() const {
  std::u16string text;
  for (std::int64_t i = 0; i < m_columns.GetSize(); ++i) {
    const ResultColumn& c = *m_columns[i];
    text += c.visible != 0 ? FormatInt(c.width) : std::u16string(u"0");
    text += u';';
  }
  return text;
}

// widthsText is a member, so the text passed to the list outlives the call.
void CResultColumns::ApplyWidths(CResultControl& list) {
  widthsText = WidthsText();
  list.ApplySettings(widthsText.c_str(), true);
  widthsApplied = 1;
}

// Hides the visible columns that no occurrence supports. It never makes a column visible, so a
// column hidden for one result stays hidden for later ones until ShowColumnsForIds or
// SetColumnVisible turns it on.
ZorInt64 CResultColumns::UpdateColumnSupport(ZorId result, CResultControl* list) {
  ZorInt64 n = 0;
  if (result != 0) ZkelGetResult(result, kGeneralIndex, kOccurrenceCount, &n);
  // A negative count is treated as no occurrences, because callers size vectors with the returned
  // number.
  if (n < 0) n = 0;
  for (std::int64_t c = 0; c < m_columns.GetSize(); ++c) {
    ResultColumn& column = *m_columns[c];
    // Without occurrences there is nothing to ask, so the visibility stays as it was.
    if (column.visible == 0 || AlwaysSupported(column) || n < 1) continue;
    bool supported = false;
    // Asked once at the general index, as the value is read once per result and not per
    // occurrence.
    if (column.type == kModelDefineType) {
      supported = OccurrenceSupports(result, kGeneralIndex, kModelDefineType);
    } else {
      // One supporting occurrence is enough to keep the column; the cells of the others then show
      // "N/A".
      for (ZorInt64 i = 0; i < n && !supported; ++i) supported = OccurrenceSupports(result, i, column.type);
    }
    column.visible = supported ? 1 : 0;
  }
  // Covers a list whose widths were never applied; later changes are applied by the caller, as
  // FillResultRow does at its end.
  if (widthsApplied == 0 && list != nullptr) ApplyWidths(*list);
  return n;
}

void UpdateResultColumnsLayout(CResultColumns& columns, CResultControl& list, bool keepWidths) {
  columns.keepWidths = keepWidths ? 1 : 0;
  list.m_sortingDisabled = columns.imagesPresent != 0 ? 0 : 1;
  // Paired with the Update at the end, so that the columns change as one step.
  list.IncrementUpdateCount();
  list.SetColumnCount(columns.Count());
  for (std::int64_t i = 0; i < columns.Count(); ++i) {
    ResultColumn& c = columns.At(i);
    list.SetColumn(i, static_cast<std::int32_t>(c.level), static_cast<std::int32_t>(c.group), c.title,
                   static_cast<std::int32_t>(c.width), keepWidths);
    // Must come before ApplyWidths, which turns the visibility into widths. It also undoes an
    // earlier ShowColumnsForIds for columns not shown by default, so such a choice has to be made
    // after the layout.
    if (c.shownByDefault == 0) c.visible = 0;
  }
  columns.ApplyWidths(list);
  list.Update();
}

void FillResultRow(CResultColumns& columns, CResultControl& list, ZorId result, CDoc* /*document*/,
                   double findTime, const zwin::CString& imageName, const ZorInt64* frameNumber, ZorInt64 index,
                   const std::vector<ZorId>* imageIds, const std::vector<ZorId>* /*documentIds*/) {
  const bool withImages = imageIds != nullptr && !imageIds->empty();
  const std::int64_t count = columns.Count();
  // Comes before any cell is read, since it settles which columns are visible and the loop below
  // skips the hidden ones.
  const ZorInt64 n = columns.UpdateColumnSupport(result, &list);

  std::vector<std::vector<std::u16string>> rows;
  if (n == 0) {
    std::vector<std::u16string> cells(static_cast<std::size_t>(count));
    for (std::int64_t c = 0; c < count; ++c) {
      const ResultColumn& column = columns.At(c);
      cells[c] = column.type == kColumnFindTime && column.group == 1 ? FormatValue(column.format, findTime) : u"N/A";
    }
    // A find without occurrences shows its row only where an index asks for rows.
    if (index != kNoResultIndex) rows.push_back(std::move(cells));
  } else {
    // Polarity and label are fetched once for all occurrences and then indexed by i, rather than
    // asked for cell by cell.
    const std::vector<double> polarity = ReadAll(result, kPolarityType, n);
    const std::vector<double> labels = ReadAll(result, kUserLabelType, n);
    for (ZorInt64 i = 0; i < n; ++i) {
      // Values that belong to the whole find, such as its time, document and frame, are written in
      // the first row only and left blank below it.
      const bool first = i == 0;
      std::vector<std::u16string> cells(static_cast<std::size_t>(count));
      for (std::int64_t c = 0; c < count; ++c) {
        const ResultColumn& column = columns.At(c);
        // The cell stays empty but keeps its place, so that cells and columns still match by
        // position.
        if (column.visible == 0) continue;
        std::u16string& cell = cells[c];
        double value = 0.0;
        // The key for the find time is 0, so the group is tested as well to keep it apart from a
        // per-find column of type 0.
        if (column.type == kColumnFindTime && column.group == 1) {
          if (first) cell = FormatValue(column.format, findTime);
        } else if (column.type == kColumnOccurrenceIndex) {
          cell = FormatInt(i);
        } else if (column.type == kPolarityType) {
          cell = PolarityCellText(polarity[i]);
        } else if (column.type == kUserLabelType) {
          cell = UserLabelCellText(labels[i], column.format);
        } else if (column.type == kColumnDocument) {
          if (first) cell = imageName.str();
        } else if (column.type == kColumnFrameNumber) {
          if (first && frameNumber != nullptr) cell = FormatInt(*frameNumber);
        } else if (column.type == kModelDefineType) {
          if (first) {
            ZkelInquire(result, Z_DEFAULT, kModelDefineType, &value);
            cell = ModelDefineCellText(value);
          }
        } else if (column.group == 0) {
          if (first) {
            ZkelGetResult(result, kGeneralIndex, column.type, &value);
            if (column.type == kTimeOutType)
              cell = TimeOutCellText(value);
            else
              cell = FormatValue(column.format, value);
          }
        } else if (!OccurrenceSupports(result, i, column.type)) {
          // Checked for each occurrence, as the column is visible if just one of them supports it.
          cell = u"N/A";
        } else {
          ZkelGetResult(result, i, column.type, &value);
          // In group 2 a value equal to the library's default is shown as "Default" instead of
          // 268435456.
          cell = column.group == 2 ? ModelValueCellText(value, column.format) : FormatValue(column.format, value);
        }
      }
      rows.push_back(std::move(cells));
    }
  }

  list.IncrementUpdateCount();
  // Any other index is a zero-based row number: with five occurrences and index 2, only the third
  // row is inserted.
  const bool allRows = index == kNoResultIndex || index == kAllOccurrencesIndex || index == Z_DEFAULT;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool shown = n == 0 || allRows || static_cast<ZorInt64>(r) == index;
    if (shown) list.InsertRow(0, rows[r], nullptr, -1);
  }
  // The general index is far above ordinary row numbers, so the loop does not match it for a find
  // with occurrences; it stands for the first row here.
  if (index == kGeneralIndex && !rows.empty()) list.InsertRow(0, rows[0], nullptr, -1);
  list.Update();

  if (withImages) {
    const std::int64_t indexColumn = columns.IndexOf(u"Index");
    if (indexColumn >= 0) list.SetColumnFlag(indexColumn, 0);
  }
  // UpdateColumnSupport may have hidden columns, and the list learns of that only through the new
  // widths.
  columns.ApplyWidths(list);
}

// The count decides between the "NOT FOUND" text and the drawings. Each drawing has its own option
// byte and its own slot in the entry's colours.
void DrawResultOverlay(const std::uint8_t options[7], ZorId result, const CImageEntry& entry) {
  if (result == 0) return;
  ZorInt64 n = 0;
  ZkelGetResult(result, kGeneralIndex, kOccurrenceCount, &n);
  const ZorId child = entry.displayTarget;
  if (n == 0) {
    zor::SetGraphicColour(Z_DEFAULT, static_cast<double>(entry.colours[5]));
    zor::DrawText(Z_DEFAULT, child, 20.0, 20.0, u"NOT FOUND");
    return;
  }
  if (entry.display != nullptr) {
    ResetOverlay(*entry.display);
    ResetOverlay(*entry.display);
  }
  struct Drawing {
    int option;
    int colour;
    ZorInt64 operation;
    ZorInt64 index;
  };
  // Drawn in table order, so later rows lie over earlier ones. The first row reads: if options[1]
  // is set, draw operation 0x80004 at the general index in colours[4].
  static constexpr Drawing kDrawings[] = {
      {1, 4, 0x80004, kGeneralIndex}, {2, 7, 0x100000, kGeneralIndex}, {0, 6, 0x80004, Z_DEFAULT},
      {4, 5, 4, Z_DEFAULT},           {5, 2, 32, Z_DEFAULT},           {6, 3, 64, Z_DEFAULT},
  };
  for (const Drawing& d : kDrawings) {
    if (options[d.option] == 0) continue;
    // The colour is set on the default graphics context, which the draw call below also uses, so
    // it must be set before each drawing.
    zor::SetGraphicColour(Z_DEFAULT, static_cast<double>(entry.colours[d.colour]));
    ZkelDraw(Z_DEFAULT, result, child, d.operation, d.index, Z_DEFAULT);
  }
}
