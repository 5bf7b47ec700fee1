// The results columns: the column table and its widths text, their layout in a results list, the
// rows read from a real result (per occurrence, one index, the general index, no occurrence), the
// cell texts, and the drawing of a result into an overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/controls/records.h"
#include "editor/core/display_buffer.h"
#include "editor/core/result_columns.h"
#include "editor/results/result_control.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "test_result_columns_scene.h"
#include "zor/buffers.h"
#include "zor/graphics.h"
#include "zor/testing.h"

namespace {

using zkeltest::CPlateFind;

// Looks a cell up by column title instead of by number, so reordering the column table does not
// break the tests. The rows are walked from the front without a range check, which is why callers
// assert the row count first; a column position past the row's cells throws from at().
std::u16string Cell(const CResultControl& list, std::size_t row, const CResultColumns& columns, const char16_t* title) {
  const auto& rows = list.TopLevelRows();
  auto it = rows.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(row));
  return it->cells.at(static_cast<std::size_t>(columns.IndexOf(title)));
}

// Builds the expected text with the C library, independently of the formatting under test.
// Widening char by char is enough because the number formats used here produce plain ASCII.
std::u16string Formatted(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// A default-coloured image entry drawing into a three-band overlay of the target's size.
struct COverlayEntry {
  // The display is built from the overlay's id, which works because overlay is declared before it:
  // members are initialised in declaration order.
  explicit COverlayEntry(std::int64_t w, std::int64_t h)
      : overlay(zor::AllocateBandBuffer(zor::kDefaultSystem, 3, w, h, zor::kTypeUnsigned8, zor::kAttributeImage)),
        display(0, overlay) {
    // Eight distinct values, so a colour found in the log points to exactly one slot. The lowest
    // byte is the red band and the next one green, which is how the pixel checks tell the colours
    // apart.
    const ZorInt64 colours[8] = {0x40000000, 0x40FFFFFF, 0x4000FF00, 0x40FF00FF,
                                 0x40FF0000, 0x400000FF, 0x4000FFFF, 0x40FFFF00};
    for (int i = 0; i < 8; ++i) entry.colours[i] = display.colours[i] = colours[i];
    entry.keyingValue = display.keyingValue = 0;
    entry.displayTarget = overlay;
    entry.display = &display;
    // Starting from zero in all three bands means that any other sample read back later was drawn.
    zor::FillBuffer(overlay, 0.0);
  }
  // The overlay belongs to this struct, so it has to outlive every draw through entry, which holds
  // its id and a pointer to display.
  ~COverlayEntry() { zor::FreeBuffer(overlay); }
  // Samples of one band over the whole overlay.
  std::vector<std::uint8_t> Band(std::int64_t band, std::int64_t w, std::int64_t h) const {
    // The child gives access to a single band and is freed before returning, so repeated calls
    // leave no extra buffers. Samples come back row by row: (x, y) is at y * w + x.
    const zor::ZorId child = zor::AllocateBandChild(overlay, band);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w * h));
    // EXPECT rather than ASSERT: a fatal assertion cannot be used in a function returning a value,
    // and the child must still be freed after a failure.
    EXPECT_TRUE(zor::GetBufferRegion(child, 0, 0, w, h, v.data()));
    zor::FreeBuffer(child);
    return v;
  }
  zor::ZorId overlay;
  CImageDisplay display;
  CImageEntry entry;
};

class ResultColumnsTest : public zkeltest::HostTest {};

