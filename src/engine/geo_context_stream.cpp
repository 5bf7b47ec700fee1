// The exchange stream of a geometric context: the archive of a save or a restore, the context
// items, the order of the models' blocks and their common items. The kind-specific items, the
// masks and the calibrations are in api/geo_context_stream_models.cpp.
#include "engine/geo_context_stream.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/boundary_text.h"
#include "engine/geo_context.h"
#include "engine/value_exchange.h"
#include "foundation/wide_string.h"
#include "models/geo_model.h"
#include "numerics/object_root.h"
#include "persistence/exchange_value_converter.h"
#include "persistence/stream_archive.h"
#include "platform/regular_file.h"

namespace geo_stream {

namespace {

// The kinds of model made of points (merged, or defined from a result).
constexpr std::int64_t kPointModelMerged = 0x20000;
constexpr std::int64_t kPointModelFromResult = 0x24000004;

constexpr std::int32_t kInquire = CObjectRoot::kModeInquire;
constexpr std::int32_t kControl = CObjectRoot::kModeControl;

// Truncation toward zero of a setting that travels as an integer, saturated at the ends.
std::int64_t AsStoredInteger(double value) {
  // The comparison is negated so that a NaN, for which every comparison is false, also ends here
  // and is stored as INT64_MIN. Both limits lie 2048 short of 2^63 in magnitude, so the cast below
  // gets a number that fits into 64 bits.
  if (!(value > -9223372036854773760.0)) return INT64_MIN;
  if (value >= 9223372036854773760.0) return INT64_MAX;
  return static_cast<std::int64_t>(value);
}

}  // namespace

// The tag is passed apart from the item, and item.item is not read here; control names the setting
// and integer chooses the record format. One record is written whatever the exchange returns, and
// it holds 0.0 if the exchange left the value alone.
void WriteSetting(CStreamArchive& archive, CGeoContext& context, std::int64_t index, std::uint32_t tag,
                  const CStreamItem& item) {
  double value = 0.0;
  ExchangeContextValue(&context, item.control, index, &value, kInquire);
  if (item.integer) {
    std::int64_t stored = AsStoredInteger(value);
    archive.ExchangeInt64(tag, &stored);
  } else {
    archive.ExchangeDouble(tag, &value);
  }
}

// The fallback comes back just when the record is missing. A stored 0 is a real value and is
// returned as 0.
std::int64_t ReadInteger(CStreamArchive& archive, std::uint32_t tag, std::int64_t fallback) {
  std::int64_t stored = 0;
  return archive.ExchangeInt64(tag, &stored) ? stored : fallback;
}

double ReadValue(CStreamArchive& archive, std::uint32_t tag, bool integer, double fallback) {
  if (integer) {
    std::int64_t stored = 0;
    return archive.ExchangeInt64(tag, &stored) ? static_cast<double>(stored) : fallback;
  }
  double value = fallback;
  return archive.ExchangeDouble(tag, &value) ? value : fallback;
}

// A missing record leaves the context's setting as it is, which lets streams without newer items
// be read. True means that the record was found, not that the context accepted the value, because
// the result of the exchange is not passed on.
bool RestoreSetting(CStreamArchive& archive, CGeoContext& context, std::int64_t index, std::uint32_t tag,
                    const CStreamItem& item) {
  double value = 0.0;
  if (item.integer) {
    std::int64_t stored = 0;
    if (!archive.ExchangeInt64(tag, &stored)) return false;
    value = static_cast<double>(stored);
  } else if (!archive.ExchangeDouble(tag, &value)) {
    return false;
  }
  ExchangeContextValue(&context, item.control, index, &value, kControl);
  return true;
}

}  // namespace geo_stream

using namespace geo_stream;

