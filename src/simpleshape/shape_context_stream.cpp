// The stream and file entries of the simple-shape contexts and the context's block in the
// exchange stream: its settings under the context's tags, the model count and the models.
#include "simpleshape/shape_context_base.h"

#include <cstring>
#include <memory>

#include "foundation/control_type_table.h"
#include "persistence/stream_archive.h"
#include "simpleshape/shape_object_factory.h"

namespace {

// The exchange stream: the archive's signatures and the context's block.
constexpr const char* kStreamSignature = "ZORKEL EXCHANGE STREAM";
constexpr const char* kFileSignature = "ZORKEL 7.0 EXCHANGE FILE";
constexpr const char* kBlockName = "ZORKEL SHAPE CONTEXT";
constexpr std::uint32_t kTagModelCount = 0xFFFF0002u;
// Model records are tagged (index x 65536) + save id: at most 65536 models can be told apart.
constexpr std::int64_t kMaxStoredModels = 65535;

template <class Error>
[[noreturn]] void Raise() {
  Error::Prototype().ThrowSelf();
}

// The control flag of the stream entries, 0x20000 taken as Z_DEFAULT; with the checks any other
// flag is refused.
std::int64_t CheckStreamControlFlag(std::int64_t controlFlag, bool check) {
  if (controlFlag == kShapeFlagStreamDefault) controlFlag = kValueDefault;
  if (check && controlFlag != kValueDefault) Raise<xGeneric::CInvalidControlFlag>();
  return controlFlag;
}

// Record tags of the context's settings: the high half all ones.
std::int64_t ContextSettingTag(std::int64_t, std::uint32_t saveId, std::int64_t) {
  return static_cast<std::int64_t>(0xFFFF0000u | saveId);
}

void ThrowArchiveError(const CStreamArchive& archive) {
  if (const CReportableException* error = archive.GetError()) error->ThrowSelf();
}

bool IsFileStream(std::int64_t streamType) { return streamType == kValueDefault || streamType == kShapeStreamFile; }

// An archive that reads the whole file or the caller's block, accepting both signatures.
std::unique_ptr<CStreamArchive> OpenForReading(const void* memoryOrName, bool file) {
  std::unique_ptr<CStreamArchive> archive;
  if (file) {
    archive = std::make_unique<CMemoryStreamArchive>(static_cast<const char16_t*>(memoryOrName),
                                                     CStreamArchive::kModeRead, nullptr, kFileSignature,
                                                     CStreamArchive::kDefaultVersion);
  } else {
    archive = std::make_unique<CMemoryStreamArchive>(const_cast<void*>(memoryOrName),
                                                     CMemoryStreamArchive::kUnknownSize, CStreamArchive::kModeRead,
                                                     nullptr, kFileSignature, CStreamArchive::kDefaultVersion);
  }
  ThrowArchiveError(*archive);
  const char* name = archive->GetObjectTypeName();
  if (name != nullptr && std::strcmp(name, kStreamSignature) != 0 && std::strcmp(name, kFileSignature) != 0) {
    Raise<xGeneric::CWrongStreamType>();
  }
  return archive;
}

// An archive that writes a file, the caller's block, or only counts (any other stream type).
std::unique_ptr<CStreamArchive> OpenForWriting(void* memoryOrName, std::int64_t streamType, double version) {
  std::unique_ptr<CStreamArchive> archive;
  if (IsFileStream(streamType)) {
    archive = std::make_unique<CFileStreamArchive>(static_cast<const char16_t*>(memoryOrName),
                                                   CStreamArchive::kModeWrite, kStreamSignature, nullptr, version);
  } else if (streamType == kShapeStreamMemory) {
    archive = std::make_unique<CMemoryStreamArchive>(memoryOrName, CMemoryStreamArchive::kUnknownSize,
                                                     CStreamArchive::kModeWrite, kStreamSignature, nullptr, version);
  } else {
    archive = std::make_unique<CMemoryStreamArchive>(nullptr, 0, CStreamArchive::kModeSizeOnly, kStreamSignature,
                                                     nullptr, version);
  }
  if (archive->GetError() != nullptr) Raise<xGeneric::CFileErrorOrInvalidStream>();
  return archive;
}

}  // namespace

void CShapeContextBase::CheckMinimumSaveVersion(double version, double minimum) const {
  if (version == kValueDefaultDouble) return;
  if (!(version >= minimum)) Raise<xGeneric::CInvalidStreamVersion>();
}

