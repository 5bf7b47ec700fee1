// The context's operations on its model list: the warning lists of the models and the context, the
// model edge-set pass with its calibration steps, and the unit-calibration test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/geo_context.h"
#include "foundation/exceptions.h"
#include "models/model_kinds.h"
#include "models/synthetic_models.h"
#include "models/unit_calibration.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

constexpr ZorId kSystem = zor::kDefaultSystem;
// The type the counting model below is built with, so that it brings its own points and needs no
// source image.
constexpr std::int64_t kEdgePointModel = 0x20000;

// An edge-point model with one straight chain of points, counting its world-box updates.
class CCountingEdgePointModel : public CGeoImageSourceModel {
 public:
  // Twelve points run from x = 4 to 15 at y = 8. The four arrays are parallel, so each point needs
  // an entry in all of them, and the single label 0 joins the points into the one chain that the
  // tests expect in allChains.
  CCountingEdgePointModel() : CGeoImageSourceModel(kEdgePointModel) {
    SetBox(0.0, 0.0, 20.0, 20.0);
    for (int k = 0; k < 12; ++k) {
      GetPointLabels().Append(0);
      GetPointX().Append(4.0 + k);
      GetPointY().Append(8.0);
      GetPointCodes().Append(64);
    }
  }
  void UpdateWorldBox() override {
    // The base class still does the work. The count tells which calibration step ran: the step for
    // the whole context updates all the models, the single-model step only the one being built.
    ++worldBoxUpdates;
    CGeoImageSourceModel::UpdateWorldBox();
  }
  int worldBoxUpdates = 0;
};

// A circle counting its world-box updates.
class CCountingCircleModel : public CGeoCircleModel {
 public:
  void UpdateWorldBox() override {
    ++worldBoxUpdates;
    CGeoCircleModel::UpdateWorldBox();
  }
  int worldBoxUpdates = 0;
};

// Models belong to the context, source images and calibrations to the fixture. TearDown frees them
// in that order, so nothing still in use is released.
class GeoContextModelListTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    context_.reset();
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    calibrations_.Release();
    HostTest::TearDown();
  }
  CCountingEdgePointModel* AddEdgePointModel() {
    auto* model = new CCountingEdgePointModel;
    context_->AppendModel(model);
    return model;
  }
  // Refers to a set inside the context's list. A pass after the model list has changed discards
  // the sets, so fetch the reference again and do not keep it.
  CModelEdgeSet& Set(std::int64_t index) { return context_->FirstLevelEdgeSet(index); }
  std::int64_t SetCount() { return context_->GetFirstLevelEdgeSets().GetCount(); }

  std::unique_ptr<CGeoContext> context_ = std::make_unique<CGeoContext>(kSystem);
  std::vector<ZorId> buffers_;
  zkeltest::CalibrationSet calibrations_;
};

// ---- Warnings -------------------------------------------------------------------------------------

TEST_F(GeoContextModelListTest, WarningsAreAddedOnceAndGrowInBlocksOfSixteen) {
  auto* model = AddEdgePointModel();
  CGrowArray<std::uint64_t>& warnings = model->GetWarnings();
  model->AddWarning(11);
  model->AddWarning(11);
  EXPECT_EQ(warnings.GetSize(), 1);
  EXPECT_EQ(warnings.GetCapacity(), 16);
  // The 15 codes from 100 to 114 join the 11 and fill the block exactly. A full block does not
  // grow yet; the seventeenth code does that and takes the capacity to 32.
  for (std::uint64_t code = 100; code < 115; ++code) model->AddWarning(code);
  ASSERT_EQ(warnings.GetSize(), 16);
  EXPECT_EQ(warnings.GetCapacity(), 16);
  model->AddWarning(12);
  EXPECT_EQ(warnings.GetSize(), 17);
  EXPECT_EQ(warnings.GetCapacity(), 32);
  EXPECT_EQ(warnings.GetGrowStep(), 16);
  EXPECT_EQ(warnings[0], 11u);
  // Insertion order is kept: index 1 holds 100 and index 15 holds 114, hence 99 + i.
  for (std::int64_t i = 1; i < 16; ++i) EXPECT_EQ(warnings[i], static_cast<std::uint64_t>(99 + i)) << i;
  EXPECT_EQ(warnings[16], 12u);

  context_->GetSettings().AddWarning(9);
  context_->ClearWarnings();
  EXPECT_EQ(warnings.GetSize(), 0);
  EXPECT_EQ(warnings.GetCapacity(), 32);
  EXPECT_EQ(context_->GetSettings().GetWarnings().GetSize(), 0);
  EXPECT_EQ(context_->GetSettings().GetWarnings().GetCapacity(), 16);
  // The clearing leaves the model list's cursor on the sentinel, so code that relies on the cursor
  // must set it again afterwards.
  EXPECT_EQ(context_->GetModels().GetCursor(), context_->GetModels().GetSentinel());
  const std::uint64_t* storage = warnings.GetData();
  // Clearing sets the size to 0 and keeps the storage, so 32 different codes fit without a new
  // allocation. Codes 11 and 12 are accepted again, because only the current content is searched
  // for duplicates.
  for (std::uint64_t code = 0; code < 32; ++code) model->AddWarning(code);
  EXPECT_EQ(warnings.GetSize(), 32);
  EXPECT_EQ(warnings.GetCapacity(), 32);
  EXPECT_EQ(warnings.GetData(), storage);
}

