// The image family's kinds (image, edge-point, automatic-definition and edge-result models) and
// the CAD model: their definitions, clones, the buffers each frees, and their own answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "settings/warnings.h"
#include "foundation/exceptions.h"
#include "models/cad_model.h"
#include "models/model_kinds.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/host_logs.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

// Given to a control this puts a setting back to its default, and an inquiry answers it while the
// setting is not explicit; the concrete default comes from kExchangeInquireDefault.
constexpr double kDefault = 268435456.0;

// Compares the host's live buffers and objects before and after each test, so a model that leaks
// fails the test even when its own checks pass. Models local to a test body are gone by the time
// TearDown runs, and their destructors are therefore part of what is measured.
class ModelKindTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    // The base set-up runs before the baselines are read, so anything it allocates is not held
    // against the test.
    HostTest::SetUp();
    buffersAtStart_ = zor::LiveBufferCount();
    objectsAtStart_ = zor::LiveObjectCount();
  }
  void TearDown() override {
    // The fixture's own calibrations and buffers go first. Both counts are compared after that and
    // before the base tear-down, so a difference comes from the code under test.
    calibrations_.Release();
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "a host object was left behind";
    HostTest::TearDown();
  }

  // An 8-bit buffer of the test's own with samples x + 3y (mod 256), freed at the end.
  ZorId Image(std::int64_t w, std::int64_t h) {
    // The id goes into buffers_, so the fixture keeps ownership. A test may lend it to a model but
    // must not free it, or TearDown would free it a second time.
    const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeUnsigned8, zor::kAttributeImage);
    // A non-fatal check, because the fatal gtest assertions return without a value and cannot
    // stand in a function that returns an id.
    EXPECT_NE(id, 0);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(w * h));
    for (std::int64_t y = 0; y < h; ++y) {
      // The cast wraps the sum: at x = 199, y = 99 it is 199 + 297 = 496, stored as 240.
      // Neighbours differ by 1 across and 3 down, so a copy taken from the wrong offset shows up
      // in its samples.
      for (std::int64_t x = 0; x < w; ++x) samples[y * w + x] = static_cast<std::uint8_t>(x + 3 * y);
    }
    EXPECT_TRUE(zor::PutBuffer(id, samples.data(), samples.size()));
    buffers_.push_back(id);
    return id;
  }
  static std::vector<std::uint8_t> Samples(ZorId id) { return zkeltest::BufferSamples(id); }
  static std::map<ZorId, int> FreeCounts() { return zkeltest::FreeCounts(); }

  std::vector<ZorId> buffers_;
  zkeltest::CalibrationSet calibrations_;
  long buffersAtStart_ = 0;
  long objectsAtStart_ = 0;
};

// ---- Image models -------------------------------------------------------------------------------------

