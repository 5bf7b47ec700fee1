// The operations pane of the "Models Context" window: one button preprocesses the context or
// undoes it, the other runs a find on the image tab's image in a worker thread or stops it. The
// worker talks to the dialog's main view only through synchronous window messages.
#pragma once
#include <cstdint>

#include "editor/core/settings_page_base.h"
#include "platform/ui/zwin_types.h"
#include "zorkel/zorkel.h"

class CDoc;
struct CEditorState;

inline constexpr std::uint32_t kOperationsTemplate = 2034;
inline constexpr int kPreprocessButtonId = 1078;
inline constexpr int kFindButtonId = 1075;

// The messages of a background operation, all sent (the sender waits for the answer); wParam is
// the operation's image entry where it says so, lParam is 0.
inline constexpr zwin::UINT kOperationStartedMessage = zwin::WM_APP + 500;  // sent by the editor's thread
inline constexpr zwin::UINT kOperationEndedMessage = zwin::WM_APP + 501;
inline constexpr zwin::UINT kEntryPreparedMessage = zwin::WM_APP + 502;  // wParam: the entry
inline constexpr zwin::UINT kEntryDoneMessage = zwin::WM_APP + 503;      // wParam: the entry
inline constexpr zwin::UINT kFindStartingMessage = zwin::WM_APP + 504;   // wParam: the entry
inline constexpr zwin::UINT kFindDoneMessage = zwin::WM_APP + 505;       // wParam: the entry

class COperations : public CSettingsPageBase {
  DECLARE_DYNCREATE(COperations)

 public:
  COperations();

  void OnInitialUpdate() override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void DoDataExchange(zwin::CDataExchange* dx) override;

  // The context's preprocessed state as UpdateControls last read it.
  bool Preprocessed() const { return m_preprocessed != 0; }

 private:
  void OnPreprocess();
  void OnFind();
  CDoc* Document() const;

  std::uint8_t m_preprocessed = 0;
  std::uint8_t m_initialised = 0;
  zwin::CButton m_preprocessButton;
  zwin::CButton m_findButton;
  DECLARE_MESSAGE_MAP()
};

// Whether the context of the document is preprocessed (a default answer resolved).
bool IsContextPreprocessed(ZorId context);

// Starts a find on the document in a worker thread: refused (false) without an image display in
// the image tab or while an operation runs. The dialog's busy count holds the window open until
// the worker has sent its last message.
bool StartBackgroundOperation(CEditorState& state, CDoc& document);
// A stop of the running operation: the find's stop mark is set, and a find that has not begun yet
// is skipped.
void StopBackgroundOperation(CEditorState& state, const CDoc& document);
