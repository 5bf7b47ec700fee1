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
  CItemSink(void* address, bool integers) : m_address(address), m_integers(integers) {}
  bool Wanted() const noexcept { return m_address != nullptr; }
  void Put(std::size_t i, double value) const {
    if (m_address == nullptr) return;
    if (m_integers) {
      static_cast<ZorInt64*>(m_address)[i] = static_cast<ZorInt64>(value);
    } else {
      static_cast<double*>(m_address)[i] = value;
    }
  }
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

struct CItemQuery {
  ZorId id;
  const EdgeResult& result;
  const EdgeChain* chain;  // null for the items of the whole result
  const CItemSink& out1;
  const CItemSink& out2;
  const EdgeResultContents& Contents() const { return result.contents; }
};

// Reads an item; answers the number of values per address, or -1 when refused.
using CItemReader = ZorInt64 (*)(const CItemQuery& q);
// Whether the item is there.
using CItemAvailability = bool (*)(const CItemQuery& q);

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

ZorInt64 Points(const CItemQuery& q) {
  const EdgeChain& c = *q.chain;
  const std::size_t n = c.points.size();
  if (!q.out1.Wanted()) return static_cast<ZorInt64>(n);
  if (q.out1.Integers()) {
    for (std::size_t i = 0; i < n; ++i) q.out1.PutInteger(i, c.intPoints[i]);
    return static_cast<ZorInt64>(n);
  }
  if (q.result.units == kUnitsWorld) {
    const std::size_t m = n / 2;
    std::vector<double> x(m), y(m);
    for (std::size_t i = 0; i < m; ++i) {
      x[i] = c.points[2 * i];
      y[i] = c.points[2 * i + 1];
    }
    if (!ConvertPointArrays(q.id, kPixelToWorld, static_cast<ZorInt64>(m), x.data(), y.data(), x.data(), y.data())) {
      return -1;
    }
    for (std::size_t i = 0; i < m; ++i) {
      q.out1.Put(2 * i, x[i]);
      q.out1.Put(2 * i + 1, y[i]);
    }
    return static_cast<ZorInt64>(n);
  }
  for (std::size_t i = 0; i < n; ++i) q.out1.Put(i, c.points[i]);
  return static_cast<ZorInt64>(n);
}

ZorInt64 Magnitudes(const CItemQuery& q) {
  const EdgeChain& c = *q.chain;
  if (!c.hasMagnitudes) return -1;
  for (std::size_t i = 0; i < c.magnitudes.size(); ++i) {
    q.out1.PutInteger(i, c.magnitudes[i]);
    q.out2.PutInteger(i, c.codes[i]);
  }
  return static_cast<ZorInt64>(c.magnitudes.size());
}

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
    {kItemPointCount, true, [](const CItemQuery& q) { return One(q, static_cast<ZorInt64>(q.chain->PointCount())); },
     nullptr},
    {kItemPoints, true, Points, nullptr},
    {kItemMagnitudes, true, Magnitudes, [](const CItemQuery& q) { return q.chain->hasMagnitudes; }},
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
  const ZorInt64 element = item & kElementMask;
  if (element != 0 && element != kElementInt64 && element != kElementIdentifier) return -1;
  const bool availability = (item & kAvailable) != 0;
  const CItemEntry* entry = FindItem(item & ~(kElementMask | kAvailable));
  if (entry == nullptr) return -1;
  const EdgeChain* chain = nullptr;
  if (entry->ofChain) {
    if (index < 0 || index >= static_cast<ZorInt64>(r->contents.chains.size())) return -1;
    chain = &r->contents.chains[static_cast<std::size_t>(index)];
  } else if (index != kWholeResult) {
    return -1;
  }
  const CItemSink sink1(out1, element != 0);
  const CItemSink sink2(out2, element != 0);
  const CItemQuery query{result, *r, chain, sink1, sink2};
  if (availability) {
    sink1.PutInteger(0, entry->available == nullptr || entry->available(query) ? 1 : 0);
    return 1;
  }
  return entry->read(query);
}

}  // namespace zor::edge
