// The accumulator scan: the processor record from the host's cache information, the choice of
// form, and the three forms giving the same peaks in raster order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "find/accumulator_scan.h"
#include "support/code_paths.h"
#include "support/host_fixture.h"
#include "zor/cache_info.h"

namespace {

using CScanForm = void (*)(const CImageView<const std::uint16_t>&, CPeakList&, std::int64_t&);

// Rows lie pitch cells apart, so a pitch above the width leaves slack cells at the end of each
// row. View points into cells without owning them, so the buffer must outlive the view.
struct CBuffer {
  CBuffer(std::int64_t w, std::int64_t h, std::int64_t pitch) : width(w), height(h), pitch(pitch), cells(pitch * h, 0) {}
  CImageView<const std::uint16_t> View() const { return {cells.data(), width, height, pitch}; }
  std::uint16_t& At(std::int64_t x, std::int64_t y) { return cells[static_cast<std::size_t>(y * pitch + x)]; }
  std::int64_t width, height, pitch;
  std::vector<std::uint16_t> cells;
};

using CPeaks = std::vector<std::tuple<std::int64_t, std::int64_t, std::uint16_t>>;

// Keeps the list's own order and does not sort, so comparing with Expected checks the raster order
// as well as the cells.
CPeaks Peaks(CPeakList& list) {
  CPeaks peaks;
  for (std::int64_t i = 0; i < list.GetSize(); ++i) {
    const CPeakEntry& e = *list.At(i);
    peaks.emplace_back(e.x, e.y, e.votes);
  }
  return peaks;
}

// The peaks by the definition, cell by cell.
CPeaks Expected(const CBuffer& b, std::int64_t& largest) {
  CPeaks peaks;
  largest = 0;
  const auto at = [&](std::int64_t x, std::int64_t y) { return b.cells[static_cast<std::size_t>(y * b.pitch + x)]; };
  // The border rows and columns are never peaks, since each tested cell needs all eight
  // neighbours. A buffer under 3 cells in either direction never enters the inner loop.
  for (std::int64_t y = 1; y + 1 < b.height; ++y) {
    for (std::int64_t x = 1; x + 1 < b.width; ++x) {
      const std::uint16_t v = at(x, y);
      // Strict on the left column and on row y + 1, but ties are allowed on the right and on row y
      // - 1, so two equal neighbours cannot both be peaks. In a 2 x 2 plateau at x 20 to 21, y 2
      // to 3, only (20, 3) passes: (20, 2) has an equal cell below and (21, 3) one to its left. A
      // cell of 0 always fails, as no unsigned neighbour is smaller.
      bool peak = at(x, y + 1) < v && at(x, y - 1) <= v;
      for (std::int64_t k = -1; k <= 1; ++k) peak = peak && at(x - 1, y + k) < v && at(x + 1, y + k) <= v;
      if (peak) {
        peaks.emplace_back(x, y, v);
        if (v > largest) largest = v;
      }
    }
  }
  return peaks;
}

struct CFormCase {
  const char* name;
  CCodePath path;
  CScanForm form;
};

const CFormCase kForms[] = {{"Scalar", CCodePath::kScalar, ScanAccumulatorPeaksScalar},
                            {"Sse2", CCodePath::kSse2, ScanAccumulatorPeaksSse2},
                            {"Avx2", CCodePath::kAvx2, ScanAccumulatorPeaksAvx2}};

class AccumulatorScanTest : public zkeltest::HostTest {};

TEST_F(AccumulatorScanTest, EveryFormFindsThePeaksOfRandomPlateauAndZeroBuffers) {
  std::mt19937 random(7);
  std::vector<CBuffer> buffers;
  // Less the two border columns, widths 18, 34 and 66 leave 16, 32 and 64 cells to test; 17 and 33
  // fall one short of that, and the others leave remainders.
  for (std::int64_t w : {3, 10, 17, 18, 33, 34, 50, 66}) {
    for (std::int64_t h : {3, 5, 9}) {
      CBuffer b(w, h, w + 3);
      // About a quarter of the cells are 0 to 4, which brings ties and zeros; the rest span all 16
      // bits, so values above 32767 would expose a signed comparison. The slack cells are filled
      // too, so a form that took them for columns could differ from Expected.
      for (auto& c : b.cells) c = static_cast<std::uint16_t>(random() % 4 == 0 ? random() % 5 : random() % 65536);
      buffers.push_back(b);
    }
  }
  CBuffer plateau(40, 8, 40);
  for (std::int64_t y = 2; y <= 3; ++y)
    for (std::int64_t x = 20; x <= 21; ++x) plateau.At(x, y) = 9;  // 2 x 2 plateau
  plateau.At(5, 5) = 65535;
  buffers.push_back(plateau);
  buffers.emplace_back(66, 6, 66);  // all zero
  // Sparse rows as the vote images are: long runs of 0, with cells just before, at and after the
  // ends of runs of whole vector blocks and in the last columns.
  for (std::int64_t w : {130, 146, 291}) {
    CBuffer b(w, 7, w + 5);
    for (std::int64_t y = 0; y < 7; ++y) {
      // Column w - 2 is the last that can hold a peak; w - 1 is border and can only keep its
      // neighbours from being one.
      for (const std::int64_t x : {std::int64_t{1}, std::int64_t{64}, std::int64_t{65}, std::int64_t{66},
                                   std::int64_t{128}, std::int64_t{129}, w - 2, w - 1}) {
        if (x < w && random() % 3 == 0) b.At(x, y) = static_cast<std::uint16_t>(1 + random() % 65535);
      }
      if (random() % 2 == 0) b.At(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(w)), y) = 7;
    }
    buffers.push_back(b);
  }
  for (const CFormCase& form : kForms) {
    if (!zkeltest::ProcessorRuns(form.path)) continue;
    SCOPED_TRACE(form.name);
    for (const CBuffer& b : buffers) {
      std::int64_t expectedLargest = 0;
      const CPeaks expected = Expected(b, expectedLargest);
      CPeakList list(5);
      // Starts at -1 so that a form must write the value itself, also for the all-zero buffer,
      // where 0 is expected.
      std::int64_t largest = -1;
      form.form(b.View(), list, largest);
      EXPECT_EQ(Peaks(list), expected) << b.width << " x " << b.height;
      EXPECT_EQ(largest, expectedLargest);
    }
  }
  // The plateau's one peak is its lower-left cell.
  CPeakList list;
  std::int64_t largest = 0;
  ScanAccumulatorPeaksScalar(plateau.View(), list, largest);
  EXPECT_EQ(Peaks(list), (CPeaks{{20, 3, 9}, {5, 5, 65535}}));
  EXPECT_EQ(largest, 65535);
}

