// Placing a model's reference point and reference angle with the mouse in a page's model view:
// the conversions between the view and model coordinates, the cursor placed on the reference
// point (clipped to the displayed model) or on the angle handle, the mouse moves that write the
// new values at once, the Shift key that switches between moving the point and turning the angle,
// and the click that ends it. The page that shows the view hosts one placement and answers its
// questions through CPlacementHost; the clip and the capture never outlive the page.
#pragma once
#include <cstdint>

#include "platform/mfc/afxwin.h"
#include "zorkel/zorkel.h"

class CDoc;

enum class CPlacementState { kIdle, kPosition, kAngle };

// How view pixels map to model coordinates for the selected model.
struct CViewConversion {
  std::uint8_t flipY = 0;      // the CAD Y axis of the model is flipped
  std::uint8_t synthetic = 0;  // a synthetic model is selected
  double scaleFactor = 1.0;    // the model's coordinate scale
  double offsetX = 0.0;        // model coordinates of the view's origin
  double offsetY = 0.0;
};

// What the placement asks of the page that hosts it.
class CPlacementHost {
 public:
  virtual ~CPlacementHost() = default;
  virtual CDoc* PlacementDocument() const = 0;
  virtual zwin::CWnd& PlacementPage() = 0;
  virtual zwin::HWND ViewFrame() const = 0;   // the frame that holds the view
  virtual zwin::HWND ViewWindow() const = 0;  // the view inside the frame; null while none is built
  virtual zwin::POINT ViewScroll() const = 0; // horizontal and vertical scroll positions
  // A page client point in model coordinates by the view's conversion: the rounded point and the
  // exact coordinates; false without a view window.
  virtual bool ViewToModel(zwin::POINT point, zwin::POINT* rounded, double* x, double* y) const = 0;
  virtual double ZoomFactor() const = 0;      // the view's effective zoom
  virtual double PixelScale() const = 0;      // the model's pixel scale (1.0 when it has none)
  virtual ZorId CalibrationProbe() const = 0; // the buffer that carries the model's calibration
  virtual ZorInt64 ModelCount() const = 0;    // the page's last count of the context's models
  // The texts of a placed point and angle, shown in the reference fields.
  virtual void ShowPlacedPoint(const zwin::CString& x, const zwin::CString& y) = 0;
  virtual void ShowPlacedAngle(const zwin::CString& angle) = 0;
  virtual void ShowCursorReadOut(const zwin::CString& text) = 0;
  virtual void RefreshCalibrationProbe() = 0;
  // A placement ended by a click: the fields show the context's values again.
  virtual void PlacementEnded(CPlacementState ended) = 0;
};

// A model can be shown: models exist, one is selected (not none, not all) and it is no empty
// automatic-definition model.
bool IsModelShown(ZorId context, ZorInt64 modelCount, ZorInt64 index);

// Rounds halves away from zero.
long RoundAway(double v);

// The angle written for a direction in degrees: rounded to hundredths (halves away from zero),
// a negative result turned into [0, 360).
double PlacedAngle(double degrees);

class CReferencePlacement {
 public:
  explicit CReferencePlacement(CPlacementHost& host) : m_host(host) {}
  // The host cancels a running placement when its window goes and before it is destroyed itself
  // (the placement asks its host while it ends).
  ~CReferencePlacement() = default;
  CReferencePlacement(const CReferencePlacement&) = delete;
  CReferencePlacement& operator=(const CReferencePlacement&) = delete;

  // The selected model's units as the view read them.
  const CViewConversion& Conversion() const { return m_conversion; }
  void SetConversion(const CViewConversion& c) { m_conversion = c; }

  // A page client point to model coordinates (the view's conversion); the point becomes the
  // rounded model point. Without a view window (0, 0) and the point is left alone.
  void ClientToModel(zwin::POINT& point, double* x, double* y) const;
  // Model coordinates to a point of the frame's client area (the Y flip mirrored).
  zwin::POINT ModelToClient(double x, double y) const;
  // The screen rectangle the cursor is clipped to while the point moves.
  zwin::RECT GetCursorClipRect() const;
  void PlaceCursorOnReference();
  void PlaceCursorOnAngleHandle();

  // Start a placement when a model is shown (the document's placement flag is set then only).
  void StartPositionPlacement();
  void StartAnglePlacement();
  void TogglePlacementMode();
  // Ends a placement without writing: the clip and the capture released, the state idle, the
  // document's flag cleared (page destroyed, cancel mode, capture lost).
  void Cancel();

  // The page's handlers; true when the message was used by the placement (the page then still
  // runs its default processing).
  void OnMouseMove(zwin::POINT point);
  void OnLButtonDown(zwin::POINT point);
  // Shift toggles; keys are swallowed while the document's placement flag is set (answers true).
  bool PreTranslateKey(const zwin::MSG& msg);
  // The capture went to another window.
  void OnCaptureChanged(zwin::HWND newCapture);

  CPlacementState State() const { return m_state; }
  bool PositionPlacement() const { return m_position != 0; }
  bool AnglePlacement() const { return m_angle != 0; }
  bool Active() const { return m_active != 0; }
  // True when the point (page client coordinates) lies inside the frame, edges included.
  bool IsPointInView(zwin::POINT point) const;

 private:
  ZorInt64 SelectedIndex() const;
  ZorId Context() const;
  bool ModelShown() const;
  // The reference point and angle of the selected model, defaults resolved.
  double Reference(ZorInt64 type) const;
  void SetState(CPlacementState s);
  void Clip(const zwin::RECT* rect);
  void ReleasePageCapture();
  void ClearDocumentFlag();

  CPlacementHost& m_host;
  CViewConversion m_conversion;
  CPlacementState m_state = CPlacementState::kIdle;
  std::uint8_t m_position = 0;
  std::uint8_t m_angle = 0;
  std::uint8_t m_active = 0;
  std::uint8_t m_clipped = 0;     // this placement clipped the cursor
  std::uint8_t m_releasing = 0;   // the capture is released by the placement itself
};
