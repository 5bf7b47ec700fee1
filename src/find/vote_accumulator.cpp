/*
 * Keeps the host buffers that a model's votes go into and turns the filled accumulator into a list
 * of peaks. In mode 3 the order is Allocate, voting, CenterViewsOn, PrepareVoteImage and then the
 * scan, because the scan reads the 16-bit view and not the 32-bit counts. In other modes the
 * 16-bit accumulator is scanned directly. The search mode stored by Allocate decides which cells
 * the accessors hand out, and the empty-window flag carries the result of a centring over to later
 * scans.
 */
#include "find/vote_accumulator.h"

#include "foundation/memory.h"
#include "foundation/kept_host_buffers.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

// Buffers of the accumulators: attribute 20 (image | processing), the host's default system.
constexpr zor::ZorInt64 kAccumulatorAttribute = zor::kAttributeImage | zor::kAttributeProcessing;
// The largest count that a cell of the unsigned 16-bit vote image can hold.
constexpr std::int64_t kLargestCount = 65535;
// The statistics result: two entries of the statistics kind.
constexpr std::int64_t kStatisticsEntries = 2;
// The image library's subtraction of a constant.
constexpr zor::ZorInt64 kSubtractConstant = zor::im::kSubtract | zor::im::kConstantOperand;

// The holder gives the descriptor's address as an integer, so 0 becomes a null pointer; callers
// test for that before they read a field.
const zor::BufferDescriptor* DescriptorOf(const CHostBufferInfoHolder& holder) {
  return reinterpret_cast<const zor::BufferDescriptor*>(static_cast<std::uintptr_t>(holder.GetInfo()));
}

// A cleared buffer of the size and type into the holder (one the find keeps from an earlier find,
// or a new one); the process ends when the host refuses.
void AllocateInto(CHostBufferInfoHolder& holder, std::int64_t width, std::int64_t height, zor::ZorInt64 type) {
  const zor::ZorId id = CKeptHostBuffers::AllocatePlain(zor::kDefaultSystem, width, height, type, kAccumulatorAttribute);
  if (id == 0) FatalBufferMemoryExit();
  holder.Reset(static_cast<std::uint64_t>(id), 0);
  // Votes are added to what a cell already holds, so counts left in a reused buffer would mix with
  // the new ones.
  zor::FillBuffer(id, 0.0);
}

// Empties a holder of AllocateInto: the buffer goes back to the find's store, or to the host.
void ReleaseInto(CHostBufferInfoHolder& holder) {
  const auto id = static_cast<zor::ZorId>(holder.GetId());
  // Only a buffer that the holder owns may go to the store; anything else is just let go.
  if (id == 0 || !holder.IsOwned()) {
    holder.Release();
    return;
  }
  // Ownership is given up before Release, otherwise the buffer would be freed here and then handed
  // to FreePlain as well.
  holder.Reset(holder.GetId(), 1);  // no longer the holder's to free
  holder.Release();
  CKeptHostBuffers::FreePlain(id);
}

// A square child at the parent's origin. It shares the parent's cells, so it has to be released
// before the parent is.
void ChildInto(CHostBufferInfoHolder& holder, const CHostBufferInfoHolder& parent, std::int64_t side) {
  const zor::ZorId id = zor::AllocateRegionChild(static_cast<zor::ZorId>(parent.GetId()), 0, 0, side, side);
  if (id == 0) FatalBufferMemoryExit();
  holder.Reset(static_cast<std::uint64_t>(id), 0);
}

template <typename T>
CImageView<T> CellsOf(const zor::BufferDescriptor* d) {
  // Without a descriptor or a host address the view is empty, so there are no cells to walk.
  if (d == nullptr || d->hostAddress == 0) return {};
  return {reinterpret_cast<T*>(static_cast<std::uintptr_t>(d->hostAddress)), d->sizeX, d->sizeY, d->pitch};
}

template <typename T>
CImageView<T> CellsOf(const CHostBufferInfoHolder& holder) {
  return CellsOf<T>(DescriptorOf(holder));
}

}  // namespace

CVoteAccumulator::~CVoteAccumulator() { ReleaseBuffers(); }

void CVoteAccumulator::ReleaseBuffers() {
  // The views are children of the two buffers released below, so they go first.
  m_accumulatorView.Release();
  m_voteImageView.Release();
  m_statistics.Release();
  ReleaseInto(m_accumulator);
  ReleaseInto(m_voteImage);
}

