// The model cell grid (sizing, shift, sampling, filling) and the walker over its cells.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "find/cell_grid_walker.h"
#include "find/matcher_scene.h"
#include "find/model_cell_grid.h"

namespace {

// A bare grid of w x h cells with no entries.
void MakeGrid(CModelCellGrid& grid, std::int64_t w, std::int64_t h) {
  grid.width = w;
  grid.height = h;
  grid.Cells().SetDimensions(h, w, false);
  grid.Cells().Fill(CModelGridCell{});
}

void Occupy(CModelCellGrid& grid, std::int64_t row, std::int64_t column) {
  CModelCellGrid::AddEntry(*grid.Cells().At(row, column), CCellEntry{0, 0});
}

// The (column, row) of every cell the walk returns.
std::vector<std::pair<std::int64_t, std::int64_t>> Walk(CModelCellGrid& grid, std::int64_t u1, std::int64_t v1,
                                                        std::int64_t u2, std::int64_t v2) {
  std::vector<std::pair<std::int64_t, std::int64_t>> cells;
  CCellGridWalker& walker = grid.Walker();
  if (!walker.Begin(grid, u1, v1, u2, v2)) return cells;
  const CModelGridCell* cell = nullptr;
  while (walker.NextOccupiedCell(grid, cell)) {
    EXPECT_EQ(cell, grid.CellAt(walker.startV, walker.startU));
    cells.emplace_back(walker.startU, walker.startV);
  }
  return cells;
}

TEST(CellGridWalker, OutcodesOfEverySide) {
  struct Case {
    std::int64_t u, v;
    std::int32_t code;
  };
  const Case cases[] = {{0, 0, 0},    {79, 39, 0},  {5, -1, 1},  {5, 40, 2},  {-1, 5, 4},   {80, 5, 8},
                        {-1, -1, 5},  {-1, 40, 6},  {80, -1, 9}, {80, 40, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(CCellGridWalker::ComputeOutcode(c.u, c.v, 80, 40), c.code) << c.u << ", " << c.v;
  }
}

TEST(CellGridWalker, WalksOnlyTheOccupiedCellsOfTheLine) {
  CModelCellGrid grid;
  MakeGrid(grid, 10, 5);
  // Inside one cell: returned once when occupied, then false.
  Occupy(grid, 1, 1);
  EXPECT_EQ(Walk(grid, 10, 10, 12, 13), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}}));
  // A line over empty cells answers false at once.
  EXPECT_TRUE(Walk(grid, 8 * 5, 8 * 3, 8 * 9 + 7, 8 * 3 + 2).empty());
  // The diagonal from cell (0, 0) to (3, 3), every cell occupied.
  for (std::int64_t r = 0; r < 5; ++r) {
    for (std::int64_t c = 0; c < 10; ++c) {
      if (r != 1 || c != 1) Occupy(grid, r, c);
    }
  }
  EXPECT_EQ(Walk(grid, 4, 4, 3 * 8 + 4, 3 * 8 + 4),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  // Column-major: one cell per column, both ends included.
  EXPECT_EQ(Walk(grid, 0, 0, 8 * 9, 8 * 2).size(), 10u);
}

TEST(CellGridWalker, ClipsTheSegmentToTheGrid) {
  CModelCellGrid grid;
  MakeGrid(grid, 10, 5);
  CCellGridWalker& walker = grid.Walker();
  std::int64_t u1 = -50, v1 = 10, u2 = -5, v2 = 30;
  EXPECT_FALSE(walker.Begin(grid, u1, v1, u2, v2)) << "wholly left of the grid";
  u1 = 8, v1 = 12, u2 = 8000, v2 = 12;
  ASSERT_TRUE(walker.Begin(grid, u1, v1, u2, v2));
  EXPECT_EQ(u2, 8 * 10 - 1);
  EXPECT_EQ(v2, 12);
  EXPECT_EQ(u1, 8);
  // Both ends outside, through a corner region: the V side first, then the U side.
  u1 = -40, v1 = -40, u2 = 120, v2 = 80;
  ASSERT_TRUE(walker.Begin(grid, u1, v1, u2, v2));
  EXPECT_EQ(u1, 13);  // -40 + 160 x 40 / 120, toward zero
  EXPECT_EQ(v1, 0);
  EXPECT_EQ(u2, 65);  // (39 - 80) x (13 - 120) / (0 - 80) + 120
  EXPECT_EQ(v2, 39);
  // A line that passes beside the corner misses the grid.
  u1 = -100, v1 = 30, u2 = 20, v2 = 200;
  EXPECT_FALSE(walker.Begin(grid, u1, v1, u2, v2));
}

