// The allocation page and the model-box page in a host of their own, nested as the synthetic-model
// pages sit in the model list pane: four views of one document above the page. Models of every
// kind are defined through the exported calls; the pages are read by control id, their sketch as
// recorded drawing calls and as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_info_pages.h"
#include "editor/models/shape_properties.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"
#include "support/both_paths.h"
#include "support/dialog_runner.h"
#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

// The parameters go to ZkelDefineDouble as doubles, so the default marker is converted once here.
constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
// Serves both as the kind given to ZkelDefineDouble and as the value Z_MODEL_TYPE answers for such
// a model. With parameters 0, 10, 12 the allocation page shows displacements 10.00 and 12.00.
constexpr ZorInt64 kAutomatic = 0x40000;

// One window level between the host and the page: a view of the document that counts the
// notifications its pages pass up.
class CLevelView : public zwin::CView, public ISettingsPage {
 public:
  // Each Open creates new views, so the counters start at zero for every page.
  int applied = 0, edited = 0;
  void OnValueApplied() override { ++applied; }
  void OnValueEdited() override { ++edited; }
  void Refresh(bool) override {}
  void UpdateControls(bool) override {}
};

// A model as the test defines it: the kind and the five parameters (p1 an image for image models).
struct DefinedModel {
  ZorInt64 kind;
  // A value left out of an initializer would become 0, which is not the default, so the tables
  // spell out kDef for unused parameters.
  double p[5];
};

// Holds one document, one context and at most one open page. Tests change document_ directly and
// then call the page's Refresh or UpdateControls, since nothing here tells the page about a
// change.
class ModelInfoPagesTest : public zkeltest::LeakCheckedHostTest, protected zkeltest::CPageControls {
 protected:
  // Dereferences page_, so it may be called only between a successful Open and the next Close.
  zwin::HWND PageWindow() const override { return page_->m_hWnd; }
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    // MFC deletes an auto-delete document when its last view goes. This one is a member and
    // outlives several sets of views, because Close destroys them between pages.
    document_.m_bAutoDelete = zwin::FALSE;  // the fixture owns it
    resources_ = std::make_unique<CResourceModuleSwitch>(kEditorModuleName);
  }
  // Windows go first, while the document, its context and the resource module still exist. The
  // context is freed before the image that its models may use, and the base class tears down last.
  void TearDown() override {
    Close();
    resources_.reset();
    FreeContext();
    if (image_ != 0) zor::FreeBuffer(image_);
    LeakCheckedHostTest::TearDown();
  }
  // Zero marks "no context", so repeated calls are harmless. selectedModel keeps its value until
  // MakeContext sets it again.
  void FreeContext() {
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    document_.contextId = 0;
  }
  // A context of the type holding the models; the first one selected (none when there are none).
  void MakeContext(ZorInt64 type, const std::vector<DefinedModel>& models) {
    // A page may still be open here. It reaches the context through document_, so it picks up the
    // new one at its next update.
    FreeContext();
    ZkelAlloc(zor::kDefaultSystem, type, Z_DEFAULT, &document_.contextId);
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_NE(document_.contextId, 0);
    document_.contextType = type;
    for (const DefinedModel& m : models) ZkelDefineDouble(document_.contextId, m.kind, m.p[0], m.p[1], m.p[2], m.p[3], m.p[4]);
    // Each definition must have added exactly one model, because the tests select models by their
    // position in the list: the first is index 0, the second index 1.
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr),
              static_cast<ZorInt64>(models.size()));
    document_.selectedModel = models.empty() ? -1 : 0;
  }
  // Made at the first request and shared by the image models of a test; TearDown frees it. It is
  // returned as a double because it travels as the first model parameter.
  double ImageId() {
    if (image_ == 0) image_ = zkeltest::MakeRectangleImage(64, 48, 12, 10, 30, 24);
    return static_cast<double>(image_);
  }
  // The host, four views of the document, and the page made by its run-time class name.
  template <class Page>
  Page* Open(const char* className) {
    // One page at a time: opening another destroys the former, so page pointers kept from an
    // earlier Open are no longer valid.
    Close();
    host_ = std::make_unique<zwin::CWnd>();
    // EXPECT is used throughout because ASSERT cannot be used in a function that returns a value.
    // Callers check the returned pointer with ASSERT_NE instead.
    EXPECT_TRUE(host_->CreateEx(0, nullptr, u"Models", zwin::WS_OVERLAPPED | zwin::WS_VISIBLE, 0, 0, 460, 300, nullptr,
                                nullptr));
    zwin::CCreateContext context;
    // A view attaches itself to this document when it is created, so the four levels and the page
    // share document_.
    context.m_pCurrentDoc = &document_;
    zwin::CWnd* parent = host_.get();
    // Each view becomes the parent of the next, with ids 100 to 103. After the loop pageParent_ is
    // the innermost one, the direct parent of the page.
    for (int level = 0; level < 4; ++level) {
      // Not deleted here: an MFC view deletes itself once its window has been destroyed.
      auto* view = new CLevelView;
      pageParent_ = view;
      EXPECT_TRUE(view->Create(nullptr, u"", zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 440, 280}, parent,
                               static_cast<zwin::UINT>(100 + level), &context));
      parent = view;
    }
    zwin::CObject* object = zwin::CRuntimeClass::CreateObject(className);
    // Null when the name is not registered or names a class that is not a Page, so the template
    // argument and the string must agree.
    auto* page = dynamic_cast<Page*>(object);
    EXPECT_NE(page, nullptr);
    if (page == nullptr) {
      // Without a window the object will not delete itself, so a wrong class is deleted here;
      // deleting null does nothing.
      delete object;
      return nullptr;
    }
    EXPECT_TRUE(page->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 400, 260}, parent,
                             0xE900, &context));
    page_ = page;
    // A frame window normally sends the initial update. There is no frame here, so it is called by
    // hand, and it fills the page for the first time.
    page->OnInitialUpdate();
    return page;
  }
  // Does nothing harmful when no page is open. The two raw pointers are cleared because their
  // objects deleted themselves along with the host's window.
  void Close() {
    if (host_) host_->DestroyWindow();  // the views and the page go with it
    host_.reset();
    page_ = nullptr;
    pageParent_ = nullptr;
  }
  // Shown on the screen, its parents too.
  bool Visible(int id) const { return zwin::IsWindowVisible(Control(id)) != zwin::FALSE; }
  // Screen coordinates let edges of different controls be subtracted whatever their parents are.
  zwin::RECT ScreenRect(int id) const {
    zwin::RECT r{};
    zwin::GetWindowRect(Control(id), &r);
    return r;
  }

  CDoc document_;
  std::unique_ptr<CResourceModuleSwitch> resources_;
  std::unique_ptr<zwin::CWnd> host_;
  // Not owned; null while no page is open.
  CSettingsPageBase* page_ = nullptr;
  CLevelView* pageParent_ = nullptr;
  // Zero until ImageId is first called.
  zor::ZorId image_ = 0;
};


