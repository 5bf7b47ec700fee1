// Opening files that may be anything: a path given by a caller or read from a file can name a
// directory, a FIFO, a socket or a device, and a plain open of a FIFO blocks until a peer comes.
#pragma once
#include <cstdio>

namespace platform {

// Opens path as std::fopen does with one of the modes "rb", "r+b", "wb" and "w+b" (the "w" modes
// create the file, permissions 0666 less the umask), but never blocks in the open and answers
// only regular files: the file is opened with O_NONBLOCK, checked with fstat, and only then (a
// "w" mode) truncated and handed out as a blocking stream. A directory, FIFO, socket or device,
// a missing file (a "r" mode), a null path or another mode answer null at once, with errno set.
std::FILE* OpenRegularFile(const char* path, const char* mode);

}  // namespace platform