// The fill's cell walk on its own: 4-connected cells from the first, the longer axis first.
TEST(CellGridLineWalk, VisitsTheCellsFromTheFirst) {
  using Cells = std::vector<std::pair<std::int64_t, std::int64_t>>;  // (row, column)
  struct Case {
    std::int64_t row, column, endRow, endColumn;
    Cells cells;
  };
  const Case cases[] = {
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}}},
      {2, 2, 2, 2, {{2, 2}}},
      {0, 0, 2, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {3, 1, 3, -1, {{3, 1}, {3, 0}, {3, -1}}},
  };
  for (const Case& c : cases) {
    CCellLineWalk walk;
    walk.Begin(c.row, c.column, c.endRow, c.endColumn);
    Cells seen;
    std::int64_t row = 0;
    std::int64_t column = 0;
    while (walk.Next(row, column) && seen.size() < 16) seen.emplace_back(row, column);
    EXPECT_EQ(seen, c.cells) << c.row << "," << c.column << " to " << c.endRow << "," << c.endColumn;
  }
}

TEST(CellGridShift, FollowsTheLargerSide) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {{3, 16}, {100, 16}, {600, 15}, {2048, 13}, {300, 16}, {513, 15}};
  for (const auto& [side, shift] : cases) EXPECT_EQ(CModelCellGrid::GridShiftFor(side, 3), shift) << side;
}

TEST(CellGridSampling, PiecesCentredOnTheSegment) {
  CGrowArray<CPoint2D> points;
  const double h = CModelCellGrid::SampleSegment({0.0, 0.0}, {60.0, 0.0}, 60.0 / 2.5, points);
  ASSERT_EQ(points.GetSize(), 3);
  EXPECT_DOUBLE_EQ(h, 20.0);
  EXPECT_DOUBLE_EQ(points[0].x, 10.0);
  EXPECT_DOUBLE_EQ(points[1].x, 30.0);
  EXPECT_DOUBLE_EQ(points[2].x, 50.0);
}

TEST(CellGridEntries, NoDuplicatesAndNoCapOnACell) {
  CModelGridCell cell;
  CModelCellGrid::AddEntry(cell, CCellEntry{2, 3});
  CModelCellGrid::AddEntry(cell, CCellEntry{2, 3});
  EXPECT_EQ(cell.count, 1);
  for (std::uint16_t k = 0; k < 300; ++k) CModelCellGrid::AddEntry(cell, CCellEntry{static_cast<std::uint16_t>(k + 1), k});
  EXPECT_EQ(cell.count, 301);
  EXPECT_EQ(cell.EntryAt(300).group, 300);
  EXPECT_EQ(cell.EntryAt(300).segment, 299);
  EXPECT_EQ(cell.EntryAt(257).group, 257);
  delete[] cell.entries;
}

