// Model drawing: the model image and masks rendered into images, the edge segments, the box and
// the position mark in the model frame and at an occurrence, and a whole picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "edges/chains/chain_list.h"
#include "models/model_kinds.h"
#include "models/synthetic_models.h"
#include "numerics/matrix.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/graphics.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;
using Pixels = std::set<std::pair<int, int>>;
using Segment = std::vector<zor::ZorInt64>;  // x0, y0, x1, y1 in destination pixels

// Fixture for the drawing tests. It owns the buffers made by Image and the models made by
// ImageModel and RectangleModel, so a test never frees them itself. TearDown gives all of it back
// and then compares the live buffer count with the one at the start, which makes each test a leak
// test for the drawing code as well.
class ModelDrawingTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Counted before the context, the list and any image exist, so that whatever the fixture or
    // the test allocates later has to be gone again by the check in TearDown.
    buffersAtStart_ = zor::LiveBufferCount();
    context_ = zor::AllocateGraphicContext(zor::kDefaultSystem);
    list_ = zor::AllocateGraphicList(zor::kDefaultSystem);
  }
  void TearDown() override {
    // The models go first: buffers they still hold would otherwise be counted as left behind by
    // the comparison further down.
    models_.clear();
    for (ZorId id : owned_) zor::FreeBuffer(id);
    zor::FreeGraphicList(list_);
    zor::FreeGraphicContext(context_);
    // Released by hand because the member's own destructor would run only after the count has been
    // compared. A test may already have released the set itself, so this call can be the second
    // one.
    calibrations_.Release();
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    HostTest::TearDown();
  }

  // Allocates a filled buffer and keeps its id in owned_, so callers must not free it. The check
  // on the id does not stop the test: after a refused allocation the fill still runs and 0 is
  // returned.
  ZorId Image(zor::ZorInt64 w, zor::ZorInt64 h, std::uint8_t fill = 0, zor::ZorInt64 type = zor::kTypeUnsigned8,
              zor::ZorInt64 attribute = zor::kAttributeImage | zor::kAttributeProcessing) {
    const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, w, h, type, attribute);
    EXPECT_NE(id, 0);
    zor::FillBuffer(id, fill);
    owned_.push_back(id);
    return id;
  }
  // An image model over a w x h source whose pixel (x, y) is 10 y + x + 1.
  CGeoImageModel& ImageModel(zor::ZorInt64 w, zor::ZorInt64 h, ZorId calibration = 0) {
    const ZorId source = Image(w, h);
    std::vector<std::uint8_t> values;
    // In the 3 x 2 model the values are 1 to 3 and 11 to 13, which differ from the backgrounds 0
    // and 200 used below. Large models wrap in eight bits: pixel (99, 59) gives 690, stored as
    // 178, so only small ones have distinct pixels.
    for (zor::ZorInt64 y = 0; y < h; ++y)
      for (zor::ZorInt64 x = 0; x < w; ++x) values.push_back(static_cast<std::uint8_t>(10 * y + x + 1));
    EXPECT_TRUE(zor::PutBuffer(source, values.data(), values.size()));
    // The calibration is attached before BuildModelImage runs, so the model is built from a source
    // that already carries it.
    if (calibration != 0) {
      EXPECT_TRUE(zor::AttachCalibration(source, calibration));
    }
    auto model = std::make_unique<CGeoImageModel>();
    EXPECT_TRUE(model->BuildModelImage(source, 0, 0, w, h));
    model->SetBox(0, 0, static_cast<double>(w), static_cast<double>(h));
    if (calibration != 0) model->SetCalibrated(true);
    models_.push_back(std::move(model));
    // The reference stays valid when more models are added, since a growing vector moves the
    // pointers and not the models they own. It ends when TearDown clears the vector.
    return static_cast<CGeoImageModel&>(*models_.back());
  }
  CGeoRectangleModel& RectangleModel(double w, double h) {
    auto model = std::make_unique<CGeoRectangleModel>();
    model->Define(kShapePolarityTowardsCentre, w, h);
    models_.push_back(std::move(model));
    return static_cast<CGeoRectangleModel&>(*models_.back());
  }
  // Reads the whole buffer and turns each index back into coordinates: in an image 5 wide, index
  // 13 is (13 % 5, 13 / 5) = (3, 2). This needs one byte per pixel, and a pixel painted in the
  // background value goes unseen.
  static Pixels Painted(ZorId image, std::uint8_t background = 0) {
    std::vector<std::uint8_t> values(zor::BufferDataSize(image));
    EXPECT_TRUE(zor::GetBuffer(image, values.data(), values.size()));
    const auto w = static_cast<int>(zor::InquireBuffer(image, zor::kBufferSizeX));
    Pixels out;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i] != background) out.insert({static_cast<int>(i) % w, static_cast<int>(i) / w});
    return out;
  }
  // A failed read is reported as a test failure and yields 0, which a caller expecting 0 would
  // accept without a second failure.
  static std::uint8_t At(ZorId image, int x, int y) {
    std::uint8_t v = 0;
    EXPECT_TRUE(zor::ReadBufferRect(image, x, y, 1, 1, &v));
    return v;
  }
  // Hands out the recorded segments and empties the list in the same step, so that a second call
  // in a test sees only what was drawn since the first.
  std::vector<Segment> Records() {
    std::vector<Segment> out;
    for (const zor::GraphicRecord& r : zor::GraphicListRecords(list_)) out.push_back({r.x0, r.y0, r.x1, r.y1});
    zor::ClearGraphic(context_, list_);
    return out;
  }
  // Builds the 2 x 3 matrix that turns by the angle and then shifts: x' = cos x - sin y + tx, y' =
  // sin x + cos y + ty. With a quarter turn and the shift (50, 20), the point (9, 0) goes to (50,
  // 29).
  static CMatrix Pose(double angle, double tx, double ty) {
    CMatrix pose(2, 3);
    double* r0 = pose.Row(0);
    double* r1 = pose.Row(1);
    r0[0] = std::cos(angle), r0[1] = -std::sin(angle), r0[2] = tx;
    r1[0] = std::sin(angle), r1[1] = std::cos(angle), r1[2] = ty;
    return pose;
  }

  ZorId context_ = 0;
  ZorId list_ = 0;
  zkeltest::CalibrationSet calibrations_;

 private:
  long buffersAtStart_ = 0;
  std::vector<ZorId> owned_;
  std::vector<std::unique_ptr<CGeoModel>> models_;
};

