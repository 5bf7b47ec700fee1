// The edge-point models' own operations: their points and placeholder, their work images, the
// automatic model's exchange (displacements and the automatic definition), its restore and its
// clearing, and the copy of a model's search settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geo_context.h"
#include "settings/warnings.h"
#include "models/model_kinds.h"
#include "models/model_settings.h"
#include "engine/model_source_loader.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

using zor::ZorId;

// An inquiry answers this value for a setting left at its default, and a displacement argument may
// carry it too. The typed getters give the effective value instead, such as 1 occurrence or a
// displacement of 0.0.
constexpr double kDefault = 268435456.0;
// The four arrays run in parallel: index i in each describes one point, so they must keep the same
// length, which the tests pass as the count 3.
constexpr std::int64_t kLabels[] = {0, 0, 1};
constexpr double kX[] = {1.5, 2.5, 3.5};
constexpr double kY[] = {4.0, 5.0, 6.0};
constexpr std::uint8_t kCodes[] = {7, 8, 9};

double Inquire(CGeoModel& model, std::int64_t type) {
  // Starting from -1.0 makes an inquiry that writes nothing show up as a wrong value in the
  // caller's comparison.
  double value = -1.0;
  EXPECT_EQ(model.ExchangeValue(type, &value, kExchangeInquire), kExchangeDone) << type;
  return value;
}

// An 8-bit image of the size whose pixels are (x + 3 y) & 255.
ZorId MakeRamp(zor::ZorInt64 width, zor::ZorInt64 height, zor::ZorInt64 type = zor::kTypeUnsigned8) {
  // The caller owns the returned buffer and must free it. Pixels are written for the 8-bit type
  // only; a buffer of another type is returned as allocated.
  const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, type, 20);
  if (type == zor::kTypeUnsigned8) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // The index is split into column and row: with width 24, i = 50 gives x = 2 and y = 2, so
      // the pixel is 2 + 3 x 2 = 8.
      pixels[i] = static_cast<std::uint8_t>((i % width + 3 * (i / width)) & 255);
    }
    zor::WriteBufferValues(image, pixels.data());
  }
  return image;
}

std::vector<std::uint8_t> Pixels(ZorId image) {
  // One byte is reserved per pixel, so this suits 8-bit images only. Comparing two results checks
  // the pixel count and values, but not the shape: 24 x 18 and 18 x 24 have equal lengths.
  std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(zor::InquireBuffer(image, zor::kBufferSizeX) * zor::InquireBuffer(image, zor::kBufferSizeY)));
  zor::ReadBufferPixels(image, pixels.data(), pixels.size());
  return pixels;
}

class AutoModelTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(AutoModelTest, SourcePointsTakeTheRegionAndAFreshPlaceholder) {
  CGeoImageSourceModel model(0x20000);
  model.SetSourcePoints(3, kLabels, kX, kY, kCodes, 0, 10.0, 20.0, 31.0, 41.0, false);
  ASSERT_EQ(model.GetPointX().GetSize(), 3);
  EXPECT_EQ(model.GetPointLabels()[2], 1);
  EXPECT_EQ(model.GetPointY()[1], 5.0);
  EXPECT_EQ(model.GetPointCodes()[0], 7);
  EXPECT_EQ(model.GetBoxWidth(), 31.0);
  EXPECT_EQ(model.GetBoxHeight(), 41.0);
  EXPECT_EQ(model.GetSourceOffsetX(), 10.0);
  EXPECT_EQ(model.GetSourceOffsetY(), 20.0);
  // The reference is the middle of the pixel grid, (31 - 1) / 2 = 15 and (41 - 1) / 2 = 20. It is
  // relative to the box, so the source offset of 10 and 20 does not enter.
  EXPECT_EQ(model.GetReferenceX(), 15.0);
  EXPECT_EQ(model.GetReferenceY(), 20.0);
  EXPECT_FALSE(model.HasKnownPolarity());
  const double* attributes = model.GetImageAttributes();
  EXPECT_EQ(attributes[0], 1.0);
  EXPECT_EQ(attributes[1], 0.0);
  EXPECT_EQ(attributes[2], 8.0);
  EXPECT_EQ(attributes[3], 8.0);
  const ZorId placeholder = model.GetCalibrationBuffer();
  ASSERT_NE(placeholder, 0);
  EXPECT_EQ(zor::InquireBuffer(placeholder, zor::kBufferSizeX), 1);
  EXPECT_EQ(zor::InquireBuffer(placeholder, zor::kBufferSizeY), 1);

