// The corner feature selection of a model edge set: candidate features from the set's pieces
// (its feature list), their corner scores, and the greedy selection by score and by coverage.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "models/corner_feature_selection.h"
#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "foundation/logistic_weight.h"
#include "models/coverage_grid.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_search_record.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
// Half the corner-angle window of similar features: 8 degrees.
constexpr double kSimilarAngle = 0.13962634015955;
// 30 degrees, its secant and cosine: the corner-score factors.
constexpr double kThirtyDegrees = 0.5236;
constexpr double kSecantThirty = 1.1547;
constexpr double kSecantCosineGap = 0.2887;
// The selection stops growing past these counts.
constexpr std::int64_t kEnoughFeatures = 10;
constexpr std::int64_t kManyFeatures = 64;
constexpr std::int64_t kMostFeatures = 128;
// The share of the marked coverage cells the selection tries to reach.
constexpr double kCoverageShare = 0.7;
// "Poor geometric model".
constexpr std::uint64_t kWarningPoorModel = 1;
// The warning comes when at most this many selected features start at a vertex with a neighbour: 2
// raise it, 3 do not.
constexpr std::int64_t kFewestOpenCorners = 2;

using CFeatureList = CPtrList<CModelFeature>;
using CFeatureNode = CFeatureList::Node;

// Takes the node's feature out of one list and appends it to the end of another.
void MoveToEnd(CFeatureList& from, CFeatureNode* node, CFeatureList& to) {
  // The feature is read before RemoveAt takes the node out. For the same reason, callers walking a
  // list must fetch node->next before the call.
  CModelFeature* feature = node->payload;
  CFeatureList::Position position(from.GetSentinel(), node);
  from.RemoveAt(position);
  to.AppendPayload(feature);
}

// The node whose feature has the largest |score| (strictly greater, from 0: the first such in list
// order wins and a zero score never does); when every score is 0, the largest length the same way.
// Null when nothing is picked.
CFeatureNode* PickBest(const CFeatureList& list) {
  CFeatureNode* best = nullptr;
  double bestScore = 0.0;
  for (CFeatureNode* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) {
    // Scores can be negative, so the magnitude is compared: -30 beats 20.
    const double score = std::fabs(node->payload->score);
    if (score > bestScore) {
      bestScore = score;
      best = node;
    }
  }
  if (best != nullptr) return best;
  double bestLength = 0.0;
  for (CFeatureNode* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) {
    if (node->payload->length > bestLength) {
      bestLength = node->payload->length;
      best = node;
    }
  }
  return best;
}

// Expects angles in -pi..pi, so a window that crosses an end is split in two. Around 175 degrees
// it spans 167 to 183, which accepts 167 to 180 and -180 to -177.
bool InAngleWindow(double centre, double angle) noexcept {
  const double lo = centre - kSimilarAngle;
  const double hi = centre + kSimilarAngle;
  if (lo < -kPi) return (angle >= lo + kTwoPi && angle <= kPi) || (angle >= -kPi && angle <= hi);
  if (hi > kPi) return (angle >= lo && angle <= kPi) || (angle >= -kPi && angle <= hi - kTwoPi);
  return angle >= lo && angle <= hi;
}

// Below a quarter turn either way the factor is 1; beyond it the sine takes over, so 150 degrees
// gives 0.5. An angle of exactly 0 gives 0.
double TurnFactor(double c) noexcept { return (std::cos(c) <= 0.0 || c == 0.0) ? std::fabs(std::sin(c)) : 1.0; }

// A candidate running from start to end, for the record.
CModelFeature* NewFeature(bool extended, const CSegmentEntry& start, const CSegmentEntry& end, double length,
                          CModelSearchRecord& record) {
  // The length must be above 0, as the direction is divided by it. Corner angle, score and
  // openStart come from the start vertex, so the two candidates of one piece can differ in them.
  CModelFeature* f = extended ? static_cast<CModelFeature*>(new CExtendedCornerFeature)
                              : static_cast<CModelFeature*>(new CCornerFeature);
  const double dx = end.junctionX - start.junctionX;
  const double dy = end.junctionY - start.junctionY;
  f->startVertex = &start;
  f->endVertex = &end;
  f->cornerAngle = start.angle;
  f->turnFactor = TurnFactor(start.angle);
  f->direction = std::atan2(dy, dx);
  f->length = length;
  f->voteLength = length;
  f->ux = dx / length;
  f->uy = dy / length;
  // The offsets move the origin to the start: for a start at (3, 4) and direction (1, 0) they are
  // -3 and -4, which bring the start's own coordinates along and across the direction to 0.
  f->alongOffset = -(f->ux * start.junctionX + f->uy * start.junctionY);
  f->acrossOffset = f->uy * start.junctionX - f->ux * start.junctionY;
  f->flippedX = f->ux;
  f->flippedY = -f->uy;
  f->startX = start.junctionX;
  f->startY = start.junctionY;
  f->openStart = start.neighbourLength > 0.0 ? 0 : 1;
  f->owner = &record;
  f->score = CornerFeatureScore(start.angle, length, start.neighbourLength);
  return f;
}

