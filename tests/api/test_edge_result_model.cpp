// Models defined from an edge result through the context's definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/control_workers.h"
#include "engine/geo_context.h"
#include "models/model_kinds.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/errors.h"
#include "zor/imaging.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

// Model type that makes ZkelDefineInt64 take an edge result. The four arguments after the result
// are the region's offset x, offset y, width and height, in the order of the Case table below.
constexpr zor::ZorInt64 kEdgeResultModel = 0x28000004;

// The item is combined with the 64-bit element flag because the value is read into a ZorInt64. It
// starts at 0, so a read that writes nothing gives 0.
zor::ZorInt64 WholeItem(zor::ZorId result, zor::ZorInt64 item) {
  zor::ZorInt64 value = 0;
  zor::edge::GetResult(result, zor::edge::kWholeResult, item | zor::edge::kElementInt64, &value, nullptr);
  return value;
}

class EdgeResultModelTest : public zkeltest::HostTest {
 protected:
  // An edge result calculated on a 100 x 80 noise image, keeping `keep`.
  static zor::ZorId MakeEdges(zor::ZorInt64 keep = zor::edge::kKeepAll) {
    // The image and the edge context are freed before returning, so the result alone survives and
    // the caller must free it. The checks are EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    const zor::ZorId image = zkeltest::MakeNoise(100, 80);
    const zor::ZorId context = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
    const zor::ZorId result = zor::edge::AllocateResult(zor::kDefaultSystem);
    EXPECT_TRUE(zor::edge::Control(context, zor::edge::kControlKeep, keep));
    EXPECT_TRUE(zor::edge::Calculate(context, image, 0, 0, 0, result, 0));
    zor::edge::Free(context);
    zor::FreeBuffer(image);
    return result;
  }

  // Gives null both for an index past the last model and for a model of another class, so one
  // ASSERT_NE on the pointer covers both. The identifier must name a live context, since it is
  // dereferenced at once.
  static CGeoEdgeResultModel* ModelOf(ZorId context, std::int64_t index) {
    CGeoContext& ctx = *LookUpObject(context).Context();
    if (ctx.GetModelCount() <= index) return nullptr;
    return dynamic_cast<CGeoEdgeResultModel*>(ctx.GetModel(index));
  }
};

