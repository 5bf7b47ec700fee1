// The tables of CModelPrepData that depend on its kind: the voting tables of the local presearch
// and the chain correspondences of the global presearch. All run once, from the constructor.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_correspondence.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;
// The angle bin and base angle tolerance (8 degrees), its reciprocal, the margin of the
// corner-angle range (16 degrees) and the widest angle range up to which directions are binned
// finely (164 degrees).
constexpr double kAngleBin = 0.13962634015955;
constexpr double kAngleBinsPerRadian = 7.161972439135104;
constexpr double kCornerAngleMargin = 0.2792526803191;
constexpr double kFineDirectionLimit = 2.862339973270693;

// A bin count: rounded to the nearest integer (halves away from zero), at least 1.
std::int64_t BinCount(double v) noexcept {
  // The test is written negated so that NaN also gives one bin, as zero, negative and small counts
  // do; 0.4 gives 1 and 13.5 gives 14. The cap comes before the cast because converting a double
  // too large for the integer type is undefined.
  const double r = std::round(v);
  if (!(r >= 1.0)) return 1;
  if (r > 9.0e15) return static_cast<std::int64_t>(9.0e15);
  return static_cast<std::int64_t>(r);
}

// The angle brought into [-pi, pi] by one turn.
double WrapOnce(double a) noexcept {
  // One turn is enough for sums up to three half turns either way, such as a model angle plus a
  // feature direction that both lie in [-pi, pi]: 200 degrees becomes -160.
  if (a > kPi) return a - kTwoPi;
  if (a < -kPi) return a + kTwoPi;
  return a;
}

void ConfigureGrid(CBinGrid2D& grid, double x0, double x1, std::int64_t columns, double y0, double y1,
                   std::int64_t rows) {
  grid.SetTrackOccupancy(false);
  grid.SetMinX(x0);
  grid.SetMaxX(x1);
  grid.SetMinY(y0);
  grid.SetMaxY(y1);
  grid.SetGridSize(columns, rows);
}

void ConfigureBins(CValueBins& bins, double from, double to, std::int64_t count) {
  bins.SetTrackOccupancy(false);
  bins.SetMin(from);
  bins.SetMax(to);
  bins.SetBinCount(count);
}

// Whether an entry of a chain's list carries a feature pair (its segment index inside the pairs).
const CModelFeaturePtrs* FeaturePairOf(const CModelEdgeSet& set, const CEdgeSegment* segment) noexcept {
  // A pair is returned only when it has two non-null features, so callers may dereference both
  // without a test of their own. Null means that the entry takes no part in any correspondence.
  if (segment == nullptr) return nullptr;
  const std::int64_t index = segment->index;
  if (index < 0 || index >= set.featurePairs.GetSize()) return nullptr;
  const CModelFeaturePtrs& pair = set.featurePairs[index];
  if (pair.GetSize() < 2 || pair[0] == nullptr || pair[1] == nullptr) return nullptr;
  return &pair;
}

// Null when the chain's index has no entry list in the set; callers then skip the chain.
const CGrowArray<CEdgeSegment*>* ChainEntries(const CModelEdgeSet& set, const CEdgeChain& chain) noexcept {
  const std::int64_t index = chain.chainIndex;
  if (index < 0 || index >= set.chainSegments.GetSize()) return nullptr;
  return &set.chainSegments[index];
}

}  // namespace

