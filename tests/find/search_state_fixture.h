// Shared pieces of the search-state suites: settings of a controlled search mode, models with
// ready stage records, cells written into a state's buffers and candidates with a given pose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "find/model_search_state.h"
#include "find/peak_candidate.h"
#include "foundation/linked_list.h"
#include "models/feature_stage.h"
#include "support/host_fixture.h"
#include "find/candidate_fixture.h"
#include "zor/buffers.h"

namespace zkeltest {

class SearchStateFixture : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    buffersAtStart_ = zor::LiveBufferCount();
    settings = std::make_unique<CGeoSearchSettings>(zor::kDefaultSystem);
    UseMode(2, 0, 0);
  }
  void TearDown() override {
    models.RemoveAll();
    owned.clear();
    settings.reset();
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "buffers left behind";
    HostTest::TearDown();
  }

  // The search mode with its first and last levels, as a preprocess resolves them, working at the
  // last one.
  void UseMode(std::int64_t mode, std::int64_t first, std::int64_t last) {
    settings->SetSearchMode(mode);
    settings->SetLevels(first, last);
    settings->SetWorkingFirstLevel(first);
    settings->SetWorkingLastLevel(last);
    settings->SetWorkingLevel(last);
  }

  // A model with a ready stage: normaliser n, entry bounds +-half, centre (0, 0), axis of 10 along x.
  CFindTestModel& AddModel(std::int64_t n = 100, std::int64_t half = 2, std::int64_t occurrences = 10) {
    owned.push_back(std::make_unique<CFindTestModel>());
    CFindTestModel& model = *owned.back();
    model.SetNumberOfOccurrences(occurrences);
    models.AppendPayload(&model);
    stages.SetCursor(stages.GetLast());
    CFeatureStage& stage = stages.AddNew()->payload;
    stage.ok = 1;
    stage.featuresPresent = 1;
    stage.featureCount = n;
    stage.negativeWeightTotal = 0;
    stage.entryBounds[0] = -half;
    stage.entryBounds[1] = -half;
    stage.entryBounds[2] = half;
    stage.entryBounds[3] = half;
    stage.axis[2] = 10.0;
    stage.axisLength = 10.0;
    stage.pyramidLevel = 0;
    stage.collectionLevel = 0;
    stage.modelIndex = static_cast<std::int64_t>(owned.size()) - 1;
    return model;
  }
  CFeatureStage& Stage(std::int64_t i) { return stages.PayloadAtIndex(i); }

  std::unique_ptr<CModelSearchState> MakeState(const std::vector<double>& region, std::int64_t model = 0) {
    return std::make_unique<CModelSearchState>(region.data(), settings.get(), owned[model].get(), &Stage(model));
  }

  // A candidate whose pose is the translation (tx, ty).
  static CPeakCandidate* Translation(double tx, double ty, std::int64_t model = 0) {
    auto* c = new CPeakCandidate();
    double* r0 = c->m_forward.Row(0);
    double* r1 = c->m_forward.Row(1);
    r0[0] = 1.0, r0[1] = 0.0, r0[2] = tx;
    r1[0] = 0.0, r1[1] = 1.0, r1[2] = ty;
    c->m_positionX = tx;
    c->m_positionY = ty;
    c->m_modelIndex = model;
    return c;
  }

  // The 16-bit cell of a mode-2 accumulator.
  static std::uint16_t& Cell16(CModelSearchState& state, std::int64_t x, std::int64_t y) {
    const CImageView<const std::uint16_t> v = state.Votes().ScannedCells();
    return const_cast<std::uint16_t*>(v.data)[y * v.pitch + x];
  }

  std::unique_ptr<CGeoSearchSettings> settings;
  std::vector<std::unique_ptr<CFindTestModel>> owned;
  CLinkedList<CGeoModel*> models;
  CLinkedList<CFeatureStage> stages;
  long buffersAtStart_ = 0;
};

}  // namespace zkeltest
