// Arrays of objects: CObjArray (growable, every capacity element a live object), CFreshObjArray
// (the same, but a reallocation carries nothing over), COwnedPtrArray (growable array of pointers
// that owns the objects) and CFixedObjArray (a fixed block of objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/grow_array.h"

namespace grow_array_detail {

// Creates a block of count default-constructed objects, first to last. Should a constructor
// throw, the objects already built are destroyed in reverse order and the block is released
// before the exception goes on. A failed allocation ends the process.
template <typename T>
T* CreateObjectBlock(std::int64_t count) {
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned element");
  T* block = static_cast<T*>(AllocateBytes(ByteCount(count, sizeof(T))));
  std::int64_t built = 0;
  try {
    for (; built < count; ++built) ::new (static_cast<void*>(block + built)) T();
  } catch (...) {
    while (built > 0) block[--built].~T();
    FreeBytes(block);
    throw;
  }
  return block;
}

// Destroys the count objects of a block in reverse order and releases it (nothing for null).
template <typename T>
void DestroyObjectBlock(T* block, std::int64_t count) noexcept {
  if (block == nullptr) return;
  for (std::int64_t i = count - 1; i >= 0; --i) block[i].~T();
  FreeBytes(block);
}

}  // namespace grow_array_detail

// The storage shared by the arrays of objects: every capacity element is a live object
// (default-constructed when its block is made), also those beyond the size.
template <typename T>
class CObjBlockArray : public CGrowArrayBase<T> {
 public:
  ~CObjBlockArray() override { FreeStorage(); }

  // Destroys every element and releases the storage: data null, size and capacity 0.
  void FreeStorage() noexcept {
    grow_array_detail::DestroyObjectBlock(this->m_data, this->m_capacity);
    this->m_data = nullptr;
    this->m_size = 0;
    this->m_capacity = 0;
  }

 protected:
  CObjBlockArray() noexcept = default;
  CObjBlockArray(const CObjBlockArray& other) noexcept : CGrowArrayBase<T>(other) {}

  // The reallocation of SetCapacity: the present capacity only sets the size; below 1 the
  // storage goes and the grow step returns to the initial one; otherwise a new block of exactly
  // newCapacity fresh elements, handed to carry (which takes over what the kind keeps) before
  // the old block is destroyed.
  template <typename Carry>
  void Reallocate(std::int64_t newCapacity, Carry&& carry) {
    if (newCapacity == this->m_capacity) {
      this->m_size = newCapacity;
      return;
    }
    if (newCapacity < 1) {
      FreeStorage();
      this->m_growStep = this->m_initialGrowStep;
      return;
    }
    T* block = grow_array_detail::CreateObjectBlock<T>(newCapacity);
    try {
      carry(block, newCapacity);
    } catch (...) {
      grow_array_detail::DestroyObjectBlock(block, newCapacity);
      throw;
    }
    grow_array_detail::DestroyObjectBlock(this->m_data, this->m_capacity);
    this->m_data = block;
    this->m_size = newCapacity;
    this->m_capacity = newCapacity;
  }
};

// A growable array of objects with constructors and destructors. A reallocation that keeps the
// contents carries the first min(size, n) elements over by assignment (by move assignment where
// the element has one), then destroys the old block.
template <typename T>
class CObjArray : public CObjBlockArray<T> {
  using Base = CObjBlockArray<T>;

 public:
  CObjArray() noexcept = default;
  explicit CObjArray(std::int64_t count) { this->InitCount(count); }

  // Copying is construction of an empty array followed by Assign (element by element).
  CObjArray(const CObjArray& other) : Base(other) { this->Assign(other); }
  CObjArray& operator=(const CObjArray& other) {
    this->Assign(other);
    return *this;
  }

  ~CObjArray() override = default;

  void SetCapacity(std::int64_t newCapacity, bool keepContents) override {
    this->Reallocate(newCapacity, [&](T* block, std::int64_t capacity) {
      if (!keepContents || this->m_data == nullptr) return;
      const std::int64_t kept = this->m_size < capacity ? this->m_size : capacity;
      for (std::int64_t i = 0; i < kept; ++i) block[i] = std::move(this->m_data[i]);
    });
  }

  void Swap(CObjArray& other, bool withGrowSettings) noexcept { this->SwapFields(other, withGrowSettings); }
};

// A growable array of objects whose reallocation carries nothing over: the new block holds
// freshly constructed elements, whatever keepContents says, and the old elements are destroyed
// with their block. For elements that their holder refills after every sizing (bins, grids, the
// per-model records of the level search), and for elements that cannot be assigned.
template <typename T>
class CFreshObjArray : public CObjBlockArray<T> {
 public:
  CFreshObjArray() noexcept = default;
  explicit CFreshObjArray(std::int64_t count) { this->InitCount(count); }
  CFreshObjArray(const CFreshObjArray&) = delete;
  CFreshObjArray& operator=(const CFreshObjArray&) = delete;
  ~CFreshObjArray() override = default;

