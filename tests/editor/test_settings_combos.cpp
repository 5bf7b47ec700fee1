// The settings combos and the shared inquiry helpers against a real context: a test page (a view
// over the window's document) holds the combos; the combo's own notifications are sent as the
// combo control sends them to its parent, which reflects them back.
#include <gtest/gtest.h>

#include <memory>

#include "editor/controls/inquiry_helpers.h"
#include "editor/controls/settings_combo.h"
#include "editor/core/document.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "support/host_fixture.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

// Z_DEFAULT as a double, for the value tables and the calls that take doubles.
constexpr double kDef = Z_DEFAULT;
constexpr int kComboId = 300;

// A settings page whose document is set by the test; counts what reaches it.
class CTestComboPage : public CSettingsPageBase {
 public:
  CTestComboPage() : CSettingsPageBase(kModelListTemplate) {}
  void SetDocument(CDoc* document) { m_pDocument = document; }
  void OnValueApplied() override { ++applied; }
  void OnValueEdited() override { ++edited; }
  void Refresh(bool) override { ++refreshed; }
  void UpdateControls(bool) override {}
  zwin::BOOL OnCommand(zwin::WPARAM wParam, zwin::LPARAM lParam) override {
    // Reflected notifications are taken by the combo; the rest would reach the page's handlers.
    const zwin::BOOL taken = CSettingsPageBase::OnCommand(wParam, lParam);
    const zwin::WORD code = zwin::HIWORD(wParam);
    // Counts only the three combo codes the base class left untaken, so the count stays 0 as long
    // as the combo handles its own notifications.
    if (!taken && (code == zwin::CBN_SELCHANGE || code == zwin::CBN_EDITCHANGE || code == zwin::CBN_KILLFOCUS))
      ++parentSaw;
    return taken;
  }
  // The document belongs to the test; the page goes with its window.
  void PostNcDestroy() override {
    // The document is a member of the fixture, so the page lets go of it before it deletes itself.
    m_pDocument = nullptr;
    delete this;
  }
  int applied = 0, edited = 0, refreshed = 0, parentSaw = 0;
};

class SettingsComboTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    RegisterEditorTemplates();
    previousResources_ = zwin::AfxGetResourceHandle();
    // The page is created from a template, so the editor's module must be the resource source
    // before Create below.
    zwin::AfxSetResourceHandle(EditorResourceModule());
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    document_.contextId = context_;
    top_ = zwin::CreateWindowExW(0, u"STATIC", u"host", zwin::WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_TRUE(page_.Create(nullptr, u"", zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 600, 400},
                             zwin::CWnd::FromHandle(top_), 100));
    // The document is handed over only after the window exists, so the page is created without
    // one.
    page_.SetDocument(&document_);
    // Errors left by the setup must not count, because several tests expect an error count of 0 at
    // their end.
    zor::ClearLastError();
  }
  void TearDown() override {
    // The order matters: the page loses the document first, then destroying the top window takes
    // the page with it and deletes it, and the context is freed once no window can ask it. page_
    // must not be used after the DestroyWindow call.
    page_.SetDocument(nullptr);
    zwin::DestroyWindow(top_);
    ZkelFree(context_);
    zwin::AfxSetResourceHandle(previousResources_);
    HostTest::TearDown();
  }
  // Makes the combo a child of the page and fills it with the entries and their values.
  void Fill(CZorGuiComboBox& combo, std::initializer_list<std::pair<const char16_t*, double>> entries,
            CComboValueTable& table) {
    // A failed assertion here leaves only Fill; the calling test goes on.
    ASSERT_TRUE(combo.Create(u"COMBOBOX", u"", zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::CBS_DROPDOWN,
                             zwin::RECT{10, 10, 110, 200}, &page_, kComboId));
    table.SetSize(0);
    int i = 0;
    // Text and value are added in step, so an index in the list names the same choice in the
    // table: entry 2 of the first test is "1" and its value is 1.0.
    for (const auto& [text, value] : entries) {
      combo.InsertString(i++, text);
      table.Append(value);
    }
  }
  void Notify(zwin::CWnd& combo, zwin::WORD code) {
    // Built as a combo control would send it: id in the low word, code in the high word, the
    // combo's window in lParam. The id is fixed, so this serves combos made by Fill. The send is
    // synchronous, so its effects are in place on return.
    zwin::SendMessageW(page_.m_hWnd, zwin::WM_COMMAND, zwin::MAKEWPARAM(kComboId, code),
                       reinterpret_cast<zwin::LPARAM>(combo.m_hWnd));
  }
  void Choose(zwin::CComboBox& combo, int index) {
    // Setting the selection from code notifies nobody, so the notification is sent by hand
    // afterwards.
    combo.SetCurSel(index);
    Notify(combo, zwin::CBN_SELCHANGE);
  }
  void Type(zwin::CComboBox& combo, const char16_t* text) {
    combo.SetWindowText(text);
    Notify(combo, zwin::CBN_EDITCHANGE);
  }
  static std::u16string Text(const zwin::CWnd& w) { return w.GetWindowText().GetString(); }
  double Acceptance(ZorInt64 model) {
    double v = 0;
    ZkelInquire(context_, model, Z_ACCEPTANCE, &v);
    return v;
  }
  // Hands back the call's return value, not a written-out number, so a setting left at its default
  // reads as Z_DEFAULT.
  ZorInt64 Number() { return ZkelInquire(context_, Z_CONTEXT, Z_NUMBER, nullptr); }
  void AddModels(std::initializer_list<double> acceptances) {
    for (double a : acceptances) {
      ZkelDefineDouble(context_, Z_CIRCLE, kDef, 10, kDef, kDef, kDef);
      // The new model is the last one, so its index is the count less one: the third model of {60,
      // 60, 70} gets index 2.
      const ZorInt64 index = ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr) - 1;
      // With kDef the acceptance is never set, so the model keeps its own default.
      if (a != kDef) ZkelControlDouble(context_, index, Z_ACCEPTANCE, a);
    }
  }

  ZorId context_ = 0;
  zwin::HINSTANCE previousResources_ = nullptr;
  CDoc document_;
  zwin::HWND top_ = nullptr;
  CTestComboPage& page_ = *new CTestComboPage;  // deletes itself with its window
};

TEST_F(SettingsComboTest, NumberComboFollowsTheContextAndSendsChoicesAndTypedValues) {
  CComboValueTable table;
  // The range starts at 1 and the fallback for a typed value below it is also 1. The last argument
  // is true for a setting of the context and false for one of a model.
  CKelGuiComboBox combo(&table, Z_NUMBER, 1, 1000, 1, false, true);
  Fill(combo, {{u"Default", kDef}, {u"All*", 1073741824.0}, {u"1", 1.0}, {u" (Value) ", 0.0}}, table);
  EXPECT_TRUE(combo.HasValueEntry());
  zwin::CString entry;
  combo.GetLBText(3, entry);
  EXPECT_EQ(std::u16string(entry.GetString()), u" (Value) ") << "the entry keeps its spaces";

  combo.Refresh();
  EXPECT_EQ(Text(combo), u"All*");
  // Choosing "Default" sends Z_DEFAULT, after which the combo shows the starred entry that stands
  // for the default rather than the word chosen.
  Choose(combo, 0);  // "Default"
  EXPECT_EQ(Number(), Z_DEFAULT);
  EXPECT_EQ(Text(combo), u"All*");
  EXPECT_EQ(page_.applied, 1);

  // The context is moved to 3 first, so that a write of the 0.0 stored beside "(Value)" or of any
  // other entry would show.
  ZkelControlDouble(context_, Z_CONTEXT, Z_NUMBER, 3.0);
  Choose(combo, 3);  // "(Value)" sends nothing
  EXPECT_EQ(Number(), 3);

  Type(combo, u"5");
  EXPECT_EQ(Number(), 5);
  EXPECT_EQ(page_.edited, 1);
  zwin::CString custom;
  // "(Value)" is the last entry, at count - 1, so count - 2 is the one just before it.
  combo.GetLBText(combo.GetCount() - 2, custom);
  EXPECT_EQ(std::u16string(custom.GetString()), u"5") << "the custom value sits before (Value)";

  Type(combo, u"0");  // below the minimum: the default while typing
  EXPECT_EQ(Number(), 1);
  // Losing the focus replaces the typed text by the value in force: "0" turns into "1".
  Notify(combo, zwin::CBN_KILLFOCUS);
  EXPECT_EQ(Text(combo), u"1");
  EXPECT_EQ(page_.parentSaw, 0) << "the combo's own notifications are reflected";

  // Flags 0 freeze the combo; flags 2 keep it following.
  combo.SetStateFlags(0);
  // The context goes back to its default without the combo being told. The frozen combo still
  // shows "1" after a refresh; with the flag set again the same refresh finds "All*".
  ZkelControlDouble(context_, Z_CONTEXT, Z_NUMBER, kDef);
  combo.Refresh();
  EXPECT_EQ(Text(combo), u"1");
  combo.SetStateFlags(CKelGuiComboBox::kFollowsContext);
  combo.Refresh();
  EXPECT_EQ(Text(combo), u"All*");
}

