/*
 * Runs a family of modal dialogs from one table whose rows hold a dialog's template, control ids
 * and starting values. When a field loses the focus, its text is read, parsed, corrected against
 * the other stored values and stored through StoreValue, and the sketch is redrawn from the stored
 * numbers; the polarity list follows a similar path. A field's position in its row is also its
 * index in m_texts, m_values and the sketch labels, so these orders must change together. OK
 * checks the sizes once more before it ends the dialog. The derived classes at the end add only a
 * caller's variables, a caption or a shape kind.
 */
#include "editor/models/shape_properties.h"

#include <cmath>
#include <cwchar>
#include <string>

#include "editor/core/document.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/standard_controls.h"

// Without this entry a repaint of the group box would not reach OnPaint, and the sketch would stay
// covered.
BEGIN_MESSAGE_MAP(CPreviewGroup, zwin::CButton)
  ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CShapeProperties, zwin::CDialog)
  ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

// Both are compared with the document's contextType in IsSimpleShapeVariant: the circle dialog
// looks for the first, the rectangle dialog for the second.
constexpr ZorInt64 kCircleContextType = 0x10000;
constexpr ZorInt64 kEllipseContextType = 0x20000;
constexpr double kLargestSide = 1024.0;
constexpr double kSmallestRectangleSide = 3.0;

// The order of the fields in a row is a contract: Corrected, SizesAreConsistent, the getters and
// the sketch labels all use the index. The initial text and the initial value of a field state the
// same number twice, because the value is already readable before the dialog opens, while the text
// goes into the edit control.
const CShapeDialogSpec kSpecs[] = {
    {CShapeDialogKind::kCircle, kCirclePropertiesTemplate, 1004, 1, {{1002, u"Radius:", u"10", 10.0}}},
    {CShapeDialogKind::kCross,
     kCrossPropertiesTemplate,
     1082,
     4,
     {{1083, u"Width:", u"10", 10.0},
      {1084, u"Height:", u"10", 10.0},
      {1085, u"Horizontal:", u"3", 3.0},
      {1086, u"Vertical:", u"3", 3.0}}},
    {CShapeDialogKind::kRectangle,
     kRectanglePropertiesTemplate,
     1089,
     2,
     {{1087, u"Width:", u"10", 10.0}, {1088, u"Height:", u"10", 10.0}}},
    {CShapeDialogKind::kRing,
     kRingPropertiesTemplate,
     1105,
     2,
     {{1106, u"Inner:", u"10", 10.0}, {1107, u"Outer:", u"15", 15.0}}},
    {CShapeDialogKind::kSquare, kSquarePropertiesTemplate, 1109, 1, {{1086, u"Width:", u"10", 10.0}}},
};

// ---- The sketch --------------------------------------------------------------------------------

// The symbol's box is 60 x 60 pixels whatever the values; coordinates below are relative to its
// top-left corner.
constexpr int kSymbolSide = 60;
constexpr zwin::COLORREF kDimensionColour = 0x0000FF;  // red
constexpr int kHorizontalLabelHeight = 14;
constexpr int kVerticalLabelHeight = 12;

// GDI's LineTo leaves out the end pixel. A tick from y -7 to y -2 thus covers -7 to -3, five
// pixels centred on the dimension line at -5.
struct CSketchLine {
  int x0, y0, x1, y1;
};
enum class CLabelTurn { kHorizontal, kDownward, kUpward };
// The field is an index into the values handed to DrawShapeSketch. The point is where the text
// starts and also the point it is turned about.
struct CSketchLabel {
  int field;
  int x, y;
  CLabelTurn turn;
};

// A dimension line with a tick across each end.
constexpr CSketchLine kWidthLines[] = {{0, -5, 60, -5}, {0, -7, 0, -2}, {60, -7, 60, -2}};
constexpr CSketchLine kHeightLines[] = {{65, 0, 65, 60}, {67, 0, 62, 0}, {67, 59, 62, 59}};
constexpr CSketchLine kCircleLines[] = {{30, 30, 60, 30}};
// Four groups of three: the full width above, the full height at the right, the 20 pixels of the
// upright bar below, and the 20 pixels of the level bar at the left.
constexpr CSketchLine kCrossLines[] = {{0, -5, 60, -5},   {0, -7, 0, -2},   {60, -7, 60, -2}, {65, 0, 65, 60},
                                       {67, 0, 62, 0},    {67, 59, 62, 59}, {20, 64, 40, 64}, {20, 62, 20, 67},
                                       {40, 62, 40, 67},  {-5, 20, -5, 40}, {-3, 40, -8, 40}, {-3, 20, -8, 20}};
