// The object type stored in an exchange stream, asked before the object that reads it is made.
#pragma once

#include <cstdint>

// Stream types of the probe.
inline constexpr std::int64_t kProbeMemory = 15120;  // Z_MEMORY: the source is a memory block

// Opens the file (any stream type but kProbeMemory; the source is its 16-bit name) or the memory
// block for reading with the module's signatures and answers the stored context kind (the record
// 0xFFFF0053), 8192 (a geometric context) when the stream holds none, and 0 when the stream cannot
// be opened or read.
std::int64_t ProbeStreamObjectType(const void* fileNameOrBlock, std::int64_t streamType);
