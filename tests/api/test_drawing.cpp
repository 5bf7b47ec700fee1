// Drawing contexts and results with ZkelDraw: what each operation paints, the transforms of the
// model and the graphic context, graphic-list destinations, and the twin's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "api/control_workers.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "edges/chains/chain_list.h"
#include "geo_context_doubles.h"
#include "models/geo_model.h"
#include "models/model_kinds.h"
#include "numerics/occurrence_record.h"
#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

// Stands in the index argument of the control calls for settings of the whole result, and of
// ZkelDraw, where the checks test expects it refused for a context, and for a result with 0x4
// alone.
constexpr ZorInt64 kGeneral = 0x20000000;
constexpr ZorInt64 kDefaultContext = Z_DEFAULT;

// Gives each test an empty result and an image to draw into. Occurrences are written straight into
// the result's lists, so these tests need no search, and the expected pixels can be worked out by
// hand.
class DrawingTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    result_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    // The width of 120 is repeated in At(), so the two must change together.
    image_ = zkeltest::MakeImage(zor::kTypeUnsigned8, 120, 60);
  }
  void TearDown() override {
    ZkelFree(result_);
    // Only some tests make a context, and 0 marks that there is none. A test that frees the
    // context itself must set the field back to 0, or it would be freed twice.
    if (context_ != 0) ZkelFree(context_);
    zor::FreeBuffer(image_);
    HostTest::TearDown();
  }
  // Looks the object up through its id on each call, so a test can change the result's insides
  // between draws.
  CGeoResult& Result() { return *LookUpObject(result_).Result(); }
  // An occurrence of a 10 x 10 image model shifted by (dx, dy).
  void AddOccurrence(double dx, double dy) {
    CGeoResult& r = Result();
    // Taken before the model is appended, so it is the index that model will get: 0 for the first
    // call, 1 for the second. Each call adds one model, one record and one edge entry, which keeps
    // the three lists in step.
    const std::int64_t m = r.GetModelCopies().GetSize();
    r.GetModelCopies().Append(new zkeltest::CTestModel(10.0, 10.0));
    auto* record = new COccurrenceRecord();
    record->m_modelIndex = m;
    // The shift sits in column 2 of the first two rows. The reverse map gets the negated values so
    // that the two maps undo each other; a change to one needs the same change to the other.
    record->m_forward.Row(0)[2] = dx;
    record->m_forward.Row(1)[2] = dy;
    record->m_reverse.Row(0)[2] = -dx;
    record->m_reverse.Row(1)[2] = -dy;
    r.GetOccurrences().Append(record);
    auto* list = new CChainList();
    CEdgeChain& chain = list->Append();
    // One horizontal line in model coordinates, from (2, 5) to (7, 5). With a shift of (20, 20) it
    // is expected in the image from (22, 25) to (27, 25).
    chain.points.Append(CPoint2D{2.0, 5.0});
    chain.points.Append(CPoint2D{7.0, 5.0});
    // One code for each of the two points, so both arrays have the same length.
    chain.directionCodes.Append(0);
    chain.directionCodes.Append(0);
    chain.closed = 0;
    // The new entry lands at the same position as the model copy appended above, which is how the
    // edges are matched to m_modelIndex.
    r.GetModelEdges().AddCount(1)->Reset(list);
  }
  std::vector<std::uint8_t> Pixels() { return zkeltest::ReadSamples<std::uint8_t>(image_); }
  // Samples are row by row, so (20, 25) is element 25 * 120 + 20 = 3020. The whole image is read
  // again on each call and the coordinates are not checked, so they must stay inside 120 x 60.
  std::uint8_t At(int x, int y) { return Pixels()[static_cast<std::size_t>(y * 120 + x)]; }
  void Clear() { zor::ClearGraphic(zor::kDefaultGraphicContext, image_); }
  // Paints everything 0 with a context of its own, so that any non-zero pixel afterwards comes
  // from the draw under test.
  void ClearImage() {
    const ZorId black = zor::AllocateGraphicContext(zor::kDefaultSystem);
    zor::SetGraphicColour(black, 0.0);
    zor::ClearGraphic(black, image_);
    zor::FreeGraphicContext(black);
  }
  static void ExpectMessage(const char* message) {
    const auto report = zor::LastError();
    // The assertion keeps the empty optional from being read, but it leaves only this helper; the
    // calling test goes on. The error is not cleared here, so callers clear it before they check
    // for success.
    ASSERT_TRUE(report.has_value()) << message;
    EXPECT_EQ(zor::ToUtf8(report->message), message);
  }
  // A context of two circles, radius 8 and 15.
  void MakeCircles() {
    // The id goes into context_, so TearDown frees it. Radius 8 becomes model 0 and radius 15
    // model 1, an order the tests rely on.
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ZkelDefineInt64(context_, Z_CIRCLE, Z_DEFAULT, 8.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    ZkelDefineInt64(context_, Z_CIRCLE, Z_DEFAULT, 15.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
  }

  ZorId result_ = 0;
  ZorId context_ = 0;
  ZorId image_ = 0;
};

TEST_F(DrawingTest, AResultDrawsTheBoxOfEveryOccurrence) {
  AddOccurrence(20.0, 20.0);
  AddOccurrence(60.0, 30.0);
  OnBothPaths([&](Path) {
    ClearImage();
    // The returned entries are dropped on purpose: the log read after the draw should not hold
    // entries from clearing the image or from the previous path.
    zor::TakeBufferControlLog();
    // The default index on a result covers both occurrences. The 10 x 10 box at (20, 20) has its
    // corner there and its left side through (20, 25), while (25, 25) is its middle and must stay
    // unpainted.
    ZkelDraw(kDefaultContext, result_, image_, 0x20, Z_DEFAULT, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value());
    EXPECT_EQ(At(20, 20), 255);
    EXPECT_EQ(At(20, 25), 255);
    EXPECT_EQ(At(60, 30), 255);
    EXPECT_EQ(At(25, 25), 0) << "inside a box";
    EXPECT_EQ(At(5, 5), 0);
    bool told = false;
    for (const zor::BufferControl& c : zor::TakeBufferControlLog()) {
      // Other log entries are allowed; one matching entry for this image is enough.
      told = told || (c.buffer == image_ && c.item == 0x1000 && c.value == 4);
    }
    EXPECT_TRUE(told) << "the drawn image is announced";
  });
}

TEST_F(DrawingTest, AResultDrawsTheEdgesOfTheOccurrenceModel) {
  AddOccurrence(20.0, 20.0);
  OnBothPaths([&](Path) {
    ClearImage();
    ZkelDraw(kDefaultContext, result_, image_, 0x4, 0, Z_DEFAULT);
    EXPECT_EQ(At(22, 25), 255);
    EXPECT_EQ(At(27, 25), 255);
    // The chain ends at 7 + 20 = 27, so the next pixel must be empty. This catches a line drawn
    // too long.
    EXPECT_EQ(At(28, 25), 0);
  });
}

TEST_F(DrawingTest, AContextDrawsTheFirstModelAtTheDefaultIndex) {
  MakeCircles();
  ASSERT_EQ(zor::LastError().has_value(), false);
  std::vector<std::vector<std::uint8_t>> drawn;
  // The default index must paint the same as index 0, and index 1 must differ because its circle
  // is larger.
  for (ZorInt64 index : {ZorInt64{Z_DEFAULT}, ZorInt64{0}, ZorInt64{1}}) {
    ClearImage();
    ZkelDraw(kDefaultContext, context_, image_, 0x4, index, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value());
    drawn.push_back(Pixels());
  }
  EXPECT_EQ(drawn[0], drawn[1]);
  EXPECT_NE(drawn[0], drawn[2]);
  // The two comparisons would also hold if model 0 painted nothing at all, so some painted pixels
  // are required too.
  int painted = 0;
  for (std::uint8_t p : drawn[0]) painted += p != 0;
  EXPECT_GT(painted, 20);
}

TEST_F(DrawingTest, AResultScaleDrawsScaledAndLeavesTheCallersContext) {
  AddOccurrence(10.0, 10.0);
  const ZorId gc = zor::AllocateGraphicContext(zor::kDefaultSystem);
  // Set once, outside the path loop, so both paths draw with the same doubled result.
  ZkelControlDouble(result_, kGeneral, 3203, 2.0);
  ZkelControlDouble(result_, kGeneral, 3204, 2.0);
  OnBothPaths([&](Path) {
    zor::ClearLastError();
    ClearImage();
    ZkelDraw(gc, result_, image_, 0x20, 0, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value());
    // The occurrence sits at (10, 10), and doubling moves its corner to (20, 20). The old corner
    // must be empty, which shows that the box was moved and not drawn twice.
    EXPECT_EQ(At(20, 20), 255) << "the box corner at twice its place";
    EXPECT_EQ(At(10, 10), 0);
    // The scale of the result must not remain in the graphic context the caller passed in.
    EXPECT_EQ(zor::InquireGraphicItem(gc, zor::kGraphicScaleX), 1.0);

    // The result still has its own scale of 2.0, so a second scale on the graphic context makes
    // the draw ambiguous and it is refused.
    zor::SetGraphicItem(gc, zor::kGraphicScaleX, 2.0);
    ZkelDraw(gc, result_, image_, 0x20, 0, Z_DEFAULT);
    ExpectMessage("Cannot use a scale and offset on both model and graphic context when drawing.");
    // Needed for the draw below and also for the second path, which uses the same graphic context
    // and would otherwise be refused at its first draw.
    zor::SetGraphicItem(gc, zor::kGraphicScaleX, 1.0);
    zor::ClearLastError();
    ZkelDraw(gc, result_, image_, 0x20, 0, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value()) << "the next draw goes normally";
  });
  zor::FreeGraphicContext(gc);
}

TEST_F(DrawingTest, AModelScaleDrawsScaledAndAScaleOnBothSidesIsRefused) {
  MakeCircles();
  const ZorId gc = zor::AllocateGraphicContext(zor::kDefaultSystem);
  OnBothPaths([&](Path) {
    CGeoModel& model = *LookUpObject(context_).Context()->GetModel(0);
    // The transform is left at 2.0 at the end of each path, so it is put back here; without this
    // the second path would take a scaled drawing as its plain one.
    model.SetDrawTransform(0.0, 0.0, 1.0, 1.0);
    ClearImage();
    ZkelDraw(gc, context_, image_, 0x20, 0, Z_DEFAULT);
    const std::vector<std::uint8_t> plain = Pixels();
    model.SetDrawTransform(0.0, 0.0, 2.0, 2.0);
    ClearImage();
    zor::ClearLastError();
    ZkelDraw(gc, context_, image_, 0x20, 0, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value());
    const std::vector<std::uint8_t> scaled = Pixels();
    // Pixels are counted instead of compared by position: a box outline twice as large has a
    // longer border and so more painted pixels.
    int plainCount = 0, scaledCount = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      plainCount += plain[i] != 0;
      scaledCount += scaled[i] != 0;
    }
    EXPECT_GT(plainCount, 0);
    EXPECT_GT(scaledCount, plainCount) << "the box drawn twice as large";
    EXPECT_EQ(zor::InquireGraphicItem(gc, zor::kGraphicScaleX), 1.0) << "the caller's context is unchanged";

    // The model's own transform is still 2.0 at this point, which is what makes the graphic
    // context's scale conflict.
    zor::SetGraphicItem(gc, zor::kGraphicScaleX, 2.0);
    ZkelDraw(gc, context_, image_, 0x20, 0, Z_DEFAULT);
    ExpectMessage("Cannot use a scale and offset on both model and graphic context when drawing.");
    zor::SetGraphicItem(gc, zor::kGraphicScaleX, 1.0);
  });
  zor::FreeGraphicContext(gc);
}