TEST_F(GeoContextModelListTest, ClearingWithoutModelsEmptiesOnlyTheContextsList) {
  CCountingEdgePointModel outside;
  outside.AddWarning(11);
  context_->GetSettings().AddWarning(9);
  context_->GetSettings().AddWarning(13);
  context_->ClearWarnings();
  EXPECT_EQ(context_->GetSettings().GetWarnings().GetSize(), 0);
  EXPECT_EQ(context_->GetSettings().GetWarnings().GetCapacity(), 16);
  // A model that was not appended to the context is out of reach of its ClearWarnings.
  EXPECT_EQ(outside.GetWarnings().GetSize(), 1);
}

// ---- The model edge-set pass --------------------------------------------------------------------

TEST_F(GeoContextModelListTest, OnlyUnbuiltSetsAreBuiltEachAfterTheCalibrationState) {
  std::vector<CCountingEdgePointModel*> models = {AddEdgePointModel(), AddEdgePointModel(), AddEdgePointModel()};
  CGeoContext::CEdgeSetList& sets = context_->GetFirstLevelEdgeSets();
  for (int k = 0; k < 3; ++k) {
    // The cursor is moved to the last node so that each new set lands at the end and set k belongs
    // to model k. Three sets for three models also keep the pass from discarding them.
    sets.SetCursor(sets.GetLast());
    sets.AddNew();
  }
  // Marked as built by hand while its model pointer stays null; the pointer would be filled in if
  // the pass built this set after all.
  Set(1).built = 1;
  context_->PrepareModelEdgeSets();
  // Two sets were unbuilt, and the calibration state is updated once for each of them over all
  // three models, which gives 2 for every model.
  for (const CCountingEdgePointModel* model : models) EXPECT_EQ(model->worldBoxUpdates, 2);
  EXPECT_EQ(Set(1).model, nullptr) << "a built set is not built again";
  for (std::int64_t i : {0, 2}) {
    EXPECT_EQ(Set(i).built, 1);
    EXPECT_EQ(Set(i).model, models[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Set(i).allChains.GetSize(), 1) << i;
  }
  EXPECT_EQ(context_->GetStatus(), kContextStatusNone);
  EXPECT_FALSE(context_->IsPreprocessed());

  // Nothing left to build: no calibration step either.
  context_->PrepareModelEdgeSets();
  for (const CCountingEdgePointModel* model : models) EXPECT_EQ(model->worldBoxUpdates, 2);
}

TEST_F(GeoContextModelListTest, ANewModelDiscardsEverySet) {
  AddEdgePointModel();
  AddEdgePointModel();
  context_->PrepareModelEdgeSets();
  ASSERT_EQ(SetCount(), 2);
  // A marker value: a set that survives the next pass would still show 99, while a rebuilt one
  // shows 1.
  Set(0).samplingStep = 99;
  Set(1).samplingStep = 99;
  auto* added = AddEdgePointModel();
  context_->PrepareModelEdgeSets();
  ASSERT_EQ(SetCount(), 3);
  for (std::int64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Set(i).samplingStep, 1) << i;
    EXPECT_EQ(Set(i).built, 1) << i;
    EXPECT_EQ(Set(i).model, context_->GetModel(i)) << i;
  }
  // Three sets are built and each build updates the calibration state of all models, so the new
  // model is updated three times, not once.
  EXPECT_EQ(added->worldBoxUpdates, 3);

  context_->RemoveModel(0);
  context_->PrepareModelEdgeSets();
  ASSERT_EQ(SetCount(), 2);
  // After the removal the sets must line up with the shifted indexes: the former third model is
  // now model 1 and owns set 1.
  EXPECT_EQ(Set(0).model, context_->GetModel(0));
  EXPECT_EQ(Set(1).model, added);
}

