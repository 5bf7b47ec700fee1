// The chain follower: start steps, next pixels, hand-made masks with their exact chains, sub-pixel
// positions, the cleared border, the capacity bound and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "edges/chains/chain_follower.h"
#include "support/host_fixture.h"
#include "zor/host.h"
#include "zor/buffers.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using Point = std::pair<std::int64_t, std::int64_t>;
using PointList = std::vector<Point>;

// An 8-bit host image drawn from rows of text: '.' is 0, '#' is 65 (a marked pixel at its centre).
class ByteImage {
 public:
  // All rows are taken to be as long as the first. The pixels are written straight into host
  // memory through At.
  explicit ByteImage(const std::vector<std::string>& rows, zor::ZorInt64 type = zor::kTypeUnsigned8)
      : m_width(static_cast<std::int64_t>(rows[0].size())), m_height(static_cast<std::int64_t>(rows.size())) {
    m_id = zor::AllocateBuffer(zor::kDefaultSystem, m_width, m_height, type, zor::kAttributeImage);
    EXPECT_NE(m_id, 0);
    // At addresses single bytes, so only the 8-bit type is drawn; other types are allocated just
    // to be refused by the followers.
    if (type != zor::kTypeUnsigned8) return;
    for (std::int64_t y = 0; y < m_height; ++y) {
      for (std::int64_t x = 0; x < m_width; ++x) *At(x, y) = rows[y][x] == '#' ? 65 : 0;
    }
  }
  // A blank image of the size.
  ByteImage(std::int64_t width, std::int64_t height)
      : ByteImage(std::vector<std::string>(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'))) {}
  ~ByteImage() { zor::FreeBuffer(m_id); }
  // The object owns its buffer, and a copy would free it a second time.
  ByteImage(const ByteImage&) = delete;
  ByteImage& operator=(const ByteImage&) = delete;

  zor::ZorId id() const { return m_id; }
  std::int64_t pitch() const { return zor::InquireBuffer(m_id, zor::kBufferPitch); }
  // The row step is the pitch, not the width, and nothing is range-checked.
  std::uint8_t* At(std::int64_t x, std::int64_t y) const {
    return reinterpret_cast<std::uint8_t*>(zor::InquireBuffer(m_id, zor::kBufferHostAddress)) + y * pitch() + x;
  }
  // The inverse of At, for addresses at or after the base. With a pitch of 64, At(3, 1) lies 67
  // bytes after the base and gives back 67 % 64 = 3 and 67 / 64 = 1.
  Point PositionOf(const std::uint8_t* pixel) const {
    const std::int64_t offset = pixel - At(0, 0);
    return {offset % pitch(), offset / pitch()};
  }
  std::vector<std::string> Picture() const {
    std::vector<std::string> rows;
    for (std::int64_t y = 0; y < m_height; ++y) {
      std::string row;
      for (std::int64_t x = 0; x < m_width; ++x) row += *At(x, y) != 0 ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  std::int64_t MarkedCount() const {
    std::int64_t n = 0;
    for (const std::string& row : Picture()) n += static_cast<std::int64_t>(std::count(row.begin(), row.end(), '#'));
    return n;
  }

 private:
  std::int64_t m_width;
  std::int64_t m_height;
  zor::ZorId m_id = 0;
};

// Seeds are addresses in the mask's host memory, so they are valid only while the mask lives. They
// may also name unmarked pixels.
CEdgeSeedList Seeds(const ByteImage& mask, const PointList& points) {
  CEdgeSeedList seeds;
  for (const auto& [x, y] : points) seeds.Append(mask.At(x, y));
  return seeds;
}

std::vector<PointList> IntegerChains(const CChainList& chains) {
  std::vector<PointList> result;
  for (const CEdgeChain& chain : chains) {
    PointList points;
    for (const CChainIntPoint& p : chain.intPoints) points.emplace_back(p.x, p.y);
    EXPECT_EQ(chain.points.GetSize(), chain.intPoints.GetSize());
    result.push_back(points);
  }
  return result;
}

enum class Follower { kPixel, kSubpixel };
const Follower kFollowers[] = {Follower::kPixel, Follower::kSubpixel};

// Runs either follower with the same arguments, so that a test can loop over both. The result is
// the number of chains in the list afterwards, including those that were there before.
std::int64_t Follow(Follower follower, CEdgeSeedList& seeds, const ByteImage& mask, zor::ZorId angle,
                    std::int64_t capacity, CChainList& chains) {
  const CChainFollower chainFollower;
  return follower == Follower::kPixel ? chainFollower.FollowPixel(seeds, mask.id(), angle, capacity, chains)
                                      : chainFollower.FollowSubpixel(seeds, mask.id(), angle, capacity, chains);
}

class ChainFollowerTest : public zkeltest::HostTest {};

TEST_F(ChainFollowerTest, NeighbourTableHoldsTheCandidateOffsets) {
  // List d belongs to the step that led to the current pixel, numbered (dy + 1) * 3 + (dx + 1), so
  // a step to the right uses list 5. List 4 would be no step at all and holds zeros.
  CChainNeighbourTable table;
  CChainFollower::BuildChainNeighbourTables(100, table);
  ASSERT_EQ(table.GetSize(), 9);
  // An offset is dy * pitch + dx, so with pitch 100 the value -99 means one up and one right. Each
  // list names diagonal neighbours before straight ones, and the order matters because the first
  // marked candidate wins. After a straight step, going straight on comes last: list 5 ends with
  // 1.
  const std::vector<std::vector<std::int64_t>> expected = {
      {-101, -99, 99, -1, -100}, {-101, -99, 1, -1, -100}, {-99, 101, -101, -100, 1},
      {99, -101, -100, 100, -1}, {0, 0, 0, 0, 0},          {-99, 101, 100, -100, 1},
      {99, -101, 101, 100, -1},  {101, 99, -1, 1, 100},    {101, 99, -99, 100, 1}};
  for (std::int64_t d = 0; d < 9; ++d) {
    ASSERT_EQ(table[d].GetSize(), 5);
    EXPECT_EQ(std::vector<std::int64_t>(table[d].begin(), table[d].end()), expected[d]) << "list " << d;
  }
}

TEST_F(ChainFollowerTest, NextPixelIsTheFirstMarkedCandidateAndClearsTheLaterOnes) {
  // Arriving at (2, 2) from (1, 2): candidates (3, 1), (3, 3), (2, 3), (2, 1), (3, 2).
  ByteImage mask({".....",
                  "..##.",
                  ".###.",
                  "..###",
                  "....."});
  CChainNeighbourTable table;
  CChainFollower::BuildChainNeighbourTables(mask.pitch(), table);
  // (3, 1) is first in the list and marked, so it is taken. The four candidates behind it are
  // cleared, so a later walk does not pick up the side of the same line. (4, 3) is no candidate
  // and stays.
  EXPECT_EQ(CChainFollower::NextChainPixel(table, mask.pitch(), mask.At(1, 2), mask.At(2, 2)), mask.At(3, 1));
  EXPECT_EQ(mask.Picture(), (std::vector<std::string>{".....",
                                                      "...#.",
                                                      ".##..",
                                                      "....#",
                                                      "....."}));
  // Nothing marked: null, nothing cleared.
  ByteImage lone({".....", ".##..", "....."});
  // The offsets contain the pitch, so the table is rebuilt for the second image.
  CChainFollower::BuildChainNeighbourTables(lone.pitch(), table);
  EXPECT_EQ(CChainFollower::NextChainPixel(table, lone.pitch(), lone.At(1, 1), lone.At(2, 1)), nullptr);
  EXPECT_EQ(lone.MarkedCount(), 2);
}

TEST_F(ChainFollowerTest, StartStepChoosesDiagonalsFirstAndStepsOffCorners) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    // False when no step leads away from the start: an isolated pixel, or the corner of a filled 2
    // x 2 block.
    bool walks;
    Point next;
    // Where the start pointer ends up. At a right-angled corner it moves to the other arm: with
    // (2, 1) and (3, 2) marked around (2, 2), the corner is cleared, the start becomes (2, 1), and
    // the next pixel (3, 2) is reached diagonally.
    Point start;
  };
  // The start is always (2, 2).
  const Case cases[] = {
      {"isolated", {".....", ".....", "..#..", ".....", "....."}, {".....", ".....", "..#..", ".....", "....."}, false, {}, {2, 2}},
      {"block corner", {".....", ".....", "..##.", "..##.", "....."}, {".....", ".....", "..##.", "..##.", "....."}, false, {}, {2, 2}},
      {"down right", {".....", ".....", "..##.", "...#.", "....."}, {".....", ".....", "..#..", "...#.", "....."}, true, {3, 3}, {2, 2}},
      {"down left before up left", {".....", ".#...", ".##..", ".#...", "....."}, {".....", ".#...", "..#..", ".#...", "....."}, true, {1, 3}, {2, 2}},
      {"up left", {".....", ".##..", "..#..", ".....", "....."}, {".....", ".#...", "..#..", ".....", "....."}, true, {1, 1}, {2, 2}},
      {"up right", {".....", "..##.", "..#..", ".....", "....."}, {".....", "...#.", "..#..", ".....", "....."}, true, {3, 1}, {2, 2}},
      {"right, start moves up", {".....", "..#..", "..##.", ".....", "....."}, {".....", "..#..", "...#.", ".....", "....."}, true, {3, 2}, {2, 1}},
      {"right, start moves down", {".....", ".....", "..##.", "..#..", "....."}, {".....", ".....", "...#.", "..#..", "....."}, true, {3, 2}, {2, 3}},
      {"right beside left", {".....", ".....", ".###.", ".....", "....."}, {".....", ".....", ".###.", ".....", "....."}, true, {3, 2}, {2, 2}},
      {"down, start moves left", {".....", ".....", ".##..", "..#..", "....."}, {".....", ".....", ".#...", "..#..", "....."}, true, {2, 3}, {1, 2}},
      {"left, start moves up", {".....", "..#..", ".##..", ".....", "....."}, {".....", "..#..", ".#...", ".....", "....."}, true, {1, 2}, {2, 1}},
      {"up", {".....", "..#..", "..#..", ".....", "....."}, {".....", "..#..", "..#..", ".....", "....."}, true, {2, 1}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteImage mask(c.before);
    std::uint8_t* start = mask.At(2, 2);
    // The call may move start itself, so the position is compared only afterwards.
    const std::uint8_t* next = CChainFollower::FindChainStartStep(mask.pitch(), start);
    EXPECT_EQ(next != nullptr, c.walks);
    if (next != nullptr) {
      EXPECT_EQ(mask.PositionOf(next), c.next);
    }
    EXPECT_EQ(mask.PositionOf(start), c.start);
    EXPECT_EQ(mask.Picture(), c.after);
  }
}

// Seeds are followed in the order given, and the chains are expected in the order in which they
// are found. An empty chain list means that the seeds yield nothing.
struct MaskCase {
  const char* name;
  std::vector<std::string> rows;
  PointList seeds;
  std::vector<PointList> chains;
};

// A chain does not have to begin at its seed: the run seeded at (5, 2) is followed in both
// directions and comes out as one chain from (2, 2) to (8, 2). Two pixels are enough for a chain,
// a single one is not.
const MaskCase kMaskCases[] = {
    {"isolated pixel", {".....", ".....", "..#..", ".....", "....."}, {{2, 2}}, {}},
    {"two neighbours", {"......", "......", "..##..", "......"}, {{2, 2}}, {{{2, 2}, {3, 2}}}},
    {"two neighbours seeded right", {"......", "......", "..##..", "......"}, {{3, 2}}, {{{3, 2}, {2, 2}}}},
    // The corner seed is refused; the next seed steps diagonally and clears the pixel below it.
    {"block of four", {"......", "......", "..##..", "..##..", "......"}, {{2, 2}, {3, 2}}, {{{3, 2}, {2, 3}}}},
    {"run seeded in its middle",
     {"..........", "..........", "..#######.", ".........."},
     {{5, 2}},
     {{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}}}},
    // The corner is left out: the walk starts above it and reaches the bar diagonally.
    {"L-shape seeded in its corner",
     {"........", "..#.....", "..#.....", "..#.....", "..#####.", "........"},
     {{2, 4}},
     {{{2, 1}, {2, 2}, {2, 3}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}}},
    // The walk along the bar dips into the stem and back; the junction and the stem's middle are
    // cleared as passed-over candidates, and the stem's last pixel is left alone.
    {"T-junction",
     {"........", "........", "..#####.", "....#...", "....#...", "....#...", "........"},
     {{2, 2}, {4, 5}},
     {{{2, 2}, {3, 2}, {4, 3}, {5, 2}, {6, 2}}}},
    {"diamond ring",
     {".........", ".........", "....#....", "...#.#...", "..#...#..", "...#.#...", "....#....", "........."},
     {{4, 2}},
     {{{4, 2}, {5, 3}, {6, 4}, {5, 5}, {4, 6}, {3, 5}, {2, 4}, {3, 3}}}},
    // Around a square ring the diagonal candidates win and the corners are cleared.
    {"square ring",
     {".......", ".......", "..###..", "..#.#..", "..###..", "......."},
     {{3, 2}},
     {{{3, 2}, {4, 3}, {3, 4}, {2, 3}, {2, 2}}}},
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

// HostTest is not a parameterized fixture, so the parameter interface comes in as a second base
// class.
class ChainFollowerMaskTest : public zkeltest::HostTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(ChainFollowerMaskTest, GivesTheExactChainsAndConsumesTheMask) {
  const MaskCase& c = GetParam();
  for (const Follower follower : kFollowers) {
    SCOPED_TRACE(follower == Follower::kPixel ? "pixel" : "sub-pixel");
    // A walk clears what it visits, so each follower gets a freshly drawn mask and a new seed
    // list.
    ByteImage mask(c.rows);
    ByteImage angle(static_cast<std::int64_t>(c.rows[0].size()), static_cast<std::int64_t>(c.rows.size()));
    CEdgeSeedList seeds = Seeds(mask, c.seeds);
    CChainList chains;
    // The capacity the callers pass: the number of marked pixels (at least 2).
    const std::int64_t capacity = std::max<std::int64_t>(2, mask.MarkedCount());
    const std::int64_t count = Follow(follower, seeds, mask, angle.id(), capacity, chains);
    EXPECT_EQ(count, static_cast<std::int64_t>(c.chains.size()));
    EXPECT_EQ(IntegerChains(chains), c.chains);
    for (const CEdgeChain& chain : chains) {
      // Byte 65 is the pixel centre in both followers; nothing else of the chain is set.
      for (std::int64_t i = 0; i < chain.GetPointCount(); ++i) {
        EXPECT_EQ(chain.points[i].x, static_cast<double>(chain.intPoints[i].x));
        EXPECT_EQ(chain.points[i].y, static_cast<double>(chain.intPoints[i].y));
      }
      EXPECT_EQ(chain.closed, 255);
      EXPECT_EQ(chain.chainIndex, -1);
    }
    // Pixels that join no chain are gone at the end as well. The T-junction has its second seed
    // for this: the first walk leaves (4, 5) marked, and as an isolated seed it is cleared without
    // making a chain.
    EXPECT_EQ(mask.MarkedCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, ChainFollowerMaskTest, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // Test names allow only letters, digits and underscores, so blanks
                             // and hyphens are dropped. The cast to unsigned char is needed
                             // because isalnum is undefined for negative values.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST_F(ChainFollowerTest, SeedsAreOverwrittenWithTheStartUsed) {
  ByteImage mask({"........", "..#.....", "..#.....", "..#####.", "........"});
  CEdgeSeedList seeds = Seeds(mask, {{2, 3}, {6, 3}});
  CChainList chains;
  CChainFollower().FollowPixel(seeds, mask.id(), 0, 16, chains);
  // (2, 3) is the corner between the stem and the bar. The walk starts above it instead, at (2,
  // 2), and the seed entry is updated to that pixel.
  EXPECT_EQ(mask.PositionOf(seeds[0]), (Point{2, 2}));
  EXPECT_EQ(mask.PositionOf(seeds[1]), (Point{6, 3}));  // already consumed: left as it was
}

TEST_F(ChainFollowerTest, ChainsAlreadyInTheListAreCountedAndKept) {
  for (const Follower follower : kFollowers) {
    ByteImage mask({"......", "..##..", "......", "..##..", "......"});
    ByteImage angle(6, 5);
    CChainList chains;
    // A chain without points, marked by its index, so that a cleared or rewritten list would be
    // noticed.
    chains.Append().chainIndex = 42;
    CEdgeSeedList first = Seeds(mask, {{2, 1}});
    EXPECT_EQ(Follow(follower, first, mask, angle.id(), 8, chains), 2);
    CEdgeSeedList second = Seeds(mask, {{3, 3}});
    EXPECT_EQ(Follow(follower, second, mask, angle.id(), 8, chains), 3);
    EXPECT_EQ(chains.GetAt(0).chainIndex, 42);
    EXPECT_EQ(IntegerChains(chains), (std::vector<PointList>{{}, {{2, 1}, {3, 1}}, {{3, 3}, {2, 3}}}));
  }
}

TEST_F(ChainFollowerTest, SubpixelPositionsFollowTheMaskByteAlongTheAngleCode) {
  struct Case {
    std::uint8_t code;
    double x;
    double y;
    Point integer;
  };
  // Byte 129 is 64 above the centre value 65 and moves the point by half a pixel. Codes 0 and 128
  // move it right to x = 3.5, codes 64 and 192 move it up to y = 1.5, so codes 128 apart give the
  // same point here. The integer point is the rounded position: 3.5 goes to 4 and 1.5 to 2.
  const Case cases[] = {{0, 3.5, 2.0, {4, 2}}, {64, 3.0, 1.5, {3, 2}}, {192, 3.0, 1.5, {3, 2}}, {128, 3.5, 2.0, {4, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    ByteImage mask({"......", "......", "...##.", "......"});
    ByteImage angle(6, 4);
    *mask.At(3, 2) = 129;
    *angle.At(3, 2) = c.code;
    *angle.At(4, 2) = 37;  // byte 65: the centre, whatever the code
    CEdgeSeedList seeds = Seeds(mask, {{3, 2}});
    CChainList chains;
    ASSERT_EQ(CChainFollower().FollowSubpixel(seeds, mask.id(), angle.id(), 2, chains), 1);
    const CEdgeChain& chain = chains.GetAt(0);
    ASSERT_EQ(chain.GetPointCount(), 2);
    EXPECT_EQ(chain.points[0].x, c.x);
    EXPECT_EQ(chain.points[0].y, c.y);
    EXPECT_EQ(chain.points[1].x, 4.0);
    EXPECT_EQ(chain.points[1].y, 2.0);
    EXPECT_EQ((Point{chain.intPoints[0].x, chain.intPoints[0].y}), c.integer);

    // The pixel follower places the same pixels at column and row.
    ByteImage again({"......", "......", "...##.", "......"});
    *again.At(3, 2) = 129;
    // The first walk used up its mask, so the pixel follower gets a new one. It ignores the
    // distance held in the byte, and 129 gives plain (3, 2).
    CEdgeSeedList pixelSeeds = Seeds(again, {{3, 2}});
    CChainList pixelChains;
    CChainFollower().FollowPixel(pixelSeeds, again.id(), angle.id(), 2, pixelChains);
    EXPECT_EQ(pixelChains.GetAt(0).points[0].x, 3.0);
    EXPECT_EQ(pixelChains.GetAt(0).points[0].y, 2.0);
  }
}

TEST_F(ChainFollowerTest, TheBorderIsClearedFirst) {
  // (0, 0), (0, 1) and (7, 3) lie on the border. The second picture is the same mask with these
  // three already removed, and both must give the same chains.
  const std::vector<std::string> touching = {"#.......", "#######.", "........", "....#..#", "........"};
  const std::vector<std::string> cleared = {"........", ".######.", "........", "....#...", "........"};
  for (const Follower follower : kFollowers) {
    ByteImage mask(touching);
    ByteImage reference(cleared);
    ByteImage angle(8, 5);
    // Two of the seeds sit on the border. Their pixels are cleared before the walks begin, so they
    // yield no chain, and the line starts at (1, 1) rather than at (0, 1).
    CEdgeSeedList seeds = Seeds(mask, {{3, 1}, {7, 3}, {0, 0}});
    CEdgeSeedList referenceSeeds = Seeds(reference, {{3, 1}, {7, 3}, {0, 0}});
    CChainList chains;
    CChainList referenceChains;
    Follow(follower, seeds, mask, angle.id(), 16, chains);
    Follow(follower, referenceSeeds, reference, angle.id(), 16, referenceChains);
    EXPECT_EQ(IntegerChains(chains), IntegerChains(referenceChains));
    EXPECT_EQ(IntegerChains(chains), (std::vector<PointList>{{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}}));
    EXPECT_EQ(mask.Picture(), reference.Picture());
    EXPECT_EQ(mask.Picture()[3], "....#...");  // not reached by any seed: stays marked
  }
}

// A walk stops when it holds `capacity` points; the pixels it did not reach stay marked for the
// later seeds. Debug builds stop at the first such walk.
TEST_F(ChainFollowerTest, AWalkEndsAtTheCapacity) {
  std::string run(24, '.');
  for (int x = 2; x < 22; ++x) run[static_cast<std::size_t>(x)] = '#';
  const std::vector<std::string> rows = {std::string(24, '.'), run, std::string(24, '.')};
  // The first seed is inside the run of 20 pixels, x = 2 to 21. After it come all the pixels from
  // left to right, so whatever a cut walk leaves is picked up by a later seed.
  PointList seedPoints = {{11, 1}};
  for (std::int64_t x = 2; x < 22; ++x) seedPoints.emplace_back(x, 1);
  for (const Follower follower : kFollowers) {
    ByteImage mask(rows);
    ByteImage angle(24, 3);
    CEdgeSeedList seeds = Seeds(mask, seedPoints);
    CChainList chains;
#ifdef NDEBUG
    EXPECT_EQ(Follow(follower, seeds, mask, angle.id(), 5, chains), 4);
    const auto row = [](std::int64_t from, std::int64_t to) {
      PointList points;
      for (std::int64_t x = from; x <= to; ++x) points.emplace_back(x, 1);
      return points;
    };
    // The walk from 11 goes right and is full at 15. Seed 2 then takes 2 to 6. Seed 7 gets only 7
    // to 10, since 11 is already used. Seed 16 takes 16 to 20, and 21 is left alone.
    EXPECT_EQ(IntegerChains(chains), (std::vector<PointList>{row(11, 15), row(2, 6), row(7, 10), row(16, 20)}));
    EXPECT_EQ(mask.MarkedCount(), 0);  // the last pixel: an isolated seed, cleared
#else
    // The threadsafe style runs the death test in a freshly started process. This matters when
    // other threads may be running, as a plain fork carries over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Follow(follower, seeds, mask, angle.id(), 5, chains), "capacity");
#endif
  }
}

TEST_F(ChainFollowerTest, BadInputFollowsNothing) {
  const std::vector<std::string> rows = {"......", "..##..", "......"};
  CChainList chains;
  // One empty chain is already in the list, so a refused call returns 1 here and not 0.
  chains.Append();
  {
    // A capacity below 2.
    ByteImage mask(rows);
    CEdgeSeedList seeds = Seeds(mask, {{2, 1}});
    EXPECT_EQ(CChainFollower().FollowPixel(seeds, mask.id(), 0, 1, chains), 1);
    EXPECT_EQ(mask.MarkedCount(), 2);
  }
  {
    // A mask that is not 8-bit, or not a buffer at all.
    ByteImage wide(rows, zor::kTypeUnsigned16);
    ByteImage angle(6, 3);
    CEdgeSeedList seeds;
    EXPECT_EQ(CChainFollower().FollowPixel(seeds, wide.id(), angle.id(), 8, chains), 1);
    EXPECT_EQ(CChainFollower().FollowSubpixel(seeds, wide.id(), angle.id(), 8, chains), 1);
    EXPECT_EQ(CChainFollower().FollowPixel(seeds, 12345, angle.id(), 8, chains), 1);
  }
  {
    // An angle image that is smaller than the mask, not 8-bit, or missing (the pixel follower
    // does not read it).
    ByteImage mask(rows);
    ByteImage small(6, 2);
    ByteImage wideAngle(rows, zor::kTypeUnsigned16);
    CEdgeSeedList seeds = Seeds(mask, {{2, 1}});
    EXPECT_EQ(CChainFollower().FollowSubpixel(seeds, mask.id(), small.id(), 8, chains), 1);
    EXPECT_EQ(CChainFollower().FollowSubpixel(seeds, mask.id(), wideAngle.id(), 8, chains), 1);
    EXPECT_EQ(CChainFollower().FollowSubpixel(seeds, mask.id(), 0, 8, chains), 1);
    EXPECT_EQ(mask.MarkedCount(), 2);
    // The same mask and seeds work with angle id 0 here, which shows that the refused calls left
    // both usable. The count rises from 1 to 2.
    EXPECT_EQ(CChainFollower().FollowPixel(seeds, mask.id(), 0, 8, chains), 2);
  }
  {
    // Seeds that do not point at a pixel of the mask are skipped and left as they are.
    ByteImage mask(rows);
    ASSERT_GT(mask.pitch(), 6);
    *(mask.At(0, 1) + 7) = 65;  // in the padding of row 1
    // Holds the value of a marked pixel, so a follower that read it would take it for an edge.
    std::uint8_t outside = 65;
    CEdgeSeedList seeds;
    seeds.Append(&outside);
    seeds.Append(mask.At(0, 1) + 7);
    seeds.Append(nullptr);
    seeds.Append(mask.At(3, 1));
    const CChainFollower follower;
    // One more than the 2 chains in the list so far: only the last of the four seeds gives a
    // chain.
    EXPECT_EQ(follower.FollowPixel(seeds, mask.id(), 0, 8, chains), 3);
    EXPECT_EQ(outside, 65);
    EXPECT_EQ(*(mask.At(0, 1) + 7), 65);
    EXPECT_EQ(seeds[0], &outside);
    EXPECT_EQ(IntegerChains(chains).back(), (PointList{{3, 1}, {2, 1}}));
  }
}

// ---- Photographs and dense drawn masks at any worker count -------------------------------------
//
// Chains, their order, their points to the bit, the seeds and the mask afterwards do not depend
// on the task library's worker count: on masks drawn from photographs and on drawn cases (sets
// crossing the whole image, closed rings, single points, 2 x 2 blocks and corners, seeds in any
// order and repeated). A follower that splits its work between workers must keep this.

// A mask of bytes 1 to 129 (0 for no edge), with a random angle image, as host images.
struct CMaskPicture {
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Both arrays are packed row by row without padding, so pixel (x, y) is at y * width + x,
  // whatever pitch the host image has.
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> angle;
};

CMaskPicture DrawnMask(std::uint32_t seed) {
  CMaskPicture m;
  m.width = 230;
  m.height = 260;
  m.mask.assign(static_cast<std::size_t>(m.width * m.height), 0);
  std::mt19937 random(seed);
  const auto mark = [&](std::int64_t x, std::int64_t y) {
    // Shapes may run over the edge. The points outside are dropped here, so the drawing loops need
    // no checks of their own.
    if (x < 0 || y < 0 || x >= m.width || y >= m.height) return;
    // 1 plus 0 to 128 gives 1 to 129, so a drawn pixel is never 0. A pixel drawn twice keeps the
    // later byte.
    m.mask[static_cast<std::size_t>(y * m.width + x)] = static_cast<std::uint8_t>(1 + random() % 129);
  };
  // Random walks: curves that wander across rows, cross each other and branch.
  for (int c = 0; c < 40; ++c) {
    std::int64_t x = random() % m.width;
    std::int64_t y = random() % m.height;
    for (int k = 0; k < 150; ++k) {
      mark(x, y);
      // The generator's values are unsigned, so the cast has to come before the subtraction for
      // the step to be -1, 0 or 1.
      x += static_cast<std::int64_t>(random() % 3) - 1;
      y += static_cast<std::int64_t>(random() % 3) - 1;
    }
  }
  // Closed rings of every size, some cut by the image border.
  for (int r = 0; r < 25; ++r) {
    const double cx = static_cast<double>(random() % m.width);
    const double cy = static_cast<double>(random() % m.height);
    const double radius = 1.0 + static_cast<double>(random() % 40);
    // At the largest radius, 40, the 720 points are about 0.35 pixels apart, so the rounded ring
    // has no gaps.
    for (int k = 0; k < 720; ++k) {
      const double t = 6.283185307179586 * k / 720.0;
      mark(static_cast<std::int64_t>(std::lround(cx + radius * std::cos(t))),
           static_cast<std::int64_t>(std::lround(cy + radius * std::sin(t))));
    }
  }
  // Lines through every row, horizontal runs, single points, 2 x 2 blocks and corners.
  for (std::int64_t y = 0; y < m.height; ++y) mark(17, y);
  for (std::int64_t y = 0; y < m.height; ++y) mark(40 + y / 2, y);
  for (std::int64_t y = 8; y < m.height; y += 13) {
    for (std::int64_t x = 60; x < 120; ++x) mark(x, y);
  }
  for (int k = 0; k < 300; ++k) mark(random() % m.width, random() % m.height);
  for (int k = 0; k < 30; ++k) {
    const std::int64_t x = random() % m.width;
    const std::int64_t y = random() % m.height;
    mark(x, y), mark(x + 1, y), mark(x, y + 1), mark(x + 1, y + 1);
    // Three pixels with their corner at (x + 6, y), the shape in which a start is moved off its
    // corner.
    mark(x + 5, y), mark(x + 6, y), mark(x + 6, y + 1);
  }
  m.angle.resize(m.mask.size());
  for (std::uint8_t& a : m.angle) a = static_cast<std::uint8_t>(random());
  return m;
}

// The pixels of a photograph where the grey step to the right or below is large.
bool PhotographMask(const char* file, std::int64_t width, std::int64_t height, CMaskPicture& m) {
  const zor::ZorId picture = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  const bool loaded = zor::LoadImageInto(std::string("/usr/share/doc/opencv-doc/examples/data/") + file, picture);
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width * height));
  if (loaded) zor::GetBuffer(picture, grey.data(), grey.size());
  // Freed before the early return, so a missing file leaks no buffer; m is still untouched at that
  // point.
  zor::FreeBuffer(picture);
  if (!loaded) return false;
  m.width = width;
  m.height = height;
  m.mask.assign(grey.size(), 0);
  m.angle.resize(grey.size());
  // The last row and column lack a lower or right neighbour to compare with, so their mask bytes
  // stay 0.
  for (std::int64_t y = 0; y + 1 < height; ++y) {
    for (std::int64_t x = 0; x + 1 < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * width + x);
      const int dx = grey[i + 1] - grey[i];
      const int dy = grey[i + static_cast<std::size_t>(width)] - grey[i];
      const int step = std::abs(dx) + std::abs(dy);
      // A step of 41 gives byte 42 and a step of 129 wraps round to 1, so a marked pixel is never
      // 0.
      if (step > 40) m.mask[i] = static_cast<std::uint8_t>(1 + step % 129);
      m.angle[i] = static_cast<std::uint8_t>(dx * 7 + dy * 3);
    }
  }
  return true;
}

enum class SeedOrder { kRows, kShuffled, kSomeRepeated };

struct CFollowOutcome {
  // Bit patterns make the comparison exact: they tell 0.0 from -0.0, which compare equal as
  // doubles.
  std::vector<std::vector<std::uint64_t>> chains;  // the bits of x, y and the integer points
  // Offsets from the mask's base rather than addresses, as each run allocates its own buffer. A
  // null seed is -1.
  std::vector<std::int64_t> seeds;                 // seed offsets afterwards
  std::vector<std::uint8_t> mask;                  // the mask afterwards
  std::int64_t count = 0;
};

CFollowOutcome FollowPicture(const CMaskPicture& m, Follower follower, SeedOrder order, std::int64_t capacity) {
  const zor::ZorId mask = zor::AllocateBuffer(zor::kDefaultSystem, m.width, m.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  const zor::ZorId angle = zor::AllocateBuffer(zor::kDefaultSystem, m.width, m.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(mask, m.mask.data(), m.mask.size());
  zor::PutBuffer(angle, m.angle.data(), m.angle.size());
  auto* base = reinterpret_cast<std::uint8_t*>(zor::InquireBuffer(mask, zor::kBufferHostAddress));
  const std::int64_t pitch = zor::InquireBuffer(mask, zor::kBufferPitch);
  CEdgeSeedList seeds;
  seeds.Reserve(static_cast<std::int64_t>(m.mask.size()));
  for (std::int64_t y = 0; y < m.height; ++y) {
    for (std::int64_t x = 0; x < m.width; ++x) {
      if (m.mask[static_cast<std::size_t>(y * m.width + x)] != 0) seeds.Append(base + y * pitch + x);
    }
  }
  // Taken before the seeds are thinned out below, so 0 stands for the number of marked pixels.
  if (capacity == 0) capacity = seeds.GetSize();
  // The fixed start value gives each run of a picture the same shuffled order, without which the
  // outcomes could not be compared.
  std::mt19937 random(7);
  if (order == SeedOrder::kShuffled) std::shuffle(seeds.GetData(), seeds.GetData() + seeds.GetSize(), random);
  if (order == SeedOrder::kSomeRepeated) {
    CEdgeSeedList some;
    some.Reserve(seeds.GetSize());
    // Takes every third seed and doubles those whose index is also divisible by 7: 0, 21, 42 and
    // so on. The null appended at the end has to be passed over.
    for (std::int64_t i = 0; i < seeds.GetSize(); i += 3) {
      some.Append(seeds[i]);
      if (i % 7 == 0) some.Append(seeds[i]);
    }
    some.Append(nullptr);
    seeds.SetSize(0, true, false);
    for (std::uint8_t* s : some) seeds.Append(s);
  }
  CChainList chains;
  chains.Append();  // chains already in the list stay first
  const CChainFollower f;
  CFollowOutcome outcome;
  outcome.count = follower == Follower::kPixel ? f.FollowPixel(seeds, mask, angle, capacity, chains)
                                               : f.FollowSubpixel(seeds, mask, angle, capacity, chains);
  for (const CEdgeChain& chain : chains) {
    std::vector<std::uint64_t> bits;
    for (std::int64_t i = 0; i < chain.points.GetSize(); ++i) {
      bits.push_back(std::bit_cast<std::uint64_t>(chain.points[i].x));
      bits.push_back(std::bit_cast<std::uint64_t>(chain.points[i].y));
      bits.push_back(static_cast<std::uint64_t>(chain.intPoints[i].x));
      bits.push_back(static_cast<std::uint64_t>(chain.intPoints[i].y));
    }
    outcome.chains.push_back(bits);
  }
  for (std::uint8_t* s : seeds) outcome.seeds.push_back(s == nullptr ? -1 : s - base);
  outcome.mask.resize(m.mask.size());
  zor::GetBuffer(mask, outcome.mask.data(), outcome.mask.size());
  zor::FreeBuffer(mask);
  zor::FreeBuffer(angle);
  return outcome;
}

class ChainFollowerWorkersTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    // The test changes the worker count of the shared task library, which must not carry over to
    // the tests that follow.
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
};

TEST_F(ChainFollowerWorkersTest, TheChainsDoNotDependOnTheWorkerCount) {
  struct CPictureCase {
    const char* name;
    CMaskPicture picture;
  };
  std::vector<CPictureCase> pictures;
  for (const std::uint32_t seed : {1u, 2u, 3u}) pictures.push_back({"drawn", DrawnMask(seed)});
  CMaskPicture photo;
  if (PhotographMask("graf1.png", 800, 640, photo)) pictures.push_back({"graf1", photo});
  if (PhotographMask("box_in_scene.png", 512, 384, photo)) pictures.push_back({"box_in_scene", photo});
  // Three drawn masks and two photographs are needed; a missing file fails the test rather than
  // shortening it unnoticed.
  ASSERT_GE(pictures.size(), 5u) << "the opencv-doc photographs are missing";
  std::vector<std::int64_t> capacities = {0};  // 0: the number of seeds
#ifdef NDEBUG
  capacities.push_back(40);  // walks cut at the capacity (debug builds stop there)
#endif
  for (const CPictureCase& p : pictures) {
    for (const Follower follower : kFollowers) {
      for (const SeedOrder order : {SeedOrder::kRows, SeedOrder::kShuffled, SeedOrder::kSomeRepeated}) {
        for (const std::int64_t capacity : capacities) {
          // The run with one worker is the reference for the other counts. Each run builds its own
          // buffers and seeds from the picture, so no cleared mask carries over.
          zor::testing::SetWorkerCount(1);
          const CFollowOutcome serial = FollowPicture(p.picture, follower, order, capacity);
          // Guards against runs that agree only because they found almost nothing. The count
          // includes the empty chain put in beforehand.
          ASSERT_GT(serial.count, 10) << p.name;
          for (const std::int64_t workers : {2, 4, 15}) {
            zor::testing::SetWorkerCount(workers);
            const CFollowOutcome withWorkers = FollowPicture(p.picture, follower, order, capacity);
            const auto where = [&] {
              return std::string(p.name) + " workers " + std::to_string(workers) + " order " +
                     std::to_string(static_cast<int>(order)) + " capacity " + std::to_string(capacity) +
                     (follower == Follower::kPixel ? " pixel" : " subpixel");
            };
            EXPECT_EQ(withWorkers.count, serial.count) << where();
            // Compared inside EXPECT_TRUE so that a mismatch does not print these very large
            // vectors.
            EXPECT_TRUE(withWorkers.chains == serial.chains) << where();
            EXPECT_EQ(withWorkers.seeds, serial.seeds) << where();
            EXPECT_TRUE(withWorkers.mask == serial.mask) << where();
          }
        }
      }
    }
  }
}

}  // namespace