TEST_F(DrawingTest, AGraphicListGetsTheDrawingOnlyWhenItCompletes) {
  AddOccurrence(10.0, 10.0);
  const ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  const ZorId gc = zor::AllocateGraphicContext(zor::kDefaultSystem);
  OnBothPaths([&](Path) {
    // Empties the list for each path, so the count of 1 below belongs to this path's draw alone.
    zor::ClearGraphic(gc, list);
    ZkelDraw(gc, result_, list, 0x20, 0, Z_DEFAULT);
    EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, Z_DEFAULT, zor::kGraphicCount), 1);

    // One changed value on the result is enough to conflict with the scale on the graphic context;
    // 3204 is left alone here.
    ZkelControlDouble(result_, kGeneral, 3203, 2.0);
    zor::SetGraphicItem(gc, zor::kGraphicScaleX, 2.0);
    ZkelDraw(gc, result_, list, 0x20, 0, Z_DEFAULT);
    ExpectMessage("Cannot use a scale and offset on both model and graphic context when drawing.");
    // Still the one graphic from the accepted draw: the refused one may not leave even a partial
    // drawing behind.
    EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, Z_DEFAULT, zor::kGraphicCount), 1)
        << "the list is unchanged after the error";
    // Both sides go back to 1.0, or the first draw of the next path would be refused and its list
    // would stay empty.
    zor::SetGraphicItem(gc, zor::kGraphicScaleX, 1.0);
    ZkelControlDouble(result_, kGeneral, 3203, 1.0);
  });
  zor::FreeGraphicContext(gc);
  zor::FreeGraphicList(list);
}

