// Reading an edge result: the one table of its items.
#include <cstdint>
#include <vector>

#include "host/edges/edge_objects.h"
#include "zor/calibration.h"

namespace zoredge {
namespace {

// An output address that takes values as 64-bit integers or as doubles; a null address takes
// nothing.
class CItemSink {
 public:
  // The sink knows only an address and the element type, not a length, so the caller's array must
  // hold as many values as the item gives.
  CItemSink(void* address, bool integers) : m_address(address), m_integers(integers) {}
  bool Wanted() const noexcept { return m_address != nullptr; }
  // Storing into integers drops the fraction toward zero: 12.9 becomes 12 and -12.9 becomes -12.
  // Values that are already integers should go through PutInteger.
  void Put(std::size_t i, double value) const {
    if (m_address == nullptr) return;
    if (m_integers) {
      static_cast<ZorInt64*>(m_address)[i] = static_cast<ZorInt64>(value);
    } else {
      static_cast<double*>(m_address)[i] = value;
    }
  }
  // Integers reach an integer address without passing through a double, which would round
  // magnitudes above 2^53. Only a double address converts them.
  void PutInteger(std::size_t i, ZorInt64 value) const {
    if (m_address == nullptr) return;
    if (m_integers) {
      static_cast<ZorInt64*>(m_address)[i] = value;
    } else {
      static_cast<double*>(m_address)[i] = static_cast<double>(value);
    }
  }
  bool Integers() const noexcept { return m_integers; }

