#include "edges/points/edge_band_driver.h"

#include <cstring>
#include <optional>

#include "edges/points/edge_point_extractor.h"
#include "edges/points/edge_point_tables.h"
#include "edges/points/edge_point_views.h"
#include "edges/points/edge_points_general_simd.h"
#include "foundation/band_runner.h"
#include "foundation/kept_host_buffers.h"
#include "zor/buffers.h"
#include "zor/settings.h"

// ---- Task record and band frame -----------------------------------------------------------------

CEdgeBandTaskRecord::CEdgeBandTaskRecord() {
  thirdArray.SetCapacity(0, true);
  thirdArray.SetSize(0, true, false);
}

CEdgeBandTaskRecord::~CEdgeBandTaskRecord() = default;

CEdgeBandRows GetEdgeBandRows(std::int64_t height, std::int64_t bandCount, std::int64_t band) {
  CEdgeBandRows rows;
  if (bandCount < 1) bandCount = 1;
  const std::int64_t q = height / bandCount;
  if (band <= 0) {
    rows.firstRow = 0;
    rows.rowCount = q;
  } else if (band < bandCount - 1) {
    rows.firstRow = band * q - 2;
    rows.rowCount = q + 2;
  } else {
    rows.firstRow = band * q - 2;
    rows.rowCount = height - rows.firstRow;
  }
  return rows;
}

CEdgeBandRowRange GetEdgeBandOwnRows(std::int64_t height, std::int64_t bandCount, std::int64_t band) {
  if (bandCount < 1) bandCount = 1;
  const CEdgeBandRows rows = GetEdgeBandRows(height, bandCount, band);
  CEdgeBandRowRange own;
  own.first = band <= 0 ? 0 : rows.firstRow + 1;
  own.end = band >= bandCount - 1 ? height : rows.firstRow + rows.rowCount - 1;
  return own;
}

void CEdgeBandWork::ReserveFor(std::int64_t width, std::int64_t height, std::int64_t bands, std::int64_t workers) {
  if (bands < 1) bands = 1;
  // A band's seeds are pixels of its own rows, and the bands' own rows are disjoint: one seed a
  // pixel of the window holds every split. The leading rows are kept for as many bands as the
  // library has workers, so that a later call granted more bands than the first finds them too.
  const std::int64_t seeds = height * width;
  const std::int64_t leadingBands = (bands > workers ? bands : workers) - 1;
  const std::int64_t leading = 2 * (bands - 1) * width;
  if (m_seeds.GetCapacity() < seeds) m_seeds.SetCapacity(seeds, false);
  if (m_leading.GetCapacity() < leading) m_leading.SetCapacity(2 * leadingBands * width, false);
  record.seedReserve = m_seeds.GetData();
  record.leadingReserve = leading > 0 ? m_leading.GetData() : nullptr;
}

