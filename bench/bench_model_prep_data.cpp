// Benchmarks of the per-model preprocessing data on the find's side: the combined chain-length
// histogram that every first-mode find rebuilds (four models of 600 chains each, lengths 4 to 400
// pixels), and the scale score of the pose stage over 100 scales against 1000 deferred lengths.
// The data is built once, outside the timing. Counters: bins, and scales scored.
//
//   bench_model_prep_data [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "models/geo_model.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "zor/types.h"

namespace {

constexpr int kModels = 4;
constexpr int kChainsPerModel = 600;
constexpr int kDeferredLengths = 1000;
constexpr int kScales = 100;

class CBenchModel final : public CGeoModel {
 public:
  CGeoModel* Clone() const override { return nullptr; }
};

// Models with chains of pseudo-random lengths (fixed seed) and the data built over them.
struct PrepInput {
  PrepInput() {
    const CSizeStatistics statistics = {0.0, 0.0, 2.0, 2.0, 1.0, 200.0};
    settings.SetSizeStatistics(statistics);
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> length(4.0, 400.0);
    for (int m = 0; m < kModels; ++m) {
      auto* model = new CBenchModel;
      model->SetNumberOfOccurrences(m + 1);
      owned.emplace_back(model);
      models.AppendPayload(model);
      sets.SetCursor(sets.GetLast());
      CModelEdgeSet& set = sets.AddNew()->payload;
      records.SetCursor(records.GetLast());
      CModelSearchRecord& record = records.AddNew()->payload;
      record.modelIndex = m;
      record.modelLength = 200.0;
      record.tolerance = 2.0;
      for (int c = 0; c < kChainsPerModel; ++c) {
        auto chain = std::make_unique<CEdgeChain>();
        chain->length = length(random);
        chain->chainIndex = c;
        set.allChains.Append(chain.get());
        chains.push_back(std::move(chain));
      }
    }
    data = std::make_unique<CModelPrepData>(settings, models, records, sets);
    data->SetTableCapacity(kDeferredLengths);
    for (int i = 0; i < kDeferredLengths; ++i) data->AddDeferredLength(length(random));
  }

  CGeoSearchSettings settings{zor::kDefaultSystem};
  std::vector<std::unique_ptr<CGeoModel>> owned;
  CModelPrepData::CModelPtrList models;
  CModelPrepData::CSearchRecordList records;
  CModelPrepData::CEdgeSetList sets;
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  std::unique_ptr<CModelPrepData> data;
};

PrepInput& Input() {
  static PrepInput input;
  return input;
}

void BM_FillSegmentTable(benchmark::State& state) {
  PrepInput& input = Input();
  for (auto _ : state) {
    input.data->FillSegmentTable(input.models);
    benchmark::DoNotOptimize(input.data->CombinedHistogram().Counts().GetData());
  }
  state.counters["bins"] = static_cast<double>(input.data->GetLengthBinCount());
}
BENCHMARK(BM_FillSegmentTable);

void BM_ScoreScale(benchmark::State& state) {
  PrepInput& input = Input();
  std::vector<double> scales(kScales);
  for (int j = 0; j < kScales; ++j) scales[static_cast<std::size_t>(j)] = std::pow(1.01, j - kScales / 2);
  for (auto _ : state) {
    double total = 0.0;
    for (double k : scales) total += input.data->ScoreScale(1, k);
    benchmark::DoNotOptimize(total);
  }
  state.counters["scales"] = benchmark::Counter(static_cast<double>(kScales), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScoreScale);

}  // namespace

BENCHMARK_MAIN();
