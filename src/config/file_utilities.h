// Folder lookup, file utilities and process identity of the configuration code. File paths are
// '/'-separated; registry key paths keep their backslashes. Nothing here keeps state between
// calls, and nothing throws.
#pragma once

#include <cstdint>

#include "foundation/wide_string.h"
#include "platform/files.h"

// The value of an environment variable. "TEMP" prefers an existing folder of the debug setting
// "TempFolder" and falls back to TMPDIR, then to the system's temporary folder; "TRACEFOLDER"
// prefers "TraceFolder" and falls back to the temporary folder; "ZOR_PATH" prefers ZOR_PATH64.
// The special names compare without case; other names are looked up as given. out is left
// unchanged on failure.
bool GetEnvironmentValue(CWideString& out, const CWideString& name);
// A debug setting below "Settings\Debug" (a name "sub\name" below "Settings\Debug\sub"), the
// current user's before the machine's: a text, or a REG_QWORD number.
bool ReadDebugSetting(const CWideString& name, CWideString& out);
bool ReadDebugSetting(const CWideString& name, std::int64_t& out);
// Appends a key-path component with one backslash between.
bool AppendPathComponent(CWideString& path, const CWideString& component);
// The path up to and including its last '/'; empty when it has none.
CWideString GetFolderOfPath(const CWideString& path);
bool IsExistingFolder(const char16_t* path);
bool IsExistingFile(const char16_t* path);
// Whether the text begins with "ftp://", "ftps://", "http://" or "https://" (case-sensitive).
bool IsUrl(const char16_t* text);
bool IsNoMoreFilesError();
// Deletes a folder with everything in it, never following a symbolic link; force deletes
// read-only files too. Stops at the first entry it cannot delete.
bool DeleteFolderTree(const CWideString& folder, bool force);
// The process's id, the folder and file name of its executable, its arguments and its start
// time in seconds since 1970; each output may be null.
void GetProcessIdentity(std::uint32_t* processId, CWideString* folder, CWideString* fileName,
                        CWideString* arguments, std::int64_t* startTime);
// The arguments of a command line: without the program part (a quoted program to its closing
// quote, else to the first white space) and the white space around.
CWideString CommandLineArguments(const CWideString& commandLine);
// Seconds since 1970-01-01 of a file time (100-nanosecond ticks since 1601-01-01).
std::int64_t FileTimeToUnixSeconds(std::uint64_t fileTime) noexcept;

// A search of a folder's entries by a pattern whose last component may hold wildcards.
class CFileFinder {
 public:
  static constexpr std::int64_t kMaxPath = 1023;

  CFileFinder() = default;
  virtual ~CFileFinder();
  CFileFinder(const CFileFinder&) = delete;
  CFileFinder& operator=(const CFileFinder&) = delete;

  bool FindFirst(const CWideString& pattern);
  bool FindNext();
  void Close();

  const CWideString& GetPath() const noexcept { return m_path; }
  CWideString GetName() const;
  const CWideString& GetRoot() const noexcept { return m_root; }
  std::uint64_t GetSize() const noexcept {
    return (static_cast<std::uint64_t>(m_data.sizeHigh) << 32) + m_data.sizeLow;
  }
  // The name is "." or holds "..", "\." or ".\".
  bool IsDots() const;
  bool IsDirectory() const noexcept { return (m_data.attributes & platform::kAttributeDirectory) != 0; }
  bool IsReadOnly() const noexcept { return (m_data.attributes & platform::kAttributeReadOnly) != 0; }
  bool IsHidden() const noexcept { return (m_data.attributes & platform::kAttributeHidden) != 0; }
  bool IsReparsePoint() const noexcept { return (m_data.attributes & platform::kAttributeReparsePoint) != 0; }
  // True when the entry is not read-only; else takes the read-only attribute away.
  bool ClearReadOnly();
  std::int64_t GetCreationTime() const noexcept { return FileTimeToUnixSeconds(m_data.creationTime); }
  std::int64_t GetLastAccessTime() const noexcept { return FileTimeToUnixSeconds(m_data.lastAccessTime); }
  std::int64_t GetLastWriteTime() const noexcept { return FileTimeToUnixSeconds(m_data.lastWriteTime); }

 private:
  bool SetPath();

  platform::FindHandle m_search = 0;
  CWideString m_root;
  CWideString m_path;
  platform::FindData m_data;
};