TEST_F(ModelKindTest, ImageModelCopiesTheRegionWithItsCalibration) {
  const ZorId source = Image(200, 100);
  // 0.5 and 7.0 scale and shift x, 0.25 and -3.0 scale and shift y. The two axes differ so that a
  // mix-up between them would change the converted point below.
  const ZorId calibration = calibrations_.Make({0.5, 0.0, 7.0, 0.0, 0.25, -3.0});
  ASSERT_TRUE(zor::AttachCalibration(source, calibration));

  CGeoImageModel model;
  model.SetNominalScale(1.5);
  ASSERT_TRUE(model.BuildModelImage(source, 10, 20, 101, 51));
  EXPECT_EQ(model.GetType(), kModelTypeImage);
  // The reference is the middle pixel of the region: (101 - 1) / 2 = 50 and (51 - 1) / 2 = 25. In
  // source pixels the offset is added, giving 10 + 50 = 60 and 20 + 25 = 45. The odd sizes keep
  // these values whole.
  EXPECT_EQ(model.GetReferenceX(), 50.0);
  EXPECT_EQ(model.GetReferenceY(), 25.0);
  EXPECT_EQ(model.GetReferenceAngle(), 0.0);
  EXPECT_EQ(model.GetSourceReferenceX(), 60.0);
  EXPECT_EQ(model.GetSourceReferenceY(), 45.0);
  EXPECT_EQ(model.GetSourceOffsetX(), 10.0);
  EXPECT_EQ(model.GetSourceOffsetY(), 20.0);
  EXPECT_EQ(model.GetBoxOriginX(), 0.0);
  EXPECT_EQ(model.GetBoxOriginY(), 0.0);
  EXPECT_EQ(model.GetBoxWidth(), 101.0);
  EXPECT_EQ(model.GetBoxHeight(), 51.0);
  EXPECT_EQ(model.GetReferenceScale(), 1.5);
  EXPECT_TRUE(model.GetExplicitSettings().Contains(kModelTypeInquiry));
  EXPECT_EQ(model.GetImageAttributes()[0], 1.0);
  EXPECT_EQ(model.GetImageAttributes()[2], 8.0);
  EXPECT_EQ(model.GetImageAttributes()[3], 8.0);
  EXPECT_FALSE(model.IsCalibrated());  // the associated-calibration setting sets it

  const ZorId image = model.GetModelImage();
  ASSERT_NE(image, 0);
  // The image serves as its own calibration carrier, so one id sits in two places and must still
  // be freed once.
  EXPECT_EQ(model.GetCalibrationBuffer(), image);
  EXPECT_EQ(model.GetAssociatedCalibration(), calibration);
  const std::vector<std::uint8_t> samples = Samples(image);
  ASSERT_EQ(samples.size(), 101u * 51u);
  for (std::int64_t y = 0; y < 51; y += 10) {
    for (std::int64_t x = 0; x < 101; x += 20) {
      // The copy is packed at 101 samples a row. Model pixel (20, 10) is source pixel (30, 30) and
      // must hold 30 + 90 = 120.
      EXPECT_EQ(samples[y * 101 + x], static_cast<std::uint8_t>((x + 10) + 3 * (y + 20)));
    }
  }
  // Model pixel (x, y) converts as source pixel (x + 10, y + 20).
  double wx = 0.0;
  double wy = 0.0;
  // The origin of the model is source pixel (10, 20), so the expected world point is (0.5 * 10 +
  // 7, 0.25 * 20 - 3) = (12, 2). A child that ignored its offset would give (7, -3).
  ASSERT_TRUE(model.ConvertPoint(zor::kPixelToWorld, 0.0, 0.0, &wx, &wy));
  EXPECT_DOUBLE_EQ(wx, 0.5 * 10 + 7.0);
  EXPECT_DOUBLE_EQ(wy, 0.25 * 20 - 3.0);
}

