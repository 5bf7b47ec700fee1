/*
 * Looks up environment values and debug settings, tests, lists and deletes files and folders, and
 * gathers facts about the running process. Callers work in 16-bit text, which is narrowed for the
 * platform calls and widened again on the way back. Lookups of the temporary and trace folders
 * consult the debug settings before the process environment. The finder owns one search handle:
 * FindFirst opens it, FindNext moves it on, and Close or destruction releases it. File paths are
 * split at '/', while setting keys are split and joined at a backslash.
 */
#include "config/file_utilities.h"

#include <cstring>
#include <string>

#include "config/config_names.h"
#include "config/registry_key.h"
#include "platform/process.h"

namespace {

// Paths longer than this are refused by the folder deletion.
constexpr std::int64_t kMaxDeletePath = 259;
// Seconds from 1601-01-01, where file times start, to 1970-01-01, where Unix time starts.
constexpr std::uint64_t kEpochDifference = 11644473600ull;

std::string Narrow(const CWideString& text) { return std::string(CNarrowString(text.GetText()).GetText()); }
std::string Narrow(const char16_t* text) { return std::string(CNarrowString(text).GetText()); }

CWideString Wide(const std::string& text) {
  CWideString wide;
  wide.AssignMultiByte(text.c_str());
  return wide;
}

// The folder named by a debug setting, when it exists.
bool ConfiguredFolder(const char16_t* setting, CWideString& out) {
  CWideString folder;
  // A setting that names a missing folder counts as unset, and `out` keeps its old value so the
  // caller can try the next source.
  if (!ReadDebugSetting(CWideString(setting), folder) || !IsExistingFolder(folder.GetText())) return false;
  out = folder;
  return true;
}

bool EnvironmentVariable(const std::string& name, CWideString& out) {
  std::string value;
  if (!platform::GetEnvironmentVariable(name, value)) return false;
  out = Wide(value);
  return true;
}

// Reads a debug setting below one root kind.
template <typename Read>
bool ReadBelow(RegistryRootKind kind, const CWideString& keyPath, const CWideString& valueName, Read read) {
  CRegistryKey key;
  if (!key.OpenRoot(kind, keyPath, false)) return false;
  // A value that exists but cannot be read also answers false, which sends ReadDebugValue on to
  // its next root.
  const bool found = key.ValueExists(valueName) && read(key);
  key.Close();
  return found;
}

// Everything before the last backslash of the name extends the key: "A\B\Flag" reads value "Flag"
// under "Settings\Debug\A\B". The machine root is tried only when the user root yields nothing.
template <typename Read>
bool ReadDebugValue(const CWideString& name, Read read) {
  const std::int64_t slash = name.ReverseFind(u'\\');
  const CWideString valueName = slash < 0 ? CWideString(name) : name.Mid(slash + 1);
  CWideString keyPath(u"Settings\\Debug");
  if (slash >= 0) AppendPathComponent(keyPath, name.Left(slash));
  auto readValue = [&](CRegistryKey& key) { return read(key, valueName); };
  return ReadBelow(RegistryRootKind::kCurrentUserRuntime, keyPath, valueName, readValue) ||
         ReadBelow(RegistryRootKind::kLocalMachineRuntime, keyPath, valueName, readValue);
}

// Deletes depth first, since a folder must be empty before it can be removed. The first failure
// stops the work and makes every enclosing level fail too; entries already deleted stay deleted.
bool DeleteTree(const std::string& folder, bool force) {
  const std::string prefix = folder + "/";
  // The extra 1 is the "*" added below: a folder of 257 narrow characters gives 257 + 1 + 1 = 259
  // and passes, 258 is refused.
  if (static_cast<std::int64_t>(prefix.size()) + 1 > kMaxDeletePath) return false;
  platform::FindData data;
  const platform::FindHandle search = platform::FindFirstFile(prefix + "*", data);
  if (search == 0) return false;
  bool more = true;
  for (; more; more = platform::FindNextFile(search, data)) {
    if (data.name == "." || data.name == "..") continue;
    const std::string path = prefix + data.name;
    if (static_cast<std::int64_t>(path.size()) > kMaxDeletePath) break;
    const std::uint32_t attributes = data.attributes;
    bool deleted = false;
    // Tested before the directory bit because a link to a folder can carry both, and recursing
    // would empty the link's target.
    if ((attributes & platform::kAttributeReparsePoint) != 0) {
      deleted = platform::RemoveDirectory(path);  // a link goes as a link
    } else if ((attributes & platform::kAttributeDirectory) != 0) {
      deleted = DeleteTree(path, force);
    } else {
      // A read-only attribute could block the deletion. The result is ignored because DeleteFile
      // decides.
      if (force) platform::SetFileAttributes(path, platform::kAttributeNormal);
      deleted = platform::DeleteFile(path);
    }
    if (!deleted) break;
  }
  // After a break `more` is still true, so the folder stays. The last error is read before
  // FindClose, which could replace it.
  const bool ended = !more && platform::LastError() == platform::kErrorNoMoreFiles;
  platform::FindClose(search);
  return ended && platform::RemoveDirectory(folder);
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

// TEMP and TRACEFOLDER always get an answer, as the chain ends in "/tmp"; any other name can fail,
// and then `out` is unchanged.
bool GetEnvironmentValue(CWideString& out, const CWideString& name) {
  const bool temp = EqualsIgnoringCase(name, u"TEMP");
  const bool trace = EqualsIgnoringCase(name, u"TRACEFOLDER");
  if (temp && ConfiguredFolder(u"TempFolder", out)) return true;
  if (trace && ConfiguredFolder(u"TraceFolder", out)) return true;
  if (!trace && EqualsIgnoringCase(name, u"ZOR_PATH")) {
    CWideString wide;
    if (EnvironmentVariable("ZOR_PATH64", wide)) {
      out = wide;
      return true;
    }
  }
  if (EnvironmentVariable(Narrow(name), out)) return true;
  // Restarts the whole TEMP lookup, including its debug setting; it goes one level deep because
  // TEMP is not the trace name.
  if (trace) return GetEnvironmentValue(out, CWideString(u"TEMP"));
  if (temp) {
    // The system always answers a temporary folder.
    if (EnvironmentVariable("TMPDIR", out)) return true;
    out.Assign(u"/tmp");
    return true;
  }
  return false;
}

bool ReadDebugSetting(const CWideString& name, CWideString& out) {
  return ReadDebugValue(name, [&out](CRegistryKey& key, const CWideString& valueName) {
    return key.ReadText(valueName, out);
  });
}

bool ReadDebugSetting(const CWideString& name, std::int64_t& out) {
  return ReadDebugValue(name, [&out](CRegistryKey& key, const CWideString& valueName) {
    return key.ReadQword(valueName, out);
  });
}

// Adds a backslash only when neither side brings one; an empty path simply becomes the component.
bool AppendPathComponent(CWideString& path, const CWideString& component) {
  const std::int64_t length = path.GetLength();
  if (length > 1 && path.GetText()[length - 1] != u'\\' && component.GetText()[0] != u'\\') path.AppendChar(u'\\');
  path.Append(component.GetText());
  return true;
}

// Keeps the trailing slash so a name can be appended directly: "/tmp/a.txt" gives "/tmp/", and
// "a.txt" gives an empty text.
CWideString GetFolderOfPath(const CWideString& path) {
  const std::int64_t slash = path.ReverseFind(u'/');
  return slash < 0 ? CWideString(u"") : path.Left(slash + 1);
}

bool IsExistingFolder(const char16_t* path) {
  if (path == nullptr || *path == 0) return false;
  const std::uint32_t attributes = platform::GetFileAttributes(Narrow(path));
  // The failure value must be ruled out before its bits are read as attributes.
  return attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeDirectory) != 0;
}

bool IsExistingFile(const char16_t* path) {
  if (path == nullptr || *path == 0) return false;
  const std::uint32_t attributes = platform::GetFileAttributes(Narrow(path));
  return attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeDirectory) == 0;
}