bool CShapeContextBase::StreamLoad(const void* memoryOrName, std::int64_t streamType, std::int64_t controlFlag,
                                   std::int64_t* bytesRead, bool check) {
  controlFlag = CheckStreamControlFlag(controlFlag, check);
  if (check) {
    if (streamType != kShapeStreamFile && streamType != kShapeStreamMemory) {
      Raise<xGeneric::CInvalidStreamType>();
    }
    if (memoryOrName == nullptr) Raise<xGeneric::CFileErrorOrInvalidStream>();
  }
  if (memoryOrName == nullptr) Raise<xGeneric::CFileErrorOrInvalidStream>();  // nothing to read
  const std::unique_ptr<CStreamArchive> archive = OpenForReading(memoryOrName, IsFileStream(streamType));
  if (bytesRead != nullptr) *bytesRead = archive->GetStreamSize();
  Load(archive.get(), controlFlag);
  return true;
}

bool CShapeContextBase::RestoreFromFile(const char16_t* fileName, std::int64_t controlFlag, std::int64_t* bytesRead,
                                        bool check) {
  controlFlag = CheckStreamControlFlag(controlFlag, check);
  if (fileName == nullptr) Raise<xGeneric::CFileErrorOrInvalidStream>();
  const std::unique_ptr<CStreamArchive> archive = OpenForReading(fileName, true);
  if (bytesRead != nullptr) *bytesRead = archive->GetStreamSize();
  Load(archive.get(), controlFlag);
  return true;
}

std::int64_t CShapeContextBase::StreamSave(void* memoryOrName, std::int64_t streamType, std::int64_t controlFlag,
                                           double version, bool check) {
  controlFlag = CheckStreamControlFlag(controlFlag, check);
  if (check) {
    if (streamType != kShapeStreamFile && streamType != kShapeStreamMemory && streamType != kShapeStreamInquireSize) {
      Raise<xGeneric::CInvalidStreamType>();
    }
    if (streamType == kShapeStreamInquireSize && memoryOrName != nullptr) {
      Raise<xSimpleShape::CInvalidStreamPtrForInquireSizeByte>();
    }
  }
  // Also without the checks: a file or block save needs its name or block.
  const bool sizeOnly = !IsFileStream(streamType) && streamType != kShapeStreamMemory;
  if (!sizeOnly && memoryOrName == nullptr) Raise<xGeneric::CFileErrorOrInvalidStream>();
  CheckSaveVersion(version);
  const std::unique_ptr<CStreamArchive> archive = OpenForWriting(memoryOrName, streamType, version);
  Save(archive.get(), controlFlag);
  return archive->GetStreamSize();
}

std::int64_t CShapeContextBase::SaveToFile(const char16_t* fileName, std::int64_t controlFlag, double version,
                                           bool check) {
  controlFlag = CheckStreamControlFlag(controlFlag, check);
  if (fileName == nullptr) Raise<xGeneric::CFileErrorOrInvalidStream>();
  CheckSaveVersion(version);
  const std::unique_ptr<CStreamArchive> archive =
      OpenForWriting(const_cast<char16_t*>(fileName), kShapeStreamFile, version);
  Save(archive.get(), controlFlag);
  return archive->GetStreamSize();
}

void CShapeContextBase::Save(CStreamArchive* archive, std::int64_t controlFlag) {
  archive->SetObjectTypeName(kBlockName);
  ThrowArchiveError(*archive);
  GetParameterTable()->SaveParameters(this, archive, controlFlag, &ContextSettingTag, 0);
  ThrowArchiveError(*archive);
  std::int64_t count = GetModelCount();
  archive->ExchangeInt64(kTagModelCount, &count);
  ThrowArchiveError(*archive);
  std::int64_t index = 0;
  auto position = m_models.MakePosition();
  for (bool on = m_models.MoveToFirst(position); on; on = m_models.MoveNext(position), ++index) {
    m_models.PayloadAt(position)->Save(archive, index, controlFlag);
  }
}

void CShapeContextBase::Load(CStreamArchive* archive, std::int64_t controlFlag) {
  // A load replaces what the context held: no model of before stays, no setup.
  m_models.DeletePayloadsAndClear();
  m_searchSetup.reset();
  GetParameterTable()->LoadParameters(this, archive, controlFlag, &ContextSettingTag, 0);
  std::int64_t count = 0;
  archive->ExchangeInt64(kTagModelCount, &count);
  ThrowArchiveError(*archive);
  if (count < 0 || count > kMaxStoredModels) Raise<xGeneric::CCorruptStream>();
  try {
    for (std::int64_t index = 0; index < count; ++index) {
      AppendModel(RestoreShapeModel(this, archive, index, controlFlag));
    }
  } catch (...) {
    m_models.DeletePayloadsAndClear();  // a failed load leaves no model
    throw;
  }
}
