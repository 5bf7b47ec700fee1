/*
 * Follows a mouse drag and turns it into a rectangle of image pixels. BeginDrag stores the zoom
 * and image size that the later steps rely on; UpdateDrag and EndDrag then set the edges, clamp
 * them to the zoomed image and invalidate what the old and new frames cover. The painting itself
 * happens later, when the window asks for it and Draw runs. The edges stay in zoomed pixels after
 * the drag, so a zoom change has to go through ScaleEdges.
 */
#include "editor/views/rubber_band.h"

#include <algorithm>
#include <cmath>

#include "platform/mfc/afxgdi.h"
#include "platform/ui/gdi.h"
#include "zor/settings.h"

namespace {

constexpr double kQuickClickSeconds = 0.5;
constexpr std::int64_t kQuickClickArea = 100;

std::int64_t Trunc(double v) { return static_cast<std::int64_t>(v); }

}  // namespace

// Widens the edges to whole image pixels. At zoom 4, a left edge of 5 becomes 4 and a right edge
// of 9 becomes 12, the end of pixel 2. A zoom of zero or less gives an empty rectangle instead of
// a division by zero.
zwin::RECT CRubberBand::Snap(double l, double t, double r, double b, double z) {
  if (z <= 0.0) return zwin::RECT{0, 0, 0, 0};
  return zwin::RECT{static_cast<int>(static_cast<double>(Trunc(l / z)) * z),
                    static_cast<int>(static_cast<double>(Trunc(t / z)) * z),
                    static_cast<int>(static_cast<double>(Trunc(r / z) + 1) * z),
                    static_cast<int>(static_cast<double>(Trunc(b / z) + 1) * z)};
}

zwin::RECT CRubberBand::SnappedRect(double zoom) const { return Snap(left, top, right, bottom, zoom); }

void CRubberBand::BeginDrag(zwin::POINT point, double zoom, double offsetX, double offsetY, std::int64_t width,
                            std::int64_t height) {
  m_zoom = zoom;
  m_offsetX = offsetX;
  m_offsetY = offsetY;
  m_width = width;
  m_height = height;
  if (m_window != nullptr && m_window->m_hWnd != nullptr) m_window->InvalidateRect(nullptr, zwin::TRUE);
  left = right = m_prevLeft = m_prevRight = point.x;
  top = bottom = m_prevTop = m_prevBottom = point.y;
  m_anchor = m_last = point;
  m_tracking = 1;
  m_valid = 1;
  m_startTime = zor::ClockSeconds();
}

void CRubberBand::UpdateDrag(zwin::POINT point) {
  if (m_tracking != 0) {
    // The old edges are kept so that RepaintChange can also invalidate the frame that is about to
    // disappear.
    m_prevRight = right, m_prevLeft = left, m_prevTop = top, m_prevBottom = bottom;
    left = std::min(m_anchor.x, point.x);
    right = std::max(m_anchor.x, point.x);
    top = std::min(m_anchor.y, point.y);
    bottom = std::max(m_anchor.y, point.y);
    Clamp();
    RepaintChange();
    const double z = m_zoom;
    // Clamping can leave right below left when the whole drag lies beyond the image; the band is
    // then not valid.
    m_valid = z > 0.0 && Trunc(bottom / z) - Trunc(top / z) >= 0 && Trunc(right / z) - Trunc(left / z) >= 0 ? 1 : 0;
  }
  m_last = point;
}

void CRubberBand::EndDrag(zwin::POINT point) {
  if (m_tracking == 0) return;
  m_prevRight = right, m_prevLeft = left, m_prevTop = top, m_prevBottom = bottom;
  // Only the edge on the point's side moves; the opposite one keeps its value from the last
  // UpdateDrag.
  if (point.x < m_anchor.x) left = point.x;
  else right = point.x;
  if (point.y < m_anchor.y) top = point.y;
  else bottom = point.y;
  m_tracking = 0;
  Clamp();
  RepaintChange();
  const double z = m_zoom;
  const std::int64_t w = z > 0.0 ? Trunc(right / z) - Trunc(left / z) : -1;
  const std::int64_t h = z > 0.0 ? Trunc(bottom / z) - Trunc(top / z) : -1;
  const bool quick = zor::ClockSeconds() - m_startTime < kQuickClickSeconds && w * h < kQuickClickArea;
  m_valid = h < 0 || w < 0 || quick ? 0 : 1;
  // Cleared last, because Clamp, RepaintChange and the size test above still need the drag's zoom.
  m_zoom = 0.0;
  m_offsetX = m_offsetY = 0.0;
  m_width = m_height = 0;
}