TEST(CellGridEntries, PackedInRowOrderAndStillGrowing) {
  // Cells with 0 to 9 entries (full and part-full own blocks), packed: each keeps its entries,
  // in one block in row order; entries added afterwards move the cell into an own block and leave
  // its neighbours as they were.
  CModelCellGrid grid;
  MakeGrid(grid, 5, 4);
  const auto fill = [](std::int64_t row, std::int64_t column) { return (row * 5 + column * 3) % 10; };
  for (std::int64_t row = 0; row < 4; ++row) {
    for (std::int64_t column = 0; column < 5; ++column) {
      for (std::int64_t k = 0; k < fill(row, column); ++k) {
        CModelCellGrid::AddEntry(*grid.Cells().At(row, column),
                                 CCellEntry{static_cast<std::uint16_t>(row * 5 + column), static_cast<std::uint16_t>(k)});
      }
    }
  }
  grid.TrimCells();
  const std::uint8_t* next = nullptr;
  const auto check = [&](std::int64_t row, std::int64_t column, std::int64_t extra) {
    const CModelGridCell& cell = *grid.CellAt(row, column);
    ASSERT_EQ(cell.count, fill(row, column) + extra) << row << " " << column;
    for (std::int64_t k = 0; k < cell.count; ++k) {
      EXPECT_EQ(cell.EntryAt(k).group, row * 5 + column) << row << " " << column << " " << k;
      EXPECT_EQ(cell.EntryAt(k).segment, k) << row << " " << column << " " << k;
    }
  };
  for (std::int64_t row = 0; row < 4; ++row) {
    for (std::int64_t column = 0; column < 5; ++column) {
      const CModelGridCell& cell = *grid.CellAt(row, column);
      check(row, column, 0);
      if (cell.count == 0) continue;
      EXPECT_TRUE(cell.shared);
      if (next != nullptr) {
        EXPECT_EQ(cell.entries, next) << row << " " << column;
      }
      next = cell.entries + cell.count * CModelGridCell::kEntryBytes;
    }
  }
  // Cells (0, 1) and (0, 3) hold 3 and 9 (part-full blocks before the packing), (1, 1) holds 8 (a
  // full one).
  for (const auto& [row, column] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {0, 3}, {1, 1}}) {
    for (std::int64_t k = 0; k < 6; ++k) {
      const auto segment = static_cast<std::uint16_t>(fill(row, column) + k);
      CModelCellGrid::AddEntry(*grid.Cells().At(row, column),
                               CCellEntry{static_cast<std::uint16_t>(row * 5 + column), segment});
    }
    EXPECT_FALSE(grid.CellAt(row, column)->shared);
  }
  for (std::int64_t row = 0; row < 4; ++row) {
    for (std::int64_t column = 0; column < 5; ++column) {
      const bool grown = (row == 0 && (column == 1 || column == 3)) || (row == 1 && column == 1);
      check(row, column, grown ? 6 : 0);
    }
  }
  // Cleared and refilled: own blocks again, packed again.
  grid.ClearCells();
  Occupy(grid, 2, 2);
  EXPECT_FALSE(grid.CellAt(2, 2)->shared);
  grid.TrimCells();
  EXPECT_TRUE(grid.CellAt(2, 2)->shared);
  EXPECT_EQ(grid.CellAt(2, 2)->count, 1);
}

class CellGridBuild : public zkeltest::MatcherScene {};

