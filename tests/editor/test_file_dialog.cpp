// The editor's long file dialog played by a scripted user: the folder of the chosen file kept in
// the application profile and the next dialog opened there, a cancelled dialog that keeps it, and
// a selection too long for the dialog's name buffer rebuilt from what the selection change kept.
// Then the file-name dialog of the exported calls: its titles and filters, its owner window, a
// chosen name used by the call, a cancelled one reported, and no dialog with the setting off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/file_dialog.h"
#include "editor/controls/file_dialog.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_utilities.h"
#include "platform/ui/common_dialogs.h"
#include "support/both_paths.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/ui_driver.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

namespace fs = std::filesystem;
using zkeltest::UiDriver;

const std::u16string kFixture = zwin::Utf16FromUtf8(ZKEL_SOURCE_DIR "/tests/editor/data/bracket.dxf");
// Ends with the separator because the profile entry is expected in that form. The folder text in
// the dialog has none, so the test cuts the last character there.
const std::u16string kFixtureFolder = zwin::Utf16FromUtf8(ZKEL_SOURCE_DIR "/tests/editor/data/");

// Reads the entry through a temporary application object. The "(none)" default tells a missing
// entry from one that holds an empty folder.
std::u16string ProfileFolder() {
  zwin::CWinApp app;
  return app.GetProfileString(kFileDialogSection, kFileDialogFolderEntry, u"(none)").str();
}
// The assertion returns from this helper only, so a failed write marks the test as failed but the
// calling test still runs on.
void SetProfileFolder(const std::u16string& folder) {
  zwin::CWinApp app;
  ASSERT_TRUE(app.WriteProfileString(kFileDialogSection, kFileDialogFolderEntry, folder.c_str()));
}

// A scratch folder with two DXF files.
class ScratchFolder {
 public:
  // The process id keeps test processes running at the same time apart. Leftovers under the same
  // name are removed first, because copy_file throws when its target already exists.
  ScratchFolder() : path_(fs::temp_directory_path() / ("zkel_file_dialog_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (const char* name : {"a.dxf", "b.dxf"}) fs::copy_file(ZKEL_SOURCE_DIR "/tests/editor/data/bracket.dxf", path_ / name);
  }
  ~ScratchFolder() {
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing; an exception leaving a
    // destructor would end the test program.
    fs::remove_all(path_, ec);
  }
  std::u16string Path() const { return zwin::Utf16FromUtf8(path_.string()); }

 private:
  fs::path path_;
};

// The dialog as the utilities pane opens it, run in the user thread.
struct CadDialog {
  CLongFileDialog dialog{zwin::TRUE, nullptr, nullptr, 0, kCadFileFilter, nullptr};
  // The structure holds only a pointer to the title, so the text must outlive the dialog. The
  // tests find the window by this same title.
  CadDialog() { dialog.m_ofn.lpstrTitle = kCadFileTitle; }
  // The lambda captures this object and runs in another thread, so the object must outlive the
  // run. The tests declare it before the driver, which is therefore destroyed first. What DoModal
  // returns is what driver.Result() gives the test.
  void Start(UiDriver& driver) {
    driver.Start([this] {
      CResourceModuleSwitch resources(kEditorModuleName);
      return dialog.DoModal();
    });
  }
};

class LongFileDialogTest : public zkeltest::HostTest {};

// The second block builds a new dialog object and passes it no folder, so the folder it shows has
// to come from the profile entry written by the first.
TEST_F(LongFileDialogTest, TheChosenFilesFolderIsRememberedAndTheNextDialogOpensThere) {
  {
    CadDialog cad;
    EXPECT_EQ(cad.dialog.NameBufferSize(), kLongFileNameLength);
    EXPECT_EQ(cad.dialog.m_ofn.nMaxFile, kLongFileNameLength);
    UiDriver driver;
    cad.Start(driver);
    driver.FillFileDialog(kCadFileTitle, kFixture);
    EXPECT_EQ(driver.Result(), zwin::IDOK);
    EXPECT_EQ(cad.dialog.GetPathName().str(), kFixture);
    EXPECT_EQ(cad.dialog.TypedName().str(), kFixture);
    EXPECT_EQ(ProfileFolder(), kFixtureFolder);
  }
  {
    CadDialog cad;
    UiDriver driver;
    cad.Start(driver);
    zwin::HWND h = driver.WaitFor(kCadFileTitle);
    ASSERT_NE(h, nullptr);
    // The same folder in its two forms: ".../data/" in the profile, ".../data" in the dialog.
    EXPECT_EQ(driver.Text(h, zwin::kFolderTextId), kFixtureFolder.substr(0, kFixtureFolder.size() - 1));
    driver.CloseCancel(h);
    EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
    EXPECT_EQ(ProfileFolder(), kFixtureFolder);
  }
}

// Both separator kinds count. A bare name such as "c.dxf" gives an empty folder, and "/c.dxf"
// gives the root "/" rather than nothing.
TEST_F(LongFileDialogTest, FolderOfAPathKeepsItsLastSeparator) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/a/b/c.dxf", u"/a/b/"}, {u"C:\\a\\b\\c.dxf", u"C:\\a\\b\\"}, {u"c.dxf", u""}, {u"/c.dxf", u"/"}};
  for (const auto& [path, folder] : cases) EXPECT_EQ(CLongFileDialog::FolderOf(path).str(), folder) << zwin::Utf8FromUtf16(path);
}

