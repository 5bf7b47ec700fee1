// The geometric context's kind, its exchange of one model's values with the stamp and the reset
// that each setting asks for, and its model services for the restore and the preprocessing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/geo_context.h"
#include "geo_context_doubles.h"
#include "matching/target_source_factory.h"
#include "models/image_model_work.h"
#include "models/model_kinds.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "support/edge_results.h"
#include "zor/edges.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zkeltest::CDeletions;
using zkeltest::CTestModel;

constexpr zor::ZorId kSystem = zor::kDefaultSystem;

// A model whose exchange answers a chosen status and remembers what it was asked.
class CExchangeModel : public CTestModel {
 public:
  // Notes the request and returns the preset status without touching the value, so a test sees
  // both what the context passed on and how it acts on each answer. A null value is noted as 0.0.
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override {
    lastType = type;
    lastValue = value != nullptr ? *value : 0.0;
    lastMode = mode;
    return status;
  }
  // 1 tells the context that the setting changed; the tests below treat 0, 2, 3 and 5 as no
  // change.
  int status = 1;
  std::int64_t lastType = -1;
  double lastValue = 0.0;
  std::int32_t lastMode = -1;
};

class ContextModelsTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(ContextModelsTest, AChangeOfKindClearsTheSearchStateAndTheRangesFollowTheKind) {
  CGeoContext context(kSystem);
  CGeoSearchSettings& settings = context.GetSettings();
  // Flags are raised and the mark is set beforehand, so that the change of kind has something to
  // clear.
  settings.SetKindFlag(0);
  settings.SetKindFlag(3);
  context.SetPreprocessed(true);
  context.SetKind(kSearchModeControlledAngle);
  EXPECT_FALSE(context.IsPreprocessed());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(settings.GetKindFlags()[i], 0) << i;
  EXPECT_EQ(settings.GetSizeStatistics(), CSizeStatistics{});
  EXPECT_EQ(settings.GetSearchMode(), 3);
  EXPECT_TRUE(settings.GetAngleRange());
  EXPECT_FALSE(settings.GetScaleRange());
  EXPECT_FALSE(settings.GetWorkingScaleRange());
  EXPECT_FALSE(settings.GetSourceFlag());

  // The same kind again keeps the preprocessing and the flags raised since.
  context.SetPreprocessed(true);
  // Flag 1 is raised after the first change of kind; setting the same kind again must neither
  // clear it nor drop the mark.
  settings.SetKindFlag(1);
  context.SetKind(kSearchModeControlledAngle);
  EXPECT_TRUE(context.IsPreprocessed());
  EXPECT_EQ(settings.GetKindFlags()[1], 1);

  // The source flag follows the kind in both directions: lowered above for the controlled angle
  // kind, raised again here.
  context.SetKind(kSearchModeGeneral);
  EXPECT_TRUE(settings.GetSourceFlag());
  EXPECT_FALSE(context.IsPreprocessed());
}

TEST_F(ContextModelsTest, AccuracyOneIsAppliedAsTwoInTheControlledKind) {
  CGeoContext context(kSystem);
  CGeoSearchSettings& settings = context.GetSettings();
  settings.SetAccuracy(1);
  EXPECT_EQ(MakeEdgeSource(settings)->stepY, 1);
  // The kind changes what the edge source is given, not the stored accuracy: the step is 2 in this
  // kind and returns to 1 in the next one, without SetAccuracy being called again.
  context.SetKind(kSearchModeControlled);
  EXPECT_EQ(MakeEdgeSource(settings)->stepY, 2);
  EXPECT_FALSE(settings.GetAngleRange());
  EXPECT_FALSE(settings.GetWorkingAngleRange());
  EXPECT_FALSE(settings.GetScaleRange());
  context.SetKind(kSearchModeControlledAngle);
  EXPECT_EQ(MakeEdgeSource(settings)->stepY, 1);
}

