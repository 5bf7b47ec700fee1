// Text drawing with the host's built-in bitmap font, and the graphics of a graphic list (counting
// and deleting them).
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/display_access.h"
#include "host/graphics_access.h"
#include "host/internal.h"
#include "zor/errors.h"
#include "zor/graphics.h"

namespace zor {
namespace {

// The 5 x 7 glyphs of ASCII 32 to 126, five columns each, left first; bit 0 of a column is the
// top row.
constexpr std::uint8_t kGlyphs[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x00, 0x00, 0x5F, 0x00, 0x00},  // '!'
    {0x00, 0x07, 0x00, 0x07, 0x00},  // '"'
    {0x14, 0x7F, 0x14, 0x7F, 0x14},  // '#'
    {0x24, 0x2A, 0x7F, 0x2A, 0x12},  // '$'
    {0x23, 0x13, 0x08, 0x64, 0x62},  // '%'
    {0x36, 0x49, 0x55, 0x22, 0x50},  // '&'
    {0x00, 0x05, 0x03, 0x00, 0x00},  // '''
    {0x00, 0x1C, 0x22, 0x41, 0x00},  // '('
    {0x00, 0x41, 0x22, 0x1C, 0x00},  // ')'
    {0x14, 0x08, 0x3E, 0x08, 0x14},  // '*'
    {0x08, 0x08, 0x3E, 0x08, 0x08},  // '+'
    {0x00, 0x50, 0x30, 0x00, 0x00},  // ','
    {0x08, 0x08, 0x08, 0x08, 0x08},  // '-'
    {0x00, 0x60, 0x60, 0x00, 0x00},  // '.'
    {0x20, 0x10, 0x08, 0x04, 0x02},  // '/'
    {0x3E, 0x51, 0x49, 0x45, 0x3E},  // '0'
    {0x00, 0x42, 0x7F, 0x40, 0x00},  // '1'
    {0x42, 0x61, 0x51, 0x49, 0x46},  // '2'
    {0x21, 0x41, 0x45, 0x4B, 0x31},  // '3'
    {0x18, 0x14, 0x12, 0x7F, 0x10},  // '4'
    {0x27, 0x45, 0x45, 0x45, 0x39},  // '5'
    {0x3C, 0x4A, 0x49, 0x49, 0x30},  // '6'
    {0x01, 0x71, 0x09, 0x05, 0x03},  // '7'
    {0x36, 0x49, 0x49, 0x49, 0x36},  // '8'
    {0x06, 0x49, 0x49, 0x29, 0x1E},  // '9'
    {0x00, 0x36, 0x36, 0x00, 0x00},  // ':'
    {0x00, 0x56, 0x36, 0x00, 0x00},  // ';'
    {0x08, 0x14, 0x22, 0x41, 0x00},  // '<'
    {0x14, 0x14, 0x14, 0x14, 0x14},  // '='
    {0x00, 0x41, 0x22, 0x14, 0x08},  // '>'
    {0x02, 0x01, 0x51, 0x09, 0x06},  // '?'
    {0x32, 0x49, 0x79, 0x41, 0x3E},  // '@'
    {0x7E, 0x11, 0x11, 0x11, 0x7E},  // 'A'
    {0x7F, 0x49, 0x49, 0x49, 0x36},  // 'B'
    {0x3E, 0x41, 0x41, 0x41, 0x22},  // 'C'
    {0x7F, 0x41, 0x41, 0x22, 0x1C},  // 'D'
    {0x7F, 0x49, 0x49, 0x49, 0x41},  // 'E'
    {0x7F, 0x09, 0x09, 0x09, 0x01},  // 'F'
    {0x3E, 0x41, 0x49, 0x49, 0x7A},  // 'G'
    {0x7F, 0x08, 0x08, 0x08, 0x7F},  // 'H'
    {0x00, 0x41, 0x7F, 0x41, 0x00},  // 'I'
    {0x20, 0x40, 0x41, 0x3F, 0x01},  // 'J'
    {0x7F, 0x08, 0x14, 0x22, 0x41},  // 'K'
    {0x7F, 0x40, 0x40, 0x40, 0x40},  // 'L'
    {0x7F, 0x02, 0x0C, 0x02, 0x7F},  // 'M'
    {0x7F, 0x04, 0x08, 0x10, 0x7F},  // 'N'
    {0x3E, 0x41, 0x41, 0x41, 0x3E},  // 'O'
    {0x7F, 0x09, 0x09, 0x09, 0x06},  // 'P'
    {0x3E, 0x41, 0x51, 0x21, 0x5E},  // 'Q'
    {0x7F, 0x09, 0x19, 0x29, 0x46},  // 'R'
    {0x46, 0x49, 0x49, 0x49, 0x31},  // 'S'
    {0x01, 0x01, 0x7F, 0x01, 0x01},  // 'T'
    {0x3F, 0x40, 0x40, 0x40, 0x3F},  // 'U'
    {0x1F, 0x20, 0x40, 0x20, 0x1F},  // 'V'
    {0x3F, 0x40, 0x38, 0x40, 0x3F},  // 'W'
    {0x63, 0x14, 0x08, 0x14, 0x63},  // 'X'
    {0x07, 0x08, 0x70, 0x08, 0x07},  // 'Y'
    {0x61, 0x51, 0x49, 0x45, 0x43},  // 'Z'
    {0x00, 0x7F, 0x41, 0x41, 0x00},  // '['
    {0x02, 0x04, 0x08, 0x10, 0x20},  // '\'
    {0x00, 0x41, 0x41, 0x7F, 0x00},  // ']'
    {0x04, 0x02, 0x01, 0x02, 0x04},  // '^'
    {0x40, 0x40, 0x40, 0x40, 0x40},  // '_'
    {0x00, 0x01, 0x02, 0x04, 0x00},  // '`'
    {0x20, 0x54, 0x54, 0x54, 0x78},  // 'a'
    {0x7F, 0x48, 0x44, 0x44, 0x38},  // 'b'
    {0x38, 0x44, 0x44, 0x44, 0x20},  // 'c'
    {0x38, 0x44, 0x44, 0x48, 0x7F},  // 'd'
    {0x38, 0x54, 0x54, 0x54, 0x18},  // 'e'
    {0x08, 0x7E, 0x09, 0x01, 0x02},  // 'f'
    {0x0C, 0x52, 0x52, 0x52, 0x3E},  // 'g'
    {0x7F, 0x08, 0x04, 0x04, 0x78},  // 'h'
    {0x00, 0x44, 0x7D, 0x40, 0x00},  // 'i'
    {0x20, 0x40, 0x44, 0x3D, 0x00},  // 'j'
    {0x7F, 0x10, 0x28, 0x44, 0x00},  // 'k'
    {0x00, 0x41, 0x7F, 0x40, 0x00},  // 'l'
    {0x7C, 0x04, 0x18, 0x04, 0x78},  // 'm'
    {0x7C, 0x08, 0x04, 0x04, 0x78},  // 'n'
    {0x38, 0x44, 0x44, 0x44, 0x38},  // 'o'
    {0x7C, 0x14, 0x14, 0x14, 0x08},  // 'p'
    {0x08, 0x14, 0x14, 0x18, 0x7C},  // 'q'
    {0x7C, 0x08, 0x04, 0x04, 0x08},  // 'r'
    {0x48, 0x54, 0x54, 0x54, 0x20},  // 's'
    {0x04, 0x3F, 0x44, 0x40, 0x20},  // 't'
    {0x3C, 0x40, 0x40, 0x20, 0x7C},  // 'u'
    {0x1C, 0x20, 0x40, 0x20, 0x1C},  // 'v'
    {0x3C, 0x40, 0x30, 0x40, 0x3C},  // 'w'
    {0x44, 0x28, 0x10, 0x28, 0x44},  // 'x'
    {0x0C, 0x50, 0x50, 0x50, 0x3C},  // 'y'
    {0x44, 0x64, 0x54, 0x4C, 0x44},  // 'z'
    {0x00, 0x08, 0x36, 0x41, 0x00},  // '{'
    {0x00, 0x00, 0x7F, 0x00, 0x00},  // '|'
    {0x00, 0x41, 0x36, 0x08, 0x00},  // '}'
    {0x08, 0x04, 0x08, 0x10, 0x08},  // '~'
};

// Bounds for the scans in TextRuns: the width matches the five bytes each glyph has in the table,
// and the height is the number of low bits read from each byte.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Returns the five column bytes of a character, with no copy made. Anything outside 32 to 126,
// control characters such as a line break included, becomes a question mark, which keeps the index
// within 0 to 94. A character stored as two UTF-16 units therefore shows as two question marks.
const std::uint8_t* Glyph(char16_t c) {
  if (c < 32 || c > 126) c = u'?';
  return kGlyphs[c - 32];
}

// A horizontal run of lit pixels, in destination pixels.
struct Run {
  // Both x ends are included, so a single lit pixel has x0 equal to x1.
  ZorInt64 x0, x1, y;
};

// The runs of a text whose first cell's top-left pixel is (x, y), row by row of each cell.
std::vector<Run> TextRuns(const char16_t* text, ZorInt64 x, ZorInt64 y) {
  std::vector<Run> runs;
  for (ZorInt64 cell = 0; text[cell] != 0; ++cell) {
    const std::uint8_t* glyph = Glyph(text[cell]);
    const ZorInt64 left = x + cell * kTextCellWidth;
    for (int row = 0; row < kGlyphHeight; ++row) {
      int column = 0;
      while (column < kGlyphWidth) {
        // The shift binds tighter than the mask, so this tests bit `row` of the column byte. Unlit
        // columns are skipped one at a time until a run can start.
        if ((glyph[column] >> row & 1) == 0) {
          ++column;
          continue;
        }
        const int start = column;
        while (column < kGlyphWidth && (glyph[column] >> row & 1) != 0) ++column;
        // The inner loop stops one past the last lit column, hence the minus one. With columns 0,
        // 1 and 4 lit in a row, the runs are left to left + 1, and left + 4 alone.
        runs.push_back({left + start, left + column - 1, y + row});
      }
    }
  }
  return runs;
}

void Refuse(const char16_t* function, const char16_t* message) {
  ReportFunctionError(function, 1, u"Invalid argument.", message);
}

// A position far outside any image is refused rather than walked.
bool TextPosition(double value, ZorInt64* out) {
  constexpr double kLimit = 1.0e12;
  // Written as a negated comparison so that NaN, which fails every comparison, is refused along
  // with the infinities. The bound also keeps the cast to an integer in range. Halves round away
  // from zero: 2.5 gives 3 and -2.5 gives -3.
  if (!(std::fabs(value) < kLimit)) return false;
  *out = static_cast<ZorInt64>(std::round(value));
  return true;
}

}  // namespace

