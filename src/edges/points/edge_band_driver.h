// The band-parallel driver of the general edge-point extraction and its task record.
//
// ExtractEdgePointsSse2 and ExtractEdgePointsAvx2 take the arguments of
// CEdgePointExtractor::ExtractEdgePoints (the extractor first) and fill the same images and seed
// list. The driver checks the window, fills the CEdgeBandTaskRecord that the extractor keeps
// (CEdgeBandWork), splits the window into bands of rows and runs a band routine once per band: as
// tasks of the host's task library when the window is large enough and the library helps,
// otherwise once on the calling thread over the whole window. Each band clears its own rows of
// the mask and angle images before it marks them (images of another kind the host clears first).
// The per-band seed lists are merged into the caller's list in band order, so the result never
// depends on how the work was split.
//
// Band frame: with n bands over H rows and q = H / n, band 0 covers rows 0 .. q - 1, band i
// (0 < i < n - 1) rows i q - 2 .. i q + q - 1 and the last band rows (n - 1) q - 2 .. H - 1. A
// band computes the magnitudes of all its rows and marks only the rows between its first and its
// last, so the bands mark rows 1 .. H - 2 once each. The two leading rows of a band below another
// are the last two rows of the band above: only the band above stores them in the magnitude image,
// the band below computes its own copy of them privately, so no two bands ever store the same
// pixels.
//
// While its parallel part runs the driver holds the host's multi-processing setting (1607) at
// Z_ENABLE; the setting is saved by the first of any concurrent users and restored by the last, so
// concurrent extractions never leave it changed.
#pragma once

#include <cstdint>

#include "edges/points/edge_band_points.h"
#include "edges/points/edge_point_views.h"
#include "foundation/code_path.h"
#include "foundation/grow_array.h"
#include "foundation/multi_processing_scope.h"
#include "zor/tasks.h"
#include "zor/types.h"

class CEdgePointExtractor;
class CKeptHostBuffers;

// The record shared by the bands of one call. The bands read it only, except that band i writes
// entry i of the band counts and fills the seed list named by entry i of the band seed lists.
class CEdgeBandTaskRecord {
 public:
  CEdgeBandTaskRecord();
  ~CEdgeBandTaskRecord();
  CEdgeBandTaskRecord(const CEdgeBandTaskRecord&) = delete;
  CEdgeBandTaskRecord& operator=(const CEdgeBandTaskRecord&) = delete;

  std::int64_t bandCount = 1;
  std::uint8_t* maskPixels = nullptr;
  std::uint8_t* anglePixels = nullptr;
  std::uint16_t* magnitudePixels = nullptr;
  const std::int16_t* derivativeXPixels = nullptr;
  const std::int16_t* derivativeYPixels = nullptr;
  std::int64_t maskPitch = 0;  // pitches in pixels
  std::int64_t anglePitch = 0;
  std::int64_t magnitudePitch = 0;
  std::int64_t derivativeXPitch = 0;
  std::int64_t derivativeYPitch = 0;
  std::int64_t width = 0;   // the smallest size X of the five images
  std::int64_t height = 0;  // the smallest size Y of the five images
  std::int64_t subPixel = 1;
  std::int64_t border = 0;
  double low = 1.0;  // raised to 1.0 when below it or not a number
  double high = 0.0;
  CEdgeBandPointArrays arrays;          // band seed lists, band counts
  CKeptHostBuffers* keptBlocks = nullptr;  // the work memory of the bands' kernels, when a find keeps it
  CGrowArray<std::int64_t> thirdArray;  // built and released with the record; not used
  // The kernels' work memory when the driver keeps it (CEdgeBandWork), else null and each band
  // takes its own: one seed a pixel of the window, band i's seeds from the first of its own rows
  // (GetEdgeBandOwnRows) on, and the two private leading rows of every band below another.
  std::uint8_t** seedReserve = nullptr;
  std::uint16_t* leadingReserve = nullptr;
  // With clearMaskRows, each band clears its own rows of the mask (and with clearAngleRows of the
  // angle image) before it marks them, over the clear widths (the images' own widths).
  bool clearMaskRows = false;
  bool clearAngleRows = false;
  std::int64_t maskClearWidth = 0;
  std::int64_t angleClearWidth = 0;
};

