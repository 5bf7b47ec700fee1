// CRegistryKey: one key of the host's configuration store (platform/registry.h), addressed by a
// symbolic root of the host's configuration ("Z_ZOR_HKEY_LOCAL_MACHINE_RUNTIME", ...) or by a
// predefined hive name ("HKEY_LOCAL_MACHINE", ...) and a key path. The key is held read-only and
// reopened with write access only for the moment of a change; it moves through the key tree by
// relative paths much like a current directory. Values, subkeys and key trees: registry_values.cpp;
// volatile areas: volatile_area.cpp.
//
// Every operation answers success as a bool and never throws; no system error code is passed
// on. A key object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "config/wide_string_list.h"
#include "foundation/wide_string.h"
#include "platform/registry.h"

// The configuration roots. A key with the RTX flag uses the RTX layout of each root.
enum class RegistryRootKind : std::int32_t {
  kNone = 0,  // a plain hive
  kLocalMachineRuntime = 1,
  kCurrentUserRuntime = 2,
  kLocalMachineDevelopment = 3,
  kCurrentUserDevelopment = 4,
  kLocalMachineImagingBoard = 5,
  kCurrentUserImagingBoard = 6,
  kCommonToolsFolder = 7,
  kLocalMachineRoot = 8,
};

// Value types of the store.
enum class RegistryValueType : std::int32_t {
  kOther = 0,         // any registry type not below
  kDword = 1,         // REG_DWORD
  kString = 2,        // REG_SZ
  kBinary = 3,        // REG_BINARY
  kQword = 4,         // REG_QWORD
  kExpandString = 5,  // REG_EXPAND_SZ
  kMultiString = 6,   // REG_MULTI_SZ (read only)
};

// Volatile-area answers of ClassifyVolatilePath and CheckVolatilePath.
inline constexpr std::int32_t kVolatileRefused = -1;
inline constexpr std::int32_t kVolatileNone = 0;
inline constexpr std::int32_t kVolatileArea = 1;
inline constexpr std::int32_t kVolatileUnknownArea = 2;

class CRegistryKey {
 public:
  // Bytes of the value buffer at the first read.
  static constexpr std::int64_t kInitialBufferBytes = 1024;
  // Units of the name buffer of the listings at first.
  static constexpr std::uint32_t kNameBufferChars = 1024;

  // A closed key with an empty path; the RTX flag from the process-wide default.
  CRegistryKey();
  // The same, then Open (path, create).
  CRegistryKey(const CWideString& path, bool create);
  // Deletes the child key, flushes a dirty key, closes the handles.
  virtual ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // ----- keys, roots and paths -----

  // Opens (or creates) the key named by a root name, a backslash and a sub-path.
  bool Open(const CWideString& path, bool create);
  // Opens (or creates) the root kind's base path followed by the sub-path.
  bool OpenRoot(RegistryRootKind kind, const CWideString& subPath, bool create);
  bool OpenLocalMachineRuntime(const CWideString& subPath, bool create);
  bool OpenCurrentUserRuntime(const CWideString& subPath, bool create);
  // Opens the stored root and key path; retain keeps the state when the open fails.
  bool OpenPath(bool create, bool write, bool retain);
  // Opens or creates a key below a root; 0 when it fails.
  platform::RegistryHandle OpenKeyHandle(platform::RegistryHandle root, const CWideString& path, bool create,
                                         bool write, bool isVolatile);
  // Closes the key handle and opens the same path again, read-only or with write access.
  bool Reopen(bool write);
  // Moves the key by a relative path ("..", "..\name", "\", names) and opens it read-only.
  bool ChangePath(const CWideString& relativePath);
  bool Close();
  bool IsOpen() const noexcept { return m_key != 0; }
  bool CloseHandles(bool retain);
  // Clears the dirty flag, then flushes the open key.
  bool Flush();
  bool FlushHandle();