TEST_F(GeoContextModelListTest, ACalibratedShapeBesideAnUncalibratedModelIsScaledAlone) {
  auto* circle = new CCountingCircleModel;
  circle->Define(256, 7);
  // A pixel size of 0.5 means 2 pixels per world unit, the world scale used in the offset checks
  // below.
  circle->AssociateCalibration(calibrations_.Make({0.5, 0, 0, 0, 0.5, 0}));
  circle->SetCalibrationPixelSize(0.5);
  ASSERT_TRUE(circle->IsCalibrated());
  context_->AppendModel(circle);
  auto* plain = AddEdgePointModel();
  ASSERT_EQ(context_->GetModelsCalibrationState(nullptr, nullptr), kCalibrationMixedModels);

  // Each model takes the single-model step: the circle at world scale 2 (its offset below), the
  // uncalibrated model after it at 1; both sets are built.
  context_->PrepareModelEdgeSets();
  // The scale is shared by the whole context and each single-model step overwrites it. The circle
  // leaves 2 and the uncalibrated model after it leaves 1, so the value after the pass belongs to
  // the last model built.
  EXPECT_EQ(context_->GetSettings().GetCalibratedPixelScale(), 1.0);
  // One update for each model shows that the step for the whole context was not taken; with two
  // sets to build it would have counted 2 for both.
  EXPECT_EQ(circle->worldBoxUpdates, 1);
  EXPECT_EQ(plain->worldBoxUpdates, 1);
  EXPECT_NE(Set(0).built, 0);
  EXPECT_GT(Set(0).chainList->GetCount(), 0) << "the circle's generated outline";
  const double* box = circle->GetWorldBox();
  EXPECT_EQ(circle->GetDrawOffsetX(), -(2.0 * box[0]));
  EXPECT_EQ(circle->GetDrawOffsetY(), -(2.0 * box[1]));
  // Without this the two offset checks could pass with a box at 0, whatever the scale.
  EXPECT_NE(box[0], 0.0);
}

TEST_F(GeoContextModelListTest, AModelWhoseCalibrationWentAfterItsDefinitionIsScaledAlone) {
  auto* first = AddEdgePointModel();
  auto* second = AddEdgePointModel();
  // A box away from the origin, so that the offsets checked at the end have something to cancel.
  second->SetBox(-3.0, -5.0, 20.0, 20.0);
  second->AssociateCalibration(calibrations_.Make({1.0, 0, 0, 0, 1.0, 0}));
  ASSERT_TRUE(second->IsCalibrated());
  // The calibration is detached from the buffer behind the model's back. The model still records
  // it, and this disagreement is what kCalibrationModelChanged reports.
  ASSERT_TRUE(zor::AttachCalibration(second->GetCalibrationBuffer(), ZorId{0}));  // removed; still recorded
  ASSERT_EQ(context_->GetModelsCalibrationState(nullptr, nullptr), kCalibrationModelChanged);
  // A value the pass must replace; if 4.0 were still there at the end, no calibration step would
  // have run.
  context_->GetSettings().SetCalibratedPixelScale(4.0);
  context_->PrepareModelEdgeSets();
  // Both builds take the single-model step: world scale 1 for a model outside the generated family.
  EXPECT_EQ(context_->GetSettings().GetCalibratedPixelScale(), 1.0);
  EXPECT_EQ(first->worldBoxUpdates, 1);
  EXPECT_EQ(second->worldBoxUpdates, 1);
  const double* box = second->GetWorldBox();
  EXPECT_EQ(second->GetDrawOffsetX(), -box[0]);
  EXPECT_EQ(second->GetDrawOffsetY(), -box[1]);
  EXPECT_EQ(Set(0).built, 1);
  EXPECT_EQ(Set(1).built, 1);
}