TEST_F(DrawingTest, AFreedCalibrationStopsTheDrawing) {
  AddOccurrence(10.0, 10.0);
  zkeltest::CalibrationSet calibrations;
  const ZorId calibration = calibrations.Make(zor::AffineMap{2.0, 0.0, 0.0, 0.0, 2.0, 0.0});
  CGeoModel& model = *Result().GetModelCopies()[0];
  model.SetCalibrated(true);
  model.SetAssociatedCalibration(calibration);
  // The order matters: the model takes the id while the calibration is alive and still holds it
  // after the release, so the draw finds a calibration that is gone.
  calibrations.Release();
  OnBothPaths([&](Path) {
    zor::ClearLastError();
    ZkelDraw(kDefaultContext, result_, image_, 0x4, 0, Z_DEFAULT);
    ExpectMessage("Cannot perform the operation because a necessary calibration context has been freed.");
  });
}

TEST_F(DrawingTest, DrawingTheModelImageGivesTheDestinationTheModelsCalibration) {
  zkeltest::CalibrationSet calibrations;
  // Maps x to 2x + 10 and y to 2y + 20, so pixel (1, 1) becomes (12, 22), the values expected
  // below.
  const ZorId calibration = calibrations.Make(zor::AffineMap{2.0, 0.0, 10.0, 0.0, 2.0, 20.0});
  ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
  const ZorId calibrated = zkeltest::MakeImage(zor::kTypeUnsigned8, 40, 40);
  ASSERT_TRUE(zor::AttachCalibration(calibrated, calibration));
  const ZorId plain = zkeltest::MakeImage(zor::kTypeUnsigned8, 40, 40);
  // The order decides the model numbers: the calibrated image becomes model 0 and the plain one
  // model 1, as the cases assume. The definition call takes its parameters as doubles, hence the
  // cast of the id.
  for (ZorId source : {calibrated, plain})
    ZkelDefineDouble(context_, 4 + 0x40000000, static_cast<double>(source), 0, 0, 40, 40);
  ASSERT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 2);
  struct Case {
    ZorInt64 model;
    bool calibrated;
  } cases[] = {{0, true}, {1, false}};
  OnBothPaths([&](Path) {
    const ZorId probe = zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeUnsigned8, 20);
    // Both cases draw into the same probe, calibrated model first. The plain model therefore also
    // has to take away the calibration the probe got before; in the reverse order this would go
    // untested.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.model);
      ZkelDraw(kDefaultContext, context_, probe, 2, c.model, Z_DEFAULT);
      EXPECT_EQ(zor::InquireCalibrationItem(probe, zor::kCalibrationPresent) != 0.0, c.calibrated);
      double wx = 0.0, wy = 0.0;
      // The conversion is expected to fail for the plain model, so wx and wy are compared only in
      // the calibrated case.
      EXPECT_EQ(zor::ConvertPoint(probe, zor::kPixelToWorld, 1.0, 1.0, &wx, &wy), c.calibrated);
      if (c.calibrated) {
        EXPECT_EQ(wx, 12.0);
        EXPECT_EQ(wy, 22.0);
      }
    }
    zor::FreeBuffer(probe);
  });
  ZkelFree(context_);
  // Stops TearDown from freeing the context a second time.
  context_ = 0;
  zor::FreeBuffer(calibrated);
  zor::FreeBuffer(plain);
}