bool IsUrl(const char16_t* text) {
  if (text == nullptr) return false;
  const CWideString value(text);
  for (const char16_t* scheme : {u"ftp://", u"ftps://", u"http://", u"https://"}) {
    if (value.Find(scheme) == 0) return true;
  }
  return false;
}

// Tells an exhausted listing from a failed one; ask right after the failing call, before another
// platform call changes the last error.
bool IsNoMoreFilesError() { return platform::LastError() == platform::kErrorNoMoreFiles; }

bool DeleteFolderTree(const CWideString& folder, bool force) { return DeleteTree(Narrow(folder), force); }

// Each output is optional and skipped when null. Without a '/' in the executable path, folder and
// file name keep their old values.
void GetProcessIdentity(std::uint32_t* processId, CWideString* folder, CWideString* fileName,
                        CWideString* arguments, std::int64_t* startTime) {
  if (processId != nullptr) *processId = platform::CurrentProcessId();
  if (folder != nullptr || fileName != nullptr) {
    const CWideString path = Wide(platform::ExecutablePath());
    const std::int64_t slash = path.ReverseFind(u'/');
    if (slash >= 0) {
      if (folder != nullptr) *folder = path.Left(slash + 1);
      if (fileName != nullptr) *fileName = path.Mid(slash + 1);
    }
  }
  if (arguments != nullptr) *arguments = CommandLineArguments(Wide(platform::CommandLine()));
  if (startTime != nullptr) *startTime = FileTimeToUnixSeconds(platform::ProcessStartFileTime());
}

