// The drop-down combo boxes of the editor's settings: each binds its list to one control type of
// the edited context or of the selected model, shows the value the context holds and sends what
// the user chooses or types through ZkelControlDouble.
#pragma once
#include <cstdint>

#include "foundation/grow_array.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

class CDoc;

using CComboValueTable = CGrowArray<double>;

// The base: the binding, the "(Value)" entry noticed on insertion, and the combo's own selection,
// typing and focus-loss notifications turned into virtual operations (the parent never sees them).
class CZorGuiComboBox : public zwin::CComboBox {
  DECLARE_DYNAMIC(CZorGuiComboBox)

 public:
  CZorGuiComboBox(CComboValueTable* table, ZorInt64 controlType, double minimum, double maximum, double defaultValue,
                  bool readAsDouble);

  virtual void Refresh() = 0;
  // Inserts the text as it is; an entry reading "(Value)" once trimmed marks the value entry.
  int InsertString(int index, const char16_t* text) override;
  // Widens the drop-down list to its widest entry; true when the width changed.
  virtual bool AdjustDroppedWidth();
  virtual void OnSelectionChange() = 0;
  virtual void OnEditChange() = 0;
  virtual void OnKillFocus() = 0;

  bool HasValueEntry() const { return m_hasValueEntry != 0; }
  ZorInt64 ControlType() const { return m_controlType; }
  // The range a typed value is held to.
  void SetRange(double minimum, double maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
  }
  double Minimum() const { return m_minimum; }
  double Maximum() const { return m_maximum; }

 protected:
  // Shows value through the page base's rules.
  void ShowValue(double value);
  // The typed text read by the binding's rules.
  double ReadTyped(bool strict);
  // Shows the empty text with nothing selected.
  void ShowNoValue();

  CComboValueTable* m_table;
  ZorInt64 m_controlType;
  double m_minimum;
  double m_maximum;
  double m_default;
  std::uint8_t m_readAsDouble;
  std::uint8_t m_hasValueEntry = 0;

 private:
  void ReflectSelectionChange() { OnSelectionChange(); }
  void ReflectEditChange() { OnEditChange(); }
  void ReflectKillFocus() { OnKillFocus(); }
  DECLARE_MESSAGE_MAP()
};

// The combo of the settings pages: the document and the notifications are its parent page's.
class CKelGuiComboBox : public CZorGuiComboBox {
  DECLARE_DYNAMIC(CKelGuiComboBox)

 public:
  // State flags: the page may enable the combo; the combo follows the context.
  static constexpr std::uint32_t kMayEnable = 1;
  static constexpr std::uint32_t kFollowsContext = 2;

  CKelGuiComboBox(CComboValueTable* table, ZorInt64 controlType, double minimum, double maximum,
                  double defaultValue, bool readAsDouble, bool contextSetting);

  void Refresh() override;
  void RefreshFromContext(ZorInt64 index);
  void OnSelectionChange() override;
  void OnEditChange() override;
  void OnKillFocus() override;

  std::uint32_t StateFlags() const { return m_stateFlags; }
  void SetStateFlags(std::uint32_t flags) { m_stateFlags = flags; }

 private:
  CDoc* Document() const;
  // The index the setting is addressed at; -1 with no model selected.
  ZorInt64 TargetIndex() const;

  std::uint8_t m_contextSetting;
  std::uint32_t m_stateFlags;
};

// The combo of the further-controls dialog: holds its document and tells nobody.
class CKelGuiComboBox2 : public CZorGuiComboBox {
  DECLARE_DYNAMIC(CKelGuiComboBox2)

 public:
  CKelGuiComboBox2(CComboValueTable* table, ZorInt64 controlType, double minimum, double maximum,
                   double defaultValue, bool readAsDouble, bool contextSetting, CDoc* document);

  void Refresh() override;
  void RefreshFromContext(ZorInt64 index);
  void OnSelectionChange() override;
  void OnEditChange() override;
  void OnKillFocus() override;

 private:
  ZorInt64 TargetIndex() const;

  std::uint8_t m_contextSetting;
  CDoc* m_document;
};

// The refresh and apply steps for a plain combo box with a page-owned value table; index is the
// model index addressed (-1: nothing happens). An unsupported control type leaves the combo alone.
void RefreshComboFromContext(ZorInt64 index, const CDoc& document, ZorInt64 controlType, zwin::CComboBox& combo,
                             CComboValueTable& table);
void ApplyComboToContext(ZorInt64 index, const CDoc& document, ZorInt64 controlType, zwin::CComboBox& combo,
                         CComboValueTable& table);
