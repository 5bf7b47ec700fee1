// The advanced model settings page: the reference point and angle, the fit error weighting, the
// position with its deltas, the minimum separations, the sagitta tolerance and what a page adds,
// each written to the context as the user chooses or types it, beside a view of the model in
// which the reference point and angle are placed with the mouse. A page describes its combos,
// their order and what each context kind changes in tables (CAdvancedPageLayout).
#pragma once
#include <cstdint>
#include <limits>
#include <span>

#include "editor/models/model_view_page.h"
#include "editor/models/reference_placement.h"
#include "foundation/host_id_holder.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

// The fit-error combo, whose typed range widens on circle and ellipse contexts.
class CFitErrorCombo : public CKelGuiComboBox {
 public:
  using CKelGuiComboBox::CKelGuiComboBox;
  void SetTypedMaximum(double maximum) { m_maximum = maximum; }
  double TypedMaximum() const { return m_maximum; }
};

// How a combo of an advanced page works.
enum class CAdvancedRole : std::uint8_t {
  kInert,      // a tooltip and nothing else; enabled while a model shows
  kReference,  // a reference value: the model's default, "Interactive" for a placement
  kPlain,      // a plain combo whose notifications the page handles
  kBound,      // a settings combo that handles its own notifications
};

// One combo: its list, the range and default of a typed value (bound combos read a double when
// `real`), and the entry the fill selects.
struct CAdvancedSetting {
  int id;
  CAdvancedRole role;
  ZorInt64 type;
  const char16_t* name;  // of the code text
  const CComboEntry* entries;  // the polarity's comes from the context kind; none for references
  int count;
  double minimum, maximum, defaultValue;
  bool real;
  int fillSelection;
};

// What a context kind changes.
struct CAdvancedKind {
  ZorInt64 contextType;  // 0 for every kind not listed before
  std::span<const int> hidden;  // controls hidden by the fill
  bool sagitta;          // the sagitta tolerance is active (else never enabled nor refreshed)
  bool separationAngle;  // the minimum-separation angle exists (else disabled from the fill on)
  bool wideFitError;     // the fit error takes any value from 0 up
  std::span<const CComboEntry> polarity;
};

struct CAdvancedPageLayout {
  std::span<const CAdvancedSetting> settings;  // in the order of the value tables
  std::span<const int> dataExchange;           // the combos in the order they are bound
  std::span<const int> codeText;               // the controls, in the order their code text is registered
  std::span<const CAdvancedKind> kinds;        // the first of the context's type, else the last
  bool separationAngleWhileEnabled;            // the angle is refreshed only while it is enabled
};