// The ticks stand at 10 and 49 because the shapes that use these lines are 40 pixels high, from
// row 10 to row 49 of the symbol's box.
constexpr CSketchLine kRectangleLines[] = {{0, -5, 60, -5},  {0, -7, 0, -2},   {60, -7, 60, -2},
                                           {65, 10, 65, 50}, {67, 10, 62, 10}, {67, 49, 62, 49}};
// Both radii start at the centre (30, 30). The second ends at y 48, which is the edge of the inner
// circle: it is drawn from 12 to 48, a radius of 18.
constexpr CSketchLine kRingLines[] = {{30, 30, 8, 8}, {30, 30, 30, 48}};
constexpr CSketchLine kSquareLines[] = {kWidthLines[0], kWidthLines[1], kWidthLines[2],
                                        kHeightLines[0], kHeightLines[1], kHeightLines[2]};

constexpr CSketchLabel kCircleLabels[] = {{0, 30, 16, CLabelTurn::kHorizontal}};
// Text turned downward grows to the left of its point: with a height of 12 it fills x 68 to 80,
// just clear of the ticks that start at 67. Upward text grows to the right, from -20 to -8.
constexpr CSketchLabel kCrossLabels[] = {{0, 20, -20, CLabelTurn::kHorizontal},
                                         {1, 80, 15, CLabelTurn::kDownward},
                                         {2, 20, 65, CLabelTurn::kHorizontal},
                                         {3, -20, 40, CLabelTurn::kUpward}};
constexpr CSketchLabel kRectangleLabels[] = {{0, 20, -20, CLabelTurn::kHorizontal}, {1, 80, 15, CLabelTurn::kDownward}};
// The outer radius, field 1, comes first here and stands near the top; the inner one, field 0,
// stands beside the centre.
constexpr CSketchLabel kRingLabels[] = {{1, 16, 1, CLabelTurn::kHorizontal}, {0, 32, 26, CLabelTurn::kHorizontal}};
// A square has one field, so both labels show field 0.
constexpr CSketchLabel kSquareLabels[] = {{0, 20, -20, CLabelTurn::kHorizontal}, {0, 80, 15, CLabelTurn::kDownward}};

// Holds only pointers into the constant tables above, which live as long as the program, so a copy
// stays valid.
struct CSketchSpec {
  const CSketchLine* lines;
  int lineCount;
  const CSketchLabel* labels;
  int labelCount;
};

// The counts come from the array types, so adding a line or a label to a table needs no change
// elsewhere.
template <std::size_t L, std::size_t N>
constexpr CSketchSpec Sketch(const CSketchLine (&lines)[L], const CSketchLabel (&labels)[N]) {
  return {lines, static_cast<int>(L), labels, static_cast<int>(N)};
}

// The dimension lines and labels of a model kind; false for a kind without a sketch.
bool SketchOf(ZorInt64 kind, CSketchSpec* out) {
  switch (kind) {
    case Z_CIRCLE: *out = Sketch(kCircleLines, kCircleLabels); return true;
    case Z_CROSS: *out = Sketch(kCrossLines, kCrossLabels); return true;
    // These four kinds fill the same box of 60 x 40 pixels and so share their lines and labels.
    case Z_ELLIPSE:
    case Z_RECTANGLE:
    case Z_TRIANGLE:
    case Z_DIAMOND: *out = Sketch(kRectangleLines, kRectangleLabels); return true;
    case Z_RING: *out = Sketch(kRingLines, kRingLabels); return true;
    case Z_SQUARE: *out = Sketch(kSquareLines, kSquareLabels); return true;
    default: return false;
  }
}

