// What the DXF tests share: a scratch folder, file helpers, texts in memory and drawings read from
// them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "persistence/dxf_drawing.h"
#include "persistence/dxf_reader.h"
#include "persistence/dxf_stream.h"

namespace dxftest {

// A folder of the test, removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zkel-dxf-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
    m_path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path(const char* name) const { return (std::filesystem::path(m_path) / name).string(); }

 private:
  std::string m_path;
};

inline std::u16string Wide(const std::string& narrow) { return std::u16string(narrow.begin(), narrow.end()); }

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of tests/persistence/data.
inline std::string DataPath(const char* name) {
  // From the source folder the build names: __FILE__ may be relative to the compiler's folder
  // (a compiler cache rewrites it so), which is not the folder the tests run in.
  return (std::filesystem::path(ZKEL_SOURCE_DIR) / "tests" / "persistence" / "data" / name).string();
}

// Reads the text (exactly its bytes, the size known) into the drawing.
inline bool ReadText(CDxfDrawing& drawing, const std::string& text) {
  std::vector<unsigned char> block(text.begin(), text.end());
  CDxfMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
  return CDxfReader::ReadSections(drawing, stream);
}

// The text the drawing writes.
inline std::string WrittenText(const CDxfDrawing& drawing, bool full) {
  const std::int64_t size = drawing.GetDxfSize(full);
  std::string text(static_cast<std::size_t>(size), '\0');
  EXPECT_TRUE(drawing.WriteToMemory(text.data(), size, full));
  return text;
}

inline std::vector<CDxfEntity*> Entities(const COwnedList<CDxfEntity>& list) {
  std::vector<CDxfEntity*> entities;
  auto position = list.MakePosition();
  for (bool on = list.MoveToFirst(position); on; on = list.MoveNext(position)) entities.push_back(list.PayloadAt(position));
  return entities;
}

inline std::u16string Text(const CWideString& s) { return std::u16string(s.GetText()); }

}  // namespace dxftest
