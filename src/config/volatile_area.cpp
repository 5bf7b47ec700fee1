// Volatile areas of the configuration store: the subkey "volatile" below a root's base path,
// whose whole subtree is created volatile, stamped by the process that made it, and guarded on
// request by a named mutex per area class.
#include <ctime>

#include "config/config_names.h"
#include "config/registry_key.h"
#include "platform/named_mutex.h"
#include "platform/process.h"

namespace {

// Off while this thread creates a marker, so the opens that creation makes start no other one.
thread_local bool t_markerGuard = true;

constexpr const char16_t* kAreaName = u"volatile";
// Must equal the length of kAreaName, as it is used as the index of the character after it.
constexpr std::int64_t kAreaNameLength = 8;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// An ASCII-lowered copy without leading and trailing backslashes.
CWideString AreaForm(const CWideString& path) {
  CWideString copy(path);
  copy.MakeLower();
  copy.TrimRight(u'\\');
  copy.TrimLeft(u'\\');
  return copy;
}

bool StartsWith(const CWideString& text, const CWideString& start) {
  return text.GetLength() >= start.GetLength() &&
         std::char_traits<char16_t>::compare(text.GetText(), start.GetText(),
                                             static_cast<std::size_t>(start.GetLength())) == 0;
}

// Whether path is the area or lies below it.
bool InArea(const CWideString& path, const CWideString& area) {
  if (!StartsWith(path, area)) return false;
  // The name must end where the area ends: "base\volatile\x" lies in "base\volatile", but
  // "base\volatile2" does not.
  return path.GetLength() == area.GetLength() || IsSeparator(path.GetText()[area.GetLength()]);
}

const char16_t* MutexNameOf(std::int32_t volatileClass) {
  switch (volatileClass) {
    case 1: return u"ZOR_LOCAL_MACHINE_RUNTIME_VOLATILE_MUTEX";
    case 2: return u"ZOR_CURRENT_USER_RUNTIME_VOLATILE_MUTEX";
    case 3: return u"ZOR_LOCAL_MACHINE_DEVELOPMENT_VOLATILE_MUTEX";
    case 4: return u"ZOR_CURRENT_USER_DEVELOPMENT_VOLATILE_MUTEX";
    default: return nullptr;
  }
}

// The executable's file name: the text after the last '/' of its path.
CWideString ProcessName() {
  const std::string path = platform::ExecutablePath();
  const std::size_t slash = path.find_last_of('/');
  CWideString name;
  // A path without '/' gives an empty name, not the whole path.
  name.AssignMultiByte(slash == std::string::npos ? "" : path.c_str() + slash + 1);
  return name;
}

}  // namespace

// The class ties an area to its mutex and its pending stamp. Two roots share class 3 and therefore
// one mutex. 0 means that the root has no volatile class, and MutexNameOf knows no name for 5 and
// 7.
std::int32_t CRegistryKey::VolatileClassOfRoot(RegistryRootKind kind) noexcept {
  switch (kind) {
    case RegistryRootKind::kLocalMachineRuntime: return 1;
    case RegistryRootKind::kCurrentUserRuntime: return 2;
    case RegistryRootKind::kLocalMachineDevelopment:
    case RegistryRootKind::kCommonToolsFolder: return 3;
    case RegistryRootKind::kCurrentUserDevelopment: return 4;
    case RegistryRootKind::kLocalMachineImagingBoard: return 5;
    case RegistryRootKind::kLocalMachineRoot: return 7;
    default: return 0;
  }
}

std::int32_t CRegistryKey::ClassifyVolatilePath(const CWideString& rootName, const CWideString& subPath,
                                                RegistryRootKind& kind, bool create) const {
  CWideString lower(subPath);
  lower.MakeLower();
  // Paths that do not contain the area name at all leave here early, before the costlier
  // comparisons; kind is not touched.
  if (!lower.Contains(kAreaName)) return kVolatileNone;
  const CWideString copy = AreaForm(subPath);
  if (kind != RegistryRootKind::kNone) {
    // Below a symbolic root the area must be the first name of the sub-path.
    if (EqualsIgnoringCase(copy, kAreaName)) return kVolatileArea;
    if (StartsWith(copy, CWideString(kAreaName)) && subPath.GetLength() > kAreaNameLength &&
        IsSeparator(subPath.GetText()[kAreaNameLength])) {
      return kVolatileArea;
    }
    // With a symbolic root "volatile" and "volatile\x" are accepted, while "volatilex" and
    // "x\volatile" are refused.
    return kVolatileRefused;
  }
  // Searching from the second character refuses a path that has the name only at its very start:
  // below a plain hive the area must lie under some base path.
  if (copy.GetLength() < 2 || CWideString(copy.GetText() + 1).Find(kAreaName) < 0) return kVolatileRefused;
  static const RegistryRootKind kMachineKinds[] = {
      RegistryRootKind::kLocalMachineRuntime, RegistryRootKind::kLocalMachineDevelopment,
      RegistryRootKind::kLocalMachineImagingBoard, RegistryRootKind::kLocalMachineRoot,
      RegistryRootKind::kCommonToolsFolder};
  static const RegistryRootKind kUserKinds[] = {RegistryRootKind::kCurrentUserRuntime,
                                                RegistryRootKind::kCurrentUserDevelopment};
  const RegistryRootKind* candidates = nullptr;
  std::size_t count = 0;
  if (EqualsIgnoringCase(rootName, u"HKEY_LOCAL_MACHINE")) {
    candidates = kMachineKinds;
    count = sizeof kMachineKinds / sizeof kMachineKinds[0];
  } else if (EqualsIgnoringCase(rootName, u"HKEY_CURRENT_USER")) {
    candidates = kUserKinds;
    count = sizeof kUserKinds / sizeof kUserKinds[0];
  }
  // The first match wins and is written to kind, so the tables' order decides if areas overlap.
  // Hives other than the two named have no candidates and reach the return below.
  for (std::size_t i = 0; i < count; ++i) {
    const CWideString area = AreaForm(BasePathOf(candidates[i], m_rtx) + kAreaName);
    if (InArea(copy, area)) {
      kind = candidates[i];
      return kVolatileArea;
    }
  }
  // The name occurs outside the known areas. Creating there is refused, while opening gets a
  // result of its own and goes on without a volatile class.
  return create ? kVolatileRefused : kVolatileUnknownArea;
}

