// The shape property dialogs played by a scripted user: the corrections when a field loses the
// focus, the OK checks of the cross and ring, the polarity lists, the sketches as recorded drawing
// calls and as pictures, and a cross defined with the values its dialog hands back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/models/model_definition.h"
#include "editor/models/shape_properties.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/standard_controls.h"
#include "support/both_paths.h"
#include "support/dialog_runner.h"
#include "support/host_fixture.h"
#include "support/ui_driver.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::DialogRunner;
using zkeltest::UiDriver;

constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;

// The document of a context of the type (what the dialogs read of it).
std::unique_ptr<CDoc> DocumentOf(ZorInt64 contextType) {
  auto doc = std::make_unique<CDoc>();
  doc->contextType = contextType;
  return doc;
}

// The sketch's box origin from the preview frame, as the dialog places it.
zwin::POINT BoxOrigin(zwin::HWND dialog) {
  // Centres a box of 60 by 60 pixels in the frame: a frame from 100 to 220 has its middle at 160,
  // so the box starts at 130. The expected drawing coordinates below are offsets from this point.
  const zwin::RECT f = DialogRunner::ClientRectOf(dialog, kPreviewFrameId);
  return {f.left + (f.right - f.left) / 2 - 30, f.top + (f.bottom - f.top) / 2 - 30};
}

// The drawing calls of the last sketch that a repaint of the dialog draws (from its clearing, a
// rectangle of the button face with no outline, on).
std::vector<zwin::GdiRecord> Repaint(DialogRunner& runner, zwin::HWND dialog) {
  std::vector<zwin::GdiRecord> records;
  // The lambda fills the local vector by reference, so it has to be finished before the function
  // returns. Recording starts and stops around the repaint in the dialog's own thread.
  runner.InDialogThread([&] {
    zwin::StartGdiRecording();
    // RDW_UPDATENOW makes the painting happen inside this call, while recording is still on.
    zwin::RedrawWindow(dialog, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_UPDATENOW | zwin::RDW_ALLCHILDREN);
    zwin::StopGdiRecording();
    for (zwin::GdiRecord& r : zwin::TakeGdiRecords()) {
      // RDW_ALLCHILDREN repaints the fields and buttons too; their drawing calls are dropped here.
      if (r.hwnd != dialog) continue;
      // Each clearing discards what was collected before it, so a sketch painted twice is counted
      // once. The clearing itself stays as the first record, so a search for "Rectangle" finds it
      // too.
      const bool clearing = r.call == "Rectangle" && r.penLog.lopnStyle == zwin::PS_NULL && !r.hollowBrush &&
                            r.brushColor == zwin::GetSysColor(zwin::COLOR_BTNFACE);
      if (clearing) records.clear();
      records.push_back(std::move(r));
    }
  });
  return records;
}

// The result points into the given records, so that vector must stay alive and unchanged while the
// pointers are used.
std::vector<const zwin::GdiRecord*> CallsOf(const std::vector<zwin::GdiRecord>& records, const std::string& call) {
  std::vector<const zwin::GdiRecord*> out;
  for (const zwin::GdiRecord& r : records)
    if (r.call == call) out.push_back(&r);
  return out;
}

std::vector<std::string> ComboEntries(zwin::HWND combo) {
  std::vector<std::string> out;
  const auto n = zwin::SendMessageW(combo, zwin::CB_GETCOUNT, 0, 0);
  for (zwin::LRESULT i = 0; i < n; ++i) {
    // CB_GETLBTEXT is given no buffer size, so an entry must fit in 63 characters and the
    // terminating null.
    char16_t text[64] = {};
    zwin::SendMessageW(combo, zwin::CB_GETLBTEXT, static_cast<zwin::WPARAM>(i), reinterpret_cast<zwin::LPARAM>(text));
    out.push_back(zwin::Utf8FromUtf16(text));
  }
  return out;
}

class ShapePropertiesTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    // Taking the records empties the list, so boxes left by one test are not counted in the next.
    zwin::TakeMessageBoxRecords();
    HostTest::TearDown();
  }
  DialogRunner runner_;
};

// The dialogs as the pane makes them, with their captions.
struct Maker {
  // Also the title by which the driver finds the open dialog, so it must match the window's text
  // exactly.
  std::u16string caption;
  // The document may be null for the cross, ring and square, whose makers ignore it.
  std::function<std::unique_ptr<CShapeProperties>(CDoc*)> make;
};

// Global because the maker's lambda captures nothing and the dialog needs addresses that outlive
// it. Constructing a circle dialog writes the starting values into them again.
double gPolarity = 0.0, gRadius = 0.0;  // the circle's caller variables
const Maker kCircle{u"Circle Properties",
                    [](CDoc* doc) { return std::make_unique<CCircleProperties>(nullptr, doc, &gPolarity, &gRadius); }};
const Maker kCross{u"Cross Properties", [](CDoc*) { return std::make_unique<CCrossProperties>(nullptr); }};
const Maker kRectangle{u"Enter Model Properties", [](CDoc* doc) {
                         return std::make_unique<CRectangleProperties>(nullptr, doc, nullptr, Z_RECTANGLE);
                       }};
const Maker kRing{u"Ring Properties", [](CDoc*) { return std::make_unique<CRingProperties>(nullptr); }};
const Maker kSquare{u"Square Properties", [](CDoc*) { return std::make_unique<CSquareProperties>(nullptr); }};