// Draws the text either into a graphic list, as one graphic, or straight into an image buffer.
// Context, destination, text and position are all checked before anything is drawn or recorded, so
// a refused call leaves both kinds of destination as they were. The position is used directly as
// destination pixels; no scale or offset of the context is applied here.
bool DrawText(ZorId graphicContext, ZorId destination, double x, double y, const char16_t* text) {
  ZOR_COUNT_CALL(1753);
  double colour = 0.0;
  if (!detail::DrawingColour(graphicContext, &colour)) {
    Refuse(u"DrawText", u"The identifier is not a graphic context.");
    return false;
  }
  detail::GraphicList* list = detail::FindGraphicList(destination);
  // The buffer lookup runs only when the identifier is not a list, so past the next check exactly
  // one of the two pointers is set.
  auto image = list == nullptr ? detail::LookUpBuffer(destination) : nullptr;
  if (list == nullptr && image == nullptr) {
    Refuse(u"DrawText", u"The destination is not an image buffer or a graphic list.");
    return false;
  }
  ZorInt64 px = 0, py = 0;
  if (text == nullptr || !TextPosition(x, &px) || !TextPosition(y, &py)) {
    Refuse(u"DrawText", u"The text or its position is not valid.");
    return false;
  }
  const std::vector<Run> runs = TextRuns(text, px, py);
  std::vector<GraphicRecord> records;
  records.reserve(runs.size());
  for (const Run& run : runs) {
    GraphicRecord record;
    record.colour = colour;
    record.x0 = run.x0;
    record.x1 = run.x1;
    // Each run is a horizontal line, so both ends share one row.
    record.y0 = record.y1 = run.y;
    records.push_back(record);
  }
  if (list != nullptr) {
    // The records are moved away here, so they must not be read afterwards; the list branch
    // returns at once.
    detail::AppendGraphic(destination, *list, std::move(records));
    return true;
  }
  {
    // Held across all the records, so other code that takes this mutex sees the text either whole
    // or not yet begun. The block ends the lock before the buffer is marked as modified.
    std::lock_guard samples(detail::DisplaySampleMutex());
    for (const GraphicRecord& record : records) detail::PaintRecord(*image, record);
  }
  detail::MarkModified(*image);
  return true;
}

