// A small scene for the cell-grid and segment-matcher suites: straight chains cut into segments,
// a model search record whose groups list them, and a model whose kind and polarity the test sets.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "find/candidate_fixture.h"
#include "matching/edge_segment.h"
#include "models/model_search_record.h"
#include "models/model_segment_group.h"

namespace zkeltest {

class CMatcherTestModel : public CFindTestModel {
 public:
  bool IsSynthetic() const override { return synthetic; }
  std::int64_t GetPolarityMode() const override { return polarityMode; }
  bool synthetic = false;
  std::int64_t polarityMode = 0;
};

class MatcherScene : public CandidateFixture {
 protected:
  // A straight segment from p to q on its own two-point chain, measured by hand: length, along
  // length in eighths, weight and polarity.
  CEdgeSegment& MakeSegment(CPoint2D p, CPoint2D q, std::uint8_t polarity = 0, std::int8_t weight = 1) {
    chains.push_back(std::make_unique<CEdgeChain>());
    chains.back()->points.Append(p);
    chains.back()->points.Append(q);
    segmentsOwned.push_back(std::make_unique<CEdgeSegment>(chains.back().get(), 0, 1, 0, 1));
    CEdgeSegment& s = *segmentsOwned.back();
    s.length = std::hypot(q.x - p.x, q.y - p.y);
    s.alongLength = static_cast<std::int64_t>(s.length * 8.0);
    s.polarity = polarity;
    s.weight = weight;
    s.excluded = 0;
    s.maxDeviation = 0.0;
    return s;
  }

  // A model with one record; its first group has the identity frames.
  CMatcherTestModel& AddMatcherModel() {
    owned.push_back(std::make_unique<CMatcherTestModel>());
    models.AppendPayload(owned.back().get());
    records.SetCursor(records.GetLast());
    records.InsertAfterCursor();
    return static_cast<CMatcherTestModel&>(*owned.back());
  }

  CModelSearchRecord& RecordAt(std::int64_t i) { return records.PayloadAtIndex(i); }

  CModelSegmentGroup& AddGroup(CModelSearchRecord& record, double length = 100.0) {
    auto* group = new CModelSegmentGroup();
    group->owner = &record;
    group->length = length;
    record.segmentGroups.Append(group);
    return *group;
  }

  std::vector<std::unique_ptr<CEdgeChain>> chains;
  std::vector<std::unique_ptr<CEdgeSegment>> segmentsOwned;
  CLinkedList<CModelSearchRecord> records;
};

}  // namespace zkeltest