namespace {

using BandKernel = std::int64_t (*)(std::int32_t band, const CEdgeBandTaskRecord& record, std::uint8_t** seedStorage,
                                    std::int64_t* markedCount, std::int64_t* seedCount, std::uint16_t* leadingRows);

// The frame of every band: room for one seed per pixel of the band, the kernel, the count handed
// back and the list holding exactly the seeds written (grow step R x W / 6). The kernel writes into
// work memory that a find keeps from one extraction to the next; the list then takes the seeds.
void ClearBandRows(std::uint8_t* pixels, std::int64_t pitch, std::int64_t width, std::int64_t first,
                   std::int64_t end) {
  for (std::int64_t row = first; row < end; ++row) std::memset(pixels + row * pitch, 0, static_cast<std::size_t>(width));
}

void RunBandFrame(CEdgeBandTaskRecord& record, std::int64_t band, BandKernel kernel) {
  // A part beyond the bands the record was sized for has nothing to do.
  if (band < 0 || band >= record.bandCount) return;
  const CEdgeBandRows rows = GetEdgeBandRows(record.height, record.bandCount, band);

  // The rows this band marks, with the first and the last row of the window at the ends: the
  // bands clear disjoint rows, each before it marks them.
  const CEdgeBandRowRange own = GetEdgeBandOwnRows(record.height, record.bandCount, band);
  if (record.clearMaskRows) ClearBandRows(record.maskPixels, record.maskPitch, record.maskClearWidth, own.first, own.end);
  if (record.clearAngleRows) {
    ClearBandRows(record.anglePixels, record.anglePitch, record.angleClearWidth, own.first, own.end);
  }

  CEdgeSeedList& list = *record.arrays.bandSeedLists[band];
  const std::int64_t reserve = rows.rowCount * record.width > 0 ? rows.rowCount * record.width : 0;
  list.SetGrowStep(static_cast<std::int64_t>(static_cast<double>(reserve) * 0.16666666666666666));
  // The two leading rows of a band below another belong to the band above in the magnitude
  // image; this band keeps its own copy of them.
  const std::int64_t leadingCount = band > 0 ? 2 * record.width : 0;

  // The kept reserves of the driver when it has them, else work memory for this band only.
  std::optional<CKeptHostBuffers::CBlock> seedStorage;
  std::optional<CKeptHostBuffers::CBlock> leadingStorage;
  std::uint8_t** seeds = nullptr;
  std::uint16_t* leadingRows = nullptr;
  if (record.seedReserve != nullptr) {
    seeds = record.seedReserve + own.first * record.width;
    if (band > 0) leadingRows = record.leadingReserve + (band - 1) * leadingCount;
  } else {
    seedStorage.emplace(record.keptBlocks, static_cast<std::size_t>(reserve) * sizeof(std::uint8_t*));
    seeds = static_cast<std::uint8_t**>(seedStorage->Get());
    if (band > 0) {
      leadingStorage.emplace(record.keptBlocks, static_cast<std::size_t>(leadingCount) * sizeof(std::uint16_t));
      leadingRows = static_cast<std::uint16_t*>(leadingStorage->Get());
    }
  }

  std::int64_t marked = 0;
  std::int64_t seedCount = 0;
  kernel(static_cast<std::int32_t>(band), record, seeds, &marked, &seedCount, leadingRows);
  record.arrays.bandCounts[band] = marked;
  list.SetCapacity(seedCount, false);
  list.SetSize(seedCount, true, false);
  CopyRange(list.GetData(), seeds, seedCount);
}

}  // namespace

void ExtractEdgePointsBandSse2(CEdgeBandTaskRecord& record, std::int64_t band) {
  RunBandFrame(record, band, ExtractEdgePointsBandKernelSse2);
}

void ExtractEdgePointsBandTaskAvx2(CEdgeBandTaskRecord& record, std::int64_t band) {
  RunBandFrame(record, band, ExtractEdgePointsBandAvx2);
}

// ---- Tables of the vector kernels ---------------------------------------------------------------

namespace {

CEdgeGeneralSimdTables* BuildSimdTables() {
  const CEdgePointTables& scalar = GetEdgePointTables();
  auto* tables = new CEdgeGeneralSimdTables;
  tables->scalar = &scalar;
  for (int k = 0; k < 128; ++k) {
    const std::int16_t w0 = scalar.weight0[k];
    const std::int16_t w1 = scalar.weight1[k];
    const std::int16_t w2 = scalar.weight2[k];
    const std::int16_t w3 = scalar.weight3[k];
    std::int16_t* entry = tables->weights[k];
    if (k < 64) {
      const std::int16_t layout[8] = {w0, w1, w1, w0, w2, w3, w3, w2};
      for (int i = 0; i < 8; ++i) entry[i] = layout[i];
    } else {
      const std::int16_t layout[8] = {w1, w3, w3, w1, w0, w2, w2, w0};
      for (int i = 0; i < 8; ++i) entry[i] = layout[i];
    }
  }
  for (int i = 0; i < 256; ++i) tables->reciprocal32[i] = scalar.reciprocal[i];
  for (int i = 0; i < 130; ++i) tables->arctangent32[i] = scalar.arctangent[i];
  return tables;
}

}  // namespace

const CEdgeGeneralSimdTables& GetEdgeGeneralSimdTables() {
  // Built once and kept for the life of the process.
  static const CEdgeGeneralSimdTables* const tables = BuildSimdTables();
  return *tables;
}

// ---- The driver's steps ---------------------------------------------------------------------------

