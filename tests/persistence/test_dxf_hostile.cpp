// DXF text from outside: seed drawings mutated with fixed seeds (byte flips, insertions,
// deletions, truncation at every line, missing section ends, unclosed brackets, huge counts and
// numbers, long lines, NUL and 0xFF bytes). Every case ends with a result code, inside its block.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "models/cad_model.h"
#include "support/host_fixture.h"

namespace {

class DxfHostileInput : public zkeltest::HostTest {
 protected:
  // The definition from exactly the bytes (a block of their size, in its own allocation so that a
  // read past it shows), and from the same bytes ended by a NUL.
  static void Define(const std::string& bytes) {
    std::vector<char> block(bytes.begin(), bytes.end());
    const int known = DefineModelFromCadStream(block.data(), static_cast<std::int64_t>(block.size()));
    EXPECT_TRUE(known >= 0 && known <= 2);
    std::vector<char> terminated(bytes.begin(), bytes.end());
    terminated.push_back('\0');
    const int unknown = DefineModelFromCadStream(terminated.data(), CDxfMemoryStream::kUnknownSize);
    EXPECT_TRUE(unknown >= 0 && unknown <= 2);
  }
};

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  seeds.push_back(dxftest::ReadFile(dxftest::DataPath("mixed_entities.dxf")));
  CDxfDrawing drawing;
  dxftest::ReadText(drawing, seeds[0]);
  seeds.push_back(dxftest::WrittenText(drawing, true));
  seeds.push_back(dxftest::WrittenText(drawing, false));
  return seeds;
}

TEST_F(DxfHostileInput, MutatedSeedsEndWithAResultCode) {
  std::mt19937 random(20240611);
  for (const std::string& seed : Seeds()) {
    for (int round = 0; round < 60; ++round) {
      std::string bytes = seed;
      const int edits = 1 + static_cast<int>(random() % 8);
      for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 4) {
          case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
          case 1: bytes.insert(at, 1, static_cast<char>(random() % 256)); break;
          case 2: bytes.erase(at, 1 + random() % 16); break;
          default: bytes[at] = random() % 2 == 0 ? '\0' : '\xff'; break;
        }
      }
      Define(bytes);
    }
  }
}

TEST_F(DxfHostileInput, TruncationAtEveryLineAndMissingEnds) {
  const std::string seed = Seeds()[1];
  for (std::size_t at = seed.find('\n'); at != std::string::npos; at = seed.find('\n', at + 1)) {
    Define(seed.substr(0, at));
  }
  const std::string dropped[] = {"ENDSEC", "SEQEND", "ENDBLK", "EOF"};
  for (const std::string& word : dropped) {
    std::string bytes = Seeds()[0];
    for (std::size_t at = bytes.find(word); at != std::string::npos; at = bytes.find(word)) bytes.erase(at, word.size());
    Define(bytes);
  }
}

TEST_F(DxfHostileInput, HugeCountsNumbersAndLines) {
  const std::string start = "0\nSECTION\n2\nENTITIES\n";
  const std::string end = "0\nENDSEC\n0\nEOF\n";
  const std::string cases[] = {
      start + "0\nLWPOLYLINE\n90\n2147483647\n10\n1\n20\n1\n10\n1e308\n20\n-1e308\n" + end,
      start + "0\nLWPOLYLINE\n90\n-5\n10\n1\n" + end,
      start + "0\nLINE\n10\n1e308\n20\n-1e308\n11\n-1e308\n21\n1e308\n" + end,
      start + "0\nCIRCLE\n40\n1e300\n" + end,
      start + "0\nARC\n40\n1e-300\n50\n1e300\n51\n-1e300\n" + end,
      start + "0\nINSERT\n2\nB\n41\n1e300\n42\n-1e300\n50\n1e300\n" + end,
      start + "0\nLINE\n102\n{" + std::string(100000, 'x') + "\n" + end,
      start + "0\nLINE\n8\n" + std::string(100000, 'y') + "\n11\n1\n" + end,
      start + std::string(100000, ' ') + "\n" + end,
      start + "0\nLINE\n" + std::string(100000, '\n') + end,
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nBLOCK\n2\nB\n0\nINSERT\n2\nB\n0\nENDBLK\n0\nENDSEC\n" + start +
          "0\nINSERT\n2\nB\n41\n1e300\n" + end,
  };
  for (const std::string& bytes : cases) Define(bytes);
}

}  // namespace