// The allocation page's eight value texts in the order of their ids (1117 to 1124).
constexpr int kAllocTexts[] = {kInfoOffsetXId,    kInfoOffsetYId,    kInfoSizeXId,         kInfoSizeYId,
                               kInfoReferenceXId, kInfoReferenceYId, kInfoDisplacementXId, kInfoDisplacementYId};
// Labels and values of the two rows that are visible only while an automatic model is selected.
constexpr int kDisplacementRows[] = {kInfoDisplacementXLabelId, kInfoDisplacementYLabelId, kInfoDisplacementXId,
                                     kInfoDisplacementYId};
// The model-box page's four texts.
constexpr int kBoxTexts[] = {kInfoOffsetXId, kInfoOffsetYId, kInfoSizeXId, kInfoSizeYId};

using Texts = std::vector<std::u16string>;

class AllocInfoTest : public ModelInfoPagesTest {
 protected:
  CModelPropertiesAllocInfo* OpenAllocInfo() { return Open<CModelPropertiesAllocInfo>("CModelPropertiesAllocInfo"); }
  // Reads the first count texts of kAllocTexts: 6 leaves out the displacements, 8 includes them. A
  // larger count would run past the array.
  Texts Shown(std::size_t count) const {
    Texts out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(Text(kAllocTexts[i]));
    return out;
  }
  // How far the group box ends below the text.
  int GroupEndBelow(int id) const { return ScreenRect(kAllocationGroupId).bottom - ScreenRect(id).bottom; }
  // Checks the layout as well as the visibility: the group box must end 10 pixels below its last
  // visible row, which is displacement Y when the rows are shown and reference Y when they are
  // hidden.
  void ExpectDisplacementRows(bool shown) const {
    for (int id : kDisplacementRows) EXPECT_EQ(Visible(id), shown) << "control " << id;
    EXPECT_EQ(GroupEndBelow(shown ? kInfoDisplacementYId : kInfoReferenceYId), 10);
  }
};