void CVoteAccumulator::Allocate(std::int32_t searchMode, std::int64_t width, std::int64_t height, std::int64_t viewSide) {
  ReleaseBuffers();
  m_searchMode = searchMode;
  m_countShift = 0;
  m_windowEmpty = 0;
  // For example, a width of 100 becomes 106 (8 x 13 + 2), while 98 (8 x 12 + 2) stays.
  const std::int64_t alignedWidth = AlignAccumulatorWidth(width);
  if (searchMode == 3) {
    AllocateInto(m_accumulator, alignedWidth, height, zor::kTypeSigned32);
    AllocateInto(m_voteImage, alignedWidth, height, zor::kTypeUnsigned16);
    if (m_statistics.Allocate(static_cast<std::uint64_t>(zor::kDefaultSystem), kStatisticsEntries,
                              zor::im::kResultStatistics) == 0) {
      FatalBufferMemoryExit();
    }
    m_viewSide = viewSide;
    // The first views must fit into the accumulator: a view side of 64 in 106 x 40 cells gives 40
    // x 40. m_viewSide keeps the 64, and CenterViewsOn cuts each window anew.
    const std::int64_t side = viewSide < alignedWidth ? (viewSide < height ? viewSide : height)
                                                      : (alignedWidth < height ? alignedWidth : height);
    ChildInto(m_accumulatorView, m_accumulator, side);
    ChildInto(m_voteImageView, m_voteImage, side);
  } else {
    AllocateInto(m_accumulator, alignedWidth, height, zor::kTypeSigned16);
  }
}

void CVoteAccumulator::ClearAccumulator() {
  if (m_accumulator.GetId() != 0) zor::FillBuffer(static_cast<zor::ZorId>(m_accumulator.GetId()), 0.0);
}

// Both views take the same rectangle, so the offset that ViewOffset reads from the accumulator
// view also holds for peaks found in the vote-image view.
void CVoteAccumulator::MoveAccumulatorViews(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  zor::MoveChildBuffer(static_cast<zor::ZorId>(m_voteImageView.GetId()), x, y, width, height, zor::kDefault);
  zor::MoveChildBuffer(static_cast<zor::ZorId>(m_accumulatorView.GetId()), x, y, width, height, zor::kDefault);
}

bool CVoteAccumulator::CenterViewsOn(const CCellPosition& position) {
  const zor::BufferDescriptor* d = DescriptorOf(m_accumulator);
  if (d == nullptr) return false;
  // For example, position (1, 50) with side 64 in 106 x 200 cells spans columns -31 to 32, cut to
  // 0 to 32: a width of 33 and a height of 64.
  const CViewWindow w = WindowAround(position, m_viewSide, d->sizeX, d->sizeY);
  m_windowEmpty = (w.width < 1 || w.height < 1) ? 1 : 0;
  if (m_windowEmpty != 0) return false;
  MoveAccumulatorViews(w.x, w.y, w.width, w.height);
  return true;
}

std::int64_t CVoteAccumulator::PrepareVoteImage(std::int64_t countBias) {
  const zor::ZorId view = static_cast<zor::ZorId>(m_accumulatorView.GetId());
  const zor::ZorId votes = static_cast<zor::ZorId>(m_voteImageView.GetId());
  const zor::ZorId result = static_cast<zor::ZorId>(m_statistics.GetId());
  zor::ZorInt64 m = 0;
  zor::im::ComputeStatistics(view, result, zor::im::kStatisticMaximum, 0, 0);
  zor::im::GetResult(result, zor::im::kResultMaximum, &m);
  if (m == 0) {
    zor::FillBuffer(votes, 0.0);
  } else if (m <= kLargestCount && countBias == 0) {
    zor::CopyBuffer(view, votes);
  } else {
    // With m = 70000 the shift is 4465, so the largest count becomes 65535 and counts below 4465
    // end as 0. With m = 40000 and a bias other than 0 the shift is 25535 and the largest count
    // becomes 14465. The bias is only tested against 0 here; its size does not enter.
    m_countShift = m > kLargestCount ? m - kLargestCount : kLargestCount - m;
    // The subtraction writes back into the accumulator view, so the accumulator itself loses these
    // votes; a second call over the same cells starts from the reduced counts.
    zor::im::Arithmetic(static_cast<double>(view), static_cast<double>(m_countShift), view, kSubtractConstant);
    zor::im::ClipConditional(view, votes, zor::im::kClipBelow, 0.0, 0.0, 0.0, 0.0);
  }
  return m;
}

