// Stand-ins for the system's file, environment and process services that the configuration code
// uses: environment lookup, file attributes, a directory search, deletion, a per-thread last
// error, and the process's identity. Paths and names are UTF-8 file paths with '/'.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Last-error codes (the system's numbers).
inline constexpr std::uint32_t kErrorNone = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorDirectoryNotEmpty = 145;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;

// The calling thread's last error, set by the calls below when they fail (and by the search
// when it ends).
std::uint32_t LastError() noexcept;
void SetLastError(std::uint32_t error) noexcept;

// An environment variable's value; false when it is not set. Names are looked up as given.
bool GetEnvironmentVariable(const std::string& name, std::string& value);

// File attributes: directory, read-only (the owner may not write), hidden (the name begins with
// '.'), reparse point (a symbolic link, which is never followed), normal (none of them).
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeHidden = 0x2;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;
std::uint32_t GetFileAttributes(const std::string& path);
// Only the read-only bit has an effect: with it the owner's write permission goes, without it
// the owner's write permission is given where it is missing.
bool SetFileAttributes(const std::string& path, std::uint32_t attributes);

// One entry of a directory search. Times are file times: 100-nanosecond ticks since 1601.
struct FindData {
  std::uint32_t attributes = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t lastAccessTime = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint32_t sizeHigh = 0;
  std::uint32_t sizeLow = 0;
  std::string name;
};
using FindHandle = std::uint64_t;
// Starts a search of a folder for the names that match the pattern's last component ('*' and
// '?' wildcards); "." and ".." come first when they match, the other names follow in byte order. 0 and a last error when the folder
// cannot be read or nothing matches (kErrorFileNotFound).
FindHandle FindFirstFile(const std::string& pattern, FindData& data);
// The next entry; false at the end, with the last error kErrorNoMoreFiles.
bool FindNextFile(FindHandle handle, FindData& data);
bool FindClose(FindHandle handle);

// Deletes a file or a symbolic link; a read-only file is refused (kErrorAccessDenied).
bool DeleteFile(const std::string& path);
// Removes an empty folder, or a symbolic link (to a folder or not) as a link.
bool RemoveDirectory(const std::string& path);

// The running process: its id, its command line (the arguments joined by single spaces, an
// argument holding a space or a tab in double quotes) and its start as a file time.
std::uint32_t CurrentProcessId() noexcept;
std::string CommandLine();
std::uint64_t ProcessStartFileTime();

}  // namespace platform
