// The scope object of the "Kelvor Results" window: this module is the resource module while it
// lives, and it fills the window's list from a result.
#pragma once
#include <vector>

#include "editor/core/window_scope.h"
#include "zorkel/zorkel.h"

class CResultsFrame;

// One image of an image list handed to the fill: its image id and its document id.
struct CResultsImage {
  ZorId image = 0;
  ZorId document = 0;
};

class CResultsSession : public CResourceModuleSwitch {
 public:
  explicit CResultsSession(const char16_t* moduleName) : CResourceModuleSwitch(moduleName) {}
  // Columns for a geometric result without "Time (ms)", "Document" and "Frame #", then the rows
  // of the result for the index of the record (index, 0).
  void FillResults(ZorId result, CResultsFrame& window, const ZorInt64 indexRecord[2],
                   const std::vector<CResultsImage>* images);
};

// The key the results window gives the fill as its image name.
inline constexpr char16_t kResultsImageNameKey[] = u"ImageName!";