TEST_F(AllocInfoTest, ShowsTheSelectedModelAndAnAutomaticModelsDisplacement) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    // The cases refer to these by position: 0 the image model, 1 the cross, 2 the automatic model.
    MakeContext(Z_GEOMETRIC, {{Z_IMAGE, {ImageId(), 5, 7, 40, 30}},
                              {Z_CROSS, {kDef, 40, 30, 8, 6}},
                              {kAutomatic, {0, 10, 12, kDef, kDef}}});
    ASSERT_NE(OpenAllocInfo(), nullptr);
    struct Case {
      const char* name;
      ZorInt64 index;
      Texts texts;  // the first six, and the two displacements for the automatic model
    };
    // From the automatic model to another and back: the rows and the box follow each time.
    const Case cases[] = {
        {"image", 0, {u"5", u"7", u"40", u"30", u"24.50", u"21.50"}},
        {"automatic", 2, {u"0", u"0", u"0", u"0", u"0.00", u"0.00", u"10.00", u"12.00"}},
        {"cross", 1, {u"0", u"0", u"49", u"37", u"0.00", u"0.00"}},
        {"automatic again", 2, {u"0", u"0", u"0", u"0", u"0.00", u"0.00", u"10.00", u"12.00"}},
    };
    // The numbers can be checked by hand. The image model at 5, 7 of size 40 by 30 has its
    // reference at 5 + 39/2 = 24.50 and 7 + 29/2 = 21.50. The cross allocates 49 by 37, one more
    // each way than the 48 by 36 box that the model-box page shows for it.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      document_.selectedModel = c.index;
      page_->Refresh(true);
      EXPECT_EQ(Shown(c.texts.size()), c.texts);
      // Eight expected texts mark the automatic model; with six the displacement rows must be
      // hidden.
      ExpectDisplacementRows(c.texts.size() == 8);
      for (int id : kAllocTexts) {
        if (id != kInfoDisplacementXId && id != kInfoDisplacementYId) {
          EXPECT_TRUE(Enabled(id)) << "control " << id;
        }
      }
    }
    EXPECT_EQ(zor::ErrorCount(), 0);
    // Closed inside the body, so that a run on one path leaves no window open for the next.
    Close();
  });
}