TEST_F(LongFileDialogTest, ASelectionTooLongForTheNameBufferIsRebuiltOrCountsAsCancelled) {
  enum class Choice { kBothInTheList, kOneInTheList, kTyped };
  struct Case {
    const char* name;
    Choice choice;
    zwin::INT_PTR result;
  };
  // The scratch folder's own name is longer than the 8 characters allowed below, so each choice
  // overflows, even a single file. Only the two names picked in the list come back as a usable
  // selection; the other two cases end as cancelled.
  const Case cases[] = {{"two quoted names", Choice::kBothInTheList, zwin::IDOK},
                        {"one name, not quoted", Choice::kOneInTheList, zwin::IDCANCEL},
                        {"typed, no selection kept", Choice::kTyped, zwin::IDCANCEL}};
  ScratchFolder scratch;
  const std::u16string folder = scratch.Path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder that does not exist serves as a marker: it must be replaced after OK and still be
    // there after a cancel. It is written for each case because the successful one overwrites it.
    SetProfileFolder(u"/no/such/folder/");
    CadDialog cad;
    cad.dialog.m_ofn.Flags |= zwin::OFN_ALLOWMULTISELECT;
    cad.dialog.m_ofn.nMaxFile = 8;  // the buffer itself stays larger: only the dialog's limit shrinks
    UiDriver driver;
    cad.Start(driver);
    zwin::HWND h = driver.WaitFor(kCadFileTitle);
    ASSERT_NE(h, nullptr);
    // Typing a folder and pressing OK moves the dialog there and leaves it open. The wait that
    // follows makes sure the move is done before the list is read.
    driver.TypeInto(h, zwin::kFileNameFieldId, folder);
    driver.CloseOk(h);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return driver.Text(h, zwin::kFolderTextId) == folder; }));
    zwin::HWND list = UiDriver::Control(h, zwin::kFileListId);
    if (c.choice == Choice::kTyped) {
      driver.TypeInto(h, zwin::kFileNameFieldId, u"a.dxf");
    } else {
      const int count = static_cast<int>(zwin::SendMessageW(list, zwin::LB_GETCOUNT, 0, 0));
      ASSERT_EQ(count, 2);
      for (int i = 0; i < (c.choice == Choice::kBothInTheList ? 2 : 1); ++i)
        zwin::SendMessageW(list, zwin::LB_SETSEL, zwin::TRUE, i);
      // LB_SETSEL changes the selection without notifying the parent, so the notification a user's
      // click would cause is sent by hand. Without it the dialog would have no selection to keep.
      zwin::SendMessageW(h, zwin::WM_COMMAND, zwin::MAKEWPARAM(zwin::kFileListId, zwin::LBN_SELCHANGE),
                         reinterpret_cast<zwin::LPARAM>(list));
    }
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), c.result);
    if (c.result == zwin::IDOK) {
      // The multiple selection layout: the folder, then each name, each ended by a null, and one
      // more null to close the list. The nulls are appended as single characters because a string
      // literal would be cut at the first one.
      const std::u16string expected = folder + u'\0' + u"a.dxf" + u'\0' + u"b.dxf" + u'\0' + u'\0';
      // The length is given explicitly so that the comparison runs past the embedded nulls.
      EXPECT_EQ(std::u16string(cad.dialog.m_ofn.lpstrFile, expected.size()), expected);
      zwin::POSITION position = cad.dialog.GetStartPosition();
      EXPECT_EQ(cad.dialog.GetNextPathName(position).str(), folder + u"/a.dxf");
      EXPECT_EQ(cad.dialog.GetNextPathName(position).str(), folder + u"/b.dxf");
      // The position turns null once the last name is taken, which shows that exactly two paths
      // were returned.
      EXPECT_EQ(position, nullptr);
      EXPECT_EQ(ProfileFolder(), folder + u"/");
    } else {
      EXPECT_EQ(ProfileFolder(), u"/no/such/folder/");
    }
  }
}

