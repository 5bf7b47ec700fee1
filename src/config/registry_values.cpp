// Values, subkeys and key trees of CRegistryKey.
#include <cstring>
#include <string>
#include <vector>

#include "config/registry_key.h"

namespace {

using platform::RegistryHandle;

bool Succeeded(std::int32_t result) { return result == platform::kRegistrySuccess; }

// The size argument of the system's calls: a 64-bit size that does not fit 32 bits is refused.
bool ToSystemSize(std::int64_t size, std::uint32_t& out) {
  // Refuses negative sizes as well, so out is written only for 0 to 4294967295; 4294967296 fails
  // and leaves it as it was.
  if (size < 0 || size > 0xFFFFFFFFll) return false;
  out = static_cast<std::uint32_t>(size);
  return true;
}

using NameLister = std::int32_t (*)(RegistryHandle, std::uint32_t, char16_t*, std::uint32_t*);

// Hides the last argument of RegistryEnumValue, so that value names and subkey names share the
// NameLister signature and ListNames can walk either.
std::int32_t EnumValueName(RegistryHandle handle, std::uint32_t index, char16_t* name, std::uint32_t* chars) {
  return platform::RegistryEnumValue(handle, index, name, chars, nullptr);
}

// Lists names from index 0 until the system has no more; a name that does not fit makes the
// buffer grow and is asked for again, so no name is ever cut.
bool ListNames(RegistryHandle handle, CWideStringList& list, NameLister lister) {
  std::vector<char16_t> buffer(CRegistryKey::kNameBufferChars);
  for (std::uint32_t index = 0;; ++index) {
    // On the way in chars is the room in the buffer, on the way out the length of the name, so it
    // must be set again before each call.
    std::uint32_t chars = static_cast<std::uint32_t>(buffer.size());
    std::int32_t result = lister(handle, index, buffer.data(), &chars);
    if (result == platform::kRegistryMoreData) {
      const std::size_t wanted = static_cast<std::size_t>(chars) + 1;
      // Takes the larger of the reported length plus terminator and twice the old size. With 256
      // characters and a reported 300 that is max(301, 512) = 512. Doubling makes the buffer grow
      // even when the reported length is no larger than before.
      buffer.resize(wanted > buffer.size() * 2 ? wanted : buffer.size() * 2);
      chars = static_cast<std::uint32_t>(buffer.size());
      result = lister(handle, index, buffer.data(), &chars);
    }
    if (result == platform::kRegistryNoMoreItems) return true;
    // The larger buffer gets one retry per index, so a name that still does not fit ends the
    // listing here with false. Names appended up to then stay in the list.
    if (!Succeeded(result)) return false;
    list.Append(CWideString(buffer.data(), 0, chars));
  }
}

}  // namespace

// Maps a system type to the store's own. Types without a counterpart become kOther, which
// ReadValue and RawQueryType treat as a failure; ReadRaw still delivers their bytes.
RegistryValueType CRegistryKey::StoreTypeOf(std::uint32_t registryType) noexcept {
  switch (registryType) {
    case platform::kRegDword: return RegistryValueType::kDword;
    case platform::kRegSz: return RegistryValueType::kString;
    case platform::kRegBinary: return RegistryValueType::kBinary;
    case platform::kRegQword: return RegistryValueType::kQword;
    case platform::kRegExpandSz: return RegistryValueType::kExpandString;
    case platform::kRegMultiSz: return RegistryValueType::kMultiString;
    default: return RegistryValueType::kOther;
  }
}

// The reverse of StoreTypeOf, except that kMultiString has no case here and falls to kRegNone,
// which RawSetValue refuses. A multi-string can be read as text, but is written only through
// WriteRegistryValue with its system type.
std::uint32_t CRegistryKey::RegistryTypeOf(RegistryValueType type) noexcept {
  switch (type) {
    case RegistryValueType::kDword: return platform::kRegDword;
    case RegistryValueType::kString: return platform::kRegSz;
    case RegistryValueType::kBinary: return platform::kRegBinary;
    case RegistryValueType::kQword: return platform::kRegQword;
    case RegistryValueType::kExpandString: return platform::kRegExpandSz;
    default: return platform::kRegNone;
  }
}

// ----- reads -----