// Each listed setting moves the stamp by one, but the preprocessed mark goes only when the search
// data depend on the setting. For some types that hangs on the ranges, the search mode or the kind
// of model, which prepare sets up; the same type then appears with both outcomes.
TEST_F(ContextModelsTest, AChangedModelSettingBumpsTheStampAndResetsWhereTheSearchDataDependOnIt) {
  struct Case {
    const char* name;
    std::int64_t type;
    bool reset;
    void (*prepare)(CGeoContext&, CExchangeModel&);
  };
  // Case holds a plain function pointer, so this lambda and those in the table must capture
  // nothing; they get the context and the model as arguments.
  const auto none = [](CGeoContext&, CExchangeModel&) {};
  const Case cases[] = {
      {"acceptance", 200, false, none},
      {"user label", 228, false, none},
      {"angle delta neg", 512, true, none},
      {"calibration", 125, true, none},
      {"scale min without scale range", 210, false, none},
      {"scale min with scale range", 210, true, [](CGeoContext& c, CExchangeModel&) { c.GetSettings().SetScaleRange(true); }},
      {"231 without the aspect-ratio range", 231, false, none},
      {"230 with the aspect-ratio range", 230, true, [](CGeoContext& c, CExchangeModel&) { c.GetSettings().SetAspectRatioRange(true); }},
      {"angle without any range", 2048, false,
       [](CGeoContext& c, CExchangeModel&) {
         // Either range is enough to make the angle count, so both have to be off here. The next
         // case switches off only the angle range and expects the reset.
         c.GetSettings().SetAngleRange(false);
         c.GetSettings().SetPositionRange(false);
       }},
      {"angle with the position range", 2048, true,
       [](CGeoContext& c, CExchangeModel&) { c.GetSettings().SetAngleRange(false); }},
      {"scale on an image model in mode 1", 32784, false, none},
      {"scale on a synthetic model", 32784, true, [](CGeoContext&, CExchangeModel& m) { m.synthetic = true; }},
      {"scale in mode 2", 32784, true,
       [](CGeoContext& c, CExchangeModel&) { c.GetSettings().SetSearchMode(kSearchModeControlled); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGeoContext context(kSystem);
    auto* model = new CExchangeModel();
    context.AppendModel(model);
    // The preparation runs before the mark is set and the stamp is read, so whatever its setters
    // do to them cannot be taken for an effect of the exchange.
    c.prepare(context, *model);
    context.SetPreprocessed(true);
    const std::uint64_t stamp = context.GetModificationStamp();
    double value = 0.75;
    EXPECT_EQ(context.ExchangeModelValue(model, c.type, &value, 128), 1);
    EXPECT_EQ(model->lastType, c.type);
    EXPECT_EQ(model->lastValue, 0.75);
    EXPECT_EQ(model->lastMode, 128);
    EXPECT_EQ(context.GetModificationStamp(), stamp + 1);
    // The mark was set just before the exchange, so a case with reset true has to find it gone and
    // the others have to find it kept.
    EXPECT_EQ(context.IsPreprocessed(), !c.reset);
  }
}

TEST_F(ContextModelsTest, AnUnchangedOrRefusedExchangeLeavesTheContextAlone) {
  for (int status : {0, 2, 3, 5}) {
    // One type of each sort from the table above: 200 only moves the stamp, 512 also resets. With
    // a status other than 1 neither may happen.
    for (std::int64_t type : {std::int64_t{200}, std::int64_t{512}}) {
      SCOPED_TRACE(testing::Message() << "status " << status << ", type " << type);
      CGeoContext context(kSystem);
      auto* model = new CExchangeModel();
      model->status = status;
      context.AppendModel(model);
      context.SetPreprocessed(true);
      const std::uint64_t stamp = context.GetModificationStamp();
      double value = 1.0;
      EXPECT_EQ(context.ExchangeModelValue(model, type, &value, 128), status);
      EXPECT_EQ(context.GetModificationStamp(), stamp);
      EXPECT_TRUE(context.IsPreprocessed());
    }
  }
  // A changed setting in no group changes only the model.
  CGeoContext context(kSystem);
  auto* model = new CExchangeModel();
  context.AppendModel(model);
  context.SetPreprocessed(true);
  const std::uint64_t stamp = context.GetModificationStamp();
  double value = 1.0;
  // The model answers that it changed, but the context knows no group for type 7777, so stamp and
  // mark both stay.
  EXPECT_EQ(context.ExchangeModelValue(model, 7777, &value, 128), 1);
  EXPECT_EQ(context.GetModificationStamp(), stamp);
  EXPECT_TRUE(context.IsPreprocessed());
}

TEST_F(ContextModelsTest, RestoringAnImageModelAppendsItWithItsPointsAndCalibration) {
  CGeoContext context(kSystem);
  // A model already in the context shows that the restore appends, at index 1, and replaces
  // nothing.
  context.AppendModel(new CTestModel());
  context.SetPreprocessed(true);
  const std::int64_t labels[] = {0, 0, 1};
  const double xs[] = {1.0, 2.0, 3.0};
  const double ys[] = {4.0, 5.0, 6.0};
  const std::uint8_t codes[] = {10, 20, 30};
  // The work arrays only point at the local arrays, which run in parallel: entry i of each
  // describes point i. The count has to match their length, and they have to live through both
  // restores.
  CImageModelWorkArrays arrays;
  arrays.count = 3;
  arrays.labels = labels;
  arrays.x = xs;
  arrays.y = ys;
  arrays.codes = codes;
  const std::uint64_t stamp = context.GetModificationStamp();
  context.RestoreImageModel(0x24000004, arrays);
  ASSERT_EQ(context.GetModelCount(), 2);
  // Only a lower bound: a restore may move the stamp more than once, so an exact count is not
  // asked for.
  EXPECT_GE(context.GetModificationStamp(), stamp + 1);
  EXPECT_FALSE(context.IsPreprocessed());
  auto* model = dynamic_cast<CGeoImageSourceModel*>(context.GetModel(1));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetType(), 0x24000004);
  ASSERT_EQ(model->GetPointX().GetSize(), 3);
  EXPECT_EQ(model->GetPointLabels()[2], 1);
  EXPECT_EQ(model->GetPointY()[1], 5.0);
  EXPECT_EQ(model->GetPointCodes()[0], 10);
  // Without a calibrated image the model takes 921 = 0.0 and 125 = 0; models that answer them
  // through their own exchange say so.
  double calibrated = -1.0;
  // The value starts at -1.0, so a 0.0 found here was written by the model. A model that does not
  // handle the type is not checked.
  if (model->ExchangeValue(921, &calibrated, 64) != kExchangeTypeNotHandled) {
    EXPECT_EQ(calibrated, 0.0);
  }
  EXPECT_EQ(model->GetAssociatedCalibration(), 0);

  // 0x20000 is accepted as well as 0x24000004, and the model keeps the type it was restored with.
  context.RestoreImageModel(0x20000, arrays);
  ASSERT_EQ(context.GetModelCount(), 3);
  EXPECT_EQ(context.GetModel(2)->GetType(), 0x20000);
}

TEST_F(ContextModelsTest, RestoringAnotherTypeAppendsNothingButResets) {
  // None of these types makes a model in either restore, yet each call counts as a change: the
  // stamp ends 2 above its start and the preprocessing is dropped both times.
  for (std::int64_t type : {std::int64_t{4}, std::int64_t{0x40000004}, std::int64_t{0x28000004}}) {
    SCOPED_TRACE(type);
    CGeoContext context(kSystem);
    context.SetPreprocessed(true);
    const std::uint64_t stamp = context.GetModificationStamp();
    context.RestoreImageModel(type, CImageModelWorkArrays{});
    EXPECT_EQ(context.GetModelCount(), 0);
    EXPECT_EQ(context.GetModificationStamp(), stamp + 1);
    EXPECT_FALSE(context.IsPreprocessed());

    // The first restore dropped the mark, so it is set again to show that the second one drops it
    // too.
    context.SetPreprocessed(true);
    context.RestoreAutoDefineModel(type, CImageStageArguments{});
    EXPECT_EQ(context.GetModelCount(), 0);
    EXPECT_EQ(context.GetModificationStamp(), stamp + 2);
    EXPECT_FALSE(context.IsPreprocessed());
  }
}

TEST_F(ContextModelsTest, ACopyWithTheSameSettingsHasNoModel) {
  CGeoContext context(kSystem);
  // The source holds a model, so the count of 0 in the copy shows that models are left out and not
  // merely absent.
  context.AppendModel(new CTestModel());
  CGeoSearchSettings& settings = context.GetSettings();
  settings.SetSpeed(4);
  settings.SetSmoothness(70.0);
  settings.SetTimeout(500.0);
  settings.SetScaleRange(true);
  const std::unique_ptr<CGeoContext> copy = context.CreateWithSameSettings();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetModelCount(), 0);
  EXPECT_EQ(copy->GetOwnerSystem(), kSystem);
  // The stamp is not carried over with the settings, so the copy cannot be mistaken for the source
  // by comparing stamps.
  EXPECT_NE(copy->GetModificationStamp(), context.GetModificationStamp());
  EXPECT_EQ(copy->GetSettings().GetSpeed(), 4);
  EXPECT_EQ(copy->GetSettings().GetSmoothness(), 70.0);
  EXPECT_EQ(copy->GetSettings().GetTimeout(), 500.0);
  EXPECT_TRUE(copy->GetSettings().GetScaleRange());
  // The working range was never set directly; it has to follow from the scale range switched on in
  // the source.
  EXPECT_TRUE(copy->GetSettings().GetWorkingScaleRange());
}