TEST_F(CellGridBuild, SizesTheGrid) {
  // No segment: no cells.
  zkeltest::CMatcherTestModel& model = AddMatcherModel();
  CModelSearchRecord& record = RecordAt(0);
  CModelCellGrid grid;
  grid.Build(settings.get(), &model, &record, 1.0, 1.0);
  EXPECT_EQ(grid.width, 0);
  EXPECT_EQ(grid.height, 0);
  EXPECT_EQ(grid.gridShift, 16);
  EXPECT_EQ(grid.Cells().GetRows(), 0);

  // A tiny model: the band alone spans four cells of b / 2; a band that is not positive gives the
  // smallest grid, 3 x 3, instead of an unbounded one.
  CModelSegmentGroup& group = AddGroup(record, 0.5);
  group.segments.Append(&MakeSegment({0.0, 0.0}, {0.0, 0.0}));
  record.searchValues[1] = 10.0;
  grid.Build(settings.get(), &model, &record, 1.0, 1.0);
  EXPECT_EQ(grid.width, 4);
  EXPECT_EQ(grid.height, 4);
  EXPECT_EQ(grid.gridShift, 16);
  record.searchValues[1] = -2.0;
  grid.Build(settings.get(), &model, &record, 1.0, 1.0);
  EXPECT_EQ(grid.width, 3);
  EXPECT_EQ(grid.height, 3);

  // A very long synthetic model stays within 2048 cells a side; another kind does not.
  record.searchValues[1] = 0.0;
  group.segments.SetSize(0);
  group.segments.Append(&MakeSegment({0.0, 0.0}, {5000.0, 0.0}));
  grid.Build(settings.get(), &model, &record, 1.0, 1.0);
  EXPECT_GT(grid.width, 2048);
  model.synthetic = true;
  grid.Build(settings.get(), &model, &record, 1.0, 1.0);
  EXPECT_EQ(grid.width, 2048);
  EXPECT_EQ(grid.gridShift, 13);
  // The box maps inside the grid.
  EXPECT_GE(grid.CellColumn(grid.box[0]), 0);
  EXPECT_LT(grid.CellColumn(grid.box[2]), grid.width);
}

TEST_F(CellGridBuild, FillsTheCellsAroundEverySegment) {
  zkeltest::CMatcherTestModel& model = AddMatcherModel();
  CModelSearchRecord& record = RecordAt(0);
  CModelSegmentGroup& group = AddGroup(record);
  group.segments.Append(&MakeSegment({0.0, 0.0}, {100.0, 0.0}));
  group.segments.Append(&MakeSegment({0.0, 10.0}, {100.0, 10.0}));
  CModelCellGrid grid;
  grid.Build(settings.get(), &model, &record, 1.0, 1.0);
  EXPECT_GT(grid.sampleCount, 0);
  ASSERT_EQ(group.transforms.GetSize(), 2);
  // Each segment is listed along strokes across it at the centres of equal pieces no longer than
  // 2 sqrt(cu^2 + cv^2) + b, reaching b to either side.
  const double pieces = std::ceil(100.0 / grid.SampleDistance());
  EXPECT_EQ(grid.sampleCount, 2 * static_cast<std::int64_t>(pieces));
  for (std::uint16_t s = 0; s < 2; ++s) {
    for (double k = 0.5; k < pieces; k += 1.0) {
      for (const double dv : {-1.5, 0.0, 1.5}) {
        const double x = k * 100.0 / pieces;
        const double y = (s == 0 ? 0.0 : 10.0) + dv;
        const CModelGridCell* cell = grid.CellAt(grid.CellRow(y), grid.CellColumn(x));
        bool listed = false;
        for (std::int64_t e = 0; e < cell->count; ++e) listed = listed || cell->EntryAt(e).segment == s;
        EXPECT_TRUE(listed) << s << " at " << x << ", " << y;
      }
    }
  }
  // Far from both segments no cell lists anything.
  EXPECT_EQ(grid.CellAt(grid.CellRow(5.0), grid.CellColumn(50.0))->count, 0) << "bands of 2 px, 10 px apart";

  // The scale range lists the segments in the cells their pieces sweep from 0.5 to 1.5 times: 0.6
  // times the middle piece of the upper segment lies between the two bands.
  const CPoint2D swept{0.6 * 50.0, 0.6 * 10.0};
  EXPECT_EQ(grid.CellAt(grid.CellRow(swept.y), grid.CellColumn(swept.x))->count, 0);
  settings->SetScaleRange(true);
  grid.Build(settings.get(), &model, &record, 0.5, 1.5);
  const CModelGridCell* widened = grid.CellAt(grid.CellRow(swept.y), grid.CellColumn(swept.x));
  ASSERT_GT(widened->count, 0);
  EXPECT_EQ(widened->EntryAt(0).segment, 1);
}

}  // namespace