TEST_F(AllocInfoTest, IsBlankAndDisabledWithoutOneModel) {
  struct Case {
    const char* name;
    int models;
    ZorInt64 selected;
  };
  const Case cases[] = {
      {"all models", 2, kAllModels},
      {"no model selected", 2, -1},
      {"empty context", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Automatic models are used on purpose: if the page wrongly took one of them as selected, the
    // displacement rows would appear and the check below would fail.
    std::vector<DefinedModel> models(static_cast<std::size_t>(c.models), DefinedModel{kAutomatic, {0, 10, 12, kDef, kDef}});
    MakeContext(Z_GEOMETRIC, models);
    // Set after MakeContext, which chooses a selection itself, and before the page opens, whose
    // initial update reads it.
    document_.selectedModel = c.selected;
    ASSERT_NE(OpenAllocInfo(), nullptr);  // the initial update fills the page
    // This page blanks a text with a single space, whereas the model-box page uses an empty
    // string.
    EXPECT_EQ(Shown(6), Texts(6, u" "));
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(Enabled(kAllocTexts[i])) << "control " << kAllocTexts[i];
    ExpectDisplacementRows(false);
    EXPECT_EQ(zor::ErrorCount(), 0) << "nothing asked of a model that is not there";
    // The same page must recover once a single model is selected. The empty context is skipped
    // because it has no model 1.
    if (c.models > 0) {
      document_.selectedModel = 1;
      page_->Refresh(false);
      EXPECT_TRUE(Enabled(kInfoOffsetXId));
      ExpectDisplacementRows(true);
    }
  }
}

class ModelBoxTest : public ModelInfoPagesTest {
 protected:
  CModelPropertiesMoreModelInfo* OpenModelBox() {
    return Open<CModelPropertiesMoreModelInfo>("CModelPropertiesMoreModelInfo");
  }
  // page_ is kept as its base class; the cast gives null when the open page is the allocation
  // page, so Origin needs the model box open.
  CModelPropertiesMoreModelInfo* Box() const { return dynamic_cast<CModelPropertiesMoreModelInfo*>(page_); }
  Texts Shown() const {
    Texts out;
    for (int id : kBoxTexts) out.push_back(Text(id));
    return out;
  }
  // The sketch's box origin, as the shape dialogs place it on their frame.
  zwin::POINT Origin() const {
    // The symbol occupies a 60 by 60 box centred on the frame, so its origin is the centre less
    // 30. A frame from 0 to 200 across puts it at 100 - 30 = 70.
    const zwin::RECT f = Box()->FrameRect();
    return {f.left + (f.right - f.left) / 2 - 30, f.top + (f.bottom - f.top) / 2 - 30};
  }
  // The drawing calls of the page after the clearing of an update (a rectangle of the button face
  // without outline), through its repaint.
  std::vector<zwin::GdiRecord> Update() {
    zwin::StartGdiRecording();
    page_->UpdateControls(true);
    zwin::StopGdiRecording();
    std::vector<zwin::GdiRecord> out;
    for (zwin::GdiRecord& r : zwin::TakeGdiRecords()) {
      // The recording may hold calls made on other windows, so records are matched to the page by
      // handle.
      if (r.hwnd != page_->m_hWnd) continue;
      const bool clearing = r.call == "Rectangle" && r.penLog.lopnStyle == zwin::PS_NULL && !r.hollowBrush &&
                            r.brushColor == zwin::GetSysColor(zwin::COLOR_BTNFACE);
      // Every clearing discards what was collected before it. If one update draws the page twice,
      // only the last drawing is left.
      if (clearing) out.clear();
      else out.push_back(std::move(r));
    }
    return out;
  }
  // The pointers lead into records, so the caller must keep that vector alive and unchanged while
  // using them.
  static std::vector<const zwin::GdiRecord*> Calls(const std::vector<zwin::GdiRecord>& records, const std::string& call) {
    std::vector<const zwin::GdiRecord*> out;
    for (const zwin::GdiRecord& r : records)
      if (r.call == call) out.push_back(&r);
    return out;
  }
  // Copies the texts, which lets it be called directly on a temporary such as the result of
  // Update.
  static Texts Labels(const std::vector<zwin::GdiRecord>& records) {
    Texts out;
    for (const zwin::GdiRecord* r : Calls(records, "TextOut")) out.push_back(r->text);
    return out;
  }
  // A call's coordinates relative to the box origin.
  std::vector<int> Relative(const zwin::GdiRecord& r) const {
    const zwin::POINT o = Origin();
    std::vector<int> out;
    // Coordinates alternate x, y. With the origin at (70, 40), a rectangle 70 50 130 90 becomes 0
    // 10 60 50, which no longer depends on the page's layout.
    for (std::size_t i = 0; i < r.args.size(); ++i) out.push_back(r.args[i] - (i % 2 == 0 ? o.x : o.y));
    return out;
  }
};

TEST_F(ModelBoxTest, ShowsTheModelBoxAndEmptiesWithoutAModel) {
  MakeContext(Z_GEOMETRIC, {{Z_IMAGE, {ImageId(), 5, 7, 40, 30}}, {Z_CROSS, {kDef, 40, 30, 8, 6}}});
  ASSERT_NE(OpenModelBox(), nullptr);
  struct Case {
    const char* name;
    ZorInt64 selected;
    Texts texts;  // offset X, offset Y, size X, size Y
  };
  const Case cases[] = {
      {"image", 0, {u"0.00", u"0.00", u"40.00", u"30.00"}},
      {"cross", 1, {u"-24.00", u"-18.00", u"48.00", u"36.00"}},
      {"all models", kAllModels, {u"", u"", u"", u""}},
      {"no model", -1, {u"", u"", u"", u""}},
  };
  // The filled cases come before the blank ones on the same page, so a text left over from the
  // previous model would be noticed. The cross's offsets are minus half its box: 48.00 / 2 gives
  // -24.00 and 36.00 / 2 gives -18.00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document_.selectedModel = c.selected;
    page_->UpdateControls(false);
    EXPECT_EQ(Shown(), c.texts);
  }
  // The page stays open while its context is replaced by one without models; the next update must
  // empty the texts rather than use the old context.
  FreeContext();
  MakeContext(Z_GEOMETRIC, {});
  page_->UpdateControls(false);
  EXPECT_EQ(Shown(), Texts(4, u""));
  EXPECT_TRUE(Labels(Update()).empty()) << "no sketch without a model";
  EXPECT_EQ(zor::ErrorCount(), 0);
}