// A path through the points, back to the first, stroked with the pen and filled with the brush.
template <std::size_t N>
void StrokeAndFillOutline(zwin::CDC& dc, int x, int y, const zwin::POINT (&points)[N]) {
  // The pen and brush must be selected before this call. Building a path lets one call fill the
  // inside and stroke the edge of a shape that GDI has no single function for.
  dc.BeginPath();
  dc.MoveTo(x + points[0].x, y + points[0].y);
  for (std::size_t i = 1; i < N; ++i) dc.LineTo(x + points[i].x, y + points[i].y);
  dc.LineTo(x + points[0].x, y + points[0].y);
  dc.EndPath();
  dc.StrokeAndFillPath();
}

constexpr zwin::POINT kCrossOutline[] = {{20, 0},  {40, 0},  {40, 20}, {60, 20}, {60, 40}, {40, 40},
                                         {40, 60}, {20, 60}, {20, 40}, {0, 40},  {0, 20},  {20, 20}};
constexpr zwin::POINT kTriangleOutline[] = {{30, 10}, {0, 50}, {60, 50}};
constexpr zwin::POINT kDiamondOutline[] = {{30, 10}, {0, 30}, {30, 50}, {60, 30}};

bool MakeLabelFont(zwin::CFont& font, int height, int escapement) {
  zwin::LOGFONTW lf;
  // Escapement and orientation are in tenths of a degree, counter-clockwise: 900 makes the text
  // run upward and 2700 downward. Both get the same angle so that the letters turn with the line.
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfOrientation = escapement;
  lf.lfWeight = zwin::FW_NORMAL;
  const char16_t face[] = u"Arial";
  // The bound counts the terminating null too, so six characters are copied for the five letters
  // of the name.
  for (std::size_t i = 0; i < sizeof(face) / sizeof(face[0]); ++i) lf.lfFaceName[i] = face[i];
  return font.CreateFontIndirect(&lf) != zwin::FALSE;
}

// ---- Numbers -----------------------------------------------------------------------------------

// The field's text read as the C library reads a wide number; no number, or one that is not
// finite, reads as 0.
double ParseFieldNumber(const zwin::CString& text) {
  // Copied one character at a time because wchar_t need not have the size of char16_t on every
  // platform, while wcstod takes wchar_t.
  std::wstring wide;
  wide.reserve(static_cast<std::size_t>(text.GetLength()));
  for (int i = 0; i < text.GetLength(); ++i) wide.push_back(static_cast<wchar_t>(text[i]));
  wchar_t* end = nullptr;
  const double value = std::wcstod(wide.c_str(), &end);
  // A leading number is enough: "12abc" gives 12. An empty text or "abc" leaves end at the start
  // and gives 0, and "1e999" overflows to infinity and gives 0 too. Corrected then decides what a
  // 0 becomes.
  if (end == wide.c_str() || !std::isfinite(value)) return 0.0;
  return value;
}

// A size of the cross against its thickness: not above 1024, above 0, and above the thickness.
double CorrectedCrossSide(double side, double thickness) {
  // The order matters, as each step works on the result of the one before. A side of 3000 becomes
  // 1024; a side of 0 becomes 1 and, with a thickness of 5, then 6.
  if (side > kLargestSide) side = kLargestSide;
  if (!(side > 0.0)) side = 1.0;
  if (thickness > side) side = thickness + 1.0;
  return side;
}

// A thickness of the cross against its side: below the side and above 0.
double CorrectedCrossThickness(double thickness, double side) {
  // The lower limit comes last, since the subtraction can go below 0: a thickness of 12 against a
  // side of 10 becomes 9, but 2 against 0.5 gives -0.5 and then 1. That last result is above the
  // side, which SizesAreConsistent refuses on OK.
  if (thickness > side) thickness = side - 1.0;
  if (!(thickness > 0.0)) thickness = 1.0;
  return thickness;
}

const char16_t* ApplicationCaption() {
  zwin::CWinApp* app = zwin::AfxGetApp();
  return app && app->m_pszAppName ? app->m_pszAppName : u"ZORKEL";
}

}  // namespace