TEST_F(SettingsComboTest, ModelComboWithNoModelOrAllModelsSelected) {
  // Two equal acceptances and one that differs, so the all-models index has no common value until
  // the last model is changed below.
  AddModels({60, 60, 70});
  CComboValueTable table;
  CKelGuiComboBox combo(&table, Z_ACCEPTANCE, 0, 100, 60, true, false);
  Fill(combo, {{u"Default", kDef}, {u"60*", 60.0}, {u"(Value)", 0.0}}, table);

  // With -1 there is no model to write to or read from; the refresh below then falls back to the
  // starred entry.
  document_.selectedModel = -1;
  Choose(combo, 0);
  Type(combo, u"20");
  EXPECT_DOUBLE_EQ(Acceptance(0), 60.0) << "no model selected: nothing is sent";
  combo.Refresh();
  EXPECT_EQ(Text(combo), u"60*");

  document_.selectedModel = kAllModels;
  combo.Refresh();
  // Models that disagree give an empty text and no selected entry, not the value of the first
  // model.
  EXPECT_EQ(Text(combo), u"");
  EXPECT_EQ(combo.GetCurSel(), -1);
  // The text is set without Type, so no edit notification goes out. Losing the focus alone must
  // not send the 30 to the models, and model 2 keeps its 70.
  combo.SetWindowText(u"30");
  Notify(combo, zwin::CBN_KILLFOCUS);
  EXPECT_DOUBLE_EQ(Acceptance(2), 70.0);

  // Now each of the three models holds an explicit 60 and there is a common value to show.
  ZkelControlDouble(context_, 2, Z_ACCEPTANCE, 60.0);
  combo.Refresh();
  // An explicit 60 is the default entry's number: a custom entry with its label.
  EXPECT_EQ(Text(combo), u"60") << "three explicit 60s";
  for (ZorInt64 m = 0; m < 3; ++m) ZkelControlDouble(context_, m, Z_ACCEPTANCE, kDef);
  combo.Refresh();
  EXPECT_EQ(Text(combo), u"60*") << "three defaults";
  // Model 1 holds an explicit 60 while models 0 and 2 are at the default. All stand for the same
  // number, yet they count as different.
  ZkelControlDouble(context_, 1, Z_ACCEPTANCE, 60.0);
  combo.Refresh();
  EXPECT_EQ(Text(combo), u"") << "a default and an explicit value differ";
}

