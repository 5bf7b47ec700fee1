// The level search's parallel matching of target segments: the exported find of a scene with
// several copies at different scales, searched over a scale range, reports every occurrence bit
// for bit as the serial matching does, at any worker count, on both call paths, and again on a
// second find of the same context (the jobs' storage kept). The parallel way is forced onto the
// small scene by lowering its least work and its serial lead; the slots it used are counted to show it ran, and with
// the slot check on every slot used is compared with the serial matching of its segment. The
// caller takes a slot as soon as its band has it ready and otherwise matches the segment itself:
// with its wait limit at 0 it does so for every slot still in a band's hands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "find/segment_matcher.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/tasks.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CFoundObject;
using zkeltest::CObjectCopy;

class ParallelSegmentMatching : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    CSegmentMatcher::leastParallelMatchWork = CSegmentMatcher::kLeastParallelMatchWork;
    CSegmentMatcher::serialLeadSegments = CSegmentMatcher::kSerialLeadSegments;
    CSegmentMatcher::checkSlots = false;
    CSegmentMatcher::slotWaitLimit = -1;
    zor::testing::ResetTaskLibrary();
    zor::testing::SetWorkerCount(0);
    zkeltest::LeakCheckedHostTest::TearDown();
  }

  // Every occurrence of finds run one after another with the same context on the target; each
  // find after the first must report what the first did. With a second model (the same region,
  // every occurrence) the first one's queue closes while the second one's search goes on.
  static std::vector<CFoundObject> Find(zor::ZorId target, ZorInt64 number, bool secondModel, int finds) {
    zkeltest::CObjectFind find(Z_GEOMETRIC);
    const zor::ZorId context = find.Context();
    // No deadline: slow runs (sanitizers) must find the same occurrences.
    ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    find.DefineOverTheTurn();
    find.Number(number);
    ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
    ZkelControlDouble(context, 0, Z_SCALE_MIN_FACTOR, 0.8);
    ZkelControlDouble(context, 0, Z_SCALE_MAX_FACTOR, 1.25);
    if (secondModel) {
      find.Define();
      ZkelControlInt64(context, 1, Z_NUMBER, Z_ALL);
      ZkelControlDouble(context, 1, Z_ANGLE_DELTA_NEG, 180.0);
      ZkelControlDouble(context, 1, Z_ANGLE_DELTA_POS, 180.0);
      ZkelControlDouble(context, 1, Z_SCALE_MIN_FACTOR, 0.8);
      ZkelControlDouble(context, 1, Z_SCALE_MAX_FACTOR, 1.25);
    }
    find.Preprocess();
    std::vector<CFoundObject> first;
    for (int run = 0; run < finds; ++run) {
      const std::vector<CFoundObject> found = find.Find(target);
      if (run == 0) {
        first = found;
      } else {
        ExpectSame(found, first, "find " + std::to_string(run));
      }
    }
    return first;
  }

  static void ExpectSame(const std::vector<CFoundObject>& found, const std::vector<CFoundObject>& expected,
                         const std::string& what) {
    ASSERT_EQ(found.size(), expected.size()) << what;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].x, expected[i].x) << what << " " << i;
      EXPECT_EQ(found[i].y, expected[i].y) << what << " " << i;
      EXPECT_EQ(found[i].angle, expected[i].angle) << what << " " << i;
      EXPECT_EQ(found[i].scale, expected[i].scale) << what << " " << i;
      EXPECT_EQ(found[i].score, expected[i].score) << what << " " << i;
    }
  }
};

// Copies at scales across the range, turned apart, two of them close enough that their edges
// meet in one another's search: occurrences accepted during the search exclude target segments
// and close nothing, so the slots matched before an acceptance must be dropped.
const std::vector<CObjectCopy> kCopies = {{150.3, 140.6, 12.0, 0.82}, {420.7, 130.2, 97.5, 1.2},
                                          {300.4, 330.8, 201.3, 1.0}, {520.2, 370.5, 305.0, 0.9},
                                          {130.6, 360.1, 250.0, 1.1}};

TEST_F(ParallelSegmentMatching, OccurrencesBitIdenticalAtEveryWorkerCount) {
  const zor::ZorId target = zkeltest::RenderObjectScene(640, 480, kCopies);
  // Every occurrence; fewer than the copies (the search ends once the model has them); and one
  // model's single occurrence beside a second model's every one (the first queue closes while
  // the search goes on).
  struct CCase {
    const char* name;
    ZorInt64 number;
    bool secondModel;
    std::size_t found;  // the occurrences reported (the two models' overlapping ones count once)
  };
  for (const CCase& c : {CCase{"Z_ALL", Z_ALL, false, kCopies.size()}, CCase{"3", 3, false, 3},
                         CCase{"1 and Z_ALL", 1, true, kCopies.size()}}) {
    SCOPED_TRACE(c.name);
    const ZorInt64 number = c.number;
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      zor::testing::ResetTaskLibrary();
      zor::testing::SetWorkerCount(1);
      const std::int64_t before = CSegmentMatcher::parallelSlotsUsed.load();
      const std::vector<CFoundObject> serial = Find(target, number, c.secondModel, 1);
      EXPECT_EQ(CSegmentMatcher::parallelSlotsUsed.load(), before) << "one worker matches on the calling thread";
      ASSERT_EQ(serial.size(), c.found);
      CSegmentMatcher::leastParallelMatchWork = 0;
      CSegmentMatcher::serialLeadSegments = 0;
      // The caller's wait for a band: as long as its own match took (the default), none (every slot
      // not yet ready matched by the caller), or so long that every slot a band has claimed is taken
      // from the band. Only the last shows that bands delivered: with the others a loaded machine
      // may leave every slot to the caller, with the same occurrences.
      constexpr std::int64_t kPatient = 2'000'000'000;
      std::int64_t fromBands = 0;
      for (const bool check : {false, true}) {
        CSegmentMatcher::checkSlots = check;
        for (const std::int64_t waitLimit : {std::int64_t{-1}, std::int64_t{0}, kPatient}) {
          CSegmentMatcher::slotWaitLimit = waitLimit;
          for (const std::int64_t workers : {1, 2, 4, 15}) {
            const std::string what = std::to_string(workers) + " workers" + (check ? ", slots checked" : "") +
                                     (waitLimit == 0 ? ", no wait for a band" : "") +
                                     (waitLimit == kPatient ? ", every claimed slot waited for" : "");
            zor::testing::ResetTaskLibrary();
            zor::testing::SetWorkerCount(workers);
            const std::int64_t start = CSegmentMatcher::parallelSlotsUsed.load();
            const std::int64_t mismatches = CSegmentMatcher::slotMismatches.load();
            ExpectSame(Find(target, number, c.secondModel, 2), serial, what);
            EXPECT_EQ(CSegmentMatcher::slotMismatches.load(), mismatches) << what;
            if (waitLimit == kPatient) fromBands += CSegmentMatcher::parallelSlotsUsed.load() - start;
          }
        }
      }
      EXPECT_GT(fromBands, 0) << "segments matched in parallel";
      CSegmentMatcher::slotWaitLimit = -1;
      CSegmentMatcher::checkSlots = false;
      CSegmentMatcher::serialLeadSegments = CSegmentMatcher::kSerialLeadSegments;
      CSegmentMatcher::leastParallelMatchWork = CSegmentMatcher::kLeastParallelMatchWork;
    });
  }
  zor::FreeBuffer(target);
}

}  // namespace