bool CRegistryKey::ReadRaw(const CWideString& name, std::uint32_t& registryType) {
  // Loads a value of whatever type into m_buffer, which the read methods share. Each read replaces
  // the bytes of the one before, so callers copy out what they need first.
  if (!IsOpen()) return false;
  std::uint32_t size = 0;
  // Asks for the size alone, so a missing value fails before a buffer is allocated or changed.
  if (!Succeeded(platform::RegistryQueryValue(m_key, name.GetText(), nullptr, nullptr, &size))) return false;
  if (m_buffer == nullptr) {
    m_buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(kInitialBufferBytes));
    m_bufferCapacity = kInitialBufferBytes;
  }
  // Offers the whole capacity, not the size just queried. A buffer that grew for one value is kept
  // and serves later, smaller ones without a new allocation.
  size = static_cast<std::uint32_t>(m_bufferCapacity);
  std::int32_t result = platform::RegistryQueryValue(m_key, name.GetText(), &registryType, m_buffer.get(), &size);
  // The call has put the needed byte count into size, which becomes the new capacity. There is one
  // retry; if the value has grown again in between, the read fails.
  if (result == platform::kRegistryMoreData) {
    m_buffer.reset();
    m_buffer = std::make_unique<std::uint8_t[]>(size);
    m_bufferCapacity = size;
    result = platform::RegistryQueryValue(m_key, name.GetText(), &registryType, m_buffer.get(), &size);
  }
  if (!Succeeded(result)) return false;
  // Set only after a successful read. It counts the valid bytes at the start of m_buffer, which
  // may have far more room than that.
  m_lastDataSize = size;
  return true;
}

bool CRegistryKey::ReadValue(const CWideString& name, RegistryValueType type) {
  std::uint32_t registryType = 0;
  if (!ReadRaw(name, registryType)) return false;
  const RegistryValueType read = StoreTypeOf(registryType);
  // kOther stands for several system types at once, so asking for it fails even when the stored
  // value maps to it as well.
  return read != RegistryValueType::kOther && read == type;
}

bool CRegistryKey::ReadDword(const CWideString& name, std::uint32_t& out) {
  // The length is checked besides the type, since the system stores type and size separately; a
  // DWORD value holding 2 bytes is refused and out keeps its value.
  if (!ReadValue(name, RegistryValueType::kDword) || m_lastDataSize != 4) return false;
  std::memcpy(&out, m_buffer.get(), 4);
  return true;
}

bool CRegistryKey::ReadDword(const CWideString& name, std::int32_t& out) {
  std::uint32_t value = 0;
  if (!ReadDword(name, value)) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool CRegistryKey::ReadDword(const CWideString& name, std::int64_t& out) {
  std::int32_t value = 0;
  if (!ReadDword(name, value)) return false;
  // Going through the 32-bit signed overload extends the sign: a stored 0xFFFFFFFF arrives as -1.
  // The unsigned 64-bit overload gives 4294967295 for the same data.
  out = value;
  return true;
}

bool CRegistryKey::ReadDword(const CWideString& name, std::uint64_t& out) {
  std::uint32_t value = 0;
  if (!ReadDword(name, value)) return false;
  out = value;
  return true;
}

bool CRegistryKey::ReadQword(const CWideString& name, std::uint64_t& out) {
  // Needs exactly 8 bytes of the QWORD type; a DWORD value is not widened here but refused.
  if (!ReadValue(name, RegistryValueType::kQword) || m_lastDataSize != 8) return false;
  std::memcpy(&out, m_buffer.get(), 8);
  return true;
}

bool CRegistryKey::ReadQword(const CWideString& name, std::int64_t& out) {
  std::uint64_t value = 0;
  if (!ReadQword(name, value)) return false;
  out = static_cast<std::int64_t>(value);
  return true;
}

bool CRegistryKey::ReadText(const CWideString& name, CWideString& out) {
  if (!IsOpen()) return false;
  RegistryValueType type = RegistryValueType::kOther;
  // Finds the type first, because three types count as text and ReadValue accepts just the one it
  // is given. If the value changes type between the two calls, ReadValue refuses it.
  if (!RawQueryType(m_key, name, type)) return false;
  if (type != RegistryValueType::kString && type != RegistryValueType::kExpandString &&
      type != RegistryValueType::kMultiString) {
    return false;
  }
  if (!ReadValue(name, type)) return false;
  // The data as 16-bit little-endian units.
  std::vector<char16_t> units(static_cast<std::size_t>(m_lastDataSize / 2));
  // An odd last byte is dropped by the division: 7 bytes give 3 units. Building each unit from two
  // bytes keeps the result independent of the machine's byte order.
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(m_buffer[2 * i] | (m_buffer[2 * i + 1] << 8));
  }
  if (type != RegistryValueType::kMultiString) {
    std::size_t end = 0;
    while (end < units.size() && units[end] != 0) ++end;
    // Cuts at the first zero and adds a terminator of its own, so data stored without one, or with
    // text after it, still gives a well-formed string.
    units.resize(end);
    units.push_back(0);
    out.Assign(units.data());
    return true;
  }
  // "<a> <b>": the items up to the empty one that ends the list.
  CWideString text(u"<");
  std::size_t start = 0;
  bool first = true;
  // Each item ends at a zero unit, and an empty item ends the list. The units a, 0, b, 0, 0 give
  // "<a> <b>"; a list with no items gives "<>".
  while (start < units.size() && units[start] != 0) {
    std::size_t end = start;
    while (end < units.size() && units[end] != 0) ++end;
    if (!first) text.Append(u"> <");
    first = false;
    text.Append(std::u16string(units.data() + start, end - start).c_str());
    // Steps over the item's terminator. If the data stops without one, start becomes units.size()
    // + 1 and the loop condition ends the walk.
    start = end + 1;
  }
  text.Append(u">");
  out = text;
  return true;
}

