// CImageStageWork: the automatic definition of a model from a whole image. Inside a margin given
// by the model's largest displacements, the stage extracts the image's edges, scores every
// straight piece of every chain (its corners, the lengths of its neighbours, its chain's contrast
// and size), suppresses pieces that lie along a better one, groups the chains by their mean piece
// score and then tries regions around growing selections of the best groups: each region defines
// a trial model in a private trial context that is preprocessed and searched for in the image.
// The first region whose model is found as often as the model asks (at least once when it asks
// for all) becomes the model's definition.
//
// CStageRegion holds the region being tried (its box, points and child buffers); CStageTrial runs
// the trials over the subsets of the groups, within a budget. A stage lives for one Prepare and is
// used by one thread; every host buffer it makes is freed on every way out.
#pragma once

#include <cstdint>
#include <memory>

#include "matching/model_edge_sets.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "numerics/geometry.h"
#include "zor/types.h"

class CEdgeChain;
class CEdgeSegment;
class CGeoAutoDefineModel;
class CGeoContext;
class CGeoResult;
class CGeoSearchSettings;
struct CStagePieceRecord;

// Codes of CImageStageWork::Prepare.
inline constexpr std::int32_t kStageDefined = 0;
inline constexpr std::int32_t kStageNoModel = 1;
inline constexpr std::int32_t kStageTooNarrow = 2;
inline constexpr std::int32_t kStageTooLow = 3;
inline constexpr std::int32_t kStageNotFound = 5;
inline constexpr std::int32_t kStageNoEdges = 6;
inline constexpr std::int32_t kStageEdgesFailed = 9;
// Codes of CStageRegion::Extract besides 0.
inline constexpr std::int32_t kRegionTooSmall = 2;
inline constexpr std::int32_t kRegionTooLarge = 3;

// One chain of the stage's edge set with its scores and its pieces.
struct CStageChainRecord {
  double contrastScore = 0.0;
  double sizeScore = 0.0;
  double meanPieceScore = 0.0;
  CEdgeChain* chain = nullptr;
  CGrowArray<CStagePieceRecord*> pieces;
};

// One straight piece of a chain with the terms of its score.
struct CStagePieceRecord {
  const CEdgeSegment* piece = nullptr;
  CStageChainRecord* chain = nullptr;
  const CSegmentEntry* startVertex = nullptr;
  const CSegmentEntry* endVertex = nullptr;
  double startLengthTerm = 0.0;
  double endLengthTerm = 0.0;
  double startCornerTerm = 0.0;
  double endCornerTerm = 0.0;
  double rankedScore = 0.0;
  double score = 0.0;
};

// The chains of one group (or of one chosen group of a selection), best first.
using CStageChainList = CGrowArray<CStageChainRecord*>;
using CStageChainLists = CObjArray<CStageChainList>;

// The region being tried and, after a success, the definition.
class CStageRegion {
 public:
  explicit CStageRegion(zor::ZorId system) : system(system) {}
  ~CStageRegion() { Clear(); }
  CStageRegion(const CStageRegion&) = delete;
  CStageRegion& operator=(const CStageRegion&) = delete;

  // The region around the points of every chain of the selection: the box of their integer
  // positions, widened by the margin below and twice the margin above, clipped to the inner
  // image; 3 when it is wider or higher than 1024, 2 when narrower or lower than 16. Otherwise the
  // region image and the companions of the source's 16-bit and 8-bit images (children at the box),
  // and one point per chain point: the chain's running number, its working point relative to the
  // box corner (through the region image's calibration when it has one) and its direction code.
  std::int32_t Extract(const CStageChainLists& selection, const CModelSource* source, std::int64_t margin,
                       zor::ZorId innerImage, std::int64_t innerSizeX, std::int64_t innerSizeY);
  // The points emptied, the region image and the companions freed.
  void Clear();

  std::int64_t box[4] = {-1, -1, -1, -1};  // x0, y0, width, height in inner-image pixels
  double stageResults[2] = {-1.0, -1.0};
  std::uint8_t valid = 1;
  CGrowArray<std::int64_t> labels;
  CGrowArray<double> x;
  CGrowArray<double> y;
  CGrowArray<std::uint8_t> codes;
  zor::ZorId regionImage = 0;
  zor::ZorId companion8 = 0;
  zor::ZorId companion16 = 0;
  zor::ZorId system;
};

class CImageStageWork;

// The trials of one candidate search.
class CStageTrial {
 public:
  // The trial target: a copy of the image on the system, smoothed; the result on the system.
  CStageTrial(CImageStageWork& owner, zor::ZorId image, std::int64_t budget);
  virtual ~CStageTrial();
  CStageTrial(const CStageTrial&) = delete;
  CStageTrial& operator=(const CStageTrial&) = delete;