CEdgeBandRun::CEdgeBandRun(CEdgePointExtractor& extractor, std::int64_t minimumWidth, zor::ZorId derivativeX,
                           zor::ZorId derivativeY, const zor::ZorId* magnitude, const zor::ZorId* angle,
                           const zor::ZorId* mask, std::uint8_t subPixel, std::int64_t border,
                           std::uint8_t clearMagnitude, std::uint8_t clearAngle)
    : m_work(extractor.GetBandWork()),
      m_images(ViewEdgePointImages(derivativeX, derivativeY, *magnitude, *angle, *mask)),
      m_magnitude(*magnitude),
      m_angle(*angle),
      m_mask(*mask),
      m_clearMagnitude(clearMagnitude),
      m_clearAngle(clearAngle) {
  const std::int64_t width = m_images.width;
  const std::int64_t height = m_images.height;
  if (width <= 2 || height <= 2) return;
  // Windows narrower than the kernel can sweep run the scalar form.
  if (width < minimumWidth) {
    m_setup = Setup::kScalar;
    return;
  }
  m_setup = Setup::kBands;

  // The mask and angle images are cleared by the bands, each over its own rows, when they are
  // plain one-band 8-bit images; the rows below the window by ClearImages, as are all of others.
  const auto clearsInBands = [](zor::ZorId id) {
    return zor::InquireBuffer(id, zor::kBufferBands) == 1 &&
           zor::InquireBuffer(id, zor::kBufferType) == zor::kTypeUnsigned8;
  };
  m_maskInBands = clearsInBands(m_mask);
  m_angleInBands = clearAngle != 0 && clearsInBands(m_angle);

  CEdgeBandTaskRecord& record = m_work.record;
  record.bandCount = 1;
  record.subPixel = subPixel;
  record.border = border;
  record.width = width;
  record.height = height;
  record.maskPitch = m_images.mask.pitch;
  record.anglePitch = m_images.angle.pitch;
  record.magnitudePitch = m_images.magnitude.pitch;
  record.derivativeXPitch = m_images.derivativeX.pitch;
  record.derivativeYPitch = m_images.derivativeY.pitch;
  record.maskPixels = m_images.mask.data;
  record.anglePixels = m_images.angle.data;
  record.magnitudePixels = m_images.magnitude.data;
  record.derivativeXPixels = m_images.derivativeX.data;
  record.derivativeYPixels = m_images.derivativeY.data;
  record.clearMaskRows = m_maskInBands;
  record.clearAngleRows = m_angleInBands;
  record.maskClearWidth = m_images.mask.width;
  record.angleClearWidth = m_images.angle.width;
  record.keptBlocks = CKeptHostBuffers::Current();

  // Band decision. Every band needs at least two rows: a minimum side below 2 counts as 2, and
  // never more bands than wanted are made.
  std::int64_t minimumSide = zor::mp::EdgePointsMinimumSide;
  if (minimumSide < 2) minimumSide = 2;
  const std::int64_t wanted = height / minimumSide;
  if (width > minimumSide && height > minimumSide && wanted > 1 && border == 0) m_wanted = wanted;
}

void CEdgeBandRun::ClearImages() const {
  const std::int64_t height = m_images.height;
  const auto clearBelowWindow = [height](const CImageView<std::uint8_t>& image) {
    for (std::int64_t row = height; row < image.height; ++row) {
      std::memset(image.data + row * image.pitch, 0, static_cast<std::size_t>(image.width));
    }
  };
  if (m_maskInBands) {
    clearBelowWindow(m_images.mask);
  } else {
    zor::FillBuffer(m_mask, 0.0);
  }
  if (m_angleInBands) {
    clearBelowWindow(m_images.angle);
  } else if (m_clearAngle != 0) {
    zor::FillBuffer(m_angle, 0.0);
  }
  if (m_clearMagnitude != 0) zor::FillBuffer(m_magnitude, 0.0);
}

void CEdgeBandRun::SetThresholds(double low, double high) {
  if (!(low >= 1.0)) low = 1.0;
  m_work.record.low = low;
  m_work.record.high = high;
}

void CEdgeBandRun::Split(std::int64_t bands, std::int64_t workers, CEdgeSeedList* seeds) {
  CEdgeBandTaskRecord& record = m_work.record;
  m_ownLists = seeds == nullptr;
  if (!m_ownLists || bands < 1) bands = 1;
  record.bandCount = bands;
  m_work.ReserveFor(record.width, record.height, bands, workers);
  if (m_ownLists) {
    m_work.bandLists.KeepFor(record.arrays, bands);
  } else {
    record.arrays.UseOneList(*seeds);
  }
}