// Works in a fixed order: the widest angle range and the extremes over all models come first,
// SizeVotingTables derives the common layout from them, and only then does FillModelVotingTables
// enter each model's features. Filling before sizing would use a length scale and grids that are
// not set up yet.
void CModelPrepData::BuildVotingTables(CModelPtrList& models, CSearchRecordList& records) {
  for (CVector* work : {&m_smallestVoteLength, &m_largestVoteLength, &m_smallestCornerAngle, &m_largestCornerAngle,
                        &m_smallestNeighbourLength}) {
    work->SetSize(1);
  }
  const std::int64_t recordCount = records.GetCount();

  m_widestAngleRange = -DBL_MAX;
  const std::int64_t modelCount = models.GetCount();
  // Guards each access by model index; a record whose index names no model gets no votes.
  auto known = [modelCount](std::int64_t m) { return m >= 0 && m < modelCount; };
  for (auto* node = records.GetFirst(); node != records.GetSentinel(); node = node->next) {
    if (!known(node->payload.modelIndex)) continue;
    const CGeoModel& model = *models.PayloadAtIndex(node->payload.modelIndex);
    m_widestAngleRange =
        std::fmax(m_widestAngleRange, model.GetAngleDeltaNegative() + model.GetAngleDeltaPositive());
  }

  const bool prefilter = m_settings->GetActiveEdgelsLimited();
  CGrowArray<double> largestLength;
  CGrowArray<double> largestTurn;
  if (prefilter) {
    // Sized by the record count but indexed by model index, hence the extra range test wherever
    // these arrays are used.
    largestLength.SetSize(recordCount);
    largestLength.Fill(0.0);
    largestTurn.SetSize(recordCount);
    largestTurn.Fill(0.0);
  }

  double& smallestVote = m_smallestVoteLength[0];
  double& largestVote = m_largestVoteLength[0];
  double& smallestCorner = m_smallestCornerAngle[0];
  double& largestCorner = m_largestCornerAngle[0];
  double& smallestNeighbour = m_smallestNeighbourLength[0];
  // The extremes start at the opposite ends of the double range, so the first feature replaces
  // them.
  smallestVote = DBL_MAX;
  largestVote = -DBL_MAX;
  smallestCorner = DBL_MAX;
  largestCorner = -DBL_MAX;
  smallestNeighbour = DBL_MAX;
  // Kept over every model, as the tables are laid out for all of them together.
  bool someNeighbour = false;
  bool someOpenStart = false;

  std::int64_t position = 0;
  // Records and edge sets are walked side by side up to the shorter of the two. The position
  // advances in the loop header, so a record skipped for its model index still uses up its edge
  // set.
  for (auto* node = records.GetFirst(); node != records.GetSentinel() && position < m_levelList->GetCount();
       node = node->next, ++position) {
    const std::int64_t m = node->payload.modelIndex;
    if (!known(m)) continue;
    const double s = models.PayloadAtIndex(m)->GetNominalScale();
    CModelEdgeSet& set = EdgeSetAt(position);
    const CModelFeaturePtrs& features = set.SelectionOrder();
    for (const CModelFeature* f : features) {
      smallestVote = std::fmin(smallestVote, f->voteLength * s);
      largestVote = std::fmax(largestVote, f->voteLength * s);
      if (prefilter && m >= 0 && m < recordCount) {
        largestLength[m] = std::fmax(largestLength[m], f->length * s);
        largestTurn[m] = std::fmax(largestTurn[m], f->turnFactor);
      }
      // A feature without a start vertex, or with a neighbour length of zero, stays out of the
      // minimum, because SizeVotingTables divides by that minimum under a scale range.
      const double d = f->startVertex != nullptr ? f->startVertex->neighbourLength : 0.0;
      if (d > 0.0) smallestNeighbour = std::fmin(smallestNeighbour, d);
      if (f->openStart != 0) {
        someOpenStart = true;
      } else {
        someNeighbour = true;
      }
    }
    // While no feature with openStart 0 has been seen, the length is set to 1, whose reciprocal
    // leaves the length scale at 1.
    if (!someNeighbour) smallestNeighbour = 1.0;
    // FillModelVotingTables gives a feature with an open start a box half a turn wide to either
    // side, so a single such feature needs the whole circle on the corner axis.
    if (someOpenStart) {
      smallestCorner = -kPi;
      largestCorner = kPi;
    } else {
      for (const CModelFeature* f : features) {
        smallestCorner = std::fmin(smallestCorner, f->cornerAngle);
        largestCorner = std::fmax(largestCorner, f->cornerAngle);
      }
    }
  }

  SizeVotingTables(records);
  // Both filter grids collect the features of all models, so they are reset once before the loop
  // and compacted once after it. A reset inside FillModelVotingTables would drop the votes of the
  // models before.
  m_angleFilterGrids[0].Reset();
  m_lengthFilterGrids[0].Reset();
  for (auto* node = records.GetFirst(); node != records.GetSentinel(); node = node->next) {
    CModelSearchRecord& record = node->payload;
    const std::int64_t m = record.modelIndex;
    if (!known(m)) continue;
    FillModelVotingTables(record, *models.PayloadAtIndex(m));
    if (prefilter && m >= 0 && m < recordCount) {
      record.largestFeatureLength = largestLength[m];
      record.largestTurnFactor = largestTurn[m];
    }
  }
  m_angleFilterGrids[0].Compact();
  m_lengthFilterGrids[0].Compact();
}