TEST_F(AccumulatorScanTest, NarrowOrLowBuffersGiveNothing) {
  for (const CFormCase& form : kForms) {
    if (!zkeltest::ProcessorRuns(form.path)) continue;
    SCOPED_TRACE(form.name);
    for (auto [w, h] : {std::pair{2, 100}, std::pair{100, 2}, std::pair{0, 0}}) {
      CBuffer b(w, h, w == 0 ? 1 : w);
      for (auto& c : b.cells) c = 7;
      CPeakList list;
      // The list and the largest value start out stale, so the checks below hold only if a form
      // clears both even when there is nothing to scan.
      list.Resize(4, false);
      std::int64_t largest = 5;
      form.form(b.View(), list, largest);
      EXPECT_EQ(list.GetSize(), 0);
      EXPECT_EQ(largest, 0);
    }
  }
}

TEST_F(AccumulatorScanTest, TheFormFollowsTheFeatureWordAndTheShape) {
  struct Case {
    const char* name;
    std::int64_t word;
    std::int64_t width;
    std::int64_t height;
    bool widen;
    CCodePath path;
  };
  // Without widening the shape can rule a vector form out, even with both feature bits set. With
  // widening, shapes as small as 5 x 3 take the best form the word allows, but a word of 0 still
  // gives the scalar one.
  const Case cases[] = {
      {"wide 34 x 5", 0x1010, 34, 5, false, CCodePath::kAvx2},
      {"wide 33 x 5", 0x1010, 33, 5, false, CCodePath::kScalar},
      {"wide 18 x 4", 0x1010, 18, 4, false, CCodePath::kScalar},
      {"wide 26 x 5", 0x1010, 26, 5, false, CCodePath::kSse2},
      {"wide widened", 0x1010, 7, 3, true, CCodePath::kAvx2},
      {"vector 34 x 5", 0x10, 34, 5, false, CCodePath::kSse2},
      {"vector widened", 0x10, 5, 3, true, CCodePath::kSse2},
      {"none", 0, 34, 5, true, CCodePath::kScalar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zor::testing::ForceCacheFeatureWord(c.word);
    // A new record for each case, so that the word just forced is the one read into it.
    CProcessorInfo record;
    EXPECT_EQ(ChooseScanForm(record, c.width, c.height, c.widen), c.path);
    EXPECT_EQ(record.initialised, 1);
    EXPECT_EQ(HasWideVectorPath(record), (c.word & 0x1000) != 0);
    EXPECT_EQ(HasVectorPath(record), (c.word & 0x10) != 0);
  }
}

TEST_F(AccumulatorScanTest, TheVendorIsClassifiedWithoutRegardToCase) {
  // The whole name has to match apart from case: "Genuine" alone, or inside another name, leaves
  // the vendor unknown.
  const std::pair<const char16_t*, std::int64_t> cases[] = {
      {u"GenuineIntel", CProcessorInfo::kVendorIntel}, {u"genuineintel", CProcessorInfo::kVendorIntel},
      {u"AuthenticAMD", CProcessorInfo::kVendorAmd},   {u"HygonGenuine", CProcessorInfo::kVendorUnknown},
      {u"Genuine", CProcessorInfo::kVendorUnknown},
  };
  for (const auto& [text, vendor] : cases) {
    zor::testing::ForceCacheVendor(text);
    CProcessorInfo record;
    ReadProcessorInfo(record);
    EXPECT_EQ(record.vendor, vendor);
  }
  // The host's own answers: a feature word that claims nothing the processor lacks.
  zor::testing::ClearForcedCacheInfo();
  CProcessorInfo record;
  ReadProcessorInfo(record);
  EXPECT_EQ((record.features & 0x1000) != 0, zkeltest::ProcessorRuns(CCodePath::kAvx2));
  // Six reads, five with forced vendors and one of the host, at five calls each give 30; forced
  // answers are counted too.
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorCacheInfo, 101), 6u * 5u);
}

