// The colour button of the mask page and its drop-down: an owner-drawn push button that shows a
// swatch and an arrow, and a borderless popup with 40 named colours, an "Automatic" box above them
// and a "More Colours..." box below them that opens the colour dialog. The popup reports to the
// button, the button to its parent, by window messages sent with SendMessage.
#pragma once
#include <cstdint>

#include "platform/mfc/afxwin.h"

// Messages: from the popup to the picker wParam is the colour and lParam 0; from the picker to its
// parent wParam is the colour and lParam the picker's control id.
inline constexpr zwin::UINT kColourPreviewMessage = zwin::WM_USER + 1001;  // another item is highlighted
inline constexpr zwin::UINT kColourSetMessage = zwin::WM_USER + 1002;      // the picker's colour was set
inline constexpr zwin::UINT kColourPopupClosedMessage = zwin::WM_USER + 1003;  // before chosen or cancelled
inline constexpr zwin::UINT kColourChosenMessage = zwin::WM_USER + 1004;
inline constexpr zwin::UINT kColourCancelledMessage = zwin::WM_USER + 1005;

// The automatic colour, the "Automatic" box's.
inline constexpr zwin::COLORREF kAutomaticColour = zwin::CLR_DEFAULT;

// Item codes of the popup: 0 to 39 the colour cells.
inline constexpr std::int64_t kNoColourItem = -1;
inline constexpr std::int64_t kCustomColourItem = -2;   // "More Colours..."
inline constexpr std::int64_t kDefaultColourItem = -3;  // "Automatic"

struct CColourTableEntry {
  zwin::COLORREF colour;
  const char16_t* name;
};
inline constexpr int kColourTableSize = 40;
extern const CColourTableEntry kColourTable[kColourTableSize];

class CColourPicker : public zwin::CButton {
  DECLARE_DYNCREATE(CColourPicker)

 public:
  CColourPicker();
  ~CColourPicker() override;

  // Stores the colour, redraws the button and tells the parent (kColourSetMessage).
  void SetColour(zwin::COLORREF colour);
  zwin::COLORREF GetColour() const { return m_fillColour; }
  bool IsPopupOpen() const { return m_popupOpen != 0; }
  const zwin::RECT& GetArrowRect() const { return m_arrowRect; }

  void PreSubclassWindow() override;
  void DrawItem(zwin::DRAWITEMSTRUCT* dis) override;
  zwin::BOOL PreCreateWindow(zwin::CREATESTRUCTW& cs) override;

  int OnCreate(zwin::CREATESTRUCTW* cs);
  zwin::BOOL OnClicked();
  zwin::LRESULT OnPopupChosen(zwin::WPARAM colour, zwin::LPARAM);
  zwin::LRESULT OnPopupCancelled(zwin::WPARAM colour, zwin::LPARAM);
  zwin::LRESULT OnPopupPreview(zwin::WPARAM colour, zwin::LPARAM);

 private:
  void LayoutButton();
  void EndPopup(zwin::UINT message, zwin::COLORREF colour);
  void SendToParent(zwin::UINT message, zwin::COLORREF colour);

  zwin::BOOL m_popupOpen = 0;
  zwin::COLORREF m_fillColour;
  zwin::COLORREF m_textColour;
  zwin::RECT m_arrowRect{0, 0, 0, 0};
  zwin::CString m_defaultText;
  zwin::CString m_customText;

  DECLARE_MESSAGE_MAP()
};

class CColourPickerPopup : public zwin::CWnd {
 public:
  // Opens at the point (screen coordinates) with the colour; the owner receives the messages. An
  // empty or null text leaves its box out. The object deletes itself when its window goes; when
  // the window cannot be made GetSafeHwnd() is null and the caller deletes it.
  CColourPickerPopup(zwin::POINT point, zwin::COLORREF colour, zwin::CWnd* owner, const char16_t* defaultText,
                     const char16_t* customText);
  ~CColourPickerPopup() override;

  std::int64_t GetCellSize() const { return m_cellSize; }
  std::int64_t GetMargin() const { return m_margin; }
  std::int64_t GetHighlightedItem() const { return m_highlightedItem; }
  std::int64_t GetChosenItem() const { return m_chosenItem; }
  zwin::COLORREF GetCurrentColour() const { return m_currentColour; }
  zwin::HWND GetToolTipWindow() const { return m_toolTip.m_hWnd; }
  // The item's rectangle in client coordinates; false for a code without one.
  bool GetItemRect(std::int64_t item, zwin::RECT* rect) const;
  // The item at a row and column of the grid; the box codes stand for themselves.
  std::int64_t ItemAt(std::int64_t row, std::int64_t column) const;
  std::int64_t RowOf(std::int64_t item) const;
  std::int64_t ColumnOf(std::int64_t item) const;
  void HighlightItem(std::int64_t item);

  zwin::BOOL PreTranslateMessage(zwin::MSG* msg) override;
  void PostNcDestroy() override;

  void OnLButtonUp(zwin::UINT flags, zwin::POINT point);
  void OnPaint();
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);
  void OnKeyDown(zwin::UINT key, zwin::UINT repeat, zwin::UINT flags);
  zwin::BOOL OnQueryNewPalette();
  void OnPaletteChanged(zwin::CWnd* changer);
  void OnKillFocus(zwin::CWnd* next);

 private:
  bool HasDefaultBox() const { return !m_defaultText.IsEmpty(); }
  bool HasCustomBox() const { return !m_customText.IsEmpty(); }
  bool IsItem(std::int64_t item) const;
  void CreatePopupWindow(zwin::POINT point);
  void LayOut();
  void AddToolTips();
  void MarkChosenItem();
  std::int64_t NextItem(zwin::UINT key) const;
  void Cancel();
  void FinishSelection(zwin::UINT message);
  void RepaintItem(std::int64_t item);
  void PaintItem(zwin::CDC& dc, std::int64_t item);
  void PaintCell(zwin::CDC& dc, std::int64_t item);
  void PaintBox(zwin::CDC& dc, std::int64_t item);
  void PaintItemEdge(zwin::CDC& dc, zwin::RECT* rect, std::int64_t item);

  std::int64_t m_itemCount;
  std::int64_t m_columns;
  std::int64_t m_rows;
  std::int64_t m_cellSize;
  std::int64_t m_margin;
  std::int64_t m_highlightedItem = kNoColourItem;
  std::int64_t m_chosenItem = kNoColourItem;
  zwin::CString m_defaultText;
  zwin::CString m_customText;
  zwin::RECT m_customBoxRect{0, 0, 0, 0};
  zwin::RECT m_defaultBoxRect{0, 0, 0, 0};
  zwin::RECT m_windowRect{0, 0, 0, 0};
  zwin::CFont m_font;
  zwin::CPalette m_palette;
  zwin::COLORREF m_initialColour;
  zwin::COLORREF m_currentColour;
  zwin::CToolTipCtrl m_toolTip;
  zwin::CWnd* m_owner;
  zwin::BOOL m_colourDialogOpen = 0;
  bool m_windowMade = false;  // only a popup whose window existed deletes itself

  DECLARE_MESSAGE_MAP()
};