// Leaves the object with local-presearch tables of n rows and no votes; a negative n counts as
// zero. The bin ranges are not configured here, and the length scale of 1 keeps lengths as they
// are.
void CModelPrepData::SetEmptyVotingTables(std::int64_t n) {
  if (n < 0) n = 0;
  m_kind = kKindLocal;
  m_lengthScale.SetSize(1);
  m_lengthScale[0] = 1.0;
  m_maskGrids.SetDimensions(n, 1, false);
  m_voteGrids.SetDimensions(n, 1, false);
  m_lengthHistograms.SetDimensions(n, 1, false);
  m_angleHistograms.SetDimensions(n, 1, false);
  m_angleFilterGrids.SetSize(1);
  m_lengthFilterGrids.SetSize(1);
}

// Gives the tables of all models the same ranges and bin counts, so that a bin index means the
// same corner angle or length in each of them. Reads the extremes that BuildVotingTables has
// gathered.
void CModelPrepData::SizeVotingTables(CSearchRecordList& records) {
  const std::int64_t n = records.GetCount();
  const double span = m_settings->GetSizeStatistics().matchingSpan;
  const bool scaleRange = m_settings->GetScaleRange();
  const bool angleRange = m_settings->GetAngleRange();

  m_lengthScale.SetSize(1);
  // Under a scale range lengths are measured against the shortest neighbour length: 20 gives a
  // scale of 0.05.
  m_lengthScale[0] = scaleRange ? 1.0 / m_smallestNeighbourLength[0] : 1.0;
  const double lengthScale = m_lengthScale[0];
  // Above the limit the bin is a full turn; as the corner span is at most a full turn too, the
  // direction axis then gets a single bin. FillModelVotingTables tests the same limit, and the two
  // must stay in step.
  const double directionBin = !angleRange || m_widestAngleRange <= kFineDirectionLimit ? kAngleBin : kTwoPi;

  m_maskGrids.SetDimensions(n, 1, false);
  m_voteGrids.SetDimensions(n, 1, false);
  m_lengthHistograms.SetDimensions(n, 1, false);
  m_angleHistograms.SetDimensions(n, 1, false);
  m_angleFilterGrids.SetSize(1);
  m_lengthFilterGrids.SetSize(1);

  // The margin equals the width of one length bin. With a span of 2 and a scale of 1 it is 5, so
  // vote lengths from 10 to 60 give the range 5 to 65 and 60 / 5 = 12 bins. The lower end stops at
  // 0.
  const double e = (2.0 * span + 1.0) * lengthScale;
  const double lengthLow = std::fmax(0.0, m_smallestVoteLength[0] - e);
  const double lengthHigh = m_largestVoteLength[0] + e;
  // The margin of 16 degrees is the largest half-width a box can have for a feature whose start is
  // not open. Corners from 10 to 90 degrees give -6 to 106, which is 112 / 8 = 14 angle bins.
  const double angleLow = std::fmax(-kPi, m_smallestCornerAngle[0] - kCornerAngleMargin);
  const double angleHigh = std::fmin(kPi, m_largestCornerAngle[0] + kCornerAngleMargin);

  const std::int64_t angleBins = BinCount((angleHigh - angleLow) * kAngleBinsPerRadian);
  const std::int64_t lengthBins = BinCount((lengthHigh - lengthLow) / (lengthScale * (2.0 * span + 1.0)));
  const std::int64_t directionBins = BinCount((angleHigh - angleLow) / directionBin);

  // In the constructors used here a flag is true for an axis that holds angles and false for one
  // that holds lengths.
  m_angleFilterGrids[0] = CBinGrid2D(true, true);
  ConfigureGrid(m_angleFilterGrids[0], angleLow, angleHigh, angleBins, -kPi, kPi, directionBins);
  m_lengthFilterGrids[0] = CBinGrid2D(false, true);
  ConfigureGrid(m_lengthFilterGrids[0], lengthLow, lengthHigh, lengthBins, -kPi, kPi, directionBins);

  for (auto* node = records.GetFirst(); node != records.GetSentinel(); node = node->next) {
    const std::int64_t m = node->payload.modelIndex;
    if (m < 0 || m >= n) continue;
    CValueBins& angles = *m_angleHistograms.At(m, 0);
    angles = CValueBins(true);
    ConfigureBins(angles, angleLow, angleHigh, angleBins);
    CValueBins& lengths = *m_lengthHistograms.At(m, 0);
    lengths = CValueBins(false);
    ConfigureBins(lengths, lengthLow, lengthHigh, lengthBins);
    CBinGrid2D& votes = *m_voteGrids.At(m, 0);
    votes = CBinGrid2D(true, false);
    ConfigureGrid(votes, angleLow, angleHigh, angleBins, lengthLow, lengthHigh, lengthBins);
    // The mask takes over the layout of the vote grid, so the same box covers the same cells in
    // both.
    m_maskGrids.At(m, 0)->CopySettings(votes);
  }
}

