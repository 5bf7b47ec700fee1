// The list box and the file dialogs over a temporary folder: filtered lists, a typed name
// confirmed, the hook's notifications with the CDM_ inquiries, multiple selections in both forms,
// a selection too long for its buffer, Cancel, and a missing file that keeps the dialog open.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/mfc/controls.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;
namespace fs = std::filesystem;

// Drives the list box and the common file dialogs over a small folder that is built anew for each
// test and deleted after it. A file dialog blocks its caller, so it runs in a lambda given to
// UiDriver::Start, opened on that folder through lpstrInitialDir; the test body finds it by the
// caption set in lpstrTitle and then types, clicks and reads its lists from outside.
// CRecordingFileDialog notes what the dialog answers during its notifications. The lambda copies
// the notes that the test body needs into captured locals before the dialog object dies, and they
// are read after Result.
class FileDialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The process id keeps test programs that run at the same time out of each other's folder; the
    // removal below clears what an earlier run with the same id may have left.
    folder_ = fs::temp_directory_path() / ("zkel_file_dialog_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "sub");
    // The names are chosen for the tests: two drawings that differ in the case of their extension,
    // one file a *.dxf filter must drop, and one that shows only after "sub" is opened. "sub" must
    // exist first, as a stream does not create folders.
    for (const char* name : {"a.dxf", "b.DXF", "c.txt", "sub/d.dxf"}) std::ofstream(folder_ / name) << "x";
    folderText_ = Utf16FromUtf8(folder_.string());
  }
  void TearDown() override {
    fs::remove_all(folder_);
    WindowTest::TearDown();
  }
  static std::vector<std::u16string> Entries(HWND list) {
    std::vector<std::u16string> out;
    auto n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      // LB_GETTEXT also writes a terminator, so the buffer is one longer than LB_GETTEXTLEN says
      // and pop_back drops the extra place: "a.dxf" takes 6 places and ends up with 5.
      std::u16string t(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, u'\0');
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
      t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  fs::path folder_;
  std::u16string folderText_;
};

// A dialog that records what its notifications saw: the field's text through the nested ids and
// the lengths the CDM_ inquiries answer with one-character buffers.
class CRecordingFileDialog : public CFileDialog {
 public:
  using CFileDialog::CFileDialog;
  std::u16string typed;
  // No inquiry answers a length of -1, so this value remaining means that no selection change was
  // notified.
  LRESULT specLength = -1, folderLength = -1;
  int changes = 0, confirmations = 0;
  // The answer of OnFileNameOK: TRUE refuses the file and keeps the dialog open.
  BOOL refuse = FALSE;

 protected:
  void OnFileNameChange() override {
    ++changes;
    char16_t one[1] = {u'?'};
    // The hook's window is a child of the dialog, so the inquiries go to its parent. One place is
    // too little for either text, and the answer is then the length needed, terminator included.
    specLength = SendMessageW(::zwin::GetParent(m_hWnd), CDM_GETSPEC, 1, reinterpret_cast<LPARAM>(one));
    folderLength = SendMessageW(::zwin::GetParent(m_hWnd), CDM_GETFOLDERPATH, 1, reinterpret_cast<LPARAM>(one));
    EXPECT_EQ(one[0], u'?');  // a buffer too small is left alone
  }
  BOOL OnFileNameOK() override {
    ++confirmations;
    HWND dialog = ::zwin::GetParent(m_hWnd);
    // The name field sits three levels deep with the same id on each: an extended combo box, the
    // combo box in it and the edit in that. A missing level ends the descent and records "<no
    // field>" instead.
    HWND ex = ::zwin::GetDlgItem(dialog, kFileNameFieldId);
    HWND combo = ex ? ::zwin::GetDlgItem(ex, kFileNameFieldId) : nullptr;
    HWND field = combo ? ::zwin::GetDlgItem(combo, kFileNameFieldId) : nullptr;
    typed = field ? ::zwin::GetWindowText(field) : std::u16string(u"<no field>");
    return refuse;
  }
};

// Matching ignores case on both sides and must use up the whole name, so "a.dxf.bak" and "x.tiff"
// fail. A question mark stands for exactly one character, which is why "ac" does not match "a?c".
// As on Windows, "*.*" also takes a name without a dot.
TEST_F(FileDialogTest, FileNameMatchesPatterns) {
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"A.DXF", u"*.dxf", true},    {u"a.dxf.bak", u"*.dxf", false}, {u"scan.raw", u"*.raw", true},
      {u"abc", u"a?c", true},        {u"ac", u"a?c", false},          {u"noext", u"*.*", true},
      {u"x.tiff", u"*.tif", false},  {u"x.tif", u"*.TIF", true},      {u"", u"*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameMatches(c.name, c.pattern), c.match) << Utf8FromUtf16(c.name);
}

