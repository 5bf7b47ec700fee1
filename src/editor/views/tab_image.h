// The "Image" tab of the editor dialog: one 8-bit image from a file or a host buffer, shown by a
// host display in a scrolled frame, with zoom buttons, the pixel read-out, the file name and the
// rubber band that finds and model definitions take as their region.
#pragma once
#include <cstdint>
#include <memory>

#include "editor/core/display_buffer.h"
#include "editor/views/image_window.h"
#include "editor/views/rubber_band.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

inline constexpr unsigned kImageTabTemplate = 138;
inline constexpr int kImageFrameId = 1003, kImageVScrollId = 1004, kImageHScrollId = 1005, kImageReadOutId = 1007,
                     kImageZoomLabelId = 1009, kImageZoomInId = 1010, kImageZoomOutId = 1011,
                     kImageFileNameId = 1012;
inline constexpr unsigned kZoomInIcon = 139, kZoomOutIcon = 141, kImageCursor = 2001;

// Registers template 138, icons 139 and 141 and cursor 2001 in the editor's resource module (once).
void RegisterImageTabResources();

class CTabImage : public zwin::CFormView {
  DECLARE_DYNCREATE(CTabImage)

 public:
  CTabImage();
  ~CTabImage() override;

  // Shows the image of the file (converted to one 8-bit band). An image that cannot be shown
  // keeps the previous one: false.
  bool LoadImageFile(const char16_t* path);
  // Shows a copy of a host buffer; false, keeping the previous image, when it cannot be shown.
  bool SetImageBuffer(ZorId buffer);
  // Hides and shows the image window and its frame again (they repaint); nothing without image.
  void RefreshImageWindow();
  // Frees the display and both buffers, the image window and the two records.
  void ReleaseImage();
  void OnInitialUpdate() override;

  bool HasImage() const { return m_imageWindow != nullptr; }
  ZorId Display() const { return m_display; }
  ZorId Overlay() const;
  ZorId ImageBuffer() const { return m_imageBuffer; }
  double Zoom() const { return m_zoom; }
  CRubberBand& Band() { return m_band; }
  CImageWindow* ImageWindow() const { return m_imageWindow; }
  CCurrentImage* CurrentImage() const { return m_currentImage.get(); }
  CImageDisplay* ImageDisplayRecord() const { return m_imageDisplay.get(); }
  std::int32_t ImageWidth() const { return m_width; }
  std::int32_t ImageHeight() const { return m_height; }

  void ZoomIn();
  void ZoomOut();

 protected:
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);
  void OnLButtonDown(zwin::UINT flags, zwin::POINT point);
  void OnLButtonUp(zwin::UINT flags, zwin::POINT point);
  zwin::BOOL OnSetCursor(zwin::CWnd* window, zwin::UINT hitTest, zwin::UINT message);
  void OnHScroll(zwin::UINT code, zwin::UINT pos, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT pos, zwin::CWnd* bar);
  void OnSize(zwin::UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  // What a shown image needs, made before the previous image is let go.
  struct CProbe {
    std::int32_t width = 0, height = 0;
    ZorId imageBuffer = 0;
  };
  bool Show(const CProbe& probe, const zwin::CString* fileName);
  ZorId SystemId() const;
  std::int64_t BandCount() const;
  void Layout();
  void UpdateScrollBars();
  void Scroll(bool horizontal, zwin::UINT code, zwin::UINT pos);
  void UpdateZoomLabel();
  void ApplyZoom(double previous);
  zwin::RECT ImageWindowRectInView() const;
  bool PointInImage(zwin::POINT point) const;
  zwin::POINT ToWindowPixels(zwin::POINT point) const;
  void UpdateReadOut(zwin::POINT converted);

  CRubberBand m_band;
  CImageWindow* m_imageWindow = nullptr;
  ZorId m_imageBuffer = 0;
  ZorId m_displayBuffer = 0;
  ZorId m_display = 0;
  std::unique_ptr<CCurrentImage> m_currentImage;
  std::unique_ptr<CImageDisplay> m_imageDisplay;
  double m_zoom = 1.0;
  std::int32_t m_width = 0, m_height = 0;
  zwin::CStatic m_frame;
  zwin::CScrollBar m_vscroll, m_hscroll;
  zwin::CStatic m_readOut, m_zoomLabel, m_fileName;
  zwin::CButton m_zoomIn, m_zoomOut;
  std::uint8_t m_layoutReady = 0;
  zwin::POINT m_lastPointer{-1, -1};
  std::uint8_t m_lastValue = 0;  // the value I read last by the read-out
};
