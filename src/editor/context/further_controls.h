// The further-controls dialog: settings of the context and of the selected model that the
// ordinary pages do not show, each a combo that applies what the user chooses or types at once,
// and the button that turns a geometric context into a geometric controlled one and back. The
// context pages open it on a hidden gesture: a right double-click with Ctrl and B held.
#pragma once
#include <cstdint>
#include <functional>

#include "editor/controls/settings_combo.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/dialog.h"

class CDoc;
class CSettingsPageBase;

// The combos, the conversion button and the labels of the dialog.
inline constexpr int kFurtherTableSharingId = 1001;
inline constexpr int kFurtherReductionFactorId = 1265;
inline constexpr int kFurtherPresearchId = 1264;
inline constexpr int kFurtherSegmentToleranceId = 1007;
inline constexpr int kFurtherTuning403Id = 1008;
inline constexpr int kFurtherSpeedFactorId = 1267;
inline constexpr int kFurtherTuning134Id = 1010;
inline constexpr int kFurtherTuning133Id = 1009;
inline constexpr int kFurtherTuning136Id = 1011;
inline constexpr int kFurtherTuning131Id = 1269;
inline constexpr int kFurtherCorrespondencesId = 1272;
inline constexpr int kFurtherTargetSmoothnessId = 2062;
inline constexpr int kConvertContextButtonId = 1209;
// A combo's label has the combo's id plus this offset, so that it is hidden with its combo.
inline constexpr int kFurtherLabelIdOffset = 3000;
inline constexpr int kFurtherContextGroupId = 4990;
inline constexpr int kFurtherModelGroupId = 4991;

// The dialog's template (2053), laid out here: the combos in two groups, context and model, each
// with a label naming its setting, the conversion button, OK and Cancel.
const zwin::DialogTemplate& FurtherControlsTemplate();

class CUndocumentedControls : public zwin::CDialog {
  DECLARE_DYNAMIC(CUndocumentedControls)

 public:
  static constexpr int kItemCount = 12;

  // The dialog has no parent window of its own; RunOver names the window it shows over.
  explicit CUndocumentedControls(CDoc* document);
  ~CUndocumentedControls() override;

  // Runs the dialog modally over the top-level window of the opener, which is disabled for the
  // run (null: no owner).
  zwin::INT_PTR RunOver(zwin::CWnd* opener);

  void DoDataExchange(zwin::CDataExchange* dx) override;
  zwin::BOOL OnInitDialog() override;
  // Shows the value each visible combo's setting holds (the model's items the default with no
  // model selected).
  void Refresh(bool flag);
  // The button's caption from the kind the context has; hidden for kinds that do not convert.
  void UpdateConversionCaption();
  // Converts a geometric context to a geometric controlled one and back; the lists stay as they
  // are, the caption follows the kind the context now has.
  virtual void OnConvertContext();

  CDoc* Document() const { return m_document; }
  CKelGuiComboBox2& Combo(int id);
  CComboValueTable& Table(int id);

 private:
  struct CItem {
    CItem(int i, CDoc* document);
    CComboValueTable table;
    CKelGuiComboBox2 combo;
  };

  bool ShapeContext() const;
  // Fills the lists of the context's kind and hides the items of the other kinds.
  void Fill();
  void FillItem(int i);
  void ConvertClicked() { OnConvertContext(); }

  CItem m_items[kItemCount];
  CDoc* m_document;
  DECLARE_MESSAGE_MAP()
};

// The hidden gesture of the context pages, run from their right double-click: with Ctrl and B
// held and the page editable (no operation running, not inquire-only) the dialog runs over the
// page's window; afterwards the document's context type is read again, refill rebuilds the page's
// lists, the page shows the context's values again and its parent hears of the edit. True when
// the dialog ran.
bool RunFurtherControlsGesture(CSettingsPageBase& page, CDoc* document, bool editable,
                               const std::function<void()>& refill);
