// The model view that every model page embeds: a "ModelWindow" child inside the page's frame
// control, showing the selected model through a host display, with the page's two scroll bars,
// two zoom buttons, zoom read-out, a fit zoom and a user zoom in powers of two, and the conversion
// of a mouse point into model coordinates. The pages differ only in a small policy: where the
// document keeps their zoom, how a point converts, and what the build makes last (a model overlay,
// or the page's own drawing).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "editor/controls/model_overlay.h"
#include "editor/models/model_control.h"
#include "platform/mfc/afxwin.h"
#include "zorkel/zorkel.h"

class CDoc;

// The controls of a model page's view.
inline constexpr int kViewFrameId = 1018;
inline constexpr int kModelHScrollId = 1128;
inline constexpr int kModelVScrollId = 1130;
inline constexpr int kModelZoomTextId = 1131;
inline constexpr int kModelZoomInId = 1034;
inline constexpr int kModelZoomOutId = 1035;
inline constexpr int kModelReadOutId = 1080;
inline constexpr int kModelViewWindowId = 2999;
// The module's resources of the view: the pointer over it and the zoom buttons' pictures.
inline constexpr unsigned kModelViewCursor = 1077;
inline constexpr unsigned kModelZoomInIcon = 136;
inline constexpr unsigned kModelZoomOutIcon = 137;

// Implemented by a window that hosts model pages in place of the model list pane (CModelControl,
// which the pages recognise as it is): the view options its pages draw with, and the redraw of
// the current page's model view after a page changed what it shows (false: the host leaves the
// redraw to the page).
class IModelViewOptions {
 public:
  virtual ~IModelViewOptions() = default;
  virtual std::uint64_t ModelViewOptions() const = 0;
  virtual bool RefreshModelPages() { return false; }
};
// The host of the page that offers view options, or null.
IModelViewOptions* ModelViewHost(const zwin::CWnd& page);
// The model list pane above the page, or null.
CModelControl* HostingModelPane(const zwin::CWnd& page);
// The pane's (or host's) redraw of its current page's model view; false when the page has
// neither, and redraws itself.
bool RefreshHostedModelPages(const zwin::CWnd& page);

// The view options of the model list pane above the page, or of the nearest ancestor that offers
// them; a page without either (the mask page as the main view of its window) zooms to fit.
std::uint64_t HostedViewOptions(const zwin::CWnd& page, bool* hosted = nullptr);

// How a page turns a point of its view into model coordinates.
enum class CModelViewConversion {
  kModelPixels,  // truncated model pixels (the mask page)
  kModelUnits,   // the model's own units: pixel scale, coordinate scale and offsets, a flipped Y axis
};
// What the build makes after the display shows the model.
enum class CModelViewFinish {
  kOverlay,    // a CModelOverlay on the display for the context and the selected model
  kPageHook,   // the page's finish hook (renderers and the like)
};

struct CModelViewPolicy {
  int zoomSlot = 0;  // which of the document's page zooms holds the user zoom
  CModelViewConversion conversion = CModelViewConversion::kModelUnits;
  CModelViewFinish finish = CModelViewFinish::kOverlay;
  // Run at the start of every build, before the old view goes (the page drops what it drew with).
  std::function<void()> beforeBuild;
  // Run at the end of a build that shows a model, with kPageHook.
  std::function<void()> finishBuild;
  // Makes the view window object (a plain window when not given).
  std::function<std::unique_ptr<zwin::CWnd>()> makeViewWindow;
};

// The coordinate state of a model in its own units, read by RefreshUnits.
struct CModelUnits {
  std::uint8_t synthetic = 0;
  double scale = 1.0;
  double offsetX = 0.0;
  double offsetY = 0.0;
  std::uint8_t yReversed = 0;
};

class CModelView {
 public:
  explicit CModelView(CModelViewPolicy policy);
  ~CModelView();
  CModelView(const CModelView&) = delete;
  CModelView& operator=(const CModelView&) = delete;

  // The page whose controls the view uses and the document it shows; the user zoom is read from
  // the document's slot.
  void Attach(zwin::CWnd* page, CDoc* document);

  // Whether the selected model is one to show (models exist, one is selected, and it is not an
  // empty automatic-definition model); refreshes the model count.
  bool HasModel();
  ZorInt64 ModelCount() const { return m_modelCount; }
  ZorInt64 RefreshModelCount();

  // The effective factor: a whole enlargement, or 1/n.
  double GetZoomFactor() const;
  // The factor truncated to an integer (0 for any reduction).
  int IntegerZoom() const;
  void ComputeFitZoom();
  // Rebuilds display image, view window and what the policy finishes with.
  void Build();
  void UpdateViewLayout();
  void UpdateZoomText();
  void ZoomIn();
  void ZoomOut();
  // WM_HSCROLL / WM_VSCROLL from a bar; false when the bar is not the view's or nothing shows
  // (the caller passes the message on in every case).
  bool OnScroll(bool horizontal, zwin::UINT code, zwin::UINT thumb, zwin::HWND bar);
  // Whether a point in page client coordinates lies in the frame, edges included.
  bool IsPointInView(zwin::POINT point) const;
  // Reads the model's coordinate state for kModelUnits (call after a selection or model change).
  void RefreshUnits();
  // A point in page client coordinates converted by the policy: the rounded (kModelUnits: half
  // away from zero) or truncated point, and the exact coordinates. False without a view window.
  bool ClientToModel(zwin::POINT point, zwin::POINT* out, double* x = nullptr, double* y = nullptr) const;

  // The mask page's overlay and its nine colours (transparent, then the eight drawing colours).
  static void BuildPaletteLut(ZorId display, ZorId system, ZorId* overlay, ZorInt64 table[9]);

  double UserZoom() const { return m_userZoom; }
  void SetUserZoom(double zoom) { m_userZoom = zoom; }
  double FitZoom() const { return m_fitZoom; }
  ZorId System() const { return m_system; }
  ZorId Display() const { return m_display; }
  ZorId DisplayImage() const { return m_displayImage; }
  zwin::CWnd* ViewWindow() const { return m_viewWindow.get(); }
  CModelOverlay* Overlay() const { return m_overlay.get(); }
  const CModelUnits& Units() const { return m_units; }
  CDoc* Document() const { return m_document; }
  zwin::HWND Control(int id) const;
  // The frame's client size.
  zwin::RECT FrameClient() const;
  // The model's size in pixels (each at least 1).
  void ModelSize(ZorInt64* sizeX, ZorInt64* sizeY) const;

 private:
  ZorId Context() const;
  ZorInt64 Selected() const;
  void ResetScrollBars();
  void ReleaseView();
  void SetBar(int id, int zoomed, int client);
  void PanToScroll();
  double PixelScale() const;

  CModelViewPolicy m_policy;
  zwin::CWnd* m_page = nullptr;
  CDoc* m_document = nullptr;
  ZorInt64 m_modelCount = 0;
  double m_userZoom = 1.0;
  double m_fitZoom = 1.0;
  ZorId m_system = 0;
  ZorId m_display = 0;
  ZorId m_displayImage = 0;
  std::unique_ptr<zwin::CWnd> m_viewWindow;
  std::unique_ptr<CModelOverlay> m_overlay;
  CModelUnits m_units;
};
