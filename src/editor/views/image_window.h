// The window the image tab's host display paints: an owner-drawn static in the tab's frame, which
// draws the rubber band over the picture.
#pragma once
#include "editor/views/rubber_band.h"
#include "platform/mfc/controls.h"

inline constexpr unsigned kImageWindowId = 2999;

class CImageWindow : public zwin::CStatic {
  DECLARE_DYNCREATE(CImageWindow)

 public:
  void DrawItem(zwin::DRAWITEMSTRUCT* dis) override;

  CRubberBand* band = nullptr;  // the tab's, not owned
  const double* zoom = nullptr;  // the tab's zoom factor, not owned
};