  // Counted while the first placeholder is alive. The second call allocates another, so the count
  // stays equal only if the old one is released.
  const long live = zor::LiveBufferCount();
  // With a count of 0 the array pointers may be null, and all four point arrays must end up empty
  // rather than keep the earlier three points.
  model.SetSourcePoints(0, nullptr, nullptr, nullptr, nullptr, 0, 0.0, 0.0, 1.0, 1.0, true);
  EXPECT_EQ(model.GetPointLabels().GetSize(), 0);
  EXPECT_EQ(model.GetPointX().GetSize(), 0);
  EXPECT_EQ(model.GetPointY().GetSize(), 0);
  EXPECT_EQ(model.GetPointCodes().GetSize(), 0);
  // The count alone would also hold if the model simply kept its old placeholder; the differing id
  // rules that out.
  EXPECT_NE(model.GetCalibrationBuffer(), placeholder);
  EXPECT_EQ(zor::LiveBufferCount(), live) << "the old placeholder is freed";
}

TEST_F(AutoModelTest, WorkImagesReplaceAndFreeTheirPredecessors) {
  const long live = zor::LiveBufferCount();
  {
    // The model takes over the images handed to it, so the test frees none of them. The inner
    // scope ends its life before the last count, which shows that the destructor releases what is
    // still held.
    CGeoImageSourceModel model(0x20000);
    model.SetWorkImage16(zkeltest::MakeImage(zor::kTypeUnsigned16, 4, 4));
    model.SetWorkImage8(zkeltest::MakeImage(zor::kTypeUnsigned8, 4, 4));
    const ZorId replacement = zkeltest::MakeImage(zor::kTypeUnsigned8, 4, 4);
    model.SetWorkImage8(replacement);
    EXPECT_EQ(model.GetWorkBuffer(1), replacement);
    // Three images were made and one was replaced, which leaves the 16-bit image and the second
    // 8-bit one.
    EXPECT_EQ(zor::LiveBufferCount(), live + 2);
  }
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

TEST_F(AutoModelTest, RestoredSourceIsACopyAndClearingEmptiesIt) {
  const ZorId image = MakeRamp(24, 18);
  const ZorId image8 = MakeRamp(24, 18);
  // This count includes both source images. The test frees them further down, so live - 2 is
  // reached only when clearing has also released every buffer the model allocated for itself.
  const long live = zor::LiveBufferCount();
  CGeoAutoDefineModel model(nullptr);
  // After the image come the two displacements, read back as 237 and 238, then the companion for
  // work image 0 (none here) and the source of work image 1. The 12.0 and 13.0 become the two
  // stage results.
  model.RestoreImageSource(image, 3.0, 4.0, 0, image8, 3, kLabels, kX, kY, kCodes, 12.0, 13.0, true);
  EXPECT_FALSE(model.IsEmptyAutoDefineModel());
  ASSERT_NE(model.GetModelImage(), 0);
  EXPECT_NE(model.GetModelImage(), image) << "the model keeps its own copy";
  EXPECT_EQ(Pixels(model.GetModelImage()), Pixels(image));
  EXPECT_EQ(model.GetWorkBuffer(0), 0) << "no companion, no work image";
  ASSERT_NE(model.GetWorkBuffer(1), 0);
  EXPECT_EQ(Pixels(model.GetWorkBuffer(1)), Pixels(image8));
  EXPECT_EQ(model.GetStageResult(0), 12.0);
  EXPECT_EQ(model.GetStageResult(1), 13.0);
  EXPECT_EQ(Inquire(model, 237), 3.0);
  EXPECT_EQ(Inquire(model, 238), 4.0);
  // The box comes from the image size, 24 x 18, and the reference follows from it: (24 - 1) / 2 =
  // 11.5.
  EXPECT_EQ(model.GetBoxWidth(), 24.0);
  EXPECT_EQ(model.GetBoxHeight(), 18.0);
  EXPECT_EQ(model.GetReferenceX(), 11.5);
  EXPECT_EQ(model.GetPointX().GetSize(), 3);
  zor::FreeBuffer(image);
  zor::FreeBuffer(image8);

  // The cleared state is not all zeros: the stage results return to -1.0 and the reference scale
  // to 1.0, while box, reference point and image attribute 2 become 0.0.
  model.ClearDefinition();
  EXPECT_TRUE(model.IsEmptyAutoDefineModel());
  EXPECT_EQ(model.GetCalibrationBuffer(), 0);
  EXPECT_EQ(model.GetWorkBuffer(1), 0);
  EXPECT_EQ(model.GetStageResult(0), -1.0);
  EXPECT_EQ(model.GetStageResult(1), -1.0);
  EXPECT_EQ(model.GetPointX().GetSize(), 0);
  EXPECT_EQ(model.GetBoxWidth(), 0.0);
  EXPECT_EQ(model.GetReferenceX(), 0.0);
  EXPECT_EQ(model.GetImageAttributes()[2], 0.0);
  EXPECT_EQ(model.GetReferenceScale(), 1.0);
  EXPECT_EQ(zor::LiveBufferCount(), live - 2) << "every buffer of the definition is freed";

  CGeoAutoDefineModel empty(nullptr);
  // Without an image the displacements are still recorded, as the inquiry of 237 shows, but the
  // box and the stage results 5.0 and 6.0 are not taken.
  empty.RestoreImageSource(0, 1.0, 2.0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 5.0, 6.0, false);
  EXPECT_TRUE(empty.IsEmptyAutoDefineModel());
  EXPECT_EQ(empty.GetBoxWidth(), 0.0);
  EXPECT_EQ(empty.GetStageResult(0), -1.0) << "without an image the values stay";
  EXPECT_EQ(Inquire(empty, 237), 1.0);
}

TEST_F(AutoModelTest, DefinitionWithoutImageClearsAndRecordsTheDisplacements) {
  struct Case {
    double first;
    double second;
    double answer237;
    double answer238;
  };
  const Case cases[] = {{kDefault, kDefault, kDefault, kDefault}, {3.0, kDefault, 3.0, kDefault},
                        {kDefault, 2.5, kDefault, 2.5}};
  for (const Case& c : cases) {
    const ZorId image = MakeRamp(20, 20);
    CGeoAutoDefineModel model(nullptr);
    // The model first gets a full definition with displacements 7.0 and 8.0, so anything the empty
    // definition fails to replace is visible: in the second case 238 must answer the default, not
    // 8.0.
    model.RestoreImageSource(image, 7.0, 8.0, 0, 0, 3, kLabels, kX, kY, kCodes, 1.0, 2.0, true);
    zor::FreeBuffer(image);
    EXPECT_TRUE(DefineFromImageAuto(&model, 0, c.first, c.second, nullptr));
    EXPECT_TRUE(model.IsEmptyAutoDefineModel());
    EXPECT_EQ(Inquire(model, 237), c.answer237);
    EXPECT_EQ(Inquire(model, 238), c.answer238);
    // The inquiry keeps the default marker, whereas these getters turn it into a displacement of
    // 0.0 that can be used in arithmetic.
    EXPECT_EQ(model.GetSetting237(), c.first == kDefault ? 0.0 : c.first);
    EXPECT_EQ(model.GetSetting238(), c.second == kDefault ? 0.0 : c.second);
  }
}

TEST_F(AutoModelTest, ExchangeOfDisplacementsAndAutomaticDefinition) {
  CGeoContext context(zor::kDefaultSystem);
  auto* model = new CGeoAutoDefineModel(&context);
  // The context is the model's owner and receives the status of a failed automatic definition, so
  // the model must be attached to it for the status check below. The test itself does not delete
  // the model.
  context.AppendModel(model);
  const ZorId source = MakeRamp(30, 30);
  model->RestoreImageSource(source, 0.0, 0.0, 0, 0, 3, kLabels, kX, kY, kCodes, 1.0, 2.0, true);
  zor::FreeBuffer(source);

  double value = 5.0;
  // The displacements can be inquired but not set through the exchange; they change only along
  // with a definition or a restore.
  EXPECT_EQ(model->ExchangeValue(237, &value, kExchangeControl), kExchangeReadOnly);
  EXPECT_EQ(model->ExchangeValue(238, &value, kExchangeValidate), kExchangeReadOnly);

  // Z_AUTO_DEFINE takes an image only.
  const ZorId notImage = zor::AllocateBuffer1d(zor::kDefaultSystem, 4, zor::kTypeUnsigned8, 20);
  const double refused[] = {0.0, 12345.0, -1.0};
  for (double v : refused) {
    // The exchange works through a pointer, so the value is set again before each call. Control
    // must refuse a bad id by itself, without relying on an earlier validation.
    double probe = v;
    EXPECT_EQ(model->ExchangeValue(Z_AUTO_DEFINE, &probe, kExchangeValidate), kExchangeInvalidValue) << v;
    probe = v;
    EXPECT_EQ(model->ExchangeValue(Z_AUTO_DEFINE, &probe, kExchangeControl), kExchangeInvalidValue) << v;
  }
  zor::FreeBuffer(notImage);
  double inquiry = 77.0;
  EXPECT_EQ(model->ExchangeValue(Z_AUTO_DEFINE, &inquiry, kExchangeInquire), kExchangeDone);
  EXPECT_EQ(inquiry, 77.0) << "an inquiry answers nothing";

  // A flat image has no edges: the definition fails, the points stay, the owner records 4.
  const ZorId flat = zkeltest::MakeImage(zor::kTypeUnsigned8, 64, 64);
  double id = static_cast<double>(flat);
  EXPECT_EQ(model->ExchangeValue(Z_AUTO_DEFINE, &id, kExchangeValidate), kExchangeDone);
  id = static_cast<double>(flat);
  // The return value only says that the request was handled. It is kExchangeDone even though the
  // definition fails, so a caller has to read the context's status to learn of the failure.
  EXPECT_EQ(model->ExchangeValue(Z_AUTO_DEFINE, &id, kExchangeControl), kExchangeDone);
  EXPECT_EQ(context.GetStatus(), kContextStatusAutoDefineFailed);
  EXPECT_EQ(model->GetPointX().GetSize(), 3);
  EXPECT_FALSE(model->IsEmptyAutoDefineModel());

  // A model without an owner does nothing.
  CGeoAutoDefineModel orphan(nullptr);
  id = static_cast<double>(flat);
  EXPECT_EQ(orphan.ExchangeValue(Z_AUTO_DEFINE, &id, kExchangeControl), kExchangeDone);
  EXPECT_TRUE(orphan.IsEmptyAutoDefineModel());
  zor::FreeBuffer(flat);
}

TEST_F(AutoModelTest, SearchSettingsCopyExactlyTheirList) {
  CGeoImageSourceModel source(0x20000);
  CGeoImageSourceModel destination(0x20000);
  struct Setting {
    std::int64_t type;
    double value;
    bool copied;
  };
  // Rows marked false are set on the source as well; only then does a default answer from the
  // destination prove that the copy left them out.
  const Setting settings[] = {
      {Z_NUMBER, 3.0, true},
      {Z_ACCEPTANCE, 55.0, true},
      {Z_CERTAINTY, 75.0, true},
      {Z_ACCEPTANCE_TARGET, 40.0, true},
      {Z_CERTAINTY_TARGET, 45.0, true},
      {Z_FIT_ERROR_WEIGHTING_FACTOR, 30.0, true},
      {Z_ANGLE, 30.0, true},
      {Z_ANGLE_DELTA_POS, 10.0, true},
      {Z_ANGLE_DELTA_NEG, 12.0, true},
      {Z_SCALE, 1.5, true},
      {Z_SCALE_MIN_FACTOR, 0.75, true},
      {Z_SCALE_MAX_FACTOR, 1.25, true},
      {Z_MIN_SEPARATION_ANGLE, 20.0, true},
      {Z_MIN_SEPARATION_SCALE, 1.5, true},
      {Z_MIN_SEPARATION_X, 30.0, true},
      {Z_MIN_SEPARATION_Y, 35.0, true},
      {Z_POSITION_START_X, 40.0, true},
      {Z_POSITION_START_Y, 50.0, true},
      {Z_POSITION_DELTA_NEG_X, 2.0, true},
      {Z_POSITION_RANGE_X, 9.0, true},
      {Z_POSITION_DELTA_NEG_Y, 3.0, true},
      {Z_POSITION_RANGE_Y, 11.0, true},
      {Z_ASPECT_RATIO, 1.5, false},
      {Z_USER_LABEL, 17.0, false},
      {Z_SEARCH_TUNING_132, 3.0, false},
  };
  for (const Setting& s : settings) {
    double v = s.value;
    // A control that stores a setting answers kExchangeChanged, not kExchangeDone. The assertion
    // stops the test here because the comparisons below mean nothing if the source was not set.
    ASSERT_EQ(source.ExchangeValue(s.type, &v, kExchangeControl), kExchangeChanged) << s.type;
  }
  destination.CopySearchSettings(source);
  for (const Setting& s : settings) {
    // Copied settings are compared with what the source reports rather than with the table, so the
    // check concerns the copy and not how a value is stored.
    EXPECT_EQ(Inquire(destination, s.type), s.copied ? Inquire(source, s.type) : kDefault) << s.type;
  }
  EXPECT_EQ(destination.GetReferenceScale(), 1.5) << "the reference scale follows the scale";
  // The search bounds have getters of their own, so they are checked besides the position
  // settings: equal settings with stale bounds would otherwise go unnoticed.
  EXPECT_EQ(destination.GetSearchMinX(), source.GetSearchMinX());
  EXPECT_EQ(destination.GetSearchMaxY(), source.GetSearchMaxY());

  // Settings left at their defaults go back to their defaults.
  CGeoImageSourceModel fresh(0x20000);
  // The destination still holds the values of the first copy. A copy that skipped defaults would
  // leave Z_NUMBER at 3 instead of returning it to the default, whose effective value is 1.
  destination.CopySearchSettings(fresh);
  EXPECT_EQ(Inquire(destination, Z_NUMBER), kDefault);
  EXPECT_EQ(destination.GetNumberOfOccurrences(), 1);
  EXPECT_EQ(Inquire(destination, Z_USER_LABEL), kDefault) << "not in the list: never copied";
}

}  // namespace