// The lists and combos the advanced pages share, in the order of their value tables.
inline constexpr CComboEntry kDeltaNegList[] = {
    {u"Default", kDefaultEntry}, {u"0.0*", 0.0}, {u"Infinite", -1.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kDeltaPosList[] = {{u"Default", kDefaultEntry}, {u"Infinite*", -1.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kSeparationList[] = {
    {u"Default", kDefaultEntry}, {u"10.0*", 10.0}, {u"Disable", static_cast<double>(Z_DISABLE)}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kScaleSeparationList[] = {
    {u"Default", kDefaultEntry}, {u"1.1*", 1.1}, {u"Disable", static_cast<double>(Z_DISABLE)}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kTwentyFiveList[] = {{u"Default", kDefaultEntry}, {u"25*", 25.0}, {u"(Value)", 0.0}};
inline constexpr CComboEntry kPositionList[] = {{u"Default", kDefaultEntry}, {u"All*", 1073741824.0}, {u"(Value)", 0.0}};
namespace advanced_rows {
inline constexpr double kMax = std::numeric_limits<double>::max();
inline constexpr ZorInt64 kSagittaTolerance = 1969;
constexpr CAdvancedRole kRef = CAdvancedRole::kReference;
constexpr CAdvancedRole kPlain = CAdvancedRole::kPlain;
constexpr CAdvancedRole kBound = CAdvancedRole::kBound;
// {id, role, type, code-text name, list, count, typed minimum, maximum, default, reads a real, fill selection}
inline constexpr CAdvancedSetting kReferenceX{
    1025, kRef, Z_REFERENCE_X, u"Z_REFERENCE_X", nullptr, 4, -kMax, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kReferenceY{
    1026, kRef, Z_REFERENCE_Y, u"Z_REFERENCE_Y", nullptr, 4, -kMax, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kReferenceAngle{
    1027, kRef, Z_REFERENCE_ANGLE, u"Z_REFERENCE_ANGLE", nullptr, 4, 0.0, 360.0, 0.0, true, 1};
// The fit-error list selects "Default".
inline constexpr CAdvancedSetting kFitError{
    1013, kBound, Z_FIT_ERROR_WEIGHTING_FACTOR, u"Z_FIT_ERROR_WEIGHTING_FACTOR", kTwentyFiveList, 3, 0.0, 100.0, 0.0,
    true, 0};
inline constexpr CAdvancedSetting kPositionX{
    1005, kBound, Z_POSITION_X, u"Z_POSITION_X", kPositionList, 3, -kMax, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kPositionY{
    1006, kBound, Z_POSITION_Y, u"Z_POSITION_Y", kPositionList, 3, -kMax, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kDeltaNegX{
    1014, kPlain, Z_POSITION_DELTA_NEG_X, u"Z_POSITION_DELTA_NEG_X", kDeltaNegList, 4, 0.0, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kDeltaNegY{
    1015, kPlain, Z_POSITION_DELTA_NEG_Y, u"Z_POSITION_DELTA_NEG_Y", kDeltaNegList, 4, 0.0, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kDeltaPosX{
    1016, kPlain, Z_POSITION_DELTA_POS_X, u"Z_POSITION_DELTA_POS_X", kDeltaPosList, 3, 0.0, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kDeltaPosY{
    1017, kPlain, Z_POSITION_DELTA_POS_Y, u"Z_POSITION_DELTA_POS_Y", kDeltaPosList, 3, 0.0, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kSeparationX{
    1019, kPlain, Z_MIN_SEPARATION_X, u"Z_MIN_SEPARATION_X", kSeparationList, 4, 0.0, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kSeparationY{
    1020, kPlain, Z_MIN_SEPARATION_Y, u"Z_MIN_SEPARATION_Y", kSeparationList, 4, 0.0, kMax, 0.0, true, 1};
inline constexpr CAdvancedSetting kSeparationAngle{
    1021, kPlain, Z_MIN_SEPARATION_ANGLE, u"Z_MIN_SEPARATION_ANGLE", kSeparationList, 4, 0.0, 180.0, 0.0, true, 1};
inline constexpr CAdvancedSetting kSagitta{
    1289, kBound, kSagittaTolerance, u"Z_SAGITTA_TOLERANCE", kTwentyFiveList, 3, 0.0, 100.0, 0.0, true, 1};
}  // namespace advanced_rows

// The notifications of a plain or reference combo, to the page's handlers.
#define ZKEL_ADVANCED_PLAIN_COMBO(id)                                                                      \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_SELCHANGE, id, id, self->OnPlainSelection(id); return true;) \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_EDITCHANGE, id, id, self->OnPlainEdit(id); return true;)     \
  ZWIN_ENTRY(::zwin::WM_COMMAND, ::zwin::CBN_KILLFOCUS, id, id, self->OnPlainKillFocus(id); return true;)

// Template items the advanced pages share.
struct CPageItemRow {
  const char16_t* cls;
  const char16_t* text;
  int id;
  short x, y, cx, cy;
  zwin::DWORD style;
};
void AddPageItems(zwin::DialogTemplate& d, std::span<const CPageItemRow> rows);
// An advanced page's template: the view and the "Reference Point" group, the page's items at the
// top right, the "Position" group, "Min Separation" of the height with the angle label's id, and
// the page's items below.
zwin::DialogTemplate AdvancedPageTemplate(std::span<const CPageItemRow> top, short separationHeight, int angleLabelId,
                                          std::span<const CPageItemRow> bottom);

class CModelAdvancedPage : public CModelViewPage, public CPlacementHost {
  DECLARE_DYNAMIC(CModelAdvancedPage)

 public:
  // Control ids of the templates.
  static constexpr int kReferenceX = 1025;
  static constexpr int kReferenceY = 1026;
  static constexpr int kReferenceAngle = 1027;
  static constexpr int kFitError = 1013;
  static constexpr int kPositionX = 1005;
  static constexpr int kPositionY = 1006;
  static constexpr int kDeltaNegX = 1014;
  static constexpr int kDeltaNegY = 1015;
  static constexpr int kDeltaPosX = 1016;
  static constexpr int kDeltaPosY = 1017;
  static constexpr int kSeparationX = 1019;
  static constexpr int kSeparationY = 1020;
  static constexpr int kSeparationAngle = 1021;
  static constexpr int kSeparationScale = 1022;
  static constexpr int kSagitta = 1289;
  static constexpr int kVScroll = kModelVScrollId;
  static constexpr int kHScroll = kModelHScrollId;
  static constexpr int kZoomIn = kModelZoomInId;
  static constexpr int kZoomOut = kModelZoomOutId;
  static constexpr int kViewFrame = kViewFrameId;
  static constexpr int kZoomText = kModelZoomTextId;
  static constexpr int kReadOut = kModelReadOutId;
  static constexpr int kReferenceGroup = 1218;
  static constexpr int kViewWindowId = kModelViewWindowId;
  static constexpr int kMaxCombos = 17;
  static constexpr int kPlainCount = 12;

  ~CModelAdvancedPage() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  zwin::BOOL PreTranslateMessage(zwin::MSG* msg) override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;

  void FillSettings();
  void WriteCodeText();
  void RefreshReferenceDefaults();
  void RedrawModelView() override;
  void PaintModelView() { m_view.Build(); }
  void ClearViewFrame() { CModelViewPage::ClearViewFrame(); }

  // The view's mechanics (the model view shared by the model pages).
  double GetZoomFactor() const { return m_view.GetZoomFactor(); }
  void ComputeFitZoom() { m_view.ComputeFitZoom(); }
  void UpdateViewLayout() { m_view.UpdateViewLayout(); }
  void UpdateZoomText() { m_view.UpdateZoomText(); }

  CReferencePlacement& Placement() { return m_placement; }
  zwin::CComboBox& Combo(int id);
  CComboValueTable& Table(int id);
  virtual CKelGuiComboBox* BoundCombo(int id);
  CFitErrorCombo& FitErrorCombo() { return m_fitError; }
  ZorId ProbeBuffer() const { return static_cast<ZorId>(m_probe.GetId()); }

  // CPlacementHost.
  CDoc* PlacementDocument() const override;
  zwin::CWnd& PlacementPage() override { return *this; }
  zwin::HWND ViewFrame() const override { return m_frame.m_hWnd; }
  zwin::HWND ViewWindow() const override { return m_view.ViewWindow() ? m_view.ViewWindow()->m_hWnd : nullptr; }
  zwin::POINT ViewScroll() const override;
  bool ViewToModel(zwin::POINT point, zwin::POINT* rounded, double* x, double* y) const override {
    return m_view.ClientToModel(point, rounded, x, y);
  }
  double ZoomFactor() const override { return GetZoomFactor(); }
  double PixelScale() const override;
  ZorId CalibrationProbe() const override { return ProbeBuffer(); }
  ZorInt64 ModelCount() const override { return m_modelCount; }
  void ShowPlacedPoint(const zwin::CString& x, const zwin::CString& y) override;
  void ShowPlacedAngle(const zwin::CString& angle) override;
  void ShowCursorReadOut(const zwin::CString& text) override;
  void RefreshCalibrationProbe() override;
  void PlacementEnded(CPlacementState ended) override;

  // Handlers.
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);
  void OnLButtonDown(zwin::UINT flags, zwin::POINT point);
  void OnDestroy();
  void OnCancelMode();
  void OnCaptureChanged(zwin::CWnd* window);
  void OnPlainSelection(zwin::UINT id);
  void OnPlainEdit(zwin::UINT id);
  void OnPlainKillFocus(zwin::UINT id);

 protected:
  CModelAdvancedPage(zwin::UINT templateId, const CAdvancedPageLayout& layout);
  const CAdvancedSetting* Setting(int id) const;

  const CAdvancedPageLayout& m_layout;

  // A bound combo made on its table, by its row.
  template <class T>
  T MakeBound(int id);

 private:
  const CAdvancedKind& Kind() const;
  bool IsModelShownNow();
  // The plain or reference setting of the control, or null.
  const CAdvancedSetting* PlainSetting(int id) const;
  void FillReferenceCombo(int id, ZorInt64 type);
  void FillPlainCombo(int id, const CComboEntry* entries, int count, int selection);
  void OnReferenceSelection(int id, ZorInt64 type);
  void RefreshPlain(int id);
  void InvalidateReferenceGroup();

 protected:
  CComboValueTable m_tables[kMaxCombos];

 private:
  zwin::CComboBox m_plain[kPlainCount];
  CFitErrorCombo m_fitError;
  CKelGuiComboBox m_positionX;
  CKelGuiComboBox m_positionY;
  CKelGuiComboBox m_sagitta;
  CReferencePlacement m_placement;
  CHostBufferHolder m_probe;
  DECLARE_MESSAGE_MAP()
};