TEST_F(FileDialogTest, ListBoxSortsSelectsAndNotifiesOnlyForTheUser) {
  HWND parent = CreateWindowExW(0, u"#32770", u"lists", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_SORT | LBS_EXTENDEDSEL, 0,
                              0, 200, 120, parent, HandleFromValue<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  // Added out of order on purpose; LBS_SORT fixes the indices used from here on: Apple 0, banana
  // 1, pear 2.
  for (const char16_t* t : {u"pear", u"Apple", u"banana"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  EXPECT_EQ(Entries(list), (std::vector<std::u16string>{u"Apple", u"banana", u"pear"}));
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 5, 0), LB_ERR);
  char16_t untouched[4] = {u'x', 0, 0, 0};
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 5, reinterpret_cast<LPARAM>(untouched)), LB_ERR);
  EXPECT_EQ(untouched[0], u'x');
  // A start of -1 searches from the first entry, and the comparison ignores case.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"BANANA")), 1);
  // Programmatic selection notifies nothing; a click selects one, Ctrl+click adds, Shift extends.
  SendMessageW(list, LB_SETSEL, TRUE, 2);
  PumpMessages();
  EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 1);
  // The clicks below aim at the middle of a row: index i lies at y = i * row + row / 2.
  const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // A plain click on row 0 also clears the selection of "pear" made above.
  SendMessageW(list, WM_LBUTTONDOWN, 0, MAKELPARAM(5, row / 2));
  EXPECT_EQ(SendMessageW(list, LB_GETSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(list, LB_GETSEL, 2, 0), 0);
  // Extends from the row clicked last, 0, to row 2, so all three are selected.
  SendMessageW(list, WM_LBUTTONDOWN, MK_SHIFT, MAKELPARAM(5, row * 2 + row / 2));
  EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 3);
  // Row 1 is already selected, so Ctrl+click takes it out again and leaves 0 and 2.
  SendMessageW(list, WM_LBUTTONDOWN, MK_CONTROL, MAKELPARAM(5, row + row / 2));
  int items[3] = {-1, -1, -1};
  EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 3, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 0);
  EXPECT_EQ(items[1], 2);
  SendMessageW(list, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(list, LB_GETSEL, 1, 0), 1);  // "pear" moved down and stays selected
  DestroyWindow(parent);
}

TEST_F(FileDialogTest, TypedNameIsConfirmedThroughTheFrameworkDialog) {
  UiDriver driver;
  std::u16string path;
  std::vector<std::u16string> files, folders;
  driver.Start([&] {
    // The pattern has a space in front; it must still work as *.dxf for the list below to hold
    // both drawings.
    CRecordingFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, u"CAD (*.dxf)| *.dxf||");
    // The structure keeps a bare pointer, so the text must outlive DoModal; the fixture's member
    // does.
    dlg.m_ofn.lpstrInitialDir = folderText_.c_str();
    dlg.m_ofn.lpstrTitle = u"Pick a drawing";
    INT_PTR answer = dlg.DoModal();
    path = dlg.GetPathName().GetString();
    EXPECT_EQ(dlg.confirmations, 1);
    EXPECT_EQ(dlg.typed, u"a.dxf");
    return answer;
  });
  HWND h = driver.WaitFor(u"Pick a drawing");
  files = Entries(GetDlgItem(h, kFileListId));
  folders = Entries(GetDlgItem(h, kFolderListId));
  // c.txt is filtered out, while the folder list is not filtered and begins with the way up.
  EXPECT_EQ(files, (std::vector<std::u16string>{u"a.dxf", u"b.DXF"}));
  EXPECT_EQ(folders, (std::vector<std::u16string>{u"..", u"sub"}));
  EXPECT_EQ(GetWindowText(GetDlgItem(h, kFolderTextId)), folderText_);
  driver.FillFileDialog(u"Pick a drawing", u"a.dxf");
  EXPECT_EQ(driver.Result(), IDOK);
  EXPECT_EQ(path, folderText_ + u"/a.dxf");
}

