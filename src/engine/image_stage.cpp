/*
 * Defines a model from an image by trying regions around its best-scored edge chains until one
 * trial model is found again in that image as often as wanted. Prepare drives the work in a fixed
 * order: inner image, edges, scores, then the search, which ranks and groups the chains and hands
 * the groups to CStageTrial. The chain and piece records point at each other and at data held by
 * the edge set, so neither the edges nor the record arrays may be rebuilt between scoring and the
 * end of the search. The shared region is refilled by each trial; an accepted trial leaves it
 * filled, and Prepare copies the definition out of it.
 */
#include "engine/image_stage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/edge_segment.h"
#include "models/model_kinds.h"
#include "models/model_settings.h"
#include "matching/model_source.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/imaging.h"
#include "zor/trace.h"
#include "zorkel/zorkel.h"

namespace {

// The limit of the exponent of the scores' logistic.
constexpr double kLogisticLimit = 308.25471555;
// Regions of a trial model: at most this wide and high, at least this.
constexpr std::int64_t kLargestRegionSide = 1024;
constexpr std::int64_t kSmallestRegionSide = 16;
// A piece shorter than this has no direction for the suppression box.
constexpr double kShortestBoxPiece = 1e-12;
// Crossing coordinates below this in magnitude count as 0.
constexpr double kCrossingSnap = 0.0001;

// Zeroing the id makes a second call harmless, which Clear relies on because it runs before each
// extraction, after each rejected trial and again on destruction.
void FreeIfSet(zor::ZorId& id) {
  if (id != 0) zor::FreeBuffer(id);
  id = 0;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The value must fit the integer type, so
// Prepare tests its displacements before it rounds them.
std::int64_t RoundAway(double v) { return static_cast<std::int64_t>(std::round(v)); }

// 1 - 1 / (1 + exp(min(x, limit))).
double RisingLogistic(double x) { return 1.0 - 1.0 / (1.0 + std::exp(std::min(x, kLogisticLimit))); }

// The mean, and the sample standard deviation from the sums (0 for fewer than 2 values).
struct CSpread {
  double mean = 0.0;
  double deviation = 0.0;
  // m / (s + m) when m > DBL_EPSILON, else 1.
  double Contrast() const { return mean > DBL_EPSILON ? mean / (deviation + mean) : 1.0; }
};

// Works from running sums, so callers need one pass over their values. For the values 2 and 4 the
// sums are 6 and 20: the mean is 3 and the deviation sqrt((2 * 20 - 36) / 2) = 1.41, which gives a
// contrast of 3 / 4.41 = 0.68. The fabs keeps a difference that rounding made slightly negative
// from turning the root into a NaN.
CSpread SpreadOf(double sum, double sumOfSquares, std::int64_t n) {
  CSpread spread;
  if (n > 0) spread.mean = sum / static_cast<double>(n);
  if (n >= 2) {
    const double nd = static_cast<double>(n);
    spread.deviation = std::sqrt(std::fabs(nd * sumOfSquares - sum * sum) / (nd * (nd - 1.0)));
  }
  return spread;
}

double Power4(double v) {
  const double s = v * v;
  return s * s;
}

// The copy of a buffer in a new buffer that takes over its system, bands, size, type and
// attribute; 0 for none.
zor::ZorId CopyLike(zor::ZorId source) {
  if (source == 0) return 0;
  const zor::ZorId copy = zor::AllocateBandBuffer(
      zor::InquireBuffer(source, zor::kBufferSystem), zor::InquireBuffer(source, zor::kBufferBands),
      zor::InquireBuffer(source, zor::kBufferSizeX), zor::InquireBuffer(source, zor::kBufferSizeY),
      zor::InquireBuffer(source, zor::kBufferType), zor::InquireBuffer(source, zor::kBufferAttribute));  // 129, 110
  // The copy has its own memory, so it outlives the region's child buffers, which are freed right
  // after the model gets it. A failed allocation is passed on as 0.
  if (copy != 0) zor::CopyBuffer(source, copy);
  return copy;
}

}  // namespace

// ---- Supporting operations ------------------------------------------------------------------------------

zor::ZorId CreateRegionChild(zor::ZorId system, zor::ZorId image, std::int64_t x, std::int64_t y, std::int64_t w,
                             std::int64_t h) {
  zor::ZorId child = zor::AllocateRegionChild(image, x, y, w, h);
  if (child == 0) return 0;
  if (zor::InquireBuffer(child, zor::kBufferMemoryOwner) == 0) {
    const zor::ZorId copy = zor::AllocateBuffer(system, w, h, zor::kTypeUnsigned8, kModelBufferAttribute);  // 109
    if (copy != 0) zor::CopyBuffer(child, copy);
    // The child is released whether or not the copy could be made, so a failure returns 0 and
    // leaves nothing behind.
    zor::FreeBuffer(child);
    child = copy;
    if (child == 0) return 0;
  }
  // Logged after the possible swap, so the trace names the buffer that the caller really receives.
  zor::LogTraceRecord(image, child, x, y);
  return child;
}

bool SegmentsIntersect(const CPoint2D& p0, const CPoint2D& p1, const CPoint2D& q0, const CPoint2D& q1) {
  CPoint2D c{0.0, 0.0};
  if (IntersectLines(p0, p1, q0, q1, c) == 0) return false;
  // A crossing on an axis can come out as a tiny non-zero number such as 1e-17. For a segment
  // whose y is exactly 0 at both ends, the inclusive bounds test below would then fail, so such
  // coordinates are set to 0 first.
  if (std::fabs(c.x) < kCrossingSnap) c.x = 0.0;
  if (std::fabs(c.y) < kCrossingSnap) c.y = 0.0;
  auto within = [&](const CPoint2D& a, const CPoint2D& b) {
    return c.x >= std::min(a.x, b.x) && c.x <= std::max(a.x, b.x) && c.y >= std::min(a.y, b.y) &&
           c.y <= std::max(a.y, b.y);
  };
  return within(p0, p1) && within(q0, q1);
}

bool PieceTouchesBox(const CPoint2D& a0, const CPoint2D& a1, const CPoint2D& b0, const CPoint2D& b1, double w) {
  const double bx = b1.x - b0.x;
  const double by = b1.y - b0.y;
  const double length = std::sqrt(bx * bx + by * by);
  // Written as a negated comparison so that a NaN length is refused too, before the division by
  // the length.
  if (!(length >= kShortestBoxPiece)) return false;
  double phi = std::asin(-by / length);
  if (bx < 0.0) phi = std::numbers::pi - phi;
  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double cx = (b0.x + b1.x) / 2;
  const double cy = (b0.y + b1.y) / 2;
  // A piece of length 20 gets a half length of 8. The shortening keeps pieces that merely meet at
  // a common end from counting as touching there.
  const double halfLength = length / 2 - 2.0;
  const double halfWidth = w / 2;
  auto toBox = [&](const CPoint2D& p) {
    const double dx = p.x - cx;
    const double dy = p.y - cy;
    return CPoint2D{s * dy + c * dx, c * dy - s * dx};
  };
  const CPoint2D u0 = toBox(a0);
  const CPoint2D u1 = toBox(a1);
  auto inside = [&](const CPoint2D& p) {
    return p.x >= -halfLength && p.x <= halfLength && p.y >= -halfWidth && p.y <= halfWidth;
  };
  // A piece that lies wholly inside the box crosses none of its sides, so the ends are tested
  // first; the loop below then finds a piece that passes through with both ends outside.
  if (inside(u0) || inside(u1)) return true;
  const CPoint2D corners[4] = {{-halfLength, -halfWidth}, {halfLength, -halfWidth}, {halfLength, halfWidth},
                               {-halfLength, halfWidth}};
  for (int k = 0; k < 4; ++k) {
    if (SegmentsIntersect(u0, u1, corners[k], corners[(k + 1) % 4])) return true;
  }
  return false;
}

double ComputeChainMeanScore(const CStageChainRecord& chain) {
  const std::int64_t n = chain.pieces.GetSize();
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (const CStagePieceRecord* piece : chain.pieces) sum += piece->score;
  return sum / static_cast<double>(n);
}

bool CompareChainRecordsByScore(const CStageChainRecord* a, const CStageChainRecord* b) {
  // Scores this close count as equal in both directions, so the stable sort leaves equal chains in
  // their order in the edge set.
  if (std::fabs(a->meanPieceScore - b->meanPieceScore) <= DBL_EPSILON) return false;
  return a->meanPieceScore > b->meanPieceScore;
}

// Compares rankedScore and not score, so SuppressSimilarPieces has to fill rankedScore before it
// sorts.
bool ComparePieceRecordsByScore(const CStagePieceRecord* a, const CStagePieceRecord* b) {
  if (std::fabs(a->rankedScore - b->rankedScore) <= DBL_EPSILON) return false;
  return a->rankedScore > b->rankedScore;
}

// ---- CStageRegion ----------------------------------------------------------------------------------------

void CStageRegion::Clear() {
  // The box, the stage results and the valid flag are kept on purpose: BuildStageEdges sets the
  // stage results once, and they must survive the Clear of each trial.
  labels.SetSize(0);
  x.SetSize(0);
  y.SetSize(0);
  codes.SetSize(0);
  FreeIfSet(regionImage);
  FreeIfSet(companion8);
  FreeIfSet(companion16);
}

// Runs over the selection twice: first for the bounding box and the number of points, then, once
// the size is accepted and the buffers exist, to fill the point arrays. Any non-zero return leaves
// the point arrays empty, and a refusal for size leaves the box as it was.
std::int32_t CStageRegion::Extract(const CStageChainLists& selection, const CModelSource* source,
                                   std::int64_t margin, zor::ZorId innerImage, std::int64_t innerSizeX,
                                   std::int64_t innerSizeY) {
  Clear();
  std::int64_t xMin = INT64_MAX;
  std::int64_t yMin = INT64_MAX;
  std::int64_t xMax = INT64_MIN;
  std::int64_t yMax = INT64_MIN;
  std::int64_t total = 0;
  for (const CStageChainList& list : selection) {
    for (const CStageChainRecord* record : list) {
      for (const CChainIntPoint& p : record->chain->intPoints) {
        xMin = std::min(xMin, p.x);
        yMin = std::min(yMin, p.y);
        xMax = std::max(xMax, p.x);
        yMax = std::max(yMax, p.y);
      }
      total += record->chain->GetPointCount();
    }
  }
  // An empty selection, or chains without integer points, would leave the bounds at their extreme
  // start values; returning here keeps the margin arithmetic below from overflowing on them.
  if (total == 0 || xMin > xMax) return kRegionTooSmall;
  const std::int64_t x0 = std::max<std::int64_t>(0, xMin - margin);
  const std::int64_t y0 = std::max<std::int64_t>(0, yMin - margin);
  // With a margin of 5, points from 100 to 130 give x0 = 95 and x1 = 140, so a width of 46, unless
  // the inner image ends earlier.
  const std::int64_t x1 = std::min(innerSizeX - 1, xMax + 2 * margin);
  const std::int64_t y1 = std::min(innerSizeY - 1, yMax + 2 * margin);
  const std::int64_t width = x1 - x0 + 1;
  const std::int64_t height = y1 - y0 + 1;
  if (width > kLargestRegionSide || height > kLargestRegionSide) return kRegionTooLarge;
  if (width < kSmallestRegionSide || height < kSmallestRegionSide) return kRegionTooSmall;

  box[0] = x0;
  box[1] = y0;
  box[2] = width;
  box[3] = height;
  regionImage = CreateRegionChild(system, innerImage, x0, y0, width, height);
  if (regionImage == 0) return kRegionTooSmall;
  const zor::ZorId calibration = zor::AttachedCalibration(regionImage);
  // The cast gives null for a null source and for a source of another kind; the companions then
  // stay 0, as Clear left them. When present they are cut at the same box as the region image, so
  // a position means the same pixel in all three.
  const auto* raster = dynamic_cast<const CRasterModelSource*>(source);
  if (raster != nullptr && raster->angleChild != 0) {
    companion8 = zor::AllocateRegionChild(raster->angleChild, x0, y0, width, height);
  }
  if (raster != nullptr && raster->magnitudeChild != 0) {
    companion16 = zor::AllocateRegionChild(raster->magnitudeChild, x0, y0, width, height);
  }

  // Sized with the sum of the same GetPointCount values that bound the loops below, so k ends
  // exactly at total and the writes need no check.
  labels.SetSize(total);
  x.SetSize(total);
  y.SetSize(total);
  codes.SetSize(total);
  std::int64_t k = 0;
  // The label is the chain's place in the selection, repeated for each of its points: a chain of 3
  // points followed by one of 2 gives 0, 0, 0, 1, 1. It goes up for a chain without points as
  // well.
  std::int64_t running = 0;
  for (const CStageChainList& list : selection) {
    for (const CStageChainRecord* record : list) {
      const CEdgeChain& chain = *record->chain;
      const std::int64_t n = chain.GetPointCount();
      for (std::int64_t i = 0; i < n; ++i) {
        double px = chain.points[i].x;
        double py = chain.points[i].y;
        if (calibration != 0) {
          // World points of a calibrated stage back to region pixels.
          double record[2] = {px, py};
          if (zor::ConvertPointRecords(regionImage, zor::kConvertInterleaved | zor::kWorldToPixel, 1,
                                       record)) {
            px = record[0];
            py = record[1];
          }
        } else {
          // Without a calibration the points are inner-image pixels, so only the box corner is
          // taken off: 103.5 with x0 = 95 becomes 8.5. The calibrated branch does not subtract,
          // because the conversion already goes through the region image itself.
          px -= static_cast<double>(x0);
          py -= static_cast<double>(y0);
        }
        labels[k] = running;
        x[k] = px;
        y[k] = py;
        // A chain may carry fewer direction codes than points; the points beyond them get code 0.
        codes[k] = i < chain.directionCodes.GetSize() ? chain.directionCodes[i] : 0;
        ++k;
      }
      ++running;
    }
  }
  valid = 1;
  return 0;
}

// ---- CImageStageWork -------------------------------------------------------------------------------------

CImageStageWork::CImageStageWork(zor::ZorId system, CGeoContext* owner)
    : ownerContext(owner), system(system), settings(std::make_unique<CGeoSearchSettings>(system)),
      region(system) {}

// The region's buffers can be children of the inner image and of the images held by the edge
// source, so they are freed before both.
CImageStageWork::~CImageStageWork() {
  region.Clear();
  FreeIfSet(innerImage);
  edges.Clear();
}

// Works through the stage and hands the result to the model only when a trial succeeded. The
// source image is neither changed nor freed; the inner image made here is freed before the normal
// return, whatever the code.
std::int32_t CImageStageWork::Prepare(zor::ZorId source, CGeoAutoDefineModel* target, double displacementX,
                                      double displacementY) {
  if (target == nullptr) return kStageNoModel;
  model = target;
  edges.Clear();
  image = source;
  const std::int64_t sizeX = zor::InquireBuffer(image, zor::kBufferSizeX);
  const std::int64_t sizeY = zor::InquireBuffer(image, zor::kBufferSizeY);
  // A displacement that leaves nothing of a side, or is no number, goes before it is rounded to an
  // integer (it would not fit one).
  if (!(2.0 * std::fabs(displacementX) < static_cast<double>(sizeX))) return kStageTooNarrow;
  if (!(2.0 * std::fabs(displacementY) < static_cast<double>(sizeY))) return kStageTooLow;
  marginX = RoundAway(std::fabs(displacementX));
  marginY = RoundAway(std::fabs(displacementY));
  // The doubled displacement is rounded once, not each margin: 10.4 on a width of 640 gives a
  // margin of 10 and a width of 640 - 21 = 619, so the right side loses one pixel more than the
  // left.
  const std::int64_t w = sizeX - RoundAway(2.0 * std::fabs(displacementX));
  const std::int64_t h = sizeY - RoundAway(2.0 * std::fabs(displacementY));
  // Rounding can still use up the whole side after the test above has passed: with a width of 20
  // and a displacement of 9.8, 19.6 is below 20 but rounds to 20 and leaves 0.
  if (w < 1) return kStageTooNarrow;
  if (h < 1) return kStageTooLow;

  FreeIfSet(innerImage);
  innerImage = CreateRegionChild(system, image, marginX, marginY, w, h);
  if (innerImage == 0) return kStageEdgesFailed;
  innerSizeX = zor::InquireBuffer(innerImage, zor::kBufferSizeX);
  innerSizeY = zor::InquireBuffer(innerImage, zor::kBufferSizeY);

  std::int32_t r = BuildStageEdges();
  if (r == 0) {
    ScorePieces();
    r = SearchCandidates();
  }
  if (r == 0) {
    // The region still holds the accepted trial's data here. Its box is relative to the inner
    // image, so the margins are added to get the position in the source image: x0 = 95 with a
    // margin of 10 becomes 105.
    model->SetSourcePoints(region.labels.GetSize(), region.labels.GetData(), region.x.GetData(), region.y.GetData(),
                           region.codes.GetData(), region.regionImage, static_cast<double>(region.box[0] + marginX),
                           static_cast<double>(region.box[1] + marginY), static_cast<double>(region.box[2]),
                           static_cast<double>(region.box[3]), true);
    model->SetWorkImage16(CopyLike(region.companion16));
    model->SetWorkImage8(CopyLike(region.companion8));
    const zor::ZorId modelImage = zor::AllocateBuffer(system, region.box[2], region.box[3], zor::kTypeUnsigned8,
                                                      kModelBufferAttribute);
    if (modelImage != 0) zor::CopyBuffer(region.regionImage, modelImage);
    model->SetModelImage(modelImage);
    model->SetStageResult(0, region.stageResults[0]);
    model->SetStageResult(1, region.stageResults[1]);
    // Only now may the region go, since the calls above read its arrays and buffers. It must also
    // be emptied before the inner image, its possible parent, is freed.
    region.Clear();
  }
  FreeIfSet(innerImage);
  return r;
}

// Prepares private settings, extracts the edges with them, then builds one record per chain and
// one per piece. The settings must be complete before edges.Bind and edges.Prepare, and the
// segments must be rebuilt before the pieces are counted.
std::int32_t CImageStageWork::BuildStageEdges() {
  const CGeoSearchSettings& own = ownerContext != nullptr ? ownerContext->GetSettings() : *settings;
  // The overrides below go into the stage's own copy, so the owner's settings stay untouched.
  // Without an owner the two are the same object and nothing is copied.
  if (&own != settings.get()) own.CopyTo(settings.get());
  settings->SetWorkingScale(1.0);
  settings->SetAspectRatio(1.0);
  settings->SetTargetKind(kTargetKindImage);
  // The stage's points stay in the inner image's own units: world units without a further scale
  // or offset when it is calibrated.
  settings->SetCalibratedPixelScale(1.0);
  settings->SetWorldOrigin(0.0, 0.0);
  settings->SetCalibrationCarrier(zor::AttachedCalibration(innerImage) != 0 ? innerImage : 0);  // 1222, query 4
  CSizeStatistics statistics = settings->GetSizeStatistics();
  // The span follows the model's nominal scale, and the same number serves as the tolerance pair:
  // a nominal scale of 1.5 gives 3 for both.
  const double span = 2.0 * model->GetNominalScale();
  statistics.matchingSpan = span;
  settings->SetSizeStatistics(statistics);
  settings->SetTolerancePair(span * 1.0);

  edges.Bind(settings.get(), nullptr, nullptr);
  const std::int32_t status = edges.Prepare(innerImage, true);
  // A failure that left no chains is reported as an image without edges; one that left some is
  // reported as a failed extraction.
  if (status != 0) return edges.allChains.IsEmpty() ? kStageNoEdges : kStageEdgesFailed;
  chainCount = edges.allChains.GetSize();
  if (chainCount == 0) return kStageNoEdges;
  const double threshold = edges.chainSource.Get() != nullptr ? static_cast<double>(edges.chainSource->lowThreshold)
                                                              : 0.0;
  region.stageResults[0] = threshold;
  region.stageResults[1] = threshold;
  edges.RebuildSegments();

  chainRecords.SetSize(0);
  // The array gets its final size before any address is taken. Piece records and the sorted list
  // keep pointers to these elements, so it must not be resized while they are in use; the same
  // holds for pieceRecords below.
  chainRecords.SetSize(chainCount);
  pieceTotal = 0;
  for (std::int64_t c = 0; c < chainCount; ++c) {
    CEdgeChain* chain = edges.allChains[c];
    chainRecords[c].chain = chain;
    if (chain->closed >= 128) chain->UpdateClosedFlag();
    const std::int64_t index = chain->chainIndex;
    if (index >= 0 && index < edges.chainSegments.GetSize()) pieceTotal += edges.chainSegments[index].GetSize();
  }
  if (pieceTotal == 0) return kStageNoEdges;

  pieceRecords.SetSize(0);
  pieceRecords.SetSize(pieceTotal);
  std::int64_t k = 0;
  for (std::int64_t c = 0; c < chainCount; ++c) {
    CStageChainRecord& record = chainRecords[c];
    const std::int64_t index = record.chain->chainIndex;
    // This is the same index test as in the counting loop, so k cannot pass pieceTotal. A skipped
    // chain keeps an empty piece list, and its mean score is later 0.
    if (index < 0 || index >= edges.chainSegments.GetSize()) continue;
    for (CEdgeSegment* piece : edges.chainSegments[index]) {
      CStagePieceRecord& p = pieceRecords[k++];
      p.piece = piece;
      p.chain = &record;
      // A piece without a junction entry keeps null vertices. The scoring methods treat those as a
      // neighbour length and an angle of 0. Entry 1 belongs to the start and entry 0 to the end.
      if (piece->index >= 0 && piece->index < edges.featureJunctions.GetSize()) {
        p.startVertex = edges.featureJunctions[piece->index].entry[1];
        p.endVertex = edges.featureJunctions[piece->index].entry[0];
      }
      record.pieces.Append(&p);
    }
  }
  return 0;
}

// The four scoring steps each fill their own terms and must all run before the sum. The weights
// add up to 1 and each term lies between 0 and 1, so the score does too, which the factor 1 -
// score in the suppression needs. Two right-angled corners with all other terms at 0.5 give 0.1 +
// 0.1 + 0.15 + 0.15 = 0.5.
void CImageStageWork::ScorePieces() {
  ScoreNeighbourLengths();
  ScoreCorners();
  ScoreChainContrast();
  ScoreChainSizes();
  for (CStagePieceRecord& p : pieceRecords) {
    p.score = 0.2 * p.startCornerTerm * p.startLengthTerm + 0.2 * p.endCornerTerm * p.endLengthTerm +
              0.3 * p.chain->contrastScore + 0.3 * p.chain->sizeScore;
  }
  SuppressSimilarPieces();
}

// Rates the neighbour at each end against the mean length of all pieces. For pieces of 10 and 30
// the mean is 20 and the contrast 20 / (14.14 + 20) = 0.59, so a neighbour of 30 gets the logistic
// of about 5.9, close to 1, while a missing one counts as length 0 and gets almost 0.
void CImageStageWork::ScoreNeighbourLengths() {
  double sum = 0.0;
  double squares = 0.0;
  for (const CStagePieceRecord& p : pieceRecords) {
    sum += p.piece->length;
    squares += p.piece->length * p.piece->length;
  }
  const CSpread spread = SpreadOf(sum, squares, pieceRecords.GetSize());
  const double c = spread.Contrast();
  for (CStagePieceRecord& p : pieceRecords) {
    const double dStart = p.startVertex != nullptr ? p.startVertex->neighbourLength : 0.0;
    const double dEnd = p.endVertex != nullptr ? p.endVertex->neighbourLength : 0.0;
    p.startLengthTerm = RisingLogistic((dStart - spread.mean) * c);
    p.endLengthTerm = RisingLogistic((dEnd - spread.mean) * c);
  }
}

// The fourth power favours corners near a right angle: 90 degrees gives 1, 45 degrees only 0.25,
// and a straight continuation 0. An end without a vertex also gives 0, which removes that end's
// whole share of the score.
void CImageStageWork::ScoreCorners() {
  for (CStagePieceRecord& p : pieceRecords) {
    p.startCornerTerm = Power4(std::sin(p.startVertex != nullptr ? p.startVertex->angle : 0.0));
    p.endCornerTerm = Power4(std::sin(p.endVertex != nullptr ? p.endVertex->angle : 0.0));
  }
}

// Compares each chain's mean magnitude with the mean over all edge points, so long chains weigh
// more in the reference. The difference is in magnitude units and soon saturates the logistic:
// chain means of 100 and 300 around 200 end up at practically 0 and 1. A chain without magnitudes
// has mean 0.
void CImageStageWork::ScoreChainContrast() {
  double sum = 0.0;
  double squares = 0.0;
  std::int64_t n = 0;
  CGrowArray<double> means;
  means.SetSize(chainRecords.GetSize());
  for (std::int64_t c = 0; c < chainRecords.GetSize(); ++c) {
    const CGrowArray<std::uint16_t>& magnitudes = chainRecords[c].chain->magnitudes;
    double chainSum = 0.0;
    for (const std::uint16_t m : magnitudes) {
      const double v = static_cast<double>(m);
      chainSum += v;
      squares += v * v;
    }
    sum += chainSum;
    n += magnitudes.GetSize();
    means[c] = magnitudes.IsEmpty() ? 0.0 : chainSum / static_cast<double>(magnitudes.GetSize());
  }
  const CSpread spread = SpreadOf(sum, squares, n);
  const double c = spread.Contrast();
  for (std::int64_t i = 0; i < chainRecords.GetSize(); ++i) {
    chainRecords[i].contrastScore = RisingLogistic((means[i] - spread.mean) * c);
  }
}

// The size of a chain is its number of pieces of at least minimumPieceLength, not its length.
// Counts of 1 and 3 have mean 2 and contrast 2 / 3.41 = 0.59, which gives scores of about 0.36 and
// 0.64; a single chain sits at the mean and gets 0.5.
void CImageStageWork::ScoreChainSizes() {
  double sum = 0.0;
  double squares = 0.0;
  CGrowArray<double> counts;
  counts.SetSize(chainRecords.GetSize());
  for (std::int64_t c = 0; c < chainRecords.GetSize(); ++c) {
    std::int64_t k = 0;
    for (const CStagePieceRecord* p : chainRecords[c].pieces) {
      if (p->piece->length >= minimumPieceLength) ++k;
    }
    counts[c] = static_cast<double>(k);
    sum += counts[c];
    squares += counts[c] * counts[c];
  }
  const CSpread spread = SpreadOf(sum, squares, chainRecords.GetSize());
  const double c = spread.Contrast();
  for (std::int64_t i = 0; i < chainRecords.GetSize(); ++i) {
    chainRecords[i].sizeScore = RisingLogistic((counts[i] - spread.mean) * c);
  }
}

void CImageStageWork::SuppressSimilarPieces() {
  const std::int64_t n = pieceRecords.GetSize();
  if (n >= 2) {
    rankedPieces.SetSize(n);
    for (std::int64_t i = 0; i < n; ++i) {
      pieceRecords[i].rankedScore = pieceRecords[i].score;
      rankedPieces[i] = &pieceRecords[i];
    }
    // The order is fixed here from the unsuppressed scores and is not renewed when scores drop
    // below.
    std::stable_sort(rankedPieces.begin(), rankedPieces.end(), ComparePieceRecordsByScore);
    CGrowArray<std::uint8_t> listed;
    listed.SetSize(n);
    for (std::uint8_t& flag : listed) flag = 1;
    for (std::int64_t i = 0; i < n; ++i) {
      // A piece that was lowered is skipped, so it suppresses no others, and the piece acting here
      // still has its full score.
      if (listed[i] == 0) continue;
      const CStagePieceRecord& a = *rankedPieces[i];
      for (std::int64_t j = i + 1; j < n; ++j) {
        if (listed[j] == 0) continue;
        CStagePieceRecord& b = *rankedPieces[j];
        if (PieceTouchesBox(*b.piece->firstEnd, *b.piece->secondEnd, *a.piece->firstEnd, *a.piece->secondEnd,
                            suppressionWidth)) {
          // The better the stronger piece, the deeper the cut: a piece of 0.6 touching the box of
          // one of 0.8 drops to 0.2 * 0.6 = 0.12. Taking it off the list makes sure this happens
          // at most once per piece.
          b.rankedScore = (1.0 - a.rankedScore) * b.rankedScore;
          listed[j] = 0;
        }
      }
    }
    rankedPieces.SetSize(0);
  }
  for (CStagePieceRecord& p : pieceRecords) p.score = p.rankedScore;
}

// Expects sortedChains in falling order of score. Each chain is compared with the first of its
// group, not with its predecessor: with a ratio of 0.8, scores of 0.9, 0.75, 0.7 and 0.5 form the
// groups {0.9, 0.75}, {0.7} and {0.5}, since 0.7 / 0.9 is 0.78 and 0.5 / 0.7 is 0.71.
void CImageStageWork::GroupChains() {
  groups.SetSize(0);
  if (sortedChains.IsEmpty()) return;
  double reference = 1.0;
  for (std::int64_t i = 0; i < sortedChains.GetSize(); ++i) {
    CStageChainRecord* chain = sortedChains[i];
    const bool opens = i == 0 || chain->meanPieceScore / reference < groupScoreRatio;
    if (opens) {
      // Once the maximum is reached, the chains that are left, which score no better than those
      // grouped, take part in no trial.
      if (groups.GetSize() >= maximumGroupCount) break;
      groups.SetSize(groups.GetSize() + 1);
      // A first score of 0 cannot serve as divisor, so 1 stands in. A following chain of score 0
      // then has ratio 0 and opens a group of its own.
      reference = chain->meanPieceScore != 0.0 ? chain->meanPieceScore : 1.0;
    }
    groups[groups.GetSize() - 1].Append(chain);
  }
}

std::unique_ptr<CGeoContext> CImageStageWork::MakeTrialContext() {
  // Trials add and remove models, so they run in a context of their own and leave the owner's
  // model list alone.
  std::unique_ptr<CGeoContext> context = ownerContext != nullptr ? ownerContext->CreateWithSameSettings()
                                                                 : std::make_unique<CGeoContext>(system);
  double enable = -9997.0;
  context->ExchangeValue(Z_TARGET_CACHING, &enable, kExchangeControl);
  enable = -9997.0;
  context->ExchangeValue(Z_SHARED_EDGES, &enable, kExchangeControl);
  double ratio = 1.0;
  context->ExchangeValue(Z_ASPECT_RATIO, &ratio, kExchangeControl);
  return context;
}

// The mean scores must be set before the sort, the sort before the grouping, and both the trial
// context and the groups must exist before the trials start.
std::int32_t CImageStageWork::SearchCandidates() {
  if (chainRecords.IsEmpty()) return kStageNoEdges;
  sortedChains.SetSize(chainRecords.GetSize());
  for (std::int64_t i = 0; i < chainRecords.GetSize(); ++i) {
    chainRecords[i].meanPieceScore = ComputeChainMeanScore(chainRecords[i]);
    sortedChains[i] = &chainRecords[i];
  }
  std::stable_sort(sortedChains.begin(), sortedChains.end(), CompareChainRecordsByScore);
  trialContext = MakeTrialContext();
  GroupChains();
  bool found = false;
  {
    // The inner scope destroys the trial, with its result and target buffer, before the context
    // that the result was found with is released.
    CStageTrial trial(*this, image, trialBudget);
    trial.groups = &groups;
    trial.EnumerateSubsets(0, groups.GetSize());
    found = trial.found != 0;
  }
  trialContext.reset();
  return found ? kStageDefined : kStageNotFound;
}

// ---- CStageTrial -----------------------------------------------------------------------------------------

CStageTrial::CStageTrial(CImageStageWork& stage, zor::ZorId image, std::int64_t trialBudget)
    : owner(stage), result(std::make_unique<CGeoResult>(stage.system)), budget(trialBudget),
      trialsLeft(trialBudget < 0 ? 0 : trialBudget) {
  // Without an image or a buffer the target stays 0; Evaluate then accepts nothing, but still uses
  // up the budget.
  if (image == 0) return;
  target = zor::AllocateBuffer(stage.system, zor::InquireBuffer(image, zor::kBufferSizeX),
                               zor::InquireBuffer(image, zor::kBufferSizeY), zor::kTypeUnsigned8,
                               kModelBufferAttribute);
  if (target == 0) return;
  zor::CopyBuffer(image, target);
  zor::AttachCalibration(target, image);
  // The filter works in place on the copy, so the caller's image keeps its pixels.
  zor::im::KernelFilter(target, target, zor::im::kKernelBinomial3x3);
}

CStageTrial::~CStageTrial() {
  result.reset();
  FreeIfSet(target);
}

// With three groups the order is {0}, {0,1}, {0,1,2}, {0,2}, {1}, {1,2}, {2}. A budget of 5 covers
// the first five, and the call for {1,2} stops the walk. With five groups the same budget is spent
// on {0} up to {0,1,2,3,4}, so each trial contains the best group.
void CStageTrial::EnumerateSubsets(std::int64_t first, std::int64_t end) {
  for (std::int64_t k = first; k < end && continueFlag != 0; ++k) {
    selection.SetSize(selection.GetSize() + 1);
    selection[selection.GetSize() - 1] = (*groups)[k];
    continueFlag = Evaluate() ? 1 : 0;
    ++evaluations;
    // Needs no test of its own after a stop, since the loop condition ends the nested call at
    // once. The selection is shrunk again afterwards, so each level leaves it as it found it.
    EnumerateSubsets(k + 1, end);
    selection.SetSize(selection.GetSize() - 1);
  }
}

// Builds a model from the current selection, searches for it in the smoothed target and compares
// the number of hits with the number the real model asks for. True means go on with the next
// selection, not that the trial succeeded; success is recorded in found.
bool CStageTrial::Evaluate() {
  if (trialsLeft <= 0) return false;
  // Charged before the extraction, so a selection whose region is refused for its size also costs
  // one trial.
  --trialsLeft;
  CStageRegion& region = owner.region;
  if (region.Extract(selection, owner.edges.chainSource.Get(), owner.regionMargin, owner.innerImage,
                     owner.innerSizeX, owner.innerSizeY) != 0) {
    region.Clear();
    return true;
  }
  CGeoContext* context = owner.trialContext.get();
  bool accepted = false;
  if (context != nullptr && target != 0) {
    try {
      context->RemoveAllModels();
      auto* trialModel = new CGeoAutoDefineModel(context);
      trialModel->SetHostSystem(owner.system);
      context->AppendModel(trialModel);  // the list owns it from here on
      trialModel->RestoreImageSource(region.regionImage, 0.0, 0.0, region.companion16, region.companion8,
                                     region.labels.GetSize(), region.labels.GetData(), region.x.GetData(),
                                     region.y.GetData(), region.codes.GetData(), region.stageResults[0],
                                     region.stageResults[1], region.valid != 0);
      context->BumpModificationStamp();
      context->ResetPreprocessing();
      // The list was emptied above, so index 0 is the trial model just appended.
      CGeoModel* first = context->GetModel(0);
      first->CopySearchSettings(*owner.model);
      // The copied settings would limit the search to the wanted number. Asking for all
      // occurrences, which this value means, lets the count below reveal a model that fits in too
      // many places.
      first->SetNumberOfOccurrences(0x40000000);
      first->SetAcceptanceValues(first->GetAcceptance(), 1.0, first->GetTargetAcceptance(),
                                 first->GetTargetCertainty());
      result->Reset();
      context->CheckModelsCalibration();
      context->RunPreprocess();
      if (context->IsPreprocessed()) {
        {
          // The guard is confined to this block so that the busy mark ends with the search, also
          // when Find throws.
          CBusyFlagGuard busy = context->MarkFindBusy();
          context->Find(target, result.get(), kTargetKindImage);
        }
        const std::int64_t wanted = owner.model->GetNumberOfOccurrences();
        const std::int64_t count = result->GetOccurrenceCount();
        // A model that wants 1 occurrence is refused when 3 are found, just as when none is; one
        // that asks for all needs at least one.
        accepted = (wanted == 0x40000000 && count >= 1) || count == wanted;
      }
      // The trial model was restored from the region's buffers, so it is removed before the region
      // can be cleared below.
      context->RemoveAllModels();
    } catch (...) {
      // A trial that fails finds nothing.
      accepted = false;
      // The clean-up can throw as well. Swallowing that keeps the exception inside the trial, so
      // the region is still cleared and the next selection gets its turn.
      try {
        context->RemoveAllModels();
      } catch (...) {
      }
    }
  }
  // The region is left filled here, because Prepare reads the definition from it after the search;
  // false also ends the enumeration.
  if (accepted) {
    found = 1;
    return false;
  }
  region.Clear();
  return true;
}