std::int32_t CRegistryKey::CheckVolatilePath(const CWideString& rootName, const CWideString& subPath,
                                             RegistryRootKind& kind, bool create) {
  const std::int32_t found = ClassifyVolatilePath(rootName, subPath, kind, create);
  if (found == kVolatileRefused) return kVolatileRefused;
  if (found != kVolatileArea) {
    m_volatileClass = 0;
    return found;
  }
  // CreateVolatileMarker opens keys itself. The guard is per thread, so it holds back nested
  // markers here without affecting other threads.
  if (t_markerGuard) {
    t_markerGuard = false;
    const std::int32_t made = CreateVolatileMarker(subPath, kind, create);
    t_markerGuard = true;
    if (made != kVolatileArea) return made;
  }
  // Set only after the marker step, which opens and closes this same object. From then on
  // CreateSubKey makes volatile subkeys.
  m_volatileClass = VolatileClassOfRoot(kind);
  return kVolatileArea;
}

std::int32_t CRegistryKey::CreateVolatileMarker(const CWideString& subPath, RegistryRootKind kind, bool create) {
  if (!OpenRoot(kind, CWideString(u""), create)) return kVolatileRefused;
  // An existing area keeps the stamps of the process that made it. The root is opened on this
  // object just for the test and closed again on both ways.
  if (SubKeyExists(CWideString(kAreaName))) {
    Close();
    return kVolatileArea;
  }
  Close();
  if (!create) return kVolatileRefused;
  // The child stays open after this method, because the "ValueCreator" stamp can be written only
  // once the first value is known.
  m_child = std::make_unique<CRegistryKey>();
  m_child->SetExtraAccess(m_extraAccess);
  if (!m_child->OpenRoot(kind, CWideString(kAreaName), create)) return kVolatileRefused;
  // Stamps the write rule does not allow are left out; the marker exists all the same.
  m_child->WriteDword(CWideString(u"Creation Time"), static_cast<std::uint32_t>(std::time(nullptr)));
  m_child->WriteString(CWideString(u"Process Name"), ProcessName());
  m_child->WriteString(CWideString(u"PathCreator"), subPath);
  // Arms StampValueCreator for the next successful value write of this key.
  m_pendingValueCreatorClass = VolatileClassOfRoot(kind);
  return kVolatileArea;
}

void CRegistryKey::StampValueCreator(const CWideString& valueName) {
  if (m_pendingValueCreatorClass == 0) return;
  const std::int32_t pending = m_pendingValueCreatorClass;
  // Cleared before the checks, so the stamp gets one chance: if the first write after the marker
  // belongs to another class, none is written later either.
  m_pendingValueCreatorClass = 0;
  if (m_volatileClass == 0 || m_volatileClass != pending || m_child == nullptr || !m_child->IsOpen()) return;
  // This write passes through the child's own StampValueCreator, which returns at once as the
  // child has no pending class.
  m_child->WriteString(CWideString(u"ValueCreator"), valueName);
  m_child->Close();
  m_child.reset();
}

bool CRegistryKey::LockVolatileArea() {
  // One lock per object: a second call fails while m_mutex is set. Areas without a mutex name
  // cannot be locked.
  if (!IsOpen() || m_mutex != 0) return false;
  const char16_t* name = MutexNameOf(m_volatileClass);
  if (name == nullptr) return false;
  platform::NamedMutexHandle handle = platform::OpenNamedMutex(name);
  if (handle == 0) handle = platform::CreateNamedMutex(name);
  if (handle == 0) return false;
  // Stored before the wait, so that UnlockVolatileArea can still close the handle when the wait
  // fails.
  m_mutex = handle;
  return platform::WaitNamedMutex(handle);
}

bool CRegistryKey::UnlockVolatileArea() {
  // Needs the key still open, so unlock before Close. The handle is closed and forgotten even if
  // the release fails, after which the area can be locked anew.
  if (!IsOpen() || m_mutex == 0) return false;
  const bool released = platform::ReleaseNamedMutex(m_mutex);
  const bool closed = platform::CloseNamedMutex(m_mutex);
  m_mutex = 0;
  return released && closed;
}