bool CRegistryKey::ReadBinary(const CWideString& name, void* buffer, std::int64_t& size) {
  bool copied = false;
  // size holds the room in the caller's buffer on entry. A binary value of 20 bytes with room for
  // 16 is not copied in part: the result is false and size becomes 20, so the caller can try again
  // with enough room.
  if (ReadValue(name, RegistryValueType::kBinary) && m_lastDataSize <= size) {
    if (m_lastDataSize > 0) std::memcpy(buffer, m_buffer.get(), static_cast<std::size_t>(m_lastDataSize));
    copied = true;
  }
  size = m_lastDataSize;
  return copied;
}

// ----- writes -----

bool CRegistryKey::WriteAllowed() const noexcept {
  // Writes pass freely on a root handle this key owns or when machine writes are allowed.
  // Otherwise just one hive is open to them: the local machine's if m_rtx is set, the current
  // user's if not.
  if (m_ownedRoot || IsMachineWriteAllowed()) return true;
  return m_root == (m_rtx ? platform::kHiveLocalMachine : platform::kHiveCurrentUser);
}

template <typename SetValue>
bool CRegistryKey::WriteSequence(const CWideString& name, SetValue set) {
  // The common path of the value writes: set runs between Reopen(true) and Reopen(false). It is
  // passed as a callable that reads m_key when it runs, so it uses the handle in place after the
  // first Reopen and not an earlier one.
  if (!IsOpen() || !WriteAllowed()) return false;
  if (!Reopen(true)) return false;
  const bool written = set();
  if (written) m_dirty = true;
  // Runs even when set failed, so that the key does not stay in its write state. If this step
  // fails the result is false although the value may already be stored; m_dirty has recorded that.
  if (!Reopen(false)) return false;
  // Comes after the key is back in its normal state and only for a value really written, since it
  // may write a stamp through the child key.
  if (written) StampValueCreator(name);
  return written;
}

bool CRegistryKey::WriteValue(const CWideString& name, RegistryValueType type, const void* data, std::int64_t size) {
  return WriteSequence(name, [&] { return RawSetValue(m_key, name, type, data, size); });
}

bool CRegistryKey::WriteRegistryValue(const CWideString& name, std::uint32_t registryType, const void* data,
                                      std::int64_t size) {
  // Hands the system type through unchanged, so CopyValuesTo can also carry types that StoreTypeOf
  // maps to kOther. It bypasses RawSetValue, hence m_dirty is set by WriteSequence.
  return WriteSequence(name, [&] {
    std::uint32_t bytes = 0;
    return ToSystemSize(size, bytes) &&
           Succeeded(platform::RegistrySetValue(m_key, name.GetText(), registryType, data, bytes));
  });
}

