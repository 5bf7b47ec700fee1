// Data objects of the host stand-in: host objects that carry one block of bytes, reached through
// the host's generic object inquiry, control, read and write calls with the items below. Every
// such call is logged (TakeDataObjectCallLog), so a caller's sequence of calls can be checked.
// The host gives these calls no ordinals here.
#pragma once
#include <cstdint>
#include <vector>

#include "zor/types.h"

namespace zor {

inline constexpr ZorInt64 kDataObjectType = 0x40000100;

// Inquiry items.
inline constexpr ZorInt64 kDataItemSize = 5061;         // bytes in use
inline constexpr ZorInt64 kDataItemAddress = 0x10000;   // address of the bytes; 0 when not addressable
inline constexpr ZorInt64 kDataItemCapacity = 8208;     // bytes the object can hold
inline constexpr ZorInt64 kDataItemKind = 1023;         // the kind given at creation
inline constexpr ZorInt64 kDataItemGrowsItself = 1016;  // non-zero: a larger size grows the capacity
// Read item: the bytes in use, into memory (index -1).
inline constexpr ZorInt64 kDataReadContents = 16128;
// Control items: kDataControlResize sets the capacity (bytes beyond it are dropped); kDataItemSize
// sets the size, refused beyond the capacity unless the object grows itself.
inline constexpr ZorInt64 kDataControlResize = 8206;
// Write item: the bytes of a DataBlock (index -1), which become the object's contents; refused
// beyond the capacity unless the object grows itself.
inline constexpr ZorInt64 kDataWriteContents = 1;

struct DataBlock {
  ZorInt64 size;
  const void* address;
};

// An application entry: a data object holding a copy of the bytes, of the kind given, with a
// capacity of at least the size (capacity -1: exactly the size).
ZorId CreateDataObject(ZorId system, const void* bytes, ZorInt64 size, ZorInt64 kind, ZorInt64 capacity = -1,
                       bool addressable = true, bool growsItself = true);

// The host's generic object calls, as far as data objects answer them: 0 or false for another
// object, an unknown item or a refused value.
ZorInt64 InquireObject(ZorId object, ZorInt64 item);
bool ControlObject(ZorId object, ZorInt64 item, ZorInt64 value);
bool ReadObject(ZorId object, ZorInt64 item, ZorInt64 index, void* memory);
bool WriteObject(ZorId object, ZorInt64 item, ZorInt64 index, const void* data);

struct DataObjectCall {
  enum class Kind { Inquire, Control, Read, Write } kind;
  ZorId object;
  ZorInt64 item;
  ZorInt64 value;  // the control's value; the index of a read or write
};
// The calls made since the last call, oldest first (all threads).
std::vector<DataObjectCall> TakeDataObjectCallLog();

}  // namespace zor
