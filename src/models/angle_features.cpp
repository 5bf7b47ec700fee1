/*
 * Turns a model's collected edge points or straight pieces into the lookup tables of a search
 * stage, keyed by 64 direction classes that each cover four of the 256 angle codes.
 * BuildModelAngleFeatures gathers points and lets FillAngleTemplate thin them out and store their
 * offsets to the centre at one rotation. BuildModelAngleTable instead stores the pieces at all 64
 * rotations, or lets a stage use the tables of the last-level stage, which must then be built
 * first. Both reset the stage before anything can fail and finish by sizing its hash array from
 * the model's area.
 */
#include "models/angle_features.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "foundation/search_record.h"
#include "models/geo_model.h"
#include "models/model_points.h"
#include "models/working_level_restore.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::int64_t kClasses = 64;
constexpr std::int64_t kHalfClasses = 32;
constexpr std::int32_t kHashPageShift = CFeatureStage::kSizedHashShift;

// A rounded offset kept in the 16-bit entry; offsets beyond the 16-bit range (a model far larger
// than any buffer) are held at its limits instead of wrapping.
std::int16_t ToEntryValue(double v) noexcept {
  const double r = std::round(v);
  // The negated test also catches NaN, which becomes 0; a plain r < -32768.0 would let NaN reach
  // the cast, whose result is then undefined.
  if (!(r >= -32768.0)) return v != v ? 0 : std::numeric_limits<std::int16_t>::min();
  if (r > 32767.0) return std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(r);
}

// Clamps to 16 bits. A neighbour step from x = 32767 gives 32768, which would otherwise wrap to
// the far negative side.
std::int16_t Shifted(std::int64_t v) noexcept {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// The two neighbour steps across an edge of rotated code c, by its octant.
void NeighbourSteps(std::int64_t c, std::int64_t step[4]) noexcept {
  static constexpr std::int64_t kSteps[4][4] = {
      {-1, 0, 1, 0},
      {1, -1, -1, 1},
      {0, -1, 0, 1},
      {-1, -1, 1, 1},
  };
  // Adding 15 puts the multiples of 32 in the middle of their octants: codes 241 to 16 give octant
  // 0, 17 to 48 octant 1. The mask with 3 folds opposite octants together, since one pair of steps
  // serves both directions; codes 0 and 128 both yield (-1, 0) and (1, 0).
  const std::int64_t k8 = ((c + 15) & 255) >> 5;
  for (int i = 0; i < 4; ++i) step[i] = kSteps[k8 & 3][i];
}

}  // namespace

// Takes a fifth of the positive points, rounded up and held within 100 to 200, and adds the
// negative points at the same ratio. With 750 positive and 300 negative points m is 150, the ratio
// 0.2 and the total 150 + 60 = 210. With few points the ratio exceeds 1, and ShareQuota then
// limits each class to what it has. The positive count must not be 0, because it is the divisor.
CAngleQuota ComputeAngleQuota(std::int64_t positive, std::int64_t negative) noexcept {
  std::int64_t m = (positive + 4) / 5;  // ceil(0.2 p)
  if (m <= 100) m = 100;
  if (m > 200) m = 200;
  const double extra = static_cast<double>(m) / static_cast<double>(positive) * static_cast<double>(negative);
  return {m, static_cast<std::int64_t>(extra) + m};
}

// Gives the rotation from the reference angle to the angle, in radians through orientation and as
// a code of 256 steps per turn. The code is that of the negated rotation: angle pi / 2 with
// reference 0 gives orientation pi / 2 but code 192. Callers add it to point codes and mask with
// 255.
std::int64_t ComputeRotationCode(double angle, double referenceAngle, double* orientation) noexcept {
  const double a = angle < 0.0 ? angle + kTwoPi : angle;
  const double b = referenceAngle > 0.0 ? kTwoPi - referenceAngle : -referenceAngle;
  double theta = a + b;
  if (theta > std::numbers::pi) theta -= kTwoPi;
  if (theta < -std::numbers::pi) theta += kTwoPi;
  if (orientation != nullptr) *orientation = theta;
  double wrapped = std::fmod(-theta, kTwoPi);
  if (wrapped < 0.0) wrapped += kTwoPi;
  // Adding a full turn to a tiny negative value can round to exactly kTwoPi, which belongs to code
  // 0; NaN is sent there too, before the integer cast.
  if (!(wrapped >= 0.0) || wrapped >= kTwoPi) wrapped = 0.0;
  const auto code = static_cast<std::int64_t>(wrapped * 256.0 / kTwoPi);
  return code & 255;
}