// ---- The exported calls' file-name dialog ------------------------------------------------------------

class ApiFileDialogTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zkeltest::ScopedPath recorded(zkeltest::Path::RecordedChecked);
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
  }
  void TearDown() override {
    ZkelFree(context_);
    zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0);
    HostTest::TearDown();
  }
  // Runs the call in a user thread that shows a window of its own first (the caller's window).
  template <class Call>
  void StartInWindow(UiDriver& driver, Call call) {
    // The call is copied into the lambda because this method returns while the user thread still
    // runs it. The window handle is atomic since the test thread reads it while the dialog is
    // open; message_ is plain and read only after driver.Result().
    driver.Start([this, call] {
      owner_ = zwin::CreateWindowExW(0, u"STATIC", u"caller", zwin::WS_POPUP | zwin::WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
      zor::ClearLastError();
      call();
      message_ = LastMessage();  // errors are the calling thread's
      zwin::DestroyWindow(owner_.load());
      return 0;
    });
  }
  static std::u16string LastMessage() {
    const auto e = zor::LastError();
    return e ? e->message : u"";
  }
  ZorInt64 Models() const { return ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr); }

  ZorId context_ = 0;
  std::atomic<zwin::HWND> owner_{nullptr};
  std::u16string message_;  // the last error of the call in the user thread
};

TEST_F(ApiFileDialogTest, DefineFromAFileAsksForTheFileOverTheCallersWindow) {
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "chosen" : "cancelled");
    zor::ClearLastError();
    // Counted again in each pass, since the chosen pass leaves one more model in the context than
    // it found.
    const ZorInt64 before = Models();
    UiDriver driver;
    StartInWindow(driver, [this] { ZkelDefineFromFileW(context_, Z_DXF, nullptr, Z_DEFAULT); });
    zwin::HWND h = driver.WaitFor(u"Define Geometric Kelvor model from a DXF file");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zwin::GetWindow(h, zwin::GW_OWNER), owner_.load());
    zwin::HWND types = UiDriver::Control(h, zwin::kFileTypeId);
    // CB_GETLBTEXT takes no buffer size, so the array must have room for the whole entry and its
    // null.
    char16_t type[64] = {};
    zwin::SendMessageW(types, zwin::CB_GETLBTEXT, 0, reinterpret_cast<zwin::LPARAM>(type));
    EXPECT_EQ(std::u16string(type), u"DXF File");
    EXPECT_EQ(zwin::SendMessageW(types, zwin::CB_GETCOUNT, 0, 0), 1);
    if (choose) {
      driver.TypeInto(h, zwin::kFileNameFieldId, kFixture);
      driver.CloseOk(h);
    } else {
      driver.CloseCancel(h);
    }
    // The user thread returns 0 whatever the call did, so this only waits for it to end. The
    // outcome is read from the model count and message_.
    driver.Result();
    EXPECT_EQ(Models(), before + (choose ? 1 : 0));
    EXPECT_EQ(message_, choose ? u"" : u"Invalid file.");
    EXPECT_FALSE(zor::InModalDialogSection());
  }
}

