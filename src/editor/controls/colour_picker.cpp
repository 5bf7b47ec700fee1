// The colour button and its popup of named colours.
#include "editor/controls/colour_picker.h"

#include <algorithm>
#include <initializer_list>

#include "platform/ui/gdi.h"

using namespace zwin;

// The index in this table is the item number used throughout the popup: it fixes the cell (item
// 16, red, is row 2, column 0 with eight columns), the tooltip and the colour sent. Reordering the
// entries therefore moves the cells. MarkChosenItem takes the first match, so a repeated colour
// would mark only its first cell.
const CColourTableEntry kColourTable[kColourTableSize] = {
    {RGB(0, 0, 0), u"Black"},
    {RGB(165, 42, 0), u"Brown"},
    {RGB(0, 64, 64), u"Dark Olive Green"},
    {RGB(0, 85, 0), u"Dark Green"},
    {RGB(0, 0, 94), u"Dark Teal"},
    {RGB(0, 0, 139), u"Dark blue"},
    {RGB(75, 0, 130), u"Indigo"},
    {RGB(40, 40, 40), u"Dark grey"},
    {RGB(139, 0, 0), u"Dark red"},
    {RGB(255, 104, 32), u"Orange"},
    {RGB(139, 139, 0), u"Dark yellow"},
    {RGB(0, 147, 0), u"Green"},
    {RGB(56, 142, 142), u"Teal"},
    {RGB(0, 0, 255), u"Blue"},
    {RGB(123, 123, 192), u"Blue-grey"},
    {RGB(102, 102, 102), u"Grey - 40"},
    {RGB(255, 0, 0), u"Red"},
    {RGB(255, 173, 91), u"Light orange"},
    {RGB(50, 205, 50), u"Lime"},
    {RGB(60, 179, 113), u"Sea green"},
    {RGB(127, 255, 212), u"Aqua"},
    {RGB(125, 158, 192), u"Light blue"},
    {RGB(128, 0, 128), u"Violet"},
    {RGB(127, 127, 127), u"Grey - 50"},
    {RGB(255, 192, 203), u"Pink"},
    {RGB(255, 215, 0), u"Gold"},
    {RGB(255, 255, 0), u"Yellow"},
    {RGB(0, 255, 0), u"Bright green"},
    {RGB(64, 224, 208), u"Turquoise"},
    {RGB(192, 255, 255), u"Skyblue"},
    {RGB(72, 0, 72), u"Plum"},
    {RGB(192, 192, 192), u"Light grey"},
    {RGB(255, 228, 225), u"Rose"},
    {RGB(210, 180, 140), u"Tan"},
    {RGB(255, 255, 224), u"Light yellow"},
    {RGB(152, 251, 152), u"Pale green "},
    {RGB(175, 238, 238), u"Pale turquoise"},
    {RGB(104, 131, 139), u"Pale blue"},
    {RGB(230, 230, 250), u"Lavender"},
    {RGB(255, 255, 255), u"White"},
};