TEST_F(ContextModelsTest, EdgeResultModelsWhoseResultLacksSavedEdgelsLoseTheirFlag) {
  const zor::ZorId image = zor::AllocateBuffer(kSystem, 16, 16, zor::kTypeUnsigned8, zor::kAttributeImage);
  // A result whose chain carries points only: no saved edgels.
  const zor::ZorId edges = zor::edge::AllocateResult(kSystem);
  ASSERT_NE(edges, 0);
  zor::edge::ResultContents contents;
  contents.sourceSizeX = 16;
  contents.sourceSizeY = 16;
  contents.chains.push_back(zkeltest::MakeChain({1.0, 1.0, 2.0, 1.0, 3.0, 1.0}));
  ASSERT_TRUE(zor::edge::PutResultContents(edges, contents));
  CGeoContext context(kSystem);
  auto* edgeModel = new CGeoEdgeResultModel();
  edgeModel->SetEdgeResult(edges);  // owned by the model from here on
  auto* other = new CTestModel();
  // The plain model comes first and the edge-result model second, so the refresh has to choose by
  // the kind of model and not by position.
  context.AppendModel(other);
  context.AppendModel(edgeModel);
  ASSERT_EQ(edgeModel->GetType(), 0x28000004);
  // Gives the model a known polarity to lose; without it the check after the refresh would prove
  // nothing.
  edgeModel->SetEdgeKind(0.0);
  ASSERT_TRUE(edgeModel->HasKnownPolarity());
  // Setting up the result and the model may already have called the edge library, so the count
  // starts afresh just before the refresh.
  zor::testing::ResetCallCounts();
  context.RefreshEdgeResultModels();
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zoredge, 108), 1u) << "asked for the edge-result model only";
  EXPECT_FALSE(edgeModel->HasKnownPolarity());
  // The plain model keeps its flag: the refresh neither asks about it nor changes it.
  EXPECT_TRUE(other->HasKnownPolarity());
  zor::FreeBuffer(image);
}

}  // namespace