  // Depth first over the non-empty subsets of the groups [first, end): each subset is evaluated
  // before the subsets that extend it, while the continue flag holds.
  void EnumerateSubsets(std::int64_t first, std::int64_t end);
  // One trial of the current selection; false to stop (the budget is spent or the model was found).
  virtual bool Evaluate();

  CImageStageWork& owner;
  std::unique_ptr<CGeoResult> result;
  zor::ZorId target = 0;
  std::uint8_t found = 0;
  std::int64_t budget = 0;
  std::int64_t trialsLeft = 0;
  CStageChainLists selection;
  const CStageChainLists* groups = nullptr;
  std::uint8_t continueFlag = 1;
  std::int64_t evaluations = 0;
};

class CImageStageWork {
 public:
  CImageStageWork(zor::ZorId system, CGeoContext* owner);
  virtual ~CImageStageWork();
  CImageStageWork(const CImageStageWork&) = delete;
  CImageStageWork& operator=(const CImageStageWork&) = delete;

  // Defines the model from the image within the two largest displacements; a code above (0 when
  // the model took its definition).
  std::int32_t Prepare(zor::ZorId image, CGeoAutoDefineModel* model, double displacementX, double displacementY);

  // The steps of Prepare, in calling order (public for the tests).
  std::int32_t BuildStageEdges();
  void ScorePieces();
  void ScoreNeighbourLengths();
  void ScoreCorners();
  void ScoreChainContrast();
  void ScoreChainSizes();
  void SuppressSimilarPieces();
  // The chains sorted by their mean piece score, grouped (GroupChains), and the trials run.
  std::int32_t SearchCandidates();
  // The groups of the sorted chains: a chain whose score falls below the group score ratio of the
  // group's first opens the next group, up to the maximum group count.
  void GroupChains();
  // A trial context with the owner's settings, target caching and shared edges on and the aspect
  // ratio 1 (the tests may replace it).
  virtual std::unique_ptr<CGeoContext> MakeTrialContext();

  CGeoContext* ownerContext;
  std::unique_ptr<CGeoContext> trialContext;
  double minimumPieceLength = 15.0;
  double suppressionWidth = 10.0;
  std::int64_t regionMargin = 5;
  std::int64_t maximumGroupCount = 5;
  std::int64_t trialBudget = 5;
  double groupScoreRatio = 0.8;
  zor::ZorId system;
  CTargetEdgeSet edges;
  std::unique_ptr<CGeoSearchSettings> settings;
  CGeoAutoDefineModel* model = nullptr;
  CStageRegion region;
  zor::ZorId image = 0;
  zor::ZorId innerImage = 0;
  std::int64_t innerSizeX = 0;
  std::int64_t innerSizeY = 0;
  std::int64_t marginX = 0;
  std::int64_t marginY = 0;
  CObjArray<CStageChainRecord> chainRecords;
  std::int64_t chainCount = 0;
  std::int64_t pieceTotal = 0;
  CObjArray<CStagePieceRecord> pieceRecords;
  CGrowArray<CStagePieceRecord*> rankedPieces;
  // The chain records sorted by mean piece score, and their groups.
  CStageChainList sortedChains;
  CStageChainLists groups;
};

// A child of the image at (x, y) of w x h (a copy on the system when the child has no memory of
// its own); the host trace told of it. The caller frees it.
zor::ZorId CreateRegionChild(zor::ZorId system, zor::ZorId image, std::int64_t x, std::int64_t y, std::int64_t w,
                             std::int64_t h);
// Whether segment a touches the box of width w around segment b (a box shortened by 2 at each end);
// false for a b shorter than 1e-12.
bool PieceTouchesBox(const CPoint2D& a0, const CPoint2D& a1, const CPoint2D& b0, const CPoint2D& b1, double w);
// Whether the segments p0p1 and q0q1 cross (bounds included); false for parallel lines.
bool SegmentsIntersect(const CPoint2D& p0, const CPoint2D& p1, const CPoint2D& q0, const CPoint2D& q1);
// The mean score of the chain's pieces, 0 for none.
double ComputeChainMeanScore(const CStageChainRecord& chain);
// Orders by decreasing score; scores within DBL_EPSILON are equal.
bool CompareChainRecordsByScore(const CStageChainRecord* a, const CStageChainRecord* b);
bool ComparePieceRecordsByScore(const CStagePieceRecord* a, const CStagePieceRecord* b);