// Marks a cell; true when it was unmarked.
bool Mark(std::uint8_t& cell) noexcept {
  // The result lets callers count cells, not features: a second feature starting in a marked cell
  // adds nothing.
  const bool fresh = cell == 0;
  cell = 1;
  return fresh;
}

// Unmarks the start cell of a feature; true when it was marked.
bool Unmark(CCoverageGrid& grid, const CModelFeature& f) noexcept {
  std::uint8_t& cell = grid.CellOf(f.startX, f.startY);
  const bool marked = cell != 0;
  cell = 0;
  return marked;
}

}  // namespace

double CornerFeatureScore(double c, double length, double d) noexcept {
  // Replacing c by -c swaps the two angle factors below and flips the sine, so opposite angles
  // score the same magnitude with opposite signs.
  double score = std::sin(c) * length;
  // A zero angle keeps the score 0, which leaves such a feature to the length fallback of
  // PickBest.
  if (c != 0.0) {
    score *= kSecantThirty - kSecantCosineGap / LogisticDenominator(10.0 * (c - kThirtyDegrees));
    score *= kSecantThirty - kSecantCosineGap / LogisticDenominator(-10.0 * (c + kThirtyDegrees));
    // The argument changes sign where the length is 20 times the neighbour's, as for 100 against
    // 5.
    score *= 1.0 - 0.75 / LogisticDenominator(20.0 - length / d);
  }
  return score;
}

double CornerSelectionTargetLength(double totalLength) noexcept {
  return totalLength * (0.6 + 1.4 / LogisticDenominator(-0.01 * (300.0 - totalLength)));
}

// Moves the features of list that resemble the given one to the selected features, adding to the
// caller's running total and covered count. The given feature must have left list before the call,
// or it would match itself and be selected twice.
void SelectSimilarFeatures(CModelEdgeSet& set, const CModelFeature& feature, CPtrList<CModelFeature>& list,
                           double& total, std::int64_t& covered, CCoverageGrid& grid) {
  const double tolerance = feature.owner != nullptr ? feature.owner->GetTolerance() : 0.0;
  const double w = 2.0 * (tolerance + 1.0);
  // A tolerance of 1.5 gives w = 5, so a feature of length 40 accepts lengths from 35 to 45.
  const double shortest = feature.length - w;
  const double longest = feature.length + w;
  CFeatureNode* node = list.GetFirst();
  while (node != list.GetSentinel()) {
    CFeatureNode* next = node->next;
    const CModelFeature& g = *node->payload;
    if (InAngleWindow(feature.cornerAngle, g.cornerAngle) && g.length >= shortest && g.length <= longest) {
      set.SelectionOrder().Append(node->payload);
      total += g.length;
      if (Unmark(grid, g)) ++covered;
      MoveToEnd(list, node, set.selectedFeatures);
    }
    node = next;
  }
}

