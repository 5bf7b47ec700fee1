// The column set of the editor's results list: the named columns, the result type that feeds
// each, its text format, tree level and visibility; the rows read from a result; and the drawing
// of a result's occurrences into the image overlay.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/grow_array.h"
#include "platform/mfc/cstring.h"
#include "zorkel/zorkel.h"

class CDoc;
class CResultControl;
struct CImageEntry;

// The editor's own column keys (not result types of ZkelGetResult).
inline constexpr ZorInt64 kColumnOccurrenceIndex = 0xB00BBABE;
inline constexpr ZorInt64 kColumnDocument = 0xB00BB00B;
inline constexpr ZorInt64 kColumnFrameNumber = 0xB001B001;
inline constexpr ZorInt64 kColumnFindTime = 0;

struct ResultColumn {
  ZorInt64 width = -1;  // -1: sized by the list; 0: hidden
  ZorInt64 type = 0;
  std::u16string format;
  std::u16string title;
  std::uint8_t visible = 1;
  std::uint8_t enabled = 1;
  std::uint8_t shownByDefault = 1;
  ZorInt64 group = 0;  // 0 per find, 1 per occurrence, 2 of the occurrence's model
  ZorInt64 level = 0;
};

class CResultColumns {
 public:
  // Builds the 38 columns. The document's set is (1, 1, 0); the results window's (0, images, 0).
  CResultColumns(std::uint8_t resultKind, std::uint8_t imagesPresent, std::uint8_t extended);
  ~CResultColumns();
  CResultColumns(const CResultColumns&) = delete;
  CResultColumns& operator=(const CResultColumns&) = delete;

  // With a non-empty list, a column is visible exactly when its type is in the list; the list is
  // emptied.
  void ShowColumnsForIds(std::vector<ZorInt64>& ids);
  // The first column with the title takes the visibility.
  void SetColumnVisible(const char16_t* title, bool visible);
  // "%d;" of each visible column's width, "0;" for a hidden one.
  std::u16string WidthsText() const;
  // Gives the widths text to the list and remembers it was applied.
  void ApplyWidths(CResultControl& list);
  // The visibility that the occurrences of the result support (see the source); answers the
  // number of occurrences.
  ZorInt64 UpdateColumnSupport(ZorId result, CResultControl* list);

  std::int64_t Count() const { return m_columns.GetSize(); }
  ResultColumn& At(std::int64_t i) { return *m_columns[i]; }
  const ResultColumn& At(std::int64_t i) const { return *m_columns[i]; }
  // The index of the first column with the title, or -1.
  std::int64_t IndexOf(const char16_t* title) const;

  std::uint8_t keepWidths = 0;
  std::uint8_t resultKind = 0;
  std::uint8_t imagesPresent = 0;
  std::uint8_t extended = 0;
  std::uint8_t widthsApplied = 0;
  std::u16string widthsText;

 private:
  CGrowArray<ResultColumn*> m_columns;
};

// Creates the set's columns in the list inside an update bracket and gives it the widths.
void UpdateResultColumnsLayout(CResultColumns& columns, CResultControl& list, bool keepWidths);

// The texts of single cells: a value in a column format ("%d" takes it truncated); polarity
// (4 "Reverse", 0x11000000 "Any", 5 "Same/Reverse", else "Same"); user label (0x20000000 and the
// default value "No Label"); model define (Z_ENABLE "Enabled"); time-out (not 0 "True"); a value
// of the occurrence's model (the default value "Default").
std::u16string FormatCellValue(const std::u16string& format, double value);
std::u16string PolarityCellText(double value);
std::u16string UserLabelCellText(double value, const std::u16string& format);
std::u16string ModelDefineCellText(double value);
std::u16string TimeOutCellText(double value);
std::u16string ModelValueCellText(double value, const std::u16string& format);

// Sentinel of "no index" for FillResultRow.
inline constexpr ZorInt64 kNoResultIndex = INT64_MIN;

// Reads the result's occurrences and adds their rows to the list (see the source for the rules).
// Image ids and document ids may be null.
void FillResultRow(CResultColumns& columns, CResultControl& list, ZorId result, CDoc* document, double findTime,
                   const zwin::CString& imageName, const ZorInt64* frameNumber, ZorInt64 index,
                   const std::vector<ZorId>* imageIds, const std::vector<ZorId>* documentIds);

// Draws the occurrences of the result into the entry's display child as the seven option bytes
// say, or writes "NOT FOUND" when there is none. A result id of 0 draws nothing.
void DrawResultOverlay(const std::uint8_t options[7], ZorId result, const CImageEntry& entry);