TEST_F(EdgeResultModelTest, TheModelHoldsItsOwnCopyAndTheRegion) {
  OnBothPaths([&](Path) {
    // Both counts are taken before anything is allocated, so the comparison at the end covers the
    // caller's result, the context and what its three models own.
    const long buffersBefore = zor::LiveBufferCount();
    const long objectsBefore = zor::LiveObjectCount();
    const zor::ZorId edges = MakeEdges();
    // Set on the caller's result before the definitions, so that the check after them shows that
    // they leave this control as the caller had it.
    ASSERT_TRUE(zor::edge::Control(edges, zor::edge::kControlUnits, zor::edge::kUnitsByCalibration));
    // This image belongs to the edge result, so the test only compares and reads it and never
    // frees it.
    const zor::ZorId source = WholeItem(edges, zor::edge::kItemSourceImage);
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    // Three models from one result, at indices 0 to 2: from an offset to the far corner, the whole
    // image, and a region with an explicit size.
    ZkelDefineInt64(context, kEdgeResultModel, edges, 10.0, 20.0, Z_DEFAULT, Z_DEFAULT);
    ZkelDefineInt64(context, kEdgeResultModel, edges, 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
    ZkelDefineInt64(context, kEdgeResultModel, edges, 5.0, 6.0, 30.0, 40.0);
    EXPECT_FALSE(zor::LastError().has_value()) << (zor::LastError() ? zor::ToUtf8(zor::LastError()->message) : "");
    EXPECT_EQ(zor::edge::InquireControl(edges, zor::edge::kControlUnits), zor::edge::kUnitsByCalibration)
        << "the given result's units are back at their value";

    struct Expected {
      double offsetX, offsetY, width, height;
    };
    // With default sizes the region runs to the image's far edge: from offset (10, 20) in 100 x 80
    // it is 100 - 10 = 90 wide and 80 - 20 = 60 high.
    const Expected expected[] = {{10, 20, 90, 60}, {0, 0, 100, 80}, {5, 6, 30, 40}};
    const auto whole = zkeltest::ReadSamples<std::uint8_t>(source);
    for (std::int64_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Expected& e = expected[i];
      CGeoEdgeResultModel* model = ModelOf(context, i);
      ASSERT_NE(model, nullptr);
      EXPECT_NE(model->GetEdgeResult(), edges) << "a private copy";
      // The count matches for all three models, also for the 30 x 40 region: the copy keeps every
      // chain of the source, and the region does not cut any out.
      EXPECT_EQ(WholeItem(model->GetEdgeResult(), zor::edge::kItemChainCount),
                WholeItem(edges, zor::edge::kItemChainCount));
      // The box starts at 0 whatever the region, because the model works in the region's own
      // frame. Where the region lies in the source is kept apart, in the source offsets.
      EXPECT_EQ(model->GetBoxOriginX(), 0.0);
      EXPECT_EQ(model->GetBoxOriginY(), 0.0);
      EXPECT_EQ(model->GetBoxWidth(), e.width);
      EXPECT_EQ(model->GetBoxHeight(), e.height);
      EXPECT_EQ(model->GetSourceOffsetX(), e.offsetX);
      EXPECT_EQ(model->GetSourceOffsetY(), e.offsetY);
      // The default reference point is the centre in pixel coordinates, where the last column is
      // width - 1. For 90 x 60 that is (44.5, 29.5).
      EXPECT_EQ(model->GetReferenceX(), (e.width - 1) / 2);
      EXPECT_EQ(model->GetReferenceY(), (e.height - 1) / 2);
      EXPECT_EQ(model->GetReferenceAngle(), 0.0);
      EXPECT_EQ(model->GetEdgeKind(), 2048.0);
      EXPECT_TRUE(model->GetExplicitSettings().Contains(162));
      const zor::ZorId image = model->GetModelImage();
      const zor::ZorId ownImage = WholeItem(model->GetEdgeResult(), zor::edge::kItemSourceImage);
      EXPECT_NE(image, source) << "never the caller's image";
      EXPECT_EQ(model->GetCalibrationBuffer(), image);
      // Only model 1 covers the whole image, so it can use the image inside its copy of the
      // result. The other two need a separate image cut to their region.
      if (i == 1) {
        EXPECT_EQ(image, ownImage) << "the whole image is the copy's own";
      } else {
        EXPECT_NE(image, ownImage);
      }
      ASSERT_EQ(zor::InquireBuffer(image, zor::kBufferSizeX), static_cast<zor::ZorInt64>(e.width));
      ASSERT_EQ(zor::InquireBuffer(image, zor::kBufferSizeY), static_cast<zor::ZorInt64>(e.height));
      const auto region = zkeltest::ReadSamples<std::uint8_t>(image);
      bool same = true;
      // Region pixel (x, y) must equal source pixel (x + offsetX, y + offsetY), with source rows
      // 100 wide. For model 0, pixel (0, 0) is source index 20 * 100 + 10 = 2010. The flag gathers
      // all pixels, so a mismatch is reported once per model.
      for (std::int64_t y = 0; y < static_cast<std::int64_t>(e.height); ++y)
        for (std::int64_t x = 0; x < static_cast<std::int64_t>(e.width); ++x)
          same = same && region[static_cast<std::size_t>(y * static_cast<std::int64_t>(e.width) + x)] ==
                             whole[static_cast<std::size_t>((y + static_cast<std::int64_t>(e.offsetY)) * 100 + x +
                                                            static_cast<std::int64_t>(e.offsetX))];
      EXPECT_TRUE(same) << "the region pixel for pixel";
    }

    // The caller's result goes; the models keep theirs whole.
    zor::edge::Free(edges);
    for (std::int64_t i = 0; i < 3; ++i) {
      CGeoEdgeResultModel* model = ModelOf(context, i);
      EXPECT_GT(zor::InquireBuffer(model->GetModelImage(), zor::kBufferSizeX), 0);
      EXPECT_GT(WholeItem(model->GetEdgeResult(), zor::edge::kItemChainCount), 0);
    }
    // Freeing the context must also free its models with their result copies and images, or the
    // counts below stay above their starting values.
    ZkelFree(context);
    EXPECT_EQ(zor::LiveBufferCount(), buffersBefore);
    EXPECT_EQ(zor::LiveObjectCount(), objectsBefore);
  });
}

TEST_F(EdgeResultModelTest, BadSourcesDefineNothing) {
  OnBothPaths([&](Path path) {
    const zor::ZorId edges = MakeEdges();
    // Keeps other data than the default result, to serve as the source that has no image to cut a
    // region from.
    const zor::ZorId imageless = MakeEdges(zor::edge::kKeepMagnitudes);
    const long buffersBefore = zor::LiveBufferCount();
    const long objectsBefore = zor::LiveObjectCount();
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    // The context is itself a live object, so the object count in the loop is compared with this
    // one. The buffer count is compared with the value from before the context, as a context
    // without models holds no buffer.
    const long withContext = zor::LiveObjectCount();
    struct Case {
      const char* name;
      zor::ZorId result;
      double offsetX, offsetY, sizeX, sizeY;
    };
    // Each case breaks one rule: 60 + 50 = 110 passes the width of 100, offset 90 passes the
    // height of 80, an offset is negative, a width is 0, or the result has no image.
    const Case cases[] = {
        {"RegionPastTheRight", edges, 60.0, 0.0, 50.0, Z_DEFAULT},
        {"OffsetPastTheImage", edges, 0.0, 90.0, Z_DEFAULT, Z_DEFAULT},
        {"NegativeOffset", edges, -1.0, 0.0, 10.0, 10.0},
        {"EmptyRegion", edges, 0.0, 0.0, 0.0, 10.0},
        {"ResultWithoutImage", imageless, 0.0, 0.0, Z_DEFAULT, Z_DEFAULT},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Without this the error of the case before would satisfy the check below, even if this
      // definition reported nothing.
      zor::ClearLastError();
      ZkelDefineInt64(context, kEdgeResultModel, c.result, c.offsetX, c.offsetY, c.sizeX, c.sizeY);
      ASSERT_TRUE(zor::LastError().has_value());
      // The checked path refuses a region outside the image first, with its own message.
      if (path == Path::Direct || c.result == imageless) {
        EXPECT_EQ(zor::ToUtf8(zor::LastError()->message), "Unexpected error. Cannot define the model.");
      }
      // All cases share one context, so a model left behind by a failed definition would show here
      // and in every later case.
      EXPECT_EQ(LookUpObject(context).Context()->GetModelCount(), 0);
      EXPECT_EQ(zor::LiveBufferCount(), buffersBefore);
      EXPECT_EQ(zor::LiveObjectCount(), withContext);
    }
    zor::ClearLastError();
    ZkelFree(context);
    // The starting count was taken with both edge results alive, so they must be freed only after
    // this comparison.
    EXPECT_EQ(zor::LiveObjectCount(), objectsBefore);
    zor::edge::Free(edges);
    zor::edge::Free(imageless);
  });
}

// Passes an image's identifier where an edge result's is expected, directly on a model outside any
// context. The refusal must leave both identifiers at 0, so the model holds nothing half defined.
TEST_F(EdgeResultModelTest, ANonResultIdentifierDefinesNothing) {
  const zor::ZorId image = zkeltest::MakeNoise(20, 20);
  auto model = std::make_unique<CGeoEdgeResultModel>();
  EXPECT_FALSE(model->DefineFromEdgeResult(image, 0, 0, 268435456, 268435456));
  EXPECT_EQ(model->GetEdgeResult(), 0u);
  EXPECT_EQ(model->GetModelImage(), 0u);
  zor::FreeBuffer(image);
}

// A model over (10, 20) .. the far corner of a 100 x 80 result, defined directly.
class EdgeResultModelSettingsTest : public EdgeResultModelTest {
 protected:
  void SetUp() override {
    EdgeResultModelTest::SetUp();
    m_edges = MakeEdges();
    // The two size arguments ask for the rest of the image, so the model is 90 x 60. The masks and
    // the calibration test below depend on that size and on the offset (10, 20).
    ASSERT_TRUE(m_model.DefineFromEdgeResult(m_edges, 10, 20, 268435456, 268435456));
  }
  void TearDown() override {
    zor::edge::Free(m_edges);
    EdgeResultModelTest::TearDown();
  }
  zor::ZorId m_edges = 0;
  // Held by value and defined without a context, so the tests can call its methods directly.
  CGeoEdgeResultModel m_model;
};

TEST_F(EdgeResultModelSettingsTest, TheResultIdentifierIsTheCopysAndReadOnly) {
  double value = 0.0;
  // The value starts at 0, so finding the copy's identifier in it shows that this call wrote it.
  // It must differ from the caller's own identifier.
  EXPECT_EQ(m_model.ExchangeValue(Z_MODEL_EDGE_RESULT_ID, &value, 0x40), 0);
  EXPECT_EQ(value, static_cast<double>(m_model.GetEdgeResult()));
  EXPECT_NE(value, static_cast<double>(m_edges));
  value = 5.0;
  EXPECT_EQ(m_model.ExchangeValue(Z_MODEL_EDGE_RESULT_ID, &value, 0x80), 5);
}

TEST_F(EdgeResultModelSettingsTest, TheCalibrationGoesToTheBufferAndTheResult) {
  zor::SetCalibrationsInUse(true);
  // Setting the calibration reaches two objects, the model image and the edge result, yet the
  // count of completed changes may rise by one only.
  const zor::ZorInt64 brackets = zor::CompletedCalibrationChanges();
  double value = static_cast<double>(zor::kDefaultUniformCalibration);
  EXPECT_EQ(m_model.ExchangeValue(Z_ASSOCIATED_CALIBRATION, &value, 0x82), 1);
  EXPECT_EQ(zor::CompletedCalibrationChanges(), brackets + 1) << "one bracket";
  EXPECT_TRUE(m_model.IsCalibrated());
  EXPECT_NE(zor::AttachedCalibration(m_model.GetModelImage()), 0u);
  EXPECT_NE(zor::AttachedCalibration(m_model.GetEdgeResult()), 0u);
  double x = 0.0, y = 0.0;
  // The model image begins at (10, 20) of the result's image, and world coordinates count from
  // that image's corner: pixel (3, 4) becomes (3 + 10, 4 + 20) = (13, 24).
  ASSERT_TRUE(zor::ConvertPoint(m_model.GetModelImage(), zor::kPixelToWorld, 3.0, 4.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 13.0) << "pixel size 1.0, from the result's corner";
  EXPECT_DOUBLE_EQ(y, 24.0);

  // An identifier that is no calibration is invalid and changes nothing.
  const zor::ZorId image = zkeltest::MakeNoise(4, 4);
  value = static_cast<double>(image);
  EXPECT_EQ(m_model.ExchangeValue(Z_ASSOCIATED_CALIBRATION, &value, 0x82), 3);
  EXPECT_TRUE(m_model.IsCalibrated());
  zor::FreeBuffer(image);

  // Zero takes the calibration away again and counts as a successful change, unlike the wrong
  // identifier above.
  value = 0.0;
  EXPECT_EQ(m_model.ExchangeValue(Z_ASSOCIATED_CALIBRATION, &value, 0x82), 1);
  EXPECT_FALSE(m_model.IsCalibrated());
}

TEST_F(EdgeResultModelSettingsTest, MasksArePlacedAtTheOffsets) {
  EXPECT_EQ(m_model.GetCombinedMask(), 0u) << "no mask";
  // Two user masks of the model's size: a block at the top left, another at the bottom right.
  const zor::ZorId a = zkeltest::MakeImage(zor::kTypeUnsigned8, 90, 60);
  const zor::ZorId b = zkeltest::MakeImage(zor::kTypeUnsigned8, 90, 60);
  std::vector<std::uint8_t> pa(90 * 60, 0), pb(90 * 60, 0);
  // The blocks cover x 0 to 49, y 0 to 39 in the first mask and x 40 to 89, y 20 to 59 in the
  // second. They overlap in x 40 to 49, y 20 to 39, so the merge is tested where one, both or
  // neither is set.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      pa[static_cast<std::size_t>(y * 90 + x)] = 255;
      pb[static_cast<std::size_t>((y + 20) * 90 + x + 40)] = 255;
    }
  ASSERT_TRUE(zor::PutBuffer(a, pa.data(), pa.size()));
  ASSERT_TRUE(zor::PutBuffer(b, pb.data(), pb.size()));

  // Builds the expected combined mask: the 90 x 60 mask laid into a zero 100 x 80 image at (10,
  // 20). Mask pixel (0, 0) lands at index 2010, and the rest of the frame stays 0.
  const auto placedAt = [](const std::vector<std::uint8_t>& mask) {
    std::vector<std::uint8_t> expected(100 * 80, 0);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 90; ++x)
        expected[static_cast<std::size_t>((y + 20) * 100 + x + 10)] = mask[static_cast<std::size_t>(y * 90 + x)];
    return expected;
  };

  ASSERT_TRUE(m_model.SetDontCareMask(a));
  const zor::ZorId one = m_model.GetCombinedMask();
  ASSERT_NE(one, 0u);
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(one),
            placedAt(zkeltest::ReadSamples<std::uint8_t>(m_model.GetDontCareMask())));
  EXPECT_EQ(m_model.GetCombinedMask(), one) << "cached";

  // The second mask is set after a combined mask was built and cached, so the next call must build
  // a new one; a stale one would fail the comparison with both masks merged.
  ASSERT_TRUE(m_model.SetFlatRegionMask(b));
  const zor::ZorId both = m_model.GetCombinedMask();
  ASSERT_NE(both, 0u);
  const zor::ZorId merged = zkeltest::MakeImage(zor::kTypeUnsigned8, 90, 60);
  ASSERT_NE(zor::im::Arithmetic(static_cast<double>(m_model.GetDontCareMask()),
                                static_cast<double>(m_model.GetFlatRegionMask()), merged, zor::im::kBothFull),
            0);
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(both), placedAt(zkeltest::ReadSamples<std::uint8_t>(merged)))
      << "both masks merged, with a zero band where either leaves 0";
  // Only the buffers made here are freed. The combined masks stay with the model, which hands out
  // the same one again while it is cached.
  for (zor::ZorId buffer : {a, b, merged}) zor::FreeBuffer(buffer);
}

