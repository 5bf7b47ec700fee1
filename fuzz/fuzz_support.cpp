/*
 * Gives a fuzz target its scratch folder, whole-file reads and writes, and the abort behind a
 * broken check. The initialisation hook runs before the first input; when the environment variable
 * is set, it stores the folder, has the target write its seeds and exits, so no fuzzing follows.
 * WriteSeed therefore relies on the hook having set the folder first.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// The module's own allocation operators sit on malloc; an allocation that fails answers null.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:alloc_dealloc_mismatch=0:detect_leaks=1";
}

namespace zkelfuzz {
namespace {

std::string g_seedFolder;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchFolder(), ignored);
}

}  // namespace

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zkel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    return pattern;
  }();
  // Registered after the string is built, so at exit the handler runs before the string is
  // destroyed and can still read the path.
  static const bool registered = std::atexit(RemoveScratch) == 0;
  (void)registered;
  return folder;
}

bool WriteFileBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Closing comes first, so the file is closed even after a short write; a failed close also
  // counts as a failed write.
  return std::fclose(f) == 0 && ok;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSeed(const std::string& name, const Bytes& bytes) {
  const std::string path = g_seedFolder + "/" + name;
  if (!WriteFileBytes(path, bytes.data(), bytes.size())) Fail("cannot write a seed");
}

void WriteSeed(const std::string& name, const std::string& bytes) {
  WriteSeed(name, Bytes(bytes.begin(), bytes.end()));
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz oracle failed: %s\n", what);
  std::abort();
}

}  // namespace zkelfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("ZKEL_FUZZ_WRITE_SEEDS")) {
    zkelfuzz::g_seedFolder = folder;
    std::filesystem::create_directories(folder);
    zkelfuzz::WriteSeeds();
    std::exit(0);
  }
  return 0;
}
