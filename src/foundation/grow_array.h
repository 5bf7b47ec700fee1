// Growable arrays: the growth rules shared with the array of objects (CGrowArrayBase), the array
// of plain elements CGrowArray with its variants CAttachableArray and CAlignedArray, and the
// range copies the containers use.
//
// Storage grows in multiples of a grow step, and the grow step itself can grow geometrically by
// a grow multiplier. Every reallocation goes through the one virtual operation SetCapacity. A
// failed allocation, or an element count whose byte size does not fit, ends the process through
// FatalMemoryExit(): no operation here reports an error to its caller.
//
// Elements are plain values: they are copied as raw memory and never constructed or destroyed.
// Arrays of elements with constructors are CObjArray (foundation/obj_array.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "foundation/memory.h"

namespace grow_array_detail {

// Byte size of count elements of elementSize bytes. A product beyond the largest possible object
// is a fatal memory stop, never a wrapped small allocation.
inline std::size_t ByteCount(std::int64_t count, std::size_t elementSize) {
  std::size_t bytes = 0;
  if (count < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(count), elementSize, &bytes) ||
      bytes > static_cast<std::size_t>(PTRDIFF_MAX)) {
    FatalMemoryExit();
  }
  return bytes;
}

// Allocates a raw block; null from the heap ends the process.
inline void* AllocateBytes(std::size_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) FatalMemoryExit();
  return block;
}

inline void FreeBytes(void* block) noexcept { std::free(block); }

// a + b, or the fatal memory stop when the sum does not fit in 64 bits.
inline std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) FatalMemoryExit();
  return sum;
}

inline std::int64_t CheckedSub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) FatalMemoryExit();
  return difference;
}

inline std::int64_t CheckedMul(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) FatalMemoryExit();
  return product;
}

}  // namespace grow_array_detail

// Overlap-safe element copy: raw memory for plain elements, element assignment (first to last,
// or last to first when the destination begins inside the source range) for objects.
template <typename T>
T* CopyRangeOverlapSafe(T* destination, const T* source, std::int64_t count) {
  if (count <= 0 || destination == source) return destination;
  if constexpr (std::is_trivially_copyable_v<T>) {
    std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(T));
  } else if (destination > source && destination < source + count) {
    for (std::int64_t i = count - 1; i >= 0; --i) destination[i] = source[i];
  } else {
    for (std::int64_t i = 0; i < count; ++i) destination[i] = source[i];
  }
  return destination;
}

// Element copy, first to last, of ranges that do not overlap.
template <typename T>
T* CopyRange(T* destination, const T* source, std::int64_t count) {
  if (count <= 0) return destination;
  if constexpr (std::is_trivially_copyable_v<T>) {
    std::memcpy(destination, source, static_cast<std::size_t>(count) * sizeof(T));
  } else {
    for (std::int64_t i = 0; i < count; ++i) destination[i] = source[i];
  }
  return destination;
}

// Reverses the elements of [first, last) in place (below).
template <typename T>
void ReverseRange(T* first, T* last) noexcept;

// Each destination element assigned from its source element with the element's own assignment.
template <typename T>
T* AssignRange(T* destination, const T* source, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) destination[i] = source[i];
  return destination;
}

// Fields and growth rules shared by the plain array (CGrowArray) and the array of objects
// (CObjArray, foundation/obj_array.h). Only SetCapacity, the one reallocation, differs.
template <typename T>
class CGrowArrayBase {
 public:
  using value_type = T;

  virtual ~CGrowArrayBase() = default;

  // Reallocates to exactly newCapacity elements; the size becomes newCapacity. With keepContents
  // the first min(size, newCapacity) elements are kept. A capacity below 1 releases the storage
  // and brings the grow step back to the initial grow step.
  virtual void SetCapacity(std::int64_t newCapacity, bool keepContents) = 0;

  // Sets the number of elements in use. Growing beyond the capacity reallocates to the least
  // multiple of the grow step that holds count, then multiplies the grow step when the new
  // capacity exceeds it. Shrinking never reallocates, except that a count of 0 releases the
  // storage when releaseWhenEmpty is set. A negative count is taken as 0.
  void SetSize(std::int64_t count, bool keepContents = true, bool releaseWhenEmpty = true) {
    if (count < 0) count = 0;
    if (count <= m_capacity) {
      if (count == 0 && releaseWhenEmpty) SetCapacity(0, true);
      m_size = count;
      return;
    }
    GrowCapacity(count, keepContents);
    m_size = count;
  }