// A refused build must leave the model as if it had never been asked: no image, no carrier, a zero
// box and no buffer on the host.
TEST_F(ModelKindTest, ImageModelRefusesBadSourcesAndRegionsWithNothingLeft) {
  const ZorId source = Image(50, 40);
  const ZorId calibration = calibrations_.Make({1.0, 0.0, 0.0, 0.0, 1.0, 0.0});
  struct Case {
    const char* name;
    ZorId source;
    std::int64_t x, y, w, h;
    bool refuseAllocation;
  };
  // Against the 50 x 40 source, "too wide" ends at 41 + 10 = 51 and "too high" at 41, each one
  // pixel past the edge. The last case has a valid region, so the refused allocation is its sole
  // reason to fail.
  const Case cases[] = {
      {"no object", 0, 0, 0, 10, 10, false},
      {"not an image", calibration, 0, 0, 10, 10, false},
      {"negative offset", source, -1, 0, 10, 10, false},
      {"too wide", source, 41, 0, 10, 10, false},
      {"too high", source, 0, 0, 10, 41, false},
      {"empty", source, 0, 0, 0, 10, false},
      {"offset beyond", source, 60, 0, 1, 1, false},
      {"host refuses", source, 0, 0, 10, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long buffers = zor::LiveBufferCount();
    CGeoImageModel model;
    // Armed after the model is constructed and directly before the build, so that the refusal is
    // spent on an allocation of the build itself.
    if (c.refuseAllocation) zor::testing::FailNextAllocation();
    EXPECT_FALSE(model.BuildModelImage(c.source, c.x, c.y, c.w, c.h));
    EXPECT_EQ(model.GetModelImage(), 0);
    EXPECT_EQ(model.GetCalibrationBuffer(), 0);
    EXPECT_EQ(model.GetBoxWidth(), 0.0);
    EXPECT_EQ(zor::LiveBufferCount(), buffers);
  }
  // The whole image is a region inside it; a child refused after the image frees the image.
  CGeoImageModel whole;
  EXPECT_TRUE(whole.BuildModelImage(source, 0, 0, 50, 40));
  // Counted while the whole-image model is still alive, so its image is part of the baseline.
  const long buffers = zor::LiveBufferCount();
  CGeoImageModel refused;
  // One allocation passes and the next is refused. The build thus fails halfway, with an image
  // already made that it has to give back.
  zor::testing::FailAllocationAfter(1);
  EXPECT_FALSE(refused.BuildModelImage(source, 5, 5, 10, 10));
  EXPECT_EQ(zor::LiveBufferCount(), buffers);
}

TEST_F(ModelKindTest, ImageModelCloneOwnsOnlyItsOwnCarrier) {
  const ZorId source = Image(64, 32);
  auto model = std::make_unique<CGeoImageModel>();
  ASSERT_TRUE(model->BuildModelImage(source, 4, 4, 20, 10));
  // Clone hands out a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<CGeoModel> clone(model->Clone());
  EXPECT_EQ(clone->GetType(), kModelTypeImage);
  EXPECT_NE(dynamic_cast<CGeoImageModel*>(clone.get()), nullptr);
  EXPECT_EQ(clone->GetModelImage(), 0);
  const ZorId carrier = clone->GetCalibrationBuffer();
  // The clone has no image to act as carrier, so it gets a separate buffer one pixel wide. Sharing
  // the original's image instead would free that image twice.
  ASSERT_NE(carrier, 0);
  EXPECT_NE(carrier, model->GetModelImage());
  EXPECT_EQ(zor::InquireBuffer(carrier, zor::kBufferSizeX), 1);
  EXPECT_EQ(clone->GetReferenceX(), model->GetReferenceX());

  zor::testing::StartFreeLog();
  clone.reset();
  // Taking the log also empties it, which is why the second take below lists the image alone.
  EXPECT_EQ(zor::testing::TakeFreeLog(), std::vector<ZorId>{carrier});
  const ZorId image = model->GetModelImage();
  model.reset();
  EXPECT_EQ(zor::testing::TakeFreeLog(), std::vector<ZorId>{image});  // its carrier is its image
}

// ---- Edge-point and automatic-definition models ----------------------------------------------------------

TEST_F(ModelKindTest, ImageSourceModelKeepsItsTypeAndOwnPolarity) {
  CGeoImageSourceModel model(0x20000);
  EXPECT_EQ(model.GetType(), 0x20000);
  EXPECT_TRUE(model.HasKnownPolarity());
  // The model's own flag decides: with it false the answer is false, although the other flag is
  // set to true. The clone answers true again, so this flag is not carried over, while the type
  // 0x20000 is.
  model.SetOwnPolarityKnown(false);
  model.SetPolarityKnown(true);
  EXPECT_FALSE(model.HasKnownPolarity());
  EXPECT_EQ(model.GetPolarityMode(), 3);
  // One entry in each list, so that the zero sizes in the clone prove that the points were left
  // out rather than missing from the start.
  model.GetPointX().Append(1.5);
  model.GetPointCodes().Append(7);
  std::unique_ptr<CGeoModel> clone(model.Clone());
  auto* copy = dynamic_cast<CGeoImageSourceModel*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetType(), 0x20000);
  EXPECT_EQ(copy->GetPointX().GetSize(), 0);
  EXPECT_EQ(copy->GetPointCodes().GetSize(), 0);
  EXPECT_TRUE(copy->HasKnownPolarity());
}