// A kind without a row gets the first row, the circle. The result refers to the constant table,
// which is why CShapeProperties can keep it as a reference.
const CShapeDialogSpec& ShapeDialogSpec(CShapeDialogKind kind) {
  for (const CShapeDialogSpec& spec : kSpecs)
    if (spec.kind == kind) return spec;
  return kSpecs[0];
}

// ---- The family ----------------------------------------------------------------------------------

CShapeProperties::CShapeProperties(CShapeDialogKind kind, zwin::CWnd* parent, CDoc* document)
    : zwin::CDialog(ShapeDialogSpec(kind).templateId, parent), m_spec(ShapeDialogSpec(kind)), m_document(document) {
  // The templates are registered before one is looked up by its id.
  RegisterModelDialogTemplates();
  m_lpDialogTemplate = ModelDialogTemplate(m_spec.templateId);
  // Entries past the field count keep their 0.0. DrawShapeSketch gets all four values but reads
  // only those its labels name.
  for (int i = 0; i < m_spec.fieldCount; ++i) {
    m_texts[i] = m_spec.fields[i].initialText;
    m_values[i] = m_spec.fields[i].initialValue;
  }
}

CShapeProperties::~CShapeProperties() = default;

// The rectangle row serves several shapes, so it alone asks the derived class for the kind.
ZorInt64 CShapeProperties::ModelKind() const {
  switch (m_spec.kind) {
    case CShapeDialogKind::kCircle: return Z_CIRCLE;
    case CShapeDialogKind::kCross: return Z_CROSS;
    case CShapeDialogKind::kRectangle: return ShapeKind();
    case CShapeDialogKind::kRing: return Z_RING;
    case CShapeDialogKind::kSquare: return Z_SQUARE;
  }
  return 0;
}

// The cross, ring and square dialogs pass no document and therefore never are this variant.
bool CShapeProperties::IsSimpleShapeVariant() const {
  if (!m_document) return false;
  if (m_spec.kind == CShapeDialogKind::kCircle) return m_document->contextType == kCircleContextType;
  if (m_spec.kind == CShapeDialogKind::kRectangle) return m_document->contextType == kEllipseContextType;
  return false;
}

// The -1 for a foreign id lets OnCommand and OnOK tell edit fields from other controls.
int CShapeProperties::FieldOfId(int id) const {
  for (int i = 0; i < m_spec.fieldCount; ++i)
    if (m_spec.fields[i].id == id) return i;
  return -1;
}

// The polarity and the numbers are not exchanged here: the fields travel as plain text, so that
// ParseFieldNumber and not the framework decides what a bad number means.
void CShapeProperties::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, m_spec.polarityId, m_polarityCombo);
  zwin::DDX_Control(dx, kPreviewFrameId, m_previewFrame);
  zwin::DDX_Control(dx, kPreviewGroupId, m_previewGroup);
  for (int i = 0; i < m_spec.fieldCount; ++i) zwin::DDX_Text(dx, m_spec.fields[i].id, m_texts[i]);
}

void CShapeProperties::FillPolarityList() {
  struct Entry {
    const char16_t* text;
    double value;
  };
  // In both lists index 1 is the starred entry. OnInitDialog and OnPolaritySelected select it by
  // that index, so it has to stay there.
  static constexpr Entry kSimpleShape[] = {{u"Default", kPolarityDefault}, {u"Black*", kPolarityBlack}, {u"White", kPolarityWhite}};
  static constexpr Entry kGeometric[] = {
      {u"Default", kPolarityDefault}, {u"Any*", kPolarityAny}, {u"Black", kPolarityBlack}, {u"White", kPolarityWhite}};
  const bool simple = IsSimpleShapeVariant();
  const Entry* entries = simple ? kSimpleShape : kGeometric;
  const int count = simple ? 3 : 4;
  // The list and the value array are emptied and filled together, because a selected index is used
  // directly as an index into m_polarityValues.
  m_polarityCombo.ResetContent();
  m_polarityValues.SetSize(0);
  for (int i = 0; i < count; ++i) {
    m_polarityCombo.AddString(entries[i].text);
    m_polarityValues.Append(entries[i].value);
  }
}

