/*
 * Holds what one editor window works on and runs its finds. SetContext comes first: it stores the
 * context id and type that model selection and RunFind depend on. RunFind replaces the previous
 * result and find time together, so the two belong to the same find, including when it was
 * skipped.
 */
#include "editor/core/document.h"

#include <algorithm>

#include "editor/core/result_columns.h"
#include "editor/core/window_scope.h"
#include "zor/buffers.h"
#include "zor/display.h"
#include "zor/settings.h"
#include "zorkel/zorkel.h"

namespace {

constexpr ZorInt64 kInquireModelType = 162;
constexpr ZorInt64 kInquireModelCount = 302;
constexpr ZorInt64 kInquireOwnerSystem = 1101;
constexpr ZorInt64 kControlSaveTargetEdges = 330;
constexpr ZorInt64 kGeometricType = 8192;
constexpr ZorInt64 kGeometricControlledType = 32768;
constexpr ZorInt64 kSmallestFindSide = 16;
constexpr ZorInt64 kSyntheticTypes[] = {8, 16, 32, 64, 128, 256, 512, 8192, 32768, 65536};

}  // namespace

IMPLEMENT_DYNCREATE(CDoc, ::zwin::CDocument)

CDoc::CDoc() : self(this), resultColumns(std::make_unique<CResultColumns>(1, 1, 0)) {}

// Members go in reverse order: the column set, the result, then the image entry.
CDoc::~CDoc() = default;

void CDoc::SetContext(const CEditorLaunchRecord& record) {
  contextId = record.contextId;
  selectedModel = record.modelIndex;
  systemId = record.ownerSystemId;
  inquireOnly = record.inquireOnly;
  modelWindow = record.modelWindow;
  contextWindow = record.contextWindow;
  contextType = ZkelInquire(contextId, Z_CONTEXT, kInquireModelType, nullptr);
}

void CDoc::SelectModel(ZorInt64 index) {
  // kAllModels is tested first because the clamp below would turn it into the last model's index.
  if (index == kAllModels) {
    selectedModel = index;
  } else if (index < 0) {
    selectedModel = -1;
  } else {
    const ZorInt64 models = ZkelInquire(contextId, Z_CONTEXT, kInquireModelCount, nullptr);
    // With three models, index 7 becomes 2. With none, models - 1 is -1, which already means no
    // selection.
    selectedModel = std::min(index, models - 1);
    if (selectedModel < 0) selectedModel = -1;
  }
}

bool CDoc::IsSyntheticModelSelected() const {
  if (selectedModel == kAllModels || selectedModel == -1) return false;
  ZorInt64 type = ZkelInquire(contextId, selectedModel, kInquireModelType, nullptr);
  // A model whose type is reported as Z_DEFAULT is asked again with Z_DEFAULT added to the item,
  // and that second answer is the one compared with the list.
  if (type == Z_DEFAULT) type = ZkelInquire(contextId, selectedModel, kInquireModelType + Z_DEFAULT, nullptr);
  return std::find(std::begin(kSyntheticTypes), std::end(kSyntheticTypes), type) != std::end(kSyntheticTypes);
}

void CDoc::RunFind(const CImageEntry& entry) {
  const ZorInt64 width = zor::InquireBuffer(entry.target, zor::kBufferSizeX);
  const ZorInt64 height = zor::InquireBuffer(entry.target, zor::kBufferSizeY);
  if (width < kSmallestFindSide || height < kSmallestFindSide) {
    findTime = 0.0;
    // Dropping the old result keeps it from being shown as the outcome of this skipped find.
    result.Reset(nullptr);
    return;
  }
  auto* cell = new ZorId(0);
  const ZorId owner = ZkelInquire(contextId, Z_CONTEXT, kInquireOwnerSystem, nullptr);
  ZkelAllocResult(owner, contextType, cell);
  // The result holder takes the cell before the id is checked, so the cell has an owner on the
  // failure path too.
  result.Reset(cell);
  if (*cell == 0) {
    // No result to find into: nothing is searched or timed.
    findTime = 0.0;
    return;
  }
  if (contextType == kGeometricType || contextType == kGeometricControlledType) {
    ZkelControlInt64(*cell, Z_DEFAULT, kControlSaveTargetEdges,
                     overlayOptions[kSaveTargetEdgesOption] != 0 ? Z_ENABLE : Z_DISABLE);
  }
  // Waiting before the timer is reset keeps earlier pending work out of the measured time; the
  // second wait, before the read, brings the find's own work into it.
  zor::SynchronizeHost(Z_DEFAULT, zor::kSynchronizeDisplays, nullptr);
  zor::HostTimer(Z_DEFAULT, zor::kTimerReset, nullptr);
  ZkelFind(contextId, entry.alternativeTarget != 0 ? entry.alternativeTarget : entry.target, *cell);
  zor::SynchronizeHost(Z_DEFAULT, zor::kSynchronizeDisplays, nullptr);
  double seconds = 0.0;
  zor::HostTimer(Z_DEFAULT, zor::kTimerRead, &seconds);
  // A reading of 0.0125 seconds is stored as 12.5 milliseconds.
  findTime = seconds * 1000.0;
}
