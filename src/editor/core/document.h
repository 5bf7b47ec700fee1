// The document of one editor window: what the window edits, the result of its last find with
// the time it took, and the page state kept between visits.
#pragma once
#include <cstdint>
#include <memory>

#include "editor/controls/records.h"
#include "platform/mfc/afxwin.h"
#include "zorkel/zorkel.h"

struct CEditorLaunchRecord;
class CResultColumns;

// The selection that stands for every model.
inline constexpr ZorInt64 kAllModels = 0x40000000;

class CDoc : public zwin::CDocument {
  DECLARE_DYNCREATE(CDoc)

 public:
  CDoc();
  ~CDoc() override;

  void SetContext(const CEditorLaunchRecord& record);
  // Stores the index clamped to the models there are (-1 for none); kAllModels unchanged.
  void SelectModel(ZorInt64 index);
  bool IsSyntheticModelSelected() const;
  // Finds the context in the entry's target into a new result and times it; a target under
  // 16 pixels on a side is not searched.
  void RunFind(const CImageEntry& entry);

  ZorId systemId = 0;
  std::uint8_t modelWindow = 0;
  std::uint8_t contextWindow = 1;
  std::uint8_t inquireOnly = 0;
  std::uint32_t maskDisplayStates[2] = {1, 1};  // Show Edges, Show Image of the mask page
  std::uint8_t undoFlags[3] = {0, 0, 0};        // don't care, flat region, weight
  std::uint8_t placementFlag = 0;
  double pageZooms[4] = {1.0, 1.0, 1.0, 1.0};
  std::uint32_t pageIndices[3] = {0, 0, 0};
  ZorInt64 contextType = 0;
  ZorInt64 brushValues[2] = {15, 0};  // brush size, weight value
  std::uint8_t overlayOptions[7] = {0, 0, 0, 0, 1, 1, 0};
  CDoc* self;
  std::uint32_t paintingMode = 0;
  CImageEntry findImage;
  CSharedObjectId result;
  double findTime = 0.0;  // milliseconds of the last find, 0.0 when it was skipped
  std::unique_ptr<CResultColumns> resultColumns;  // made by the results columns
  ZorId contextId = 0;
  ZorInt64 selectedModel = -1;

  // The overlay option that keeps the target edges of a find.
  static constexpr int kSaveTargetEdgesOption = 3;
};