 private:
  void* m_address;
  bool m_integers;
};

// Lives for a single GetResult call: it holds references to the result and to both sinks, so a
// reader must not keep it or anything it points to.
struct CItemQuery {
  ZorId id;
  const EdgeResult& result;
  const EdgeChain* chains;  // the chains addressed (null for the items of the whole result)
  std::size_t chainCount;
  const CItemSink& out1;
  const CItemSink& out2;
  const EdgeResultContents& Contents() const { return result.contents; }
  const EdgeChain& Chain() const { return chains[0]; }
};

// Reads an item; answers the number of values per address, or -1 when refused.
using CItemReader = ZorInt64 (*)(const CItemQuery& q);
// Whether the item is there.
using CItemAvailability = bool (*)(const CItemQuery& q);

// `base` is the item code without its element and availability bits. `ofChain` decides how
// GetResult reads the index: readers of other items get null chains and a count of 0, so they must
// work from Contents() alone.
struct CItemEntry {
  ZorInt64 base;
  bool ofChain;
  CItemReader read;
  CItemAvailability available;  // null: always there
};

ZorInt64 One(const CItemQuery& q, ZorInt64 value) {
  q.out1.PutInteger(0, value);
  return 1;
}

// Runs `put` (chain, offset of its first value) over the chains addressed; it answers the values
// it gives for the chain, or -1. Answers the values of all of them, or -1.
template <typename F>
ZorInt64 EachChain(const CItemQuery& q, F put) {
  // `at` counts values, not points. With Points over chains of 3 and 2 points, the second chain
  // starts at offset 6 and the answer is 10. When a later chain answers -1, the values of earlier
  // chains have already been written.
  std::size_t at = 0;
  for (std::size_t c = 0; c < q.chainCount; ++c) {
    const ZorInt64 n = put(q.chains[c], at);
    if (n < 0) return -1;
    at += static_cast<std::size_t>(n);
  }
  return static_cast<ZorInt64>(at);
}

// The sum of a count over the chains addressed.
template <typename F>
ZorInt64 CountSum(const CItemQuery& q, F count) {
  ZorInt64 sum = 0;
  for (std::size_t c = 0; c < q.chainCount; ++c) sum += count(q.chains[c]);
  return One(q, sum);
}

// Whether sub-pixel points are answered in world units.
bool WorldUnits(const CItemQuery& q) {
  // Under kUnitsByCalibration the result's own identifier is asked for its calibration at each
  // read, so attaching or removing one changes the units of later reads without touching the
  // stored points.
  return q.result.units == kUnitsWorld || (q.result.units == kUnitsByCalibration && AttachedCalibration(q.id) != 0);
}

// The sub-pixel points of a chain in the result's units into x and y; false when they do not convert.
bool ChainPoints(const CItemQuery& q, const EdgeChain& c, std::vector<double>& x, std::vector<double>& y) {
  // Splits the stored x, y, x, y sequence into two arrays because the conversion takes them apart.
  // It then converts in place, the same arrays being source and destination, so the chain itself
  // keeps its pixels.
  const std::size_t m = c.PointCount();
  x.resize(m);
  y.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    x[i] = c.points[2 * i];
    y[i] = c.points[2 * i + 1];
  }
  return !WorldUnits(q) ||
         ConvertPointArrays(q.id, kPixelToWorld, static_cast<ZorInt64>(m), x.data(), y.data(), x.data(), y.data());
}

// The two element types come from different data: integers are the stored integer points, left in
// pixels, while doubles are the sub-pixel points in the result's units.
ZorInt64 Points(const CItemQuery& q) {
  std::vector<double> x, y;
  return EachChain(q, [&](const EdgeChain& c, std::size_t at) -> ZorInt64 {
    const std::size_t n = c.points.size();
    // Without an address only the count is wanted. Answering before ChainPoints spares the
    // conversion and lets a caller size its array even where the points would not convert.
    if (!q.out1.Wanted()) return static_cast<ZorInt64>(n);
    if (q.out1.Integers()) {
      for (std::size_t i = 0; i < n; ++i) q.out1.PutInteger(at + i, c.intPoints[i]);
      return static_cast<ZorInt64>(n);
    }
    if (!ChainPoints(q, c, x, y)) return -1;
    for (std::size_t i = 0; i < n / 2; ++i) {
      q.out1.Put(at + 2 * i, x[i]);
      q.out1.Put(at + 2 * i + 1, y[i]);
    }
    return static_cast<ZorInt64>(n);
  });
}

// x (axis 0) or y (axis 1) of the sub-pixel points.
template <int axis>
ZorInt64 Coordinates(const CItemQuery& q) {
  // Declared outside the lambda so that the chains share the two buffers instead of allocating new
  // ones for each.
  std::vector<double> x, y;
  return EachChain(q, [&](const EdgeChain& c, std::size_t at) -> ZorInt64 {
    const std::size_t m = c.PointCount();
    if (!q.out1.Wanted()) return static_cast<ZorInt64>(m);
    if (!ChainPoints(q, c, x, y)) return -1;
    // With integer elements the converted sub-pixel value is truncated by Put, so an x of 7.6
    // gives 7 here, whereas Points answers the stored integer point.
    for (std::size_t i = 0; i < m; ++i) q.out1.Put(at + i, axis == 0 ? x[i] : y[i]);
    return static_cast<ZorInt64>(m);
  });
}

ZorInt64 Magnitudes(const CItemQuery& q) {
  return EachChain(q, [&](const EdgeChain& c, std::size_t at) -> ZorInt64 {
    // One chain without magnitudes refuses the whole read. AllHaveMagnitudes tests the same
    // condition beforehand, for a caller that asks for availability first.
    if (!c.hasMagnitudes) return -1;
    for (std::size_t i = 0; i < c.magnitudes.size(); ++i) {
      q.out1.PutInteger(at + i, c.magnitudes[i]);
      // Codes go to the second address at the same offset, so entry i of both arrays describes the
      // same point. Either address may be null.
      q.out2.PutInteger(at + i, c.codes[i]);
    }
    return static_cast<ZorInt64>(c.magnitudes.size());
  });
}

ZorInt64 AngleCodes(const CItemQuery& q) {
  return EachChain(q, [&](const EdgeChain& c, std::size_t at) -> ZorInt64 {
    if (!c.hasMagnitudes) return -1;
    for (std::size_t i = 0; i < c.codes.size(); ++i) q.out1.PutInteger(at + i, c.codes[i]);
    return static_cast<ZorInt64>(c.codes.size());
  });
}

ZorInt64 Vertices(const CItemQuery& q) {
  return EachChain(q, [&](const EdgeChain& c, std::size_t at) -> ZorInt64 {
    for (std::size_t i = 0; i < c.vertices.size(); ++i) q.out1.PutInteger(at + i, c.vertices[i]);
    return static_cast<ZorInt64>(c.vertices.size());
  });
}

ZorInt64 Closed(const CItemQuery& q) {
  // Gives one value per chain, so over several chains the offset equals the chain's position.
  return EachChain(q, [&](const EdgeChain& c, std::size_t at) -> ZorInt64 {
    q.out1.PutInteger(at, c.closed ? 1 : 0);
    return 1;
  });
}

bool AllHaveMagnitudes(const CItemQuery& q) {
  // With no chains addressed the answer is true, which agrees with the readers: they then give 0
  // values rather than -1.
  for (std::size_t c = 0; c < q.chainCount; ++c) {
    if (!q.chains[c].hasMagnitudes) return false;
  }
  return true;
}

// The smallest (largest) sub-pixel x (axis 0) or y (axis 1) over every chain of the result, in
// pixels; 0 for a result without points.
template <int Axis, bool Largest>
ZorInt64 Extent(const CItemQuery& q) {
  bool any = false;
  double value = 0.0;
  for (const EdgeChain& c : q.Contents().chains) {
    for (std::size_t i = 0; i < c.PointCount(); ++i) {
      const double v = c.points[2 * i + Axis];
      // `any` makes the first point set the value unconditionally. Starting from 0.0 alone would
      // answer 0 as the smallest of 5 and 9.
      if (!any || (Largest ? v > value : v < value)) value = v;
      any = true;
    }
  }
  q.out1.Put(0, value);
  return 1;
}

// Each row ties an item code to its reader. A new item needs a row here, with `ofChain` matching
// what its reader uses, and an availability function if its reader can refuse or its value can be
// absent.
const CItemEntry kItems[] = {
    {kItemPolarity, false, [](const CItemQuery& q) { return One(q, q.Contents().polarity); }, nullptr},
    {kItemKind, false, [](const CItemQuery& q) { return One(q, q.Contents().kind); }, nullptr},
    {kItemSourceBands, false, [](const CItemQuery& q) { return One(q, q.Contents().sourceBands); }, nullptr},
    {kItemSourceSizeX, false, [](const CItemQuery& q) { return One(q, q.Contents().sourceSizeX); }, nullptr},
    {kItemSourceSizeY, false, [](const CItemQuery& q) { return One(q, q.Contents().sourceSizeY); }, nullptr},
    {kItemChainCount, false,
     [](const CItemQuery& q) { return One(q, static_cast<ZorInt64>(q.Contents().chains.size())); }, nullptr},
    {kItemThresholds, false,
     [](const CItemQuery& q) {
       // Two-address items still answer 1, as the count is per address: low goes to the first,
       // high to the second.
       q.out2.PutInteger(0, q.Contents().highThreshold);
       return One(q, q.Contents().lowThreshold);
     },
     nullptr},
    {kItemSourceImage, false, [](const CItemQuery& q) { return One(q, q.Contents().sourceImage); },
     [](const CItemQuery& q) { return q.Contents().sourceImage != 0; }},
    {kItemImages, false,
     [](const CItemQuery& q) {
       q.out2.PutInteger(0, q.Contents().angleImage);
       return One(q, q.Contents().magnitudeImage);
     },
     [](const CItemQuery& q) { return q.Contents().magnitudeImage != 0 || q.Contents().angleImage != 0; }},
    {kItemTimedOut, false, [](const CItemQuery& q) { return One(q, q.Contents().timedOut ? 1 : 0); }, nullptr},
    {kItemAnglesSaved, false, [](const CItemQuery& q) { return One(q, q.Contents().anglesSaved ? 1 : 0); }, nullptr},
    {kItemPointCount, true,
     [](const CItemQuery& q) {
       return CountSum(q, [](const EdgeChain& c) { return static_cast<ZorInt64>(c.PointCount()); });
     },
     nullptr},
    {kItemPoints, true, Points, nullptr},
    {kItemMagnitudes, true, Magnitudes, AllHaveMagnitudes},
    {kItemX, true, Coordinates<0>, nullptr},
    {kItemY, true, Coordinates<1>, nullptr},
    {kItemAngleCodes, true, AngleCodes, AllHaveMagnitudes},
    {kItemClosed, true, Closed, nullptr},
    {kItemVertexCount, true,
     [](const CItemQuery& q) {
       return CountSum(q, [](const EdgeChain& c) { return static_cast<ZorInt64>(c.vertices.size()); });
     },
     nullptr},
    {kItemVertices, true, Vertices, nullptr},
    {kItemSmallestX, false, Extent<0, false>, nullptr},
    {kItemSmallestY, false, Extent<1, false>, nullptr},
    {kItemLargestX, false, Extent<0, true>, nullptr},
    {kItemLargestY, false, Extent<1, true>, nullptr},
};

const CItemEntry* FindItem(ZorInt64 base) {
  for (const CItemEntry& entry : kItems) {
    if (entry.base == base) return &entry;
  }
  return nullptr;
}

}  // namespace
}  // namespace zoredge

