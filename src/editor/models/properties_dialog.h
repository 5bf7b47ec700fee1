// The "Properties" dialog of the model list: the kind, offset, size and reference point of one
// model, inquired when it opens. It changes nothing.
#pragma once
#include "platform/mfc/afxwin.h"
#include "zorkel/zorkel.h"

// The kind's label as the dialog shows it (" Rectangle"); empty for a kind it does not list (a
// merge model among them).
const char16_t* PropertiesKindLabel(ZorInt64 kind);

class CProperties : public zwin::CDialog {
  DECLARE_DYNAMIC(CProperties)

 public:
  explicit CProperties(zwin::CWnd* parent = nullptr);
  ~CProperties() override;

  zwin::BOOL OnInitDialog() override;
  // Shows the model at the index of the context modally; answers the modal result.
  virtual zwin::INT_PTR Run(ZorId context, ZorInt64 modelIndex);

  ZorId ContextId() const { return m_context; }
  ZorInt64 ModelIndex() const { return m_modelIndex; }

 private:
  ZorId m_context = 0;
  ZorInt64 m_modelIndex = 0;
};