zwin::BOOL CShapeProperties::OnInitDialog() {
  zwin::CDialog::OnInitDialog();
  SetUpCaption();
  FillPolarityList();
  // The list must be filled before this. Selecting from code sends no CBN_SELCHANGE, so m_polarity
  // is not changed by this line.
  m_polarityCombo.SetCurSel(1);
  for (int i = 0; i < m_spec.fieldCount; ++i) m_texts[i] = m_spec.fields[i].initialText;
  UpdateData(zwin::FALSE);
  // The other dialogs take over the starred polarity and the shown numbers as their values. The
  // circle is left out: its polarity stays the default one its constructor stored, even though the
  // list shows the starred entry.
  if (m_spec.kind != CShapeDialogKind::kCircle) {
    UpdateData(zwin::TRUE);
    m_polarity = m_polarityValues[m_polarityCombo.GetCurSel()];
    for (int i = 0; i < m_spec.fieldCount; ++i) m_values[i] = ParseFieldNumber(m_texts[i]);
  }
  return zwin::TRUE;
}

zwin::BOOL CShapeProperties::OnCommand(zwin::WPARAM wParam, zwin::LPARAM lParam) {
  const int id = zwin::LOWORD(wParam);
  const zwin::UINT code = zwin::HIWORD(wParam);
  // Until the combo is attached, and again once the dialog is closing, notifications pass to the
  // base class without a correction or a redraw.
  if (!m_closing && m_polarityCombo.m_hWnd) {
    if (id == m_spec.polarityId && code == zwin::CBN_SELCHANGE) {
      OnPolaritySelected();
      return zwin::TRUE;
    }
    if (id == m_spec.polarityId && code == zwin::CBN_KILLFOCUS) {
      OnPolarityLeft();
      return zwin::TRUE;
    }
    const int field = FieldOfId(id);
    if (field >= 0 && code == zwin::EN_KILLFOCUS) {
      OnFieldLeft(field);
      return zwin::TRUE;
    }
  }
  return zwin::CDialog::OnCommand(wParam, lParam);
}

void CShapeProperties::OnPolaritySelected() {
  int selected = m_polarityCombo.GetCurSel();
  // With no selection GetCurSel gives a negative index, which must not reach the value array.
  if (selected < 0 || selected >= m_polarityValues.GetSize()) return;
  // Only the circle dialog keeps "Default"; the others take the starred entry instead.
  if (m_spec.kind != CShapeDialogKind::kCircle && selected == 0) {
    selected = 1;
    m_polarityCombo.SetCurSel(selected);
  }
  // Storing comes before drawing, because DrawPreview fills the symbol from m_polarity.
  StorePolarity(m_polarityValues[selected]);
  DrawPreview();
  UpdateWindow();
}

void CShapeProperties::OnPolarityLeft() {
  if (!UpdateData(zwin::TRUE)) return;
  const int selected = m_polarityCombo.GetCurSel();
  if (selected < 0 || selected >= m_polarityValues.GetSize()) return;
  StorePolarity(m_polarityValues[selected]);
  if (m_spec.kind != CShapeDialogKind::kCross) DrawPreview();
}

double CShapeProperties::Corrected(int field, double value) const {
  switch (m_spec.kind) {
    case CShapeDialogKind::kCircle:
      // The comparison is negated so that 0 and negative numbers both become 1.
      if (!(value > 0.0)) value = 1.0;
      return value;
    case CShapeDialogKind::kCross:
      // Width and height against the horizontal and vertical thickness, and back.
      return field < 2 ? CorrectedCrossSide(value, m_values[field + 2]) : CorrectedCrossThickness(value, m_values[field - 2]);
    case CShapeDialogKind::kRectangle:
      // In this variant every number is taken as typed, even 0 or a negative one.
      if (IsSimpleShapeVariant()) return value;
      if (value > kLargestSide) value = kLargestSide;
      if (value < kSmallestRectangleSide) value = kSmallestRectangleSide;
      return value;
    case CShapeDialogKind::kRing:
      // Each radius gives way to the stored other one. With an outer radius of 15, an inner one of
      // 20 becomes 14; with an inner radius of 10, an outer one of 0.5 first becomes 2 and then
      // 11.
      if (field == 0) {
        if (!(value > 0.0)) value = 1.0;
        if (!(m_values[1] > value)) value = m_values[1] - 1.0;
      } else {
        if (!(value > 1.0)) value = 2.0;
        if (!(m_values[0] < value)) value = m_values[0] + 1.0;
      }
      return value;
    case CShapeDialogKind::kSquare:
      if (value > kLargestSide) value = kLargestSide;
      if (!(value > 0.0)) value = 1.0;
      return value;
  }
  return value;
}