// Spot-checks ten of the 38 table rows, then follows visibility through the widths text and the
// two calls that change it.
TEST_F(ResultColumnsTest, TableOrderFormatsAndDefaultWidths) {
  CResultColumns columns(1, 1, 0);
  ASSERT_EQ(columns.Count(), 38);
  struct Row {
    std::int64_t i;
    const char16_t* title;
    ZorInt64 type;
    const char16_t* format;
    ZorInt64 group, level;
    bool shown;
  };
  const Row rows[] = {
      {0, u"Model", 217, u"%.0f", 1, 2, true},           {1, u"Index", 0xB00BBABE, u"%d", 1, 2, true},
      {2, u"Time (ms)", 0, u"%.2f", 1, 0, false},         {6, u"Angle (\u00B0)", 2048, u"%.2f", 1, 2, true},
      {18, u"Corner Radius", 239, u"%.2f", 2, 2, true},   {21, u"Model Coverage (%)", 5632, u"%.1f", 2, 2, true},
      {32, u"Model Define", 330, u"%s", 2, 1, true},      {33, u"Document", 0xB00BB00B, u"%s", 2, 1, false},
      {34, u"Frame #", 0xB001B001, u"%s", 2, 1, false},   {37, u"TimeOut", 10, u"%s", 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.i);
    const ResultColumn& c = columns.At(r.i);
    EXPECT_EQ(c.title, r.title);
    EXPECT_EQ(c.type, r.type);
    EXPECT_EQ(c.format, r.format);
    EXPECT_EQ(c.group, r.group);
    EXPECT_EQ(c.level, r.level);
    EXPECT_EQ(c.shownByDefault, r.shown ? 1 : 0);
    // The stored width is -1 even for columns that start hidden; hiding is carried by the visible
    // flag, and the widths text turns it into a 0.
    EXPECT_EQ(c.width, -1);
    EXPECT_EQ(c.visible, r.shown ? 1 : 0);
  }
  const std::u16string widths = columns.WidthsText();
  // A search with rfind limited to position 0 is a "starts with" check. Model and Index give -1,
  // the hidden Time (ms) gives 0, and the next column gives -1 again.
  EXPECT_EQ(widths.rfind(u"-1;-1;0;-1;", 0), 0u);
  // The 13 characters are the last six entries, columns 32 to 37: three for "-1;" and two for each
  // of the five "0;".
  EXPECT_EQ(widths.substr(widths.size() - 13), u"-1;0;0;0;0;0;") << "Model Define shown, the last five hidden";

  columns.SetColumnVisible(u"Scale", false);
  EXPECT_EQ(columns.At(5).visible, 0);
  // The two ids select columns 3 and 4, and all other columns are hidden, including those shown by
  // default. The call empties the vector it is given, so a caller needing the ids afterwards must
  // keep a copy.
  std::vector<ZorInt64> ids = {13312, 17408};
  columns.ShowColumnsForIds(ids);
  EXPECT_TRUE(ids.empty());
  for (std::int64_t i = 0; i < columns.Count(); ++i)
    EXPECT_EQ(columns.At(i).visible, i == 3 || i == 4 ? 1 : 0) << i;
  std::vector<ZorInt64> none;
  columns.ShowColumnsForIds(none);  // an empty list changes nothing
  EXPECT_EQ(columns.At(3).visible, 1);
}

// Hidden columns are still created, with width 0, so a column's position in the list equals its
// position in the table. Cell() depends on that when it uses IndexOf() as a cell index.
TEST_F(ResultColumnsTest, LayoutCreatesEveryColumnAndHidesTheOptionalOnes) {
  CResultControl list;
  CResultColumns withImages(1, 1, 0);
  UpdateResultColumnsLayout(withImages, list, true);
  ASSERT_EQ(list.Columns().size(), 38u);
  EXPECT_EQ(list.m_sortingDisabled, 0);
  EXPECT_EQ(withImages.keepWidths, 1);
  EXPECT_EQ(withImages.widthsApplied, 1);
  EXPECT_EQ(list.Columns()[0].name, u"Model");
  EXPECT_EQ(list.Columns()[0].level, 2);
  EXPECT_EQ(list.Columns()[35].id, 0) << "the group is the column id";
  EXPECT_EQ(list.Columns()[2].width, 0) << "Time (ms) hidden";
  EXPECT_EQ(list.Columns()[3].width, -1);
  CResultControl other;
  // The second layout differs both in the constructor arguments and in the last layout argument,
  // and ends with sorting disabled where the first left it enabled.
  CResultColumns noImages(0, 0, 0);
  UpdateResultColumnsLayout(noImages, other, false);
  EXPECT_EQ(other.m_sortingDisabled, 1);
}