namespace zor::edge {

using namespace zoredge;

ZorInt64 GetResult(ZorId result, ZorInt64 index, ZorInt64 item, void* out1, void* out2) {
  CountCall(108);
  const EdgeResult* r = LookUpResult(result);
  if (r == nullptr) return -1;
  // The item code carries three things: the element type, the availability flag and the item
  // itself. No element bits means doubles, and identifiers are written as integers.
  const ZorInt64 element = item & kElementMask;
  if (element != 0 && element != kElementDouble && element != kElementInt64 && element != kElementIdentifier) {
    return -1;
  }
  const bool integers = element == kElementInt64 || element == kElementIdentifier;
  const bool availability = (item & kAvailable) != 0;
  // Both flags must be stripped before the search, since FindItem compares for equality with the
  // bare codes in the table.
  const CItemEntry* entry = FindItem(item & ~(kElementMask | kAvailable));
  if (entry == nullptr) return -1;
  const std::vector<EdgeChain>& chains = r->contents.chains;
  const EdgeChain* first = nullptr;
  std::size_t count = 0;
  // For a result without chains this leaves a count of 0, so chain readers loop zero times and
  // answer 0 instead of refusing.
  if (entry->ofChain && index == kAllChains) {
    first = chains.data();
    count = chains.size();
  } else if (entry->ofChain) {
    // A chain may be named by its plain position or by kChainIndex plus its position: both 2 and
    // kChainIndex + 2 address the third chain.
    const ZorInt64 i = index >= kChainIndex && index < kWholeResult ? index - kChainIndex : index;
    if (i < 0 || i >= static_cast<ZorInt64>(chains.size())) return -1;
    first = &chains[static_cast<std::size_t>(i)];
    count = 1;
  } else if (index != kWholeResult && index != kAllChains) {
    return -1;
  }
  const CItemSink sink1(out1, integers);
  const CItemSink sink2(out2, integers);
  const CItemQuery query{result, *r, first, count, sink1, sink2};
  if (availability) {
    // The answer goes to the first address as 1 or 0, and the call returns 1 in both cases. The
    // reader is not run, so no item values are written.
    sink1.PutInteger(0, entry->available == nullptr || entry->available(query) ? 1 : 0);
    return 1;
  }
  return entry->read(query);
}

}  // namespace zor::edge