// The driver's work kept from one call to the next (by the extractor that the driver serves): the
// task record with its band arrays, the band seed lists and the kernels' work memory. Repeated
// calls on one size with the same band count take nothing new from the heap.
class CEdgeBandWork {
 public:
  CEdgeBandWork() = default;
  CEdgeBandWork(const CEdgeBandWork&) = delete;
  CEdgeBandWork& operator=(const CEdgeBandWork&) = delete;

  // Makes the record's reserves hold the bands of a window of width x height in `bands` bands;
  // the leading rows are kept for at least as many bands as `workers`.
  void ReserveFor(std::int64_t width, std::int64_t height, std::int64_t bands, std::int64_t workers);

  CEdgeBandTaskRecord record;
  CEdgeBandSeedLists bandLists;

 private:
  CGrowArray<std::uint8_t*> m_seeds;
  CGrowArray<std::uint16_t> m_leading;
};

// First window row and row count of one band.
struct CEdgeBandRows {
  std::int64_t firstRow = 0;
  std::int64_t rowCount = 0;
};
CEdgeBandRows GetEdgeBandRows(std::int64_t height, std::int64_t bandCount, std::int64_t band);
// The rows a band owns in the mask: the rows it marks, with row 0 for the first band and the last
// row for the last. The bands' own rows are disjoint and together cover 0 .. H - 1.
struct CEdgeBandRowRange {
  std::int64_t first = 0;
  std::int64_t end = 0;  // one past the last
};
CEdgeBandRowRange GetEdgeBandOwnRows(std::int64_t height, std::int64_t bandCount, std::int64_t band);

// A band routine: runs band `band` of the record.
using CEdgeBandRoutine = void (*)(CEdgeBandTaskRecord& record, std::int64_t band);

// The band routines of the two instances. Each runs the band frame around its vector kernel: it
// clears its mask (and angle) rows when the record asks, gives the kernel room for R x W seeds
// (in the record's seed reserve when it has one; grow step of the band's list R x W / 6), runs
// the kernel, stores the band's marked count, and trims the list to its seeds.
void ExtractEdgePointsBandSse2(CEdgeBandTaskRecord& record, std::int64_t band);
void ExtractEdgePointsBandTaskAvx2(CEdgeBandTaskRecord& record, std::int64_t band);

// The two instances of the driver. They differ from ExtractEdgePoints only as their kernels say
// (edges/points/edge_points_general_simd.h). Windows narrower than their kernel needs (6 columns for
// SSE2, 18 for AVX2) run the scalar form instead; the AVX2 instance runs the SSE2 kernel when the
// host answers that its processor has no AVX2. subPixel and border are taken as 1 and 0 (the only behaviour there
// is); clearMagnitude and clearAngle are honoured.
std::int64_t ExtractEdgePointsSse2(CEdgePointExtractor& extractor, zor::ZorId derivativeX, zor::ZorId derivativeY,
                                   const zor::ZorId* magnitude, const zor::ZorId* angle, const zor::ZorId* mask,
                                   CEdgeSeedList& seeds, double low, double high, std::uint8_t subPixel,
                                   std::int64_t border, std::uint8_t clearMagnitude, std::uint8_t clearAngle);
std::int64_t ExtractEdgePointsAvx2(CEdgePointExtractor& extractor, zor::ZorId derivativeX, zor::ZorId derivativeY,
                                   const zor::ZorId* magnitude, const zor::ZorId* angle, const zor::ZorId* mask,
                                   CEdgeSeedList& seeds, double low, double high, std::uint8_t subPixel,
                                   std::int64_t border, std::uint8_t clearMagnitude, std::uint8_t clearAngle);

