// The property dialogs of the synthetic shapes: one family of modal dialogs that collect the
// polarity and the dimensions of a circle, a cross, an ellipse / rectangle / triangle / diamond, a
// ring or a square for the model utilities pane. Each corrects out-of-range numbers as soon as a
// field loses the focus, the cross and ring dialogs refuse inconsistent sizes on OK, and each keeps
// a small labelled sketch of its shape up to date. The dialogs call no API function: the pane reads
// their values after IDOK and defines the model (editor/models/model_definition.h).
#pragma once
#include <cstdint>

#include "editor/models/model_dialog_templates.h"
#include "foundation/grow_array.h"
#include "platform/mfc/afxgdi.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

class CDoc;


// Polarity values of the shape definitions.
inline constexpr double kPolarityDefault = 268435456.0;  // Z_DEFAULT
inline constexpr double kPolarityAny = 285212672.0;      // 0x11000000
inline constexpr double kPolarityBlack = 256.0;
inline constexpr double kPolarityWhite = 128.0;

// The caption of the rectangle dialog when none is given.
inline constexpr char16_t kDefaultShapeCaption[] = u"Enter Model Properties";

enum class CShapeDialogKind { kCircle, kCross, kRectangle, kRing, kSquare };

// One edit field of a dialog: its control id, its label and its initial text and value.
struct CShapeFieldSpec {
  int id;
  const char16_t* label;
  const char16_t* initialText;
  double initialValue;
};

// What tells one dialog of the family from another (the rules and the sketch are by kind).
struct CShapeDialogSpec {
  CShapeDialogKind kind;
  zwin::UINT templateId;
  int polarityId;
  int fieldCount;
  CShapeFieldSpec fields[4];
};
const CShapeDialogSpec& ShapeDialogSpec(CShapeDialogKind kind);

class CShapeProperties;

// Draws the labelled sketch of a synthetic shape centred on the frame rectangle: the fixed symbol
// of the model kind (8 circle, 8192 cross, 16 ellipse, 64 rectangle, 0x10000 triangle, 32768
// diamond, 256 ring, 32 square) filled by the polarity, its red dimension lines and the values as
// labels ("%.2f"). The values come in the order of the kind's dialog fields (the cross: width,
// height, the thickness shown below the symbol, the one shown at its left; the ring: inner, outer
// radius). The simple-shape variant fills a Z_DEFAULT polarity black. The device context is left
// as it was; nothing is cleared. False, and nothing drawn, for a kind without a sketch.
bool DrawShapeSketch(zwin::CDC& dc, const zwin::RECT& frame, ZorInt64 kind, const double (&values)[4], double polarity,
                     bool simpleShape);

// The "Preview" group box paints its whole rectangle: the sketch inside it is drawn again after
// each of its paints.
class CPreviewGroup : public zwin::CButton {
 public:
  explicit CPreviewGroup(CShapeProperties* owner) : m_owner(owner) {}
  void OnPaint();

 private:
  CShapeProperties* m_owner;
  DECLARE_MESSAGE_MAP()
};

class CShapeProperties : public zwin::CDialog {
 public:
  ~CShapeProperties() override;

  CShapeDialogKind Kind() const { return m_spec.kind; }
  // The model kind the dialog defines: 8, 8192, the rectangle dialog's kind, 256 or 32.
  ZorInt64 ModelKind() const;
  double GetPolarity() const { return m_polarity; }
  // A field's value by its position in the dialog's field table.
  double GetValue(int field) const { return m_values[field]; }
  int FieldCount() const { return m_spec.fieldCount; }
  // The simple-shape variant: the circle dialog in a circle context, the rectangle dialog in an
  // ellipse context (three polarity entries, "Default" drawn black, no rectangle corrections).
  bool IsSimpleShapeVariant() const;

  zwin::BOOL OnInitDialog() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  zwin::BOOL OnCommand(zwin::WPARAM wParam, zwin::LPARAM lParam) override;
  void OnPaint();
  // Draws the sketch into the dialog's client area over the hidden preview frame.
  void DrawPreview();