// Counts graphics, not records: a text of many runs adds one. An unknown list, index or item gives
// -1 without an error report, which stays distinct from the 0 of an empty list. The answer is
// returned and, when `out` is not null, stored there too.
ZorInt64 InquireGraphicList(ZorId graphicList, ZorInt64 index, ZorInt64, ZorInt64 item, ZorInt64* out) {
  ZOR_COUNT_CALL(1766);
  ZorInt64 answer = -1;
  detail::GraphicList* list = detail::FindGraphicList(graphicList);
  if (list != nullptr && index == kGraphicListWhole && item == kGraphicCount) {
    std::lock_guard lock(list->mutex);
    answer = static_cast<ZorInt64>(list->graphicStarts.size());
  }
  if (out != nullptr) *out = answer;
  return answer;
}

// Deletes one graphic with all its records. The graphics after it move down by one index, so a
// caller deleting several by index should go from the highest to the lowest.
bool ControlGraphicList(ZorId graphicList, ZorInt64 index, ZorInt64, ZorInt64 control, double) {
  ZOR_COUNT_CALL(1798);
  detail::GraphicList* list = detail::FindGraphicList(graphicList);
  if (list == nullptr) {
    Refuse(u"ControlGraphicList", u"The identifier is not a graphic list.");
    return false;
  }
  if (control != kGraphicDelete) {
    Refuse(u"ControlGraphicList", u"The control is not known.");
    return false;
  }
  {
    // The range check and the erasures share one lock, so the index cannot go stale between them.
    std::lock_guard lock(list->mutex);
    const ZorInt64 graphic = index - kGraphicIndexBase;
    const auto count = static_cast<ZorInt64>(list->graphicStarts.size());
    if (graphic < 0 || graphic >= count) {
      Refuse(u"ControlGraphicList", u"The list has no graphic of that index.");
      return false;
    }
    const auto at = static_cast<std::size_t>(graphic);
    const std::size_t first = list->graphicStarts[at];
    // A graphic ends where the next one starts, and the last one ends with the records. A graphic
    // without records has first equal to end, and then only its start entry goes.
    const std::size_t end = at + 1 < list->graphicStarts.size() ? list->graphicStarts[at + 1] : list->records.size();
    list->records.erase(list->records.begin() + static_cast<std::ptrdiff_t>(first),
                        list->records.begin() + static_cast<std::ptrdiff_t>(end));
    list->graphicStarts.erase(list->graphicStarts.begin() + static_cast<std::ptrdiff_t>(at));
    // After the erase, position `at` holds the following graphic, so the shift begins there. With
    // starts 0, 4, 9 and 12 records, deleting the second graphic removes records 4 to 8 and leaves
    // starts 0 and 4 over 7 records. The starts ascend, so the unsigned subtraction cannot wrap.
    for (std::size_t i = at; i < list->graphicStarts.size(); ++i) list->graphicStarts[i] -= end - first;
  }
  // Called after the block has released the list's mutex, which is not recursive: code reached
  // from here on this thread could lock the list again without a deadlock.
  detail::NotifyGraphicListChanged(graphicList);
  return true;
}

}  // namespace zor