// The phases share the coverage grid: candidates mark their start cells, and selecting a feature
// unmarks its cell. The score phase takes the best candidate together with its similar ones until
// length and count suffice, and the coverage phase adds features that start in cells still marked.
// Then the surplus goes back and the flags are set. A set without pieces is left as it was.
void SelectCornerFeatures(CModelEdgeSet& set, CModelSearchRecord& record) {
  // The pieces are the set's features; their weight runs stay with the segmenter that cut them.
  const CChainSegmenter* pieces = set.segmenter.Get();
  if (set.featureList.Get() == nullptr || set.featureList->GetCount() == 0) return;
  const CEdgeSegmentList& segments = *set.featureList;
  CFeatureList& candidates = set.candidateFeatures;
  CFeatureList& selectedList = set.selectedFeatures;
  const std::int64_t pieceCount = segments.GetCount();
  const bool scaleRange = set.settings != nullptr && set.settings->GetScaleRange();
  const bool weighted = set.model != nullptr && set.model->GetWeightMask() != 0;

  double s = 0.0;
  // A piece is counted once here, but both of its candidates can be selected, so the selected
  // length can go past this sum.
  for (std::int64_t i = 0; i < pieceCount; ++i) s += segments[i]->length;
  const double target = CornerSelectionTargetLength(s);

  // The coverage grid over every vertex.
  double xMin = DBL_MAX;
  double yMin = DBL_MAX;
  double xMax = -DBL_MAX;
  double yMax = -DBL_MAX;
  if (set.segmentTable.Get() != nullptr) {
    for (const CSegmentEntry& v : *set.segmentTable) {
      if (v.junctionX < xMin) xMin = v.junctionX;
      if (v.junctionX > xMax) xMax = v.junctionX;
      if (v.junctionY < yMin) yMin = v.junctionY;
      if (v.junctionY > yMax) yMax = v.junctionY;
    }
  }
  CCoverageGrid grid;
  grid.Configure(record.GetModelLength(), xMin, yMin, xMax, yMax);

  // Two candidates per piece of positive length.
  set.featurePairs.SetSize(pieceCount);
  std::int64_t markedCells = 0;
  for (std::int64_t i = 0; i < pieceCount; ++i) {
    const CEdgeSegment& piece = *segments[i];
    const std::int64_t index = piece.index;
    // The pairs and junctions are looked up by the piece's own index, not its position, so an
    // index out of range is skipped.
    if (index < 0 || index >= pieceCount) continue;
    CModelFeaturePtrs& pair = set.featurePairs[index];
    pair.SetSize(0);
    if (weighted && pieces != nullptr && index < pieces->GetWeightRunCount()) {
      const CGrowArray<CEdgeSegment*>& runs = pieces->GetWeightRuns(index);
      // Under a weight mask, a piece with a single run of negative weight gives no candidates; one
      // with several runs keeps them whatever the weights.
      if (runs.GetSize() == 1 && runs[0]->weight < 0) continue;
    }
    if (index >= set.featureJunctions.GetSize()) continue;
    const CSegmentEntry* start = set.featureJunctions[index].entry[1];
    const CSegmentEntry* end = set.featureJunctions[index].entry[0];
    if (start == nullptr || end == nullptr) continue;
    const double length = std::hypot(end->junctionX - start->junctionX, end->junctionY - start->junctionY);
    // The distance between the junctions is what counts, not the piece's own length. The negated
    // test also stops a NaN, before NewFeature divides by the value.
    if (!(length > 0.0)) continue;
    pair.SetSize(2);
    pair[0] = NewFeature(scaleRange, *start, *end, length, record);
    candidates.AppendPayload(pair[0]);
    pair[1] = NewFeature(scaleRange, *end, *start, length, record);
    candidates.AppendPayload(pair[1]);
    if (Mark(grid.CellOf(pair[0]->startX, pair[0]->startY))) ++markedCells;
    if (Mark(grid.CellOf(pair[1]->startX, pair[1]->startY))) ++markedCells;
  }

  // Length ratios against the start vertex's neighbours.
  for (CFeatureNode* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    CModelFeature& f = *node->payload;
    const double d = f.startVertex->neighbourLength;
    if (d > 0.0) {
      f.valid = 1;
      f.lengthRatio = f.length / d;
      // The deviation treats both sides of 1 alike: a ratio of 2 gives 1 and a ratio of 0.5 gives
      // -1.
      f.ratioDeviation = f.lengthRatio >= 1.0 ? f.lengthRatio - 1.0 : 1.0 - 1.0 / f.lengthRatio;
    } else {
      f.valid = 0;
      f.lengthRatio = 0.0;
    }
    if (scaleRange) f.voteLength = f.lengthRatio;
  }

  // Truncated: 15 marked cells give a goal of 10, and as covered has to exceed the goal, 11 are
  // needed.
  const std::int64_t coverageGoal = static_cast<std::int64_t>(kCoverageShare * static_cast<double>(markedCells));
  CModelFeaturePtrs& order = set.SelectionOrder();
  order.SetCapacity(candidates.GetCount(), false);
  order.SetSize(0, true, false);
  double total = 0.0;
  std::int64_t covered = 0;

  // Score phase.
  while (!candidates.IsEmpty()) {
    CFeatureNode* node = PickBest(candidates);
    if (node == nullptr) break;
    CModelFeature* picked = node->payload;
    order.Append(picked);
    total += picked->length;
    if (Unmark(grid, *picked)) ++covered;
    MoveToEnd(candidates, node, selectedList);
    SelectSimilarFeatures(set, *picked, candidates, total, covered, grid);
    const std::int64_t selected = selectedList.GetCount();
    // With a target of 400, the phase stops from 10 features on once the total is 400, from 65 on
    // once it is 200, and from 129 on whatever the total. Similar features come in as a group, so
    // the count can jump past these numbers.
    if ((total >= target && selected >= kEnoughFeatures) || (selected > kManyFeatures && total >= target / 2.0) ||
        selected > kMostFeatures) {
      break;
    }
  }
  for (CFeatureNode* node = selectedList.GetFirst(); node != selectedList.GetSentinel(); node = node->next) {
    // State 2 marks the score phase, so it is set before the coverage phase adds features, which
    // end with state 1.
    node->payload->state = 2;
  }

  // Coverage phase: candidates that start in cells no selected feature starts in.
  if (covered <= coverageGoal) {
    CFeatureList local;
    for (CFeatureNode* node = candidates.GetFirst(); node != candidates.GetSentinel();) {
      CFeatureNode* next = node->next;
      if (grid.CellOf(node->payload->startX, node->payload->startY) != 0) MoveToEnd(candidates, node, local);
      node = next;
    }
    while (!local.IsEmpty()) {
      CFeatureNode* node = PickBest(local);
      if (node == nullptr || selectedList.GetCount() > kMostFeatures) break;
      CModelFeature* picked = node->payload;
      order.Append(picked);
      total += picked->length;
      // Counted without a test because local holds only features whose start cell is still marked;
      // the sweep below restores that after each group.
      ++covered;
      Unmark(grid, *picked);
      MoveToEnd(local, node, selectedList);
      SelectSimilarFeatures(set, *picked, local, total, covered, grid);
      // These candidates start in cells already unmarked, so they add length and features but no
      // coverage.
      SelectSimilarFeatures(set, *picked, candidates, total, covered, grid);
      for (CFeatureNode* n = local.GetFirst(); n != local.GetSentinel();) {
        CFeatureNode* next = n->next;
        if (grid.CellOf(n->payload->startX, n->payload->startY) == 0) MoveToEnd(local, n, candidates);
        n = next;
      }
      if (covered > coverageGoal) break;
    }
    while (!local.IsEmpty()) MoveToEnd(local, local.GetFirst(), candidates);
  }

  // At most 128 selected: the latest go back (they stay in the selection order).
  while (selectedList.GetCount() > kMostFeatures) {
    // MoveToEnd appends, so the last node is the latest: of 131 selected, 3 go back.
    MoveToEnd(selectedList, selectedList.GetLast(), candidates);
  }

  if (set.settings != nullptr && set.settings->GetGlobalPresearch()) {
    while (!candidates.IsEmpty()) {
      CFeatureNode* node = candidates.GetFirst();
      CModelFeature& f = *node->payload;
      f.enabledForModel = 0;
      // The flag is cleared on a feature's first pass alone; one already initialised keeps the
      // enabledForSomeModel it has.
      if (f.initialised == 0) {
        f.enabledForSomeModel = 0;
        f.initialised = 1;
      }
      MoveToEnd(candidates, node, set.restFeatures);
    }
  }
  order.SetCapacity(order.GetSize(), true);

  std::int64_t cornered = 0;
  for (CFeatureNode* node = selectedList.GetFirst(); node != selectedList.GetSentinel(); node = node->next) {
    CModelFeature& f = *node->payload;
    f.initialised = 1;
    f.enabledForModel = 1;
    f.enabledForSomeModel = 1;
    if (f.state != 2) f.state = 1;
    if (f.openStart == 0) ++cornered;
  }
  if (cornered <= kFewestOpenCorners && set.model != nullptr) set.model->AddWarning(kWarningPoorModel);
}