TEST_F(ModelBoxTest, AModelWithoutOffsetsShowsZeroThereAndItsBoxOffsetsHere) {
  MakeContext(kEllipseContext, {{Z_ELLIPSE, {kDef, 20, 14, kDef, kDef}}});
  // Establishes the premise: the library reports the allocation offset as unsupported for this
  // model. Without that, the zeros expected below would prove nothing.
  ASSERT_EQ(ZkelInquire(document_.contextId, 0, Z_ALLOC_OFFSET_X + Z_SUPPORTED, nullptr), 0);
  ASSERT_NE(Open<CModelPropertiesAllocInfo>("CModelPropertiesAllocInfo"), nullptr);
  EXPECT_EQ(Text(kInfoOffsetXId), u"0");
  EXPECT_EQ(Text(kInfoOffsetYId), u"0");
  EXPECT_EQ(Text(kInfoSizeXId), u"25");
  ASSERT_NE(OpenModelBox(), nullptr);
  page_->UpdateControls(false);
  // The box is 1.2 times the 20 by 14 ellipse, 24.00 by 16.80, and the offsets are minus half of
  // it. The allocation page's size X of 25 is again one more than the box.
  EXPECT_EQ(Shown(), (Texts{u"-12.00", u"-8.40", u"24.00", u"16.80"}));
  EXPECT_EQ(zor::ErrorCount(), 0);
}

