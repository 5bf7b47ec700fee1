// Seed lists of the edge-point extraction and the per-band arrays of its band-parallel drivers.
//
// A seed list holds the addresses of the mask bytes of seed pixels. A parallel driver gives every
// band its own seed list and count; after all bands have returned it merges the lists into the
// caller's seed list in band order and sums the counts.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/grow_array.h"

// The addresses of the mask bytes of seed pixels, in the order they were found.
using CEdgeSeedList = CGrowArray<std::uint8_t*>;

// The per-band results carried by a band task record: for band i, the seed list that the band
// fills and the number of candidates that it counted. The arrays never own the seed lists they
// point to. The record of the general family adds a third array of signed 64-bit values behind
// these two.
//
// While the bands run, band i writes only entry i of the counts and fills only the seed list of
// entry i; both arrays are sized and filled before the bands start.
class CEdgeBandPointArrays {
 public:
  // Both arrays empty (grow step, initial grow step and grow multiplier 1).
  CEdgeBandPointArrays();
  CEdgeBandPointArrays(const CEdgeBandPointArrays&) = delete;
  CEdgeBandPointArrays& operator=(const CEdgeBandPointArrays&) = delete;

  // Sizes both arrays to n entries (the capacity grows to a multiple of the grow step).
  void SizeForBands(std::int64_t n);
  // One band that fills the caller's list: both arrays sized 1, entry 0 the list, count 0.
  void UseOneList(CEdgeSeedList& seeds);

  CGrowArray<CEdgeSeedList*> bandSeedLists;
  CGrowArray<std::int64_t> bandCounts;
};

// The seed lists that a parallel run creates for its bands, owned from their creation until the
// merge hands their contents to the caller's list. Lists that are still owned when the holder
// dies (an abandoned run) are destroyed with it.
class CEdgeBandSeedLists {
 public:
  CEdgeBandSeedLists() = default;
  ~CEdgeBandSeedLists();
  CEdgeBandSeedLists(const CEdgeBandSeedLists&) = delete;
  CEdgeBandSeedLists& operator=(const CEdgeBandSeedLists&) = delete;

  // Creates n empty seed lists (destroying any held before).
  void Create(std::int64_t n);
  // Creates n lists and sizes the arrays to n entries, entry i the list of band i, count 0.
  void CreateFor(CEdgeBandPointArrays& arrays, std::int64_t n);
  // As CreateFor, but the lists held are kept (with their storage) when there are n of them.
  void KeepFor(CEdgeBandPointArrays& arrays, std::int64_t n);
  void Destroy();

  std::int64_t GetCount() const noexcept { return m_count; }
  CEdgeSeedList* Get(std::int64_t band) const noexcept { return &m_lists[band]; }

  // The total number of seeds over the lists.
  std::int64_t TotalSeeds() const noexcept;

  // Sizes destination to the total number of seeds (a total of 0 releases its storage), copies
  // the lists into it in band order, each as one block behind the bands before it, and destroys
  // every list. Whatever destination held before is overwritten. Answers the total.
  std::int64_t MergeInto(CEdgeSeedList& destination);
  // As MergeInto, but the lists stay (for the next run of as many bands).
  std::int64_t CopyInto(CEdgeSeedList& destination);

 private:
  // Sizes the arrays to n entries, entry i the list of band i, count 0.
  void PointArraysAt(CEdgeBandPointArrays& arrays, std::int64_t n);

  std::unique_ptr<CEdgeSeedList[]> m_lists;
  std::int64_t m_count = 0;
};