TEST_F(SettingsComboTest, PlainComboRefreshSkipsAnUnsupportedType) {
  AddModels({60});
  CComboValueTable table;
  // An ordinary combo box without the editor's own class; the free helpers get the index, the
  // document, the type and the table with each call.
  zwin::CComboBox combo;
  ASSERT_TRUE(combo.Create(u"COMBOBOX", u"", zwin::WS_CHILD | zwin::CBS_DROPDOWN, zwin::RECT{0, 0, 80, 100}, &page_, 301));
  combo.InsertString(0, u"Default");
  combo.InsertString(1, u"(Value)");
  table.Append(kDef);
  table.Append(0.0);
  // A marker text: if it survives, the refresh for the unsupported type wrote nothing. The second
  // refresh, with a supported type, does replace it.
  combo.SetWindowText(u"untouched");
  RefreshComboFromContext(0, document_, 0x7FFF, combo, table);
  EXPECT_EQ(Text(combo), u"untouched");
  RefreshComboFromContext(0, document_, Z_ACCEPTANCE, combo, table);
  EXPECT_EQ(Text(combo), u"60");
  // No notification is needed here, because the helper that applies the selection is called
  // directly.
  combo.SetCurSel(0);
  ApplyComboToContext(0, document_, Z_ACCEPTANCE, combo, table);
  EXPECT_EQ(ZkelInquire(context_, 0, Z_ACCEPTANCE, nullptr), Z_DEFAULT);
}

TEST_F(SettingsComboTest, DroppedWidthFitsTheWidestEntry) {
  CComboValueTable table;
  CKelGuiComboBox combo(&table, Z_NUMBER, 1, 1000, 1, false, true);
  Fill(combo, {{u"A", 1.0}, {u"A much longer entry than the combo is wide", 2.0}}, table);
  // Starts narrow so that the first adjustment has to widen the list. The return value tells
  // whether the width was changed, hence false on the second call.
  combo.SetDroppedWidth(10);
  EXPECT_TRUE(combo.AdjustDroppedWidth());
  const int width = combo.GetDroppedWidth();
  EXPECT_GT(width, 10);
  EXPECT_FALSE(combo.AdjustDroppedWidth()) << "already wide enough";
  EXPECT_EQ(combo.GetDroppedWidth(), width);
}

// The common value comes in the element type the caller names, a double when it names none,
// whatever kind the models hold the setting in (a simple-shape context's one model holds its
// number as an integer, the geometric models as a double).
TEST_F(SettingsComboTest, AllModelsHaveSameValueWritesTheCallersType) {
  struct Case {
    const char* name;
    ZorInt64 allocation;
    ZorInt64 define;
    // Second and third parameter of the model's definition; the first stays at its default in
    // every case.
    double p2, p3;
    // Only the geometric context gets two models, which the check for differing values needs.
    int models;
  };
  const Case cases[] = {{"circle", 0x10000, Z_CIRCLE, 20.0, kDef, 1},
                        {"ellipse", 0x20000, Z_DEFAULT, 30.0, 20.0, 1},
                        {"geometric", Z_GEOMETRIC, Z_CIRCLE, 20.0, kDef, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, c.allocation, Z_DEFAULT, &id);
    ASSERT_NE(id, 0);
    // Each case has a context and a document of its own; the fixture's are not touched.
    CDoc document;
    document.contextId = id;
    for (int i = 0; i < c.models; ++i) {
      ZkelDefineDouble(id, c.define, kDef, c.p2, c.p3, kDef, kDef);
      ZkelControlInt64(id, i, Z_NUMBER, 6);
    }
    // -1 is a marker that no model holds, so reading 6 afterwards proves that the helper wrote the
    // value.
    double asDouble = -1.0;
    EXPECT_TRUE(AllModelsHaveSameValue(document, Z_NUMBER, &asDouble));
    EXPECT_EQ(asDouble, 6.0);
    ZorInt64 asInteger = -1;
    // The bits added to the type ask for an integer, so the helper writes a ZorInt64; without them
    // it writes a double. The variable's type must match the request.
    EXPECT_TRUE(AllModelsHaveSameValue(document, Z_NUMBER | 0x6000000000LL, &asInteger));
    EXPECT_EQ(asInteger, 6);
    if (c.models > 1) {
      // Model 0 holds 6 and model 1 now holds 5. The helper answers false and leaves the caller's
      // variable alone, so the marker is still there.
      ZkelControlInt64(id, 1, Z_NUMBER, 5);
      asDouble = -1.0;
      EXPECT_FALSE(AllModelsHaveSameValue(document, Z_NUMBER, &asDouble));
      EXPECT_EQ(asDouble, -1.0);
    }
    EXPECT_EQ(zor::ErrorCount(), 0);
    ZkelFree(id);
  }
}