// Shares the total evenly over the classes, where a class with few points gives up what it cannot
// fill to the larger ones. The classes are visited by rising count, and each pass lifts all
// classes still open up to the next count. With counts 10 and 50, the rest 0, and a total of 40,
// the first lift gives both 10 and the second gives the larger one 20 more, so they end with 10
// and 30.
void ShareQuota(const std::int64_t counts[64], std::int64_t total, std::int64_t allocation[64]) noexcept {
  std::int64_t order[kClasses];
  for (std::int64_t k = 0; k < kClasses; ++k) {
    order[k] = k;
    allocation[k] = 0;
  }
  std::stable_sort(order, order + kClasses, [&](std::int64_t l, std::int64_t r) { return counts[l] < counts[r]; });
  std::int64_t allocated = 0;
  std::int64_t previous = 0;
  for (std::int64_t j = 0; allocated < total && j < kClasses; ++j) {
    const std::int64_t open = kClasses - j;
    const std::int64_t rest = total - allocated;
    const std::int64_t cap = (counts[order[j]] - previous) * open;
    const std::int64_t share = std::min(rest, cap);
    // Rounding up can take the sum past the total by less than the number of open classes, but d
    // never exceeds the gap to the current count, so no class is allotted more points than it has.
    // With a positive total, each class that has points gets at least one.
    const std::int64_t d = share > 0 ? (share + open - 1) / open : 0;
    for (std::int64_t i = j; i < kClasses; ++i) allocation[order[i]] += d;
    allocated += open * d;
    previous = counts[order[j]];
  }
}

