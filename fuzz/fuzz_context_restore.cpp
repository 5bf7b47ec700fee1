// The restore of every context kind (geometric, controlled, circle and ellipse shape) through the
// exported entries, on hostile bytes: from a file, and from a block of unknown size when the
// total that the stream declares lies within the bytes (a block of unknown size is trusted to
// hold that much). The two must agree; a context that restores must save to a stream that
// restores again, at the same size; and nothing is left behind.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "persistence/stream_archive.h"
#include "zor/objects.h"
#include "zor/types.h"
#include "zorkel/zorkel.h"

namespace {

using zkelfuzz::Bytes;

constexpr double kDefault = 268435456.0;
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;

std::uint64_t Le(const std::uint8_t* p, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The total size that the stream's first record declares, read within its bytes; 0 when there is
// none to read there.
std::uint64_t DeclaredTotal(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto magic = static_cast<std::uint32_t>(Le(data, 4));
  std::size_t at = 4;
  int width = 4;
  if (magic == CStreamArchive::kMagicNew) {
    width = 8;
  } else if (magic % 0x11111111u == 0 && magic >= 0x11111111u && magic <= 0x77777777u) {
    while (at < size && data[at] != 0) ++at;
    ++at;
  } else if (magic != CStreamArchive::kMagicOld) {
    return 0;
  }
  if (at + 4 + 2 * static_cast<std::size_t>(width) > size) return 0;
  if (Le(data + at, 4) != CStreamArchive::kTagTotalSize) return 0;
  const std::uint64_t total = Le(data + at + 4 + width, width);
  return width == 4 ? static_cast<std::uint64_t>(static_cast<std::int32_t>(total)) : total;
}

// The context saved to a block of the size its inquiry answers; empty when it cannot be saved.
Bytes Saved(ZorId context) {
  ZorId id = context;
  ZorInt64 size = 0;
  ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDefault, Z_DEFAULT, &id, &size);
  if (size <= 0) return {};
  Bytes block(static_cast<std::size_t>(size));
  ZorInt64 written = 0;
  ZkelStreamA(reinterpret_cast<const char*>(block.data()), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, kDefault,
              Z_DEFAULT, &id, &written);
  if (written != size) zkelfuzz::Fail("a save wrote another size than its inquiry answered");
  return block;
}

ZorId RestoreBlock(const Bytes& block) {
  ZorId id = 0;
  ZkelRestoreA(reinterpret_cast<const char*>(block.data()), zor::kDefaultSystem, Z_MEMORY, &id);
  return id;
}

// Seeds: a context of each kind with models, and the inputs that found faults: a circle context
// whose model lacks its radius record, and a stream whose declared total is smaller than its bytes.
Bytes SeedOf(ZorInt64 kind) {
  ZorId id = 0;
  ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &id);
  if (kind == kCircleContext) {
    ZkelDefineDouble(id, Z_CIRCLE, kDefault, 25, kDefault, kDefault, kDefault);
  } else if (kind == kEllipseContext) {
    ZkelDefineDouble(id, Z_DEFAULT, kDefault, 40, 20, kDefault, kDefault);
  } else {
    ZkelDefineDouble(id, Z_CIRCLE, kDefault, 30, 0, kDefault, kDefault);
  }
  Bytes block = Saved(id);
  ZkelFree(id);
  return block;
}

Bytes CircleWithoutRadius() {
  Bytes block(4096, 0);
  {
    CMemoryStreamArchive archive(block.data(), block.size(), CStreamArchive::kModeWrite, "ZORKEL EXCHANGE STREAM",
                                 nullptr, CStreamArchive::kDefaultVersion);
    archive.SetObjectTypeName("ZORKEL SHAPE CONTEXT");
    std::int64_t kind = kCircleContext, count = 1, circle = 8;
    archive.ExchangeInt64(0xFFFF0053u, &kind);
    archive.ExchangeInt64(0xFFFF0002u, &count);
    archive.ExchangeInt64(115, &circle);
  }
  block.resize(static_cast<std::size_t>(DeclaredTotal(block.data(), block.size())));
  return block;
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  for (ZorInt64 kind : {ZorInt64{Z_GEOMETRIC}, ZorInt64{Z_GEOMETRIC_CONTROLLED}, kCircleContext, kEllipseContext})
    zkelfuzz::WriteSeed("kind-" + std::to_string(kind), SeedOf(kind));
  zkelfuzz::WriteSeed("circle-without-radius", CircleWithoutRadius());
  // Streams whose record -5 (new format: its 8 bytes at offset 16) leaves out the end marker, or
  // is short of the record itself.
  const Bytes geometric = SeedOf(Z_GEOMETRIC);
  for (const std::uint64_t total : {std::uint64_t{geometric.size() - 4}, std::uint64_t{4}}) {
    Bytes stream = geometric;
    for (int i = 0; i < 8; ++i) stream[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    zkelfuzz::WriteSeed(total == 4 ? "total-short-of-its-record" : "total-smaller-than-the-file", stream);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const long live = zor::LiveObjectCount();
  const std::string file = zkelfuzz::ScratchFolder() + "/stream.zkv";
  if (!zkelfuzz::WriteFileBytes(file, data, size)) zkelfuzz::Fail("cannot write the scratch file");
  ZorId fromFile = 0;
  ZkelRestoreA(file.c_str(), zor::kDefaultSystem, Z_DEFAULT, &fromFile);

  const std::uint64_t declared = DeclaredTotal(data, size);
  if (declared >= 4 && declared <= size) {
    const Bytes block(data, data + size);  // exactly the bytes, so that a read past them shows
    const ZorId fromBlock = RestoreBlock(block);
    ZKEL_FUZZ_CHECK((fromBlock != 0) == (fromFile != 0));
    if (fromBlock != 0) ZkelFree(fromBlock);
  }

  if (fromFile != 0) {
    // What restored saves, and what it saves restores and saves again to the same size.
    const Bytes saved = Saved(fromFile);
    ZKEL_FUZZ_CHECK(!saved.empty());
    const ZorId again = RestoreBlock(saved);
    ZKEL_FUZZ_CHECK(again != 0);
    ZKEL_FUZZ_CHECK(Saved(again).size() == saved.size());
    ZkelFree(again);
    ZkelFree(fromFile);
  }
  ZKEL_FUZZ_CHECK(zor::LiveObjectCount() == live);
  return 0;
}