TEST_F(SettingsComboTest, AllModelsHaveSameValueComparesAnswersAsTheyCome) {
  // A marker again: it must survive both failing calls, the one without models and the one with
  // 60, 60, 70.
  double out = -5;
  EXPECT_FALSE(AllModelsHaveSameValue(document_, Z_ACCEPTANCE, &out)) << "no models";
  EXPECT_EQ(zor::ErrorCount(), 0) << "only the count is asked";
  AddModels({60, 60, 70});
  EXPECT_FALSE(AllModelsHaveSameValue(document_, Z_ACCEPTANCE, &out));
  EXPECT_EQ(out, -5);
  ZkelControlDouble(context_, 2, Z_ACCEPTANCE, 60.0);
  EXPECT_TRUE(AllModelsHaveSameValue(document_, Z_ACCEPTANCE, &out));
  EXPECT_EQ(out, 60.0);
  // A default and an explicit value of the same number differ.
  ZkelControlDouble(context_, 0, Z_ACCEPTANCE, kDef);
  // The return value tells a default apart from a number, which is what the comparison of models
  // relies on.
  EXPECT_EQ(ZkelInquire(context_, 0, Z_ACCEPTANCE, nullptr), Z_DEFAULT);
  double resolved = 0;
  // This helper returns the number behind the default and also writes it, so the next two lines
  // can set models 1 and 2 explicitly to exactly what model 0 stands for.
  EXPECT_NE(InquireResolvingDefault(context_, 0, Z_ACCEPTANCE, &resolved), Z_DEFAULT);
  ZkelControlDouble(context_, 1, Z_ACCEPTANCE, resolved);
  ZkelControlDouble(context_, 2, Z_ACCEPTANCE, resolved);
  // The out pointer may be null when only the answer matters.
  EXPECT_FALSE(AllModelsHaveSameValue(document_, Z_ACCEPTANCE, nullptr));
  EXPECT_TRUE(IsModelValidAt(context_, 0));
  EXPECT_FALSE(IsEmptyAutoDefineModelAt(context_, 0));
}

// The further-controls combo shows a setting a shape context holds as an integer by its number,
// at a model index, at the all-models index and as a context setting alike.
TEST_F(SettingsComboTest, DocumentComboShowsAnIntegerHeldSettingByItsNumber) {
  struct Case {
    const char* name;
    ZorInt64 allocation;
    ZorInt64 define;
    double p2, p3;
    ZorInt64 selected;
    bool contextSetting;
  };
  const Case cases[] = {{"circle, model", 0x10000, Z_CIRCLE, 20.0, kDef, 0, false},
                        {"circle, all models", 0x10000, Z_CIRCLE, 20.0, kDef, kAllModels, false},
                        {"ellipse, model", 0x20000, Z_DEFAULT, 30.0, 20.0, 0, false},
                        {"ellipse, context", 0x20000, Z_DEFAULT, 30.0, 20.0, 0, true},
                        {"geometric, model", Z_GEOMETRIC, Z_CIRCLE, 20.0, kDef, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, c.allocation, Z_DEFAULT, &id);
    ASSERT_NE(id, 0);
    ZkelDefineDouble(id, c.define, kDef, c.p2, c.p3, kDef, kDef);
    // Every context here has a single model, so index 0 is the right one to check even when all
    // models are selected.
    const ZorInt64 target = c.contextSetting ? Z_CONTEXT : 0;
    CDoc document;
    document.contextId = id;
    document.selectedModel = c.selected;
    {
      CComboValueTable table;
      // This combo is given its document, so it works on the case's context although the page it
      // sits on holds the fixture's document.
      CKelGuiComboBox2 combo(&table, Z_NUMBER, 1, 1000, 1, false, c.contextSetting, &document);
      Fill(combo, {{u"Default", kDef}, {u"All*", 1073741824.0}, {u"1", 1.0}, {u"6", 6.0}, {u"(Value)", 0.0}}, table);
      ZkelControlInt64(id, target, Z_NUMBER, 6);
      combo.Refresh();
      EXPECT_EQ(Text(combo), u"6");
      // Index 3 is the "6" entry: an integer 6 in the context is matched with the 6.0 in the
      // table.
      EXPECT_EQ(combo.GetCurSel(), 3);
      ZkelControlInt64(id, target, Z_NUMBER, 7);
      combo.Refresh();
      EXPECT_EQ(Text(combo), u"7") << "a value no entry carries";
      Choose(combo, 0);  // "Default"
      EXPECT_EQ(ZkelInquire(id, target, Z_NUMBER, nullptr), Z_DEFAULT);
      EXPECT_EQ(Text(combo), u"All*");
      Type(combo, u"4");
      EXPECT_EQ(ZkelInquire(id, target, Z_NUMBER, nullptr), 4);
      Notify(combo, zwin::CBN_KILLFOCUS);
      EXPECT_EQ(Text(combo), u"4");
      EXPECT_EQ(zor::ErrorCount(), 0);
      // The page outlives the case, so the window has to go before the table, the combo and the
      // context do; the next case creates another with the same id.
      combo.DestroyWindow();
    }
    ZkelFree(id);
  }
}

