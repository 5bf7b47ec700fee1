// Benchmark of the candidate stage's steps on the scene image of 1024 x 1024 against four model
// search records, with one thread and with all: the chain selection by length against the
// preprocessing data of four models, the segment records of the prepared target, the chain
// correspondences of the global presearch, and those of the local presearch (parallel chunks
// where the chain count allows). The Records rows build the target segment records alone (the
// segment table built once) at several sizes, on the calling thread (perBand:0) and in bands of
// about perBand records where two bands' worth are there: the crossover of the band grain.
//
// Counters: chains (matching), pending, records, bands (of the last call).
//
//   bench_candidate_stage [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_stage.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "zor/types.h"

namespace {

// Times single steps of the candidate stage over a prepared target edge set, and the building of
// the segment records at several band sizes. A namespace-scope initializer registers the rows, and
// each row's function builds its own scene, settings and target after setting the thread mode, so
// rows do not hand targets to one another. Inside a row the order is fixed: bind, prepare the
// edges, fill the model list, prepare the segments, then run the timed loop. The iterations share
// one target set, so each starts from what the previous one left in it.
constexpr std::int64_t kModels = 4;

enum class Step { kSelection, kRecords, kCorrespondences, kParallelCorrespondences };

// Overrides Clone so that the model can be instantiated. Clone returns null, so these models suit
// only code that does not need a copy.
class CPlainModel final : public CGeoModel {
 public:
  CGeoModel* Clone() const override { return nullptr; }
};

// The preprocessing data of four models, each with chains of 8 lengths and one featured piece per
// chain, built as the first-level preprocess builds it.
class CFourModels {
 public:
  // The size statistics are written into the caller's settings, so they also apply to the steps
  // that run without models bound. All lists are filled before the preprocessing data is built
  // from them.
  explicit CFourModels(CGeoSearchSettings& settings) {
    const CSizeStatistics statistics = {0.0, 0.0, 2.0, 2.0, 1.0, 100.0};
    settings.SetSizeStatistics(statistics);
    for (std::int64_t m = 0; m < kModels; ++m) {
      CPlainModel& model = m_models.emplace_back();
      model.SetNominalScale(1.0);
      model.SetNumberOfOccurrences(1);
      models.AppendPayload(&model);
      // The cursor goes to the last node before each addition, to keep the sets in the order of m
      // like the models; the records below are handled the same way.
      sets.SetCursor(sets.GetLast());
      CModelEdgeSet& set = sets.AddNew()->payload;
      records.SetCursor(records.GetLast());
      CModelSearchRecord& record = records.AddNew()->payload;
      record.modelIndex = m;
      record.modelLength = 100.0;
      record.tolerance = 2.0;
      set.chainSegments.SetSize(8);
      set.featurePairs.SetSize(8);
      for (std::int64_t c = 0; c < 8; ++c) {
        CEdgeChain& chain = m_chains.emplace_back();
        chain.points.Append({0.0, 0.0});
        chain.points.Append({1.0, 0.0});
        // The length is assigned directly and does not follow from the two points, which lie 1
        // apart. Model 0 gets 15, 30, ... 120 and model 3 gets 30, 45, ... 135, so the ranges
        // overlap and some lengths occur in more than one model.
        chain.length = 15.0 * static_cast<double>(c + 1) + 5.0 * static_cast<double>(m);
        chain.chainIndex = c;
        set.allChains.Append(&chain);
        CEdgeSegment& piece = m_pieces.emplace_back(&chain);
        piece.index = c;
        set.chainSegments[c].Append(&piece);
        CSegmentEntry& vertex = m_vertices.emplace_back();
        vertex.neighbourLength = 4.0;
        // Both features of a chain share one vertex and take half the chain length each, 7.5 for a
        // chain of 15. Only the first has state 2 and enters the selection order, so a set ends
        // with 16 features in its pairs and 8 in the selection order.
        for (int k = 0; k < 2; ++k) {
          CModelFeature& f = m_features.emplace_back();
          f.startVertex = &vertex;
          f.cornerAngle = 0.5 + 0.1 * static_cast<double>(c);
          f.length = chain.length / 2.0;
          f.voteLength = f.length;
          f.turnFactor = 1.0;
          f.state = k == 0 ? 2 : 0;
          set.featurePairs[c].Append(&f);
          if (k == 0) set.SelectionOrder().Append(&f);
        }
      }
    }
    data = std::make_unique<CModelPrepData>(settings, models, records, sets);
  }
  // The preprocessing data goes first because it was built over the lists. The feature pointers
  // are then dropped while the features still exist: members are destroyed in reverse order of
  // declaration, so m_features is gone before the sets are.
  ~CFourModels() {
    data.reset();
    for (auto* node = sets.GetFirst(); node != sets.GetSentinel(); node = node->next) {
      node->payload.featurePairs.SetSize(0);
      node->payload.SelectionOrder().SetSize(0);
    }
  }

  CModelPrepData::CModelPtrList models;
  CModelPrepData::CSearchRecordList records;
  CModelPrepData::CEdgeSetList sets;
  std::unique_ptr<CModelPrepData> data;