TEST_F(ModelKindTest, AutoDefineModelFreesWhatItReplacesAndClonesEmpty) {
  auto* owner = reinterpret_cast<CModelOwner*>(0x1000);  // only compared, never used
  auto model = std::make_unique<CGeoAutoDefineModel>(owner);
  EXPECT_EQ(model->GetType(), kModelTypeAutoDefine);
  EXPECT_TRUE(model->IsEmptyAutoDefineModel());
  EXPECT_EQ(model->GetHostSystem(), zor::kDefaultSystem);
  EXPECT_EQ(model->GetStageResult(0), -1.0);
  EXPECT_EQ(model->GetStageResult(1), -1.0);

  auto buffer = [] { return zor::AllocateBuffer(zor::kDefaultSystem, 8, 8, zor::kTypeUnsigned8, 20); };
  zor::testing::StartFreeLog();
  const ZorId first = buffer();
  model->SetModelImage(first);
  // The same id is now both image and carrier. Replacing the image must free it once and also
  // clear the carrier, or the carrier would keep a dead id and free it again later.
  model->SetCalibrationBuffer(first);
  const ZorId second = buffer();
  model->SetModelImage(second);  // frees the first, and the carrier with it
  // FreeCounts empties the log as well, so each map here lists what was freed since the previous
  // check.
  EXPECT_EQ(FreeCounts(), (std::map<ZorId, int>{{first, 1}}));
  EXPECT_EQ(model->GetCalibrationBuffer(), 0);
  const ZorId carrier = buffer();
  model->SetCalibrationBuffer(carrier);
  const ZorId carrier2 = buffer();
  model->SetCalibrationBuffer(carrier2);  // frees the carrier it replaces
  EXPECT_EQ(FreeCounts(), (std::map<ZorId, int>{{carrier, 1}}));
  // Afterwards one id again fills both roles. The old carrier is freed at this point, but the new
  // one must not be, and the destructor has to see that the two are the same.
  model->SetCalibrationBuffer(second);  // the carrier becomes the model image
  EXPECT_EQ(FreeCounts(), (std::map<ZorId, int>{{carrier2, 1}}));
  EXPECT_FALSE(model->IsEmptyAutoDefineModel());

  const ZorId work0 = buffer();
  const ZorId work1 = buffer();
  model->SetWorkBuffer(0, work0);
  model->SetWorkBuffer(1, work1);
  model->SetSettings237And238(3.5, 7.25);
  // Stage 1 is left at its initial -1, so the clone can be checked for one result that was set and
  // one that was not.
  model->SetStageResult(0, 11.0);
  model->SetHostSystem(zor::kDefaultSystem);

  // The clone takes over the owner, the settings and the stage results but none of the buffers. It
  // counts as empty even though it has a calibration carrier.
  std::unique_ptr<CGeoModel> clone(model->Clone());
  auto* copy = dynamic_cast<CGeoAutoDefineModel*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetOwner(), owner);
  EXPECT_EQ(copy->GetSetting237(), 3.5);
  EXPECT_EQ(copy->GetSetting238(), 7.25);
  EXPECT_EQ(copy->GetStageResult(0), 11.0);
  EXPECT_EQ(copy->GetStageResult(1), -1.0);
  EXPECT_EQ(copy->GetWorkBuffer(0), 0);
  EXPECT_EQ(copy->GetWorkBuffer(1), 0);
  EXPECT_EQ(copy->GetModelImage(), 0);
  EXPECT_TRUE(copy->IsEmptyAutoDefineModel());
  const ZorId copyCarrier = copy->GetCalibrationBuffer();
  clone.reset();
  // An exact match: had the clone shared a work buffer or the image with the original, its id
  // would appear here too.
  EXPECT_EQ(FreeCounts(), (std::map<ZorId, int>{{copyCarrier, 1}}));

  model.reset();  // work buffers, then the model image (its carrier)
  // The model image is also the carrier, so three ids are expected and each has a count of 1.
  EXPECT_EQ(FreeCounts(), (std::map<ZorId, int>{{work0, 1}, {work1, 1}, {second, 1}}));
}

