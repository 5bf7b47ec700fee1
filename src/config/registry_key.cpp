/*
 * Opens, moves and closes a registry key that is held as a root handle, a path below it and a key
 * handle. Open turns a root name into a table row or a predefined hive, and both ways end in
 * OpenPath and OpenKeyHandle. ChangePath edits only the stored path through Navigate; Reopen then
 * closes the handle and opens the new path from the root. Opening by name or root kind first
 * clears the old state, so the volatile class has to be determined after that and before OpenPath
 * uses it. For the current user the root is itself an opened handle, which m_ownedRoot marks for
 * closing.
 */
#include "config/registry_key.h"

#include <atomic>

#include "config/config_names.h"

namespace {

using platform::RegistryHandle;

std::atomic<bool> g_machineWrites{false};
// Copied into each key at construction, so a change through SetRtxDefault affects only keys
// constructed later.
std::atomic<bool> g_rtxDefault{false};

struct CRootRow {
  RegistryRootKind kind;
  const char16_t* symbolicName;  // null: reachable through OpenRoot only
  RegistryHandle hive;
  const char16_t* basePath;
  RegistryHandle rtxHive;
  const char16_t* rtxBasePath;
};

// Base paths end in a backslash so that a sub-path can be appended directly: the runtime row with
// "Controls" gives "...\Runtime\Controls". In the RTX layout the current-user rows also lie in the
// local machine hive, below "RTXUser".
const CRootRow kRootTable[] = {
    {RegistryRootKind::kLocalMachineRuntime, u"Z_ZOR_HKEY_LOCAL_MACHINE_RUNTIME", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\RTX\\Vorlax Imaging Library\\Runtime\\"},
    {RegistryRootKind::kCurrentUserRuntime, u"Z_ZOR_HKEY_CURRENT_USER_RUNTIME", platform::kHiveCurrentUser,
     u"Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\RTXUser\\Vorlax Imaging Library\\Runtime\\"},
    {RegistryRootKind::kLocalMachineDevelopment, u"Z_ZOR_HKEY_LOCAL_MACHINE_DEVELOPMENT",
     platform::kHiveLocalMachine, u"Software\\Vorlax\\Vorlax Imaging Library\\Development\\",
     platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\RTX\\Vorlax Imaging Library\\Development\\"},
    {RegistryRootKind::kCurrentUserDevelopment, u"Z_ZOR_HKEY_CURRENT_USER_DEVELOPMENT", platform::kHiveCurrentUser,
     u"Software\\Vorlax\\Vorlax Imaging Library\\Development\\", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\RTXUser\\Vorlax Imaging Library\\Development\\"},
    {RegistryRootKind::kLocalMachineImagingBoard, u"Z_ZOR_HKEY_LOCAL_MACHINE_IMAGING_BOARD",
     platform::kHiveLocalMachine, u"Software\\Vorlax\\Imaging Board\\", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\RTX\\Imaging Board\\"},
    {RegistryRootKind::kCurrentUserImagingBoard, nullptr, platform::kHiveCurrentUser,
     u"Software\\Vorlax\\Imaging Board\\", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\RTXUser\\Imaging Board\\"},
    {RegistryRootKind::kCommonToolsFolder, u"Z_ZOR_HKEY_COMMON_TOOLS_FOLDER", platform::kHiveLocalMachine,
     u"Software\\Wow6432Node\\Vorlax\\Vorlax Imaging Tools\\", platform::kHiveLocalMachine,
     u"Software\\Wow6432Node\\Vorlax\\Vorlax Imaging Library\\RTX\\Vorlax Imaging Tools\\"},
    {RegistryRootKind::kLocalMachineRoot, u"Z_ZOR_HKEY_LOCAL_MACHINE_ROOT", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\", platform::kHiveLocalMachine,
     u"Software\\Vorlax\\Vorlax Imaging Library\\RTX\\Vorlax Imaging Library\\"},
};

// Predefined hive names in the order in which Open tests them.
struct CHiveName {
  const char16_t* name;
  RegistryHandle hive;
};
const CHiveName kHiveNames[] = {
    {u"HKEY_CLASSES_ROOT", platform::kHiveClassesRoot},     {u"HKEY_CURRENT_USER", platform::kHiveCurrentUser},
    {u"HKEY_LOCAL_MACHINE", platform::kHiveLocalMachine},   {u"HKEY_USERS", platform::kHiveUsers},
    {u"HKEY_CURRENT_CONFIG", platform::kHiveCurrentConfig}, {u"HKEY_DYN_DATA", platform::kHiveDynData},
    {u"HKEY_PERFORMANCE_DATA", platform::kHivePerformanceData},
};

void RemoveTrailingBackslashes(CWideString& path) {
  while (path.GetLength() > 0 && path.GetText()[path.GetLength() - 1] == u'\\') path.Delete(path.GetLength() - 1, 1);
}

}  // namespace

CRegistryKey::CRegistryKey() : m_rtx(g_rtxDefault.load()) {}

// The result of Open is dropped here; callers learn it from IsOpen.
CRegistryKey::CRegistryKey(const CWideString& path, bool create) : CRegistryKey() { Open(path, create); }

CRegistryKey::~CRegistryKey() {
  m_child.reset();
  // The flush needs the open handle, so it comes before CloseHandles.
  if (m_dirty) {
    m_dirty = false;
    Flush();
  }
  if (m_key != 0 || m_ownedRoot) CloseHandles(false);
}

bool CRegistryKey::IsMachineWriteAllowed() noexcept { return g_machineWrites.load(); }
void CRegistryKey::AllowMachineWrites() noexcept { g_machineWrites.store(true); }
void CRegistryKey::DisallowMachineWrites() noexcept { g_machineWrites.store(false); }
void CRegistryKey::SetRtxDefault(bool rtx) noexcept { g_rtxDefault.store(rtx); }

// The RTX flag and the extra access bits are kept, so they also apply to the next open.
void CRegistryKey::ClearState() {
  if (IsOpen()) CloseHandles(false);
  m_root = 0;
  m_key = 0;
  m_dirty = false;
  m_ownedRoot = false;
  m_path.Assign(u"");
  m_volatileClass = 0;
}

bool CRegistryKey::Open(const CWideString& path, bool create) {
  ClearState();
  // "HKEY_USERS\A\B" splits into "HKEY_USERS" and "A\B"; without a backslash the whole text is the
  // root name and the sub-path is empty.
  const std::int64_t slash = path.Find(u'\\');
  const CWideString rootName = slash < 0 ? CWideString(path) : path.Left(slash);
  const CWideString subPath = slash < 0 ? CWideString(u"") : path.Mid(slash + 1);
  for (const CRootRow& row : kRootTable) {
    if (row.symbolicName != nullptr && EqualsIgnoringCase(rootName, row.symbolicName)) {
      return OpenRoot(row.kind, subPath, create);
    }
  }
  RegistryRootKind kind = RegistryRootKind::kNone;
  if (CheckVolatilePath(rootName, subPath, kind, create) == kVolatileRefused) return false;
  for (const CHiveName& hive : kHiveNames) {
    if (EqualsIgnoringCase(rootName, hive.name)) {
      m_root = hive.hive;
      m_path = subPath;
      return OpenPath(create, false, false);
    }
  }
  // Also resets whatever volatile class the check above has set, as the root name matched nothing.
  ClearState();
  return false;
}

bool CRegistryKey::OpenRoot(RegistryRootKind kind, const CWideString& subPath, bool create) {
  ClearState();
  // A copy, because CheckVolatilePath may change the kind it is given, while the table lookup
  // below needs the one requested.
  RegistryRootKind areaKind = kind;
  if (CheckVolatilePath(CWideString(u""), subPath, areaKind, create) == kVolatileRefused) return false;
  for (const CRootRow& row : kRootTable) {
    if (row.kind != kind) continue;
    m_root = m_rtx ? row.rtxHive : row.hive;
    m_path.Assign(m_rtx ? row.rtxBasePath : row.basePath);
    if (subPath.GetLength() > 0) m_path.Append(subPath.GetText());
    break;
  }
  return OpenPath(create, false, false);
}

CWideString CRegistryKey::BasePathOf(RegistryRootKind kind, bool rtx) {
  for (const CRootRow& row : kRootTable) {
    if (row.kind == kind) return CWideString(rtx ? row.rtxBasePath : row.basePath);
  }
  return CWideString(u"");
}

bool CRegistryKey::OpenLocalMachineRuntime(const CWideString& subPath, bool create) {
  return OpenRoot(RegistryRootKind::kLocalMachineRuntime, subPath, create);
}

bool CRegistryKey::OpenCurrentUserRuntime(const CWideString& subPath, bool create) {
  return OpenRoot(RegistryRootKind::kCurrentUserRuntime, subPath, create);
}

bool CRegistryKey::OpenPath(bool create, bool write, bool retain) {
  if (IsOpen() && !retain) return false;
  // Navigate cuts at the last backslash, so a stored "A\B\" would turn ".." into "A\B" instead of
  // "A".
  RemoveTrailingBackslashes(m_path);
  m_key = OpenKeyHandle(m_root, m_path, create, write, m_volatileClass != 0);
  if (m_key != 0) return true;
  if (!retain) ClearState();
  return false;
}

bool CRegistryKey::ReleaseOwnedRoot() {
  if (!m_ownedRoot) return true;
  const bool closed = platform::RegistryCloseKey(m_root) == platform::kRegistrySuccess;
  m_ownedRoot = false;
  // Puts back the predefined hive in place of the closed handle, so that a later OpenKeyHandle on
  // m_root acquires a new user root.
  m_root = platform::kHiveCurrentUser;  // the key still lies in the current user's hive
  return closed;
}

RegistryHandle CRegistryKey::OpenKeyHandle(RegistryHandle root, const CWideString& path, bool create, bool write,
                                           bool isVolatile) {
  // Runs only while m_root is still the predefined hive; once replaced by the opened handle, later
  // reopens reuse it. If that open fails, the predefined hive itself serves as the root and
  // nothing is owned.
  if (root == platform::kHiveCurrentUser) {
    RegistryHandle user = 0;
    if (platform::RegistryOpenCurrentUser(platform::kKeyAllAccess, &user) == platform::kRegistrySuccess) {
      root = user;
      m_ownedRoot = true;
    }
    m_root = root;
  }
  RegistryHandle handle = 0;
  std::int32_t result = 0;
  if (create) {
    result = platform::RegistryCreateKey(root, path.GetText(), isVolatile ? platform::kRegOptionVolatile : 0,
                                         m_extraAccess | platform::kKeyRead, &handle, nullptr);
    // Set even when the key already existed, since the call does not ask which of the two
    // happened.
    if (result == platform::kRegistrySuccess) m_dirty = true;
  } else {
    const std::uint32_t access = m_extraAccess | (write ? platform::kKeyAllAccess : platform::kKeyRead);
    result = platform::RegistryOpenKey(root, path.GetText(), access, &handle);
  }
  if (result == platform::kRegistrySuccess) return handle;
  ReleaseOwnedRoot();
  return 0;
}

// A false answer does not always mean a closed key: after a failed write open the key may be open
// again read-only. After a failed read-only open it is closed.
bool CRegistryKey::Reopen(bool write) {
  if (!CloseHandles(true)) return false;
  RemoveTrailingBackslashes(m_path);
  m_key = OpenKeyHandle(m_root, m_path, false, write, m_volatileClass != 0);
  if (m_key != 0) return true;
  if (!write) return false;
  // The write open failed: keep the key readable when that can be done.
  m_key = OpenKeyHandle(m_root, m_path, false, false, m_volatileClass != 0);
  if (m_key == 0) {
    ReleaseOwnedRoot();
    ClearState();
  }
  return false;
}

// Works on the text alone, without checking that the key exists. From "A\B", "..\C" first cuts the
// path to "A", then appends the rest to give "A\C". A leading backslash restarts at the root. The
// path may already be altered when the answer is false.
bool CRegistryKey::Navigate(const CWideString& relativePath) {
  CWideString rest(relativePath);
  for (;;) {
    if (rest.GetLength() == 0) return false;
    if (rest.GetText()[0] == u'\\') {
      m_path.Assign(u"");
      rest = rest.Mid(1);
      if (rest.GetLength() == 0) return true;
      continue;
    }
    const char16_t* text = rest.GetText();
    // Only a whole ".." component counts, so "..x" is an ordinary name. It is recognised only at
    // the front: once a name is met, the remaining text is appended unchanged.
    const bool up = text[0] == u'.' && text[1] == u'.' && (text[2] == 0 || text[2] == u'\\');
    if (!up) {
      if (m_path.GetLength() > 0) m_path.AppendChar(u'\\');
      m_path.Append(rest.GetText());
      return true;
    }
    // Already at the root of the hive, so there is no parent to move to.
    if (m_path.GetLength() == 0) return false;
    const std::int64_t slash = m_path.ReverseFind(u'\\');
    m_path = slash < 0 ? CWideString(u"") : m_path.Left(slash);
    if (text[2] == 0) return true;
    rest = rest.Mid(3);
  }
}

bool CRegistryKey::ChangePath(const CWideString& relativePath) {
  if (!IsOpen()) return false;
  // The stored path may no longer match the open handle at this point, so the key is closed.
  if (!Navigate(relativePath)) {
    CloseHandles(false);
    return false;
  }
  return Reopen(false);
}

bool CRegistryKey::Close() {
  if (!IsOpen()) return false;
  return CloseHandles(false);
}

// With retain only the key handle goes; root, path, dirty flag and volatile class stay for Reopen.
bool CRegistryKey::CloseHandles(bool retain) {
  const bool closed = platform::RegistryCloseKey(m_key) == platform::kRegistrySuccess;
  m_key = 0;
  if (retain) return closed;
  bool result = closed;
  // The close call stands before the && so that the root is released even when closing the key
  // failed.
  if (m_ownedRoot) result = platform::RegistryCloseKey(m_root) == platform::kRegistrySuccess && result;
  m_root = 0;
  m_dirty = false;
  m_ownedRoot = false;
  m_path.Assign(u"");
  m_volatileClass = 0;
  return result;
}

bool CRegistryKey::Flush() {
  // Cleared before the attempt, so the destructor does not repeat a flush that failed.
  m_dirty = false;
  if (!IsOpen()) return false;
  return RawFlush(m_key);
}

bool CRegistryKey::FlushHandle() { return IsOpen() && RawFlush(m_key); }

CWideString CRegistryKey::GetRootName() const {
  // An owned root is an opened handle and not the predefined one, so the table below could not
  // name it.
  if (m_ownedRoot) return CWideString(u"HKEY_CURRENT_USER");
  for (const CHiveName& hive : kHiveNames) {
    if (hive.hive == m_root) return CWideString(hive.name);
  }
  return CWideString(u"");
}

CWideString CRegistryKey::GetFullName() const {
  CWideString name = GetRootName();
  if (m_path.GetLength() > 0) {
    name.AppendChar(u'\\');
    name.Append(m_path.GetText());
  }
  return name;
}