TEST_F(AccumulatorScanTest, WideningNeverReportsTheLastColumns) {
  zor::testing::ForceCacheFeatureWord(0x1010);
  // The forced word claims the wide path whatever the host has, so this skip has to come before
  // the scan.
  if (!zkeltest::ProcessorRuns(CCodePath::kAvx2)) GTEST_SKIP() << "the processor has no Avx2";
  CBuffer b(21, 4, 21);  // exactly the rows, no slack after the last one
  for (std::int64_t x = 0; x < 20; ++x) b.At(x, 1) = static_cast<std::uint16_t>(x + 1);  // rising to column 19
  CProcessorInfo record;
  CPeakList list;
  std::int64_t largest = 0;
  ScanAccumulatorPeaks(record, b.View(), list, largest, true);
  // Column 19 holds 20, above the 19 on its left and the 0 in column 20, and is the last column
  // inside the border. Each earlier column has a larger cell on its right.
  ASSERT_EQ(list.GetSize(), 1);
  EXPECT_EQ(list.At(0)->x, 19);
  EXPECT_EQ(largest, 20);
}

TEST_F(AccumulatorScanTest, TheSixteenCellBlockMarksExactlyThePeaks) {
  if (!zkeltest::ProcessorRuns(CCodePath::kAvx2)) GTEST_SKIP() << "the processor has no Avx2";
  CBuffer b(20, 3, 20);
  std::mt19937 random(9);
  for (auto& c : b.cells) c = static_cast<std::uint16_t>(random() % 6);
  std::int64_t largest = 0;
  const CPeaks expected = Expected(b, largest);
  // The three pointers are the rows above, at and below the tested one, and the block starts at
  // column 1.
  const std::uint32_t bits = FindPeakCells16(b.cells.data(), b.cells.data() + 20, b.cells.data() + 40, 1);
  std::uint32_t fromPeaks = 0;
  for (const auto& [x, y, v] : expected) {
    // Each cell has two bits in the mask: a peak at x = 3 sets bits 4 and 5. Columns 17 and 18 may
    // hold peaks as well, but lie beyond the block's 16 cells.
    if (x >= 1 && x <= 16) fromPeaks |= 3u << (2 * (x - 1));
  }
  EXPECT_EQ(bits, fromPeaks);
}

// Four threads use the process's record at once, the first of them filling it.
TEST(AccumulatorScanThreadTest, ConcurrentScansShareTheProcessRecord) {
  CBuffer b(66, 20, 66);
  std::mt19937 random(3);
  for (auto& c : b.cells) c = static_cast<std::uint16_t>(random() % 1000);
  std::int64_t expectedLargest = 0;
  const CPeaks expected = Expected(b, expectedLargest);
  // Sized before the threads start, so each one writes its own slot without a lock and no slot
  // moves.
  std::vector<CPeaks> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      CPeakList list;
      std::int64_t largest = 0;
      ScanAccumulatorPeaks(b.View(), list, largest, false);
      results[static_cast<std::size_t>(t)] = Peaks(list);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const CPeaks& r : results) EXPECT_EQ(r, expected);
  EXPECT_EQ(ProcessInfo().initialised, 1);
}

}  // namespace