TEST_F(ResultColumnsTest, CellTexts) {
  struct Case {
    std::u16string got, want;
  };
  // The same number can read differently per column: 268435456 is "No Label" as a user label but
  // "Default" as a model value. Polarity gives "Same" for 0 as well as for 1, and "%d" cuts 12.9
  // down to 12 instead of rounding it.
  const Case cases[] = {
      {PolarityCellText(4.0), u"Reverse"},
      {PolarityCellText(285212672.0), u"Any"},
      {PolarityCellText(5.0), u"Same/Reverse"},
      {PolarityCellText(1.0), u"Same"},
      {PolarityCellText(0.0), u"Same"},
      {UserLabelCellText(536870912.0, u"%.0f"), u"No Label"},
      {UserLabelCellText(268435456.0, u"%.0f"), u"No Label"},
      {UserLabelCellText(7.0, u"%.0f"), u"7"},
      {ModelDefineCellText(-9997.0), u"Enabled"},
      {ModelDefineCellText(-9999.0), u"Disabled"},
      {TimeOutCellText(1.0), u"True"},
      {TimeOutCellText(0.0), u"False"},
      {ModelValueCellText(268435456.0, u"%.2f"), u"Default"},
      {ModelValueCellText(3.5, u"%.2f"), u"3.50"},
      {FormatCellValue(u"%d", 12.9), u"12"},
      {FormatCellValue(u"%.3f", 1.0), u"1.000"},
  };
  // The index is streamed so that a failure names the case, since the table entries carry no
  // label.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

class ResultRowsTest : public zkeltest::LeakCheckedHostTest {};

// Runs one find with two occurrences through each kind of index, then repeats the fill with
// optional columns switched on.
TEST_F(ResultRowsTest, RowsOfARealResultOnBothPaths) {
  // A failed ASSERT inside the lambda leaves the lambda, not the whole test body.
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    CPlateFind find({{90.0, 80.0, 12.0}, {230.0, 150.0, 12.0}}, 12.0, 2);
    ASSERT_EQ(find.Count(), 2);
    struct Case {
      ZorInt64 index;
      std::size_t rows;
    };
    // The first three indices ask for a row per occurrence, 1 asks for the second occurrence
    // alone, and 0x20000000 is the general index that Count() in the scene also uses.
    for (const Case& c : {Case{kNoResultIndex, 2}, Case{Z_DEFAULT, 2}, Case{0x40000000, 2}, Case{1, 1},
                          Case{0x20000000, 1}}) {
      SCOPED_TRACE(c.index);
      CResultControl list;
      // The list and columns are new for each case, because filling a row changes column
      // visibility and would otherwise carry over into the next index.
      CResultColumns columns(1, 1, 0);
      UpdateResultColumnsLayout(columns, list, true);
      FillResultRow(columns, list, find.result, nullptr, 12.5, zwin::CString(u"part"), nullptr, c.index, nullptr,
                    nullptr);
      // The general index adds one row with the first row's texts.
      const std::size_t expected = c.index == 0x20000000 ? 1 + 1 : c.rows;
      ASSERT_EQ(list.TopLevelRows().size(), c.index == 0x20000000 ? 1u : expected);
      // The occurrence that row 0 shows: with index 1 the sole row is the second occurrence,
      // otherwise row 0 is occurrence 0.
      const ZorInt64 first = c.index == 1 ? 1 : 0;
      EXPECT_EQ(Cell(list, 0, columns, u"Index"), first == 1 ? u"1" : u"0");
      // The expected numbers are read back from the result itself, so the check covers the choice
      // of occurrence and format and does not depend on the accuracy of the find.
      EXPECT_EQ(Cell(list, 0, columns, u"Pos X"), Formatted("%.2f", find.Value(first, Z_POSITION_X)));
      EXPECT_EQ(Cell(list, 0, columns, u"Angle (\u00B0)"), Formatted("%.2f", find.Value(first, Z_ANGLE)));
      EXPECT_EQ(Cell(list, 0, columns, u"Scale"), Formatted("%.3f", find.Value(first, 32784)));
      EXPECT_EQ(Cell(list, 0, columns, u"Polarity"), PolarityCellText(find.Value(first, 16384)));
      // Result-wide cells belong to the first occurrence's row, which one index leaves out.
      EXPECT_EQ(Cell(list, 0, columns, u"Model Define"), first == 1 ? u"" : u"Disabled");
      // A time of 12.5 was passed in, but the cell of a hidden column is left empty.
      EXPECT_EQ(Cell(list, 0, columns, u"Time (ms)"), u"") << "hidden by default";
      // Columns the occurrences of this result do not support are hidden.
      EXPECT_EQ(columns.At(columns.IndexOf(u"Radius")).visible, 0);
      EXPECT_EQ(columns.At(columns.IndexOf(u"Inner Radius")).visible, 0);
      EXPECT_EQ(columns.At(columns.IndexOf(u"Pos X")).visible, 1);
      EXPECT_EQ(columns.At(columns.IndexOf(u"User Label")).visible, 1);
      EXPECT_NE(columns.widthsText.find(u"0;"), std::u16string::npos);
    }
    // The time shows on the first row only, when its column is on.
    CResultControl list;
    CResultColumns columns(1, 1, 0);
    UpdateResultColumnsLayout(columns, list, true);
    // Visibility is changed after the layout and before the fill, and the fill goes by the flags
    // as they stand at that moment.
    columns.SetColumnVisible(u"Time (ms)", true);
    columns.SetColumnVisible(u"Document", true);
    const ZorInt64 frame = 7;
    columns.SetColumnVisible(u"Frame #", true);
    FillResultRow(columns, list, find.result, nullptr, 12.5, zwin::CString(u"part"), &frame, kNoResultIndex, nullptr,
                  nullptr);
    ASSERT_EQ(list.TopLevelRows().size(), 2u);
    EXPECT_EQ(Cell(list, 0, columns, u"Time (ms)"), u"12.50");
    EXPECT_EQ(Cell(list, 1, columns, u"Time (ms)"), u"");
    EXPECT_EQ(Cell(list, 0, columns, u"Document"), u"part");
    EXPECT_EQ(Cell(list, 0, columns, u"Frame #"), u"7");
    EXPECT_EQ(Cell(list, 1, columns, u"Frame #"), u"");
    // The second row still carries its own occurrence values; the time and frame cells are the
    // ones left blank there.
    EXPECT_EQ(Cell(list, 1, columns, u"Index"), u"1");
  });
}

