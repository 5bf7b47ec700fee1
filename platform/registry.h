// Stand-in for the Windows registry: predefined hives of keys holding typed values, each hive kept
// in files of the configuration folder ($ZOR_CONFIG_DIR, else $XDG_CONFIG_HOME/zor, else
// ~/.config/zor; folders made 0700, files 0600).
//
// Files of a hive H (H is the hive's name, e.g. "HKEY_LOCAL_MACHINE"):
//   H.reg       the keys that survive a restart
//   H.volatile  the volatile keys, bound to the boot identity they were written under; after a
//               restart (another boot identity) the file counts as empty
//   H.lock      the lock file: readers take it shared, writers exclusive
// Every change is committed before its call returns: under the exclusive lock the hive is read
// again when its files changed, the change is applied, and the changed file is written to a
// temporary file that is renamed over it, so a crash never leaves a half-written hive.
//
// Text format of both files (UTF-8, one item a line; blank lines and lines that begin with ';'
// or '#' are ignored; spaces and tabs around a line are ignored):
//   ZOR REGISTRY 1                       first line of H.reg
//   ZOR REGISTRY 1 VOLATILE <boot id>    first line of H.volatile
//   [Software\Vorlax\Runtime]            a key, by its path below the hive; names joined by '\',
//                                        the header ends at the last ']' of the line; [] is the
//                                        hive's own key; missing parent keys are implied in H.reg
//   "name"=dword:0000002a                values of the key above, in their order
//   "name"=qword:000000000000002a
//   "name"=sz:"text"                     REG_SZ: the text and one terminating 0
//   "name"=expand_sz:"%TEMP%\\x"         REG_EXPAND_SZ
//   "name"=multi_sz:"a","b"              REG_MULTI_SZ: items, each with its 0, then a final 0;
//                                        no items is the data of a single 0
//   "name"=binary:01,ff                  REG_BINARY
//   "name"=hex(N):01,ff                  any type N (decimal), raw bytes
// Quoted texts escape \\ \" \n \r \t and \uXXXX (a surrogate pair as two escapes). A quoted text
// holds no 0 character and no unpaired surrogate; data that a typed form cannot carry exactly is
// written in the hex(N) form.
//
// A hive whose files fail to read (bad header, line, escape, text, length, depth; a file that is
// not a regular file, or that is larger than 64 MiB) is never rewritten: every call on it
// answers kRegistryCorrupt until its files change, and a diagnostic naming the file and the line
// is written once to standard error and kept for RegistryDiagnostic.
//
// Names compare without case (16-bit units, simple case folding); keys keep the case in which
// they were created. Subkeys enumerate in that case-insensitive order, values in creation order.
// Handles name key paths: a key deleted under an open handle answers kRegistryKeyDeleted.
// Every function is safe to call from several threads and several processes at once.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using RegistryHandle = std::uint64_t;

// Predefined hives (HKEY_*).
inline constexpr RegistryHandle kHiveClassesRoot = 0x80000000u;
inline constexpr RegistryHandle kHiveCurrentUser = 0x80000001u;
inline constexpr RegistryHandle kHiveLocalMachine = 0x80000002u;
inline constexpr RegistryHandle kHiveUsers = 0x80000003u;
inline constexpr RegistryHandle kHivePerformanceData = 0x80000004u;
inline constexpr RegistryHandle kHiveCurrentConfig = 0x80000005u;
inline constexpr RegistryHandle kHiveDynData = 0x80000006u;

// Result codes (the system's error numbers).
inline constexpr std::int32_t kRegistrySuccess = 0;             // ERROR_SUCCESS
inline constexpr std::int32_t kRegistryNotFound = 2;            // ERROR_FILE_NOT_FOUND
inline constexpr std::int32_t kRegistryAccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr std::int32_t kRegistryInvalidHandle = 6;       // ERROR_INVALID_HANDLE
inline constexpr std::int32_t kRegistryInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
inline constexpr std::int32_t kRegistryMoreData = 234;          // ERROR_MORE_DATA
inline constexpr std::int32_t kRegistryNoMoreItems = 259;       // ERROR_NO_MORE_ITEMS
inline constexpr std::int32_t kRegistryCorrupt = 1009;          // ERROR_BADDB
inline constexpr std::int32_t kRegistryIoFailed = 1016;         // ERROR_REGISTRY_IO_FAILED
inline constexpr std::int32_t kRegistryKeyDeleted = 1018;       // ERROR_KEY_DELETED
inline constexpr std::int32_t kRegistryChildMustBeVolatile = 1021;  // ERROR_CHILD_MUST_BE_VOLATILE
inline constexpr std::int32_t kRegistryQuotaExceeded = 1816;    // ERROR_NOT_ENOUGH_QUOTA