TEST_F(DrawingTest, TheChecksOfTheTwin) {
  MakeCircles();
  AddOccurrence(10.0, 10.0);
  const ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  // Points at the context with the two circles; the second half of the test appends its models
  // there.
  auto* empty = LookUpObject(context_).Context();
  ASSERT_NE(empty, nullptr);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // The calls are stored and run in the loop below, so each one starts with a black image and no
  // recorded error. The result has a single occurrence, so index 0 is its only valid number and 3
  // lies beyond it.
  const Case cases[] = {
      {"context with target edges", [&] { ZkelDraw(kDefaultContext, context_, image_, 0x80000, 0, Z_DEFAULT); },
       "Invalid drawing operation."},
      {"result model edges at the general index", [&] { ZkelDraw(kDefaultContext, result_, image_, 0x4, kGeneral, Z_DEFAULT); },
       "Invalid drawing operation."},
      {"context at the general index", [&] { ZkelDraw(kDefaultContext, context_, image_, 0x4, kGeneral, Z_DEFAULT); },
       "Invalid Index for a context identifier."},
      {"image into a graphic list", [&] { ZkelDraw(kDefaultContext, context_, list, 0x2, 0, Z_DEFAULT); },
       "Z_DRAW_IMAGE, Z_DRAW_DONT_CARE, Z_DRAW_FLAT_REGIONS and Z_DRAW_WEIGHT_REGIONS are not valid draw "
       "operations with a graphic list destination."},
      {"source place on a result", [&] { ZkelDraw(kDefaultContext, result_, image_, 0x20, 0, 409); },
       "Invalid control flag."},
      {"other control flag", [&] { ZkelDraw(kDefaultContext, context_, image_, 0x20, 0, 5); }, "Invalid control flag."},
      {"index beyond", [&] { ZkelDraw(kDefaultContext, result_, image_, 0x20, 3, Z_DEFAULT); }, "Invalid index value."},
      {"target edges not kept", [&] { ZkelDraw(kDefaultContext, result_, image_, 0x80004, kGeneral, Z_DEFAULT); },
       "Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find operation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearImage();
    zor::ClearLastError();
    c.call();
    ExpectMessage(c.message);
    // A refused draw must leave the image untouched. The assertion stops at the first painted
    // pixel instead of reporting thousands.
    for (std::uint8_t p : Pixels()) ASSERT_EQ(p, 0) << "nothing drawn";
    // Checked after each case, including those that draw to the image, so the list must stay empty
    // throughout.
    EXPECT_EQ(zor::GraphicListCount(list), 0);
  }

  // Models that cannot be drawn: an automatic model without an image, and models too small.
  struct ModelCase {
    const char* name;
    // A factory, so that each model is created only when its case appends it to the context.
    std::function<CGeoModel*()> make;
    ZorInt64 operation;
    const char* message;
  };
  const ModelCase models[] = {
      {"empty automatic model", [&] { return new CGeoAutoDefineModel(empty); }, 0x20,
       "Cannot perform drawing of an empty model."},
      {"too small",
       [] {
         auto* m = new zkeltest::CTestModel();
         // The two small-model cases differ only in this code, and each value must lead to its own
         // message.
         m->sizeCode = 2;
         return m;
       },
       0x4, "Synthetic model size (combined with pixel scale and scale) is smaller than the minimum supported."},
      {"too small calibrated",
       [] {
         auto* m = new zkeltest::CTestModel();
         m->sizeCode = 4;
         return m;
       },
       0x4, "The pixel size of the calibrated synthetic model is smaller than the minimum supported."},
  };
  for (const ModelCase& c : models) {
    SCOPED_TRACE(c.name);
    empty->AppendModel(c.make());
    // Appended models stay in the context, so the new one is always last: index 2 after the two
    // circles, then 3, then 4.
    const ZorInt64 index = empty->GetModelCount() - 1;
    ClearImage();
    zor::ClearLastError();
    ZkelDraw(kDefaultContext, context_, image_, c.operation, index, Z_DEFAULT);
    ExpectMessage(c.message);
    EXPECT_EQ(zor::LastError()->code, 30003);
    for (std::uint8_t p : Pixels()) ASSERT_EQ(p, 0) << "nothing drawn";
  }

  // A controlled context's result refuses all target segments.
  Result().SetContextType(32768);
  zor::ClearLastError();
  ZkelDraw(kDefaultContext, result_, image_, 0x100000, kGeneral, Z_DEFAULT);
  ExpectMessage("Invalid drawing operation.");
  zor::FreeGraphicList(list);
}

}  // namespace