TEST_F(ResultRowsTest, AResultWithoutOccurrences) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    // With no copies the target is a uniform background, so the find completes with a valid result
    // that holds zero occurrences.
    CPlateFind find({}, 0.0, 1);
    ASSERT_EQ(find.Count(), 0);
    CResultColumns columns(1, 1, 0);
    CResultControl list;
    UpdateResultColumnsLayout(columns, list, true);
    FillResultRow(columns, list, find.result, nullptr, 3.25, zwin::CString(u"x"), nullptr, kNoResultIndex, nullptr,
                  nullptr);
    EXPECT_TRUE(list.TopLevelRows().empty()) << "no index: no row";
    // Z_DEFAULT produces one placeholder row where kNoResultIndex produces none.
    FillResultRow(columns, list, find.result, nullptr, 3.25, zwin::CString(u"x"), nullptr, Z_DEFAULT, nullptr, nullptr);
    ASSERT_EQ(list.TopLevelRows().size(), 1u);
    // The time is written here although nothing in this test switches its column on, while the
    // cells that need an occurrence read "N/A".
    EXPECT_EQ(Cell(list, 0, columns, u"Time (ms)"), u"3.25");
    EXPECT_EQ(Cell(list, 0, columns, u"Pos X"), u"N/A");
    EXPECT_EQ(Cell(list, 0, columns, u"Polarity"), u"N/A");
    EXPECT_EQ(columns.At(columns.IndexOf(u"Radius")).visible, 1) << "without occurrences the columns stay";

    // "NOT FOUND" in c5 (0x400000FF, pure red in the host's colour order) at (20, 20).
    COverlayEntry o(320, 240);
    const std::uint8_t options[7] = {1, 1, 1, 1, 1, 1, 1};
    // Counters and log are restarted right before the draw, so the overlay's setup is not counted.
    zor::testing::ResetCallCounts();
    zor::testing::StartColourLog();
    DrawResultOverlay(options, find.result, o.entry);
    // All seven options are set, yet a single colour is logged: without an occurrence the message
    // replaces the other drawing.
    EXPECT_EQ(zor::testing::TakeColourLog(), std::vector<double>{static_cast<double>(0x400000FF)});
    EXPECT_EQ(zor::testing::CallCount(1753), 1u);
    const std::vector<std::uint8_t> red = o.Band(0, 320, 240), green = o.Band(1, 320, 240);
    int inBox = 0, outside = 0;
    for (std::int64_t y = 0; y < 240; ++y) {
      for (std::int64_t x = 0; x < 320; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * 320 + x);
        EXPECT_EQ(green[i], 0);
        // The box is 100 x 20 pixels from (20, 20), so x runs from 20 to 119 and y from 20 to 39.
        // The limit of 40 pixels below shows that text was drawn without fixing the exact glyph
        // shapes.
        if (red[i] == 255) (x >= 20 && y >= 20 && x < 120 && y < 40 ? inBox : outside) += 1;
      }
    }
    EXPECT_GT(inBox, 40) << "the text's pixels right of and below (20, 20)";
    EXPECT_EQ(outside, 0);
  });
}

