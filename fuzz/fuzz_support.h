// What the fuzz targets share: a private scratch folder, file helpers, and the seed writing that
// each target does for itself when ZKEL_FUZZ_WRITE_SEEDS names a folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zkelfuzz {

using Bytes = std::vector<std::uint8_t>;

// A folder of this process, made on first use and removed at exit.
const std::string& ScratchFolder();
// Writes the bytes to path (replacing it); false when that fails.
bool WriteFileBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
Bytes ReadFileBytes(const std::string& path);

// Writes one seed (named name) into the seed folder.
void WriteSeed(const std::string& name, const Bytes& bytes);
void WriteSeed(const std::string& name, const std::string& bytes);

// Stops the program with a message: the fuzzer reports a crash and keeps the input.
[[noreturn]] void Fail(const char* what);

// Each target defines its seeds. They are written (and the program ends) when the environment
// variable ZKEL_FUZZ_WRITE_SEEDS names a folder.
void WriteSeeds();

}  // namespace zkelfuzz

// An oracle: the condition must hold for every input.
#define ZKEL_FUZZ_CHECK(condition) \
  do { \
    if (!(condition)) ::zkelfuzz::Fail(#condition); \
  } while (0)