void CRubberBand::Clamp() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left < 0.0) left = 0.0;
  if (top < 0.0) top = 0.0;
  // An image 100 pixels wide at zoom 2 gives 200, so right stops at 199, which is still image
  // pixel 99.
  const double wz = static_cast<double>(Trunc(static_cast<double>(m_width) * m_zoom));
  const double hz = static_cast<double>(Trunc(static_cast<double>(m_height) * m_zoom));
  if (right >= wz) right = wz - 1.0;
  if (bottom >= hz) bottom = hz - 1.0;
}

void CRubberBand::RepaintChange() {
  if (m_window == nullptr || m_window->m_hWnd == nullptr) return;
  const double z = m_zoom;
  const int dx = static_cast<int>(std::floor(-z * m_offsetX)), dy = static_cast<int>(std::floor(-z * m_offsetY));
  zwin::RECT a = Snap(m_prevLeft, m_prevTop, m_prevRight, m_prevBottom, z);
  zwin::RECT b = Snap(left, top, right, bottom, z);
  // One rectangle covers both the old and the new frame, so the former is wiped in the same paint
  // that draws the latter.
  zwin::RECT u{std::min(a.left, b.left) + dx, std::min(a.top, b.top) + dy, std::max(a.right, b.right) + dx + 1,
               std::max(a.bottom, b.bottom) + dy + 1};
  m_window->InvalidateRect(&u, zwin::TRUE);
}

void CRubberBand::Draw(zwin::CDC& dc, double zoom) {
  m_zoom = zoom;
  dc.SetBkMode(zwin::TRANSPARENT);
  zwin::CPen pen;
  pen.CreatePen(zwin::PS_DOT, 1, zwin::RGB(255, 0, 0));
  const auto previousPen = zwin::SelectObject(dc.GetSafeHdc(), static_cast<zwin::HPEN>(pen));
  // The empty brush leaves the picture inside the frame visible.
  const auto previousBrush = zwin::SelectObject(dc.GetSafeHdc(), zwin::GetStockObject(zwin::NULL_BRUSH));
  const zwin::RECT r = SnappedRect(zoom);
  dc.Rectangle(r.left, r.top, r.right, r.bottom);
  // The old objects go back first, since GDI does not delete a pen that is still selected.
  zwin::SelectObject(dc.GetSafeHdc(), previousBrush);
  zwin::SelectObject(dc.GetSafeHdc(), previousPen);
  pen.DeleteObject();
}

zwin::RECT CRubberBand::GetImageRect(double zoom) const {
  // With inclusive edges, -1 for right and bottom means an empty rectangle.
  if (zoom <= 0.0) return zwin::RECT{0, 0, -1, -1};
  return zwin::RECT{static_cast<int>(left / zoom), static_cast<int>(top / zoom), static_cast<int>(right / zoom),
                    static_cast<int>(bottom / zoom)};
}

void CRubberBand::Reset() {
  right = left = top = bottom = 0.0;
  m_prevRight = m_prevLeft = m_prevTop = m_prevBottom = 0.0;
  m_anchor = m_last = zwin::POINT{0, 0};
  m_tracking = 0;
  m_valid = 0;
  m_zoom = 0.0;
  m_offsetX = m_offsetY = 0.0;
}

// Going from zoom 1 to 2 turns an edge at 10 into 20, which GetImageRect(2) still reads as image
// pixel 10.
void CRubberBand::ScaleEdges(double factor) {
  right *= factor;
  left *= factor;
  top *= factor;
  bottom *= factor;
}