void CShapeProperties::OnFieldLeft(int field) {
  if (!UpdateData(zwin::TRUE)) return;
  const double typed = ParseFieldNumber(m_texts[field]);
  const double value = Corrected(field, typed);
  // Text that needs no correction stays as typed. A square's 2000 is rewritten as "1024.000000",
  // while "10" is not turned into "10.000000".
  if (value != typed) {
    m_texts[field].Format(u"%f", value);
    UpdateData(zwin::FALSE);
  }
  StoreValue(field, value);
  DrawPreview();
}

void CShapeProperties::RefuseOk(const char16_t* text, int fieldId) {
  zwin::MessageBoxW(m_hWnd, text, ApplicationCaption(), zwin::MB_OK | zwin::MB_ICONSTOP);
  // The focus returns to the named field with its whole text selected, so the next key typed
  // replaces the refused number.
  zwin::HWND edit = zwin::GetDlgItem(m_hWnd, fieldId);
  if (!edit) return;
  zwin::SetFocus(edit);
  zwin::SendMessageW(edit, zwin::EM_SETSEL, 0, -1);
  zwin::SendMessageW(edit, zwin::EM_SCROLLCARET, 0, 0);
}

// The field corrections alone do not guarantee these orders: they let a thickness equal to its
// side pass, and they change only the field being left.
bool CShapeProperties::SizesAreConsistent() {
  if (m_spec.kind == CShapeDialogKind::kCross) {
    if (!(m_values[0] > m_values[2])) {
      RefuseOk(u"The width of a cross must be greater than its horizontal thickness.", m_spec.fields[0].id);
      return false;
    }
    if (!(m_values[1] > m_values[3])) {
      RefuseOk(u"The height of a cross must be greater than its vertical thickness.", m_spec.fields[1].id);
      return false;
    }
  }
  if (m_spec.kind == CShapeDialogKind::kRing && !(m_values[1] > m_values[0])) {
    RefuseOk(u"The outer radius of a ring must be greater than its inner radius.", m_spec.fields[1].id);
    return false;
  }
  return true;
}

void CShapeProperties::OnOK() {
  // OK by the keyboard leaves the focus in the field being typed: its text is corrected as if the
  // focus left it, so the values checked and handed over are the ones shown.
  const int focused = FieldOfId(zwin::GetDlgCtrlID(zwin::GetFocus()));
  // The parent is compared too, because a window elsewhere could have the same control id. This
  // step must precede the size check, which looks only at the stored values.
  if (focused >= 0 && zwin::GetParent(zwin::GetFocus()) == m_hWnd) OnFieldLeft(focused);
  if (!SizesAreConsistent()) return;
  // Set only after the checks have passed, so that corrections go on working when OK is refused.
  m_closing = true;
  zwin::CDialog::OnOK();
}

void CShapeProperties::OnCancel() {
  // Set before the base call, so that a field losing the focus while the dialog closes is not
  // corrected.
  m_closing = true;
  zwin::CDialog::OnCancel();
}

void CPreviewGroup::OnPaint() {
  Default();
  if (m_owner) m_owner->DrawPreview();
}

void CShapeProperties::OnPaint() {
  // The default handling comes first, since it validates the damaged area and paints the
  // background that the sketch then goes over.
  Default();
  DrawPreview();
  UpdateWindow();
}

zwin::RECT CShapeProperties::FrameRect() const {
  zwin::RECT r{0, 0, 0, 0};
  if (!m_previewFrame.m_hWnd) return r;
  m_previewFrame.GetWindowRect(&r);
  ScreenToClient(&r);
  return r;
}