bool CRegistryKey::WriteDword(const CWideString& name, std::uint32_t value) {
  return WriteValue(name, RegistryValueType::kDword, &value, 4);
}
bool CRegistryKey::WriteDword(const CWideString& name, std::int32_t value) {
  return WriteDword(name, static_cast<std::uint32_t>(value));
}
bool CRegistryKey::WriteDword(const CWideString& name, std::int64_t value) {
  // Keeps the low 32 bits: 0x100000005 is stored as 5. The value -1 is stored as 0xFFFFFFFF and
  // comes back as -1 through the signed 64-bit read.
  return WriteDword(name, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}
bool CRegistryKey::WriteDword(const CWideString& name, std::uint64_t value) {
  return WriteDword(name, static_cast<std::uint32_t>(value));
}
bool CRegistryKey::WriteQword(const CWideString& name, std::uint64_t value) {
  return WriteValue(name, RegistryValueType::kQword, &value, 8);
}
bool CRegistryKey::WriteQword(const CWideString& name, std::int64_t value) {
  return WriteQword(name, static_cast<std::uint64_t>(value));
}

bool CRegistryKey::WriteString(const CWideString& name, const CWideString& text) {
  // The size is in bytes and includes the terminator: "abc" is written as 2 * (3 + 1) = 8 bytes.
  return WriteValue(name, RegistryValueType::kString, text.GetText(), 2 * (text.GetLength() + 1));
}
bool CRegistryKey::WriteExpandString(const CWideString& name, const CWideString& text) {
  return WriteValue(name, RegistryValueType::kExpandString, text.GetText(), 2 * (text.GetLength() + 1));
}
bool CRegistryKey::WriteBinary(const CWideString& name, const void* data, std::int64_t size) {
  return WriteValue(name, RegistryValueType::kBinary, data, size);
}

// ----- tests, counts and lists -----

bool CRegistryKey::ValueExists(const CWideString& name) { return IsOpen() && RawValueExists(m_key, name); }

std::uint32_t CRegistryKey::GetSubKeyCount() {
  std::uint32_t count = 0;
  // Zero means an empty key, a closed one or a failed query alike; callers that must tell them
  // apart need IsOpen or EnumSubKeys.
  return IsOpen() && RawSubKeyCount(m_key, count) ? count : 0;
}

std::uint32_t CRegistryKey::GetValueCount() {
  std::uint32_t count = 0;
  return IsOpen() && RawValueCount(m_key, count) ? count : 0;
}

bool CRegistryKey::ListSubKeyNames(RegistryHandle handle, CWideStringList& list) {
  // Appends to the list without clearing it; EnumSubKeys does the clearing, also when the key is
  // closed, so its callers never see old names.
  return ListNames(handle, list, &platform::RegistryEnumKey);
}

bool CRegistryKey::ListValueNames(RegistryHandle handle, CWideStringList& list) {
  return ListNames(handle, list, &EnumValueName);
}

bool CRegistryKey::EnumSubKeys(CWideStringList& list) {
  list.RemoveAll();
  return IsOpen() && ListSubKeyNames(m_key, list);
}

bool CRegistryKey::EnumValues(CWideStringList& list) {
  list.RemoveAll();
  return IsOpen() && ListValueNames(m_key, list);
}

bool CRegistryKey::SubKeyExists(const CWideString& name) {
  if (!IsOpen()) return false;
  // Tests with a separate key object, so this key's handle, path and buffer stay as they are. The
  // extra access bits are copied to make the probe look with the same access as this key.
  CRegistryKey probe;
  probe.SetExtraAccess(m_extraAccess);
  return probe.Open(GetFullName() + u"\\" + name.GetText(), false);
}

// ----- subkeys and trees -----

bool CRegistryKey::CreateSubKey(const CWideString& name) {
  if (!IsOpen()) return false;
  CWideString subName(name);
  // Drops trailing backslashes, so "a\\" and "a" create the same subkey.
  while (subName.GetLength() > 0 && subName.GetText()[subName.GetLength() - 1] == u'\\') {
    subName.Delete(subName.GetLength() - 1, 1);
  }
  if (!Reopen(true)) return false;
  RegistryHandle created = 0;
  bool made = false;
  if (Succeeded(platform::RegistryCreateKey(m_key, subName.GetText(),
                                            m_volatileClass != 0 ? platform::kRegOptionVolatile : 0,
                                            m_extraAccess | platform::kKeyRead, &created, nullptr))) {
    m_dirty = true;
    // The new subkey's handle is closed at once: this key stays where it is, and a caller who
    // wants to work in the subkey must move or open there. A failed close counts as failure.
    made = RawClose(created);
  } else if (m_ownedRoot) {
    // The key's hive handle goes with the failure: the key ends closed below.
    platform::RegistryCloseKey(m_root);
    m_ownedRoot = false;
    m_root = 0;
  }
  return Reopen(false) && made;
}

bool CRegistryKey::DeleteValue(const CWideString& name) {
  if (!IsOpen() || !Reopen(true)) return false;
  const bool deleted = RawDeleteValue(m_key, name);
  return Reopen(false) && deleted;
}

bool CRegistryKey::DeleteSubKey(const CWideString& relativePath) {
  if (!IsOpen()) return false;
  // A path of several names is handed to a key opened on its parent. For "a\b" the backslash is at
  // 1, so the parent is "a" below this key and "b" is deleted from there.
  const std::int64_t slash = relativePath.ReverseFind(u'\\', relativePath.GetLength() - 2);
  if (relativePath.GetLength() >= 2 && slash > 0) {
    CRegistryKey parent;
    parent.SetExtraAccess(m_extraAccess);
    if (!parent.Open(GetFullName() + u"\\" + relativePath.Left(slash).GetText(), false)) return false;
    return parent.DeleteSubKey(relativePath.Mid(slash + 1));
  }
  if (!Reopen(true)) return false;
  // The subkey is emptied first and deleted only when that succeeded. EmptySubKey returns to this
  // key, so m_key is the parent again when RawDeleteSubKey runs.
  const bool deleted = EmptySubKey(relativePath) && RawDeleteSubKey(m_key, relativePath);
  return Reopen(false) && deleted;
}

bool CRegistryKey::EmptySubKey(const CWideString& name) {
  // Moves this same key object into the subkey instead of opening another. Each way out steps back
  // with "..", since the recursion and the callers go on to use m_key as the parent.
  if (!ChangePath(name)) {
    ChangePath(CWideString(u".."));
    return false;
  }
  CWideStringList names;
  bool emptied = EnumValues(names);
  // All names are collected before the first deletion, because the system lists by index and
  // deleting during the listing would shift the names that follow. The first failure stops the
  // work, leaving earlier deletions in place.
  for (std::int64_t i = 0; emptied && i < names.GetSize(); ++i) emptied = DeleteValue(names[i]);
  if (emptied) emptied = EnumSubKeys(names);
  for (std::int64_t i = 0; emptied && i < names.GetSize(); ++i) {
    // Depth first: a subkey loses its own content before it is deleted itself. The key named in
    // the outermost call stays and is left to the caller.
    emptied = EmptySubKey(names[i]) && RawDeleteSubKey(m_key, names[i]);
  }
  const bool back = ChangePath(CWideString(u".."));
  return emptied && back;
}

bool CRegistryKey::ClearUserVolatileArea() {
  // Opens without creating. If the root cannot be opened there is nothing to clear, which counts
  // as success. The area key itself remains, emptied, and this object ends closed.
  if (!OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u""), false)) return true;
  const bool emptied = EmptySubKey(CWideString(u"Volatile"));
  Close();
  return emptied;
}