TEST_F(ShapePropertiesTest, FieldsAreCorrectedWhenTheyLoseTheFocus) {
  struct Step {
    int id;
    std::u16string text;
  };
  struct Case {
    const char* name;
    const Maker& dialog;
    // Decides whether a limit applies: the rectangle dialog turns 1 into 3 in a geometric context
    // but keeps it in an ellipse context.
    ZorInt64 contextType;
    std::vector<Step> before;  // the other fields, typed and left first
    Step typed;
    // The format tells the two outcomes apart: a corrected value is written with six decimals, as
    // "1024.000000", while an accepted text such as "5000" stays as typed.
    std::u16string shown;
  };
  // Dependent sizes are moved to one away from their partner. The cross starts at 10 by 10 with a
  // thickness of 3, so a thickness of 12 becomes 10 - 1 = 9 and a width of 2 becomes 3 + 1 = 4.
  // After a thickness of 7, a height of 5 becomes 8.
  const Case cases[] = {
      {"circle letters", kCircle, Z_GEOMETRIC, {}, {1002, u"abc"}, u"1.000000"},
      {"circle zero", kCircle, Z_GEOMETRIC, {}, {1002, u"0"}, u"1.000000"},
      {"circle negative", kCircle, Z_GEOMETRIC, {}, {1002, u"-5"}, u"1.000000"},
      {"circle without upper bound", kCircle, Z_GEOMETRIC, {}, {1002, u"5000"}, u"5000"},
      {"cross width above the largest", kCross, Z_GEOMETRIC, {}, {1083, u"2000"}, u"1024.000000"},
      {"cross thickness above the width", kCross, Z_GEOMETRIC, {}, {1085, u"12"}, u"9.000000"},
      {"cross width below the thickness", kCross, Z_GEOMETRIC, {}, {1083, u"2"}, u"4.000000"},
      {"cross height below the thickness", kCross, Z_GEOMETRIC, {{1086, u"7"}}, {1084, u"5"}, u"8.000000"},
      {"ring outer at the inner", kRing, Z_GEOMETRIC, {}, {1107, u"10"}, u"11.000000"},
      {"ring outer at the smallest inner", kRing, Z_GEOMETRIC, {{1106, u"1"}}, {1107, u"1"}, u"2.000000"},
      {"ring inner above the outer", kRing, Z_GEOMETRIC, {}, {1106, u"20"}, u"14.000000"},
      {"rectangle below the smallest", kRectangle, Z_GEOMETRIC, {}, {1087, u"1"}, u"3.000000"},
      {"ellipse in an ellipse context", kRectangle, kEllipseContext, {}, {1087, u"1"}, u"1"},
      {"square zero", kSquare, Z_GEOMETRIC, {}, {1086, u"0"}, u"1.000000"},
      {"square not finite", kSquare, Z_GEOMETRIC, {}, {1086, u"inf"}, u"1.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new document and dialog, so no correction carries over. The document is
    // declared first and is therefore destroyed after the dialog that was given its address.
    auto doc = DocumentOf(c.contextType);
    auto dialog = c.dialog.make(doc.get());
    UiDriver driver;
    runner_.Start(driver, *dialog);
    zwin::HWND h = driver.WaitFor(c.dialog.caption);
    ASSERT_NE(h, nullptr);
    // These fields are left before the tested one, so their values are already in force when its
    // limits are worked out.
    for (const Step& s : c.before) DialogRunner::TypeAndLeave(driver, h, s.id, s.text);
    EXPECT_EQ(zwin::Utf8FromUtf16(DialogRunner::TypeAndLeave(driver, h, c.typed.id, c.typed.text)),
              zwin::Utf8FromUtf16(c.shown));
    driver.CloseCancel(h);
    EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
  }
}

TEST_F(ShapePropertiesTest, CircleWritesIntoTheCallersVariablesAsTheUserWorks) {
  // Zero is neither starting value, so the checks after the constructor prove that it wrote both
  // variables before the dialog was even shown.
  double polarity = 0.0, radius = 0.0;
  auto doc = DocumentOf(Z_GEOMETRIC);
  CCircleProperties dialog(nullptr, doc.get(), &polarity, &radius);
  EXPECT_EQ(polarity, static_cast<double>(Z_DEFAULT));
  EXPECT_EQ(radius, 10.0);
  UiDriver driver;
  runner_.Start(driver, dialog);
  zwin::HWND h = driver.WaitFor(u"Circle Properties");
  DialogRunner::TypeAndLeave(driver, h, 1002, u"25");
  EXPECT_EQ(radius, 25.0);
  driver.Choose(h, 1004, 2);  // "Black"
  // An empty call in the dialog's thread, so that the choice has been handled there before this
  // thread reads the variable.
  runner_.InDialogThread([] {});
  EXPECT_EQ(polarity, 256.0);
  driver.CloseCancel(h);
  EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
  EXPECT_EQ(radius, 25.0) << "kept also when cancelled: the caller reads them only after OK";
}

TEST_F(ShapePropertiesTest, CrossAndRingRefuseInconsistentSizesOnOk) {
  struct Case {
    const char* name;
    const Maker& dialog;
    // Typed and left in this order. A thickness of 10 only equals the starting width of 10, which
    // leaving the field lets through, unlike 12, so the OK check has to catch it. Near 1e17
    // neighbouring doubles are 16 apart, so subtracting 1 changes nothing.
    std::vector<std::pair<int, std::u16string>> typed;
    std::u16string message;
    // The field that must have the focus after the message. It is the one holding the outer size,
    // not always the one typed last: a thickness typed in 1085 leads to the width in 1083.
    int focused;
  };
  const Case cases[] = {
      {"cross width", kCross, {{1085, u"10"}}, u"The width of a cross must be greater than its horizontal thickness.", 1083},
      {"cross height", kCross, {{1086, u"10"}}, u"The height of a cross must be greater than its vertical thickness.", 1084},
      // So large that one less rounds back to it: the inner radius cannot stay below the outer.
      {"ring", kRing, {{1107, u"1e17"}, {1106, u"1e17"}}, u"The outer radius of a ring must be greater than its inner radius.", 1107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = c.dialog.make(nullptr);
    UiDriver driver;
    runner_.Start(driver, *dialog);
    zwin::HWND h = driver.WaitFor(c.dialog.caption);
    for (const auto& [id, text] : c.typed) DialogRunner::TypeAndLeave(driver, h, id, text);
    driver.CloseOk(h);
    // The message box holds up the OK handling, so it has to be answered before the dialog can set
    // the focus.
    driver.AnswerMessageBox(u"ZORKEL", zwin::IDOK);
    zwin::HWND field = zwin::GetDlgItem(h, c.focused);
    // The focus moves in the dialog's thread some time after the box closes, so it is polled
    // instead of read once.
    ASSERT_TRUE(UiDriver::WaitUntil([field] { return zwin::GetFocus() == field; }));
    // WM_NULL does nothing, but SendMessage returns only after the dialog's thread has taken it,
    // so the handler that sets the focus has finished selecting the text by then.
    zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
    // A start of 1 and an end of 0 are no valid selection, so an unanswered EM_GETSEL cannot pass
    // for a correct one.
    zwin::DWORD start = 1, end = 0;
    zwin::SendMessageW(field, zwin::EM_GETSEL, reinterpret_cast<zwin::WPARAM>(&start), reinterpret_cast<zwin::LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, static_cast<zwin::DWORD>(zwin::GetWindowText(field).size())) << "the whole text is selected";
    EXPECT_TRUE(zwin::IsWindowVisible(h)) << "the dialog stays open";
    // Taking the records also empties them, so each case must find exactly the one box it caused.
    const auto boxes = zwin::TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(zwin::Utf8FromUtf16(boxes[0].text), zwin::Utf8FromUtf16(c.message));
    // The mask removes the button bits, leaving only the icon to compare.
    EXPECT_EQ(boxes[0].flags & zwin::MB_ICONMASK, zwin::MB_ICONSTOP);
    driver.CloseCancel(h);
    EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
  }
}

TEST_F(ShapePropertiesTest, OkByTheKeyboardCorrectsTheFieldBeingTyped) {
  // Enter leaves the focus in the field: its text is still corrected before the checks and the
  // values handed over.
  CCrossProperties dialog(nullptr);
  UiDriver driver;
  runner_.Start(driver, dialog);
  zwin::HWND h = driver.WaitFor(kCross.caption);
  zwin::HWND width = zwin::GetDlgItem(h, 1083);
  driver.Click(h, 1083);
  // Enter must arrive while the width has the focus, because the test is about a field that never
  // loses it before OK.
  ASSERT_TRUE(UiDriver::WaitUntil([width] { return zwin::GetFocus() == width; }));
  // Changes the text without moving the focus, so no correction has happened when Enter is
  // pressed.
  zwin::SetWindowTextW(width, u"2000");
  driver.Key(zwin::VK_RETURN);
  EXPECT_EQ(driver.Result(), zwin::IDOK);
  EXPECT_EQ(dialog.GetWidth(), 1024.0);
  // The width was brought down to 1024 before the consistency checks ran, so they found nothing to
  // report.
  EXPECT_TRUE(zwin::TakeMessageBoxRecords().empty());
}

TEST_F(ShapePropertiesTest, PolarityListsAndTheDefaultEntry) {
  struct Case {
    const char* name;
    const Maker& dialog;
    ZorInt64 contextType;
    int comboId;
    std::vector<std::string> entries;
    // The circle stays on "Default" and hands over Z_DEFAULT. The other dialogs jump to entry 1,
    // the starred one, and hand over its value: 256.0 for "Black*" and Z_ANY for "Any*".
    int selectedAfterDefault;
    double polarityAfterDefault;
  };
  const std::vector<std::string> three{"Default", "Black*", "White"};
  const std::vector<std::string> four{"Default", "Any*", "Black", "White"};
  // The list has three entries only where the shape matches the context's type. A cross in a
  // circle context and a ring in an ellipse context still offer "Any".
  const Case cases[] = {
      {"circle in a circle context", kCircle, kCircleContext, 1004, three, 0, static_cast<double>(Z_DEFAULT)},
      {"circle in a geometric context", kCircle, Z_GEOMETRIC, 1004, four, 0, static_cast<double>(Z_DEFAULT)},
      {"ellipse in an ellipse context", kRectangle, kEllipseContext, 1089, three, 1, 256.0},
      {"rectangle", kRectangle, Z_GEOMETRIC, 1089, four, 1, static_cast<double>(Z_ANY)},
      {"cross", kCross, kCircleContext, 1082, four, 1, static_cast<double>(Z_ANY)},
      {"ring", kRing, kEllipseContext, 1105, four, 1, static_cast<double>(Z_ANY)},
      {"square", kSquare, Z_GEOMETRIC, 1109, four, 1, static_cast<double>(Z_ANY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = DocumentOf(c.contextType);
    auto dialog = c.dialog.make(doc.get());
    UiDriver driver;
    runner_.Start(driver, *dialog);
    zwin::HWND h = driver.WaitFor(c.dialog.caption);
    zwin::HWND combo = zwin::GetDlgItem(h, c.comboId);
    EXPECT_EQ(ComboEntries(combo), c.entries);
    EXPECT_EQ(zwin::SendMessageW(combo, zwin::CB_GETCURSEL, 0, 0), 1);
    // Entry 2 is chosen first so that the following choice of entry 0 is a change from something
    // other than the initial entry 1.
    driver.Choose(h, c.comboId, 2);
    driver.Choose(h, c.comboId, 0);
    // Waits until the dialog's thread has handled the choice, since that is when the selection may
    // jump from entry 0 to 1.
    runner_.InDialogThread([] {});
    EXPECT_EQ(zwin::SendMessageW(combo, zwin::CB_GETCURSEL, 0, 0), c.selectedAfterDefault);
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), zwin::IDOK);
    EXPECT_EQ(dialog->GetPolarity(), c.polarityAfterDefault);
  }
  // Only the two circle rows write this variable, so after the loop it still holds what the second
  // of them handed over.
  EXPECT_EQ(gPolarity, static_cast<double>(Z_DEFAULT)) << "the circle hands Z_DEFAULT to its caller";
}

// The symbol's fill: black, white or none.
std::string Fill(const zwin::GdiRecord& r) {
  // Tested first, because the brush colour says nothing about the fill when the brush is hollow.
  if (r.hollowBrush) return "hollow";
  return r.brushColor == 0 ? "black" : r.brushColor == 0xFFFFFF ? "white" : "other";
}

TEST_F(ShapePropertiesTest, CircleSketchFillsByPolarityAndKeepsItsSize) {
  struct Case {
    const char* name;
    ZorInt64 contextType;
    // Entry 0 takes the meaning of the context's default, black in a circle context. With -1 the
    // dialog keeps its initial entry, which is "Any*" in a geometric context and draws no fill.
    int choose;  // the polarity entry chosen, -1 for none
    std::u16string radius;
    std::string fill;
    std::u16string label;
  };
  const Case cases[] = {
      {"default in a circle context", kCircleContext, 0, u"1", "black", u"1.00"},
      {"default in a geometric context", Z_GEOMETRIC, -1, u"1000", "hollow", u"1000.00"},
      {"any", Z_GEOMETRIC, 1, u"1", "hollow", u"1.00"},
      {"white", Z_GEOMETRIC, 3, u"1000", "white", u"1000.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = DocumentOf(c.contextType);
    auto dialog = kCircle.make(doc.get());
    UiDriver driver;
    runner_.Start(driver, *dialog);
    zwin::HWND h = driver.WaitFor(kCircle.caption);
    if (c.choose >= 0) driver.Choose(h, 1004, c.choose);
    DialogRunner::TypeAndLeave(driver, h, 1002, c.radius);
    const zwin::POINT o = BoxOrigin(h);
    const auto records = Repaint(runner_, h);
    const auto ellipses = CallsOf(records, "Ellipse");
    ASSERT_EQ(ellipses.size(), 1u);
    EXPECT_EQ(ellipses[0]->args, (std::vector<int>{o.x, o.y, o.x + 60, o.y + 60})) << "the same size for any radius";
    EXPECT_EQ(Fill(*ellipses[0]), c.fill);
    EXPECT_EQ(ellipses[0]->penLog.lopnColor, 0u);
    const auto lines = CallsOf(records, "LineTo");
    ASSERT_EQ(lines.size(), 1u);
    // A LineTo record holds only the end point: the right edge of the box at half its height,
    // where the radius line meets the circle.
    EXPECT_EQ(lines[0]->args, (std::vector<int>{o.x + 60, o.y + 30}));
    // GDI colours keep red in the lowest byte, so 0x0000FF is red.
    EXPECT_EQ(lines[0]->penLog.lopnColor, 0x0000FFu);
    const auto texts = CallsOf(records, "TextOut");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(zwin::Utf8FromUtf16(texts[0]->text), zwin::Utf8FromUtf16(c.label));
    EXPECT_EQ(texts[0]->args, (std::vector<int>{o.x + 30, o.y + 16}));
    driver.CloseCancel(h);
    EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
  }
}

TEST_F(ShapePropertiesTest, CrossSketchLabelsTurnWithTheirDimensionLines) {
  auto dialog = kCross.make(nullptr);
  UiDriver driver;
  runner_.Start(driver, *dialog);
  zwin::HWND h = driver.WaitFor(kCross.caption);
  const zwin::POINT o = BoxOrigin(h);
  const auto records = Repaint(runner_, h);
  // The outline is one path through the twelve corners and back.
  const auto paths = CallsOf(records, "StrokeAndFillPath");
  ASSERT_EQ(paths.size(), 1u);
  // Thirteen points of two numbers each: the twelve corners and the first one repeated to close
  // the outline.
  ASSERT_EQ(paths[0]->args.size(), 26u);
  EXPECT_EQ(paths[0]->args[0], o.x + 20);
  EXPECT_EQ(paths[0]->args[1], o.y);
  EXPECT_TRUE(paths[0]->hollowBrush) << "\"Any*\" draws no fill";
  const auto lines = CallsOf(records, "LineTo");
  // The outline is recorded as a path, so the LineTo calls are left to the dimension lines, and
  // all of them must be red.
  ASSERT_EQ(lines.size(), 12u);
  for (const auto* l : lines) EXPECT_EQ(l->penLog.lopnColor, 0x0000FFu);
  struct Label {
    std::u16string text;
    // Position from the box origin, font height, and escapement in tenths of a degree
    // counterclockwise: 900 is a quarter turn and reads upwards, 2700 reads downwards.
    int x, y, height, escapement;
  };
  // In drawing order, because the loop compares by index. The starting sizes of 10 and thicknesses
  // of 3 are shown with two decimals.
  const Label expected[] = {{u"10.00", 20, -20, 14, 0}, {u"10.00", 80, 15, 12, 2700}, {u"3.00", 20, 65, 14, 0},
                            {u"3.00", -20, 40, 12, 900}};
  const auto texts = CallsOf(records, "TextOut");
  ASSERT_EQ(texts.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(zwin::Utf8FromUtf16(texts[i]->text), zwin::Utf8FromUtf16(expected[i].text));
    EXPECT_EQ(texts[i]->args, (std::vector<int>{o.x + expected[i].x, o.y + expected[i].y}));
    EXPECT_EQ(zwin::Utf8FromUtf16(texts[i]->fontLog.lfFaceName), "Arial");
    EXPECT_EQ(texts[i]->fontLog.lfHeight, expected[i].height);
    EXPECT_EQ(texts[i]->fontLog.lfEscapement, expected[i].escapement);
    EXPECT_EQ(texts[i]->textColor, 0x0000FFu);
    // A transparent background keeps a label from painting over the lines behind it.
    EXPECT_EQ(texts[i]->bkMode, zwin::TRANSPARENT);
  }
  driver.CloseCancel(h);
  EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
}

TEST_F(ShapePropertiesTest, RectangleDialogSymbolsAndCaptions) {
  struct Case {
    ZorInt64 kind;
    const char16_t* caption;  // given to the dialog, null for none
    std::u16string title;
    std::string call;
    // Pairs of x and y. Closed outlines repeat their first point, so the triangle has 8 numbers
    // and the diamond 10. The symbols fill the box's width of 60 but only 40 of its height, from
    // 10 to 50.
    std::vector<int> args;  // relative to the box origin
  };
  const Case cases[] = {
      {Z_ELLIPSE, u"Enter Ellipse Properties", u"Enter Ellipse Properties", "Ellipse", {0, 10, 60, 50}},
      {Z_RECTANGLE, nullptr, u"Enter Model Properties", "Rectangle", {0, 10, 60, 50}},
      {Z_TRIANGLE, u"Enter Triangle Properties", u"Enter Triangle Properties", "StrokeAndFillPath",
       {30, 10, 0, 50, 60, 50, 30, 10}},
      {Z_DIAMOND, u"Enter Diamond Properties", u"Enter Diamond Properties", "StrokeAndFillPath",
       {30, 10, 0, 30, 30, 50, 60, 30, 30, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // This dialog also works without a document; the list then behaves as in a geometric context,
    // with "Any*" as the initial polarity.
    CRectangleProperties dialog(nullptr, nullptr, c.caption, c.kind);
    UiDriver driver;
    runner_.Start(driver, dialog);
    zwin::HWND h = driver.WaitFor(c.title);
    ASSERT_NE(h, nullptr);
    const zwin::POINT o = BoxOrigin(h);
    const auto records = Repaint(runner_, h);
    const auto symbols = CallsOf(records, c.call);
    ASSERT_FALSE(symbols.empty());
    std::vector<int> relative;
    // The last matching call is used because the clearing of the sketch is itself a "Rectangle"
    // and comes before the symbol. Even positions are x and odd ones y, so each has its own part
    // of the origin subtracted.
    for (std::size_t i = 0; i < symbols.back()->args.size(); ++i)
      relative.push_back(symbols.back()->args[i] - (i % 2 == 0 ? o.x : o.y));
    EXPECT_EQ(relative, c.args);
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), zwin::IDOK);
    EXPECT_EQ(dialog.GetModelKind(), c.kind);
    const CModelDefinition d = ShapeDefinition(dialog);
    EXPECT_EQ(d.kind, c.kind);
    // Untouched fields give the starting values: the polarity of the starred entry and 10 by 10.
    // The parameter after them is not supplied by this dialog and stays Z_DEFAULT.
    EXPECT_EQ(d.p[0], static_cast<double>(Z_ANY));
    EXPECT_EQ(d.p[1], 10.0);
    EXPECT_EQ(d.p[2], 10.0);
    EXPECT_EQ(d.p[3], static_cast<double>(Z_DEFAULT));
  }
}

TEST_F(ShapePropertiesTest, CrossDefinedWithTheValuesOfItsDialog) {
  // The context is allocated and freed inside the body, so each run begins without models and the
  // count below holds for every path.
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    ASSERT_NE(context, 0);
    // Cancel comes first and both answers use the same context, so a single model at the end
    // proves that only OK defined one.
    for (bool ok : {false, true}) {
      SCOPED_TRACE(ok ? "OK" : "Cancel");
      CCrossProperties dialog(nullptr);
      UiDriver driver;
      runner_.Start(driver, dialog);
      zwin::HWND h = driver.WaitFor(u"Cross Properties");
      DialogRunner::TypeAndLeave(driver, h, 1083, u"40");
      DialogRunner::TypeAndLeave(driver, h, 1084, u"30");
      DialogRunner::TypeAndLeave(driver, h, 1085, u"8");
      DialogRunner::TypeAndLeave(driver, h, 1086, u"6");
      if (ok) driver.CloseOk(h);
      else driver.CloseCancel(h);
      // What the utilities pane does with the answer.
      if (driver.Result() == zwin::IDOK) {
        const CModelDefinition d = ShapeDefinition(dialog);
        // The definition is read from the dialog object after its window has closed, so the dialog
        // must keep the values until then.
        ZkelDefineDouble(context, d.kind, d.p[0], d.p[1], d.p[2], d.p[3], d.p[4]);
      }
    }
    ASSERT_EQ(ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 1) << "Cancel defined nothing";
    EXPECT_EQ(ZkelInquire(context, 0, Z_MODEL_TYPE, nullptr), Z_CROSS);
    // Inquiry types paired with the values typed in the order width, height and the two
    // thicknesses. All four differ, so swapped parameters would be noticed.
    const std::pair<ZorInt64, double> sizes[] = {{65536, 40.0}, {317, 30.0}, {233, 8.0}, {232, 6.0}};
    for (const auto& [type, value] : sizes) {
      // Reset for each inquiry, so one that writes nothing compares as 0.0 and not as the previous
      // answer.
      double answer = 0.0;
      ZkelInquire(context, 0, type, &answer);
      EXPECT_EQ(answer, value) << "type " << type;
    }
    ZkelFree(context);
  });
}

TEST_F(ShapePropertiesTest, SnapshotsShowTheSketchesOfTheCrossAndTheRing) {
  struct Case {
    const Maker& dialog;
    const char* file;
    // Offsets may lie outside the box: the cross's upper dimension line runs 5 pixels above it,
    // hence y = -5.
    zwin::POINT dimension;  // a pixel of a dimension line (from the box origin)
    // For the cross a point on the top edge, whose outline starts at x = 20; for the ring the
    // leftmost point of the outer circle, halfway down.
    zwin::POINT outline;    // a pixel of the symbol's outline
  };
  const Case cases[] = {
      {kCross, "cross_properties.png", {30, -5}, {30, 0}},
      {kRing, "ring_properties.png", {30, 40}, {0, 30}},
  };
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto dialog = c.dialog.make(nullptr);
    UiDriver driver;
    runner_.Start(driver, *dialog);
    zwin::HWND h = driver.WaitFor(c.dialog.caption);
    const zwin::POINT o = BoxOrigin(h);
    zwin::WindowImage image;
    // Painting and both snapshots happen in one call in the dialog's thread, so no other message
    // of the dialog is handled in between. EXPECT is used because ASSERT would leave only the
    // lambda.
    runner_.InDialogThread([&] {
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_UPDATENOW | zwin::RDW_ALLCHILDREN);
      EXPECT_TRUE(zwin::SaveSnapshotPng(h, true, (folder / c.file).string()));
      EXPECT_TRUE(zwin::SnapshotWindow(h, true, &image));
    });
    // Stops here when the snapshot gave no image, before pixels are read from it.
    ASSERT_GT(image.width, 0);
    // Pixels of the image keep red in the highest byte, so red is 0xFF0000 here but 0x0000FF in
    // the recorded pens above.
    EXPECT_EQ(image.At(o.x + c.dimension.x, o.y + c.dimension.y), 0xFF0000u) << "red dimension line";
    EXPECT_EQ(image.At(o.x + c.outline.x, o.y + c.outline.y), 0x000000u) << "black outline";
    driver.CloseCancel(h);
    EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
  }
}

}  // namespace