 private:
  // Deques, because emplace_back leaves existing elements in place. The lists, pieces and features
  // hold pointers to these elements, which a growing vector would invalidate.
  std::deque<CPlainModel> m_models;
  std::deque<CEdgeChain> m_chains;
  std::deque<CEdgeSegment> m_pieces;
  std::deque<CSegmentEntry> m_vertices;
  std::deque<CModelFeature> m_features;
};

const char* StepName(Step step) {
  switch (step) {
    case Step::kSelection:
      return "SelectChainsByLength";
    case Step::kRecords:
      return "PrepareTargetSegments";
    case Step::kCorrespondences:
      return "BuildChainCorrespondences";
    case Step::kParallelCorrespondences:
      return "BuildChainCorrespondencesParallel";
  }
  return "";
}

// Settings and models are declared before the target set, so they outlive it and the pointers
// bound to it stay valid. The thread mode is set before the preparation, which therefore runs
// under it too.
void RunStep(benchmark::State& state, Step step, bench::Threads threads) {
  bench::ClearForcedPath();
  bench::SetThreads(threads);
  const bench::HostImage image = bench::MakeSceneImage(1024, 1024);
  CGeoSearchSettings settings(zor::kDefaultSystem);
  CFourModels four(settings);
  CTargetEdgeSet set;
  // Only the selection step gets the models and their preprocessing data; the other steps prepare
  // their target without them.
  set.Bind(&settings, step == Step::kSelection ? &four.models : nullptr,
           step == Step::kSelection ? four.data.get() : nullptr);
  if (set.Prepare(image.id(), true) != 0) {
    state.SkipWithError("no target edges");
    return;
  }
  CModelSearchList list;
  for (std::int64_t m = 0; m < kModels; ++m) {
    list.SetCursor(list.GetLast());
    CModelSearchRecord& record = list.InsertAfterCursor()->payload;
    record.modelIndex = m;
    record.largestChainItemCount = 3 + m;
  }
  // Run once outside the timing, so that the correspondence steps find their segments ready. In
  // the records row this makes every timed call a repeated one on an already prepared set.
  PrepareTargetSegments(set, list);
  for (auto _ : state) {
    switch (step) {
      case Step::kSelection:
        set.SelectMatchingChains(true);
        break;
      case Step::kRecords:
        PrepareTargetSegments(set, list);
        break;
      case Step::kCorrespondences:
        BuildChainCorrespondences(set, list);
        break;
      case Step::kParallelCorrespondences:
        // Emptying the array is part of the timed work of this row. The serial step above passes
        // the array on as the previous iteration left it.
        set.correspondences.SetSize(0);
        benchmark::DoNotOptimize(BuildChainCorrespondencesParallel(set, list));
        break;
    }
    benchmark::ClobberMemory();
  }
  // Read once after the loop, so the values show the final state of the set and are not summed
  // over iterations.
  state.counters["chains"] = static_cast<double>(set.selectedChains.GetSize());
  state.counters["pending"] = static_cast<double>(set.pendingChains.GetCount());
  state.counters["records"] = static_cast<double>(set.modelRecords->GetSize());
}

// Measures the record building alone, with one model in the list and no preprocessing data bound.
// The untimed PrepareTargetSegments call builds the segment table that the timed calls then reuse.
void RunRecords(benchmark::State& state, std::int64_t width, std::int64_t height, std::int64_t perBand,
                bench::Threads threads) {
  bench::ClearForcedPath();
  bench::SetThreads(threads);
  const bench::HostImage image = bench::MakeSceneImage(width, height);
  CGeoSearchSettings settings(zor::kDefaultSystem);
  CTargetEdgeSet set;
  set.Bind(&settings, nullptr, nullptr);
  if (set.Prepare(image.id(), true) != 0) {
    state.SkipWithError("no target edges");
    return;
  }
  CModelSearchList list;
  list.InsertAfterCursor()->payload.modelIndex = 0;
  PrepareTargetSegments(set, list);
  std::int64_t bands = 0;
  for (auto _ : state) {
    bands = BuildTargetSegmentRecords(set, list, perBand);
    benchmark::ClobberMemory();
  }
  state.counters["records"] = static_cast<double>(set.modelRecords->GetSize());
  state.counters["bands"] = static_cast<double>(bands);
}

// The initializer runs for its side effect, the registration; the value itself carries no
// information.
const bool kRegistered = [] {
  const std::int64_t sizes[][2] = {{320, 240}, {640, 480}, {1024, 1024}, {2048, 2048}};
  for (const auto& size : sizes) {
    for (const std::int64_t perBand : {0, 128, 256, 512, 1024, 2048}) {
      for (const bench::Threads threads : bench::kThreadModes) {
        // Banded rows are registered for all threads only. The perBand 0 rows exist in each thread
        // mode and serve as the unbanded reference.
        if (perBand > 0 && threads != bench::Threads::All) continue;
        const std::string name = "CandidateStage/Records/" + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                 "/perBand:" + std::to_string(perBand) + "/" + bench::ThreadsName(threads);
        const std::int64_t w = size[0];
        const std::int64_t h = size[1];
        // The benchmark runs from main, after these loop variables are gone, so the lambda must
        // capture by value.
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { RunRecords(state, w, h, perBand, threads); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      }
    }
  }

  for (const Step step : {Step::kSelection, Step::kRecords, Step::kCorrespondences, Step::kParallelCorrespondences}) {
    for (const bench::Threads threads : bench::kThreadModes) {
      const std::string name = std::string("CandidateStage/") + StepName(step) + "/1024x1024/" +
                               bench::ThreadsName(threads);
      benchmark::RegisterBenchmark(name.c_str(), [step, threads](benchmark::State& state) {
        RunStep(state, step, threads);
      })->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
