/*
 * Opens a short-lived read archive over a memory block or a file, checks whose stream it is and
 * takes a single record from it; the archive is destroyed on every return, so the caller gets only
 * the number.
 */
#include "persistence/stream_probe.h"

#include <memory>

#include "persistence/stream_archive.h"

namespace {

constexpr std::uint32_t kTagContextKind = 0xFFFF0053u;
constexpr std::uint32_t kTagLegacyName = 51;
constexpr std::int64_t kGeometricContext = 8192;
constexpr const char* kObjectTypeName = "ZORKEL EXCHANGE STREAM";
constexpr const char* kFileSignature = "ZORKEL 7.0 EXCHANGE FILE";

}  // namespace

std::int64_t ProbeStreamObjectType(const void* fileNameOrBlock, std::int64_t streamType) {
  if (fileNameOrBlock == nullptr) return 0;
  std::unique_ptr<CStreamArchive> archive;
  // The calibration flag is masked out, so both 15120 and 146192 select the memory block.
  if ((streamType & ~kProbeCalibrationFlag) == kProbeMemory) {
    // The cast only satisfies the constructor's parameter type; the archive is opened in read
    // mode.
    archive = std::make_unique<CMemoryStreamArchive>(const_cast<void*>(fileNameOrBlock),
                                                     CMemoryStreamArchive::kUnknownSize, CStreamArchive::kModeRead,
                                                     kObjectTypeName, kFileSignature, CStreamArchive::kDefaultVersion);
  } else {
    archive = std::make_unique<CMemoryStreamArchive>(static_cast<const char16_t*>(fileNameOrBlock),
                                                     CStreamArchive::kModeRead, kObjectTypeName, kFileSignature,
                                                     CStreamArchive::kDefaultVersion);
  }
  if (archive->GetError() != nullptr || !archive->MatchLegacyString(kTagLegacyName, kObjectTypeName)) return 0;
  // Preset because a missing record leaves the variable untouched.
  std::int64_t kind = kGeometricContext;
  archive->ExchangeInt64(kTagContextKind, &kind);
  // The result of the exchange is not used, since an absent record is acceptable; only a recorded
  // error turns the answer into 0.
  return archive->GetError() != nullptr ? 0 : kind;
}
