// Shared pieces of the target-segment cursor and candidate queue suites: target segments with
// optional per-model counters, a target record that lists them per model with a step schedule,
// and model search records with their segment groups.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "find/candidate_fixture.h"
#include "edges/segment_entry.h"
#include "matching/chain_correspondence.h"
#include "find/search_target_record.h"
#include "matching/segment_record.h"
#include "models/model_search_record.h"

namespace zkeltest {

class QueueFixture : public CandidateFixture {
 protected:
  static constexpr std::int64_t kModelSlots = 4;

  // A segment from (x1, y1) to (x2, y2) with a weight per model (the rest 0).
  CTargetSegment& AddSegment(std::vector<std::int64_t> weights = {}, double x1 = 0.0, double y1 = 0.0,
                             double x2 = 10.0, double y2 = 0.0) {
    segments.push_back(std::make_unique<CTargetSegment>());
    CTargetSegment& s = *segments.back();
    s.weights.SetSize(kModelSlots);
    s.weights.Fill(0);
    for (std::size_t m = 0; m < weights.size(); ++m) s.weights[static_cast<std::int64_t>(m)] = weights[m];
    SetEnds(s, {x1, y1}, {x2, y2});
    return s;
  }

  // The segment's features at the two points, and its length.
  void SetEnds(CTargetSegment& s, CPoint2D p, CPoint2D q) {
    for (const CPoint2D& point : {p, q}) {
      features.push_back(std::make_unique<CSegmentEntry>());
      features.back()->junctionX = point.x;
      features.back()->junctionY = point.y;
    }
    s.firstFeature = features[features.size() - 2].get();
    s.secondFeature = features.back().get();
    s.length = std::hypot(q.x - p.x, q.y - p.y);
  }

  // Per-model counters for the segment: use counts 0, the allowances given, marks 0.
  void GiveCounters(CTargetSegment& s, std::vector<std::int64_t> allowances) {
    counters.push_back(std::make_unique<CChainCorrespondence>());
    CChainCorrespondence& c = *counters.back();
    const auto n = static_cast<std::int64_t>(allowances.size());
    c.firstValues.SetSize(n);
    c.firstValues.Fill(0);
    c.secondValues.SetSize(n);
    for (std::int64_t m = 0; m < n; ++m) c.secondValues[m] = allowances[static_cast<std::size_t>(m)];
    s.pairScores.SetSize(n);
    s.pairScores.Fill(0);
    s.ownerCorrespondence = &c;
  }

  // The record lists lists[m] for model m and has the schedule given.
  void FillRecord(const std::vector<std::vector<CTargetSegment*>>& lists, std::vector<std::uint64_t> schedule) {
    const auto n = static_cast<std::int64_t>(lists.size());
    record.ModelSlots().SetSize(n);
    record.FirstValues().SetSize(n);
    for (std::int64_t m = 0; m < n; ++m) {
      const auto& list = lists[static_cast<std::size_t>(m)];
      CSearchTargetRecord::CRecordSlot& slot = record.ModelSlots()[m];
      slot.SetSize(static_cast<std::int64_t>(list.size()));
      for (std::size_t i = 0; i < list.size(); ++i) slot[static_cast<std::int64_t>(i)] = list[i];
      record.FirstValues()[m] = static_cast<std::int64_t>(list.size());
    }
    const auto steps = static_cast<std::int64_t>(schedule.size());
    record.WorkerBins().SetDimensions(1, steps, false);
    for (std::int64_t k = 0; k < steps; ++k) record.Bin(k) = schedule[static_cast<std::size_t>(k)];
    record.Counters()[2] = 0;  // the first step
  }

  static CGrowArray<std::uint8_t> Mask(std::vector<std::uint8_t> bytes) {
    CGrowArray<std::uint8_t> mask;
    mask.SetSize(static_cast<std::int64_t>(bytes.size()));
    for (std::size_t m = 0; m < bytes.size(); ++m) mask[static_cast<std::int64_t>(m)] = bytes[m];
    return mask;
  }

  // A model search record of the model index and size, with the reference segment (0, 0) to
  // (size, 0).
  CModelSearchRecord& AddSearchRecord(std::int64_t modelIndex, double size) {
    searchRecords.SetCursor(searchRecords.GetLast());
    CModelSearchRecord& r = searchRecords.InsertAfterCursor()->payload;
    r.modelIndex = modelIndex;
    r.modelLength = size;
    r.axis[2] = size;
    return r;
  }

  // A group of the record from (x1, y1) to (x2, y2) with its total weight and same-contrast score.
  static CModelSegmentGroup& AddGroup(CModelSearchRecord& r, std::uint64_t weight, std::int64_t score,
                                      double x1 = 0.0, double y1 = 0.0, double x2 = 10.0, double y2 = 0.0) {
    auto* g = new CModelSegmentGroup();
    g->ends[0] = {x1, y1};
    g->ends[1] = {x2, y2};
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    g->length = std::sqrt(dx * dx + dy * dy);
    g->owner = &r;
    g->totalWeight = weight;
    g->sameScore = score;
    r.segmentGroups.Append(g);
    return *g;
  }

  std::vector<std::unique_ptr<CTargetSegment>> segments;
  std::vector<std::unique_ptr<CChainCorrespondence>> counters;
  std::vector<std::unique_ptr<CSegmentEntry>> features;
  CSearchTargetRecord record;
  CLinkedList<CModelSearchRecord> searchRecords;
};

}  // namespace zkeltest
