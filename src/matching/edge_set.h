// CEdgeSet: the edge data of one image at one pyramid level: the chain list that a chain source
// (a model source) delivers with the indexed array of its chains, the chains selected for
// matching, the features that the preparation cuts from them (straight segments, CEdgeSegment)
// listed per chain and grouped for the selected chains (CChainSegmentIndex), the segment table of
// the feature ends, the chain matcher and cached statistics. The model and target edge sets
// derive from it; the preparation of a model or a target drives it.
//
// The segment table describes each end of each feature: where the feature meets its neighbours
// along the chain (the junction), at which angle and with how much neighbouring length. Every
// feature has two entries, [0] at its end and [1] at its start; a feature's ends are the points at
// its outer start and outer end. (Features are also called pieces, and the entries segment
// vertices.)
//
// ClipChainsToBox cuts a chain list to a box.
//
// A set is used by one thread at a time; the parallel stages of the find only read its chains and
// its segment table. Heap exhaustion ends the process; nothing here throws except what a chain
// source throws from its extraction.
#pragma once

#include <cstdint>
#include <memory>

#include "edges/chains/chain_list.h"
#include "edges/segment_entry.h"
#include "matching/chain_segment_lists.h"
#include "matching/edge_segment.h"
#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "foundation/image_view.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "matching/model_source_base.h"
#include "numerics/geometry.h"
#include "zor/types.h"

class CChainMatcher;
class CGeoSearchSettings;

// The segment table: entries constructed in place when it grows.
using CSegmentTable = CObjArray<CSegmentEntry>;
using CSharedSegmentTable = CSharedObjectRef<CSegmentTable>;
using CSharedModelSource = CSharedObjectRef<CModelSource>;
// The feature list shared among owners; the last owner destroys it and its segments.
using CSharedSegmentList = CSharedObjectRef<CEdgeSegmentList>;

// The two junction entries of one feature: [0] at its end, [1] at its start (null until the
// segment table is built). Merged junctions share one entry object.
struct CFeatureJunctions {
  CSegmentEntry* entry[2];
};

// A cell of the intersection cache: the crossing of the lines of two features of one group, valid
// once computed.
struct CIntersectionCell {
  CPoint2D point;
  std::uint8_t computed;
};

// The work memory of one thread building segment table entries: the intersection cache of the
// group at hand (m x m cells; every cell clear between groups), the neighbours of the feature end
// at hand and the cache cells to clear after the group.
struct CSegmentTableScratch {
  CPooledArray<CIntersectionCell> cache;
  CPooledArray<std::int64_t> neighbours;  // indices into the current group
  CPooledArray<std::int64_t> touched;     // cache cells to clear after the group
  std::int64_t groupSize = 0;             // m of the current group
  std::uint8_t strayIndex = 0;            // a feature index outside its group's own range was met
};

// The threads at most that build one segment table (each with scratch of its own in the set), and
// the table entries a thread is given at least when more than the calling thread builds it
// (measured on the benchmark scenes: 256 beat the calling thread alone from 640 x 480 up and tied
// at 320 x 320, where 128 lost).
inline constexpr std::int64_t kSegmentTableBands = 16;
inline constexpr std::int64_t kSegmentTableBandGrain = 256;

// The fraction of a feature's length over which its neighbours are scanned, and of the squared
// lengths that the junction tests compare with.
inline constexpr double kJunctionScanFraction = 0.25;
// A point of a line pair that does not intersect.
inline constexpr double kNoIntersection = 1.7976931348623157e308;
// Calls of a chain source that leave the list empty, in a row, after which the extraction ends.
inline constexpr std::int64_t kMaxEmptyChainCalls = 1024;

class CEdgeSet {
 public:
  // Every array empty (grow step 1), every shared reference fresh, status 1, buffer 0, then Reset.
  CEdgeSet();
  // Reset, then the members in reverse order.
  virtual ~CEdgeSet();
  CEdgeSet(const CEdgeSet&) = delete;
  CEdgeSet& operator=(const CEdgeSet&) = delete;

  // 12 for the edge set (13 model, 14 target edge set).
  virtual std::int64_t KindCode() const noexcept { return 12; }

  // Drops the chain source, the matcher, the feature list, the feature groups, the chain list and
  // the segment table; empties every array and resets the statistics and the source settings.
  // The settings become null.
  void Reset();
  // Empties the preparation's arrays, then Reset. (The target edge set's Clear also empties its
  // per-find members; through a CEdgeSet only this part is cleared.)
  void Clear();

