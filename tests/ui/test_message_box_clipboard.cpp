// Message boxes (real modal dialogs, recorded, answered by a scripted click or key, serving a
// worker's sends meanwhile), the in-process clipboard, and the code-page conversions.
#include <cstring>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

using MessageBoxTest = WindowTest;

// Each round runs MessageBoxW in the callable given to the driver while the test body waits for
// the caption, answers and compares the result. The rounds run one after another, so the records
// taken at the end stand in table order.
TEST_F(MessageBoxTest, BoxesAreRecordedAndAnswered) {
  // Drops whatever earlier tests recorded; the size check after the loop counts just this table's
  // boxes.
  TakeMessageBoxRecords();
  struct Case {
    const char* name;
    UINT flags;
    std::function<void(UiDriver&, HWND)> answer;
    int expected;
  } cases[] = {
      {"OK", MB_OK | MB_ICONEXCLAMATION, [](UiDriver& d, HWND h) { d.Click(h, IDOK); }, IDOK},
      {"No", MB_YESNO | MB_ICONSTOP, [](UiDriver& d, HWND h) { d.Click(h, IDNO); }, IDNO},
      {"Escape on OK", MB_OK, [](UiDriver& d, HWND) { d.Key(VK_ESCAPE); }, IDOK},
      {"Escape on OK/Cancel", MB_OKCANCEL, [](UiDriver& d, HWND) { d.Key(VK_ESCAPE); }, IDCANCEL},
      {"Escape ignored on Yes/No", MB_YESNO,
       [](UiDriver& d, HWND h) {
         // If the key or the posted close ended the box, Result() would not be IDYES: a Yes/No box
         // has no cancel answer to give for them.
         d.Key(VK_ESCAPE);
         PostMessageW(h, WM_CLOSE, 0, 0);
         d.Click(h, IDYES);
       },
       IDYES},
      {"Return: the second button by MB_DEFBUTTON2", MB_YESNO | MB_DEFBUTTON2, [](UiDriver& d, HWND) { d.Key(VK_RETURN); }, IDNO},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver driver;
    UINT flags = c.flags;
    driver.Start([flags] { return MessageBoxW(nullptr, u"No image document open.", u"Warning", flags); });
    HWND box = driver.WaitFor(u"Warning");
    ASSERT_NE(box, nullptr);
    c.answer(driver, box);
    EXPECT_EQ(driver.Result(), c.expected);
  }
  std::vector<MessageBoxRecord> records = TakeMessageBoxRecords();
  ASSERT_EQ(records.size(), std::size(cases));
  EXPECT_EQ(records[0].text, u"No image document open.");
  EXPECT_EQ(records[0].caption, u"Warning");
  // The flags also carry the button set and the default button, so the icon bits are masked out
  // before comparing.
  EXPECT_EQ(records[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
  EXPECT_EQ(records[1].flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_EQ(records[1].answer, IDNO);
}

LRESULT AnswerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The reply depends on wParam, so a sender that gets double its number knows this procedure ran:
  // 21 gives 42.
  if (message == WM_APP + 1) return static_cast<LRESULT>(wParam) * 2;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(MessageBoxTest, AnOpenBoxServesAWorkersSends) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &AnswerProc;
  wc.lpszClassName = u"ZwinBoxOwner";
  RegisterClassW(&wc);
  UiDriver driver;
  std::atomic<HWND> owner{nullptr};
  driver.Start([&owner] {
    HWND w = CreateWindowExW(0, u"ZwinBoxOwner", u"Owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    // Stored before the box opens: once the test body has found "Shape", the handle is there to
    // read. It is atomic because the callable writes it while the test body runs.
    owner = w;
    int r = MessageBoxW(w, u"The width of a cross must be greater than its horizontal thickness.", u"Shape",
                        MB_OK | MB_ICONSTOP);
    // Has to be asked before DestroyWindow, while the handle is still valid.
    bool reenabled = IsWindowEnabled(w);
    DestroyWindow(w);
    // One number carries two findings: IDOK (1) comes back as 1 if the owner was enabled again, as
    // -1 if it was still disabled.
    return reenabled ? r : -r;
  });
  HWND box = driver.WaitFor(u"Shape");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(owner.load()));  // the owner waits under its box
  // The thread that owns the window is still inside MessageBoxW, so the answer can come only if
  // the box's own loop serves sends from outside.
  EXPECT_EQ(SendMessageW(owner.load(), WM_APP + 1, 21, 0), 42);
  driver.AnswerMessageBox(u"Shape", IDOK);
  EXPECT_EQ(driver.Result(), IDOK);
  // Done after Result(), when the callable has destroyed its window; a class with a living window
  // cannot be unregistered.
  UnregisterClassW(u"ZwinBoxOwner", nullptr);
}

TEST(ClipboardTest, UnicodeTextReadsBackAndABusyClipboardRefuses) {
  const std::u16string text = u"x\ty\r\n1.5\t\u00e9\r\n";
  auto put = [](const std::u16string& t) {
    // Leaves before EmptyClipboard, so a refused put keeps the earlier text; the last read-back
    // relies on this.
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    // Room for the terminator that CF_UNICODETEXT requires: the 12 units of the test text need (12
    // + 1) * 2 = 26 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * sizeof(char16_t));
    auto* p = static_cast<char16_t*>(GlobalLock(block));
    std::copy(t.begin(), t.end(), p);
    p[t.size()] = 0;
    GlobalUnlock(block);
    // Success answers the same handle. The clipboard then owns the block, which is why it is not
    // freed here.
    bool ok = SetClipboardData(CF_UNICODETEXT, block) == block;
    CloseClipboard();
    return ok;
  };
  auto get = [] {
    std::u16string t;
    if (!OpenClipboard(nullptr)) return t;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      // Copies up to the terminator while the block is locked; the pointer must not be used after
      // GlobalUnlock.
      t = static_cast<const char16_t*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return t;
  };
  ASSERT_TRUE(put(text));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(get(), text);
  HoldClipboardForTest(true);
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_FALSE(put(u"other"));
  HoldClipboardForTest(false);
  EXPECT_EQ(get(), text);  // unchanged
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, GlobalAlloc(GMEM_MOVEABLE, 4)), nullptr);  // not open
}

TEST(CodePageTest, ConversionsAnswerSizesAndRefuseShortBuffers) {
  const char16_t* wide = u"K\u00e4se";  // a two-byte character
  // Length -1 means "up to and including the terminator": K, s and e take one byte each, the
  // a-umlaut two, the 0 one, 6 in all. A null buffer of size 0 just asks for that count.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 6);  // with the terminator
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 8, nullptr, nullptr), 6);
  EXPECT_STREQ(out, "K\xc3\xa4se");
  // Five bytes would hold the letters but not the terminator, and the call fails instead of
  // cutting the text short.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // With an explicit length of 2 just "K" and the a-umlaut are converted, 1 + 2 bytes, and no 0 is
  // written.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 2, out, 8, nullptr, nullptr), 3);  // no terminator counted
  char16_t back[8];
  // The result counts 16-bit units, not bytes: four letters and the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "K\xc3\xa4se", -1, back, 8), 5);
  EXPECT_EQ(std::u16string(back), wide);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, back, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xff", 1, back, 8), 1);  // invalid bytes become U+FFFD
  EXPECT_EQ(back[0], u'\xfffd');
}

}  // namespace
}  // namespace zkeltest