void FillAngleTemplate(CFeatureStage& stage, const CAngleTemplateInput& input) {
  const CGrowArray<CPoint2D>& points = *input.points;
  const CGrowArray<std::uint8_t>& codes = *input.codes;
  const CGrowArray<std::int8_t>& weights = *input.weights;
  const std::int64_t n = points.GetSize();
  if (n == 0) return;

  double theta = 0.0;
  const std::int64_t c0 = ComputeRotationCode(input.angle, input.referenceAngle, &theta);

  double sumX = 0.0;
  double sumY = 0.0;
  std::int64_t positive = 0;
  std::int64_t negative = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    sumX += points[i].x;
    sumY += points[i].y;
    if (weights[i] > 0) ++positive;
    if (weights[i] < 0) ++negative;
  }
  // The centre is rounded before the offsets are taken from it, so the stored offsets and
  // stage.centre refer to the same whole-pixel point.
  const double cx = std::round(sumX / static_cast<double>(n));
  const double cy = std::round(sumY / static_cast<double>(n));
  // Must come before ComputeAngleQuota, which divides by the positive count.
  if (positive == 0) {
    stage.failureCode = kRecordNoUsableItem;
    return;
  }

  const CAngleQuota quota = ComputeAngleQuota(positive, negative);
  std::int64_t histogram[kClasses] = {};
  for (std::int64_t i = 0; i < n; ++i) ++histogram[((codes[i] + c0) & 255) >> 2];
  std::int64_t allocation[kClasses];
  ShareQuota(histogram, quota.total, allocation);
  double step[kClasses];
  for (std::int64_t k = 0; k < kClasses; ++k) {
    // The sampling interval of the class, at least 1 because the allocation never exceeds the
    // histogram count; 1.0 merely avoids a division by zero for empty classes.
    step[k] = allocation[k] != 0 ? static_cast<double>(histogram[k]) / static_cast<double>(allocation[k]) : 1.0;
  }

  CPointBinTable& bins = stage.pointBins;
  bins.SetDimensions(kClasses, 1, false);
  bins.RebuildRowPointers();
  for (std::int64_t k = 0; k < kClasses; ++k) {
    CGrowArray<CPointBinEntry>& row = *bins.At(k, 0);
    row.SetSize(0);
    row.SetGrowStep(std::max<std::int64_t>(1, allocation[k]));
  }
  stage.positiveBinWeights.SetSize(kClasses);
  stage.negativeBinWeights.SetSize(kClasses);
  stage.positiveBinWeights.Fill(0);
  stage.negativeBinWeights.Fill(0);

  const double cosT = std::cos(theta);
  const double sinT = std::sin(theta);
  const double s = input.scale;
  std::int64_t seen[kClasses] = {};
  double next[kClasses] = {};
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t c = (codes[i] + c0) & 255;
    const std::int64_t k = c >> 2;
    // Picks points evenly within each class in their input order. A class with 10 points and an
    // allocation of 4 has step 2.5, so next runs 0, 3, 6, 9 and four points are taken. next always
    // holds a whole number ahead of seen after a pick, which makes the comparison of doubles
    // exact; seen must count skipped points as well.
    const bool taken = static_cast<double>(seen[k]) == next[k];
    if (taken) next[k] = std::ceil(next[k] + step[k]);
    ++seen[k];
    if (!taken) continue;
    const double dx = cx - points[i].x;
    const double dy = cy - points[i].y;
    const std::int16_t x = ToEntryValue((dx * cosT - dy * sinT) * s);
    const std::int16_t y = ToEntryValue((dx * sinT + dy * cosT) * s);
    std::int64_t nb[4];
    NeighbourSteps(c, nb);
    // With polarity 1 the point is filed half a turn away, as if its edge had the opposite
    // direction; class 40 becomes 8.
    const std::int64_t t = input.polarity == 1 ? (k + kHalfClasses) & (kClasses - 1) : k;
    const std::int16_t w = weights[i];
    if (w > 0) {
      stage.positiveBinWeights[t] += w;
    } else {
      stage.negativeBinWeights[t] += -w;
    }
    // The shift rounds downwards, so weight 5 gives 2 but -5 gives -3, and weight 1 leaves its two
    // neighbours with 0.
    const auto half = static_cast<std::int16_t>(w >> 1);
    const CPointBinEntry entries[3] = {
        {Shifted(x + nb[0]), Shifted(y + nb[1]), half},
        {x, y, w},
        {Shifted(x + nb[2]), Shifted(y + nb[3]), half},
    };
    // Filing the point in both adjacent classes as well lets a direction that is off by one class
    // still find it. Each taken point thus adds nine entries, while its weight was added once
    // above, to class t only.
    for (const std::int64_t row : {t, (t + 1) & (kClasses - 1), (t + kClasses - 1) & (kClasses - 1)}) {
      CGrowArray<CPointBinEntry>& list = *bins.At(row, 0);
      for (const CPointBinEntry& e : entries) list.Append(e);
    }
  }

  if (input.polarity == 2 || input.polarity == 3) {
    CGrowArray<CPointBinEntry> former;
    for (std::int64_t j = 0; j < kHalfClasses; ++j) {
      CGrowArray<CPointBinEntry>& low = *bins.At(j, 0);
      CGrowArray<CPointBinEntry>& high = *bins.At(j + kHalfClasses, 0);
      // The high row is copied before it grows; otherwise the low row would receive its own
      // entries back.
      former.Assign(high);
      high.AppendArray(low);
      low.AppendArray(former);
    }
  }

  // The extreme start values never survive: a positive point exists here, so at least one class
  // was sampled and some row has entries.
  std::int64_t bounds[4] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
                            std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t k = 0; k < kClasses; ++k) {
    CGrowArray<CPointBinEntry>& row = *bins.At(k, 0);
    row.SetCapacity(row.GetSize(), true);
    for (std::int64_t e = 0; e < row.GetSize(); ++e) {
      bounds[0] = std::min<std::int64_t>(bounds[0], row[e].x);
      bounds[1] = std::min<std::int64_t>(bounds[1], row[e].y);
      bounds[2] = std::max<std::int64_t>(bounds[2], row[e].x);
      bounds[3] = std::max<std::int64_t>(bounds[3], row[e].y);
    }
  }
  stage.centre[0] = static_cast<std::int64_t>(cx);
  stage.centre[1] = static_cast<std::int64_t>(cy);
  for (int b = 0; b < 4; ++b) stage.entryBounds[b] = bounds[b];

  stage.keptRatio = 1.0 - static_cast<double>(input.rawCount) / static_cast<double>(n);
  stage.ComputeWeightTotals();
  stage.ok = stage.featureCount > 0 ? 1 : 0;
  if (stage.ok != 0) {
    stage.featuresPresent = 1;
  } else {
    stage.failureCode = kRecordNoUsableItem;
  }
  // Set even when ok is 0, so built alone does not mean that the stage has usable features; the
  // early returns above leave without setting it.
  stage.built = 1;

  // Four ninths of the model's area plus one: a 90 x 60 model gives 2401 cells. The negated test
  // turns NaN as well as values below 1 into a single cell.
  double cells = input.width * input.height * 4.0 / 9.0 + 1.0;
  if (!(cells >= 1.0)) cells = 1.0;
  stage.hashArray.Resize(0, true);
  stage.hashArray.SetPageShift(kHashPageShift);
  stage.hashArray.Resize(static_cast<std::int64_t>(cells), true);
}