// A found result draws, at every occurrence, the edges of the occurrence's model moved by its
// pose: the drawn pixels lie on the outline of the copy the occurrence found, and every copy gets
// its outline drawn, in both context types and whether the search runs one level or two.
class FoundDrawingTest : public zkeltest::HostTest {};

// Whether the pixel lies within 2 pixels of the outline of the copy.
bool NearOutline(const zkeltest::CObjectCopy& c, double px, double py) {
  // Samples a 9 x 9 grid in half-pixel steps, reaching 2 pixels each way along x and y. The
  // outline passes nearby when some samples fall inside the object and others outside.
  const double a = c.angleDegrees * std::numbers::pi / 180.0;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  bool inside = false;
  bool outside = false;
  for (int sy = -4; sy <= 4; ++sy) {
    for (int sx = -4; sx <= 4; ++sx) {
      // The offset from the copy's centre is turned back into the object's own frame. At 90
      // degrees the offset (0, -5), straight up in the image, becomes (5, 0), so positive angles
      // turn counterclockwise on screen.
      const double dx = px + sx * 0.5 - c.x;
      const double dy = py + sy * 0.5 - c.y;
      (zkeltest::InsideObject(dx * ca - dy * sa, dx * sa + dy * ca) ? inside : outside) = true;
    }
  }
  return inside && outside;
}