  const CWideString& GetPath() const noexcept { return m_path; }
  CWideString GetRootName() const;
  CWideString GetFullName() const;
  void SetExtraAccess(std::uint32_t bits) noexcept { m_extraAccess = bits; }
  std::uint32_t GetExtraAccess() const noexcept { return m_extraAccess; }
  bool IsRtx() const noexcept { return m_rtx; }
  bool IsDirty() const noexcept { return m_dirty; }
  platform::RegistryHandle GetRoot() const noexcept { return m_root; }
  platform::RegistryHandle GetHandle() const noexcept { return m_key; }
  std::int32_t GetVolatileClass() const noexcept { return m_volatileClass; }

  // Process-wide switches.
  static bool IsMachineWriteAllowed() noexcept;
  static void AllowMachineWrites() noexcept;
  static void DisallowMachineWrites() noexcept;
  static void SetRtxDefault(bool rtx) noexcept;

  // ----- values -----

  // Reads a value into the key's buffer; true when it was read and has the given type.
  bool ReadValue(const CWideString& name, RegistryValueType type);
  // A 32-bit number: REG_DWORD of exactly 4 bytes (the 64-bit forms sign- or zero-extend it).
  bool ReadDword(const CWideString& name, std::int32_t& out);
  bool ReadDword(const CWideString& name, std::uint32_t& out);
  bool ReadDword(const CWideString& name, std::int64_t& out);
  bool ReadDword(const CWideString& name, std::uint64_t& out);
  // A 64-bit number: REG_QWORD of exactly 8 bytes.
  bool ReadQword(const CWideString& name, std::int64_t& out);
  bool ReadQword(const CWideString& name, std::uint64_t& out);
  // A string or expandable string (unexpanded) up to its first 0; a multi-string as "<a> <b>".
  bool ReadText(const CWideString& name, CWideString& out);
  // A binary value into buffer; size gives the buffer's bytes and receives the value's size.
  bool ReadBinary(const CWideString& name, void* buffer, std::int64_t& size);
  // The bytes and the size of the last value read.
  const std::uint8_t* GetValueBuffer() const noexcept { return m_buffer.get(); }
  std::int64_t GetLastDataSize() const noexcept { return m_lastDataSize; }
  std::int64_t GetBufferCapacity() const noexcept { return m_bufferCapacity; }

  bool WriteDword(const CWideString& name, std::int32_t value);
  bool WriteDword(const CWideString& name, std::uint32_t value);
  // Writes the low 32 bits.
  bool WriteDword(const CWideString& name, std::int64_t value);
  bool WriteDword(const CWideString& name, std::uint64_t value);
  bool WriteQword(const CWideString& name, std::int64_t value);
  bool WriteQword(const CWideString& name, std::uint64_t value);
  // The general write; types 0 and 6 fail.
  bool WriteValue(const CWideString& name, RegistryValueType type, const void* data, std::int64_t size);
  bool WriteString(const CWideString& name, const CWideString& text);
  bool WriteExpandString(const CWideString& name, const CWideString& text);
  bool WriteBinary(const CWideString& name, const void* data, std::int64_t size);
  // A write of any registry type with its exact bytes, under the write rule and sequence.
  bool WriteRegistryValue(const CWideString& name, std::uint32_t registryType, const void* data,
                          std::int64_t size);

  bool ValueExists(const CWideString& name);
  std::uint32_t GetSubKeyCount();
  std::uint32_t GetValueCount();
  bool EnumSubKeys(CWideStringList& list);
  bool EnumValues(CWideStringList& list);
  bool SubKeyExists(const CWideString& name);

  // ----- subkeys and trees -----

  bool CreateSubKey(const CWideString& name);
  bool DeleteSubKey(const CWideString& relativePath);
  bool DeleteValue(const CWideString& name);
  // Removes everything below a subkey and keeps the subkey.
  bool EmptySubKey(const CWideString& name);
  // Empties the "Volatile" subkey of the current user's runtime root.
  bool ClearUserVolatileArea();
  // Copies every value of this key, with its registry type and bytes, to the key named
  // destination (created when missing).
  bool CopyValuesTo(const CWideString& destination);
  // Copies this key's tree to destination; keys whose full name begins with excludedPrefix are
  // left out.
  bool CopyTreeTo(const CWideString& destination, const CWideString& excludedPrefix);

  // ----- operations on a raw key handle -----