TEST_F(ResultRowsTest, OverlayDrawsTheSetOptionsInTheirOrder) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    CPlateFind find({{160.0, 120.0, 12.0}}, 12.0, 1);
    ASSERT_EQ(find.Count(), 1);
    COverlayEntry o(320, 240);
    // Option 3 is off, so six options are left to match the six colours expected in the log.
    std::uint8_t all[7] = {1, 1, 1, 0, 1, 1, 1};
    zor::testing::ResetCallCounts();
    zor::testing::StartColourLog();
    DrawResultOverlay(all, find.result, o.entry);
    // These are slots 4, 7, 6, 5, 2 and 3 of the entry's colours. Comparing the whole vector
    // checks the order of drawing as well as the choice of colours.
    const std::vector<double> order = {0x40FF0000, 0x40FFFF00, 0x4000FFFF, 0x400000FF, 0x4000FF00, 0x40FF00FF};
    EXPECT_EQ(zor::testing::TakeColourLog(), order);
    EXPECT_EQ(zor::testing::CallCount(1980), 2u) << "two resets to the keying value";
    EXPECT_EQ(zor::testing::CallCount(1753), 0u);

    // What the editor draws after a find: the occurrence in green (0x4000FF00), on the outline of
    // the model's 120 x 100 box turned with the occurrence.
    zor::FillBuffer(o.overlay, 0.0);
    const std::uint8_t occurrences[7] = {0, 0, 0, 0, 0, 1, 0};
    DrawResultOverlay(occurrences, find.result, o.entry);
    const std::vector<std::uint8_t> green = o.Band(1, 320, 240), red = o.Band(0, 320, 240);
    int onOutline = 0, elsewhere = 0;
    for (std::int64_t y = 0; y < 240; ++y) {
      for (std::int64_t x = 0; x < 320; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * 320 + x);
        // Full green with no red keeps the occurrence's colour and passes over untouched
        // background.
        if (green[i] != 255 || red[i] != 0) continue;
        const double dx = x - 160.0, dy = y - 120.0;
        const double a = 12.0 * 3.14159265358979 / 180.0;
        // Turns the pixel's offset back by 12 degrees into the model's axes, with the same signs
        // the plate renderer uses because image y points down. The middle of the right edge, for
        // example, lies at about (58.7, -12.5) from the centre and comes back as (60, 0).
        const double mx = dx * std::cos(a) - dy * std::sin(a), my = dx * std::sin(a) + dy * std::cos(a);
        // The half sizes 60 and 50 come from the 120 x 100 box. A pixel may lie 2 off an edge, and
        // each edge is extended by 2 so that the corners count.
        const bool near = (std::abs(std::abs(mx) - 60.0) <= 2.0 && std::abs(my) <= 52.0) ||
                          (std::abs(std::abs(my) - 50.0) <= 2.0 && std::abs(mx) <= 62.0);
        (near ? onOutline : elsewhere) += 1;
      }
    }
    // The outline is about 440 pixels long, so 200 leaves room for gaps and blended pixels, while
    // stray green must stay below a tenth of what lies on the outline.
    EXPECT_GT(onOutline, 200);
    EXPECT_LT(elsewhere, onOutline / 10);
    std::uint8_t none[7] = {};
    zor::testing::StartColourLog();
    DrawResultOverlay(none, 0, o.entry);  // no result: nothing
    EXPECT_TRUE(zor::testing::TakeColourLog().empty());
  });
}

}  // namespace