  // Drops count elements at the end; removing every element releases the storage.
  void RemoveTail(std::int64_t count) {
    SetSize(grow_array_detail::CheckedSub(m_size, count), true, true);
  }

  // Makes the capacity hold at least count elements (with the grow-step rule of SetSize); the
  // size and the elements stay.
  void Reserve(std::int64_t count) {
    if (count <= m_capacity) return;
    const std::int64_t size = m_size;
    GrowCapacity(count, true);
    m_size = size;
  }

  // Grows the size by count elements (with the growth rule of SetSize) and returns the address
  // of the first new element.
  T* AddCount(std::int64_t count) {
    const std::int64_t old = m_size;
    SetSize(grow_array_detail::CheckedAdd(old, count), true, true);
    return m_data + old;
  }

  // Appends one element.
  void Append(const T& value) {
    T copy(value);  // value may live inside this array
    *AddCount(1) = std::move(copy);
  }

  // Appends all elements of another array (this array itself included).
  void AppendArray(const CGrowArrayBase& other) {
    const std::int64_t old = m_size;
    const std::int64_t count = other.m_size;
    SetSize(grow_array_detail::CheckedAdd(old, count), true, true);
    if (count > 0) CopyRange(m_data + old, other.m_data, count);
  }

  // Copies the growth settings and the elements of source.
  void Assign(const CGrowArrayBase& source) {
    if (&source == this) return;
    m_growStep = source.m_initialGrowStep;
    m_initialGrowStep = source.m_initialGrowStep;
    m_growMultiplier = source.m_growMultiplier;
    m_growStep = source.m_growStep;
    if (source.m_size > m_capacity) {
      const std::int64_t capacity = CapacityFor(source.m_size);
      SetCapacity(capacity, false);
      if (capacity > m_growStep) MultiplyGrowStep();
    } else if (source.m_size <= 0) {
      SetCapacity(0, true);
    }
    m_size = source.m_size < 0 ? 0 : source.m_size;
    if (m_data != nullptr && m_size > 0) CopyRange(m_data, source.m_data, m_size);
  }

  // Every one of the size elements becomes value.
  void Fill(const T& value) {
    for (std::int64_t i = 0; i < m_size; ++i) m_data[i] = value;
  }

  // Sets the grow step and the initial grow step (at least 1).
  void SetGrowStep(std::int64_t step) noexcept {
    if (step < 1) step = 1;
    m_growStep = step;
    m_initialGrowStep = step;
  }
  // Sets the grow multiplier (at least 1).
  void SetGrowMultiplier(std::int64_t multiplier) noexcept {
    m_growMultiplier = multiplier < 1 ? 1 : multiplier;
  }

  // The least multiple of the grow step not below count.
  std::int64_t CapacityFor(std::int64_t count) const {
    const std::int64_t step = m_growStep;
    return grow_array_detail::CheckedAdd(count - 1, step) / step * step;
  }

  std::int64_t GetSize() const noexcept { return m_size; }
  std::int64_t GetCapacity() const noexcept { return m_capacity; }
  std::int64_t GetGrowStep() const noexcept { return m_growStep; }
  std::int64_t GetInitialGrowStep() const noexcept { return m_initialGrowStep; }
  std::int64_t GetGrowMultiplier() const noexcept { return m_growMultiplier; }
  T* GetData() noexcept { return m_data; }
  const T* GetData() const noexcept { return m_data; }
  bool IsEmpty() const noexcept { return m_size == 0; }

  // Address of an element; no bounds test.
  T* ElementAt(std::int64_t index) noexcept { return m_data + index; }
  const T* ElementAt(std::int64_t index) const noexcept { return m_data + index; }
  T& operator[](std::int64_t index) noexcept { return m_data[index]; }
  const T& operator[](std::int64_t index) const noexcept { return m_data[index]; }

  T* begin() noexcept { return m_data; }
  T* end() noexcept { return m_data + m_size; }
  const T* begin() const noexcept { return m_data; }
  const T* end() const noexcept { return m_data + m_size; }

 protected:
  CGrowArrayBase() noexcept = default;
  CGrowArrayBase(const CGrowArrayBase&) noexcept {}  // copies start empty; derived copies Assign
  CGrowArrayBase& operator=(const CGrowArrayBase&) = delete;