TEST_F(ModelBoxTest, SketchIsTheSymbolOfTheKindFilledByThePolarityAndLabelledWithTheValues) {
  // The fill depends on the context type as well as on the first parameter. With kDef the symbol
  // is hollow in a geometric context but black in the circle and ellipse contexts; in a geometric
  // context 128 gives white and 256 black.
  enum class Fill { kHollow, kBlack, kWhite };
  const char* const kPath = "StrokeAndFillPath";
  struct Case {
    const char* name;
    ZorInt64 contextType;
    DefinedModel model;
    const char* symbol;   // the first call of the symbol
    // The symbols are not to scale: an ellipse of 20 by 14 and a rectangle of 40 by 20 both fill
    // 0, 10 to 60, 50. A path repeats its first point at the end, so the triangle lists four
    // points.
    std::vector<int> at;  // its coordinates from the box origin (a path's points)
    Fill fill;
    // In drawing order, which need not be parameter order: the ring is defined as 10, 15 but
    // labelled 15.00, 10.00, and the square shows its one side twice.
    Texts labels;
  };
  const Case cases[] = {
      {"circle, any", Z_GEOMETRIC, {Z_CIRCLE, {kDef, 20, kDef, kDef, kDef}}, "Ellipse", {0, 0, 60, 60}, Fill::kHollow,
       {u"20.00"}},
      {"circle in a circle context", kCircleContext, {Z_CIRCLE, {kDef, 20, kDef, kDef, kDef}}, "Ellipse", {0, 0, 60, 60},
       Fill::kBlack, {u"20.00"}},
      {"ellipse in an ellipse context", kEllipseContext, {Z_ELLIPSE, {kDef, 20, 14, kDef, kDef}}, "Ellipse",
       {0, 10, 60, 50}, Fill::kBlack, {u"20.00", u"14.00"}},
      {"ellipse, white", Z_GEOMETRIC, {Z_ELLIPSE, {128, 20, 14, kDef, kDef}}, "Ellipse", {0, 10, 60, 50}, Fill::kWhite,
       {u"20.00", u"14.00"}},
      {"rectangle, black", Z_GEOMETRIC, {Z_RECTANGLE, {256, 40, 20, kDef, kDef}}, "Rectangle", {0, 10, 60, 50},
       Fill::kBlack, {u"40.00", u"20.00"}},
      {"square", Z_GEOMETRIC, {Z_SQUARE, {kDef, 30, kDef, kDef, kDef}}, "Rectangle", {0, 0, 60, 60}, Fill::kHollow,
       {u"30.00", u"30.00"}},
      {"ring: outer, then inner radius", Z_GEOMETRIC, {Z_RING, {kDef, 10, 15, kDef, kDef}}, "Ellipse", {0, 0, 60, 60},
       Fill::kHollow, {u"15.00", u"10.00"}},
      {"triangle", Z_GEOMETRIC, {Z_TRIANGLE, {kDef, 40, 30, kDef, kDef}}, kPath, {30, 10, 0, 50, 60, 50, 30, 10},
       Fill::kHollow, {u"40.00", u"30.00"}},
      {"diamond", Z_GEOMETRIC, {Z_DIAMOND, {kDef, 40, 30, kDef, kDef}}, kPath, {30, 10, 0, 30, 30, 50, 60, 30, 30, 10},
       Fill::kHollow, {u"40.00", u"30.00"}},
      {"cross", Z_GEOMETRIC, {Z_CROSS, {kDef, 40, 30, 8, 6}}, kPath,
       {20, 0, 40, 0, 40, 20, 60, 20, 60, 40, 40, 40, 40, 60, 20, 60, 20, 40, 0, 40, 0, 20, 20, 20, 20, 0},
       Fill::kHollow, {u"40.00", u"30.00", u"8.00", u"6.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeContext(c.contextType, {c.model});
    ASSERT_NE(OpenModelBox(), nullptr);
    const auto records = Update();
    ASSERT_FALSE(records.empty());
    const auto symbols = Calls(records, c.symbol);
    // Guards the front() calls below, which are undefined on an empty vector.
    ASSERT_FALSE(symbols.empty());
    // Compares the first call of that name; later ones, such as another Ellipse of the ring, are
    // not examined.
    EXPECT_EQ(Relative(*symbols.front()), c.at);
    const zwin::GdiRecord& filled = *symbols.front();
    EXPECT_EQ(filled.hollowBrush, c.fill == Fill::kHollow);
    // The brush colour is compared only for a filled symbol, since a hollow brush paints nothing.
    if (c.fill != Fill::kHollow) {
      EXPECT_EQ(filled.brushColor, c.fill == Fill::kBlack ? 0x000000u : 0xFFFFFFu);
    }
    EXPECT_EQ(Labels(records), c.labels);
    // A COLORREF keeps red in its low byte, so 0x0000FF is red.
    for (const zwin::GdiRecord* label : Calls(records, "TextOut")) EXPECT_EQ(label->textColor, 0x0000FFu);
  }
  EXPECT_EQ(zor::ErrorCount(), 0);
}

TEST_F(ModelBoxTest, KindsWithoutASketchDrawNothing) {
  MakeContext(Z_GEOMETRIC, {{Z_IMAGE, {ImageId(), 5, 7, 40, 30}}, {Z_IMAGE, {ImageId(), 0, 0, 64, 48}}});
  // Added after the two image models because the merge refers to them by their indexes 0 and 1.
  ZkelDefineDouble(document_.contextId, Z_MERGE, 0, 1, kDef, kDef, kDef);
  ZkelDefineDouble(document_.contextId, kAutomatic, 0, 10, 12, kDef, kDef);
  // The positions of the last two models are taken from the count, and their kinds are confirmed
  // before the page is asked about them.
  const ZorInt64 count = ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  ASSERT_EQ(ZkelInquire(document_.contextId, count - 2, Z_MODEL_TYPE, nullptr), Z_MERGE);
  ASSERT_EQ(ZkelInquire(document_.contextId, count - 1, Z_MODEL_TYPE, nullptr), kAutomatic);
  ASSERT_NE(OpenModelBox(), nullptr);
  // The first element is written as ZorInt64 because the elements of a braced list must share one
  // type for it to be deduced.
  for (ZorInt64 index : {ZorInt64{0}, count - 2, count - 1}) {
    SCOPED_TRACE(index);
    document_.selectedModel = index;
    const auto records = Update();
    for (const char* call : {"Ellipse", "Rectangle", "LineTo", "TextOut"}) EXPECT_TRUE(Calls(records, call).empty()) << call;
  }
  EXPECT_EQ(zor::ErrorCount(), 0);
}

TEST_F(ModelBoxTest, EveryCrossHasTheSameSymbolAndOnlyItsLabelsChange) {
  struct Drawn {
    std::vector<std::vector<int>> lines;  // every call but the labels, from the box origin
    Texts labels;
    std::vector<std::vector<int>> labelsAt;
    std::vector<int> escapements;
  };
  // Opens a fresh page for the cross and splits its drawing into labels and everything else. If
  // the page cannot be opened the result is empty.
  auto draw = [&](const DefinedModel& cross) {
    MakeContext(Z_GEOMETRIC, {cross});
    Drawn d;
    if (OpenModelBox() == nullptr) return d;
    for (const zwin::GdiRecord& r : Update()) {
      if (r.call == "TextOut") {
        d.labels.push_back(r.text);
        d.labelsAt.push_back(Relative(r));
        d.escapements.push_back(r.fontLog.lfEscapement);
      } else {
        d.lines.push_back(Relative(r));
      }
    }
    return d;
  };
  const Drawn small = draw({Z_CROSS, {kDef, 40, 30, 8, 6}});
  const Drawn large = draw({Z_CROSS, {kDef, 900, 500, 300, 120.5}});
  // Two empty drawings would compare equal, so the first must be shown to contain something.
  EXPECT_FALSE(small.lines.empty());
  EXPECT_EQ(small.lines, large.lines);
  // Width above, height at the right reading downward, the thickness types 233 below and 232 at
  // the left reading upward.
  const std::vector<std::vector<int>> at = {{20, -20}, {80, 15}, {20, 65}, {-20, 40}};
  // Escapements are in tenths of a degree counter-clockwise: 2700 turns the text to read downward,
  // 900 to read upward.
  const std::vector<int> escapements = {0, 2700, 0, 900};
  EXPECT_EQ(small.labels, (Texts{u"40.00", u"30.00", u"8.00", u"6.00"}));
  EXPECT_EQ(large.labels, (Texts{u"900.00", u"500.00", u"300.00", u"120.50"}));
  for (const Drawn* d : {&small, &large}) {
    EXPECT_EQ(d->labelsAt, at);
    EXPECT_EQ(d->escapements, escapements);
  }
}

TEST_F(ModelBoxTest, SnapshotOfACrossShowsItsSketchBesideTheBox) {
  MakeContext(Z_GEOMETRIC, {{Z_CROSS, {kDef, 40, 30, 8, 6}}});
  ASSERT_NE(OpenModelBox(), nullptr);
  page_->UpdateControls(false);
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  // The saved picture is for looking at; the checks below read a second snapshot held in memory.
  EXPECT_TRUE(zwin::SaveSnapshotPng(page_->m_hWnd, true, (folder / "model_box_cross.png").string()));
  zwin::WindowImage image;
  ASSERT_TRUE(zwin::SnapshotWindow(page_->m_hWnd, true, &image));
  const zwin::POINT o = Origin();
  // The points read below lie at or below the origin, so this keeps their rows from being
  // negative.
  ASSERT_GE(o.y, 0);
  // The snapshot's pixels are 0xRRGGBB, the reverse of a COLORREF, so red is 0xFF0000 here. The
  // point lies 5 pixels beyond the symbol's right edge at 60, halfway down.
  EXPECT_EQ(image.At(o.x + 65, o.y + 30), 0xFF0000u) << "the red height line at the right of the symbol";
  EXPECT_EQ(image.At(o.x + 30, o.y), 0x000000u) << "the black outline of the cross's upper arm";
  const zwin::COLORREF face = zwin::GetSysColor(zwin::COLOR_BTNFACE);  // 0x00BBGGRR
  // Swaps red and blue to match the snapshot's order: 0x00112233 becomes 0x332211. The point (10,
  // 10) lies left of the upper arm, which starts at x = 20, and above the left arm, which starts
  // at y = 20.
  EXPECT_EQ(image.At(o.x + 10, o.y + 10), ((face & 0xFFu) << 16) | (face & 0xFF00u) | ((face >> 16) & 0xFFu))
      << "the face between the arms";
}

// The sketch's drawing calls from the clearing on, as comparable lines: the call, its coordinates
// from the box origin, its text and the pen, brush and font it drew with.
std::vector<std::string> SketchCalls(const std::vector<zwin::GdiRecord>& records, zwin::HWND window, zwin::POINT origin) {
  // Other recorded calls are ignored, so the dialog and the page are compared by their drawing
  // alone.
  static const char* const kSketchCalls[] = {"Ellipse", "Rectangle", "MoveToEx", "LineTo", "StrokeAndFillPath", "TextOut"};
  std::vector<std::string> out;
  for (const zwin::GdiRecord& r : records) {
    if (r.hwnd != window) continue;
    const bool clearing = r.call == "Rectangle" && r.penLog.lopnStyle == zwin::PS_NULL && !r.hollowBrush &&
                          r.brushColor == zwin::GetSysColor(zwin::COLOR_BTNFACE);
    if (clearing) {
      // Starts over at each clearing, so the result describes the last complete drawing.
      out.clear();
      continue;
    }
    if (std::find(std::begin(kSketchCalls), std::end(kSketchCalls), r.call) == std::end(kSketchCalls)) continue;
    // A hollow circle with a black pen gives "Ellipse 0 0 60 60 '' pen 0 brush hollow". One string
    // per call makes a mismatch readable in the test output.
    std::string line = r.call;
    for (std::size_t i = 0; i < r.args.size(); ++i)
      line += " " + std::to_string(r.args[i] - (i % 2 == 0 ? origin.x : origin.y));
    line += " '" + zwin::Utf8FromUtf16(r.text) + "'";
    // A label is compared by font height, escapement and text colour instead of pen and brush.
    if (r.call == "TextOut") {
      line += " font " + std::to_string(r.fontLog.lfHeight) + "/" + std::to_string(r.fontLog.lfEscapement) + " colour " +
              std::to_string(r.textColor);
    } else {
      line += " pen " + std::to_string(r.penLog.lopnColor) + " brush " +
              (r.hollowBrush ? std::string("hollow") : std::to_string(r.brushColor));
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(ModelBoxTest, DrawsTheSketchOfTheShapeDialogForTheSameValues) {
  // Each dialog as it opens (its initial values, the polarity "Any" drawn hollow), and a model of
  // its kind defined with those values.
  struct Case {
    const char* name;
    std::u16string caption;
    std::function<std::unique_ptr<CShapeProperties>()> dialog;
    DefinedModel model;
  };
  // Handed to the circle dialog by address, so they are declared outside the loop and outlive
  // every dialog.
  double polarity = 0.0, radius = 0.0;
  const Case cases[] = {
      {"circle", u"Circle Properties",
       [&] { return std::make_unique<CCircleProperties>(nullptr, nullptr, &polarity, &radius); },
       {Z_CIRCLE, {kDef, 10, kDef, kDef, kDef}}},
      {"cross", u"Cross Properties", [] { return std::make_unique<CCrossProperties>(nullptr); },
       {Z_CROSS, {kDef, 10, 10, 3, 3}}},
      {"diamond", u"Enter Model Properties",
       [] { return std::make_unique<CRectangleProperties>(nullptr, nullptr, nullptr, Z_DIAMOND); },
       {Z_DIAMOND, {kDef, 10, 10, kDef, kDef}}},
      {"ring", u"Ring Properties", [] { return std::make_unique<CRingProperties>(nullptr); },
       {Z_RING, {kDef, 10, 15, kDef, kDef}}},
      {"square", u"Square Properties", [] { return std::make_unique<CSquareProperties>(nullptr); },
       {Z_SQUARE, {kDef, 10, kDef, kDef, kDef}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> fromDialog;
    Close();  // a dialog without a parent takes no window of this thread as its owner
    {
      auto dialog = c.dialog();
      zkeltest::UiDriver driver;
      zkeltest::DialogRunner runner;
      runner.Start(driver, *dialog);
      const zwin::HWND h = driver.WaitFor(c.caption);
      ASSERT_NE(h, nullptr);
      // The dialog runs in a thread of its own, so its preview is drawn and recorded there.
      runner.InDialogThread([&] {
        const zwin::RECT f = zkeltest::DialogRunner::ClientRectOf(h, kPreviewFrameId);
        zwin::StartGdiRecording();
        dialog->DrawPreview();
        zwin::StopGdiRecording();
        // The same centre-less-30 origin as for the page, taken from the dialog's own frame, makes
        // the coordinates of the two windows comparable.
        fromDialog = SketchCalls(zwin::TakeGdiRecords(), h,
                                 {f.left + (f.right - f.left) / 2 - 30, f.top + (f.bottom - f.top) / 2 - 30});
      });
      driver.CloseCancel(h);
      EXPECT_EQ(driver.Result(), zwin::IDCANCEL);
    }
    MakeContext(Z_GEOMETRIC, {c.model});
    ASSERT_NE(OpenModelBox(), nullptr);
    zwin::StartGdiRecording();
    // Recorded directly rather than through Update, because SketchCalls does its own filtering by
    // window and clearing.
    page_->UpdateControls(false);
    zwin::StopGdiRecording();
    const std::vector<std::string> fromPage = SketchCalls(zwin::TakeGdiRecords(), page_->m_hWnd, Origin());
    // Keeps the comparison from passing when neither side drew anything.
    EXPECT_FALSE(fromPage.empty());
    EXPECT_EQ(fromPage, fromDialog);
  }
}

TEST_F(ModelInfoPagesTest, NotificationsGoToTheParentPage) {
  MakeContext(Z_GEOMETRIC, {{Z_CIRCLE, {kDef, 20, kDef, kDef, kDef}}});
  for (const char* name : {"CModelPropertiesAllocInfo", "CModelPropertiesMoreModelInfo"}) {
    SCOPED_TRACE(name);
    // Opened through the common base class, so one loop serves both pages.
    ASSERT_NE(Open<CSettingsPageBase>(name), nullptr);
    page_->OnValueApplied();
    // Called twice against one applied notification: the unequal counts would reveal the two being
    // mixed up on the way to the parent.
    page_->OnValueEdited();
    page_->OnValueEdited();
    EXPECT_EQ(pageParent_->applied, 1);
    EXPECT_EQ(pageParent_->edited, 2);
  }
}

}  // namespace