// Falls back to the frame when there is no group box.
zwin::RECT CShapeProperties::SketchArea() const {
  zwin::HWND group = zwin::GetDlgItem(m_hWnd, kPreviewGroupId);
  if (!group) return FrameRect();
  zwin::RECT r;
  zwin::GetWindowRect(group, &r);
  ScreenToClient(&r);
  // Below the group's title line, inside its etched edges.
  const zwin::HFONT font = reinterpret_cast<zwin::HFONT>(zwin::SendMessageW(group, zwin::WM_GETFONT, 0, 0));
  const zwin::SIZE title = zwin::TextExtentInFont(font, u"X");
  return zwin::RECT{r.left + 2, r.top + title.cy, r.right - 2, r.bottom - 2};
}

void CShapeProperties::DrawPreview() {
  // Paint messages and notifications may arrive before the windows exist or after they are gone.
  if (!m_hWnd || !m_previewFrame.m_hWnd) return;
  const zwin::RECT frame = FrameRect();
  const zwin::RECT area = SketchArea();
  zwin::CBrush face(zwin::GetSysColor(zwin::COLOR_BTNFACE));

  zwin::CClientDC dc(this);
  const int saved = dc.SaveDC();
  // Keeps long labels, such as a value with many digits, from running over the group's edge or
  // other controls.
  dc.IntersectClipRect(area);

  // Clear the frame, the dimension lines and the labels, then draw the sketch over it.
  dc.SelectStockObject(zwin::NULL_PEN);
  dc.SelectObject(&face);
  // With a null pen GDI fills one pixel less at the right and at the bottom; the added 1 makes the
  // fill cover the area exactly.
  dc.Rectangle(area.left, area.top, area.right + 1, area.bottom + 1);
  DrawShapeSketch(dc, frame, ModelKind(), m_values, m_polarity, IsSimpleShapeVariant());

  // Every object goes back before the objects and the context are released.
  dc.RestoreDC(saved);
}

bool DrawShapeSketch(zwin::CDC& dc, const zwin::RECT& frame, ZorInt64 kind, const double (&values)[4], double polarity,
                     bool simpleShape) {
  CSketchSpec sketch{};
  if (!SketchOf(kind, &sketch)) return false;
  // Centres the box by whole pixels: a frame from 20 to 120 gives 20 + 50 - 30 = 40 as the left
  // edge.
  const int x = frame.left + (frame.right - frame.left) / 2 - kSymbolSide / 2;
  const int y = frame.top + (frame.bottom - frame.top) / 2 - kSymbolSide / 2;

  zwin::CBrush face(zwin::GetSysColor(zwin::COLOR_BTNFACE));
  zwin::CPen red(zwin::PS_SOLID, 1, kDimensionColour);
  zwin::CPen black(zwin::PS_SOLID, 1, 0x000000);
  zwin::CFont horizontal, downward, upward;
  MakeLabelFont(horizontal, kHorizontalLabelHeight, 0);
  MakeLabelFont(downward, kVerticalLabelHeight, 2700);
  MakeLabelFont(upward, kVerticalLabelHeight, 900);
  const int saved = dc.SaveDC();

  // The symbol, filled by the polarity, outlined with the default pen.
  dc.SelectStockObject(zwin::BLACK_PEN);
  // Any other polarity gets no fill, so the dialog's face shows through the symbol.
  if (polarity == kPolarityWhite) {
    dc.SelectStockObject(zwin::WHITE_BRUSH);
  } else if (polarity == kPolarityBlack || (simpleShape && polarity == kPolarityDefault)) {
    dc.SelectStockObject(zwin::BLACK_BRUSH);
  } else {
    dc.SelectStockObject(zwin::NULL_BRUSH);
  }
  switch (kind) {
    case Z_CIRCLE: dc.Ellipse(x, y, x + kSymbolSide, y + kSymbolSide); break;
    case Z_CROSS: StrokeAndFillOutline(dc, x, y, kCrossOutline); break;
    case Z_ELLIPSE: dc.Ellipse(x, y + 10, x + kSymbolSide, y + 50); break;
    case Z_TRIANGLE: StrokeAndFillOutline(dc, x, y, kTriangleOutline); break;
    case Z_DIAMOND: StrokeAndFillOutline(dc, x, y, kDiamondOutline); break;
    case Z_RECTANGLE: dc.Rectangle(x, y + 10, x + kSymbolSide, y + 50); break;
    case Z_RING:
      dc.Ellipse(x, y, x + kSymbolSide, y + kSymbolSide);
      // The hole is an ellipse in the button face colour laid over the filled outer one, so the
      // outer one has to be drawn first.
      dc.SelectObject(&black);
      dc.SelectObject(&face);
      dc.Ellipse(x + 12, y + 12, x + 48, y + 48);
      break;
    case Z_SQUARE: dc.Rectangle(x, y, x + kSymbolSide, y + kSymbolSide); break;
    default: break;
  }

  // The dimension lines, then their labels.
  dc.SelectObject(&red);
  for (int i = 0; i < sketch.lineCount; ++i) {
    const CSketchLine& l = sketch.lines[i];
    dc.MoveTo(x + l.x0, y + l.y0);
    dc.LineTo(x + l.x1, y + l.y1);
  }
  dc.SetTextColor(kDimensionColour);
  // The circle's and ring's labels lie on the symbol itself; an opaque background would cut boxes
  // out of it.
  dc.SetBkMode(zwin::TRANSPARENT);
  for (int i = 0; i < sketch.labelCount; ++i) {
    const CSketchLabel& label = sketch.labels[i];
    dc.SelectObject(label.turn == CLabelTurn::kHorizontal ? &horizontal
                    : label.turn == CLabelTurn::kDownward ? &downward
                                                          : &upward);
    zwin::CString text;
    text.Format(u"%.2f", values[label.field]);
    dc.TextOut(x + label.x, y + label.y, text);
  }

  // The objects go back before they are released.
  dc.RestoreDC(saved);
  return true;
}