void CVoteAccumulator::AddToAccumulator(std::uint64_t bufferId) {
  if (m_accumulator.GetId() == 0 || bufferId == 0) return;
  const zor::ZorId accumulator = static_cast<zor::ZorId>(m_accumulator.GetId());
  const zor::ZorId partial = static_cast<zor::ZorId>(bufferId);
  // Two one-band buffers of the accumulator's type add in the module, as the host would add them.
  const auto* into = DescriptorOf(m_accumulator);
  const auto* from = reinterpret_cast<const zor::BufferDescriptor*>(
      static_cast<std::uintptr_t>(zor::InquireBufferDescriptor(partial)));
  // Both buffers need cells that the host has mapped, one band and equal types before they can be
  // read directly; other pairs go to the host's addition below.
  if (into != nullptr && from != nullptr && into->hostAddress != 0 && from->hostAddress != 0 && into->bands == 1 &&
      from->bands == 1 && into->type == from->type) {
    if (into->type == zor::kTypeSigned16) {
      // The sum is held to the type: 30000 + 5000 is stored as 32767 in 16 bits.
      AddSaturated16s(CellsOf<const std::int16_t>(from), CellsOf<std::int16_t>(into));
      return;
    }
    if (into->type == zor::kTypeSigned32) {
      AddSaturated32s(CellsOf<const std::int32_t>(from), CellsOf<std::int32_t>(into));
      return;
    }
  }
  zor::im::Arithmetic(static_cast<double>(partial), static_cast<double>(accumulator), accumulator, zor::im::kAdd);
}

CImageView<std::int32_t> CVoteAccumulator::AccumulatorCells() const {
  // Outside mode 3 the accumulator has 16-bit cells, so handing them out as 32-bit cells would run
  // past its rows.
  return m_searchMode == 3 ? CellsOf<std::int32_t>(m_accumulator) : CImageView<std::int32_t>{};
}

// The mode-2 accumulator is allocated as signed but read here as unsigned, so a count of -1 would
// read as 65535; the filter of ExtractPeaks sets such counts to 0 first.
CImageView<const std::uint16_t> CVoteAccumulator::ScannedCells() const {
  return m_searchMode == 3 ? CellsOf<const std::uint16_t>(m_voteImageView) : CellsOf<const std::uint16_t>(m_accumulator);
}

// Add this offset to a position in the views to get the position in the whole accumulator.
CCellPosition CVoteAccumulator::ViewOffset() const {
  const zor::BufferDescriptor* d = DescriptorOf(m_accumulatorView);
  return d != nullptr ? CCellPosition{d->offsetX, d->offsetY} : CCellPosition{0, 0};
}

void CVoteAccumulator::ScanPeaks(CPeakList& raw, std::int64_t& largest) {
  raw.Resize(0, false);
  ScanAccumulatorPeaks(ScannedCells(), raw, largest, false);
}

void CVoteAccumulator::ExtractPeaks(bool filter, CPeakList& raw, CGrowArray<CPeakEntry>& peaks) {
  const zor::ZorId accumulator = static_cast<zor::ZorId>(m_accumulator.GetId());
  if (filter) zor::im::ClipConditional(accumulator, accumulator, zor::im::kClipBelow, 0.0, 0.0, 0.0, 0.0);
  std::int64_t largest = 0;
  ScanPeaks(raw, largest);
  CollectPeaks(raw, 0, peaks);
}

void CVoteAccumulator::ExtractLevelPeaks(const CCellPosition* position, std::int64_t countBias, std::int64_t threshold,
                                         CPeakList& raw, CGrowArray<CPeakEntry>& peaks) {
  // Both lists are emptied before the early returns, so a window cut to nothing leaves no peaks of
  // an earlier bin behind.
  raw.Resize(0, false);
  peaks.SetSize(0);
  std::int64_t largest = 0;
  if (position != nullptr) {
    if (!CenterViewsOn(*position)) return;
    PrepareVoteImage(countBias);
    const zor::ZorId votes = static_cast<zor::ZorId>(m_voteImageView.GetId());
    // The smoothing works in place on the vote image; the accumulator keeps its unsmoothed counts.
    zor::im::KernelFilter(votes, votes, zor::im::kKernelBinomial3x3);
    threshold = 0;
  } else if (m_windowEmpty != 0) {
    return;
  }
  ScanPeaks(raw, largest);
  CollectPeaks(raw, threshold, peaks);
}
