/*
 * Turns mouse moves in a page's model view into a model's reference point and angle, writing each
 * new value to the context at once. A start call sets the document's flag and the state, then puts
 * the cursor where the current value lies. From there OnMouseMove converts the point, shows its
 * text and writes the number that text stands for. Shift swaps point and angle through
 * TogglePlacementMode. A click or Cancel ends the placement by giving up clip, capture, flag and
 * state, while values already written stay.
 */
#include "editor/models/reference_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "zor/calibration.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Pixel to world, a point that cannot be converted answering the largest double.
constexpr ZorInt64 kAngleToWorld = zor::kPixelToWorld | zor::kConvertUnconvertibleMax;

double Resolved(ZorId context, ZorInt64 index, ZorInt64 type) {
  double v = 0.0;
  InquireResolvingDefault(context, index, type, &v);
  return v;
}

// A null window gives an empty rectangle at the origin.
zwin::RECT WindowRect(zwin::HWND h) {
  zwin::RECT r{};
  if (h) zwin::GetWindowRect(h, &r);
  return r;
}

// A window's rectangle in the client coordinates of another window.
zwin::RECT RectIn(zwin::HWND h, zwin::HWND in) {
  zwin::RECT r = WindowRect(h);
  zwin::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // A null source window means screen coordinates, which is what WindowRect returns.
  zwin::MapWindowPoints(nullptr, in, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// A number as the text that is shown, and the value that text reads back as.
double Shown(zwin::CString& text, const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  text = zwin::CString(buffer);
  // The value is parsed back from the text so that field and model agree: 12.34567 with "%.4f"
  // shows 12.3457, and 12.3457 is written. Parsing stops at trailing blanks, so a padded format is
  // fine.
  return std::strtod(buffer, nullptr);
}

double ShownInteger(zwin::CString& text, long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", value);
  text = zwin::CString(buffer);
  return static_cast<double>(value);
}

}  // namespace

bool IsModelShown(ZorId context, ZorInt64 modelCount, ZorInt64 index) {
  // The cheap tests come first, so the context is asked only about an index that names a single
  // model.
  return modelCount >= 1 && index >= 0 && index != kAllModels && !IsEmptyAutoDefineModelAt(context, index);
}

long RoundAway(double v) {
  if (!std::isfinite(v)) return 0;
  // Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. The limits below keep
  // the cast within 32 bits, and a value that is not finite has already become 0.
  const double r = v < 0.0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  if (r >= 2147483647.0) return 2147483647L;
  if (r <= -2147483648.0) return -2147483647L - 1;
  return static_cast<long>(r);
}

double PlacedAngle(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;
  const double hundredths = degrees * 100.0;
  // Adding half a unit with the sign before truncating rounds symmetrically. For -90 this gives
  // -9000.5, then -9000, then -90, and the next line makes it 270.
  double a = std::trunc(hundredths < 0.0 ? hundredths - 0.5 : hundredths + 0.5) * 0.01;
  if (a < 0.0) a += 360.0;
  return a == 0.0 ? 0.0 : a;  // no negative zero
}

ZorInt64 CReferencePlacement::SelectedIndex() const {
  const CDoc* d = m_host.PlacementDocument();
  // Without a document the index is -1, which IsModelShown rejects.
  return d ? d->selectedModel : -1;
}

ZorId CReferencePlacement::Context() const {
  const CDoc* d = m_host.PlacementDocument();
  return d ? d->contextId : 0;
}

bool CReferencePlacement::ModelShown() const {
  return m_host.PlacementDocument() && IsModelShown(Context(), m_host.ModelCount(), SelectedIndex());
}

double CReferencePlacement::Reference(ZorInt64 type) const { return Resolved(Context(), SelectedIndex(), type); }

void CReferencePlacement::ClientToModel(zwin::POINT& point, double* x, double* y) const {
  double mx = 0.0, my = 0.0;
  zwin::POINT rounded{};
  if (m_host.ViewToModel(point, &rounded, &mx, &my)) point = rounded;
  else mx = my = 0.0;
  if (x) *x = mx;
  if (y) *y = my;
}

zwin::POINT CReferencePlacement::ModelToClient(double x, double y) const {
  const zwin::HWND view = m_host.ViewWindow();
  const zwin::POINT scroll = m_host.ViewScroll();
  zwin::RECT r{};
  if (view) r = RectIn(view, m_host.ViewFrame());
  // Scrolling moves the content against the view, so the scroll position is taken off the view's
  // corner to find where the model's origin lies in the frame.
  r.left -= scroll.x;
  r.top -= scroll.y;
  const double z = m_host.ZoomFactor();
  const double s = m_host.PixelScale();
  const double d = z * s * m_conversion.scaleFactor;
  // When magnified, aim at the middle of the model pixel, not its corner. With zoom 4, scales of 1
  // and no offsets, x = 10 becomes 10.5 and lands 42 pixels from the origin, midway between 40 and
  // 44.
  if (z > 1.0) {
    const double half = s == 1.0 ? 0.5 : 0.5 / s;
    x += half;
    y += half;
  }
  // The mirror of the flip in ClientToModel, so that a placed cursor reads its point back.
  if (m_conversion.flipY) y = -y;
  return {static_cast<int>(RoundAway((x - m_conversion.offsetX) * d + r.left)),
          static_cast<int>(RoundAway((y - m_conversion.offsetY) * d + r.top))};
}

// Starts from the frame's screen rectangle and only pulls in the right and bottom edges, when the
// zoomed model is smaller. Left and top stay the frame's, which PlaceCursorOnReference relies on
// when it uses them as its origin.
zwin::RECT CReferencePlacement::GetCursorClipRect() const {
  zwin::RECT c = WindowRect(m_host.ViewFrame());
  const ZorId context = Context();
  const ZorInt64 index = SelectedIndex();
  double width = 0.0, height = 0.0;
  if (index >= 0 && index != kAllModels) {
    ZkelInquire(context, index, Z_ALLOC_SIZE_X, &width);
    ZkelInquire(context, index, Z_ALLOC_SIZE_Y, &height);
  }
  const double z = m_host.ZoomFactor();
  // Rounded up so a partly covered pixel stays reachable: 641 at zoom 0.5 is 320.5 and gives 321.
  auto w = static_cast<long>(std::ceil(z * width));
  auto h = static_cast<long>(std::ceil(z * height));
  if (z * m_host.PixelScale() * m_conversion.scaleFactor > 1.0) {
    ++w;
    ++h;
  }
  if (w < c.right - c.left) c.right = static_cast<int>(c.left + w);
  if (h < c.bottom - c.top) c.bottom = static_cast<int>(c.top + h);
  return c;
}

void CReferencePlacement::Clip(const zwin::RECT* rect) {
  zwin::ClipCursor(rect);
  // Cancel reads this to lift the clip only when the placement set one.
  m_clipped = rect ? 1 : 0;
}

void CReferencePlacement::PlaceCursorOnReference() {
  const zwin::RECT c = GetCursorClipRect();
  const zwin::POINT q = ModelToClient(Reference(Z_REFERENCE_X), Reference(Z_REFERENCE_Y));
  zwin::RECT frame{};
  zwin::GetClientRect(m_host.ViewFrame(), &frame);
  zwin::POINT target = q;
  // A reference point scrolled out of the frame cannot be reached, so the cursor goes to the
  // middle of the clip rectangle instead.
  if (!(q.x >= 0 && q.x <= frame.right && q.y >= 0 && q.y <= frame.bottom))
    target = {(c.right - c.left) / 2, (c.bottom - c.top) / 2};
  zwin::SetCursorPos(c.left + target.x, c.top + target.y);
  Clip(&c);
}

void CReferencePlacement::PlaceCursorOnAngleHandle() {
  const zwin::RECT f = WindowRect(m_host.ViewFrame());
  const double rx = Reference(Z_REFERENCE_X);
  const double ry = Reference(Z_REFERENCE_Y);
  const double a = Reference(Z_REFERENCE_ANGLE) * kRadiansPerDegree;
  double width = 0.0, height = 0.0;
  ZkelInquire(Context(), SelectedIndex(), Z_ALLOC_SIZE_X, &width);
  ZkelInquire(Context(), SelectedIndex(), Z_ALLOC_SIZE_Y, &height);
  // The handle sits a quarter of the model's larger side from the reference point: 640 x 480 at
  // pixel scale 1 gives 160.
  const double length = static_cast<double>(RoundAway(std::max(width, height) / (m_host.PixelScale() * 4.0)));
  const double hx = rx + static_cast<double>(RoundAway(std::cos(a) * length));
  // Y grows downwards while angles turn counter-clockwise, hence the minus; at 90 degrees the
  // handle is straight above the point. OnMouseMove negates Y in the same way to get the angle
  // back.
  const double hy = ry - static_cast<double>(RoundAway(std::sin(a) * length));
  const zwin::POINT q = ModelToClient(hx, hy);
  zwin::SetCursorPos(f.left + q.x, f.top + q.y);
}

// The three flags mirror the state and are what the handlers test, so change the state only
// through here.
void CReferencePlacement::SetState(CPlacementState s) {
  m_state = s;
  m_position = s == CPlacementState::kPosition ? 1 : 0;
  m_angle = s == CPlacementState::kAngle ? 1 : 0;
  m_active = s == CPlacementState::kIdle ? 0 : 1;
}

void CReferencePlacement::ClearDocumentFlag() {
  if (CDoc* d = m_host.PlacementDocument()) d->placementFlag = 0;
}

void CReferencePlacement::ReleasePageCapture() {
  zwin::CWnd& page = m_host.PlacementPage();
  if (page.m_hWnd && zwin::GetCapture() == page.m_hWnd) {
    // ReleaseCapture sends WM_CAPTURECHANGED before it returns. The flag makes OnCaptureChanged
    // ignore that message, which would otherwise cancel a placement that is merely switching
    // modes.
    m_releasing = 1;
    zwin::ReleaseCapture();
    m_releasing = 0;
  }
}

void CReferencePlacement::StartPositionPlacement() {
  if (!ModelShown()) return;
  m_host.PlacementDocument()->placementFlag = 1;
  SetState(CPlacementState::kPosition);
  PlaceCursorOnReference();
  m_host.PlacementPage().UpdateWindow();
}

void CReferencePlacement::StartAnglePlacement() {
  if (!ModelShown()) return;
  m_host.PlacementDocument()->placementFlag = 1;
  zwin::CWnd& page = m_host.PlacementPage();
  // Capture keeps the moves coming once the cursor leaves the view, as it may while turning. A
  // capture already held by some window is left alone.
  if (!zwin::GetCapture()) page.SetCapture();
  SetState(CPlacementState::kAngle);
  PlaceCursorOnAngleHandle();
  page.UpdateWindow();
}

void CReferencePlacement::TogglePlacementMode() {
  if (!m_active) return;
  if (m_position) {
    SetState(CPlacementState::kAngle);
    // The clip must go before the cursor is moved, since the angle handle can lie outside the
    // clipped area and Windows would hold the cursor inside it.
    Clip(nullptr);
    PlaceCursorOnAngleHandle();
    if (!zwin::GetCapture()) m_host.PlacementPage().SetCapture();
  } else {
    SetState(CPlacementState::kPosition);
    PlaceCursorOnReference();
    ReleasePageCapture();
  }
}

void CReferencePlacement::Cancel() {
  if (m_clipped) Clip(nullptr);
  ReleasePageCapture();
  // Remembered before the state goes idle, so that the document's flag is cleared only if a
  // placement was really running.
  const bool wasActive = m_active != 0;
  SetState(CPlacementState::kIdle);
  if (wasActive) ClearDocumentFlag();
}

bool CReferencePlacement::IsPointInView(zwin::POINT point) const {
  const zwin::RECT r = RectIn(m_host.ViewFrame(), m_host.PlacementPage().m_hWnd);
  return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
}

void CReferencePlacement::OnMouseMove(zwin::POINT point) {
  if (!ModelShown()) return;
  // Turning the angle continues outside the view; moving the point does not.
  if (!IsPointInView(point) && !m_angle) return;
  double x = 0.0, y = 0.0;
  // From here on the point holds rounded model coordinates, no longer page client ones.
  ClientToModel(point, &x, &y);
  // Whole pixels are enough up to zoom 1. Above it, or for a synthetic model, positions between
  // pixels count and the exact coordinates are used.
  const bool fractional = m_host.ZoomFactor() > 1.0 || m_conversion.synthetic;
  char readOut[128];
  zwin::CString tx, ty;
  double vx = 0.0, vy = 0.0;
  if (fractional) {
    std::snprintf(readOut, sizeof readOut, "x: %.2f   y: %.2f", x, y);
    vx = Shown(tx, "%.4f", x);
    vy = Shown(ty, "%.4f", y);
  } else {
    std::snprintf(readOut, sizeof readOut, "x: %d   y: %d", point.x, point.y);
    vx = ShownInteger(tx, point.x);
    vy = ShownInteger(ty, point.y);
  }
  m_host.ShowCursorReadOut(zwin::CString(readOut));
  const ZorId context = Context();
  const ZorInt64 index = SelectedIndex();
  if (m_position) {
    m_host.ShowPlacedPoint(tx, ty);
    ZkelControlDouble(context, index, Z_REFERENCE_X, vx);
    ZkelControlDouble(context, index, Z_REFERENCE_Y, vy);
    m_host.RefreshCalibrationProbe();
  } else if (m_angle) {
    const double rx = Reference(Z_REFERENCE_X);
    const double ry = Reference(Z_REFERENCE_Y);
    // With the reference at (100, 100) and the cursor at (100, 40), this is atan2(60, 0), which is
    // 90 degrees.
    double a = std::atan2(-(y - ry), x - rx) * kDegreesPerRadian;
    // A synthetic model needs at most a sign change for its flipped axis. Other models have the
    // angle converted to world units at the reference point, if the probe carries a calibration;
    // an unconvertible angle counts as 0.
    if (m_conversion.synthetic) {
      if (m_conversion.flipY) a = -a;
    } else {
      const ZorId probe = m_host.CalibrationProbe();
      if (probe && zor::InquireCalibrationItem(probe, zor::kCalibrationPresent) != 0.0) {
        zor::ConvertAngle(probe, kAngleToWorld, zor::kAngleInDegrees, rx, ry, a, &a);
        if (a == zor::kUnconvertible) a = 0.0;
      }
    }
    zwin::CString ta;
    const double va = Shown(ta, "%.1f          ", PlacedAngle(a));
    m_host.ShowPlacedAngle(ta);
    ZkelControlDouble(context, index, Z_REFERENCE_ANGLE, va);
    m_host.RefreshCalibrationProbe();
  }
}

void CReferencePlacement::OnLButtonDown(zwin::POINT point) {
  // Done before any early return, so each click frees the cursor.
  Clip(nullptr);
  if (!ModelShown()) return;
  zwin::CWnd& page = m_host.PlacementPage();
  // While the page holds the capture, a click outside the view counts too, because an angle is
  // often finished there.
  const bool holdsCapture = page.m_hWnd && zwin::GetCapture() == page.m_hWnd;
  if (!IsPointInView(point) && !holdsCapture) return;
  if (!m_active) return;
  // Saved because the state is idle by the time the host is told which placement ended.
  const CPlacementState ended = m_state;
  if (m_state == CPlacementState::kAngle) ReleasePageCapture();
  ClearDocumentFlag();
  SetState(CPlacementState::kIdle);
  m_host.PlacementEnded(ended);
}

bool CReferencePlacement::PreTranslateKey(const zwin::MSG& msg) {
  if (msg.message != zwin::WM_KEYDOWN && msg.message != zwin::WM_KEYUP) return false;
  // Bit 30 is set when the key was already down, so auto-repeat does not toggle. Press and release
  // each toggle once, which makes holding Shift a temporary switch to the other mode.
  const bool firstPress = msg.message == zwin::WM_KEYDOWN && (msg.lParam & (1LL << 30)) == 0;
  if (msg.wParam == zwin::VK_SHIFT && (firstPress || msg.message == zwin::WM_KEYUP)) TogglePlacementMode();
  const CDoc* d = m_host.PlacementDocument();
  return d && d->placementFlag != 0;
}

void CReferencePlacement::OnCaptureChanged(zwin::HWND newCapture) {
  if (m_releasing || !m_active) return;
  // The page receiving the capture itself is no loss.
  if (newCapture == m_host.PlacementPage().m_hWnd) return;
  Cancel();
}