// ---- The five dialogs ------------------------------------------------------------------------------

CCircleProperties::CCircleProperties(zwin::CWnd* parent, CDoc* document, double* polarity, double* radius)
    : CShapeProperties(CShapeDialogKind::kCircle, parent, document), m_callerPolarity(polarity), m_callerRadius(radius) {
  // The base class has already stored the initial radius, so both caller variables hold usable
  // values before the dialog is shown. Either pointer may be null; otherwise it must stay valid
  // while the dialog is in use.
  m_polarity = kPolarityDefault;
  if (m_callerPolarity) *m_callerPolarity = kPolarityDefault;
  if (m_callerRadius) *m_callerRadius = m_values[0];
}

void CCircleProperties::StorePolarity(double value) {
  CShapeProperties::StorePolarity(value);
  // The caller's variable changes at once, not on OK, and OnCancel puts nothing back.
  if (m_callerPolarity) *m_callerPolarity = value;
}

void CCircleProperties::StoreValue(int field, double value) {
  CShapeProperties::StoreValue(field, value);
  // The field index is not needed for the caller, as the circle has only one field.
  if (m_callerRadius) *m_callerRadius = value;
}

CCrossProperties::CCrossProperties(zwin::CWnd* parent) : CShapeProperties(CShapeDialogKind::kCross, parent, nullptr) {}

// A separate flag remembers whether a caption was given, because the string member alone could not
// tell null from an empty caption.
CRectangleProperties::CRectangleProperties(zwin::CWnd* parent, CDoc* document, const char16_t* caption, ZorInt64 kind)
    : CShapeProperties(CShapeDialogKind::kRectangle, parent, document),
      m_caption(caption),
      m_hasCaption(caption != nullptr),
      m_kind(kind) {}

void CRectangleProperties::SetUpCaption() { SetWindowText(m_hasCaption ? m_caption.GetString() : kDefaultShapeCaption); }

CRingProperties::CRingProperties(zwin::CWnd* parent) : CShapeProperties(CShapeDialogKind::kRing, parent, nullptr) {}

CSquareProperties::CSquareProperties(zwin::CWnd* parent) : CShapeProperties(CShapeDialogKind::kSquare, parent, nullptr) {}