// The file dialog opens centred over its owner, not over the owner's caption.
TEST_F(FileDialogTest, OpensCentredOverItsOwner) {
  UiDriver driver;
  const RECT ownerRect{200, 150, 1100, 850};
  driver.Start([&] {
    HWND owner = CreateWindowExW(0, u"STATIC", u"owner", WS_POPUP | WS_VISIBLE, ownerRect.left, ownerRect.top,
                                 ownerRect.right - ownerRect.left, ownerRect.bottom - ownerRect.top, nullptr, nullptr, nullptr,
                                 nullptr);
    char16_t name[260] = {};
    OPENFILENAMEW ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = name;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = folderText_.c_str();
    ofn.lpstrTitle = u"Centred";
    BOOL answer = GetOpenFileNameW(&ofn);
    // The owner was created inside this lambda and must live until the dialog has returned.
    DestroyWindow(owner);
    return answer;
  });
  HWND h = driver.WaitFor(u"Centred");
  ASSERT_NE(h, nullptr);
  RECT r;
  GetWindowRect(h, &r);
  // The owner's centre is ((200 + 1100) / 2, (150 + 850) / 2) = (650, 500).
  EXPECT_NEAR((r.left + r.right) / 2, (ownerRect.left + ownerRect.right) / 2, 1);  // odd sizes halve down
  EXPECT_NEAR((r.top + r.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 1);
  driver.CloseCancel(h);
  EXPECT_EQ(driver.Result(), FALSE);
}

TEST_F(FileDialogTest, SelectionChangesAskTheLengthsAndAFolderNameOpensTheFolder) {
  UiDriver driver;
  LRESULT specLength = 0, folderLength = 0;
  int changes = 0;
  DWORD error = 1;  // the dialog's own thread's code, read there
  driver.Start([&] {
    CRecordingFileDialog dlg(TRUE, nullptr, nullptr, 0, u"All files|*.*||");
    dlg.m_ofn.lpstrInitialDir = folderText_.c_str();
    dlg.m_ofn.lpstrTitle = u"Lengths";
    INT_PTR answer = dlg.DoModal();
    specLength = dlg.specLength;
    folderLength = dlg.folderLength;
    changes = dlg.changes;
    error = CommDlgExtendedError();
    return answer;
  });
  HWND h = driver.WaitFor(u"Lengths");
  HWND files = GetDlgItem(h, kFileListId);
  EXPECT_EQ(Entries(files), (std::vector<std::u16string>{u"a.dxf", u"b.DXF", u"c.txt"}));
  HWND field = UiDriver::Control(h, kFileNameFieldId);
  field = UiDriver::Control(field, kFileNameFieldId);
  field = UiDriver::Control(field, kFileNameFieldId);
  driver.ClickEntry(h, kFileListId, 1);
  // The click is handled on the dialog's thread, so its effect is waited for and not read at once.
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return GetWindowText(field) == u"b.DXF"; }));
  // A folder name confirmed opens the folder instead of closing the dialog.
  SetWindowTextW(field, u"sub");
  driver.CloseOk(h);
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return GetWindowText(GetDlgItem(h, kFolderTextId)) == folderText_ + u"/sub"; }));
  EXPECT_EQ(Entries(files), (std::vector<std::u16string>{u"d.dxf"}));
  driver.CloseCancel(h);
  EXPECT_EQ(driver.Result(), IDCANCEL);
  EXPECT_EQ(error, 0u);
  // Only a lower bound, as the number of notifications for one click is not fixed here.
  EXPECT_GE(changes, 1);
  EXPECT_EQ(specLength, 6);  // "b.DXF" and its terminator
  // This is the starting folder's length, not the 4 characters more of "/sub", so the last
  // selection change was notified before the folder changed.
  EXPECT_EQ(folderLength, static_cast<LRESULT>(folderText_.size() + 1));
}

