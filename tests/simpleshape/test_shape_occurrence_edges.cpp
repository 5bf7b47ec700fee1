/*
 * Checks how ranges of edge points become point-list drawings. An edge result with two known
 * chains is built for each test, and DrawOccurrenceEdges() is given RecordDraw in place of its
 * usual drawing function, so that points, units, calibration and mode can be read back from
 * Drawn(). That record is shared by the whole program and has to be emptied before each use. The
 * last test leaves the function out and draws into a real graphic list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "simpleshape/shape_occurrence_edges.h"
#include "support/calibrations.h"
#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/graphics.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

// What one point-list drawing was given.
struct DrawnList {
  ZorInt64 n = 0;
  std::vector<double> x, y;
  ZorInt64 listMode = 0;
  ZorId calibration = 0;
  ZorInt64 units = 0;
  ZorInt64 mode = 0;
};

// RecordDraw has no argument for a context of its own, so it reaches its record through this
// function.
std::vector<DrawnList>& Drawn() {
  static std::vector<DrawnList> drawn;
  return drawn;
}

// Copies the points, because the arrays are only sure to exist during the call while the tests
// look at them afterwards.
bool RecordDraw(ZorId, ZorId, ZorInt64 n, const double* x, const double* y, ZorInt64, ZorInt64, ZorInt64 listMode,
                ZorId calibration, ZorInt64 units, ZorInt64 mode) {
  Drawn().push_back(DrawnList{n, std::vector<double>(x, x + n), std::vector<double>(y, y + n), listMode, calibration,
                              units, mode});
  return true;
}

class ShapeOccurrenceEdgesTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // The base class comes first, as the edge result is allocated from the system it sets up;
  // TearDown() goes the other way round.
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    Drawn().clear();
    m_edges = zor::edge::AllocateResult(zor::kDefaultSystem);
    zor::edge::ResultContents contents;
    // Chain 0: ten points (i, 2 i); chain 1: four points.
    std::vector<double> first, second;
    // Coordinates are given as x, y pairs in one list, so point 5 of chain 0 is (5, 10).
    for (int i = 0; i < 10; ++i) first.insert(first.end(), {static_cast<double>(i), 2.0 * i});
    for (int i = 0; i < 4; ++i) second.insert(second.end(), {50.0 + i, 40.0});
    contents.chains.push_back(zkeltest::MakeChain(first));
    contents.chains.push_back(zkeltest::MakeChain(second));
    ASSERT_TRUE(zor::edge::PutResultContents(m_edges, contents));
  }
  void TearDown() override {
    zor::edge::Free(m_edges);
    m_calibrations.Release();
    LeakCheckedHostTest::TearDown();
  }
  void Draw(const std::vector<CShapeEdgeRange>& list, ZorId savedCalibration = 0) {
    CGrowArray<CShapeEdgeRange> ranges;
    for (const CShapeEdgeRange& r : list) ranges.Append(r);
    DrawOccurrenceEdges(ranges, m_edges, savedCalibration, zor::kDefault, 0, &RecordDraw);
  }
  ZorId m_edges = 0;
  zkeltest::CalibrationSet m_calibrations;
};

TEST_F(ShapeOccurrenceEdgesTest, EachRangeDrawsItsPointsOfTheChain) {
  // A range is a chain, a first and a last point, with both ends included: 5 to 5 is one point and
  // 0 to 9 is ten. 7 to 12 is cut at point 9, the last one. Each range gives one drawing, in list
  // order.
  Draw({{0, 5, 5}, {0, 0, 9}, {1, 1, 3}, {0, 7, 12}});
  ASSERT_EQ(Drawn().size(), 4u);
  EXPECT_EQ(Drawn()[0].n, 1) << "a range of one point";
  EXPECT_EQ(Drawn()[0].x, std::vector<double>{5.0});
  EXPECT_EQ(Drawn()[0].y, std::vector<double>{10.0});
  EXPECT_EQ(Drawn()[1].n, 10) << "the whole chain";
  EXPECT_EQ(Drawn()[1].y.back(), 18.0);
  EXPECT_EQ(Drawn()[2].x, (std::vector<double>{51.0, 52.0, 53.0}));
  EXPECT_EQ(Drawn()[3].x, (std::vector<double>{7.0, 8.0, 9.0})) << "a range past the chain's end stops at it";
  for (const DrawnList& d : Drawn()) {
    EXPECT_EQ(d.listMode, zor::kPointListPolyline);
    EXPECT_EQ(d.units, zor::kUnitsPixel);
    EXPECT_EQ(d.calibration, 0);
    EXPECT_EQ(d.mode, zor::kOutlineModePixel);
  }
}

TEST_F(ShapeOccurrenceEdgesTest, AnEmptyListMakesNoCallAfterTheUnitsInquiry) {
  // SetUp() has already called the edge library, so the counts start afresh here.
  zor::testing::ResetCallCounts();
  Draw({});
  EXPECT_TRUE(Drawn().empty());
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zoredge, 104), 1u);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zoredge, 108), 0u);
}

// With units set by calibration, the edge result itself is passed as the calibration source, even
// when it has none; with fixed units the saved calibration is passed instead. Mode 1 is left for
// the case of pixel units without a calibration.
TEST_F(ShapeOccurrenceEdgesTest, UnitsAndCalibrationSourceFollowTheEdgeResultsUnits) {
  // Doubles both axes, so point 1 of chain 0 has x = 1 in pixels and x = 2 in world units.
  const ZorId calibration = m_calibrations.Make(zor::AffineMap{2.0, 0.0, 0.0, 0.0, 2.0, 0.0});
  struct Case {
    const char* name;
    ZorInt64 edgeUnits;
    bool calibratedEdges;
    bool savedCalibration;
    ZorInt64 units;
    bool edgesAsSource;
    ZorInt64 mode;
  };
  const Case cases[] = {
      {"ByCalibrationCalibrated", zor::edge::kUnitsByCalibration, true, false, zor::kUnitsWorld, true, 3},
      {"ByCalibrationUncalibrated", zor::edge::kUnitsByCalibration, false, false, zor::kUnitsPixel, true, 3},
      {"PixelCalibratedTarget", zor::edge::kUnitsPixel, true, true, zor::kUnitsPixel, false, 3},
      {"WorldCalibratedTarget", zor::edge::kUnitsWorld, true, true, zor::kUnitsWorld, false, 3},
      {"PixelUncalibratedTarget", zor::edge::kUnitsPixel, false, false, zor::kUnitsPixel, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record grows with each drawing, and the check below expects this case's single one.
    Drawn().clear();
    zor::AttachCalibration(m_edges, c.calibratedEdges ? calibration : 0);
    ASSERT_TRUE(zor::edge::Control(m_edges, zor::edge::kControlUnits, c.edgeUnits));
    const ZorId saved = c.savedCalibration ? calibration : 0;
    Draw({{0, 1, 2}}, saved);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].units, c.units);
    EXPECT_EQ(Drawn()[0].calibration, c.edgesAsSource ? m_edges : saved);
    EXPECT_EQ(Drawn()[0].mode, c.mode);
    EXPECT_EQ(Drawn()[0].x[0], c.units == zor::kUnitsWorld ? 2.0 : 1.0) << "the points in the units drawn";
  }
  // Detaches the calibration, so that the edge result no longer refers to it when TearDown()
  // releases both.
  zor::AttachCalibration(m_edges, 0);
}

TEST_F(ShapeOccurrenceEdgesTest, DrawsIntoAGraphicListThroughTheHost) {
  const ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  CGrowArray<CShapeEdgeRange> ranges;
  ranges.Append(CShapeEdgeRange{0, 2, 4});
  ranges.Append(CShapeEdgeRange{1, 0, 3});
  DrawOccurrenceEdges(ranges, m_edges, 0, zor::kDefault, list);
  // One graphic per range.
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount), 2);
  const std::vector<zor::GraphicRecord> records = zor::GraphicListRecords(list);
  ASSERT_FALSE(records.empty());
  // The first range starts at point 2 of chain 0, which is (2, 2 * 2).
  EXPECT_EQ(records[0].x0, 2);
  EXPECT_EQ(records[0].y0, 4);
  zor::FreeGraphicList(list);
}

}  // namespace