TEST_F(SettingsComboTest, WindowLookupsAnswerZeroOnABrokenTreeAndRefreshGoesThreeUp) {
  // A window without a parent: the walk upwards ends early, and the lookups answer 0 for a context
  // and -1 for a model index.
  zwin::HWND lone = zwin::CreateWindowExW(0, u"STATIC", u"", zwin::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                          nullptr);
  zwin::CWnd* loneWnd = zwin::CWnd::FromHandle(lone);
  EXPECT_EQ(GetSynthPageContextId(*loneWnd), 0);
  EXPECT_EQ(GetOwningPaneContextId(*loneWnd), 0);
  EXPECT_EQ(GetSynthPageModelIndex(*loneWnd), -1);
  zwin::DestroyWindow(lone);

  // page -> a -> b -> c: c is three steps up from a window inside b; the page is c here.
  zwin::HWND a = zwin::CreateWindowExW(0, u"STATIC", u"", zwin::WS_CHILD, 0, 0, 10, 10, page_.m_hWnd, nullptr,
                                       nullptr, nullptr);
  zwin::HWND b = zwin::CreateWindowExW(0, u"STATIC", u"", zwin::WS_CHILD, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
  zwin::HWND c = zwin::CreateWindowExW(0, u"STATIC", u"", zwin::WS_CHILD, 0, 0, 10, 10, b, nullptr, nullptr, nullptr);
  // The context has no model 4; the lookup below passes on the document's selected index as it
  // stands.
  document_.selectedModel = 4;
  // From c the three steps up are b, a and the page, so the page's Refresh runs once.
  NotifyGrandparentRefresh(*zwin::CWnd::FromHandle(c));
  EXPECT_EQ(page_.refreshed, 1);
  // The context and index lookups start at different depths: the page is two steps above b and one
  // above a.
  EXPECT_EQ(GetSynthPageContextId(*zwin::CWnd::FromHandle(b)), context_);
  EXPECT_EQ(GetSynthPageModelIndex(*zwin::CWnd::FromHandle(a)), 4);
  // Forwarding goes to the direct parent, so it starts from a. Each notification ends in its own
  // handler and raises one counter by one.
  ForwardToParentPage(*zwin::CWnd::FromHandle(a), CPageNotification::kValueApplied);
  ForwardToParentPage(*zwin::CWnd::FromHandle(a), CPageNotification::kValueEdited);
  EXPECT_EQ(page_.applied, 1);
  EXPECT_EQ(page_.edited, 1);
}

}  // namespace
