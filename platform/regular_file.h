// Opening files that may be anything: a path given by a caller or read from a file can name a
// directory, a FIFO, a socket or a device, and a plain open of a FIFO blocks until a peer comes.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// Opens path as std::fopen does with one of the modes "rb", "r+b", "wb" and "w+b" (the "w" modes
// create the file, permissions 0666 less the umask), but never blocks in the open and answers
// only regular files: the file is opened with O_NONBLOCK, checked with fstat, and only then (a
// "w" mode) truncated and handed out as a blocking stream. A directory, FIFO, socket or device,
// a missing file (a "r" mode), a null path or another mode answer null at once, with errno set.
std::FILE* OpenRegularFile(const char* path, const char* mode);

// The file that a save to path writes and then replaces: path itself, or the end of the chain of
// symbolic links that starts at path (a relative link taken from its link's folder), so that the
// save writes through the links and keeps them. A missing end is a new file. Answers false, with
// errno set, when the end exists and is not a regular file (a directory, FIFO, socket or device),
// when the links run deeper than 40 (ELOOP), or when path is null or empty.
bool ResolveSaveTarget(const char* path, std::string* target);

}  // namespace platform