TEST_F(GeoContextModelListTest, AnImageModelOutOfBuffersSetsTheStatusAndThePassGoesOn) {
  const ZorId image = zkeltest::MakeNoise(64, 64);
  buffers_.push_back(image);
  auto* model = new CGeoImageModel;
  ASSERT_TRUE(model->BuildModelImage(image, 8, 8, 40, 40));
  context_->AppendModel(model);
  AddEdgePointModel();
  // Armed only after the model image has been built, so the failure hits the first allocation of
  // the pass, the one for the image model at index 0.
  zor::testing::FailNextAllocation();
  context_->PrepareModelEdgeSets();
  EXPECT_EQ(context_->GetStatus(), kContextStatusOutOfMemory);
  // The failed set stays unbuilt, which makes the next pass try it again. The failure is confined
  // to it: the edge-point model behind it is still built.
  EXPECT_EQ(Set(0).built, 0);
  EXPECT_EQ(Set(1).built, 1);
  EXPECT_EQ(Set(1).allChains.GetSize(), 1);
  EXPECT_FALSE(context_->IsPreprocessed());

  // The status stays; the image model's set is built on the next pass.
  context_->PrepareModelEdgeSets();
  // A later success does not clear the status. It tells that some earlier pass ran out of memory,
  // so use the built flag to see whether a set is there.
  EXPECT_EQ(context_->GetStatus(), kContextStatusOutOfMemory);
  EXPECT_EQ(Set(0).built, 1);
  EXPECT_GT(Set(0).allChains.GetSize(), 0);
}

TEST_F(GeoContextModelListTest, AnImageModelCalibratedAfterItsDefinitionIsWarned) {
  const ZorId image = zkeltest::MakeNoise(64, 64);
  buffers_.push_back(image);
  auto* model = new CGeoImageModel;
  ASSERT_TRUE(model->BuildModelImage(image, 8, 8, 40, 40));
  ASSERT_FALSE(model->IsCalibrated());
  context_->AppendModel(model);
  // Attached straight to the model's buffer and not through AssociateCalibration, so the model
  // still has no calibration recorded from its definition. The pass finds the difference, builds
  // the set all the same and adds warning 12 once.
  ASSERT_TRUE(zor::AttachCalibration(model->GetCalibrationBuffer(), calibrations_.Make({1.0, 0, 0, 0, 1.0, 0})));
  context_->PrepareModelEdgeSets();
  ASSERT_EQ(Set(0).built, 1);
  ASSERT_GT(Set(0).allChains.GetSize(), 0);
  ASSERT_EQ(model->GetWarnings().GetSize(), 1);
  EXPECT_EQ(model->GetWarnings()[0], 12u);
}

TEST_F(GeoContextModelListTest, APassWithoutModelsDoesNothing) {
  context_->PrepareModelEdgeSets();
  EXPECT_EQ(SetCount(), 0);
  EXPECT_EQ(context_->GetStatus(), kContextStatusNone);
}

// ---- Unit calibrations ----------------------------------------------------------------------------

TEST_F(GeoContextModelListTest, UnitCalibrationReadsThePixelSizesOnlyInTheUniformMode) {
  struct Case {
    const char* name;
    double size;
    zor::ZorInt64 mode;
    bool expected;
    std::uint64_t inquiries;
  };
  // The inquiry counts show the order of the tests: the mode first, then the x size, then the y
  // size. 1.02 already fails on x and stops after 2 inquiries; another mode stops after 1, before
  // any size is read.
  const Case cases[] = {
      {"1.005", 1.005, 1, true, 3}, {"0.995", 0.995, 1, true, 3}, {"1.02", 1.02, 1, false, 2},
      {"other mode", 1.0, 3, false, 1},
  };
  for (const Case& c : cases) {
    zor::CalibrationInfo info;
    info.pixelSizeX = c.size;
    info.pixelSizeY = c.size;
    info.mode = c.mode;
    const ZorId calibration = calibrations_.Hold(zor::AllocateCalibration(kSystem, info));
    // Read after the allocation, so the difference covers only the inquiries made by
    // IsUnitCalibration.
    const std::uint64_t before = zor::testing::CallCount(zor::testing::Library::Zorcal, 105);
    EXPECT_EQ(IsUnitCalibration(calibration), c.expected) << c.name;
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorcal, 105) - before, c.inquiries) << c.name;
  }
}

}  // namespace
