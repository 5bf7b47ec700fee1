// Window-layer demonstration: a sample dialog made from a template in a resource module, run
// modally in its own thread while this thread plays the user (types a name, ticks a box, presses
// OK); prints the window tree and what the dialog exchanged.
#include <cstdio>
#include <thread>

#include "platform/mfc/afxwin.h"

using namespace zwin;

namespace {
constexpr int kDialogId = 100, kNameId = 1001, kCheckId = 1002;

class CSampleDialog : public CDialog {
 public:
  CSampleDialog() : CDialog(kDialogId) {}
  CString name = u"model";
  int keep = 0;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kNameId, name);
    DDX_Check(dx, kCheckId, keep);
  }
};

POINT Centre(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
}  // namespace

int main() {
  HMODULE module = RegisterModule(u"ZorKel.dll");
  static DialogTemplate sample{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 20, 20, 180, 70,
                               u"Sample dialog", u"MS Shell Dlg", 8, u"",
                               {{u"STATIC", u"Name:", -1, 7, 9, 30, 8, WS_VISIBLE, 0},
                                {u"EDIT", u"", kNameId, 40, 7, 80, 14, WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE},
                                {u"BUTTON", u"Keep", kCheckId, 40, 28, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
                                {u"BUTTON", u"OK", IDOK, 125, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
                                {u"BUTTON", u"Cancel", IDCANCEL, 125, 24, 50, 14, WS_VISIBLE | WS_TABSTOP, 0}}};
  ResourceEntry entry;
  entry.type = RT_DIALOG;
  entry.id = kDialogId;
  entry.dialog = &sample;
  AddResource(module, entry);
  AfxSetResourceHandle(module);

  INT_PTR result = 0;
  CString name;
  int keep = 0;
  std::thread user([&] {
    AfxSetResourceHandle(module);
    CSampleDialog dlg;
    result = dlg.DoModal();
    name = dlg.name;
    keep = dlg.keep;
  });
  HWND dlg = WaitForVisibleWindow(u"Sample dialog", 10000);
  if (!dlg) {
    std::fprintf(stderr, "the dialog did not open\n");
    user.join();
    return 1;
  }
  SendMessageW(dlg, WM_NULL, 0, 0);  // its loop runs
  input::Click(input::Button::kLeft, Centre(GetDlgItem(dlg, kNameId)));
  for (char16_t c : std::u16string(u"-circle")) input::Char(c);
  input::Click(input::Button::kLeft, Centre(GetDlgItem(dlg, kCheckId)));
  SendMessageW(dlg, WM_NULL, 0, 0);
  std::printf("%s", DumpWindowTree(dlg).c_str());
  input::Key(VK_RETURN);  // the default button: OK
  user.join();
  std::printf("DoModal answered %lld; name \"%s\", keep %d; windows left %d\n", static_cast<long long>(result),
              name.Utf8().c_str(), keep, LiveWindowCount());
  return result == IDOK ? 0 : 1;
}