  // The sizing part of the counting constructors. Each array calls it from its own constructor
  // body so that its own SetCapacity runs.
  void InitCount(std::int64_t count) {
    if (count >= 1) {
      SetCapacity(count, true);
      m_size = count;
      if (m_capacity > m_growStep) MultiplyGrowStep();
    } else {
      SetCapacity(0, true);
    }
  }

  // Grows the capacity to the least multiple of the grow step that holds count (count above the
  // capacity), then multiplies the grow step when the new capacity exceeds it.
  void GrowCapacity(std::int64_t count, bool keepContents) {
    const std::int64_t capacity = CapacityFor(count);
    SetCapacity(capacity, keepContents);
    if (capacity > m_growStep) MultiplyGrowStep();
  }

  void MultiplyGrowStep() {
    m_growStep = grow_array_detail::CheckedMul(m_growStep, m_growMultiplier);
  }

  // Exchanges data, size and capacity, and the grow settings when asked.
  void SwapFields(CGrowArrayBase& other, bool withGrowSettings) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    if (withGrowSettings) {
      std::swap(m_growStep, other.m_growStep);
      std::swap(m_initialGrowStep, other.m_initialGrowStep);
      std::swap(m_growMultiplier, other.m_growMultiplier);
    }
  }

  T* m_data = nullptr;
  std::int64_t m_size = 0;
  std::int64_t m_capacity = 0;
  std::int64_t m_growStep = 1;
  std::int64_t m_initialGrowStep = 1;
  std::int64_t m_growMultiplier = 1;
};

// The growable array of plain elements (copied as raw memory, never constructed or destroyed).
// A CGrowArray of pointers never deletes what its elements point to.
template <typename T>
class CAttachableArray;
template <typename T>
class CAlignedArray;
template <typename T>
class CPooledArray;

template <typename T>
class CGrowArray : public CGrowArrayBase<T> {
  static_assert(std::is_trivially_copyable_v<T>, "CGrowArray holds plain elements only");
  using Base = CGrowArrayBase<T>;

 public:
  CGrowArray() noexcept = default;

  // An array of count elements whose contents are left as the storage holds them.
  explicit CGrowArray(std::int64_t count) { this->InitCount(count); }

  // An array of count elements, each set to fill.
  CGrowArray(std::int64_t count, const T& fill) {
    this->InitCount(count);
    this->Fill(fill);
  }

  // Copying is construction of an empty array followed by Assign.
  CGrowArray(const CGrowArray& other) : Base(other) { this->Assign(other); }
  CGrowArray& operator=(const CGrowArray& other) {
    this->Assign(other);
    return *this;
  }

  ~CGrowArray() override {
    grow_array_detail::FreeBytes(this->m_data);
    this->m_data = nullptr;
  }

  void SetCapacity(std::int64_t newCapacity, bool keepContents) override {
    ReplaceBlock(newCapacity, keepContents, grow_array_detail::AllocateBytes,
                 [](void* block, std::size_t) noexcept { grow_array_detail::FreeBytes(block); });
  }

  // Exchanges data, size and capacity with another plain array (not an attachable or aligned one),
  // and the grow settings when asked.
  void Swap(CGrowArray& other, bool withGrowSettings) noexcept { this->SwapFields(other, withGrowSettings); }
  // A block of another source would be freed to the wrong one: these do not compile.
  void Swap(CAttachableArray<T>&, bool) = delete;
  void Swap(CAlignedArray<T>&, bool) = delete;
  void Swap(CPooledArray<T>&, bool) = delete;

