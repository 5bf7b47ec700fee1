// The advanced model page on a small host pane of its own: the pane answers the view options and
// counts the notifications the page passes up; the page is made as the model list pane makes it
// (a child form view on the document) and played with the messages its controls send.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control_advanced.h"
#include "editor/models/model_view.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/zwin.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace zkeltest {

inline constexpr ZorInt64 kImageModelType = 4 + 0x40000000;
inline constexpr double kDefValue = static_cast<double>(Z_DEFAULT);

// The pane stand-in: a plain window that hosts the page.
class CAdvancedTestPane : public zwin::CWnd, public ISettingsPage, public IModelViewOptions {
 public:
  std::uint64_t options = kViewImage;
  int applied = 0;
  int edited = 0;
  std::uint64_t ModelViewOptions() const override { return options; }
  void OnValueApplied() override { ++applied; }
  void OnValueEdited() override { ++edited; }
  void Refresh(bool) override {}
  void UpdateControls(bool) override {}
};

class ModelAdvancedTest : public HostTest, protected CPageControls {
 protected:
  zwin::HWND PageWindow() const override { return page_->m_hWnd; }
  void SetUp() override {
    HostTest::SetUp();
    document_.m_bAutoDelete = zwin::FALSE;  // the fixture owns the document
    previousResources_ = zwin::AfxGetResourceHandle();
    zwin::AfxSetResourceHandle(EditorResourceModule());
    zwin::input::ResetInputState();
  }
  void TearDown() override {
    ClosePage();
    zwin::AfxSetResourceHandle(previousResources_);
    for (ZorId b : images_) zor::FreeBuffer(b);
    images_.clear();
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    document_.contextId = 0;
    calibrations_.Release();
    zwin::ClipCursor(nullptr);
    HostTest::TearDown();
  }

  // A context of the kind (geometric or circle) without models.
  void MakeContext(ZorInt64 kind) {
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &document_.contextId);
    ASSERT_NE(document_.contextId, 0);
    document_.contextType = kind;
    document_.selectedModel = -1;
  }
  // An image model of the size (a bright square in the middle), its image calibrated by the
  // calibration when one is given; it becomes the selected model.
  void AddImageModel(ZorInt64 width, ZorInt64 height, ZorId calibration = 0) {
    const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, 8, 0);
    zor::FillBuffer(image, 40.0);
    const ZorId square = zor::AllocateRegionChild(image, width / 4, height / 4, width / 2, height / 2);
    zor::FillBuffer(square, 200.0);
    zor::FreeBuffer(square);
    if (calibration != 0) {
      EXPECT_TRUE(zor::AttachCalibration(image, calibration));
    }
    images_.push_back(image);
    ZkelDefineDouble(document_.contextId, kImageModelType, static_cast<double>(image), 0, 0,
                     static_cast<double>(width), static_cast<double>(height));
    document_.selectedModel = ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr) - 1;
  }
  // Opens the page on the document at the user zoom; auto-zoom off unless asked.
  void OpenPage(double userZoom = 1.0, std::uint64_t options = kViewImage) {
    document_.pageZooms[1] = userZoom;
    pane_.options = options;
    ASSERT_TRUE(pane_.CreateEx(0, nullptr, u"Pane", zwin::WS_OVERLAPPED | zwin::WS_VISIBLE, 0, 0, 900, 600, nullptr,
                               nullptr));
    page_ = new CModelControlAdvanced;
    zwin::CCreateContext context;
    context.m_pCurrentDoc = &document_;
    ASSERT_TRUE(page_->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 880, 580}, &pane_,
                              kModelAdvancedTemplate, &context));
    page_->OnInitialUpdate();
  }
  void ClosePage() {
    if (pane_.m_hWnd) pane_.DestroyWindow();
    page_ = nullptr;
  }

  // The entries as the page's combo holds them.
  std::vector<std::u16string> Entries(int id) {
    std::vector<std::u16string> out;
    zwin::CComboBox& c = page_->Combo(id);
    for (int i = 0; i < c.GetCount(); ++i) {
      zwin::CString t;
      c.GetLBText(i, t);
      out.emplace_back(t.GetString());
    }
    return out;
  }
  // Text typed into the field, then the focus leaving it.
  void TypeAndLeave(int id, const char16_t* text) {
    Type(id, text);
    Notify(id, zwin::CBN_KILLFOCUS);
  }
  double Value(ZorInt64 type, ZorInt64 index = -2) {
    double v = 0.0;
    ZkelInquire(document_.contextId, index == -2 ? document_.selectedModel : index, type, &v);
    return v;
  }
  // A page client point of view pixel (col, row) (the view window's top-left is pixel 0, 0).
  zwin::POINT ViewPixel(int col, int row) {
    zwin::POINT p{col, row};
    zwin::MapWindowPoints(page_->ViewWindow(), page_->m_hWnd, &p, 1);
    return p;
  }
  void MoveTo(zwin::POINT client) {
    zwin::SendMessageW(page_->m_hWnd, zwin::WM_MOUSEMOVE, 0, zwin::MAKELPARAM(client.x, client.y));
  }
  void ClickAt(zwin::POINT client) {
    zwin::SendMessageW(page_->m_hWnd, zwin::WM_LBUTTONDOWN, zwin::MK_LBUTTON, zwin::MAKELPARAM(client.x, client.y));
  }
  static zwin::MSG KeyMessage(zwin::HWND to, zwin::UINT message, int vk, bool repeat) {
    zwin::MSG m;
    m.hwnd = to;
    m.message = message;
    m.wParam = static_cast<zwin::WPARAM>(vk);
    m.lParam = repeat ? (1LL << 30) : 0;
    return m;
  }
  // A key message offered to the page as the message loop offers it: the Shift key through the
  // page's pretranslation (it toggles the placement); true when the placement swallows the key
  // (the page answers it without its form view's keyboard handling).
  bool OfferKey(zwin::UINT message, int vk, bool repeat = false) {
    zwin::MSG m = KeyMessage(page_->m_hWnd, message, vk, repeat);
    if (vk == zwin::VK_SHIFT) return page_->PreTranslateMessage(&m) != zwin::FALSE;
    return page_->Placement().PreTranslateKey(m);
  }
  static zwin::POINT Cursor() {
    zwin::POINT p{};
    zwin::GetCursorPos(&p);
    return p;
  }
  // The cursor's position in page client coordinates.
  zwin::POINT CursorInPage() {
    zwin::POINT p = Cursor();
    zwin::ScreenToClient(page_->m_hWnd, &p);
    return p;
  }
  static bool Clipped(zwin::RECT* out = nullptr) {
    zwin::RECT r{};
    zwin::GetClipCursor(&r);
    if (out) *out = r;
    const int w = zwin::GetSystemMetrics(zwin::SM_CXSCREEN), h = zwin::GetSystemMetrics(zwin::SM_CYSCREEN);
    return !(r.left <= 0 && r.top <= 0 && r.right >= w && r.bottom >= h);
  }

  zwin::HINSTANCE previousResources_ = nullptr;
  CDoc document_;
  CAdvancedTestPane pane_;
  CModelControlAdvanced* page_ = nullptr;
  std::vector<ZorId> images_;
  CalibrationSet calibrations_;
};

}  // namespace zkeltest
