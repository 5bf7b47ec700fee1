// The object type stored in an exchange stream, asked before the object that reads it is made.
#pragma once

#include <cstdint>

// Stream types of the probe.
inline constexpr std::int64_t kProbeMemory = 15120;  // Z_MEMORY: the source is a memory block
inline constexpr std::int64_t kProbeCalibrationFlag = 0x20000;

// Opens the memory block (a stream type of kProbeMemory, with or without kProbeCalibrationFlag)
// or the file read whole (any other type; the source is its 16-bit name) for reading with the
// module's object-type name and signatures and answers the stored context kind (the record
// 0xFFFF0053: 8192 or 32768 for the geometric contexts, 0x10000 or 0x20000 for the simple-shape
// ones), 8192 when the stream holds none, and 0 when the stream cannot be opened or read, holds
// another object type, or (a stream below format 9.0) lacks the object-type name under record 51.
std::int64_t ProbeStreamObjectType(const void* fileNameOrBlock, std::int64_t streamType);