  // Moves every element of source into this array at min(position, size), the later elements
  // moved up. An empty array simply takes the source's block. When the capacity is too small a
  // new block of the least multiple of the grow step is made (the grow step then multiplied when
  // the capacity exceeds it) and its unused capacity is zeroed. The source is left empty, its
  // storage released and its grow step back at its initial value. Both must be plain arrays (not
  // attachable or aligned ones).
  void InsertMove(CAttachableArray<T>&, std::int64_t) = delete;
  void InsertMove(CAlignedArray<T>&, std::int64_t) = delete;
  void InsertMove(CPooledArray<T>&, std::int64_t) = delete;
  void InsertMove(CGrowArray& source, std::int64_t position) {
    if (&source == this) return;
    const std::int64_t count = source.m_size;
    if (this->m_size == 0) {
      this->SwapFields(source, false);
      source.SetCapacity(0, true);
      return;
    }
    if (count > 0) {
      const std::int64_t size = this->m_size;
      const std::int64_t at = position < 0 ? 0 : (position < size ? position : size);
      const std::int64_t total = grow_array_detail::CheckedAdd(size, count);
      if (total > this->m_capacity) {
        const std::int64_t capacity = this->CapacityFor(total);
        T* block = static_cast<T*>(
            grow_array_detail::AllocateBytes(grow_array_detail::ByteCount(capacity, sizeof(T))));
        CopyRange(block, this->m_data, at);
        CopyRange(block + at, source.m_data, count);
        CopyRange(block + at + count, this->m_data + at, size - at);
        if (capacity > total) std::memset(static_cast<void*>(block + total), 0, static_cast<std::size_t>(capacity - total) * sizeof(T));
        grow_array_detail::FreeBytes(this->m_data);
        this->m_data = block;
        this->m_capacity = capacity;
        if (capacity > this->m_growStep) this->MultiplyGrowStep();
      } else {
        CopyRangeOverlapSafe(this->m_data + at + count, this->m_data + at, size - at);
        CopyRange(this->m_data + at, source.m_data, count);
      }
      this->m_size = total;
    }
    source.m_size = 0;  // the elements are this array's now, whatever the source's kind
    source.SetCapacity(0, true);
  }

  // Reverses the order of the elements in place: the first with the last, moving inwards.
  void Reverse() noexcept { ReverseRange(this->m_data, this->m_data + this->m_size); }

 protected:
  // The reallocation of SetCapacity from a storage's two functions: take(bytes) answers a block of
  // at least that many bytes, give(block, bytes) takes back a block that take answered for as many
  // bytes (the array's present block, of capacity x element size bytes). The present capacity only
  // sets the size; below 1 the block goes back and the grow step returns to the initial one;
  // otherwise a new block of exactly newCapacity elements, the first min(size, n) copied over when
  // asked.
  template <typename Take, typename Give>
  void ReplaceBlock(std::int64_t newCapacity, bool keepContents, Take take, Give give) {
    if (newCapacity == this->m_capacity) {
      this->m_size = newCapacity;
      return;
    }
    const std::size_t oldBytes = static_cast<std::size_t>(this->m_capacity) * sizeof(T);
    if (newCapacity < 1) {
      if (this->m_data != nullptr) give(this->m_data, oldBytes);
      this->m_data = nullptr;
      this->m_size = 0;
      this->m_capacity = 0;
      this->m_growStep = this->m_initialGrowStep;
      return;
    }
    T* block = static_cast<T*>(take(grow_array_detail::ByteCount(newCapacity, sizeof(T))));
    if (keepContents && this->m_data != nullptr) {
      CopyRange(block, this->m_data, this->m_size < newCapacity ? this->m_size : newCapacity);
    }
    if (this->m_data != nullptr) give(this->m_data, oldBytes);
    this->m_data = block;
    this->m_size = newCapacity;
    this->m_capacity = newCapacity;
  }
};

// Reverses the elements of [first, last) in place.
template <typename T>
void ReverseRange(T* first, T* last) noexcept {
  if (first == nullptr || last == nullptr) return;
  while (first < last) {
    --last;
    T kept = *first;
    *first = *last;
    *last = kept;
    ++first;
  }
}

// Exchanges two elements (two pointers, typically).
template <typename T>
void ExchangeElements(T& a, T& b) noexcept {
  T kept = a;
  a = b;
  b = kept;
}

// A growable array that can also use a buffer it does not own (Attach). Borrowed storage is never
// released by the array; any reallocation gives the array a private copy that it owns.
template <typename T>
class CAttachableArray : public CGrowArray<T> {
  using Base = CGrowArray<T>;

 public:
  CAttachableArray() noexcept = default;
  explicit CAttachableArray(std::int64_t count) { this->InitCount(count); }
  CAttachableArray(const CAttachableArray& other) : Base() { this->Assign(other); }
  CAttachableArray& operator=(const CAttachableArray& other) {
    this->Assign(other);
    return *this;
  }

  ~CAttachableArray() override {
    if (m_borrowed != 0) {
      this->m_data = nullptr;
      this->m_size = 0;
      this->m_capacity = 0;
    }
  }