  // A new chain list, the source's edges extracted (with the host's multi-processing setting at
  // Z_ENABLE meanwhile) and its chains built (ExtractMoreChains); the set's chain array then
  // mirrors the list; each non-zero processor flag of the source raises the settings' matching
  // code-path flag. Answers 0 with chains, 2 when there is no source or its extraction failed, 3
  // without chains. An exception of the source's extraction passes on, the setting restored.
  std::int32_t ExtractChains(zor::ZorId maskBuffer);
  // Asks the source for chains until it answers false or the list is not empty (at most
  // kMaxEmptyChainCalls calls); then drops the matcher and invalidates the statistics. True when
  // the list holds chains.
  bool ExtractMoreChains(zor::ZorId maskBuffer);
  // All chains becomes the chains of the list, in list order.
  void SizeChainArray();

  // Once until invalidated: the box, its diagonal, the point total and the shortest and longest
  // chain length over the array (all 0 for an empty array).
  void ComputeBounds(const CGrowArray<CEdgeChain*>& chains);
  // Once until invalidated: the number of points of all chains.
  std::int64_t TotalPointCount();
  // Creates the chain matcher over the array with the threshold, bounds first, when there is
  // none; an existing matcher stays as it is. It registers the chains' segments of the per-chain
  // lists. (Also called SetMatchThreshold.)
  void EnsureChainMatcher(const CGrowArray<CEdgeChain*>& chains, double threshold);
  // Stores the value as the matcher's owner index (nothing without a matcher).
  void SetOwnerIndex(std::int64_t value);
  // Stores the direction tolerance (angle codes) of the matcher's searches (nothing without a
  // matcher).
  void SetDirectionTolerance(std::int64_t tolerance) noexcept;
  // ceil of 0.05 v clamped to [1, 16] (1 for not a number); reads nothing of the set. (Also
  // called ThresholdIncrement.)
  static std::int64_t ClampedStepCount(double v);
  // Two points of the set far apart: first the point farthest from the mean of all points, then
  // the point farthest from the first (each by squared distance, the second beyond the first's).
  void ComputeEndPoints(CPoint2D& first, CPoint2D& second) const;
  // The per-chain lists: one list per chain of the chain list; the list of each chain of the array
  // holds its features in feature-list order (counts[i] features for chains[i]; a feature beyond
  // its chain's count is left out). (Also called SegmentChains.)
  void GroupFeaturesByChain(const CGrowArray<CEdgeChain*>& chains, const CGrowArray<std::int64_t>& counts);
  // The first feature of the chain's list at or after the cursor, else before it, whose outer range
  // covers the point index; the cursor becomes its position. Null (cursor unchanged) when none
  // covers it. A range whose start is not below its end runs around the end of the chain (start =
  // end covers every point). (Also called FindPieceForPoint.)
  CEdgeSegment* FindFeatureAtPoint(const CEdgeChain& chain, std::int64_t point, std::int64_t& cursor) const;

  // Rebuilds the segment table over the feature groups: two entries per feature of a group, the
  // junctions of every feature stored by its index. Groups are built whole, each from its entry
  // position (twice the features of the groups before it); with enough entries (tableBandGrain a
  // thread) several threads take groups in turn, each with its own scratch, and the table, the
  // junctions and every value are those of the calling thread alone. Answers the threads asked
  // for (0: the calling thread built it alone).
  std::int64_t BuildSegmentTable();
  // Every entry's index becomes its position in the table. BuildSegmentTable numbers the entries
  // it makes, so the table it built last is left as it is (an entry's index edited since is not
  // set again).
  void NumberSegments();
  // Lets nearly collinear consecutive features of each chain of the array share junctions: the
  // reference feature takes the end entry of each feature merged into it. referenceLength scales
  // the deviation allowed (0.15 of it).
  void MergeCollinearJunctions(const CGrowArray<CEdgeChain*>& chains, double referenceLength);

  // One side of a junction test: a feature with its near and far end and its length.
  struct CJunctionSide {
    CPoint2D nearEnd;
    CPoint2D farEnd;
    double length;
  };
  // Whether the crossing p joins feature a (scanned from) and its neighbour b, with the length of
  // the neighbours accepted so far: p lies nearer the near end than the far end of both, at least
  // half a length from each far end, and near each near end: within half a length (b's length
  // with the accepted length added) or within twice the distance tolerance plus the accepted
  // length.
  bool AcceptIntersection(const CPoint2D& p, const CJunctionSide& a, const CJunctionSide& b, double accepted) const;