 protected:
  CShapeProperties(CShapeDialogKind kind, zwin::CWnd* parent, CDoc* document);
  // Where the polarity and the values go as the user works (the circle dialog also writes them
  // into its caller's variables).
  virtual void StorePolarity(double value) { m_polarity = value; }
  virtual void StoreValue(int field, double value) { m_values[field] = value; }
  // The rectangle dialog's shape (16, 64, 0x10000 or 32768); 0 for the other dialogs.
  virtual ZorInt64 ShapeKind() const { return 0; }
  // The rectangle dialog sets its caption here.
  virtual void SetUpCaption() {}

  double m_polarity = kPolarityAny;
  double m_values[4] = {0.0, 0.0, 0.0, 0.0};

 private:
  int FieldOfId(int id) const;
  void FillPolarityList();
  void OnPolaritySelected();
  void OnPolarityLeft();
  // The correction of a field that loses the focus: the text read back, parsed, corrected by the
  // field's rules, written back with "%f" when a rule changed it, and the sketch redrawn.
  void OnFieldLeft(int field);
  double Corrected(int field, double value) const;
  // The OK checks of the cross and ring; false (after the message) when the dialog stays open.
  bool SizesAreConsistent();
  void RefuseOk(const char16_t* text, int fieldId);
  // The area the sketch clears and draws in: the preview group's inside below its title.
  zwin::RECT SketchArea() const;
  zwin::RECT FrameRect() const;

  const CShapeDialogSpec& m_spec;
  CDoc* m_document;
  zwin::CString m_texts[4];
  zwin::CComboBox m_polarityCombo;
  zwin::CStatic m_previewFrame;
  CPreviewGroup m_previewGroup{this};
  CGrowArray<double> m_polarityValues;
  // Set once the dialog ends: the focus changes of its destruction correct nothing.
  bool m_closing = false;
  DECLARE_MESSAGE_MAP()
};

class CCircleProperties : public CShapeProperties {
 public:
  // Writes Z_DEFAULT into *polarity and 10.0 into *radius at once; both follow the user's input.
  CCircleProperties(zwin::CWnd* parent, CDoc* document, double* polarity, double* radius);
  double GetRadius() const { return m_values[0]; }

 protected:
  void StorePolarity(double value) override;
  void StoreValue(int field, double value) override;

 private:
  double* m_callerPolarity;
  double* m_callerRadius;
};

class CCrossProperties : public CShapeProperties {
 public:
  explicit CCrossProperties(zwin::CWnd* parent);
  double GetWidth() const { return m_values[0]; }
  double GetHeight() const { return m_values[1]; }
  double GetHorizontalThickness() const { return m_values[2]; }
  double GetVerticalThickness() const { return m_values[3]; }
};

// The ellipse, rectangle, triangle and diamond dialog.
class CRectangleProperties : public CShapeProperties {
 public:
  // caption may be null ("Enter Model Properties"); kind: 16, 64, 0x10000 or 32768.
  CRectangleProperties(zwin::CWnd* parent, CDoc* document, const char16_t* caption, ZorInt64 kind);
  double GetWidth() const { return m_values[0]; }
  double GetHeight() const { return m_values[1]; }
  ZorInt64 GetModelKind() const { return m_kind; }

 protected:
  ZorInt64 ShapeKind() const override { return m_kind; }
  void SetUpCaption() override;

 private:
  zwin::CString m_caption;
  bool m_hasCaption;
  ZorInt64 m_kind;
};

class CRingProperties : public CShapeProperties {
 public:
  explicit CRingProperties(zwin::CWnd* parent);
  double GetInnerRadius() const { return m_values[0]; }
  double GetOuterRadius() const { return m_values[1]; }
};

class CSquareProperties : public CShapeProperties {
 public:
  explicit CSquareProperties(zwin::CWnd* parent);
  double GetWidth() const { return m_values[0]; }
};