// Enters each feature of one model as a box whose size reflects the tolerances: into the model's
// own four tables and into the two filter grids shared by all models. SizeVotingTables must have
// run before.
void CModelPrepData::FillModelVotingTables(CModelSearchRecord& record, CGeoModel& model) {
  const std::int64_t m = record.modelIndex;
  // The index selects both a table row and an edge set, so it is checked against both counts.
  if (m < 0 || m >= m_voteGrids.GetRows() || m >= m_levelList->GetCount()) return;
  const bool scaleRange = m_settings->GetScaleRange();
  const bool angleRange = m_settings->GetAngleRange();
  // With a scale range the lengths stay in the model's own units; otherwise they are brought to
  // the nominal scale.
  const double sf = scaleRange ? 1.0 : model.GetNominalScale();
  // Direction tolerances to the negative and positive side. Without an angle range both are 8
  // degrees; a model range of 10 down and 20 up gives 18 and 28. Above the fine limit they are
  // zero, since the only direction bin takes every direction.
  double tn = kAngleBin;
  double tp = kAngleBin;
  if (angleRange) {
    if (m_widestAngleRange <= kFineDirectionLimit) {
      tn = model.GetAngleDeltaNegative() + kAngleBin;
      tp = model.GetAngleDeltaPositive() + kAngleBin;
    } else {
      tn = 0.0;
      tp = 0.0;
    }
  }
  const double u = GetLengthScale(0) * record.tolerance;
  const double modelAngle = model.NormalizedAngle();

  CBinGrid2D& mask = MaskGrid(m);
  CBinGrid2D& votes = VoteGrid(m);
  CValueBins& lengths = LengthHistogram(m);
  CValueBins& angles = AngleHistogram(m);
  CBinGrid2D& angleFilter = m_angleFilterGrids[0];
  CBinGrid2D& lengthFilter = m_lengthFilterGrids[0];
  // Only the model's own tables are reset here; the filter grids already hold other models' votes.
  mask.Reset();
  votes.Reset();
  lengths.Reset();
  angles.Reset();

  // The vote box of one feature: corner angle and vote length with their half-widths, and the
  // absolute direction.
  struct CBox {
    double c, dA, v, dL, phi;
  };
  auto boxOf = [&](const CModelFeature& f) {
    const double c = f.cornerAngle;
    // The factor runs from 1 at a corner of 0 or 180 degrees to 2 at 90. At 30 degrees it is 1.5:
    // the angle half-width is 12 degrees, and with u = 2 and sf = 1 the length half-width is 2 *
    // 1.5 * 2 + 1 = 7.
    const double k = std::fabs(std::sin(c)) + 1.0;
    return CBox{c, f.openStart != 0 ? kPi : k * kAngleBin, sf * f.voteLength, u * k * 2.0 * sf + 1.0,
                WrapOnce(modelAngle + f.direction)};
  };

  const CModelFeaturePtrs& features = EdgeSetAt(m).SelectionOrder();
  for (const CModelFeature* f : features) {
    const CBox b = boxOf(*f);
    votes.AddBox(b.c - b.dA, b.c + b.dA, b.v - b.dL, b.v + b.dL, 1);
    // Only features in state 2 enter the mask, so its boxes are a subset of those in the vote
    // grid.
    if (f->state == 2) mask.AddBox(b.c - b.dA, b.c + b.dA, b.v - b.dL, b.v + b.dL, 1);
  }
  mask.Compact();
  votes.Compact();
  for (const CModelFeature* f : features) {
    const CBox b = boxOf(*f);
    angles.AddRange(b.c - b.dA, b.c + b.dA, 1);
    // Only the centre direction was wrapped, so the interval may run past half a turn: 170 degrees
    // with a tolerance of 28 ends at 198.
    angleFilter.AddBox(b.c - b.dA, b.c + b.dA, b.phi - tn, b.phi + tp, 1);
  }
  angles.Compact();
  for (const CModelFeature* f : features) {
    const CBox b = boxOf(*f);
    lengths.AddRange(b.v - b.dL, b.v + b.dL, 1);
    lengthFilter.AddBox(b.v - b.dL, b.v + b.dL, b.phi - tn, b.phi + tp, 1);
  }
  lengths.Compact();
}

