// The colour dialog: a colour typed into the RGB edits or picked from the basic colours comes back
// with OK; Cancel leaves the colour; custom colours are kept.
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

using ColourDialogTest = WindowTest;

// Each case gets its own driver and a fresh dialog starting at RGB(1, 2, 3), so a cancelled case
// must hand that same colour back.
TEST_F(ColourDialogTest, OkAnswersTheScriptedColourAndCancelLeavesIt) {
  struct Case {
    const char* name;
    std::function<void(UiDriver&, HWND)> script;
    INT_PTR answer;
    COLORREF colour;
  } cases[] = {
      {"typed", [](UiDriver& d, HWND h) {
         SetDlgItemTextW(h, COLOR_RED, u"10");
         SetDlgItemTextW(h, COLOR_GREEN, u"300");  // limited to 255
         SetDlgItemTextW(h, COLOR_BLUE, u"30");
         d.CloseOk(h);
       }, IDOK, RGB(10, 255, 30)},
      {"a basic colour", [](UiDriver& d, HWND h) {
         d.Click(h, kBasicColourId + 8);  // the first of the second row: red
         d.CloseOk(h);
       }, IDOK, RGB(255, 0, 0)},
      {"cancelled", [](UiDriver& d, HWND h) {
         SetDlgItemTextW(h, COLOR_RED, u"1");
         d.CloseCancel(h);
       }, IDCANCEL, RGB(1, 2, 3)},
      {"escape", [](UiDriver& d, HWND) { d.Key(VK_ESCAPE); }, IDCANCEL, RGB(1, 2, 3)},
      {"filled by the driver", [](UiDriver& d, HWND) { d.FillColourDialog(RGB(200, 100, 50)); }, IDOK, RGB(200, 100, 50)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver driver;
    COLORREF got = 0;
    driver.Start([&got] {
      CColorDialog dlg(RGB(1, 2, 3), CC_FULLOPEN | CC_ANYCOLOR);
      INT_PTR r = dlg.DoModal();
      got = dlg.GetColor();
      return r;
    });
    HWND h = driver.WaitFor(u"Color");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(driver.Text(h, COLOR_BLUE), u"3");  // starts on the initial colour
    c.script(driver, h);
    // Result() joins the user thread, so its write to got is finished before the next line reads
    // it.
    EXPECT_EQ(driver.Result(), c.answer);
    EXPECT_EQ(got, c.colour);
  }
}

TEST_F(ColourDialogTest, CustomColoursAreKeptAndBadRecordsFail) {
  UiDriver driver;
  COLORREF custom[16] = {};
  driver.Start([&custom] {
    CHOOSECOLORW cc;
    cc.rgbResult = RGB(9, 8, 7);
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    cc.lpCustColors = custom;
    // A COLORREF made by RGB is never negative, so -1 cannot be mistaken for a colour: RGB(9, 8,
    // 7) comes back as 9 + 8 * 256 + 7 * 65536 = 460809.
    return ChooseColorW(&cc) ? static_cast<INT_PTR>(cc.rgbResult) : -1;
  });
  HWND h = driver.WaitFor(u"Color");
  ASSERT_NE(h, nullptr);
  // Adding puts the current colour, still the initial one, into the first custom slot; clicking
  // that slot picks it again, so the answer stays RGB(9, 8, 7).
  driver.Click(h, COLOR_ADD);
  driver.Click(h, kCustomColourId);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), static_cast<std::int64_t>(RGB(9, 8, 7)));
  EXPECT_EQ(custom[0], RGB(9, 8, 7));
  // The bad records are passed on the test's own thread, where nobody would answer a dialog, so
  // these calls have to fail without opening one.
  CHOOSECOLORW bad;
  bad.lStructSize = 3;
  EXPECT_FALSE(ChooseColorW(&bad));
  // Read before the next ChooseColorW call, because the error code belongs to the latest common
  // dialog call.
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  EXPECT_FALSE(ChooseColorW(nullptr));
}

}  // namespace
}  // namespace zkeltest