  bool RawClose(platform::RegistryHandle handle);
  bool RawFlush(platform::RegistryHandle handle);
  bool RawValueExists(platform::RegistryHandle handle, const CWideString& name);
  bool RawSubKeyCount(platform::RegistryHandle handle, std::uint32_t& count);
  bool RawValueCount(platform::RegistryHandle handle, std::uint32_t& count);
  bool RawDeleteSubKey(platform::RegistryHandle handle, const CWideString& name);
  bool RawDeleteValue(platform::RegistryHandle handle, const CWideString& name);
  bool RawSetValue(platform::RegistryHandle handle, const CWideString& name, RegistryValueType type,
                   const void* data, std::int64_t size);
  bool RawQueryType(platform::RegistryHandle handle, const CWideString& name, RegistryValueType& type);
  // Queries into data with size bytes; size receives the value's size, moreData whether it did
  // not fit.
  bool RawQueryValue(platform::RegistryHandle handle, const CWideString& name, RegistryValueType& type,
                     void* data, std::int64_t& size, bool& moreData);
  // Names of the subkeys or values of an open handle, appended to the list.
  static bool ListSubKeyNames(platform::RegistryHandle handle, CWideStringList& list);
  static bool ListValueNames(platform::RegistryHandle handle, CWideStringList& list);

  // The store type of a registry type, and the registry type of a store type (kRegNone for
  // types without one).
  static RegistryValueType StoreTypeOf(std::uint32_t registryType) noexcept;
  static std::uint32_t RegistryTypeOf(RegistryValueType type) noexcept;

  // ----- volatile areas -----

  // Whether a path lies in a volatile area (kVolatileNone, kVolatileArea with kind set to the
  // area's root kind, kVolatileUnknownArea, kVolatileRefused). A plain hive has the root name
  // and kind kNone; a symbolic root an empty root name and its kind.
  std::int32_t ClassifyVolatilePath(const CWideString& rootName, const CWideString& subPath,
                                    RegistryRootKind& kind, bool create) const;
  // Classifies, creates the area's marker on first use and sets the key's volatile class.
  std::int32_t CheckVolatilePath(const CWideString& rootName, const CWideString& subPath,
                                 RegistryRootKind& kind, bool create);
  // Creates and stamps the marker key "volatile" of a root kind when it does not exist:
  // kVolatileArea, or kVolatileRefused.
  std::int32_t CreateVolatileMarker(const CWideString& subPath, RegistryRootKind kind, bool create);
  // Records the first value written through the key that created a volatile area.
  void StampValueCreator(const CWideString& valueName);
  static std::int32_t VolatileClassOfRoot(RegistryRootKind kind) noexcept;
  // Takes the named mutex of the key's area class (waiting without a time limit), and gives it
  // back.
  bool LockVolatileArea();
  bool UnlockVolatileArea();
  // The base path of a root kind (empty for a kind outside the table).
  static CWideString BasePathOf(RegistryRootKind kind, bool rtx);

 private:
  void ClearState();
  // Applies a relative path to the key path.
  bool Navigate(const CWideString& relativePath);
  // Reads a value of any type into the buffer; its registry type on success.
  bool ReadRaw(const CWideString& name, std::uint32_t& registryType);
  // Whether a value write is allowed on this key.
  bool WriteAllowed() const noexcept;
  // The write sequence around one set of a value.
  template <typename SetValue>
  bool WriteSequence(const CWideString& name, SetValue set);
  // Releases an owned current-user root.
  bool ReleaseOwnedRoot();

  bool m_rtx;
  platform::RegistryHandle m_root = 0;
  platform::RegistryHandle m_key = 0;
  bool m_dirty = false;
  CWideString m_path;
  bool m_ownedRoot = false;
  std::uint32_t m_extraAccess = 0;
  std::unique_ptr<CRegistryKey> m_child;
  std::int32_t m_pendingValueCreatorClass = 0;
  std::int32_t m_volatileClass = 0;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::int64_t m_bufferCapacity = 0;
  std::int64_t m_lastDataSize = 0;
  std::uint64_t m_mutex = 0;
};
