// CVoteAccumulator: the vote buffers of one model's search state in the controlled search modes.
// Mode 3 keeps a 32-bit accumulator and a 16-bit vote image of the same size, with a view (a
// child buffer) of each that moves over them together, and a statistics result for the largest
// count of the accumulator view; mode 2 keeps a 16-bit accumulator only. Rows hold 8k + 2 cells.
//
// The voting fills the accumulator (AccumulateSegmentVotes over AccumulatorCells, the mode-2 vote
// over the 16-bit cells, or partial accumulators through AddToAccumulator); PrepareVoteImage turns the accumulator view into
// 16-bit counts in the vote-image view, removing what lies above 65535 (or what the count bias
// asks for) as the count shift; ScanPeaks and ExtractLevelPeaks find and keep the peaks.
//
// A failed buffer allocation ends the process ("Not enough buffer memory to process."). The
// buffers are freed in the order views, accumulator, vote image, after the statistics result.
#pragma once

#include <cstdint>

#include "find/accumulator_scan.h"
#include "find/statistics_result.h"
#include "find/vote_accumulation.h"
#include "foundation/grow_array.h"
#include "foundation/host_id_holder.h"
#include "foundation/image_view.h"

class CVoteAccumulator {
 public:
  CVoteAccumulator() = default;
  CVoteAccumulator(const CVoteAccumulator&) = delete;
  CVoteAccumulator& operator=(const CVoteAccumulator&) = delete;
  // The buffers go back to the store of kept buffers when a find keeps them (kept_host_buffers.h).
  ~CVoteAccumulator();

  // The buffers of a search mode (3: accumulator, vote image, views of viewSide x viewSide cells
  // at (0, 0) and the statistics result; otherwise: the 16-bit accumulator), all cleared. The
  // width is aligned to 8k + 2 cells first. Buffers held before are freed.
  void Allocate(std::int32_t searchMode, std::int64_t width, std::int64_t height, std::int64_t viewSide);

  // Every cell of the whole accumulator becomes 0.
  void ClearAccumulator();
  // Moves the vote-image view, then the accumulator view, to the rectangle (mode 3).
  void MoveAccumulatorViews(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
  // Moves both views to the window of the view side around the position, cut to the
  // accumulator; false, moving nothing and leaving no window, when the window is cut to nothing.
  bool CenterViewsOn(const CCellPosition& position);
  // Fills the vote-image view from the accumulator view: cleared when its largest count m is 0,
  // copied when m < 65536 and countBias is 0, otherwise reduced by the count shift |m - 65535|
  // (stored) with the negatives becoming 0. Answers m.
  std::int64_t PrepareVoteImage(std::int64_t countBias);
  // Adds a buffer of the accumulator's size cell by cell into the accumulator, each sum held to
  // the accumulator's type as the host's image addition holds it (in the module for two one-band
  // buffers of the accumulator's type, else through the host); nothing when either is missing.
  void AddToAccumulator(std::uint64_t bufferId);

  // The peaks of the vote-image view (mode 3) or of the accumulator (mode 2) into the raw list.
  void ScanPeaks(CPeakList& raw, std::int64_t& largest);
  // The scanning steps of mode 2: with the filter switch the accumulator's negative counts first
  // become 0 in place; then every peak of the accumulator is kept, ordered by votes.
  void ExtractPeaks(bool filter, CPeakList& raw, CGrowArray<CPeakEntry>& peaks);
  // The scanning steps of one orientation bin (mode 3): with a position, the views centred on it,
  // the vote image prepared and smoothed (3 x 3 binomial) and scanned with threshold 0; without
  // one, the vote image already prepared is scanned with the given threshold. The kept peaks go to
  // the peak array, ordered by votes; a window cut to nothing keeps none.
  void ExtractLevelPeaks(const CCellPosition* position, std::int64_t countBias, std::int64_t threshold,
                         CPeakList& raw, CGrowArray<CPeakEntry>& peaks);

  // The accumulator's cells (32-bit in mode 3; empty otherwise).
  CImageView<std::int32_t> AccumulatorCells() const;
  // The 16-bit cells of the vote-image view (mode 3) or of the 16-bit accumulator (mode 2).
  CImageView<const std::uint16_t> ScannedCells() const;
  // The accumulator view's offset inside the accumulator (0 without views).
  CCellPosition ViewOffset() const;

  std::uint64_t GetAccumulator() const noexcept { return m_accumulator.GetId(); }
  std::uint64_t GetVoteImage() const noexcept { return m_voteImage.GetId(); }
  std::uint64_t GetVoteImageView() const noexcept { return m_voteImageView.GetId(); }
  std::int64_t GetCountShift() const noexcept { return m_countShift; }
  // The count shift of a vote image prepared outside these buffers (the angle steps' own).
  void SetCountShift(std::int64_t shift) noexcept { m_countShift = shift; }
  // Whether the last centring left no window.
  bool IsWindowEmpty() const noexcept { return m_windowEmpty != 0; }
  std::int64_t GetViewSide() const noexcept { return m_viewSide; }

 private:
  // The views, the statistics result, then the accumulator and the vote image.
  void ReleaseBuffers();

  // Members, in order.
  CHostBufferInfoHolder m_voteImage;
  CHostBufferInfoHolder m_accumulator;
  CHostBufferInfoHolder m_voteImageView;
  CHostBufferInfoHolder m_accumulatorView;
  CStatisticsResultHolder m_statistics;
  std::int64_t m_countShift = 0;
  std::int64_t m_viewSide = 4;
  std::int32_t m_searchMode = 0;
  std::uint8_t m_windowEmpty = 0;  // the last centring left no window
};
