// The rectangle a user drags over the image tab's image: kept in zoomed window pixels, drawn as a
// red dotted frame over whole image pixels, handed out in image pixels. A quick click leaves no
// selection.
#pragma once
#include <cstdint>

#include "platform/mfc/afxwin.h"

class CRubberBand {
 public:
  CRubberBand() = default;

  void SetWindow(zwin::CWnd* window) { m_window = window; }
  void BeginDrag(zwin::POINT point, double zoom, double offsetX, double offsetY, std::int64_t width,
                 std::int64_t height);
  // Outside a drag only the last point is kept.
  void UpdateDrag(zwin::POINT point);
  void EndDrag(zwin::POINT point);
  void Draw(zwin::CDC& dc, double zoom);
  // Left, top, right, bottom in image pixels; right and bottom are the last pixels inside.
  zwin::RECT GetImageRect(double zoom) const;
  // The frame drawn for the zoom: whole image pixels, right and bottom exclusive.
  zwin::RECT SnappedRect(double zoom) const;
  bool IsValid() const { return m_valid != 0; }
  void SetValid(bool valid) { m_valid = valid ? 1 : 0; }
  bool IsTracking() const { return m_tracking != 0; }
  // Clears the rectangles, points, flags, zoom and offsets; the window and image size stay.
  void Reset();
  // Multiplies the four edges (the image tab's zoom change while the band is valid).
  void ScaleEdges(double factor);
  zwin::POINT LastPoint() const { return m_last; }

  double right = 0.0, left = 0.0, top = 0.0, bottom = 0.0;

 private:
  void Clamp();
  void RepaintChange();
  static zwin::RECT Snap(double l, double t, double r, double b, double z);

  zwin::CWnd* m_window = nullptr;
  double m_zoom = 0.0;
  double m_offsetX = 0.0, m_offsetY = 0.0;
  std::int64_t m_width = 0, m_height = 0;
  double m_prevRight = 0.0, m_prevLeft = 0.0, m_prevTop = 0.0, m_prevBottom = 0.0;
  zwin::POINT m_anchor{0, 0};
  zwin::POINT m_last{0, 0};
  std::uint8_t m_tracking = 0;
  std::uint8_t m_valid = 0;
  double m_startTime = 0.0;
};