// ---- Edge-result models -------------------------------------------------------------------------------------

// An edge result calculated over a source image; it keeps its own copy of the source.
ZorId ResultOver(ZorId source) {
  const ZorId context = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
  const ZorId result = zor::edge::AllocateResult(zor::kDefaultSystem);
  // The && chain stops at the first failure, so Calculate runs only when both objects exist.
  const bool made = context != 0 && result != 0 && zor::edge::Calculate(context, source, 0, 0, 0, result, 0);
  // The context is freed on success and failure alike; the result does not need it once
  // calculated.
  zor::edge::Free(context);
  if (!made) {
    zor::edge::Free(result);
    return 0;
  }
  return result;
}

// The id answered belongs to the result and dies with it, so a caller must not free it.
ZorId SourceCopyOf(ZorId result) {
  zor::ZorInt64 image = 0;
  // The element flag makes the call write a 64-bit integer, which the type of the variable has to
  // match. It starts at 0, so a call that writes nothing answers 0.
  zor::edge::GetResult(result, zor::edge::kWholeResult, zor::edge::kItemSourceImage | zor::edge::kElementInt64, &image,
                       nullptr);
  return image;
}

TEST_F(ModelKindTest, EdgeResultOwnsACopyOfItsSourceAndFreesIt) {
  const ZorId source = Image(16, 8);
  const ZorId result = ResultOver(source);
  ASSERT_NE(result, 0);
  EXPECT_EQ(zor::InquireObjectType(result), zor::kTypeEdgeResult);
  const ZorId image = SourceCopyOf(result);
  ASSERT_NE(image, 0);
  EXPECT_NE(image, source);
  // Equal samples under a different id show a real copy rather than a second reference to the
  // source.
  EXPECT_EQ(Samples(image), Samples(source));
  // The edge library refuses an id that is not one of its objects; the source stays alive for
  // TearDown to free.
  EXPECT_FALSE(zor::edge::Free(source));
  EXPECT_TRUE(zor::edge::Free(result));
  // A freed id answers type 0. The copy is gone although the test freed only the result.
  EXPECT_EQ(zor::InquireObjectType(image), 0);
  EXPECT_FALSE(zor::edge::Free(result));
}

// The model image may or may not belong to the edge result. The destructor has to tell the two
// apart: freeing a shared image itself would free it twice, and skipping one of its own would leak
// it.
TEST_F(ModelKindTest, EdgeResultModelFreesItsResultOnceAndTheImageOnlyWhenItsOwn) {
  const ZorId source = Image(16, 8);
  zor::testing::StartFreeLog();
  for (bool sharedImage : {true, false}) {
    SCOPED_TRACE(sharedImage ? "model image of the edge result" : "model image of its own");
    auto model = std::make_unique<CGeoEdgeResultModel>();
    EXPECT_EQ(model->GetType(), kModelTypeEdgeResult);
    const ZorId result = ResultOver(source);
    model->SetEdgeResult(result);
    const ZorId resultImage = SourceCopyOf(result);
    const ZorId image =
        sharedImage ? resultImage : zor::AllocateBuffer(zor::kDefaultSystem, 16, 8, zor::kTypeUnsigned8, 20);
    model->SetModelImage(image);
    // Image and carrier are the same id in both rounds, so in the shared round a single buffer is
    // reachable in three ways: as image, as carrier and through the result.
    model->SetCalibrationBuffer(image);

    std::unique_ptr<CGeoModel> clone(model->Clone());
    auto* copy = dynamic_cast<CGeoEdgeResultModel*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetEdgeResult(), 0);
    EXPECT_EQ(copy->GetModelImage(), 0);
    const ZorId copyCarrier = copy->GetCalibrationBuffer();
    // Called for its side effect: it drops what has been logged so far, such as the context freed
    // in ResultOver, so that the next check sees the clone's frees alone.
    FreeCounts();
    clone.reset();
    EXPECT_EQ(FreeCounts(), (std::map<ZorId, int>{{copyCarrier, 1}}));
    // The result is still alive after the clone is gone, so the clone held no claim on it.
    EXPECT_EQ(zor::InquireObjectType(result), zor::kTypeEdgeResult);

    model.reset();
    // The result is freed once and frees its own images (its source copy among them) once each;
    // the model frees its own image only when it is not the result's.
    const std::map<ZorId, int> freed = FreeCounts();
    // The result may free further images of its own, so the map is not compared as a whole. It is
    // enough that no id has a count above 1 and that the known ids are present.
    for (const auto& [id, count] : freed) EXPECT_EQ(count, 1) << id;
    EXPECT_EQ(freed.count(result), 1u);
    EXPECT_EQ(freed.count(resultImage), 1u);
    if (!sharedImage) {
      EXPECT_EQ(freed.count(image), 1u);
    }
    EXPECT_EQ(zor::InquireObjectType(result), 0);
    EXPECT_EQ(zor::InquireObjectType(image), 0);
  }
}