namespace {

constexpr int kCellSize = 18;
constexpr int kMinimumSwatch = 5;
constexpr int kColumns = 8;
// RDW_UPDATENOW repaints before the call returns, so the arrow changes at once and does not wait
// for the message loop.
constexpr DWORD kButtonRedraw = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;  // 0x105

void Shrink(RECT* r, int dx, int dy) {
  r->left += dx;
  r->top += dy;
  r->right -= dx;
  r->bottom -= dy;
}

void Offset(RECT* r, int dx, int dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// The right and bottom edges are outside, so a point on the border of two neighbouring cells
// belongs to just one of them.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

// ---- The button ----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CColourPicker, CButton)

BEGIN_MESSAGE_MAP(CColourPicker, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
ON_WM_CREATE()
ON_MESSAGE(kColourChosenMessage, OnPopupChosen)
ON_MESSAGE(kColourCancelledMessage, OnPopupCancelled)
ON_MESSAGE(kColourPreviewMessage, OnPopupPreview)
END_MESSAGE_MAP()

CColourPicker::CColourPicker()
    : m_fillColour(GetSysColor(COLOR_3DFACE)),
      m_textColour(GetSysColor(COLOR_BTNTEXT)),
      m_defaultText(u"Automatic"),
      m_customText(u"More Colours...") {}

CColourPicker::~CColourPicker() = default;

BOOL CColourPicker::PreCreateWindow(CREATESTRUCTW& cs) {
  // A picker made with Create is owner-drawn as one that subclasses a template's button.
  cs.style = static_cast<LONG>((static_cast<DWORD>(cs.style) & ~0xFu) | BS_OWNERDRAW);
  return CButton::PreCreateWindow(cs);
}

// A button taken over from a dialog template was created before this object was attached and sends
// it no WM_CREATE, so the layout is done here; OnCreate does it for a picker made with Create.
void CColourPicker::PreSubclassWindow() {
  ModifyStyle(0, BS_OWNERDRAW);
  CButton::PreSubclassWindow();
  LayoutButton();
}

int CColourPicker::OnCreate(CREATESTRUCTW* cs) {
  const int r = CButton::OnCreate(cs);
  if (r == -1) return -1;
  LayoutButton();
  return r;
}

// Sizes the button around a square arrow. With edges of 2 and scroll thumbs of 17 the arrow is 17,
// the height 17 + 2 * 2 = 21 and the least width 2 * (17 + 2) = 38. A wider button keeps its
// width, but the height is replaced.
void CColourPicker::LayoutButton() {
  const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
  const int arrow = std::max(std::max(5 * edgeX, GetSystemMetrics(SM_CXHTHUMB)),
                             std::max(5 * edgeY, GetSystemMetrics(SM_CYVTHUMB)));
  RECT r;
  GetWindowRect(&r);
  POINT topLeft{r.left, r.top};
  // MoveWindow places a child in its parent's client coordinates, while GetWindowRect gives screen
  // coordinates.
  if (HWND parent = zwin::GetParent(m_hWnd); parent && (GetStyle() & WS_CHILD)) zwin::ScreenToClient(parent, &topLeft);
  const int width = std::max(2 * (arrow + edgeX), Width(r));
  MoveWindow(topLeft.x, topLeft.y, width, arrow + 2 * edgeY, TRUE);
  RECT client;
  GetClientRect(&client);
  // Read after the move, because the arrow is placed from the new right edge. DrawItem relies on
  // this rectangle both for the arrow and for the space it leaves to the colour.
  m_arrowRect = {client.right - arrow - edgeX, client.top + edgeY, client.right - edgeX, client.bottom - edgeY};
}

// Paints the arrow, the sunken edge, the colour, the text and the focus frame in that order. The
// rectangle r shrinks on the way, so each step draws inside the one before.
void CColourPicker::DrawItem(DRAWITEMSTRUCT* dis) {
  if (!dis) return;
  CDC dc;
  dc.Attach(dis->hDC);
  UINT state = dis->itemState;
  // The button itself is no longer pressed while the popup is open; this keeps the arrow pushed
  // until EndPopup clears the flag.
  if (m_popupOpen) state |= ODS_SELECTED;
  const bool disabled = (state & ODS_DISABLED) != 0;

  UINT arrowState = DFCS_SCROLLDOWN;
  if (state & ODS_SELECTED) arrowState |= DFCS_PUSHED;
  if (disabled) arrowState |= DFCS_INACTIVE;
  RECT arrow = m_arrowRect;
  dc.DrawFrameControl(&arrow, DFC_SCROLL, arrowState);

  RECT r = dis->rcItem;
  dc.DrawEdge(&r, EDGE_SUNKEN, BF_RECT);
  Shrink(&r, GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
  // The arrow's width is taken off, so the fill and the centred text stay clear of it.
  r.right -= Width(m_arrowRect);

  // A disabled button hides its colour, and the automatic colour is a marker that cannot be
  // painted, so both use the face colour.
  const COLORREF fill = disabled || m_fillColour == kAutomaticColour ? GetSysColor(COLOR_3DFACE) : m_fillColour;
  CBrush brush(fill);
  CGdiObject* oldPen = dc.SelectStockObject(NULL_PEN);
  CBrush* oldBrush = dc.SelectObject(&brush);
  dc.Rectangle(&r);
  // The brush has to leave the device context before its destructor runs, because GDI does not
  // delete an object that is still selected.
  if (oldBrush) dc.SelectObject(oldBrush);
  if (oldPen) dc.SelectObject(oldPen);

  const CString text = GetWindowText();
  if (!text.IsEmpty()) {
    constexpr UINT kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    dc.SetBkMode(TRANSPARENT);
    if (disabled) {
      // Disabled text looks engraved: a light copy one pixel down and to the right, then the dark
      // copy over it.
      RECT raised = r;
      Offset(&raised, 1, 1);
      dc.SetTextColor(GetSysColor(COLOR_3DHILIGHT));
      dc.DrawText(text, &raised, kFormat);
      dc.SetTextColor(GetSysColor(COLOR_3DSHADOW));
      dc.DrawText(text, &r, kFormat);
    } else {
      dc.SetTextColor(m_textColour == kAutomaticColour ? RGB(0, 0, 0) : m_textColour);
      dc.DrawText(text, &r, kFormat);
    }
  }
  if (state & ODS_FOCUS) {
    Shrink(&r, 1, 1);
    dc.DrawFocusRect(&r);
  }
  // The device context belongs to the sender of the draw message; without Detach the CDC
  // destructor would delete it.
  dc.Detach();
}

// Works before the window exists too: the colour is stored and painted later. With a window the
// parent is told on every call, including calls from the program itself, so a parent that answers
// kColourSetMessage with SetColour would recurse.
void CColourPicker::SetColour(COLORREF colour) {
  m_fillColour = colour;
  if (!m_hWnd || !IsWindow(m_hWnd)) return;
  RedrawWindow(nullptr, nullptr, kButtonRedraw);
  SendToParent(kColourSetMessage, colour);
}

// The colour travels in wParam and the control id in lParam, so one parent handler can serve
// several pickers. The send is synchronous.
void CColourPicker::SendToParent(UINT message, COLORREF colour) {
  HWND parent = zwin::GetParent(m_hWnd);
  if (parent) SendMessageW(parent, message, colour, static_cast<LPARAM>(GetDlgCtrlID()));
}

// Opens the popup with its top left corner at the button's bottom left corner. The pointer is not
// kept: once its window exists, the popup deletes itself when that window is destroyed.
BOOL CColourPicker::OnClicked() {
  m_popupOpen = TRUE;
  RECT r;
  GetWindowRect(&r);
  auto* popup = new CColourPickerPopup(POINT{r.left, r.bottom}, m_fillColour, this, m_defaultText, m_customText);
  if (!popup->GetSafeHwnd()) {
    // No window: the object would never be released and the arrow would stay pushed.
    delete popup;
    m_popupOpen = FALSE;
  }
  RedrawWindow(nullptr, nullptr, kButtonRedraw);
  // TRUE ends the reflected notification here, so the parent does not also receive BN_CLICKED.
  return TRUE;
}

// Common end of a choice and a cancel. The parent receives three messages in this order: the
// colour set, the popup closed, then chosen or cancelled.
void CColourPicker::EndPopup(UINT message, COLORREF colour) {
  // Cleared before SetColour, whose redraw would otherwise show the arrow still pushed.
  m_popupOpen = FALSE;
  SetColour(colour);
  SendToParent(kColourPopupClosedMessage, colour);
  SendToParent(message, colour);
}

LRESULT CColourPicker::OnPopupChosen(WPARAM colour, LPARAM) {
  EndPopup(kColourChosenMessage, static_cast<COLORREF>(colour));
  return TRUE;
}

// The popup sends the colour it was opened with, so the button returns to that colour by the same
// path as a choice.
LRESULT CColourPicker::OnPopupCancelled(WPARAM colour, LPARAM) {
  EndPopup(kColourCancelledMessage, static_cast<COLORREF>(colour));
  return TRUE;
}

// A preview is only passed on; the button's own colour does not change until the popup ends.
LRESULT CColourPicker::OnPopupPreview(WPARAM colour, LPARAM) {
  SendToParent(kColourPreviewMessage, static_cast<COLORREF>(colour));
  return TRUE;
}

// ---- The popup -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColourPickerPopup, CWnd)
ON_WM_LBUTTONUP()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_QUERYNEWPALETTE()
ON_WM_PALETTECHANGED()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CColourPickerPopup::CColourPickerPopup(POINT point, COLORREF colour, CWnd* owner, const char16_t* defaultText,
                                       const char16_t* customText)
    : m_itemCount(kColourTableSize),
      m_columns(kColumns),
      m_rows((kColourTableSize + kColumns - 1) / kColumns),
      m_margin(GetSystemMetrics(SM_CXEDGE)),
      m_initialColour(colour),
      m_currentColour(colour),
      m_owner(owner) {
  // Leaves room for a swatch of at least 5 pixels inside the margins and a one-pixel gap on each
  // side. With a margin of 2, 18 - 4 - 2 = 12 is enough and the cell stays 18; with a margin of 6
  // only 4 would remain, so the cell becomes 12 + 5 + 2 = 19.
  m_cellSize = kCellSize - 2 * m_margin - 2 < kMinimumSwatch ? 2 * m_margin + kMinimumSwatch + 2 : kCellSize;
  NONCLIENTMETRICSW metrics;
  metrics.cbSize = sizeof(NONCLIENTMETRICSW);
  // If the metrics cannot be read, m_font stays empty, and both LayOut and PaintBox then use the
  // font of the device context.
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(NONCLIENTMETRICSW), &metrics, 0))
    m_font.CreateFontIndirect(&metrics.lfMessageFont);
  LOGPALETTE palette;
  palette.palNumEntries = static_cast<WORD>(kColourTableSize);
  for (const CColourTableEntry& e : kColourTable)
    palette.palPalEntry.push_back(PALETTEENTRY{GetRValue(e.colour), GetGValue(e.colour), GetBValue(e.colour), 0});
  m_palette.CreatePalette(&palette);
  m_defaultText = defaultText ? defaultText : u"";
  m_customText = customText ? customText : u"";
  // The window is made inside the constructor, so the creator must test GetSafeHwnd afterwards to
  // learn whether it worked.
  CreatePopupWindow(point);
}

CColourPickerPopup::~CColourPickerPopup() = default;

// The popup owns itself only after its window was made. When creation fails the flag is still
// false and OnClicked deletes the object, so it is not deleted twice.
void CColourPickerPopup::PostNcDestroy() {
  if (m_windowMade) delete this;
}

void CColourPickerPopup::CreatePopupWindow(POINT point) {
  const char16_t* windowClass = AfxRegisterWndClass(CS_SAVEBITS | CS_CLASSDC | CS_HREDRAW | CS_VREDRAW, nullptr,
                                                    HandleFromValue<HBRUSH>(COLOR_BTNFACE + 1), nullptr);
  // The size of 100 by 100 is temporary; LayOut needs a window to measure text and then sets the
  // real size.
  if (!CreateEx(0, windowClass, u"", WS_POPUP | WS_VISIBLE, point.x, point.y, 100, 100,
                m_owner ? m_owner->GetSafeHwnd() : nullptr, nullptr))
    return;
  m_windowMade = true;
  // LayOut has to come first, since the tooltips take their rectangles from the boxes and cells it
  // places.
  LayOut();
  AddToolTips();
  MarkChosenItem();
  // With the mouse captured, a click outside the popup still arrives at OnLButtonUp, which treats
  // it as a cancel.
  SetCapture();
}

// Stacks the default box, the cells and the custom box, and then keeps the window on the screen.
// With a margin of 2, cells of 18 and 40 colours in 8 columns, the cells alone need 148 by 94.
// Text 15 high gives a textHeight of 25, so the default box is 27 high and the window grows to
// 125; the custom box starts there and brings it to 156.
void CColourPickerPopup::LayOut() {
  const int m = static_cast<int>(m_margin), c = static_cast<int>(m_cellSize);
  int textWidth = 0, textHeight = 0;
  if (HasDefaultBox() || HasCustomBox()) {
    CClientDC dc(this);
    CFont* old = m_font.GetSafeHandle() ? dc.SelectObject(&m_font) : nullptr;
    const SIZE a = dc.GetTextExtent(m_defaultText), b = dc.GetTextExtent(m_customText);
    if (old) dc.SelectObject(old);
    // Both captions are measured together, so the two boxes get the same height and the window
    // fits the wider caption.
    textWidth = std::max(a.cx, b.cx) + 2 * m;
    textHeight = std::max(a.cy, b.cy) + 4 * m + 2;
  }
  RECT now;
  GetWindowRect(&now);
  m_windowRect = {now.left, now.top, now.left + static_cast<int>(m_columns) * c + 2 * m,
                  now.top + static_cast<int>(m_rows) * c + 2 * m};
  if (HasDefaultBox()) {
    // Only the window and the boxes widen for a long caption; the cells keep their size and stay
    // at the left.
    if (textWidth > Width(m_windowRect)) m_windowRect.right = m_windowRect.left + textWidth;
    m_defaultBoxRect = {m, m, Width(m_windowRect) - m, 2 * m + textHeight};
    m_windowRect.bottom += Height(m_defaultBoxRect) + 2 * m;
  }
  if (HasCustomBox()) {
    if (textWidth > Width(m_windowRect)) m_windowRect.right = m_windowRect.left + textWidth;
    // Taken before the window grows for this box, so the box starts where the part above it ends.
    const int top = Height(m_windowRect);
    m_customBoxRect = {m, top, Width(m_windowRect) - m, top + m + textHeight};
    m_windowRect.bottom += Height(m_customBoxRect) + 2 * m;
  }
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  if (m_windowRect.right > screenWidth) Offset(&m_windowRect, screenWidth - m_windowRect.right, 0);
  // Done after the right edge, so that a popup wider than the screen keeps its left side visible.
  if (m_windowRect.left < 0) Offset(&m_windowRect, -m_windowRect.left, 0);
  if (m_windowRect.bottom > screenHeight) {
    RECT owner{0, 0, 0, 0};
    if (m_owner && m_owner->GetSafeHwnd()) m_owner->GetWindowRect(&owner);
    // Moves the popup from below the button to above it. A button from 1000 to 1021 and a popup
    // 156 high give a shift of 177, so the popup runs from 844 to 1000 and leaves the button
    // uncovered.
    Offset(&m_windowRect, 0, -(Height(m_windowRect) + Height(owner)));
  }
  MoveWindow(&m_windowRect, TRUE);
}

void CColourPickerPopup::AddToolTips() {
  // Without tooltips the popup still works; only the colour names are absent, and
  // PreTranslateMessage tests for the window before relaying.
  if (!m_toolTip.Create(this)) return;
  for (std::int64_t i = 0; i < m_itemCount; ++i) {
    RECT r;
    if (GetItemRect(i, &r)) m_toolTip.AddTool(this, kColourTable[i].name, &r, 1);
  }
}

// Finds the item for the colour the popup was opened with. The automatic colour means the default
// box if there is one. Otherwise the table is searched, and a colour not in it, such as RGB(1, 2,
// 3), marks the custom box, or nothing when there is no such box.
void CColourPickerPopup::MarkChosenItem() {
  if (m_initialColour == kAutomaticColour && HasDefaultBox()) {
    m_chosenItem = kDefaultColourItem;
    return;
  }
  m_chosenItem = kNoColourItem;
  for (std::int64_t i = 0; i < m_itemCount; ++i)
    if (kColourTable[i].colour == m_initialColour) {
      m_chosenItem = i;
      return;
    }
  if (HasCustomBox()) m_chosenItem = kCustomColourItem;
}

// A box counts as an item only when the popup has it, so callers can pass either box id without
// testing for the box first.
bool CColourPickerPopup::IsItem(std::int64_t item) const {
  if (item == kDefaultColourItem) return HasDefaultBox();
  if (item == kCustomColourItem) return HasCustomBox();
  return item >= 0 && item < m_itemCount;
}

// Gives the rectangle in client coordinates. It returns false and leaves rect untouched for an
// item that does not exist.
bool CColourPickerPopup::GetItemRect(std::int64_t item, RECT* rect) const {
  if (!rect || !IsItem(item)) return false;
  if (item == kDefaultColourItem) {
    *rect = m_defaultBoxRect;
    return true;
  }
  if (item == kCustomColourItem) {
    *rect = m_customBoxRect;
    return true;
  }
  const int c = static_cast<int>(m_cellSize), m = static_cast<int>(m_margin);
  const int row = static_cast<int>(item / m_columns), column = static_cast<int>(item % m_columns);
  // The cells begin below the default box when there is one. With a margin of 2, cells of 18 and a
  // box 27 high, item 16 (row 2, column 0) has its top at 36 + 2 + 29 = 67 and its left at 2.
  const int top = row * c + m + (HasDefaultBox() ? Height(m_defaultBoxRect) + m : 0);
  *rect = {column * c + m, top, column * c + m + c, top + c};
  return true;
}

// Reverses RowOf and ColumnOf: row 2, column 0 gives item 16. A box has no cell position, so its
// id stands for both its row and its column.
std::int64_t CColourPickerPopup::ItemAt(std::int64_t row, std::int64_t column) const {
  if (row == kCustomColourItem || column == kCustomColourItem) return HasCustomBox() ? kCustomColourItem : kNoColourItem;
  if (row == kDefaultColourItem || column == kDefaultColourItem)
    return HasDefaultBox() ? kDefaultColourItem : kNoColourItem;
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return kNoColourItem;
  const std::int64_t item = row * m_columns + column;
  // The last row may be partly filled, so a position inside the grid can still lie past the last
  // colour.
  return item < m_itemCount ? item : kNoColourItem;
}

std::int64_t CColourPickerPopup::RowOf(std::int64_t item) const {
  if (item == kDefaultColourItem || item == kCustomColourItem) return IsItem(item) ? item : kNoColourItem;
  return item >= 0 && item < m_itemCount ? item / m_columns : kNoColourItem;
}

std::int64_t CColourPickerPopup::ColumnOf(std::int64_t item) const {
  if (item == kDefaultColourItem || item == kCustomColourItem) return IsItem(item) ? item : kNoColourItem;
  return item >= 0 && item < m_itemCount ? item % m_columns : kNoColourItem;
}

void CColourPickerPopup::RepaintItem(std::int64_t item) {
  RECT r;
  if (!m_hWnd || !GetItemRect(item, &r)) return;
  // No erase is asked for, because the painting fills the item's background itself and erasing
  // first would flicker.
  InvalidateRect(&r, FALSE);
  UpdateWindow();
}

// Moves the highlight and lets the owner preview the colour under it. Mouse and arrow keys both
// come through here, so m_currentColour follows the last cell or default box highlighted, and
// FinishSelection sends that value.
void CColourPickerPopup::HighlightItem(std::int64_t item) {
  const std::int64_t previous = m_highlightedItem;
  if (IsItem(previous)) {
    // Cleared before the repaint, since PaintItemEdge compares with this field and would draw the
    // old item raised again.
    m_highlightedItem = kNoColourItem;
    RepaintItem(previous);
  }
  m_highlightedItem = item;
  RepaintItem(item);
  COLORREF preview = m_currentColour;
  if (item >= 0 && item < m_itemCount) {
    preview = kColourTable[item].colour;
    m_currentColour = preview;
  } else if (item == kDefaultColourItem) {
    preview = kAutomaticColour;
    m_currentColour = preview;
  } else if (item == kCustomColourItem) {
    // The custom box has no colour of its own yet, so the opening colour is previewed and
    // m_currentColour is left alone.
    preview = m_initialColour;
  }
  if (m_owner && m_owner->GetSafeHwnd()) m_owner->SendMessage(kColourPreviewMessage, preview, 0);
}

BOOL CColourPickerPopup::PreTranslateMessage(MSG* msg) {
  // The tooltip control learns of mouse moves only through the messages relayed to it.
  if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(msg);
  // While the colour dialog runs the mouse is the dialog's.
  if (!m_colourDialogOpen && m_hWnd && GetCapture() != m_hWnd) SetCapture();
  return CWnd::PreTranslateMessage(msg);
}

// Looks for the item under the pointer, boxes first. Over a margin nothing is found and the last
// highlight stays.
void CColourPickerPopup::OnMouseMove(UINT flags, POINT point) {
  std::int64_t found = kNoColourItem;
  RECT r;
  if (GetItemRect(kCustomColourItem, &r) && Contains(r, point)) {
    found = kCustomColourItem;
  } else if (GetItemRect(kDefaultColourItem, &r) && Contains(r, point)) {
    found = kDefaultColourItem;
  } else {
    for (std::int64_t i = 0; i < m_itemCount; ++i)
      if (GetItemRect(i, &r) && Contains(r, point)) {
        found = i;
        break;
      }
  }
  // Testing for a change avoids a repaint and a preview message for each move within the same
  // item.
  if (found != kNoColourItem && found != m_highlightedItem) HighlightItem(found);
  CWnd::OnMouseMove(flags, point);
}

void CColourPickerPopup::OnLButtonUp(UINT flags, POINT point) {
  CWnd::OnLButtonUp(flags, point);
  // The message position is in screen coordinates, like m_windowRect. The signed macros matter on
  // a monitor left of or above the primary one, where coordinates are negative.
  const DWORD position = GetMessagePos();
  const POINT at{GET_X_LPARAM(static_cast<LPARAM>(position)), GET_Y_LPARAM(static_cast<LPARAM>(position))};
  // A release on a margin inside the window also counts as a choice and takes the item highlighted
  // last.
  if (Contains(m_windowRect, at)) FinishSelection(kColourChosenMessage);
  else Cancel();
}

// Gives the item an arrow key leads to, wrapping through the boxes that exist. With 40 colours in
// 8 columns, Down from 20 gives 28, while Down from 35 would give 43, so it goes to the custom
// box, else the default box, else cell 0. With nothing highlighted, the last return of each case
// picks the start.
std::int64_t CColourPickerPopup::NextItem(UINT key) const {
  const std::int64_t now = m_highlightedItem, last = m_itemCount - 1;
  const bool cell = now >= 0 && now < m_itemCount;
  // Takes the first target that is present. Cell numbers are accepted without a test, and every
  // list passed in ends with one, so the search always finds an item.
  auto first = [this](std::initializer_list<std::int64_t> targets) {
    for (std::int64_t t : targets)
      if (t >= 0 || IsItem(t)) return t;
    return kNoColourItem;
  };
  switch (key) {
    case VK_RIGHT:
      if (now == kDefaultColourItem) return 0;
      if (cell) return now < last ? now + 1 : first({kCustomColourItem, kDefaultColourItem, 0});
      if (now == kCustomColourItem) return first({kDefaultColourItem, 0});
      return first({kCustomColourItem, kDefaultColourItem, 0});
    case VK_LEFT:
      if (now == kDefaultColourItem) return first({kCustomColourItem, last});
      if (cell) return now > 0 ? now - 1 : first({kDefaultColourItem, kCustomColourItem, last});
      if (now == kCustomColourItem) return last;
      return first({kDefaultColourItem, kCustomColourItem, last});
    case VK_DOWN:
      if (now == kDefaultColourItem) return 0;
      if (cell) return now + m_columns <= last ? now + m_columns : first({kCustomColourItem, kDefaultColourItem, 0});
      if (now == kCustomColourItem) return first({kDefaultColourItem, 0});
      return first({kCustomColourItem, kDefaultColourItem, 0});
    case VK_UP:
      if (now == kDefaultColourItem) return first({kCustomColourItem, last});
      if (cell) return now >= m_columns ? now - m_columns : first({kDefaultColourItem, kCustomColourItem, last});
      if (now == kCustomColourItem) return last;
      return first({kDefaultColourItem, kCustomColourItem, last});
    default: return kNoColourItem;
  }
}

void CColourPickerPopup::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  switch (key) {
    case VK_ESCAPE: Cancel(); return;
    // Enter and Space act like a click on the highlighted item, so on the custom box they open the
    // colour dialog.
    case VK_RETURN:
    case VK_SPACE: FinishSelection(kColourChosenMessage); return;
    case VK_RIGHT:
    case VK_LEFT:
    case VK_DOWN:
    case VK_UP: HighlightItem(NextItem(key)); return;
    default: CWnd::OnKeyDown(key, repeat, flags);
  }
}

// Puts the opening colour back, both here and in the owner, and closes the popup.
void CColourPickerPopup::Cancel() {
  ReleaseCapture();
  m_currentColour = m_initialColour;
  if (m_owner && m_owner->GetSafeHwnd()) m_owner->SendMessage(kColourCancelledMessage, m_initialColour, 0);
  // DestroyWindow leads to PostNcDestroy, which deletes this object, so nothing may touch a member
  // after it. While the colour dialog is open the window must stay, because FinishSelection is
  // still running on this object.
  if (!m_colourDialogOpen) DestroyWindow();
}

// Closes the popup with a result. A choice on the custom box first asks the colour dialog, and
// leaving that dialog without OK turns the choice into a cancel.
void CColourPickerPopup::FinishSelection(UINT message) {
  // The capture goes first, so that the colour dialog can receive the mouse.
  ReleaseCapture();
  if (message == kColourChosenMessage && m_highlightedItem == kCustomColourItem) {
    // While set, PreTranslateMessage does not take the capture back and Cancel does not destroy
    // the window that is the dialog's parent.
    m_colourDialogOpen = TRUE;
    CColorDialog dialog(m_initialColour, CC_FULLOPEN | CC_ANYCOLOR, this);
    if (dialog.DoModal() == IDOK) m_currentColour = dialog.GetColor();
    else message = kColourCancelledMessage;
    m_colourDialogOpen = FALSE;
  }
  if (message == kColourCancelledMessage) m_currentColour = m_initialColour;
  // The owner is told before the window goes, since the colour is a member of the object that
  // DestroyWindow deletes.
  if (m_owner && m_owner->GetSafeHwnd()) m_owner->SendMessage(message, m_currentColour, 0);
  if (!m_colourDialogOpen) DestroyWindow();
}

// ---- Painting the popup --------------------------------------------------------------------------

void CColourPickerPopup::OnPaint() {
  CPaintDC dc(this);
  if (HasDefaultBox()) PaintItem(dc, kDefaultColourItem);
  for (std::int64_t i = 0; i < m_itemCount; ++i) PaintItem(dc, i);
  if (HasCustomBox()) PaintItem(dc, kCustomColourItem);
  RECT client;
  GetClientRect(&client);
  // Drawn last, so the items cannot paint over the window's raised edge.
  dc.DrawEdge(&client, EDGE_RAISED, BF_RECT);
}

void CColourPickerPopup::PaintItem(CDC& dc, std::int64_t item) {
  if (item >= 0) PaintCell(dc, item);
  else PaintBox(dc, item);
}

// The highlight wins when an item is both highlighted and chosen; the sunken edge returns once the
// highlight moves on.
void CColourPickerPopup::PaintItemEdge(CDC& dc, RECT* rect, std::int64_t item) {
  if (item == m_highlightedItem) dc.DrawEdge(rect, BDR_RAISEDINNER, BF_RECT);
  else if (item == m_chosenItem) dc.DrawEdge(rect, BDR_SUNKENOUTER, BF_RECT);
}

void CColourPickerPopup::PaintCell(CDC& dc, std::int64_t item) {
  RECT r;
  if (!GetItemRect(item, &r)) return;
  CPalette* oldPalette = nullptr;
  // Only displays with a colour palette need it selected and realized; on others the colours are
  // drawn directly.
  const bool paletteDevice = (GetDeviceCaps(dc.m_hDC, RASTERCAPS) & RC_PALETTE) != 0;
  if (paletteDevice && m_palette.GetSafeHandle()) {
    oldPalette = dc.SelectPalette(&m_palette, FALSE);
    dc.RealizePalette();
  }
  // The lighter background marks the chosen cell only while it is not highlighted, matching the
  // edge drawn by PaintItemEdge.
  const bool chosenOnly = item == m_chosenItem && item != m_highlightedItem;
  dc.FillSolidRect(&r, GetSysColor(chosenOnly ? COLOR_3DHILIGHT : COLOR_3DFACE));
  PaintItemEdge(dc, &r, item);
  // The gap leaves room for the edge around the swatch: a margin of 2 gives 3 on each side, so an
  // 18-pixel cell holds a 12-pixel swatch.
  const int inset = static_cast<int>(m_margin) + 1;
  Shrink(&r, inset, inset);
  const COLORREF colour = kColourTable[item].colour;
  CPen pen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
  // PALETTERGB makes GDI match the colour against the realized palette rather than the system's
  // fixed colours.
  CBrush brush(PALETTERGB(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
  CPen* oldPen = dc.SelectObject(&pen);
  CBrush* oldBrush = dc.SelectObject(&brush);
  dc.Rectangle(&r);
  // The pen and brush are local, so the old ones go back before these are destroyed.
  if (oldBrush) dc.SelectObject(oldBrush);
  if (oldPen) dc.SelectObject(oldPen);
  if (oldPalette) dc.SelectPalette(oldPalette, FALSE);
}

// Paints the default or the custom box. The custom box has an etched line above it to set it off
// from the cells, while the default box has a frame inside it.
void CColourPickerPopup::PaintBox(CDC& dc, std::int64_t item) {
  RECT r;
  if (!GetItemRect(item, &r)) return;
  const int m = static_cast<int>(m_margin);
  const bool custom = item == kCustomColourItem;
  if (custom) {
    const RECT box = r;
    // The strip above this new top is kept for the separator line.
    r.top += 2 * m;
    dc.FillSolidRect(&r, GetSysColor(COLOR_3DFACE));
    // The line is inset by two margins at each end: a box from 2 to 146 with a margin of 2 gets a
    // line from 6 to 142.
    const int left = box.left + 2 * m, right = left + Width(box) - 4 * m;
    CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW)), light(PS_SOLID, 1, GetSysColor(COLOR_3DHILIGHT));
    CPen* oldPen = dc.SelectObject(&shadow);
    dc.MoveTo(left, box.top);
    dc.LineTo(right, box.top);
    // The pen returned here is the shadow pen, so it is ignored; oldPen already holds the one to
    // restore.
    dc.SelectObject(&light);
    dc.MoveTo(left, box.top + 1);
    dc.LineTo(right, box.top + 1);
    if (oldPen) dc.SelectObject(oldPen);
  } else {
    dc.FillSolidRect(&r, GetSysColor(COLOR_3DFACE));
  }
  Shrink(&r, 1, 1);
  const bool chosenOnly = item == m_chosenItem && item != m_highlightedItem;
  dc.FillSolidRect(&r, GetSysColor(chosenOnly ? COLOR_3DLIGHT : COLOR_3DFACE));
  if (!custom) {
    RECT frame = r;
    Shrink(&frame, 2 * m, 2 * m);
    CBrush shadow(GetSysColor(COLOR_3DSHADOW));
    dc.FrameRect(&frame, &shadow);
  }
  PaintItemEdge(dc, &r, item);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
  CFont* oldFont = m_font.GetSafeHandle() ? dc.SelectObject(&m_font) : nullptr;
  dc.DrawText(custom ? m_customText : m_defaultText, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont) dc.SelectObject(oldFont);
}

// The repaint makes PaintCell select and realize the palette again now that this window may set
// the colours.
BOOL CColourPickerPopup::OnQueryNewPalette() {
  Invalidate(TRUE);
  return CWnd::OnQueryNewPalette();
}

void CColourPickerPopup::OnPaletteChanged(CWnd* changer) {
  CWnd::OnPaletteChanged(changer);
  // A change made by this window itself is skipped, because the repaint would realize the palette
  // again and could repeat the message without end.
  if (!changer || changer->GetSafeHwnd() != m_hWnd) Invalidate();
}

// Losing the focus frees the mouse for other windows but does not close the popup.
void CColourPickerPopup::OnKillFocus(CWnd* next) {
  CWnd::OnKillFocus(next);
  ReleaseCapture();
}
