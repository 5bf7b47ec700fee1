// What the two files of a geometric context's exchange stream share: the context items
// and the common model items (api/geo_context_stream.cpp), the kind-specific model items, the
// masks and the calibrations of the models (api/geo_context_stream_models.cpp).
//
// Tags: context items 0xFFFF0000 + n; model items (model index << 16) | n, n from 3 to 126;
// calibration blocks (calibration index << 16) | 127. Every setting travels through
// ExchangeContextValue: inquired (mode 64, so that a default travels as Z_DEFAULT) when written,
// controlled (mode 128) when read. An integer item is the setting truncated toward zero.
#pragma once

#include <cstdint>
#include <vector>

#include "zor/types.h"

class CGeoContext;
class CGeoModel;
class CStreamArchive;

namespace geo_stream {

inline constexpr std::uint32_t kContextTag = 0xFFFF0000u;
inline constexpr std::uint32_t kTagCalibrationCount = 0xFFFF0080u;
inline constexpr std::uint32_t kItemCalibrationBlock = 127;
inline constexpr std::uint32_t kItemTypeCode = 48;
inline constexpr std::uint32_t kItemCalibrationReference = 126;
// The most models a stream can tell apart from the context items.
inline constexpr std::int64_t kMaxModels = 65535;
// The stream types: the calibration flag, the file and memory archives, the size inquiry.
inline constexpr std::int64_t kCalibrationFlag = 0x20000;
inline constexpr std::int64_t kStreamFile = 25;
inline constexpr std::int64_t kStreamMemory = 15120;
inline constexpr std::int64_t kStreamSizeInquiry = 5061;
inline constexpr double kDefault = 268435456.0;
// Calibration references: none, the host's special calibration.
inline constexpr std::int64_t kNoCalibration = -1;
inline constexpr std::int64_t kSpecialCalibration = -2;
inline constexpr zor::ZorId kSpecialCalibrationId = 0x800008;
inline constexpr const char* kObjectTypeName = "ZORKEL EXCHANGE STREAM";
inline constexpr const char* kLegacySignature = "ZORKEL 7.0 EXCHANGE FILE";
inline constexpr std::uint32_t kTagLegacyName = 51;

inline std::uint32_t ModelTag(std::int64_t index, std::uint32_t item) {
  return (static_cast<std::uint32_t>(index) << 16) | item;
}

// One setting as an item: its control type and whether it travels as an integer.
struct CStreamItem {
  std::uint32_t item;
  std::int64_t control;
  bool integer;
};

// The setting (index: Z_CONTEXT or a model's position) written under the tag; read and applied.
// Reading answers whether the record was there.
void WriteSetting(CStreamArchive& archive, CGeoContext& context, std::int64_t index, std::uint32_t tag,
                  const CStreamItem& item);
bool RestoreSetting(CStreamArchive& archive, CGeoContext& context, std::int64_t index, std::uint32_t tag,
                    const CStreamItem& item);
// A value of the stream (item absent: the fallback), as a double.
double ReadValue(CStreamArchive& archive, std::uint32_t tag, bool integer, double fallback);
// An item that travels as an integer, read as one (no round trip through a double, which cannot
// hold every 64-bit value); the fallback when the stream lacks it.
std::int64_t ReadInteger(CStreamArchive& archive, std::uint32_t tag, std::int64_t fallback);

// The calibrations met while writing, in the order of their blocks.
struct CCalibrationList {
  std::vector<zor::ZorId> calibrations;
};

// The kind-specific items of the model at the index; answers whether the calibration state of
// the model's image (item 41) was written.
bool WriteModelKindItems(CStreamArchive& archive, CGeoContext& context, CGeoModel& model, std::int64_t index,
                         double requestedVersion);
// The three masks of the model, drawn into buffers of their own.
void WriteModelMasks(CStreamArchive& archive, CGeoModel& model, std::int64_t index);
// The calibration reference of the model (item 126), writing the calibration's block the first
// time one is met.
void WriteCalibrationReference(CStreamArchive& archive, CGeoModel& model, std::int64_t index, bool withCalibrations,
                               bool stateWritten, double requestedVersion, CCalibrationList& list);
// Restores the calibration blocks into the context's list (with the calibration flag).
void RestoreCalibrations(CStreamArchive& archive, CGeoContext& context);
// Creates the model of the block from its kind-specific items; answers its position in the list,
// or -1 when the block makes no model.
std::int64_t RestoreModelKind(CStreamArchive& archive, CGeoContext& context, std::int64_t type, std::int64_t block,
                              bool withCalibrations, zor::ZorId calibration);
// The masks of the block, applied to the model and freed.
void RestoreModelMasks(CStreamArchive& archive, CGeoContext& context, std::int64_t block, std::int64_t index,
                       std::uint32_t item);

}  // namespace geo_stream