namespace {

constexpr std::uint32_t kTagModelCount = 0xFFFF0002u;
constexpr std::int64_t kControlModelCount = 302;
constexpr std::int64_t kControlSmoothnessAuto = 109;
constexpr std::int64_t kControlSmoothnessSecond = 368;
constexpr std::int64_t kControlSmoothnessScale = 122;
constexpr double kSmoothnessScaleOfAuto = 262144.0;
constexpr std::uint32_t kTagAspectRatio = 0xFFFF0072u;
constexpr std::uint32_t kTagOldAspectRatio = 0xFFFF0039u;
constexpr std::int64_t kControlAspectRatio = 6001;

// The context items in save order (the model count, 0xFFFF0002, first of all; the calibration
// count, 0xFFFF0080, after the models).
constexpr CStreamItem kContextItems[] = {
    {0x03, 1009, true},  {0x2E, 116, false}, {0x04, 108, false},  {0x4E, 109, false},   {0x59, 122, false},
    {0x66, 368, false},  {0x57, 53, false},  {0x58, 54, false},   {0x05, 8, true},      {0x06, 111, true},
    {0x07, 106, true},   {0x20, 2077, false}, {0x2F, 220, false}, {0x4C, 121, false},   {0x4D, 39, false},
    {0x1E, 113, true},   {0x1F, 114, true},  {0x5A, 119, true},   {0x37, 117, true},    {0x38, 118, true},
    {0x72, 6001, false}, {0x53, 162, true},  {0x55, 31, true},    {0x56, 32, true},     {0x74, 123, false},
    {0x7A, 135, false},  {0x76, 400, false}, {0x77, 124, true},   {0x191, 401, false},  {0x6B7, 1719, false},
    {0x757, 1879, false}, {0x758, 1880, false},
};

// The restore names its items by control and gets the tag and the format from the same row the
// save used. Control 113, for example, finds {0x1E, 113, true}, which means an integer under tag
// 0xFFFF001E.
const CStreamItem& ContextItem(std::int64_t control) {
  for (const CStreamItem& item : kContextItems)
    if (item.control == control) return item;
  return kContextItems[0];  // every caller names a control of the table
}

// Control 116 has item 0x2E, so its record carries the tag 0xFFFF002E. The upper half 0xFFFF keeps
// these tags apart from model tags, whose upper half is the model's index.
std::uint32_t ContextTag(const CStreamItem& item) { return kContextTag + item.item; }

// The common model items written before the masks, and after them in save order (item 126 last).
constexpr CStreamItem kModelHeadItems[] = {
    {67, 316, false}, {84, 318, false}, {72, 310, false}, {73, 311, false}, {74, 308, false}, {75, 309, false},
};
// This table and kModelTailRestoreOrder name the same 44 items. An item added here alone would be
// saved and then not applied on restore, so a change has to touch both.
constexpr CStreamItem kModelTailItems[] = {
    {3, 1009, true},    {11, 2048, false},  {12, 512, false},  {13, 1024, false}, {14, 32784, false},
    {15, 210, false},   {16, 211, false},   {120, 132, false}, {123, 133, false}, {124, 134, false},
    {125, 136, false},  {121, 403, false},  {57, 6001, false}, {58, 230, false},  {59, 231, false},
    {17, 16384, true},  {18, 100, false},   {19, 101, false},  {45, 110, false},  {33, 102, false},
    {34, 103, false},   {35, 104, false},   {36, 105, false},  {91, 13312, false}, {92, 17408, false},
    {37, 35, false},    {38, 36, false},    {39, 69, false},   {40, 68, false},   {21, 200, false},
    {22, 202, false},   {23, 201, false},   {24, 203, false},  {25, 221, false},  {26, 204, false},
    {27, 205, false},   {28, 228, true},    {43, 15, true},    {44, 16, true},    {103, 127, false},
    {104, 128, false},  {105, 129, false},  {106, 130, false}, {117, 131, false},
};
// The restore order of the tail: 13312 between 110 and 102, 17408 between 102 and 103.
constexpr std::uint32_t kModelTailRestoreOrder[] = {
    3,  11, 12, 13, 14, 15, 16, 120, 123, 124, 125, 121, 57, 58, 59, 17,  18,  19,  45,  91,  33, 92,
    34, 35, 36, 37, 38, 39, 40, 21,  22,  23,  24,  25,  26, 27, 28, 43, 44, 103, 104, 105, 106, 117,
};

const CStreamItem& TailItem(std::uint32_t number) {
  for (const CStreamItem& item : kModelTailItems)
    if (item.item == number) return item;
  return kModelTailItems[0];  // every caller names an item of the table
}

// Overflow counts as a failure for the save, where a block that is too small must not pass as a
// complete stream. The restore looks at the error state alone.
bool ArchiveFailed(const CStreamArchive& archive) {
  return archive.GetErrorState() != CStreamArchive::kErrorNone || archive.HasOverflow();
}

// The file written beside a destination until it is complete.
std::u16string PartialFileName(const std::u16string& destination) { return destination + u".part~"; }

// The file that a save to name writes beside and then replaces: the name's own file, or the one
// its symbolic links lead to (the links stay). False when the name is no place for a save: a
// directory, FIFO, socket or device, there or at the end of the links.
bool SaveTarget(const char16_t* name, std::u16string* target) {
  const CNarrowString narrow(name);
  std::string resolved;
  // The resolved path, not the given name, decides where the partial file is created and what is
  // replaced. Renaming onto the link's own name would put a file in place of the link.
  if (!platform::ResolveSaveTarget(narrow.GetText(), &resolved)) return false;
  // With no link to follow, the caller's 16-bit name is kept as it came instead of being rebuilt
  // from its narrow form.
  if (resolved == narrow.GetText()) {
    *target = name;
    return true;
  }
  *target = NarrowToUtf16(resolved.c_str());
  // The path is converted to 16 bits and back and must give the same bytes. If it did not, the
  // later calls, which take the 16-bit name, would work on a different file.
  return resolved == CNarrowString(target->c_str()).GetText();  // a path that 16-bit names can hold
}

// Save calls this after the archive is closed and compares the file on disk with the size the save
// reported. A missing file, or anything other than a regular file, counts as a mismatch.
bool FileHasSize(const char16_t* name, std::int64_t size) {
  const CNarrowString narrow(name);
  struct stat status {};
  return ::stat(narrow.GetText(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == size;
}

// The partial name is the target name with a suffix, so both are in the same directory and the
// rename need not cross file systems. On POSIX the rename replaces an existing destination in one
// step.
bool ReplaceFile(const char16_t* from, const char16_t* to) {
  const CNarrowString source(from);
  const CNarrowString destination(to);
  return std::rename(source.GetText(), destination.GetText()) == 0;
}

void RemoveFile(const char16_t* name) {
  const CNarrowString narrow(name);
  std::remove(narrow.GetText());
}

bool IsFileStreamType(std::int64_t type) { return type == 0 || type == kDefault || type == kStreamFile; }

}  // namespace

// The context items go first, then one block per model, then the number of calibration blocks. The
// result is the stream size, with 0 for any failure.
std::int64_t CGeoContext::SaveToArchive(CStreamArchive& archive, bool withCalibrations, double requestedVersion) {
  const std::int64_t modelCount = GetModelCount();
  // Tags have 16 bits for the model index. With at most 65535 models the highest index is 65534,
  // or 0xFFFE; index 65535 would give 0xFFFF and run into the context items.
  if (modelCount > kMaxModels || ArchiveFailed(archive)) return 0;
  archive.SetValueObserver(new CExchangeValueConverter());
  archive.SetObserverVersion(archive.GetFormatVersion());
  archive.WriteLegacyString(kTagLegacyName, kObjectTypeName);

  // The restore reads this record straight into its loop bound and does not apply it as a setting.
  WriteSetting(archive, *this, kContextIndex, kTagModelCount, {2, kControlModelCount, true});
  for (const CStreamItem& item : kContextItems) WriteSetting(archive, *this, kContextIndex, ContextTag(item), item);

  // One list serves all models of this save, so a calibration shared by several models is written
  // once and referred to by its position.
  CCalibrationList calibrations;
  for (std::int64_t index = 0; index < modelCount; ++index) {
    CGeoModel* model = GetModel(index);
    // The index of a null model is not given to another one. On restore its block has no type
    // code, is taken for an image model, finds no image and creates nothing.
    if (model == nullptr) continue;
    const bool stateWritten = WriteModelKindItems(archive, *this, *model, index, requestedVersion);
    WriteSetting(archive, *this, index, ModelTag(index, kItemTypeCode), {kItemTypeCode, 162, true});
    for (const CStreamItem& item : kModelHeadItems) WriteSetting(archive, *this, index, ModelTag(index, item.item), item);
    WriteModelMasks(archive, *model, index);
    for (const CStreamItem& item : kModelTailItems) WriteSetting(archive, *this, index, ModelTag(index, item.item), item);
    WriteCalibrationReference(archive, *model, index, withCalibrations, stateWritten, requestedVersion, calibrations);
  }
  // The count is known only now, because the calibration blocks are found while the models are
  // written. It is written even when it is 0.
  std::int64_t blocks = static_cast<std::int64_t>(calibrations.calibrations.size());
  archive.ExchangeInt64(kTagCalibrationCount, &blocks);
  if (ArchiveFailed(archive)) return 0;
  return archive.GetStreamSize();
}

// The order differs from the save order in several places, which works because every record is
// asked for by its tag. The calibrations have to be loaded before the model blocks, as each block
// may refer to one by position.
bool CGeoContext::RestoreFromArchive(CStreamArchive& archive, bool withCalibrations) {
  if (archive.GetErrorState() != CStreamArchive::kErrorNone) return false;
  archive.SetValueObserver(new CExchangeValueConverter());
  archive.SetObserverVersion(archive.GetFormatVersion());

  auto apply = [&](std::int64_t control) {
    const CStreamItem& item = ContextItem(control);
    RestoreSetting(archive, *this, kContextIndex, ContextTag(item), item);
  };
  apply(113);
  // If the count record is missing, blocks stays 0 and the context settings alone are restored.
  std::int64_t blocks = 0;
  archive.ExchangeInt64(kTagModelCount, &blocks);
  for (std::int64_t control : {1009, 116, 108}) apply(control);
  // An older stream's -1.0 under 109 stands for the automatic width, which the setting itself
  // refuses as a value: the stored item counts as well as the setting.
  const double storedWidth = ReadValue(archive, ContextTag(ContextItem(kControlSmoothnessAuto)), false, 0.0);
  for (std::int64_t control : {109, 122, 368}) apply(control);
  double smoothness = 0.0;
  ExchangeContextValue(this, kControlSmoothnessAuto, kContextIndex, &smoothness, CObjectRoot::kModeInquire);
  // This has to follow the three controls above, since it overwrites what they have just applied.
  // Controls 109 and 368 go back to the default, and 122 gets the fixed scale.
  if (smoothness == -1.0 || storedWidth == -1.0) {
    double value = kDefault;
    ExchangeContextValue(this, kControlSmoothnessAuto, kContextIndex, &value, CObjectRoot::kModeControl);
    // The exchange takes a pointer and may change the variable, so the value is set again before
    // each call.
    value = kDefault;
    ExchangeContextValue(this, kControlSmoothnessSecond, kContextIndex, &value, CObjectRoot::kModeControl);
    value = kSmoothnessScaleOfAuto;
    ExchangeContextValue(this, kControlSmoothnessScale, kContextIndex, &value, CObjectRoot::kModeControl);
  }
  // Control 162 is in the save table but in none of these lists, because
  // CGeoContext::ExchangeValue answers it as read-only in control mode.
  for (std::int64_t control : {53, 54, 8, 111, 106, 2077, 220, 121, 39, 114, 119, 117, 118}) apply(control);
  // The older tag is tried only if the newer one is missing, so the newer value wins in a stream
  // that has both. The older record is an integer, the newer one a double.
  if (!RestoreSetting(archive, *this, kContextIndex, kTagAspectRatio, {0x72, kControlAspectRatio, false}))
    RestoreSetting(archive, *this, kContextIndex, kTagOldAspectRatio, {0x39, kControlAspectRatio, true});
  for (std::int64_t control : {31, 32, 123, 135, 400, 124, 401, 1719, 1879, 1880}) apply(control);

  // The list is emptied even without the calibration flag, so that the entries of an earlier
  // restore cannot be matched by the references of this stream.
  GetRestoredCalibrations().FreeStorage();
  if (withCalibrations) RestoreCalibrations(archive, *this);

  // A count past what the stream can hold is bounded by it: every block needs its tags.
  if (blocks > kMaxModels) blocks = kMaxModels;
  for (std::int64_t block = 0; block < blocks && archive.GetErrorState() == CStreamArchive::kErrorNone; ++block) {
    const std::int64_t type = ReadInteger(archive, ModelTag(block, kItemTypeCode), kModelTypeImage);
    // A skipped block does not disturb the ones after it, because each block is addressed by its
    // own tags.
    if (!SupportsModelType(type)) continue;
    zor::ZorId calibration = 0;
    if (withCalibrations) {
      const std::int64_t reference = ReadInteger(archive, ModelTag(block, kItemCalibrationReference), kNoCalibration);
      // A position outside the restored list is treated like no calibration: calibration stays 0
      // and the steps after the tail items are skipped.
      if (reference >= 0 && reference < GetRestoredCalibrations().GetCount()) {
        calibration = GetRestoredCalibrations()[reference].GetId();
      } else if (reference == kSpecialCalibration) {
        calibration = kSpecialCalibrationId;
      }
    }
    // From here block selects the tags and index the model. They differ once a block makes no
    // model, or if the context already had models. If block 0 fails in an empty context, item 3 of
    // block 1 is read under 0x00010003 and applied to model 0.
    const std::int64_t index = RestoreModelKind(archive, *this, type, block, withCalibrations, calibration);
    if (index < 0) continue;
    for (const CStreamItem& item : kModelHeadItems) RestoreSetting(archive, *this, index, ModelTag(block, item.item), item);
    for (std::uint32_t mask : {9u, 10u, 95u}) RestoreModelMasks(archive, *this, block, index, mask);
    for (std::uint32_t number : kModelTailRestoreOrder) {
      const CStreamItem& item = TailItem(number);
      RestoreSetting(archive, *this, index, ModelTag(block, item.item), item);
    }
    if (calibration != 0) {
      CGeoModel* model = GetModel(index);
      // A model made of points holds its calibration on its carrier (it has no image whose
      // calibration state the stream restores).
      if ((type == kPointModelMerged || type == kPointModelFromResult) && calibration != kSpecialCalibrationId) {
        model->AssociateCalibration(calibration);
      }
      // This comes after the model's own items have been applied. It is reached only with the
      // calibration flag, since calibration stays 0 without it.
      model->SetAssociatedCalibration(calibration);
      model->SetRestoredCalibration(calibration);
      model->SetHostCalibrationLink(true);
      model->PlaceCalibrationAtSource();
    }
  }
  return archive.GetErrorState() == CStreamArchive::kErrorNone;
}

// The calibration flag is a bit on top of the stream type. For example, 131097 is 0x20000 + 25, a
// file stream with calibrations. The result is the size in bytes, or 0 on failure.
std::int64_t CGeoContext::Save(const void* destination, std::int64_t streamType, double requestedVersion) {
  const bool withCalibrations = (streamType & kCalibrationFlag) != 0;
  const std::int64_t kind = streamType & ~kCalibrationFlag;
  if (GetModelCount() > kMaxModels) return 0;
  const char* legacy = requestedVersion != kDefault && requestedVersion <= 7.0 ? kLegacySignature : nullptr;
  if (IsFileStreamType(kind) || streamType == kDefault) {
    if (destination == nullptr) return 0;
    std::u16string target;
    if (!SaveTarget(static_cast<const char16_t*>(destination), &target)) return 0;
    const std::u16string partial = PartialFileName(target);
    std::int64_t size = 0;
    {
      CFileStreamArchive archive(partial.c_str(), CStreamArchive::kModeWrite, kObjectTypeName, legacy,
                                 requestedVersion);
      if (archive.GetErrorState() != CStreamArchive::kErrorNone) {
        RemoveFile(partial.c_str());
        return 0;
      }
      size = SaveToArchive(archive, withCalibrations, requestedVersion);
    }  // the close writes the end marker and the size
    // The checks run from left to right, and the rename comes last. If any of them fails, the
    // partial file is removed and the existing destination has not been touched.
    if (size == 0 || !FileHasSize(partial.c_str(), size) || !ReplaceFile(partial.c_str(), target.c_str())) {
      RemoveFile(partial.c_str());
      return 0;
    }
    return size;
  }
  if (kind == kStreamMemory) {
    if (destination == nullptr) return 0;
    // No size is known for this block, so the caller must provide enough room. A size inquiry with
    // the same calibration flag and version tells how much is needed.
    CMemoryStreamArchive archive(const_cast<void*>(destination), CMemoryStreamArchive::kUnknownSize,
                                 CStreamArchive::kModeWrite, kObjectTypeName, legacy, requestedVersion);
    return SaveToArchive(archive, withCalibrations, requestedVersion);
  }
  // Any other stream type ends here and is measured without writing; the destination is not used.
  CMemoryStreamArchive archive(nullptr, 0, CStreamArchive::kModeSizeOnly, kObjectTypeName, legacy, requestedVersion);
  return SaveToArchive(archive, withCalibrations, requestedVersion);
}

// The result is 0 for success and 1 for failure, unlike Save, where 0 is the failure.
std::int64_t CGeoContext::Restore(const void* source, std::int64_t streamType, std::int64_t* size) {
  const bool withCalibrations = (streamType & kCalibrationFlag) != 0;
  const std::int64_t kind = streamType & ~kCalibrationFlag;
  if (source == nullptr) return 1;
  std::unique_ptr<CMemoryStreamArchive> archive;
  if (IsFileStreamType(kind) || streamType == kDefault) {
    archive = std::make_unique<CMemoryStreamArchive>(static_cast<const char16_t*>(source), CStreamArchive::kModeRead,
                                                     kObjectTypeName, kLegacySignature, kDefault);
  } else {
    archive = std::make_unique<CMemoryStreamArchive>(const_cast<void*>(source), CMemoryStreamArchive::kUnknownSize,
                                                     CStreamArchive::kModeRead, kObjectTypeName, kLegacySignature,
                                                     kDefault);
  }
  // The size is handed out before the restore runs, so the caller gets it even if the restore then
  // fails. With a null source it is left unset.
  if (size != nullptr) *size = archive->GetStreamSize();
  return RestoreFromArchive(*archive, withCalibrations) ? 0 : 1;
}

// This runs a whole save in size-only mode, without calibrations and in the default version, so
// its cost grows with the models.
std::int64_t CGeoContext::StreamSize() { return Save(nullptr, kStreamSizeInquiry, kDefault); }

// Unlike the memory stream of Save, the archive knows the size of the block here, so a stream that
// does not fit shows up as an overflow and gives false.
bool CGeoContext::SaveToMemory(void* block, std::int64_t size) {
  if (block == nullptr || size <= 0) return false;
  std::int64_t written = 0;
  {
    CMemoryStreamArchive archive(block, static_cast<std::uint64_t>(size), CStreamArchive::kModeWrite, kObjectTypeName,
                                 nullptr, kDefault);
    written = SaveToArchive(archive, false, kDefault);
  }
  return written != 0 && written <= size;
}

// The counterpart of SaveToMemory. Neither side handles calibrations, so the models come back
// without calibration links.
bool CGeoContext::RestoreFromMemory(const void* block, std::int64_t size) {
  if (block == nullptr || size <= 0) return false;
  CMemoryStreamArchive archive(const_cast<void*>(block), static_cast<std::uint64_t>(size), CStreamArchive::kModeRead,
                               kObjectTypeName, kLegacySignature, kDefault);
  return RestoreFromArchive(archive, false);
}