TEST_F(FileDialogTest, MultipleSelectionsInBothFormsAndABufferTooSmall) {
  struct Case {
    const char* name;
    DWORD size;
    BOOL answer;
    DWORD error;
  } cases[] = {{"fits", 512, TRUE, 0}, {"too small", 10, FALSE, FNERR_BUFFERTOOSMALL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver driver;
    std::vector<char16_t> buffer(c.size, u'\0');
    DWORD error = 99;
    driver.Start([&] {
      OPENFILENAMEW ofn;
      // The plain Windows form: name and pattern each end in a null, and the literal's own
      // terminator supplies the second null that ends the list.
      ofn.lpstrFilter = u"CAD\0*.dxf\0";
      ofn.lpstrFile = buffer.data();
      ofn.nMaxFile = c.size;
      ofn.lpstrInitialDir = folderText_.c_str();
      ofn.lpstrTitle = u"Several";
      ofn.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
      BOOL answer = GetOpenFileNameW(&ofn);
      error = CommDlgExtendedError();
      return answer;
    });
    driver.FillFileDialog(u"Several", u"\"a.dxf\" \"b.DXF\"");
    EXPECT_EQ(driver.Result(), c.answer);
    EXPECT_EQ(error, c.error);
    // The multiple form is the folder, then each name, all ended by nulls, with one more null at
    // the end. Beyond the folder's own length that takes 1 + 6 + 6 + 1 = 14 places, so a folder of
    // 30 characters needs 44: 512 places hold it and 10 cannot.
    const std::u16string expected = folderText_ + u'\0' + u"a.dxf" + u'\0' + u"b.DXF" + u'\0' + u'\0';
    if (c.answer) {
      EXPECT_EQ(std::u16string(buffer.data(), expected.size()), expected);
    } else {
      // On this failure the first element of the buffer carries a number, not text.
      EXPECT_EQ(buffer[0], static_cast<char16_t>(expected.size()));  // the size needed
    }
  }
  // The framework reads the multiple form path by path.
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT);
  // The first null is a string and not a character, because adding a character to a literal would
  // only move a pointer.
  const std::u16string form = u"/data" + std::u16string(1, u'\0') + u"x.dxf" + u'\0' + u"y.dxf" + u'\0' + u'\0';
  // Written straight into the dialog's own buffer: reading the paths needs no run of the dialog,
  // just the flag and this text.
  std::copy(form.begin(), form.end(), dlg.m_ofn.lpstrFile);
  POSITION p = dlg.GetStartPosition();
  EXPECT_EQ(std::u16string(dlg.GetNextPathName(p).GetString()), u"/data/x.dxf");
  EXPECT_EQ(std::u16string(dlg.GetNextPathName(p).GetString()), u"/data/y.dxf");
  // A null position after the last name is what ends a caller's loop.
  EXPECT_EQ(p, nullptr);
}

TEST_F(FileDialogTest, MissingFileKeepsTheDialogOpenAndARefusalToo) {
  UiDriver driver;
  int confirmations = 0;
  driver.Start([&] {
    CRecordingFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, u"All|*.*||");
    dlg.m_ofn.lpstrInitialDir = folderText_.c_str();
    dlg.m_ofn.lpstrTitle = u"Missing";
    dlg.refuse = TRUE;
    INT_PTR answer = dlg.DoModal();
    confirmations = dlg.confirmations;
    return answer;
  });
  // confirmations: only the refused one reached the hook.
  HWND h = driver.WaitFor(u"Missing");
  // OFN_FILEMUSTEXIST rejects this name before the hook is asked, so it does not count as a
  // confirmation.
  driver.TypeInto(h, kFileNameFieldId, u"nothere.dxf");
  driver.CloseOk(h);
  // "File not found." in a message box under the dialog's caption; the dialog stays.
  HWND box = nullptr;
  EXPECT_TRUE(UiDriver::WaitUntil([&] {
    // The box has the same caption as the dialog, so the dialog itself must be left out of the
    // search.
    for (HWND w : TopLevelWindows())
      if (w != h && IsWindowVisible(w) && GetWindowText(w) == u"Missing") box = w;
    return box != nullptr;
  }));
  if (box) {
    bool said = false;
    for (HWND c : ChildWindows(box)) said |= GetWindowText(c).find(u"File not found.") != std::u16string::npos;
    EXPECT_TRUE(said);
    // Does nothing in itself, but returns only when the box's thread has taken it, so that thread
    // is handling messages when the click comes.
    SendMessageW(box, WM_NULL, 0, 0);
    driver.Click(box, IDOK);
  }
  // The message box keeps its owner disabled, so the next input has to wait until the dialog is
  // active again.
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return IsWindowVisible(h) && GetActiveWindow() == h; }));
  // An existing file that the hook refuses keeps the dialog open as well.
  HWND field = UiDriver::Control(UiDriver::Control(UiDriver::Control(h, kFileNameFieldId), kFileNameFieldId),
                                 kFileNameFieldId);
  SetWindowTextW(field, u"c.txt");
  driver.CloseOk(h);
  driver.CloseCancel(h);
  // Had c.txt been accepted, the dialog would have ended with IDOK before the Cancel.
  EXPECT_EQ(driver.Result(), IDCANCEL);
  EXPECT_EQ(confirmations, 1);
}

}  // namespace
}  // namespace zkeltest
