// The definition of a model from DXF text through the exported entry, on hostile bytes: from a
// file and from a NUL-ended block. When the bytes hold no NUL (which ends such a block early),
// the two definitions must give the same context: both define a model or neither does,
// and the saved contexts are the same bytes. A context that defined a model restores from its save.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zor/objects.h"
#include "zor/types.h"
#include "zorkel/zorkel.h"

namespace {

using zkelfuzz::Bytes;

constexpr double kDefault = 268435456.0;

Bytes Saved(ZorId context) {
  ZorId id = context;
  ZorInt64 size = 0;
  ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDefault, Z_DEFAULT, &id, &size);
  Bytes block(static_cast<std::size_t>(size > 0 ? size : 0));
  if (size > 0)
    ZkelStreamA(reinterpret_cast<const char*>(block.data()), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, kDefault,
                Z_DEFAULT, &id, nullptr);
  return block;
}

// A new context with the model defined from the file or the block; its saved bytes in *saved,
// and whether a model was defined.
bool Define(const char* fileOrBlock, ZorInt64 flag, Bytes* saved) {
  ZorId context = 0;
  ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
  ZkelDefineFromFileA(context, Z_DXF, fileOrBlock, flag);
  double models = 0;
  ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, &models);
  *saved = Saved(context);
  ZkelFree(context);
  return models == 1.0;
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  const std::string entities = "0\nSECTION\n2\nENTITIES\n";
  const std::string end = "0\nENDSEC\n0\nEOF\n";
  zkelfuzz::WriteSeed("line", entities + "0\nLINE\n10\n0\n20\n0\n11\n100\n21\n50\n" + end);
  zkelfuzz::WriteSeed("shapes", entities + "  0\r\nCIRCLE\r\n 10\r\n5\r\n 40\r\n2.5\r\n  0\r\nARC\r\n 40\r\n1\r\n 50\r\n90\r\n"
                                           " 51\r\n180\r\n" + end);
  // A value with lone CRs: the file once gave a box of 60 x 36 and the block one of 600 x 36.
  zkelfuzz::WriteSeed("lone-cr", entities + "0\nLINE\n10\n0\n20\n0\n11\n60\n21\n36\n8\nL\r11\r500\n" + end);
  // A value with 0xFF bytes, which the file once read as characters and the block as the end.
  zkelfuzz::WriteSeed("end-byte", entities + "0\nARC\n40\n1\n51\n180\xff\xff\r\n" + end);
  zkelfuzz::WriteSeed("blocks", "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n1\n20\n2\n0\nLINE\n11\n3\n0\nENDBLK\n"
                                "0\nENDSEC\n" + entities + "0\nINSERT\n2\nb\n10\n10\n41\n2\n50\n90\n" + end);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const long live = zor::LiveObjectCount();
  const std::string path = zkelfuzz::ScratchFolder() + "/drawing.dxf";
  if (!zkelfuzz::WriteFileBytes(path, data, size)) zkelfuzz::Fail("cannot write the scratch file");
  Bytes fromFile;
  const bool fileDefined = Define(path.c_str(), Z_DEFAULT, &fromFile);

  bool sameText = true;
  for (std::size_t i = 0; i < size; ++i) sameText = sameText && data[i] != 0;
  if (sameText) {
    std::vector<char> block(data, data + size);
    block.push_back('\0');
    Bytes fromBlock;
    ZKEL_FUZZ_CHECK(Define(block.data(), Z_MEMORY, &fromBlock) == fileDefined);
    ZKEL_FUZZ_CHECK(fromBlock == fromFile);
  }
  if (fileDefined) {
    ZorId restored = 0;
    ZkelRestoreA(reinterpret_cast<const char*>(fromFile.data()), zor::kDefaultSystem, Z_MEMORY, &restored);
    ZKEL_FUZZ_CHECK(restored != 0);
    ZKEL_FUZZ_CHECK(Saved(restored) == fromFile);
    ZkelFree(restored);
  }
  ZKEL_FUZZ_CHECK(zor::LiveObjectCount() == live);
  return 0;
}
