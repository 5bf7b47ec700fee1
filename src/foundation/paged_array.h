// CPagedArray: a growable sequence stored in pages of 2^k elements. Element i lies in page i >> k
// at position i & (2^k - 1). The pages are growable arrays held by a linked list; growing sets
// the pages already held to full pages before it appends new ones, and shrinking keeps every page
// (and its storage) unless the caller asks for the pages to go, so a paged array that is resized
// again and again reuses its pages.
#pragma once

#include <cstdint>

#include "foundation/array_2d.h"
#include "foundation/linked_list.h"

template <typename T>
class CPagedArray {
 public:
  // Plain elements live in a CGrowArray page, elements with constructors in a CObjArray page.
  using Page = CArray2DStorage<T>;

  static constexpr std::int32_t kDefaultPageShift = 8;

  CPagedArray() = default;
  explicit CPagedArray(std::int32_t pageShift) { SetPageShift(pageShift); }

  // Copies hold their own pages with copies of the elements; the page shift is copied too.
  CPagedArray(const CPagedArray& other) { Assign(other); }
  CPagedArray& operator=(const CPagedArray& other) {
    Assign(other);
    return *this;
  }
  ~CPagedArray() = default;

  void Assign(const CPagedArray& other) {
    if (&other == this) return;
    ReleasePages();
    m_pages = other.m_pages;
    m_size = other.m_size;
    m_shift = other.m_shift;
    m_mask = other.m_mask;
  }

  // Sets the page shift k (0 to 62) and the mask 2^k - 1. Callers change it only while the array
  // holds no page.
  void SetPageShift(std::int32_t shift) noexcept {
    if (shift < 0) shift = 0;
    if (shift > 62) shift = 62;
    m_shift = shift;
    m_mask = (std::int64_t{1} << shift) - 1;
  }

  // Sets the size to n elements (a negative n is taken as 0). Growing beyond the pages held makes
  // every held page a full page and appends the missing pages, the last holding the remainder.
  // Shrinking to n > 0 sets the leading pages up to n and keeps the later pages as they are.
  // Shrinking to 0 deletes every page when release is set and keeps them otherwise.
  void Resize(std::int64_t n, bool release) {
    if (n < 0) n = 0;
    const std::int64_t pageSize = PageSize();
    const std::int64_t held = m_pages.GetCount();
    const std::int64_t heldElements = grow_array_detail::CheckedMul(held, pageSize);
    if (n > heldElements) {
      for (auto* node = m_pages.GetFirst(); node != m_pages.GetSentinel(); node = node->next) {
        node->payload.SetSize(pageSize);
      }
      const std::int64_t needed = PagesFor(n);
      std::int64_t rest = n - heldElements;
      for (std::int64_t p = held; p < needed; ++p) {
        m_pages.SetCursor(m_pages.GetLast());
        Page& page = m_pages.InsertAfterCursor()->payload;
        page.SetSize(pageSize);
        page.SetSize(rest < pageSize ? rest : pageSize);
        rest -= pageSize;
      }
    } else if (n == 0) {
      if (release) ReleasePages();
    } else {
      const std::int64_t full = PagesFor(n) - 1;
      auto* node = m_pages.GetFirst();
      for (std::int64_t p = 0; p < full; ++p, node = node->next) node->payload.SetSize(pageSize);
      node->payload.SetSize(n - full * pageSize);
    }
    m_size = n;
  }

  // Drops the cached page index, unlinks and deletes every page (releasing its storage); the
  // page count becomes 0. The size stays as it is (Resize sets it).
  void ReleasePages() noexcept { m_pages.RemoveAll(); }

  std::int64_t GetSize() const noexcept { return m_size; }
  std::int32_t GetPageShift() const noexcept { return m_shift; }
  std::int64_t GetMask() const noexcept { return m_mask; }
  std::int64_t PageSize() const noexcept { return m_mask + 1; }
  std::int64_t GetPageCount() const noexcept { return m_pages.GetCount(); }
  // Page p (0 <= p < page count, trusted), through the list's cached index.
  Page& GetPage(std::int64_t p) { return m_pages.PayloadAtIndex(p); }
  // The address of element i (0 <= i < size, trusted): element i & mask of page i >> shift. The
  // page index is built on first use after the pages changed.
  T* At(std::int64_t i) { return GetPage(i >> m_shift).GetData() + (i & m_mask); }

 private:
  // ceil(n / page size).
  std::int64_t PagesFor(std::int64_t n) const noexcept { return (n >> m_shift) + ((n & m_mask) != 0 ? 1 : 0); }

  CLinkedList<Page> m_pages;
  std::int64_t m_size = 0;
  std::int32_t m_shift = kDefaultPageShift;
  std::int64_t m_mask = (std::int64_t{1} << kDefaultPageShift) - 1;
};