TEST_F(FoundDrawingTest, TheModelEdgesOfEveryOccurrenceLieOnItsCopy) {
  constexpr std::int64_t kWidth = 640;
  constexpr std::int64_t kHeight = 480;
  const std::vector<zkeltest::CObjectCopy> turned = {{170.3, 130.6, 0.0}, {450.7, 150.2, 37.5}, {310.4, 340.8, 212.25}};
  // The same centres as above with all angles 0, used for the controlled context type.
  const std::vector<zkeltest::CObjectCopy> upright = {{170.3, 130.6, 0.0}, {450.7, 150.2, 0.0}, {310.4, 340.8, 0.0}};
  const struct {
    const char* name;
    ZorInt64 contextType;
    ZorInt64 firstLevel;
    ZorInt64 lastLevel;
    const std::vector<zkeltest::CObjectCopy>& copies;
  } cases[] = {
      {"one level", Z_GEOMETRIC, 0, 0, turned},
      {"two levels", Z_GEOMETRIC, 2, 0, turned},
      {"controlled, one level", Z_GEOMETRIC_CONTROLLED, 0, 0, upright},
      {"controlled, two levels", Z_GEOMETRIC_CONTROLLED, 2, 0, upright},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zkeltest::CObjectFind find(c.contextType);
    find.Define();
    // Matches the three copies in each list; the count asserted after the run depends on it.
    find.Number(3);
    // The levels are set before Preprocess, and the target is rendered and searched after it.
    ZkelControlInt64(find.Context(), Z_CONTEXT, Z_FIRST_LEVEL, c.firstLevel);
    ZkelControlInt64(find.Context(), Z_CONTEXT, Z_LAST_LEVEL, c.lastLevel);
    find.Preprocess();
    const ZorId target = find.RenderTarget(c.copies);
    find.Run(target);
    ASSERT_EQ(find.Count(), 3);
    const ZorId result = find.Result();

    const ZorId picture = zkeltest::MakeImage(zor::kTypeUnsigned8, kWidth, kHeight);
    const ZorId black = zor::AllocateGraphicContext(zor::kDefaultSystem);
    zor::SetGraphicColour(black, 0.0);
    // The search has already run once; both paths draw the same result, so a difference can come
    // only from the drawing.
    OnBothPaths([&](Path) {
      zor::ClearGraphic(black, picture);
      ZkelDraw(Z_DEFAULT, result, picture, Z_DRAW_EDGES, Z_ALL, Z_DEFAULT);
      EXPECT_FALSE(zor::LastError().has_value());
      const std::vector<std::uint8_t> pixels = zkeltest::ReadSamples<std::uint8_t>(picture);
      std::vector<std::int64_t> onCopy(c.copies.size(), 0);
      std::int64_t astray = 0;
      for (std::int64_t y = 0; y < kHeight; ++y) {
        for (std::int64_t x = 0; x < kWidth; ++x) {
          if (pixels[static_cast<std::size_t>(y * kWidth + x)] == 0) continue;
          bool near = false;
          // Does not stop at the first match, so a pixel close to two copies would count for both.
          for (std::size_t k = 0; k < c.copies.size(); ++k) {
            if (!NearOutline(c.copies[k], static_cast<double>(x), static_cast<double>(y))) continue;
            ++onCopy[k];
            near = true;
          }
          if (!near) ++astray;
        }
      }
      // An empty picture would pass this check, and a picture with stray lines could pass the
      // counts below, so both are needed.
      EXPECT_EQ(astray, 0) << "drawn pixels away from every copy's outline";
      // The outline is about 370 pixels long.
      for (std::size_t k = 0; k < c.copies.size(); ++k) EXPECT_GT(onCopy[k], 200) << "copy " << k;
    });
    zor::FreeGraphicContext(black);
    zor::FreeBuffer(picture);
    zor::FreeBuffer(target);
  }
}