bool CRegistryKey::CopyValuesTo(const CWideString& destination) {
  CRegistryKey target;
  target.SetExtraAccess(m_extraAccess);
  // Tries to open an existing destination before creating one, so values already there under other
  // names are kept.
  if (!target.Open(destination, false) && !target.Open(destination, true)) return false;
  CWideStringList names;
  if (!IsOpen() || !EnumValues(names)) {
    target.Close();
    return false;
  }
  for (const CWideString& name : names) {
    std::uint32_t registryType = 0;
    // Uses ReadRaw and not the typed reads, so the copy keeps type and bytes as stored. A value
    // that cannot be read is passed over. The target has a buffer of its own, so writing there
    // leaves m_buffer intact.
    if (!ReadRaw(name, registryType)) continue;
    target.WriteRegistryValue(name, registryType, m_buffer.get(), m_lastDataSize);
  }
  target.Close();
  return true;
}

bool CRegistryKey::CopyTreeTo(const CWideString& destination, const CWideString& excludedPrefix) {
  if (!IsOpen()) return false;
  const CWideString fullName = GetFullName();
  // A plain, case-sensitive comparison of the full name's start, not of whole names: the prefix
  // "A\B" also leaves out "A\BC". An empty prefix matches any key, so nothing is copied. A key
  // left out counts as success.
  if (fullName.GetLength() >= excludedPrefix.GetLength() &&
      std::memcmp(fullName.GetText(), excludedPrefix.GetText(),
                  static_cast<std::size_t>(excludedPrefix.GetLength()) * sizeof(char16_t)) == 0) {
    return true;
  }
  if (!CopyValuesTo(destination)) return false;
  CWideStringList subKeys;
  if (!EnumSubKeys(subKeys)) return true;
  for (const CWideString& subKey : subKeys) {
    // Walks the tree by moving this object down and back up, while the destination is extended by
    // the same name. For subkey "x" the copy goes to destination + "\x", whose parent CopyValuesTo
    // has already opened or created.
    ChangePath(subKey);
    CopyTreeTo(destination + u"\\" + subKey.GetText(), excludedPrefix);
    ChangePath(CWideString(u".."));
  }
  return true;
}