// Strips the program part: in `"my app" -x` the closing quote is at 7, so 8 characters go and "-x"
// remains after trimming.
CWideString CommandLineArguments(const CWideString& commandLine) {
  CWideString line(commandLine);
  line.Trim();
  std::int64_t programEnd = -1;  // the last character of the program part
  if (line.GetLength() > 0 && line.GetText()[0] == u'"') {
    programEnd = line.Find(u'"', 1);  // without a closing quote the whole line stays
  } else {
    programEnd = 0;
    while (programEnd < line.GetLength() && !IsSpace(line.GetText()[programEnd])) ++programEnd;
    // With no space after the program, the index steps back to the last character: "app" stops at
    // 3, becomes 2, and all 3 characters go. An empty line gives -1 and deletes nothing.
    if (programEnd >= line.GetLength()) programEnd = line.GetLength() - 1;
  }
  if (programEnd >= 0) line.Delete(0, programEnd + 1);
  line.Trim();
  return line;
}

// File times count 100-nanosecond steps, so 116444736000000000 becomes 11644473600 seconds and
// then 0. Earlier times wrap in the unsigned subtraction and come out negative through the cast.
std::int64_t FileTimeToUnixSeconds(std::uint64_t fileTime) noexcept {
  return static_cast<std::int64_t>(fileTime / 10000000ull - kEpochDifference);
}

// ----- CFileFinder -----

CFileFinder::~CFileFinder() { Close(); }

// Zero marks "no open search", so repeated calls, including the destructor's, release a handle
// once.
void CFileFinder::Close() {
  if (m_search != 0) platform::FindClose(m_search);
  m_search = 0;
}

// Rebuilds the full path from the current entry; one longer than kMaxPath leaves the path empty
// and answers false.
bool CFileFinder::SetPath() {
  CWideString path = m_root + Wide(m_data.name).GetText();
  if (path.GetLength() > kMaxPath) {
    m_path.Assign(u"");
    return false;
  }
  m_path = path;
  return true;
}

bool CFileFinder::FindFirst(const CWideString& pattern) {
  Close();
  CWideString search(pattern);
  search.TrimRight(u'\\');
  search.TrimRight(u'/');
  const CWideString root = GetFolderOfPath(pattern);
  platform::FindData data;
  const platform::FindHandle handle =
      root.GetLength() > kMaxPath ? 0 : platform::FindFirstFile(Narrow(search), data);
  if (handle == 0) {
    m_data = platform::FindData{};
    m_path.Assign(u"");
    return false;
  }
  // Stored before SetPath runs, so that Close can release the handle if the path is too long.
  m_search = handle;
  m_root = root;
  m_data = data;
  if (SetPath()) return true;
  Close();
  return false;
}

bool CFileFinder::FindNext() {
  if (m_search == 0 || !platform::FindNextFile(m_search, m_data)) {
    m_path.Assign(u"");
    return false;
  }
  if (SetPath()) return true;
  // An overlong path ends the whole search: the handle becomes 0 and later calls answer false.
  Close();
  return false;
}

CWideString CFileFinder::GetName() const { return Wide(m_data.name); }

bool CFileFinder::IsDots() const {
  const CWideString name = GetName();
  return (name.GetLength() == 1 && name.GetText()[0] == u'.') || name.Contains(u"..") || name.Contains(u"\\.") ||
         name.Contains(u".\\");
}

bool CFileFinder::ClearReadOnly() {
  if (!IsReadOnly()) return true;
  if (!platform::SetFileAttributes(Narrow(m_path), m_data.attributes & ~platform::kAttributeReadOnly)) return false;
  // The cached attributes change only after the platform call succeeded, so they keep matching the
  // file without a new search.
  m_data.attributes &= ~platform::kAttributeReadOnly;
  return true;
}