  void SetCapacity(std::int64_t newCapacity, bool /*keepContents*/) override {
    this->Reallocate(newCapacity, [](T*, std::int64_t) {});
  }

  // Copying elements is what this array never does.
  void Assign(const CGrowArrayBase<T>&) = delete;
  void AppendArray(const CGrowArrayBase<T>&) = delete;
  void Append(const T&) = delete;
};

// A growable array of pointers that owns the objects it points to (objects with a virtual
// destructor). New slots are null. A reallocation keeps the first min(size, n) pointers and
// deletes the objects of the other pointers among the first size; the destructor deletes the
// objects behind the first size pointers. The array cannot be copied, since two arrays would
// then own the same objects.
template <typename T>
class COwnedPtrArray : public CGrowArray<T*> {
  using Base = CGrowArray<T*>;

 public:
  COwnedPtrArray() noexcept = default;
  // count null pointers.
  explicit COwnedPtrArray(std::int64_t count) { this->InitCount(count); }
  COwnedPtrArray(const COwnedPtrArray&) = delete;
  COwnedPtrArray& operator=(const COwnedPtrArray&) = delete;

  ~COwnedPtrArray() override {
    DeleteObjects(0, this->m_size);
    grow_array_detail::FreeBytes(this->m_data);
    this->m_data = nullptr;
  }

  void SetCapacity(std::int64_t newCapacity, bool keepContents) override {
    if (newCapacity == this->m_capacity) {
      this->m_size = newCapacity;
      return;
    }
    const std::int64_t kept =
        !keepContents || newCapacity < 1 ? 0 : (this->m_size < newCapacity ? this->m_size : newCapacity);
    DeleteObjects(kept, this->m_size);
    if (newCapacity < 1) {
      Base::SetCapacity(0, true);
      return;
    }
    T** block = static_cast<T**>(
        grow_array_detail::AllocateBytes(grow_array_detail::ByteCount(newCapacity, sizeof(T*))));
    CopyRange(block, this->m_data, kept);
    for (std::int64_t i = kept; i < newCapacity; ++i) block[i] = nullptr;
    grow_array_detail::FreeBytes(this->m_data);
    this->m_data = block;
    this->m_size = newCapacity;
    this->m_capacity = newCapacity;
  }

  // Copying the pointers would share their objects.
  void Assign(const CGrowArrayBase<T*>&) = delete;
  void AppendArray(const CGrowArrayBase<T*>&) = delete;

 private:
  void DeleteObjects(std::int64_t first, std::int64_t end) noexcept {
    for (std::int64_t i = first; i < end; ++i) {
      delete this->m_data[i];
      this->m_data[i] = nullptr;
    }
  }
};

// A fixed number of default-constructed objects: (pointer, count), no spare capacity.
template <typename T>
class CFixedObjArray {
 public:
  CFixedObjArray() noexcept = default;
  explicit CFixedObjArray(std::int64_t count) { Reset(count); }
  CFixedObjArray(const CFixedObjArray&) = delete;
  CFixedObjArray& operator=(const CFixedObjArray&) = delete;
  ~CFixedObjArray() { FreeStorage(); }

  // Destroys the present elements and releases their block, then creates a block of count
  // default-constructed elements (an empty block for 0; a negative count is taken as 0).
  void Reset(std::int64_t count) {
    FreeStorage();
    if (count < 0) count = 0;
    m_data = grow_array_detail::CreateObjectBlock<T>(count);
    m_count = count;
  }

  // Destroys the elements and releases the block: pointer null, count 0.
  void FreeStorage() noexcept {
    grow_array_detail::DestroyObjectBlock(m_data, m_count);
    m_data = nullptr;
    m_count = 0;
  }

  std::int64_t GetCount() const noexcept { return m_count; }
  T* GetData() noexcept { return m_data; }
  const T* GetData() const noexcept { return m_data; }
  T& operator[](std::int64_t index) noexcept { return m_data[index]; }
  const T& operator[](std::int64_t index) const noexcept { return m_data[index]; }
  T* begin() noexcept { return m_data; }
  T* end() noexcept { return m_data + m_count; }

 private:
  T* m_data = nullptr;
  std::int64_t m_count = 0;
};

// An owned block of records read in one piece: (pointer, count); FreeStorage destroys the records
// and releases the block.
template <typename T>
using COwnedRecordBlock = CFixedObjArray<T>;
