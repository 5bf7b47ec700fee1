// The exchange stream of a geometric context on hostile bytes: the probe reads the bytes as a file
// read whole, and a new context restores them from a bounded memory block with and without the
// calibration flag. Neither may read outside the bytes, and a restore leaves no host object behind.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/geo_context.h"
#include "fuzz_support.h"
#include "foundation/exceptions.h"
#include "persistence/stream_archive.h"
#include "persistence/stream_probe.h"
#include "zor/objects.h"
#include "zor/types.h"

namespace {

using zkelfuzz::Bytes;

constexpr double kDefault = 268435456.0;

Bytes SavedContext(double version, bool withModels) {
  CGeoContext context(zor::kDefaultSystem);
  if (withModels) {
    context.Define(8, kDefault, 25.0, 0, 0, 0);
    context.Define(8192, kDefault, 60.0, 50.0, 12.0, 8.0);
    context.Define(256, kDefault, 20.0, 35.0, 0, 0);
  }
  const std::int64_t size = context.Save(nullptr, 5061, version);
  Bytes block(static_cast<std::size_t>(size > 0 ? size : 0));
  if (size > 0) context.Save(block.data(), 15120, version);
  return block;
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  int n = 0;
  for (double version : {kDefault, 8.4, 7.0})
    for (bool models : {false, true}) zkelfuzz::WriteSeed("context-" + std::to_string(n++), SavedContext(version, models));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = zkelfuzz::ScratchFolder() + "/stream.zkv";
  if (!zkelfuzz::WriteFileBytes(file, data, size)) return 0;
  const std::u16string name(file.begin(), file.end());
  ProbeStreamObjectType(name.c_str(), 25);  // any stored kind, or 0: what matters is what it reads
  const long live = zor::LiveObjectCount();
  for (bool withCalibrations : {false, true}) {
    CGeoContext context(zor::kDefaultSystem);
    CMemoryStreamArchive archive(const_cast<std::uint8_t*>(data), size, CStreamArchive::kModeRead,
                                 "ZORKEL EXCHANGE STREAM", "ZORKEL 7.0 EXCHANGE FILE", kDefault);
    try {
      context.RestoreFromArchive(archive, withCalibrations);
    } catch (const CReportableException*) {  // an operation still to come, reported as such
    }
  }
  ZKEL_FUZZ_CHECK(zor::LiveObjectCount() == live);
  return 0;
}