// Resets the stage first, so a set without model or settings leaves it empty. The point arrays
// live outside the inner block because input only keeps their addresses, which FillAngleTemplate
// reads at the end.
void BuildModelAngleFeatures(CModelEdgeSet& set, CFeatureStage& stage) {
  stage.Reset();
  if (set.model == nullptr || set.settings == nullptr) return;
  CGeoSearchSettings& settings = *set.settings;
  CGeoModel& model = *set.model;
  const std::int64_t level = settings.GetWorkingFirstLevel();
  stage.collectionLevel = level;

  CAngleTemplateInput input;
  CGrowArray<CPoint2D> points;
  CGrowArray<std::uint8_t> codes;
  CGrowArray<std::int8_t> weights;
  {
    CWorkingLevelRestore restore(settings, settings.GetWorkingLastLevel());
    CModelEdgeSet work;
    input.rawCount = CollectModelPoints(set, stage, work, points, codes, weights, level);
  }
  input.points = &points;
  input.codes = &codes;
  input.weights = &weights;
  input.angle = model.GetSearchAngle();
  input.referenceAngle = model.GetReferenceAngle();
  input.scale = model.GetReferenceScale();
  input.polarity = model.GetPolarityMode();
  if (model.IsSynthetic()) {
    input.width = model.GetBoxWidth();
    input.height = model.GetBoxHeight();
  } else {
    input.width = model.GetWidth();
    input.height = model.GetHeight();
  }
  FillAngleTemplate(stage, input);
}

// ---- The rotation table of the third mode ---------------------------------------------------------

void EraseAngleEntries(CGrowArray<CRotationTableEntry>& entries, std::int64_t first, std::int64_t count) {
  // Closes the gap by moving the later entries down, which keeps their order. A count past the end
  // is cut to what is there, and a start outside the array changes nothing.
  const std::int64_t size = entries.GetSize();
  if (first < 0 || count <= 0 || first >= size) return;
  count = std::min(count, size - first);
  for (std::int64_t i = first; i + count < size; ++i) entries[i] = entries[i + count];
  entries.SetSize(size - count, true, false);
}