TEST_F(ModelKindTest, EdgeResultModelPolarity) {
  struct Case {
    bool known;
    double kind;
    bool multiBand;
    bool answer;
  };
  // Polarity is known when the flag is set, the source is not multi-band and the kind is not 2049.
  // The first row passes, and rows two to four each break one condition. Kind 2048 in the last row
  // shows that the neighbouring value does not count.
  const Case cases[] = {
      {true, 0.0, false, true},  {false, 0.0, false, false}, {true, 2049.0, false, false},
      {true, 0.0, true, false},  {true, 2048.0, false, true},
  };
  for (const Case& c : cases) {
    CGeoEdgeResultModel model;
    model.SetPolarityKnown(c.known);
    model.SetEdgeKind(c.kind);
    model.SetMultiBandSource(c.multiBand);
    EXPECT_EQ(model.HasKnownPolarity(), c.answer) << c.known << " " << c.kind << " " << c.multiBand;
  }
  CGeoEdgeResultModel model;
  model.SetNominalScale(3.0);
  // The reset takes the nominal scale, 3.0, as the reference scale.
  model.ResetReferenceScale();
  EXPECT_EQ(model.GetReferenceScale(), 3.0);
}

// ---- CAD models ------------------------------------------------------------------------------------------------

// A handler over an entity of the test's choice that counts its deletions.
class CCountedHandler : public CCadEntityHandler {
 public:
  CCountedHandler(CDxfEntity* entity, double x0, double y0, double x1, double y1, int* deletions)
      : CCadEntityHandler(entity, true), deletions_(deletions) {
    minX = x0;
    minY = y0;
    maxX = x1;
    maxY = y1;
  }
  ~CCountedHandler() override { ++*deletions_; }
  bool IsClosed() const override { return false; }
  bool IsValid(double) const override { return true; }
  bool NextPoint(CPoint2D&, double&) override { return false; }
  void ComputeStep() override {}

 private:
  int* deletions_;
};

// An entity of a kind the CAD model does not sample.
class COtherEntity : public CDxfEntity {
 public:
  void Write(CDxfStream&) override {}
  DxfEntityKind GetKind() const override { return DxfEntityKind::kOther; }
  void ReadGroup(CDxfStream&) override {}
};