TEST_F(ApiFileDialogTest, SaveTakesTheTypedNameWithTheDefaultExtension) {
  ScratchFolder scratch;
  // Typed without an extension: "ctx" must arrive on disk as "ctx.zkv".
  const std::u16string typed = scratch.Path() + u"/ctx";
  UiDriver driver;
  StartInWindow(driver, [this] { ZkelSaveW(nullptr, context_, Z_DEFAULT); });
  zwin::HWND h = driver.WaitFor(u"Save Geometric Kelvor context");
  ASSERT_NE(h, nullptr);
  driver.TypeInto(h, zwin::kFileNameFieldId, typed);
  driver.CloseOk(h);
  driver.Result();
  EXPECT_TRUE(fs::exists(zwin::Utf8FromUtf16(typed + u".zkv")));
}

TEST_F(ApiFileDialogTest, RestoreAndStreamCallsShowTheirTitlesAndNothingOpensWithTheSettingOff) {
  struct Case {
    const char16_t* title;
    // The context comes by value, so the calls that are given its address work on the lambda's own
    // copy and context_ keeps its handle for TearDown.
    std::function<void(ZorId)> call;
  };
  const Case cases[] = {
      {u"Restore Geometric Kelvor context",
       [](ZorId) {
         ZorId restored = 0;
         ZkelRestoreW(nullptr, zor::kDefaultSystem, Z_DEFAULT, &restored);
       }},
      {u"Save Geometric Kelvor object",
       [](ZorId context) { ZkelStreamW(nullptr, zor::kDefaultSystem, Z_SAVE, Z_FILE, Z_DEFAULT, Z_DEFAULT, &context, nullptr); }},
      {u"Restore Geometric Kelvor object",
       [](ZorId) {
         ZorId restored = 0;
         ZkelStreamW(nullptr, zor::kDefaultSystem, Z_RESTORE, Z_FILE, Z_DEFAULT, Z_DEFAULT, &restored, nullptr);
       }},
      {u"Load Geometric Kelvor object",
       [](ZorId context) { ZkelStreamW(nullptr, zor::kDefaultSystem, Z_LOAD, Z_FILE, Z_DEFAULT, Z_DEFAULT, &context, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zwin::Utf8FromUtf16(c.title));
    UiDriver driver;
    StartInWindow(driver, [this, &c] { c.call(context_); });
    zwin::HWND h = driver.WaitFor(c.title);
    ASSERT_NE(h, nullptr);
    driver.CloseCancel(h);
    driver.Result();
    EXPECT_EQ(message_, u"Invalid file.");
  }
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  // Taken after the dialogs above have closed, so an equal count at the end means that no window
  // was left behind by the calls below.
  const int windows = zwin::LiveWindowCount();
  for (const Case& c : cases) {
    // These calls run in the test's own thread, whose last error is separate from the user
    // threads' one. Clearing it each time keeps one call's message from passing for the next
    // one's.
    zor::ClearLastError();
    c.call(context_);
    EXPECT_EQ(LastMessage(), u"Invalid file.") << zwin::Utf8FromUtf16(c.title);
  }
  EXPECT_EQ(zwin::LiveWindowCount(), windows);
  CWideString name;
  EXPECT_FALSE(SelectFileFor(CFileDialogCaller::kDefineFromFile, name));
}

}  // namespace