  // The feature of an entry.
  static const CEdgeSegment* EntryFeature(const CSegmentEntry& entry) noexcept {
    return static_cast<const CEdgeSegment*>(entry.feature);
  }

  // Members, in order.
  zor::ZorId buffer = 0;                      // the image or edge result last prepared from
  CAnyImageView bufferView;                   // its samples as the find handed them in (empty: not given)
  CGeoSearchSettings* settings = nullptr;     // bound settings, null after a reset
  CSharedSegmentList featureList;             // the features, filled by the preparation
  std::unique_ptr<CChainSegmentIndex> featureGroups;  // over chainSegments and the selected chains
  std::int32_t status = 1;                    // 0 ready, 1 no edges, 2 failure, 3 nothing extracted
  CPooledArray<CEdgeChain*> selectedChains;   // the chains used for matching (pooled blocks)
  CSharedSegmentTable segmentTable;
  CPooledArray<CFeatureJunctions> featureJunctions;   // per feature index
  CGrowArray<std::int64_t> preparationArray;        // the preparation's, emptied on reset
  CSharedModelSource chainSource;
  CSharedChainList chainList;
  std::int64_t sourceSettings[4];             // -1 (automatic) after a reset
  CPooledArray<CEdgeChain*> allChains;          // the chains of the list, in list order
  std::unique_ptr<CChainMatcher> chainMatcher;
  CChainSegmentLists chainSegments;           // per chain index: its features, into the feature list
  double minX = 0.0;
  double minY = 0.0;
  double maxX = 0.0;
  double maxY = 0.0;
  double boxDiagonal = 0.0;
  std::int64_t pointTotal = 0;
  double shortestLength = 0.0;
  double longestLength = 0.0;
  std::uint8_t boundsValid = 0;
  std::int64_t cachedPointCount = 0;
  std::uint8_t pointCountValid = 0;
  // Table entries a thread is given at least when the segment table is built by several threads.
  std::int64_t tableBandGrain = kSegmentTableBandGrain;

 private:
  // The distance tolerance of the junction tests: the bound settings' segmentation tolerance, 0
  // without settings.
  double DistanceTolerance() const noexcept;
  // Drops the matcher and clears both valid flags.
  void DropChainMatcher() noexcept;

  // Fills the group's entries from table position `first` on (two a feature) and stores them as
  // its features' junctions. With an owned range (the band build), a group owns the junctions of
  // the feature indices first / 2 .. first / 2 + m - 1: it clears them first and stores only
  // those, noting any other index in the scratch (stored later in group order).
  void BuildGroupSegments(const CChainSegmentGroup& group, std::int64_t first, CSegmentTableScratch& scratch,
                          bool ownedRange);
  // The groups in bands; false when no band ran (nothing changed then).
  bool BuildGroupsInBands(std::int64_t entries, std::int64_t& bands);
  // The neighbours of feature j on one side: forward (its end side) or backward (its start side).
  void ScanNeighbours(const CChainSegmentGroup& group, std::int64_t j, bool forward, CSegmentTableScratch& scratch) const;
  // The cached crossing of the lines of features j and k of the group, computed once per pair.
  static const CPoint2D& Intersection(const CChainSegmentGroup& group, std::int64_t j, std::int64_t k,
                                      CSegmentTableScratch& scratch);
  static void FillSegmentEntry(const CChainSegmentGroup& group, std::int64_t j, bool endSide,
                               const CSegmentTableScratch& scratch, CSegmentEntry& entry);

  // Scratch of the segment table, reused across groups and builds: [0] for the calling thread,
  // one for each further thread of a band build.
  CSegmentTableScratch m_tableScratch[kSegmentTableBands];
  CPooledArray<std::int64_t> m_groupFirstEntry;  // per group, its first table position; then the total
  CPooledArray<std::int64_t> m_groupOrder;       // the order in which the threads take the groups
  // The table BuildSegmentTable made last (numbered), held so that no later table takes its place
  // in memory unseen.
  CSharedSegmentTable m_numberedTable;
};

// Cuts the chains of the list to the box (min x, min y, max x, max y; at a level scale s other
// than 1 first converted in place to (v + 0.5) s - 0.5): a chain inside stays, a chain outside or
// without points is removed, and a crossing chain is replaced by one chain per run of at least two
// consecutive points inside, appended after the others. The chains are then numbered in list
// order. (Also called ClipChainsToRegion.)
void ClipChainsToBox(double box[4], CChainList& chains, double levelScale);