TEST_F(ModelKindTest, CadModelStartsFlippedWithAnyPolarity) {
  CGeoCadModel model;
  EXPECT_EQ(model.GetType(), kModelTypeCad);
  EXPECT_TRUE(model.IsYAxisFlipped());
  EXPECT_TRUE(model.IsSynthetic());
  EXPECT_EQ(model.GetShapePolarity(), kShapePolarityAny);
  EXPECT_FALSE(model.HasKnownPolarity());
  EXPECT_EQ(model.GetCornerRadius(), 0.0);
  EXPECT_EQ(model.GetCalibrationPixelSize(), 1.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(model.GetExtent()[i], 0.0);
  model.SetPolarityModeValue(1);
  // Setting the mode to 1 has no effect on the answer, which stays 3.
  EXPECT_EQ(model.GetPolarityMode(), 3);
  EXPECT_FALSE(model.AcceptsCornerRadius(0.0));

  double value = 256.0;
  // The polarity of a CAD model can be read but not set. The inquiry after it answers the default
  // marker, which shows that the refused 256 was not stored.
  EXPECT_EQ(model.ExchangeValue(kShapeTypePolarity, &value, kExchangeControl), kExchangeReadOnly);
  EXPECT_EQ(model.ExchangeValue(kShapeTypePolarity, &value, kExchangeInquire), kExchangeDone);
  EXPECT_EQ(value, kDefault);
  EXPECT_EQ(model.ExchangeValue(kShapeTypePolarity, &value, kExchangeInquireDefault), kExchangeDone);
  EXPECT_EQ(value, 285212672.0);
  EXPECT_EQ(model.ExchangeValue(kShapeTypeRadius, &value, kExchangeInquire), kExchangeTypeNotHandled);
}

TEST_F(ModelKindTest, CadYAxisNegatesTheReferenceAndRecomputesExtentAndBox) {
  CGeoCadModel model;
  int deletions = 0;
  // Drawn y runs from 10 to 30. Flipping negates and swaps the ends, so the extent's y becomes -30
  // to -10; x is not affected.
  model.GetHandlers().Append(new CCountedHandler(new CDxfLine(), -5, 10, 40, 30, &deletions));
  // The extent comes first because SetupFromExtent derives the box from it.
  model.ComputeExtent();
  model.SetupFromExtent();
  model.SetReference(3.0, 8.0, 0.0);
  // The pointer is kept across the controls below, so it relies on the model recomputing its
  // extent in place.
  const double* extent = model.GetExtent();
  EXPECT_EQ(extent[1], -30.0);
  EXPECT_EQ(extent[3], -10.0);

  struct Step {
    const char* name;
    double value;
    int status;
    bool flipped;
    double referenceY;
  };
  // The steps share one model, so their order matters: each status depends on the state the step
  // before left. Repeating a value answers Done without negating the reference again, and the
  // invalid value changes nothing.
  const Step steps[] = {
      {"as drawn", 67108864.0, kExchangeChanged, false, -8.0},
      {"as drawn again", 67108864.0, kExchangeDone, false, -8.0},
      {"flipped", 65536.0, kExchangeChanged, true, 8.0},
      {"as drawn once more", 67108864.0, kExchangeChanged, false, -8.0},
      {"default", kDefault, kExchangeChanged, true, 8.0},
      {"default again", kDefault, kExchangeDone, true, 8.0},
      {"invalid", 1.0, kExchangeInvalidValue, true, 8.0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    double value = step.value;
    EXPECT_EQ(model.ExchangeValue(kCadTypeYAxis, &value, kExchangeControl), step.status);
    EXPECT_EQ(model.IsYAxisFlipped(), step.flipped);
    EXPECT_EQ(model.GetReferenceY(), step.referenceY);
    EXPECT_EQ(extent[1], step.flipped ? -30.0 : 10.0);
    EXPECT_EQ(extent[3], step.flipped ? -10.0 : 30.0);
    EXPECT_DOUBLE_EQ(model.GetBoxOriginY(), extent[1] - model.GetMarginTop());
    // The height is 30 - 10 = 20 plus margins in either direction; the origin alone moves with the
    // flip.
    EXPECT_DOUBLE_EQ(model.GetBoxHeight(), 20.0 + model.GetMarginTop() + model.GetMarginBottom());
  }
  double value = 0.0;
  EXPECT_EQ(model.ExchangeValue(kCadTypeYAxis, &value, kExchangeInquireDefault), kExchangeDone);
  EXPECT_EQ(value, 65536.0);
  EXPECT_EQ(model.ExchangeValue(kCadTypeYAxis, &value, kExchangeInquire), kExchangeDone);
  EXPECT_EQ(value, kDefault);  // back to the default: not set explicitly
}

TEST_F(ModelKindTest, CadExtentIsTheUnionOfTheSampledHandlers) {
  CGeoCadModel model;
  // With no handlers the extent is zero rather than an inverted or unset range.
  model.ComputeExtent();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(model.GetExtent()[i], 0.0);
  int deletions = 0;
  model.GetHandlers().Append(new CCountedHandler(new CDxfLine(), 0, 10, 20, 30, &deletions));
  model.GetHandlers().Append(new CCountedHandler(new CDxfCircle(), -4, 12, 5, 14, &deletions));
  // Its bounds enclose the other two, so counting it by mistake would change all four values.
  model.GetHandlers().Append(new CCountedHandler(new COtherEntity(), -100, -100, 100, 100, &deletions));
  // Unflipped, the union is min(0, -4) = -4, min(10, 12) = 10, max(20, 5) = 20 and max(30, 14) =
  // 30. The flipped update below gives -30 and -10 for y.
  model.UpdateExtent(false);
  const double* e = model.GetExtent();
  EXPECT_EQ(e[0], -4.0);
  EXPECT_EQ(e[1], 10.0);
  EXPECT_EQ(e[2], 20.0);
  EXPECT_EQ(e[3], 30.0);
  model.UpdateExtent(true);
  EXPECT_EQ(e[1], -30.0);
  EXPECT_EQ(e[3], -10.0);

  // Only unsampled entities: a zero extent.
  CGeoCadModel other;
  other.GetHandlers().Append(new CCountedHandler(new COtherEntity(), 1, 2, 3, 4, &deletions));
  other.ComputeExtent();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(other.GetExtent()[i], 0.0);
}

TEST_F(ModelKindTest, CadPartsAreReleasedOnceAndTheCloneWaitsForTheDrawingConversion) {
  int deletions = 0;
  {
    // The inner block destroys the model and its clone before the final count is read.
    CGeoCadModel model;
    model.GetHandlers().Append(new CCountedHandler(new CDxfLine(), 0, 0, 1, 1, &deletions));
    model.GetHandlers().Append(new CCountedHandler(new CDxfLine(), 0, 0, 1, 1, &deletions));
    model.GetOwnedObjects().Append(new CCountedHandler(new CDxfCircle(), 0, 0, 1, 1, &deletions));
    model.GetOwnedBlocks().Append(new std::uint8_t[32]);
    model.GetDrawing().AppendEntity(new CDxfLine());
    model.ReleaseParts();
    // Two handlers and one owned object. Their entries are nulled, so the destructor does not
    // delete them a second time.
    EXPECT_EQ(deletions, 3);
    EXPECT_EQ(model.GetHandlers().GetSize(), 2);  // the sizes stay, the entries are gone
    EXPECT_EQ(model.GetHandlers()[0], nullptr);
    EXPECT_EQ(model.GetOwnedBlocks()[0], nullptr);
    // This goes in after the two nulled entries, so the model's destructor meets both empty and
    // live ones.
    model.GetHandlers().Append(new CCountedHandler(new CDxfLine(), 0, 0, 1, 1, &deletions));
    model.GetOwnedBlocks().Append(new std::uint8_t[8]);
    model.SetupFromExtent();

    // The clone converts its copy of the drawing into handlers of its own.
    std::unique_ptr<CGeoModel> clone(model.Clone());
    // The single handler comes from the one line in the drawing, which ReleaseParts left in place,
    // and not from the three entries in the original's list.
    EXPECT_EQ(static_cast<CGeoCadModel&>(*clone).GetHandlers().GetSize(), 1);
    EXPECT_EQ(deletions, 3);
  }
  // The one addition is the handler appended after the release. The clone's handler is not a
  // counted one, so it does not show here.
  EXPECT_EQ(deletions, 4);
}

}  // namespace