  void SetCapacity(std::int64_t newCapacity, bool keepContents) override {
    if (newCapacity == this->m_capacity && m_borrowed == 0) {
      this->m_size = newCapacity;
      return;
    }
    if (newCapacity < 1) {
      if (m_borrowed == 0) grow_array_detail::FreeBytes(this->m_data);
      this->m_data = nullptr;
      this->m_size = 0;
      this->m_capacity = 0;
      this->m_growStep = this->m_initialGrowStep;
      m_borrowed = 0;
      return;
    }
    T* block = static_cast<T*>(
        grow_array_detail::AllocateBytes(grow_array_detail::ByteCount(newCapacity, sizeof(T))));
    if (keepContents && this->m_data != nullptr) {
      CopyRange(block, this->m_data, this->m_size < newCapacity ? this->m_size : newCapacity);
    }
    if (m_borrowed == 0) grow_array_detail::FreeBytes(this->m_data);
    this->m_data = block;
    this->m_size = newCapacity;
    this->m_capacity = newCapacity;
    m_borrowed = 0;
  }

  // Makes the array use buffer (count elements), which it does not own.
  void Attach(T* buffer, std::int64_t count) noexcept {
    if (buffer != this->m_data) {
      if (m_borrowed == 0) grow_array_detail::FreeBytes(this->m_data);
      this->m_data = buffer;
    }
    this->m_size = count;
    this->m_capacity = count;
    this->m_growStep = this->m_initialGrowStep;
    m_borrowed = 1;
  }

  bool IsBorrowed() const noexcept { return m_borrowed != 0; }

  void Swap(CAttachableArray& other, bool withGrowSettings) noexcept {
    this->SwapFields(other, withGrowSettings);
    std::swap(m_borrowed, other.m_borrowed);
  }

 private:
  std::int32_t m_borrowed = 0;
};

// A growable array whose data start at a multiple of 32 bytes after every reallocation.
template <typename T>
class CAlignedArray : public CGrowArray<T> {
  using Base = CGrowArray<T>;

 public:
  static constexpr std::uintptr_t kAlignment = 32;

  CAlignedArray() noexcept = default;
  explicit CAlignedArray(std::int64_t count) { this->InitCount(count); }
  CAlignedArray(std::int64_t count, const T& fill) {
    this->InitCount(count);
    this->Fill(fill);
  }
  CAlignedArray(const CAlignedArray& other) : Base() { this->Assign(other); }
  CAlignedArray& operator=(const CAlignedArray& other) {
    this->Assign(other);
    return *this;
  }

  ~CAlignedArray() override {
    grow_array_detail::FreeBytes(m_rawBlock);
    m_rawBlock = nullptr;
    this->m_data = nullptr;
    this->m_size = 0;
    this->m_capacity = 0;
  }

  void SetCapacity(std::int64_t newCapacity, bool keepContents) override {
    if (newCapacity == this->m_capacity) {
      this->m_size = newCapacity;
      return;
    }
    if (newCapacity < 1) {
      grow_array_detail::FreeBytes(m_rawBlock);
      m_rawBlock = nullptr;
      this->m_data = nullptr;
      this->m_size = 0;
      this->m_capacity = 0;
      this->m_growStep = this->m_initialGrowStep;
      return;
    }
    // The raw block holds 31 spare elements, which covers the distance to the next multiple of
    // 32 bytes whatever the heap's own alignment.
    const std::size_t bytes = grow_array_detail::ByteCount(
        grow_array_detail::CheckedAdd(newCapacity, static_cast<std::int64_t>(kAlignment - 1)), sizeof(T));
    void* raw = grow_array_detail::AllocateBytes(bytes);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
    T* block = reinterpret_cast<T*>((address + kAlignment - 1) & ~(kAlignment - 1));
    if (keepContents && this->m_data != nullptr) {
      CopyRange(block, this->m_data, this->m_size < newCapacity ? this->m_size : newCapacity);
    }
    grow_array_detail::FreeBytes(m_rawBlock);
    m_rawBlock = raw;
    this->m_data = block;
    this->m_size = newCapacity;
    this->m_capacity = newCapacity;
  }

  void Swap(CAlignedArray& other, bool withGrowSettings) noexcept {
    this->SwapFields(other, withGrowSettings);
    std::swap(m_rawBlock, other.m_rawBlock);
  }

 private:
  void* m_rawBlock = nullptr;
};
