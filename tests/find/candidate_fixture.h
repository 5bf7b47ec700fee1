// Shared pieces of the candidate-evaluation suites: a concrete model, settings, a model list with
// its level edge sets and a target edge set, and a holder of a calibration identifier.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "foundation/host_id_holder.h"
#include "foundation/linked_list.h"
#include "models/geo_model.h"
#include "support/host_fixture.h"

namespace zkeltest {

// The smallest concrete model: the image family as the base gives it.
class CFindTestModel : public CGeoModel {
 public:
  CGeoModel* Clone() const override {
    auto* copy = new CFindTestModel();
    copy->CopyModelData(*this);
    return copy;
  }
};

// Holds an identifier it does not free.
class CBorrowedIdHolder : public CHostIdHolder {
 public:
  explicit CBorrowedIdHolder(std::uint64_t id) : CHostIdHolder(id, 1) {}

 protected:
  std::uint64_t FreeHeld() override { return 0; }
};

class CandidateFixture : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    settings = std::make_unique<CGeoSearchSettings>(zor::kDefaultSystem);
  }
  void TearDown() override {
    settings.reset();
    HostTest::TearDown();
  }

  // A model (one occurrence, acceptance 0.6, certainty 0.9) with its level edge set.
  CFindTestModel& AddModel() {
    owned.push_back(std::make_unique<CFindTestModel>());
    models.AppendPayload(owned.back().get());
    edgeSets.SetCursor(edgeSets.GetLast());
    edgeSets.InsertAfterCursor();
    return *owned.back();
  }

  std::unique_ptr<CGeoSearchSettings> settings;
  std::vector<std::unique_ptr<CFindTestModel>> owned;
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> edgeSets;
  CTargetEdgeSet target;
};

}  // namespace zkeltest