namespace {

constexpr double kRotationStep = kTwoPi / 64.0;
constexpr std::int32_t kDistancePageShift = 5;

CRotationTableEntry Exchanged(const CRotationTableEntry& e) noexcept {
  return {e.segment, e.secondX, e.secondY, e.firstX, e.firstY};
}

// Cells c and c + 32 of every row take each other's entries with the end-point vectors exchanged;
// with polarity 1 they keep only those (the pieces reversed), otherwise both.
void ExchangePolarity(CRotationTable& table, std::int64_t polarity) {
  CGrowArray<CRotationTableEntry> low;
  CGrowArray<CRotationTableEntry> high;
  for (std::int64_t row = 0; row < kClasses; ++row) {
    for (std::int64_t c = 0; c < kHalfClasses; ++c) {
      CGrowArray<CRotationTableEntry>& a = *table.At(row, c);
      CGrowArray<CRotationTableEntry>& b = *table.At(row, c + kHalfClasses);
      // Both cells are copied first, since each one grows while the other still needs its former
      // content.
      low.Assign(a);
      high.Assign(b);
      for (std::int64_t i = 0; i < low.GetSize(); ++i) b.Append(Exchanged(low[i]));
      for (std::int64_t i = 0; i < high.GetSize(); ++i) a.Append(Exchanged(high[i]));
      if (polarity == 1) {
        // Works because the exchanged entries were appended behind the originals: with 3 entries
        // in a and 2 in b, a holds 5, and erasing the first 3 leaves the 2 that came from b.
        EraseAngleEntries(a, 0, low.GetSize());
        EraseAngleEntries(b, 0, high.GetSize());
      }
    }
  }
}

// Sorts the entries of each cell into lists by the distance of their piece from the centre. The
// lists hold pointers into the cells, so the table must be complete before this runs; a cell that
// grows or moves later would leave them dangling.
void BuildDistanceIndex(CRotationTable& table, CDistanceIndex& index) {
  for (std::int64_t row = 0; row < kClasses; ++row) {
    for (std::int64_t column = 0; column < kClasses; ++column) {
      CGrowArray<CRotationTableEntry>& cell = *table.At(row, column);
      CPagedArray<CRotationEntryList>& lists = *index.At(row, column);
      for (std::int64_t i = 0; i < cell.GetSize(); ++i) {
        const float distance = cell[i].segment->centreDistance;
        // Each list covers two units of distance: 7.9 is cut to 7 and goes to list 3. NaN,
        // negative and huge distances go to list 0, which keeps the cast defined and the list
        // array small.
        const std::int64_t u = distance >= 0.0f && distance < 1.0e15f ? static_cast<std::int64_t>(distance) >> 1 : 0;
        if (lists.GetSize() <= u) {
          if (lists.GetPageCount() == 0) lists.SetPageShift(kDistancePageShift);
          lists.Resize(u + 1, false);
        }
        lists.At(u)->Append(&cell[i]);
      }
    }
  }
}

// The own tables of the stage from the model's pieces at the level; false without a positively
// weighted length.
bool BuildOwnTables(CModelEdgeSet& set, CFeatureStage& stage, CModelEdgeSet& work, std::int64_t level, double meanX,
                    double meanY, double scale, std::int64_t polarity) {
  CGrowArray<CPieceEnds> ends;
  CGrowArray<std::uint8_t> codes;
  CGrowArray<std::int16_t> weights;
  CGrowArray<std::int64_t> lengths;
  CollectModelSegments(set, stage, work, ends, codes, weights, lengths, level);
  std::int64_t positiveLength = 0;
  for (std::int64_t k = 0; k < ends.GetSize(); ++k) {
    if (weights[k] > 0) positiveLength += lengths[k];
  }
  // Checked before the stage's own tables are emptied and sized.
  if (positiveLength == 0) return false;
  CRotationTable& table = stage.ownRotationTable;
  CDistanceIndex& index = stage.ownDistanceIndex;
  table.SetDimensions(kClasses, kClasses, false);
  table.RebuildRowPointers();
  index.SetDimensions(kClasses, kClasses, false);
  index.RebuildRowPointers();
  for (std::int64_t row = 0; row < kClasses; ++row) {
    for (std::int64_t column = 0; column < kClasses; ++column) {
      table.At(row, column)->SetSize(0);
      index.At(row, column)->Resize(0, true);
    }
  }
  // Sized once, before the loop, because the table entries keep the addresses of these records.
  // Pieces of negative weight are skipped but keep their slot, so record k belongs to piece k.
  stage.ownSegmentRecords.SetSize(ends.GetSize());
  for (std::int64_t k = 0; k < ends.GetSize(); ++k) {
    if (weights[k] < 0) continue;
    const CPieceEnds& e = ends[k];
    const double dx = e.second.x - e.first.x;
    const double dy = e.second.y - e.first.y;
    const double px = meanX - e.first.x;
    const double py = meanY - e.first.y;
    const double d2 = dx * dx + dy * dy;
    // The distance from the mean to the line through the piece, by Pythagoras: for a piece from
    // (0, 0) to (10, 0) and mean (3, 4), proj is 3 and the distance sqrt(25 - 9) = 4. A piece of
    // zero length uses the distance to its first end. The max guards the root against a slightly
    // negative rounding result.
    const double proj = d2 > 0.0 ? (px * dx + py * dy) / std::sqrt(d2) : 0.0;
    const double distance = std::sqrt(std::max(0.0, px * px + py * py - proj * proj));
    CStageSegmentRecord& record = stage.ownSegmentRecords[k];
    record.weight = weights[k];
    record.scaledLength = Shifted(static_cast<std::int64_t>(std::ceil(static_cast<double>(lengths[k]) * scale)));
    record.centreDistance = static_cast<float>(distance * scale);
    // The vectors from both ends to the mean are kept in polar form, so that each rotation below
    // only adds to the angle.
    const double a1 = std::atan2((meanY - e.first.y) * scale, (meanX - e.first.x) * scale);
    const double r1 = std::hypot((meanX - e.first.x) * scale, (meanY - e.first.y) * scale);
    const double a2 = std::atan2((meanY - e.second.y) * scale, (meanX - e.second.x) * scale);
    const double r2 = std::hypot((meanX - e.second.x) * scale, (meanY - e.second.y) * scale);
    // Rounds the code to the nearest class instead of cutting it: 5 gives class 1, 6 gives class
    // 2, and 254 wraps round to class 0.
    const std::int64_t bin = ((static_cast<std::int64_t>(codes[k]) + 2) >> 2) & 63;
    for (std::int64_t j = 0; j < kClasses; ++j) {
      const double turn = static_cast<double>(j) * kRotationStep;
      // The row is the rotation and the column the direction class after it, so a piece of class
      // 60 stands in column 60 of row 0 and column 1 of row 5. Each piece has one entry in every
      // row.
      table.At(j, (bin + j) % kClasses)
          ->Append(CRotationTableEntry{&record, r1 * std::cos(a1 + turn), r1 * std::sin(a1 + turn),
                                       r2 * std::cos(a2 + turn), r2 * std::sin(a2 + turn)});
    }
  }
  // Has to precede the distance index, because the exchange appends to and erases from the cells
  // whose entries the index points at.
  if (polarity >= 1 && polarity <= 3) ExchangePolarity(table, polarity);
  BuildDistanceIndex(table, index);
  return true;
}

}  // namespace