TEST_F(EdgeResultModelSettingsTest, UniformImagesAndPointsInTheModelFrame) {
  const zor::ZorId flat = zkeltest::MakeImage(zor::kTypeUnsigned8, 7, 5);
  ASSERT_TRUE(zor::FillBuffer(flat, 9.0));
  EXPECT_TRUE(m_model.IsUniformBuffer(flat, 9.0)) << "over the image's own size";
  EXPECT_FALSE(m_model.IsUniformBuffer(flat, 8.0));
  std::vector<std::uint8_t> spot(7 * 5, 9);
  // Index 17 is row 2, column 3 of the 7 x 5 image (2 * 7 + 3). One differing pixel in the middle
  // is enough to make it not uniform.
  spot[17] = 1;
  ASSERT_TRUE(zor::PutBuffer(flat, spot.data(), spot.size()));
  EXPECT_FALSE(m_model.IsUniformBuffer(flat, 9.0));
  zor::FreeBuffer(flat);

  // Converting subtracts the box origin in place: x becomes 5 - 2 = 3 and 7 - 2 = 5, y becomes 1 -
  // 3 = -2 and 2 - 3 = -1.
  m_model.SetBox(2.0, 3.0, 90.0, 60.0);
  double x[2] = {5.0, 7.0}, y[2] = {1.0, 2.0};
  m_model.PixelToModelUnits(2, x, y);
  EXPECT_EQ(x[0], 3.0);
  EXPECT_EQ(x[1], 5.0);
  EXPECT_EQ(y[0], -2.0);
  EXPECT_EQ(y[1], -1.0);
  // Either array may be converted alone: a null x is skipped and y is shifted a second time, from
  // -1 to -4.
  m_model.PixelToModelUnits(2, nullptr, y);
  EXPECT_EQ(y[1], -4.0);
}

}  // namespace