// Registry value types.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

// Access rights. A handle without kKeySetValue cannot set or delete values, one without
// kKeyCreateSubKey cannot create subkeys; deleting a subkey is checked on the deleted key, as the
// system does, so it needs no write access on the parent's handle. View bits are accepted and
// have no effect.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kKeyRead = 0x20019;       // KEY_READ
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;  // KEY_ALL_ACCESS
inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr std::uint32_t kKeyWow64_32Key = 0x0200;

// Creation options.
inline constexpr std::uint32_t kRegOptionVolatile = 1;  // REG_OPTION_VOLATILE

// Limits of names, values, files and paths.
inline constexpr std::int64_t kRegistryMaxKeyName = 255;        // 16-bit units
inline constexpr std::int64_t kRegistryMaxValueName = 16383;    // 16-bit units
inline constexpr std::int64_t kRegistryMaxValueBytes = 16 << 20;
inline constexpr std::int64_t kRegistryMaxFileBytes = 64 << 20;
inline constexpr std::int64_t kRegistryMaxDepth = 512;          // names in a key path

// Opens the current user's hive (RegOpenCurrentUser).
std::int32_t RegistryOpenCurrentUser(std::uint32_t access, RegistryHandle* out);
// Opens the key at subPath below an open key or a hive (RegOpenKeyExW). An empty or null subPath
// opens the key itself again.
std::int32_t RegistryOpenKey(RegistryHandle parent, const char16_t* subPath, std::uint32_t access,
                             RegistryHandle* out);
// Opens or creates the key at subPath, creating each missing key on the way with the options
// (RegCreateKeyExW). A key created below a volatile key must be volatile
// (kRegistryChildMustBeVolatile). created, when not null, tells whether a key was created.
std::int32_t RegistryCreateKey(RegistryHandle parent, const char16_t* subPath, std::uint32_t options,
                               std::uint32_t access, RegistryHandle* out, bool* created);
std::int32_t RegistryCloseKey(RegistryHandle key);
// Every change is on disk already; flushing checks the handle.
std::int32_t RegistryFlushKey(RegistryHandle key);

// Sets a value (RegSetValueExW); a null name is the key's default (empty-named) value.
std::int32_t RegistrySetValue(RegistryHandle key, const char16_t* name, std::uint32_t type,
                              const void* data, std::uint32_t size);
// Queries a value (RegQueryValueExW). With data null only the type and the size are answered.
// When size is smaller than the value, kRegistryMoreData and the needed size.
std::int32_t RegistryQueryValue(RegistryHandle key, const char16_t* name, std::uint32_t* type,
                                void* data, std::uint32_t* size);
std::int32_t RegistryDeleteValue(RegistryHandle key, const char16_t* name);
// Deletes the key at subPath below key (RegDeleteKeyExW); refused (kRegistryAccessDenied) while
// it has subkeys.
std::int32_t RegistryDeleteKey(RegistryHandle key, const char16_t* subPath, std::uint32_t viewBits);

// Names of the index-th subkey or value (RegEnumKeyExW, RegEnumValueW). nameChars holds the
// buffer's capacity in 16-bit units (the terminator included) and receives the name's length;
// when the name does not fit, kRegistryMoreData and nameChars receives the length it needs
// (without the terminator). kRegistryNoMoreItems past the last one.
std::int32_t RegistryEnumKey(RegistryHandle key, std::uint32_t index, char16_t* name,
                             std::uint32_t* nameChars);
std::int32_t RegistryEnumValue(RegistryHandle key, std::uint32_t index, char16_t* name,
                               std::uint32_t* nameChars, std::uint32_t* type);
// Numbers of subkeys and of values (RegQueryInfoKeyW); either pointer may be null.
std::int32_t RegistryQueryInfoKey(RegistryHandle key, std::uint32_t* subKeys, std::uint32_t* values);

// The configuration folder in use now.
std::string RegistryConfigFolder();
// The last failure of a hive's files ("file:line: what"), empty when the hive reads well.
std::string RegistryDiagnostic(RegistryHandle hive);
// The boot identity volatile keys are bound to (the system's boot id unless replaced).
std::string RegistryBootIdentity();

namespace testing {
// Replaces the boot identity (an empty text restores the system's): changing it acts as a
// restart for the volatile keys of every hive.
void SetRegistryBootIdentity(const std::string& identity);
}  // namespace testing

}  // namespace platform
