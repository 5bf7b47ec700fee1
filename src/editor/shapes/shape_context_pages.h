// The "Context Control" pages of circle and ellipse contexts: the number of occurrences, the
// time-out and the saving of target edges, each written to the context as it is chosen or typed,
// and the hidden gesture that opens the further controls.
#pragma once
#include "editor/context/context_pages.h"
#include "platform/ui/resources.h"

// The layout shared by both pages (the ellipse page's template is the circle page's).
const zwin::DialogTemplate& ShapeContextPageTemplate();

class CShapeContextNormalBase : public CContextPageBase {
  DECLARE_DYNAMIC(CShapeContextNormalBase)

 public:
  static constexpr int kComboCount = 3;
  static constexpr int kComboIds[kComboCount] = {1050, 1046, 1048};

  void DoDataExchange(zwin::CDataExchange* dx) override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  // Empties the three lists and fills them again; each shows its starred entry.
  void Fill();
  CKelGuiComboBox& Combo(int id);

 protected:
  // The ellipse page also shows the search scale range's call (it has no control of its own).
  CShapeContextNormalBase(zwin::UINT templateId, bool ellipse);
  void InitialFill() override;

 private:
  void OnRButtonDblClk(zwin::UINT flags, zwin::POINT point);

  CComboValueTable m_tables[kComboCount];
  CKelGuiComboBox m_combos[kComboCount];
  bool m_ellipse;
  DECLARE_MESSAGE_MAP()
};

class CShapeCircleContextNormal : public CShapeContextNormalBase {
  DECLARE_DYNCREATE(CShapeCircleContextNormal)

 public:
  CShapeCircleContextNormal() : CShapeContextNormalBase(kCircleContextTemplate, false) {}
};

class CShapeEllipseContextNormal : public CShapeContextNormalBase {
  DECLARE_DYNCREATE(CShapeEllipseContextNormal)

 public:
  CShapeEllipseContextNormal() : CShapeContextNormalBase(kEllipseContextTemplate, true) {}
};