// ----- raw handles -----

bool CRegistryKey::RawClose(RegistryHandle handle) { return Succeeded(platform::RegistryCloseKey(handle)); }

bool CRegistryKey::RawFlush(RegistryHandle handle) { return Succeeded(platform::RegistryFlushKey(handle)); }

bool CRegistryKey::RawValueExists(RegistryHandle handle, const CWideString& name) {
  std::uint32_t size = 0;
  // Passes no data buffer, so the value's size does not matter and nothing is read into m_buffer.
  return Succeeded(platform::RegistryQueryValue(handle, name.GetText(), nullptr, nullptr, &size));
}

bool CRegistryKey::RawSubKeyCount(RegistryHandle handle, std::uint32_t& count) {
  return Succeeded(platform::RegistryQueryInfoKey(handle, &count, nullptr));
}

bool CRegistryKey::RawValueCount(RegistryHandle handle, std::uint32_t& count) {
  return Succeeded(platform::RegistryQueryInfoKey(handle, nullptr, &count));
}

bool CRegistryKey::RawDeleteSubKey(RegistryHandle handle, const CWideString& name) {
  // Passes the same extra access bits that CreateSubKey used when making the key.
  if (!Succeeded(platform::RegistryDeleteKey(handle, name.GetText(), m_extraAccess))) return false;
  m_dirty = true;
  return true;
}

bool CRegistryKey::RawDeleteValue(RegistryHandle handle, const CWideString& name) {
  if (!Succeeded(platform::RegistryDeleteValue(handle, name.GetText()))) return false;
  m_dirty = true;
  return true;
}

bool CRegistryKey::RawSetValue(RegistryHandle handle, const CWideString& name, RegistryValueType type,
                               const void* data, std::int64_t size) {
  const std::uint32_t registryType = RegistryTypeOf(type);
  std::uint32_t bytes = 0;
  if (registryType == platform::kRegNone || !ToSystemSize(size, bytes)) return false;
  if (!Succeeded(platform::RegistrySetValue(handle, name.GetText(), registryType, data, bytes))) return false;
  m_dirty = true;
  return true;
}

bool CRegistryKey::RawQueryType(RegistryHandle handle, const CWideString& name, RegistryValueType& type) {
  std::uint32_t registryType = 0;
  std::uint32_t size = 0;
  // Preset so that a failed query leaves kOther and not the caller's old value. A value that
  // exists but has an unmapped type also answers false.
  type = RegistryValueType::kOther;
  if (!Succeeded(platform::RegistryQueryValue(handle, name.GetText(), &registryType, nullptr, &size))) return false;
  type = StoreTypeOf(registryType);
  return type != RegistryValueType::kOther;
}

bool CRegistryKey::RawQueryValue(RegistryHandle handle, const CWideString& name, RegistryValueType& type,
                                 void* data, std::int64_t& size, bool& moreData) {
  std::uint32_t registryType = 0;
  std::uint32_t bytes = static_cast<std::uint32_t>(size);
  const std::int32_t result = platform::RegistryQueryValue(handle, name.GetText(), &registryType, data, &bytes);
  // size goes in as the room in data and comes out as the count the system reports, also on
  // failure. moreData tells a buffer that is too small from other errors; type is changed only
  // when the query succeeds.
  size = bytes;
  moreData = result == platform::kRegistryMoreData;
  if (!Succeeded(result)) return false;
  type = StoreTypeOf(registryType);
  return type != RegistryValueType::kOther;
}