// ---- Model image ----------------------------------------------------------------------------------

TEST_F(ModelDrawingTest, ModelImageAtZoomOneFillsTheTopLeftAndLeavesTheRest) {
  CGeoImageModel& model = ImageModel(3, 2);
  // Runs once with and once without the processing attribute on the destination; the result has to
  // be the same on both kinds of buffer.
  for (zor::ZorInt64 attribute : {zor::kAttributeImage | zor::kAttributeProcessing, zor::kAttributeImage}) {
    SCOPED_TRACE(attribute);
    const ZorId destination = Image(5, 4, 200, zor::kTypeUnsigned8, attribute);
    model.RenderImage(context_, destination, 0.0, 0.0);
    EXPECT_EQ(At(destination, 0, 0), 1);
    EXPECT_EQ(At(destination, 2, 1), 13);
    // The background 200 is not a model value, so this set also proves that the other 14 of the 20
    // pixels were left alone.
    EXPECT_EQ(Painted(destination, 200), (Pixels{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    // With offsets the model's pixel (0, 0) lands on (offsetX, offsetY).
    const ZorId shifted = Image(5, 4, 200, zor::kTypeUnsigned8, attribute);
    model.RenderModelImage(model.GetModelImage(), shifted, 2.0, 1.0);
    EXPECT_EQ(At(shifted, 2, 1), 1);
    EXPECT_EQ(At(shifted, 4, 2), 13);
    EXPECT_EQ(At(shifted, 1, 1), 200);
  }
}

TEST_F(ModelDrawingTest, ModelImageAtZoomTwoKeepsPixelCentres) {
  CGeoImageModel& model = ImageModel(3, 2);
  // The last two arguments are the zooms in x and y. The 3 x 2 model then fills the 6 x 4
  // destination exactly.
  model.SetDrawTransform(0.0, 0.0, 2.0, 2.0);
  const ZorId destination = Image(6, 4);
  model.RenderImage(context_, destination, 0.0, 0.0);
  EXPECT_EQ(At(destination, 0, 0), 1);
  // Sampling goes through pixel centres: (1 + 0.5) / 2 - 0.5 = 0.25, which is nearest to model
  // pixel 0. Halving the bare index would give 0.5, on the border to the next pixel. For (5, 3)
  // the same rule gives (2.25, 1.25), the model's pixel (2, 1) with value 13.
  EXPECT_EQ(At(destination, 1, 1), 1);
  EXPECT_EQ(At(destination, 2, 1), 2);
  EXPECT_EQ(At(destination, 5, 3), 13);
}

TEST_F(ModelDrawingTest, ZoomZeroMakesNoHostObject) {
  CGeoImageModel& model = ImageModel(3, 2);
  const ZorId destination = Image(5, 4, 200);
  // NaN is tried beside zero because it compares unequal to everything, itself included, so a
  // plain test against zero lets it through. Only the x zoom is bad here; one unusable direction
  // must be enough to draw nothing.
  for (double zoom : {0.0, std::nan("")}) {
    model.SetDrawTransform(0.0, 0.0, zoom, 1.0);
    // Reset inside the loop, after the buffers exist, so that the counts below belong to this
    // zoom's RenderImage and DrawMask alone.
    zor::testing::ResetCallCounts();
    model.RenderImage(context_, destination, 0.0, 0.0);
    model.DrawMask(context_, kDrawFrameModel, model.GetModelImage(), destination);
    EXPECT_EQ(zor::testing::CallCount(109), 0U);
    EXPECT_EQ(zor::testing::CallCount(110), 0U);
    EXPECT_EQ(Painted(destination, 200), Pixels{});
  }
}

// ---- Masks ----------------------------------------------------------------------------------------

TEST_F(ModelDrawingTest, MaskInTheSourceFrameLandsAtTheSourceOffset) {
  CGeoImageModel& model = ImageModel(4, 3);
  model.SetSourceOffset(40, 30);
  // The mask is 255 everywhere but at (0, 0). DrawMask paints where a mask is zero, so one pixel
  // is expected, in the context's colour 77 and not in the mask's own value.
  const ZorId mask = Image(4, 3, 255);
  const std::uint8_t zero = 0;
  ASSERT_TRUE(zor::WriteBufferRect(mask, 0, 0, 1, 1, &zero));
  const ZorId destination = Image(60, 50);
  ASSERT_TRUE(zor::SetGraphicColour(context_, 77.0));
  model.DrawMask(context_, kDrawFrameSource, mask, destination);
  // Mask pixel (0, 0) plus the source offset (40, 30). With the offset ignored, the pixel would
  // appear at (0, 0).
  EXPECT_EQ(Painted(destination), (Pixels{{40, 30}}));
  EXPECT_EQ(At(destination, 40, 30), 77);
}

TEST_F(ModelDrawingTest, UniformMasksPaintNothingOrExactlyTheirArea) {
  CGeoImageModel& model = ImageModel(4, 3);
  model.SetSourceOffset(2, 1);
  const ZorId destination = Image(8, 6);
  // Both masks go into the same destination. That works because the first one has no zero pixel
  // and must leave the image black for the second.
  model.DrawMask(context_, kDrawFrameSource, Image(4, 3, 255), destination);
  EXPECT_EQ(Painted(destination), Pixels{});
  model.DrawMask(context_, kDrawFrameSource, Image(4, 3, 0), destination);
  // The 4 x 3 mask moved by (2, 1) covers columns 2 to 5 and rows 1 to 3, so 12 pixels.
  Pixels area;
  for (int y = 1; y < 4; ++y)
    for (int x = 2; x < 6; ++x) area.insert({x, y});
  EXPECT_EQ(Painted(destination), area);
}

TEST_F(ModelDrawingTest, DrawingOnWhatIsNoImageLeavesNothingBehind) {
  CGeoImageModel& model = ImageModel(4, 3);
  // An all-zero mask would paint its whole area, so DrawMask has real work to do when it meets the
  // wrong kind of destination. That nothing stays allocated after the refusals is checked by the
  // buffer count in TearDown.
  const ZorId mask = Image(4, 3, 0);
  model.DrawMask(context_, kDrawFrameModel, mask, context_);  // a graphic context as destination
  model.RenderImage(context_, 4711, 0.0, 0.0);
  model.Draw(context_, 4711, 0, 0, kDrawBox | kDrawPosition, kDrawFrameModel, nullptr);
  EXPECT_TRUE(zor::LastError().has_value());  // the host reports the drawing it refused
}

TEST_F(ModelDrawingTest, SavePathRecreatesTheUserMask) {
  CGeoImageModel& model = ImageModel(10, 8);
  // A user mask marks its pixels with non-zero values, the opposite of what DrawMask paints. The
  // two ones set here have to come back as the only painted pixels.
  const ZorId user = Image(10, 8);
  const std::uint8_t one = 1;
  ASSERT_TRUE(zor::WriteBufferRect(user, 3, 4, 1, 1, &one));
  ASSERT_TRUE(zor::WriteBufferRect(user, 5, 6, 1, 1, &one));
  ASSERT_TRUE(model.SetDontCareMask(user));
  const ZorId saved = Image(10, 8);
  // With the colour at 255 the saved image is a mask of 0 and 255: the user's value 1 is not kept,
  // only the place of the pixels.
  ASSERT_TRUE(zor::SetGraphicColour(context_, 255.0));
  model.Draw(context_, saved, 0, 0, kDrawDontCare, kDrawFrameModel, nullptr);
  EXPECT_EQ(Painted(saved), (Pixels{{3, 4}, {5, 6}}));
  EXPECT_EQ(At(saved, 3, 4), 255);
  // The occurrence frame draws no mask.
  const ZorId other = Image(10, 8);
  // An identity pose would put a mask right over the image, so an empty result means the mask was
  // not drawn, rather than drawn outside the destination.
  const CMatrix pose = Pose(0.0, 0.0, 0.0);
  model.Draw(context_, other, 0, 0, kDrawDontCare | kDrawWeightRegions, kDrawFrameOccurrence, &pose);
  EXPECT_EQ(Painted(other), Pixels{});
}

TEST_F(ModelDrawingTest, WeightMaskInTheSourceFrameGoesIntoAChildOfTheRest) {
  CGeoImageModel& model = ImageModel(10, 8);
  const ZorId weights = Image(10, 8, 3, zor::kTypeSigned8);
  ASSERT_TRUE(model.SetWeightMask(weights));
  // Fractions on purpose: the offset and the remaining size are both cut to whole pixels, each on
  // its own.
  model.SetSourceOffset(4.7, 3.2);
  const ZorId destination = Image(12, 9);
  zor::testing::ResetCallCounts();
  model.Draw(context_, destination, 0, 0, kDrawWeightRegions, kDrawFrameSource, nullptr);
  EXPECT_EQ(zor::testing::CallCount(112), 1U);
  Pixels rest;
  // The child: (trunc 4.7, trunc 3.2) sized (trunc(12 - 4.7), trunc(9 - 3.2)) = 7 x 5.
  for (int y = 3; y < 8; ++y)
    for (int x = 4; x < 11; ++x) rest.insert({x, y});
  // The 10 x 8 mask is clipped to the child. Column 11 and row 8 stay black although they lie
  // inside the destination, because 12 - 4.7 = 7.3 leaves only the 7 columns 4 to 10.
  EXPECT_EQ(Painted(destination), rest);
  // Weights are copied as values: the pixel holds the weight 3 and not the drawing colour.
  EXPECT_EQ(At(destination, 4, 3), 3);
}

// ---- Edge segments ----------------------------------------------------------------------------------

struct ChainCase {
  const char* name;
  std::vector<CPoint2D> points;
  // Multiplier from the chain's level to full resolution. 1 leaves points as they are, while 2
  // takes 1.2 to (1.2 + 0.5) x 2 - 0.5 = 2.9.
  double levelFactor;
  // Whether the last segment is expected to run back to the first point. If not, it starts and
  // ends at the last point.
  bool closed;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class CollectEdgeSegmentsTest : public ModelDrawingTest, public ::testing::WithParamInterface<ChainCase> {};

// Puts one chain through CollectEdgeSegments and looks at its segments. A chain of k points always
// gives k of them: k - 1 join neighbours, and the last either closes the chain or is a single
// point.
TEST_P(CollectEdgeSegmentsTest, ClosesOnlyLongChainsWhoseStoredEndsMeet) {
  const ChainCase& c = GetParam();
  CGeoImageModel& model = ImageModel(4, 4);
  CChainList one;
  CEdgeChain& chain = one.Append();
  for (const CPoint2D& p : c.points) chain.points.Append(p);
  CGrowArray<double> xs, ys, xe, ye;
  const std::int64_t n = model.CollectEdgeSegments(one, 1.0, c.levelFactor, xs, ys, xe, ye);
  const auto k = static_cast<std::int64_t>(c.points.size());
  ASSERT_EQ(n, k);
  // The capacity equals the segment count exactly, so the arrays were sized for the chain and hold
  // no spare room.
  EXPECT_EQ(xs.GetCapacity(), k);
  const CPoint2D expectedEnd = c.closed ? c.points.front() : c.points.back();
  const double f = c.levelFactor;
  // The ends are compared exactly, so factor 1 skips the arithmetic: adding and taking away 0.5
  // could already change the last bits of a value.
  auto level = [f](double v) { return f == 1.0 ? v : (v + 0.5) * f - 0.5; };
  EXPECT_EQ(xe[k - 1], level(expectedEnd.x));
  EXPECT_EQ(ye[k - 1], level(expectedEnd.y));
  for (std::int64_t i = 0; i + 1 < k; ++i) EXPECT_EQ(xe[i], xs[i + 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, CollectEdgeSegmentsTest,
    ::testing::Values(ChainCase{"OnePoint", {{2.5, 3.5}}, 1.0, false},
                      ChainCase{"TwoPointsMeeting", {{1.2, 1.2}, {1.4, 1.4}}, 1.0, false},
                      ChainCase{"ThreePointsMeeting", {{1.2, 1.2}, {5, 1}, {1.4, 1.4}}, 1.0, false},
                      ChainCase{"FourPointsOneApartLevel0", {{1.2, 1.2}, {5, 1}, {5, 5}, {2.9, 2.9}}, 1.0, true},
                      ChainCase{"FourPointsOneApartLevel1", {{1.2, 1.2}, {5, 1}, {5, 5}, {2.9, 2.9}}, 2.0, false},
                      ChainCase{"FourPointsApart", {{1.2, 1.2}, {5, 1}, {5, 5}, {3.1, 1.2}}, 1.0, false},
                      ChainCase{"FarBeyondInt32", {{3e10, 1}, {5, 1}, {5, 5}, {4e10, 1}}, 1.0, true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST_F(ModelDrawingTest, CollectedSegmentsReserveOnceAndConvertCalibratedPoints) {
  CGeoImageModel& model = ImageModel(4, 4);
  CChainList chains;
  for (int c = 0; c < 3; ++c) {
    CEdgeChain& chain = chains.Append();
    // The chains get 1, 2 and 3 points. One segment per point makes the 6 expected below, and the
    // empty chain adds none.
    for (int i = 0; i <= c; ++i) chain.points.Append({static_cast<double>(i), static_cast<double>(c)});
  }
  chains.Append();  // an empty chain gives nothing
  model.SetCalibrated(true);
  model.SetDrawOffset(-1.0, -2.0);
  // Twice the nominal scale, so that the ratio of the two scales shows up as a factor of 2 in the
  // results.
  model.SetReferenceScale(2.0 * model.GetNominalScale());
  CGrowArray<double> xs, ys, xe, ye;
  for (CGrowArray<double>* a : {&xs, &ys, &xe, &ye}) {
    a->SetGrowStep(1);
    a->SetGrowMultiplier(1);
  }
  ASSERT_EQ(model.CollectEdgeSegments(chains, 0.5, 1.0, xs, ys, xe, ye), 6);
  for (CGrowArray<double>* a : {&xs, &ys, &xe, &ye}) EXPECT_EQ(a->GetCapacity(), 6);
  // Chain 2, point 1 (1, 2): ((1 + 1) x 0.5, (2 + 2) x 0.5) x 2.
  EXPECT_EQ(xs[4], 2.0);
  // Index 4 is point 1 of chain 2: the first two chains fill 0 to 2, and the third starts at 3.
  // The draw offset is subtracted, which is why -2 turns the 2 into 4 before scaling.
  EXPECT_EQ(ys[4], 4.0);
}

TEST_F(ModelDrawingTest, EmptyChainListStillCallsTheHostAndZeroScalesActAsOne) {
  CGeoImageModel& model = ImageModel(4, 4);
  CChainList empty;
  zor::testing::ResetCallCounts();
  // The host is called once even with nothing to draw; the call must then leave the list empty.
  model.DrawEdges(context_, list_, 1.0, 1.0, empty);
  EXPECT_EQ(zor::testing::CallCount(1895), 1U);
  EXPECT_EQ(zor::GraphicListCount(list_), 0);

  CChainList chains;
  CEdgeChain& chain = chains.Append();
  chain.points.Append({2.0, 3.0});
  chain.points.Append({5.0, 3.0});
  model.DrawEdges(context_, list_, 0.0, 0.0, chains);
  // Coordinates come out unchanged, so both zero scales behaved as 1. The second segment has no
  // length: a chain of two points is not closed and ends on its last point.
  EXPECT_EQ(Records(), (std::vector<Segment>{{2, 3, 5, 3}, {5, 3, 5, 3}}));
  // Level scale 1/2: points of level 1 go to full resolution.
  model.DrawEdges(context_, list_, 0.5, 1.0, chains);
  // (2 + 0.5) x 2 - 0.5 = 4.5 and (3 + 0.5) x 2 - 0.5 = 6.5 are recorded as 5 and 7, and 10.5 as
  // 11. Halves therefore go up when the segments become whole pixels.
  EXPECT_EQ(Records(), (std::vector<Segment>{{5, 7, 11, 7}, {11, 7, 11, 7}}));
}

TEST_F(ModelDrawingTest, SyntheticEdgesAreBoxRelativeAndScaledOnlyInPixels) {
  CGeoRectangleModel& model = RectangleModel(40, 20);
  model.SetPixelScale(2.0);
  CChainList chains;
  CEdgeChain& chain = chains.Append();
  // The box origin is added to the point below so that the test does not depend on where the model
  // places its box; drawing has to subtract it again.
  const double ox = model.GetBoxOriginX(), oy = model.GetBoxOriginY();
  // In pixels of the model image at scale 2: model units are pixels / 2.
  chain.points.Append({2.0 * (ox + 1.0), 2.0 * (oy + 2.0)});
  // Halving gives (ox + 1, oy + 2) in model units, and taking off the origin gives (1, 2). Drawn
  // in pixels, this is multiplied by the scale 2 to (2, 4).
  model.DrawEdges(context_, list_, 1.0, 1.0, chains);
  EXPECT_EQ(Records(), (std::vector<Segment>{{2, 4, 2, 4}}));
  ASSERT_TRUE(zor::SetGraphicItem(context_, zor::kGraphicUnits, static_cast<double>(zor::kUnitsWorld)));
  const ZorId destination = Image(10, 10);
  // World units need a calibration on the destination. The default map leaves coordinates as they
  // are, so the point shows directly which units DrawEdges handed over.
  ASSERT_TRUE(zor::AttachCalibration(destination, calibrations_.Make(zor::AffineMap{})));
  model.DrawEdges(context_, destination, 1.0, 1.0, chains);
  EXPECT_EQ(Painted(destination), (Pixels{{1, 2}}));  // unmultiplied model units
}

// ---- Box and mark ------------------------------------------------------------------------------------

TEST_F(ModelDrawingTest, BoxesOfBothFamilies) {
  CGeoImageModel& image = ImageModel(10, 6);
  image.Draw(context_, list_, 0, 0, kDrawBox, kDrawFrameModel, nullptr);
  // An image model's box runs through its outermost pixels: 10 x 6 ends at (9, 5), one less than
  // its size.
  EXPECT_EQ(Records(), (std::vector<Segment>{{0, 0, 9, 0}, {9, 0, 9, 5}, {9, 5, 0, 5}, {0, 5, 0, 0}}));

  CGeoRectangleModel& rectangle = RectangleModel(10, 4);
  rectangle.Draw(context_, list_, 0, 0, kDrawBox, kDrawFrameModel, nullptr);
  const std::vector<Segment> unit = Records();
  // Has to stop the test on failure, since unit[0] is read at the end.
  ASSERT_EQ(unit.size(), 4U);
  rectangle.SetPixelScale(2.0);
  rectangle.Draw(context_, list_, 0, 0, kDrawBox, kDrawFrameModel, nullptr);
  const double w = rectangle.GetBoxWidth(), h = rectangle.GetBoxHeight();
  // A synthetic box ends at its full size, with no pixel taken off, and is rounded only after
  // scaling. A width of 10.3 would give round(20.6) = 21, not twice the rounded 10.
  const auto x1 = static_cast<zor::ZorInt64>(std::round(2 * w)), y1 = static_cast<zor::ZorInt64>(std::round(2 * h));
  EXPECT_EQ(Records(), (std::vector<Segment>{{0, 0, x1, 0}, {x1, 0, x1, y1}, {x1, y1, 0, y1}, {0, y1, 0, 0}}));
  EXPECT_EQ(unit[0][2], static_cast<zor::ZorInt64>(std::round(w)));  // exactly 1.0: not multiplied
}

// The mark's table around (x, y) with size m, rotated by the angle, as segments.
std::vector<Segment> ExpectedMark(double x, double y, double m, double angle) {
  const double c = std::cos(0.7853981633974483), s = std::sin(0.7853981633974483);
  // The eleven points of the mark: 0 to 3 are the upright arms and 4 to 7 the level ones, each
  // leaving a gap of 0.06 m around the centre. The right arm is twice as long and ends at 6, where
  // 8 and 9 form an arrow head; 10 is the centre. With m = 60 the right arm runs from x + 3.6 to x
  // + 18.
  const double px[11] = {x, x, x, x, x - 0.15 * m, x - 0.06 * m, x + 0.3 * m, x + 0.06 * m,
                         x + 0.3 * m - c * 0.06 * m, x + 0.3 * m - c * 0.06 * m, x};
  const double py[11] = {y - 0.15 * m, y - 0.06 * m, y + 0.15 * m, y + 0.06 * m, y, y, y, y,
                         y - s * 0.06 * m, y + s * 0.06 * m, y};
  // Index pairs into the table, in the order in which the segments are recorded. Point 6 starts
  // three of them, the arm and both strokes of the arrow head, and the pair 10, 10 draws the
  // centre as a dot.
  const int from[7] = {0, 2, 4, 6, 6, 6, 10}, to[7] = {1, 3, 5, 7, 8, 9, 10};
  // Turns a table point about the centre and rounds only then. For the mark at (50, 30) with m =
  // 60, a quarter turn takes the tip (68, 30) to (50, 48).
  auto rx = [&](int i) {
    return std::round((px[i] - x) * std::cos(angle) - (py[i] - y) * std::sin(angle) + x);
  };
  auto ry = [&](int i) {
    return std::round((py[i] - y) * std::cos(angle) + (px[i] - x) * std::sin(angle) + y);
  };
  std::vector<Segment> out;
  for (int i = 0; i < 7; ++i) {
    out.push_back({static_cast<zor::ZorInt64>(rx(from[i])), static_cast<zor::ZorInt64>(ry(from[i])),
                   static_cast<zor::ZorInt64>(rx(to[i])), static_cast<zor::ZorInt64>(ry(to[i]))});
  }
  return out;
}

TEST_F(ModelDrawingTest, BothMarkBitsDrawOneMarkOfTheTable) {
  CGeoImageModel& model = ImageModel(100, 60);
  for (double angle : {0.0, std::numbers::pi / 2}) {
    SCOPED_TRACE(angle);
    model.SetReference(50.0, 30.0, angle);
    // Either bit asks for the mark. With both set, the list must hold its 7 segments once and not
    // 14.
    model.Draw(context_, list_, 0, 0, kDrawPosition | kDrawReference, kDrawFrameModel, nullptr);
    // The size 60 is the smaller side of the 100 x 60 model.
    EXPECT_EQ(Records(), ExpectedMark(50.0, 30.0, 60.0, angle));
  }
}

TEST_F(ModelDrawingTest, OccurrenceBoxFollowsThePose) {
  CGeoImageModel& model = ImageModel(10, 6);
  const CMatrix pose = Pose(std::numbers::pi / 2, 50.0, 20.0);
  // The corners are visited in the opposite sense to the model frame: after (0, 0) comes (0, 5),
  // which goes to (45, 20), and (9, 0) is last, at (50, 29).
  model.Draw(context_, list_, 0, 0, kDrawBox, kDrawFrameOccurrence, &pose);
  // Corners (0, 0), (9, 5) go to (50, 20), (45, 29).
  EXPECT_EQ(Records(), (std::vector<Segment>{{50, 20, 45, 20}, {45, 20, 45, 29}, {45, 29, 50, 29}, {50, 29, 50, 20}}));
}

TEST_F(ModelDrawingTest, CalibratedModelsAtAnOccurrenceNeedTheirCalibration) {
  const ZorId calibration = calibrations_.Make(zor::AffineMap{2.0, 0.0, 0.0, 0.0, 2.0, 0.0});
  CGeoImageModel& model = ImageModel(10, 6, calibration);
  // An identity pose, so a missing box or mark can only come from the calibration check.
  const CMatrix pose = Pose(0.0, 0.0, 0.0);
  // Calibration source 0 with a calibration that is not a unit one.
  model.Draw(context_, list_, 0, 0, kDrawBox | kDrawPosition, kDrawFrameOccurrence, &pose);
  // The refusal shows only in the state word and in the empty list. The word is set back to 0
  // before the next draw, so that a later flag belongs to that draw.
  EXPECT_EQ(model.GetStateWord(), kModelStateCalibrationGone);
  EXPECT_EQ(zor::GraphicListCount(list_), 0);

  // Gone: no box or mark at an occurrence, but drawn in the model frame; other parts still drawn.
  model.SetStateWord(0);
  // Destroys the calibration while the model's source was still using it, so the model now refers
  // to one that no longer exists.
  calibrations_.Release();
  model.Draw(context_, list_, 0, 0, kDrawBox | kDrawPosition, kDrawFrameOccurrence, &pose);
  EXPECT_EQ(model.GetStateWord(), kModelStateCalibrationGone);
  EXPECT_EQ(zor::GraphicListCount(list_), 0);
  model.SetStateWord(0);
  model.Draw(context_, list_, 0, 0, kDrawBox | kDrawPosition, kDrawFrameModel, nullptr);
  EXPECT_EQ(model.GetStateWord(), 0U);
  // Four box sides and the seven segments of the mark: the model frame neither needs the
  // calibration nor reports its loss.
  EXPECT_EQ(zor::GraphicListCount(list_), 4 + 7);
}

TEST_F(ModelDrawingTest, UnconvertibleReferencePointKeepsTheStoredAngle) {
  // The second argument limits conversion to pixels from (0, 0) to (5, 5), which puts the
  // reference point (50, 30) far outside.
  const ZorId calibration =
      calibrations_.Make(zor::AffineMap{}, zor::PixelRectangle{0.0, 0.0, 5.0, 5.0});
  CGeoImageModel& model = ImageModel(100, 60, calibration);
  model.SetReference(50.0, 30.0, std::numbers::pi / 2);  // outside the convertible pixels
  model.Draw(context_, list_, 0, 0, kDrawPosition, kDrawFrameModel, nullptr);
  // When the point cannot be converted, the mark is still drawn, at its stored place and with its
  // stored quarter turn rather than angle 0.
  EXPECT_EQ(Records(), ExpectedMark(50.0, 30.0, 60.0, std::numbers::pi / 2));
}

// ---- A whole picture -----------------------------------------------------------------------------------

TEST_F(ModelDrawingTest, RectangleAndImageModelsDrawnIntoOnePicture) {
  const ZorId picture = Image(200, 200);
  CGeoImageModel& image = ImageModel(60, 40);
  ASSERT_TRUE(zor::SetGraphicColour(context_, 255.0));
  // The image model at (120, 140) in the picture: the context's offsets moved by its source offset.
  image.SetSourceOffset(120.0, 140.0);
  image.SetReference(30.0, 20.0, 0.0);
  // Context offsets are subtracted from what is drawn, so -120 moves it to the right by 120.
  ASSERT_TRUE(zor::SetGraphicItem(context_, zor::kGraphicOffsetX, -120.0));
  ASSERT_TRUE(zor::SetGraphicItem(context_, zor::kGraphicOffsetY, -140.0));
  image.Draw(context_, picture, 0, 0, kDrawBox | kDrawPosition, kDrawFrameSource, nullptr);
  CChainList chains;
  CEdgeChain& edge = chains.Append();
  for (int x = 10; x <= 50; x += 10) edge.points.Append({static_cast<double>(x), 20.0});
  // DrawEdges takes no frame, so the context's offsets alone place the row: (10, 20) lands on (10
  // + 120, 20 + 140) = (130, 160).
  image.DrawEdges(context_, picture, 1.0, 1.0, chains);
  // The offsets stay in the context until changed. Without new ones the rectangle would be drawn
  // over the image model.
  ASSERT_TRUE(zor::SetGraphicItem(context_, zor::kGraphicOffsetX, -10.0));
  ASSERT_TRUE(zor::SetGraphicItem(context_, zor::kGraphicOffsetY, -10.0));
  CGeoRectangleModel& rectangle = RectangleModel(40, 20);
  rectangle.Draw(context_, picture, 0, 0, kDrawBox | kDrawPosition, kDrawFrameModel, nullptr);

  // The image model's box corners and its edge row; the mark's centre and axis end.
  for (auto [x, y] : {std::pair{120, 140}, std::pair{179, 140}, std::pair{179, 179}, std::pair{120, 179},
                      std::pair{130, 160}, std::pair{170, 160}, std::pair{150, 160}, std::pair{162, 160}}) {
    // The 60 x 40 box ends at 120 + 59 = 179 and 140 + 39 = 179. The mark's centre is (30, 20)
    // moved to (150, 160), and with m = 40 its long arm ends 0.3 x 40 = 12 further right, at 162.
    EXPECT_EQ(At(picture, x, y), 255) << x << ", " << y;
  }
  EXPECT_EQ(At(picture, 150, 161), 0);  // the gap around the mark's centre (0.06 m = 2.4)
  // The rectangle model's box from (10, 10), its size rounded to pixels.
  const auto w = static_cast<int>(std::round(rectangle.GetBoxWidth()));
  const auto h = static_cast<int>(std::round(rectangle.GetBoxHeight()));
  for (auto [x, y] : {std::pair{10, 10}, std::pair{10 + w, 10}, std::pair{10 + w, 10 + h}, std::pair{10, 10 + h}})
    EXPECT_EQ(At(picture, x, y), 255) << x << ", " << y;
  // Just inside the corner: the box must be an outline and not a filled area.
  EXPECT_EQ(At(picture, 11, 11), 0);
  std::string error;
  // Beside the demonstration's pictures, never in the folder the test runs from.
  const auto folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures";
  // Creates missing parents too, and an existing folder is no error, so repeated runs work.
  std::filesystem::create_directories(folder);
  const auto path = folder / "model_drawing.png";
  EXPECT_TRUE(zor::SaveImageFile(picture, path.string(), &error)) << error;
}

}  // namespace