// The driver shared by both instances, with the band routine to run. Windows narrower than
// minimumWidth (but at least 3 x 3) run the extractor's scalar form.
std::int64_t RunEdgeBandDriver(CEdgeBandRoutine routine, std::int64_t minimumWidth, CEdgePointExtractor& extractor,
                               zor::ZorId derivativeX, zor::ZorId derivativeY, const zor::ZorId* magnitude,
                               const zor::ZorId* angle, const zor::ZorId* mask, CEdgeSeedList& seeds, double low,
                               double high, std::uint8_t subPixel, std::int64_t border,
                               std::uint8_t clearMagnitude, std::uint8_t clearAngle);

// The driver's steps for a caller that runs the bands in a submission of its own, beside other
// stages (the gradient that writes the derivatives, say): RunEdgeBandDriver is the constructor,
// ClearImages, SetThresholds, Split, the bands and Finish. The constructor reads the images and
// fills the record's images and modes; it writes no pixel. Only a run whose setup is kBands goes
// on past it: kEmpty leaves the seed list empty and answers 0, kScalar runs the extractor's
// scalar form (the window is narrower than the band kernel needs).
class CEdgeBandRun {
 public:
  enum class Setup { kEmpty, kScalar, kBands };

  CEdgeBandRun(CEdgePointExtractor& extractor, std::int64_t minimumWidth, zor::ZorId derivativeX,
               zor::ZorId derivativeY, const zor::ZorId* magnitude, const zor::ZorId* angle, const zor::ZorId* mask,
               std::uint8_t subPixel, std::int64_t border, std::uint8_t clearMagnitude, std::uint8_t clearAngle);
  CEdgeBandRun(const CEdgeBandRun&) = delete;
  CEdgeBandRun& operator=(const CEdgeBandRun&) = delete;

  Setup GetSetup() const noexcept { return m_setup; }
  // The bands the window pays for (zor::mp::EdgePointsMinimumSide rows a band); 1 when it stays on
  // the calling thread whole.
  std::int64_t BandsWanted() const noexcept { return m_wanted; }
  // Clears what the bands do not: the rows of the mask and angle images below the window, or the
  // whole of an image that is not a plain one-band 8-bit one, and the magnitude when asked.
  void ClearImages() const;
  // The thresholds, before the first band runs: a low threshold below 1.0 (or not a number)
  // becomes 1.0.
  void SetThresholds(double low, double high);
  // Sizes the record for `bands` bands, each with a seed list of its own (the library's worker
  // count keeps the leading rows for as many); with `seeds` given, one band that writes into the
  // caller's list itself.
  void Split(std::int64_t bands, std::int64_t workers, CEdgeSeedList* seeds);
  CEdgeBandTaskRecord& GetRecord() noexcept { return m_work.record; }
  // After the bands: the seeds of more than one band merged into the caller's list in band order;
  // answers the number of candidates marked.
  std::int64_t Finish(CEdgeSeedList& seeds);

 private:
  CEdgeBandWork& m_work;
  CEdgePointViews m_images;
  zor::ZorId m_magnitude = 0;
  zor::ZorId m_angle = 0;
  zor::ZorId m_mask = 0;
  bool m_maskInBands = false;
  bool m_angleInBands = false;
  std::uint8_t m_clearMagnitude = 0;
  std::uint8_t m_clearAngle = 0;
  bool m_ownLists = false;
  Setup m_setup = Setup::kEmpty;
  std::int64_t m_wanted = 1;
};

// The general family's paths, as the image model chooses them for its window: AVX2 for windows of
// at least 24 x 5, else SSE2 for at least 12 x 5, else the scalar form.
inline constexpr CKernelFamily kEdgePointsGeneralFamily{{12, 5}, {24, 5}};

