// The "Merge Models" dialog: the user picks two models of the edited context; the model
// utilities pane then defines a merge model from them (ZkelDefineDouble with 0x20000 and the two
// indices). The dialog does not compare the indices: the definition call decides.
#pragma once
#include <cstdint>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

// A model's entry in the lists: its kind's pattern with the index ("Circle [0]"); a kind without a
// pattern reads "Model [i]", so that list positions stay model indices.
zwin::CString MergeListEntry(ZorInt64 kind, ZorInt64 index);

class CMergeModels : public zwin::CDialog {
  DECLARE_DYNAMIC(CMergeModels)

 public:
  CMergeModels(zwin::CWnd* parent, ZorId context);
  ~CMergeModels() override;

  ZorId ContextId() const { return m_context; }
  // The models chosen (list positions, 0 until the user changes a list).
  std::int64_t GetFirstIndex() const { return m_first; }
  std::int64_t GetSecondIndex() const { return m_second; }

  void DoDataExchange(zwin::CDataExchange* dx) override;
  zwin::BOOL OnInitDialog() override;
  void OnFirstChanged();
  void OnSecondChanged();

 private:
  ZorId m_context;
  std::int64_t m_first = 0;
  std::int64_t m_second = 0;
  zwin::CComboBox m_firstList;
  zwin::CComboBox m_secondList;
  DECLARE_MESSAGE_MAP()
};