// Builds the piece tables for the stage at position model in the list. Without points or a usable
// piece it returns early with built not set by this call, before the hash array is sized.
void BuildModelAngleTable(CModelEdgeSet& set, CLinkedList<CFeatureStage>& stages, std::int64_t model, CFeatureStage& lastStage,
                          CLinkedList<CModelEdgeSet>& lastLevelList, CPreprocessTables& tables,
                          CMinimumLengthTrial measureMinimumLength) {
  if (model < 0 || model >= stages.GetCount()) return;
  CFeatureStage& stage = stages.PayloadAtIndex(model);
  stage.Reset();
  if (set.model == nullptr || set.settings == nullptr) return;
  CGeoSearchSettings& settings = *set.settings;
  CGeoModel& geoModel = *set.model;
  const std::int64_t first = settings.GetWorkingFirstLevel();
  const std::int64_t last = settings.GetWorkingLastLevel();
  // With own tables the pieces come from the stage's own pyramid level; otherwise all stages
  // collect at the last level, which is what makes the tables shareable.
  const bool own = settings.GetSearchMode() == 2 || !settings.IsTableSharingOn();
  const std::int64_t level = own ? stage.pyramidLevel : last;
  stage.collectionLevel = level;
  // 1., 2. The points and their mean.
  CGrowArray<CPoint2D> points;
  CGrowArray<std::uint8_t> codes;
  CGrowArray<std::int8_t> weights;
  CModelEdgeSet work;
  const std::int64_t raw = CollectModelPoints(set, stage, work, points, codes, weights, level);
  const std::int64_t n = points.GetSize();
  if (n == 0) return;
  double meanX = 0.0;
  double meanY = 0.0;
  for (std::int64_t k = 0; k < n; ++k) {
    meanX += points[k].x;
    meanY += points[k].y;
  }
  meanX /= static_cast<double>(n);
  meanY /= static_cast<double>(n);
  // The stored centre is the mean cut towards zero and held to 16 bits, 12.7 giving 12; the tables
  // below are made from the uncut mean.
  stage.centre[0] = Shifted(static_cast<std::int64_t>(meanX));
  stage.centre[1] = Shifted(static_cast<std::int64_t>(meanY));
  const double scale = geoModel.GetReferenceScale();
  if (stage.pyramidLevel == last || own) {
    // 3. Own build.
    if (!BuildOwnTables(set, stage, work, level, meanX, meanY, scale, geoModel.GetPolarityMode())) {
      stage.featureCount = -1;
      stage.negativeWeightTotal = -1;
      stage.ok = 0;
      stage.failureCode = kRecordNoUsableItem;
      return;
    }
    // The stage searches with its own tables (its points were collected at its own level).
    ComputeDisplacementBounds(stage, work, stage.ownRotationTable);
    stage.built = 1;
  } else if (lastStage.built != 0) {
    // 4. Shared build: the last-level stage's tables.
    stage.rotationTable = lastStage.rotationTable;
    // Nothing is rebuilt here: the stage refers to the tables of lastStage, which must therefore
    // stay alive and unchanged while this stage is in use.
    stage.distanceIndex = lastStage.distanceIndex;
    stage.segmentRecords = lastStage.segmentRecords;
    ComputeDisplacementBounds(stage, work, *lastStage.rotationTable);
    stage.built = 1;
  }
  // Runs for the stage at the first working level only, and after its tables exist.
  if (stage.built != 0 && stage.pyramidLevel == first) {
    measureMinimumLength(set, lastLevelList, work, tables, stages, model);
  }
  // 5.
  stage.finestUsefulLevel = last;
  const double g = geoModel.GetPreprocessScale();
  // Finds the highest level whose scale, halved per level above the last, is still at least g.
  // With last 0, first 4 and g = 0.3, the levels 4, 3 and 2 give 0.0625, 0.125 and 0.25, and level
  // 1 with 0.5 is chosen. For g above 1 no level fits and the last one stays.
  for (std::int64_t l = first; l >= last; --l) {
    if (g <= std::ldexp(1.0, -static_cast<int>(l - last))) {
      stage.finestUsefulLevel = l;
      break;
    }
  }
  stage.keptRatio = 1.0 - static_cast<double>(raw) / static_cast<double>(n);
  double cells = (geoModel.IsSynthetic() ? geoModel.GetBoxWidth() * geoModel.GetBoxHeight()
                                         : geoModel.GetWidth() * geoModel.GetHeight()) *
                     4.0 / 9.0 +
                 1.0;
  // NaN, values below 1 and areas too large for a sensible array all fall back to one cell.
  if (!(cells >= 1.0 && cells < 1.0e12)) cells = 1.0;
  stage.hashArray.Resize(0, true);
  stage.hashArray.SetPageShift(kHashPageShift);
  stage.hashArray.Resize(static_cast<std::int64_t>(cells), true);
}