std::int64_t CEdgeBandRun::Finish(CEdgeSeedList& seeds) {
  const CEdgeBandTaskRecord& record = m_work.record;
  std::int64_t result = 0;
  for (std::int64_t i = 0; i < record.bandCount; ++i) result += record.arrays.bandCounts[i];
  if (m_ownLists) m_work.bandLists.CopyInto(seeds);
  return result;
}

// ---- The driver ---------------------------------------------------------------------------------

std::int64_t RunEdgeBandDriver(CEdgeBandRoutine routine, std::int64_t minimumWidth, CEdgePointExtractor& extractor,
                               zor::ZorId derivativeX, zor::ZorId derivativeY, const zor::ZorId* magnitude,
                               const zor::ZorId* angle, const zor::ZorId* mask, CEdgeSeedList& seeds, double low,
                               double high, std::uint8_t subPixel, std::int64_t border,
                               std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  if (!(low >= 1.0)) low = 1.0;
  CEdgeBandRun run(extractor, minimumWidth, derivativeX, derivativeY, magnitude, angle, mask, subPixel, border,
                   clearMagnitude, clearAngle);
  switch (run.GetSetup()) {
    case CEdgeBandRun::Setup::kEmpty:
      seeds.SetCapacity(0, true);
      seeds.SetSize(0, true, false);
      return 0;
    case CEdgeBandRun::Setup::kScalar:
      return extractor.ExtractEdgePoints(derivativeX, derivativeY, magnitude, angle, mask, seeds, low, high,
                                         subPixel, border, clearMagnitude, clearAngle);
    case CEdgeBandRun::Setup::kBands:
      break;
  }
  run.ClearImages();
  run.SetThresholds(low, high);
  CEdgeBandTaskRecord& record = run.GetRecord();
  if (run.BandsWanted() > 1) {
    CMultiProcessingScope multiProcessing;
    CBandRunner<CEdgeBandTaskRecord> runner(CRefusedSubmission::kRunBandsHere);
    const std::int64_t bands = runner.Start(run.BandsWanted());
    if (bands >= 1) {
      run.Split(bands, runner.GetWorkerCount(), nullptr);
      runner.Run(routine, record);
      return run.Finish(seeds);
    }
  }
  run.Split(1, 1, &seeds);
  routine(record, 0);
  return run.Finish(seeds);
}

std::int64_t ExtractEdgePointsSse2(CEdgePointExtractor& extractor, zor::ZorId derivativeX, zor::ZorId derivativeY,
                                   const zor::ZorId* magnitude, const zor::ZorId* angle, const zor::ZorId* mask,
                                   CEdgeSeedList& seeds, double low, double high, std::uint8_t subPixel,
                                   std::int64_t border, std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  return RunEdgeBandDriver(ExtractEdgePointsBandSse2, kEdgeBandMinimumWidthSse2, extractor, derivativeX, derivativeY,
                           magnitude, angle, mask, seeds, low, high, subPixel, border, clearMagnitude, clearAngle);
}

std::int64_t ExtractEdgePointsAvx2(CEdgePointExtractor& extractor, zor::ZorId derivativeX, zor::ZorId derivativeY,
                                   const zor::ZorId* magnitude, const zor::ZorId* angle, const zor::ZorId* mask,
                                   CEdgeSeedList& seeds, double low, double high, std::uint8_t subPixel,
                                   std::int64_t border, std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  if (!HostRunsCodePath(CCodePath::kAvx2, zor::kDefaultSystem)) {
    return ExtractEdgePointsSse2(extractor, derivativeX, derivativeY, magnitude, angle, mask, seeds, low, high,
                                 subPixel, border, clearMagnitude, clearAngle);
  }
  return RunEdgeBandDriver(ExtractEdgePointsBandTaskAvx2, kEdgeBandMinimumWidthAvx2, extractor, derivativeX,
                           derivativeY, magnitude, angle, mask, seeds, low, high, subPixel, border, clearMagnitude,
                           clearAngle);
}