// Finds, for each record, the largest number of entries with a feature pair in any one chain:
// chains with 3, 0 and 5 such entries give 5, and a set without chains gives 0.
void CModelPrepData::MeasureChainGroups(CSearchRecordList& records) {
  std::int64_t position = 0;
  for (auto* node = records.GetFirst(); node != records.GetSentinel() && position < m_levelList->GetCount();
       node = node->next, ++position) {
    CModelSearchRecord& record = node->payload;
    const CModelEdgeSet& set = EdgeSetAt(position);
    record.chainCorrespondences.Reserve(set.allChains.GetSize());
    std::int64_t largest = 0;
    for (const CEdgeChain* chain : set.allChains) {
      const CGrowArray<CEdgeSegment*>* entries = ChainEntries(set, *chain);
      if (entries == nullptr) continue;
      std::int64_t count = 0;
      for (const CEdgeSegment* segment : *entries) {
        if (FeaturePairOf(set, segment) != nullptr) ++count;
      }
      if (count > largest) largest = count;
    }
    record.largestChainItemCount = largest;
  }
}

// Turns each chain into two correspondences, a forward run of the first features of its pairs and
// a backward run of the second ones, and stores in the features the lengths and extents used for
// filtering.
void CModelPrepData::BuildCorrespondenceLists(CModelPtrList& models, CSearchRecordList& records) {
  const bool scaleRange = m_settings->GetScaleRange();
  std::int64_t i = 0;
  // The counter serves as both edge set and model index, so the smaller count limits it.
  const std::int64_t count = m_levelList->GetCount() < models.GetCount() ? m_levelList->GetCount() : models.GetCount();
  for (auto* node = records.GetFirst(); node != records.GetSentinel() && i < count; node = node->next, ++i) {
    CModelSearchRecord& record = node->payload;
    CModelEdgeSet& set = EdgeSetAt(i);
    const double sf = scaleRange ? 1.0 : models.PayloadAtIndex(i)->GetNominalScale();
    COwnedPtrArray<CChainCorrespondence>& list = record.chainCorrespondences;
    list.Reserve(set.allChains.GetSize());
    double largestFilterLength = 0.0;
    double largestTurn = 0.0;
    std::int64_t j = 0;
    for (const CEdgeChain* chain : set.allChains) {
      // Taken before any skip, so chainPosition remains the index in allChains even when earlier
      // chains yield nothing.
      const std::int64_t position = j++;
      const CGrowArray<CEdgeSegment*>* entries = ChainEntries(set, *chain);
      if (entries == nullptr) continue;
      auto forward = std::make_unique<CChainCorrespondence>();
      auto backward = std::make_unique<CChainCorrespondence>();
      forward->records.Reserve(entries->GetSize());
      backward->records.Reserve(entries->GetSize());
      double t = 0.0;
      for (const CEdgeSegment* segment : *entries) {
        const CModelFeaturePtrs* pair = FeaturePairOf(set, segment);
        if (pair == nullptr) continue;
        CModelFeature& a = *(*pair)[0];
        CModelFeature& b = *(*pair)[1];
        // The feature keeps the address of its correspondence as an integer. It stays valid
        // because release() later hands over the same heap object, which must not be copied or
        // replaced while features refer to it.
        a.ownerCorrespondence = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(forward.get()));
        forward->AddRecord(&a);
        b.ownerCorrespondence = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(backward.get()));
        backward->AddRecord(&b);
        // Both directions share the length of the first feature, but each extent uses the
        // feature's own turn factor: length 10 at scale 2 gives 20, and a factor of 0.5 an extent
        // of 10.
        const double w = a.length * sf;
        a.filterLength = w;
        b.filterLength = w;
        a.filterExtent = w * a.turnFactor;
        b.filterExtent = w * b.turnFactor;
        t = std::fmax(t, a.turnFactor);
        largestFilterLength = std::fmax(largestFilterLength, w);
      }
      if (forward->recordCount == 0) continue;  // no featured entry: neither direction is kept
      const std::uint8_t closed = chain->closed == 1 ? 1 : 0;
      for (CChainCorrespondence* c : {forward.get(), backward.get()}) {
        c->largestTurnFactor = t;
        c->modelIndex = i;
        c->chainPosition = position;
        c->closed = closed;
      }
      largestTurn = std::fmax(largestTurn, t);
      // The backward run lists the chain's features from its end.
      CGrowArray<void*>& back = backward->records;
      // Entries were added in chain order, so swapping from both ends inward reverses them: b0,
      // b1, b2 becomes b2, b1, b0.
      for (std::int64_t lo = 0, hi = back.GetSize() - 1; lo < hi; ++lo, --hi) std::swap(back[lo], back[hi]);
      // The two runs of a chain are appended next to each other, forward first, and the list takes
      // over their ownership.
      list.Append(forward.release());
      list.Append(backward.release());
    }
    record.largestFeatureLength = largestFilterLength;
    record.largestTurnFactor = largestTurn;
  }
}
