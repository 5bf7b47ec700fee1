// The control and inquire entry points: the dispatcher over models, the twins' checks, the
// workers' answers and storage, the automatic-definition checks, the kind conversion and the
// interactive type-0 calls.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "api/control_inquire_support.h"
#include "api/control_workers.h"
#include "engine/value_exchange.h"
#include "foundation/parameter_owner.h"
#include "zor/buffers.h"
#include "zor/graphic_regions.h"
#include "zor/graphics.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::CPlainModel;
using zkeltest::CRefusingModel;
using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

// ---- Dispatcher ----------------------------------------------------------------------------------

TEST_F(ControlInquireTest, AllModelsStopsAtTheFirstRefusal) {
  // The refusing model sits between two plain ones, so the test can tell what happened before the
  // refusal from what happened after it.
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  context->AppendModel(new CPlainModel());
  context->AppendModel(new CRefusingModel(Z_POSITION_X));
  context->AppendModel(new CPlainModel());
  double value = 42.0;
  // The exchange goes through the models in order and does not roll back: model 0 keeps 42, model
  // 1 refuses, and model 2 is never reached.
  EXPECT_EQ(ExchangeContextValue(context, Z_POSITION_X, Z_ALL, &value, CObjectRoot::kModeControl),
            CObjectRoot::kNotSupported);
  EXPECT_EQ(InquireDouble(id, 0, Z_POSITION_X), 42.0);
  EXPECT_EQ(InquireDouble(id, 2, Z_POSITION_X), 268435456.0) << "the third model is untouched";
  // The exchange works through a pointer, so the value is set again before it is used for the next
  // call.
  value = 42.0;
  EXPECT_EQ(ExchangeContextValue(context, Z_POSITION_X, 0, &value, CObjectRoot::kModeControl), 0)
      << "an unchanged value";
}

TEST_F(ControlInquireTest, AllModelsInquiryAnswersTheLastModel) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  context->AppendModel(new CPlainModel());
  context->AppendModel(new CPlainModel());
  ZkelControlDouble(id, 1, Z_POSITION_X, 55.0);
  double value = 0.0;
  // The models share one output double, so a later answer replaces an earlier one: model 0 is
  // unset, and the 55 of model 1 is what remains.
  EXPECT_EQ(ExchangeContextValue(context, Z_POSITION_X, Z_ALL, &value, CObjectRoot::kModeInquire), 0);
  EXPECT_EQ(value, 55.0);
  EXPECT_EQ(ExchangeContextValue(context, Z_POSITION_X, 9, &value, CObjectRoot::kModeControl),
            CObjectRoot::kNotSupported)
      << "an index naming no model touches nothing";
}

TEST_F(ControlInquireTest, RegionFromGraphicList) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  context->AppendModel(new CPlainModel(100, 100));
  zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  zor::ZorId other = zor::AllocateGraphicContext(zor::kDefaultSystem);
  // Identifiers travel through the exchange as doubles. This one names a graphic context, which
  // exists but is no list, so it must be refused.
  double value = static_cast<double>(other);
  EXPECT_EQ(ExchangeContextValue(context, 1723, 0, &value, CObjectRoot::kModeControl), CObjectRoot::kInvalidValue);
  value = static_cast<double>(list);
  EXPECT_EQ(ExchangeContextValue(context, 1723, 0, &value, CObjectRoot::kModeControl), CObjectRoot::kInvalidValue)
      << "a list without a region";
  // The type can only be set. An inquiry answers write-only, and the support query answers not
  // supported rather than reporting a half-supported type.
  EXPECT_EQ(ExchangeContextValue(context, 1723, 0, &value, CObjectRoot::kModeInquire), CObjectRoot::kWriteOnly);
  EXPECT_EQ(ExchangeContextValue(context, 1723, 0, &value, CObjectRoot::kModeSupportedQuery),
            CObjectRoot::kNotSupported);

  zor::GraphicRegion region;
  region.positionX = 40;
  region.positionY = 30;
  region.sizeX = 20;
  region.sizeY = 10;
  // In centred mode the position is the middle of the region, so a size of 20 by 10 at (40, 30)
  // gives offsets of 10 on both sides in x and 5 in y.
  region.mode = zor::kRegionCentred;
  ASSERT_TRUE(zor::AddGraphicRegion(list, region));
  ZkelControlDouble(id, 0, 1723, static_cast<double>(list));
  EXPECT_EQ(TakeReport().first, 0);
  EXPECT_EQ(InquireDouble(id, 0, Z_POSITION_X), 40.0);
  EXPECT_EQ(InquireDouble(id, 0, Z_POSITION_Y), 30.0);
  EXPECT_EQ(InquireDouble(id, 0, Z_POSITION_DELTA_NEG_X), 10.0);
  EXPECT_EQ(InquireDouble(id, 0, Z_POSITION_DELTA_POS_X), 10.0);
  EXPECT_EQ(InquireDouble(id, 0, Z_POSITION_DELTA_NEG_Y), 5.0);
  EXPECT_EQ(InquireDouble(id, 0, Z_POSITION_DELTA_POS_Y), 5.0);

  region.angle = 1.0;
  // The list keeps its first region and now holds two, so it no longer names a single region for
  // the model.
  ASSERT_TRUE(zor::AddGraphicRegion(list, region));
  value = static_cast<double>(list);
  EXPECT_EQ(ExchangeContextValue(context, 1723, 0, &value, CObjectRoot::kModeControl), CObjectRoot::kInvalidValue)
      << "two regions";
  // The list and the graphic context belong to the test, which frees them after their last use.
  zor::FreeGraphicList(list);
  zor::FreeGraphicContext(other);
}

TEST_F(ControlInquireTest, GraphicListRegionsAnswerTheirItems) {
  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  // An empty list counts 0 regions, the same answer a freed list gives at the end of this test.
  EXPECT_EQ(zor::InquireGraphicListItem(list, zor::kListClassList, Z_DEFAULT, zor::kListItemRegionCount, nullptr), 0);
  zor::GraphicRegion region;
  region.sizeX = 12.75;
  ASSERT_TRUE(zor::AddGraphicRegion(list, region));
  double size = 0.0;
  // The code added to the item selects a double for the output. The output receives the full
  // 12.75, while the integer return value is cut to 12.
  EXPECT_EQ(zor::InquireGraphicListItem(list, zor::kListClassRegion, Z_DEFAULT, zor::kListItemSizeX | 0x5000000000LL,
                                        &size),
            12);
  EXPECT_EQ(size, 12.75);
  zor::ZorInt64 kind = 0;
  // Without an added code the output is written as a 64-bit integer, and it agrees with the return
  // value.
  EXPECT_EQ(zor::InquireGraphicListItem(list, zor::kListClassRegion, 0, zor::kListItemRegionKind, &kind), 1512);
  EXPECT_EQ(kind, 1512);
  // The list has one region, at index 0, so index 1 is past the end and answers 0 instead of
  // failing.
  EXPECT_EQ(zor::InquireGraphicListItem(list, zor::kListClassRegion, 1, zor::kListItemRegionKind, nullptr), 0);
  EXPECT_FALSE(zor::AddGraphicRegion(zor::kDefaultSystem, region)) << "not a graphic list";
  zor::FreeGraphicList(list);
  EXPECT_EQ(zor::InquireGraphicListItem(list, zor::kListClassList, Z_DEFAULT, zor::kListItemRegionCount, nullptr), 0);
}

// ---- Entry points --------------------------------------------------------------------------------

TEST_F(ControlInquireTest, IntegerAndDoubleControlsAgree) {
  OnBothPaths([&](Path) {
    const zor::ZorId a = NewContext();
    const zor::ZorId b = NewContext();
    // Two contexts are used because a second setting of 3 on the same one would pass even if that
    // call did nothing.
    ZkelControlInt64(a, Z_CONTEXT, Z_SPEED, 3);
    ZkelControlDouble(b, Z_CONTEXT, Z_SPEED, 3.0);
    EXPECT_EQ(Context(a)->GetSettings().GetSpeed(), 3);
    EXPECT_EQ(Context(b)->GetSettings().GetSpeed(), 3);
  });
}

TEST_F(ControlInquireTest, DefaultIndexControlsEveryModelAndInquiresTheFirst) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    CGeoContext* context = Context(id);
    context->AppendModel(new CPlainModel());
    context->AppendModel(new CPlainModel());
    // As an index, Z_DEFAULT reaches every model in a control, so model 1 answers 33 as well.
    ZkelControlDouble(id, Z_DEFAULT, Z_POSITION_X, 33.0);
    EXPECT_EQ(InquireDouble(id, 1, Z_POSITION_X), 33.0);
    ZkelControlDouble(id, 1, Z_POSITION_X, 44.0);
    // In an inquiry the same index means the first model. Model 1 now holds 44, so 33 can only
    // come from model 0; asking with Z_ALL would give the last model's answer.
    EXPECT_EQ(InquireDouble(id, Z_DEFAULT, Z_POSITION_X), 33.0);
    EXPECT_EQ(TakeReport().first, 0);
  });
}

TEST_F(ControlInquireTest, AnswersAreStoredInTheirElementSize) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    // 1e300 does not fit a 64-bit integer, and converting it directly is undefined in C++, so the
    // integer answer has to stop at the largest value.
    ZkelControlDouble(id, Z_CONTEXT, Z_TIMEOUT, 1e300);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_TIMEOUT, nullptr), std::numeric_limits<zor::ZorInt64>::max());
    ZkelControlDouble(id, Z_CONTEXT, Z_TIMEOUT, 1500.75);
    unsigned char bytes[16];
    // The buffer is larger than the elements written into it and filled with a pattern, so a write
    // that is too wide shows up in byte 4.
    std::memset(bytes, 0xAB, sizeof bytes);
    // The amount added to the type selects the element that is stored. The return value is a
    // truncated integer in each case: 1500.75 gives 1500 here and for the float below.
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_TIMEOUT + 0x3000000000LL, bytes), 1500);
    std::int32_t asInt32 = 0;
    std::memcpy(&asInt32, bytes, 4);
    EXPECT_EQ(asInt32, 1500);
    EXPECT_EQ(bytes[4], 0xAB) << "nothing past the 32-bit element";
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_TIMEOUT + 0x4000000000LL, bytes), 1500);
    float asFloat = 0;
    std::memcpy(&asFloat, bytes, 4);
    // 1500.75 is exact in a float, so equality is a fair test and shows that the fraction survives
    // in the output even though the return value loses it.
    EXPECT_EQ(asFloat, 1500.75f);
    EXPECT_EQ(bytes[4], 0xAB);
    zor::ZorInt64 asInt64 = 0;
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_TIMEOUT + 0x6000000000LL, &asInt64), 1500);
    EXPECT_EQ(asInt64, 1500);
    // Adding Z_SUPPORTED asks whether the type can be used, not for its value, so the answer is 1
    // and not 1500.
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_TIMEOUT + Z_SUPPORTED, nullptr), 1);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_WARNING_CODES, nullptr), 0) << "arrays answer 0";
  });
}

TEST_F(ControlInquireTest, RunningFindRefusesEveryControlButTheStop) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  {
    // The guard keeps the context marked as searching until the end of this block, so it must stay
    // alive across the calls.
    const CBusyFlagGuard busy = context->MarkFindBusy();
    ZkelControlDouble(id, Z_CONTEXT, Z_SPEED, 3.0);
    // The whole report is read here because the category is checked too. It then has to be cleared
    // by hand, or the later check for no error would find it.
    const auto report = zor::LastError();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->code, 30003);
    EXPECT_EQ(zor::ToUtf8(report->category), "Operation error.");
    EXPECT_EQ(zor::ToUtf8(report->message), "A ZkelFind() is currently in progress.");
    zor::ClearLastError();
    EXPECT_EQ(context->GetSettings().GetSpeed(), 2);
    // The stop must get through during a search, since that is the moment it is needed. It passes
    // with Z_DEFAULT as its value.
    ZkelControlDouble(id, Z_CONTEXT, Z_STOP_FIND, static_cast<double>(Z_DEFAULT));
    EXPECT_EQ(TakeReport().first, 0);
    EXPECT_TRUE(context->GetSettings().IsTimedOut());
  }
  {
    // The exception for the stop holds for a running find only. While preprocessing is marked as
    // running, the stop is refused like other controls.
    const CBusyFlagGuard busy = context->MarkPreprocessBusy();
    ZkelControlDouble(id, Z_CONTEXT, Z_STOP_FIND, static_cast<double>(Z_DEFAULT));
    EXPECT_EQ(TakeReport().second, "A ZkelPreprocess() is currently in progress.");
  }
}

// The control flag picks the entry point. The value is used by control rows only; inquiry rows
// carry 0 there and are judged by an output that must stay untouched.
struct TwinCase {
  const char* name;
  bool control;
  zor::ZorInt64 index;
  zor::ZorInt64 type;
  double value;
  const char* message;
  zor::ZorInt64 code;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

// The test appends one model, so indices 5 and 3 name none while 0 is valid. For the warning texts
// the index carries the warning number instead, and 14 and 0 are both refused. Support and default
// may not be asked for in one inquiry.
const TwinCase kTwinCases[] = {
    {"ControlTypeForAContext", true, Z_CONTEXT, 99999, 1, "Invalid control type for a context.", 30002},
    {"ControlTypeForAModel", true, 0, 99999, 1, "Invalid control type for a model.", 30002},
    {"ReadOnlyValue", true, 0, Z_ALLOC_SIZE_X, 1, "Read only value.", 30002},
    {"ModelIndexNamingNoModel", true, 5, Z_POSITION_X, 1, "Invalid index value.", 30002},
    {"ContextKindValue", true, Z_CONTEXT, Z_CONTEXT_KIND, 12345, "Invalid control value.", 30002},
    {"ElementCodeSeven", false, Z_CONTEXT, Z_SPEED + 0x7000000000LL, 0, "Invalid operation.", 30002},
    {"SupportedWithDefault", false, Z_CONTEXT, Z_SPEED + Z_SUPPORTED + Z_DEFAULT, 0, "Invalid operation.", 30002},
    {"InquireIndexNamingNoModel", false, 3, Z_POSITION_X, 0, "Invalid index value.", 30002},
    {"WarningNumber", false, 14, Z_WARNING_TEXT, 0, "Invalid warning.", 30002},
    {"WarningNumberZero", false, 0, Z_WARNING_TEXT_NARROW, 0, "Invalid warning.", 30002},
    {"StopIsNotInquired", false, Z_CONTEXT, Z_STOP_FIND, 0, "Invalid inquire type for a context.", 30002},
    {"EdgelsOfTheContext", false, Z_CONTEXT, Z_EDGEL_COUNT, 0, "Invalid inquire type for a context.", 30002},
    {"InquireTypeForAContext", false, Z_CONTEXT, 99999, 0, "Invalid inquire type for a context.", 30002},
    {"InquireTypeForAModel", false, 0, 99999, 0, "Invalid inquire type for a model.", 30002},
};

class TwinReportTest : public ControlInquireTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(TwinReportTest, ReportsAndChangesNothing) {
  const TwinCase& c = GetParam();
  // The body runs once and not on both paths, because the direct path skips these checks.
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  context->AppendModel(new CPlainModel());
  const auto stamp = context->GetModificationStamp();
  // The log is emptied after the setup, so finding it empty at the end speaks for the refused call
  // alone.
  zor::TakeChangeLog();
  // A marker that no row expects as an answer: a refused inquiry returns 0 and must leave this
  // double as it was.
  double out = -5.0;
  if (c.control) {
    ZkelControlDouble(id, c.index, c.type, c.value);
  } else {
    EXPECT_EQ(ZkelInquire(id, c.index, c.type, &out), 0);
    EXPECT_EQ(out, -5.0);
  }
  EXPECT_EQ(TakeReport(), Report(c.code, c.message));
  EXPECT_EQ(context->GetModificationStamp(), stamp);
  EXPECT_TRUE(zor::TakeChangeLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Checks, TwinReportTest, ::testing::ValuesIn(kTwinCases),
                         [](const ::testing::TestParamInfo<TwinCase>& info) { return info.param.name; });

TEST_F(ControlInquireTest, ResultTwinReportsItsOwnTypes) {
  const zor::ZorId result = NewResult();
  ZkelControlDouble(result, Z_DEFAULT, 99999, 1.0);
  EXPECT_EQ(TakeReport().second, "Invalid control type for a result.");
  // A result does not use the wording of the contexts here: an unknown inquiry type is reported as
  // an invalid object type.
  EXPECT_EQ(ZkelInquire(result, Z_DEFAULT, 99999, nullptr), 0);
  EXPECT_EQ(TakeReport().second, "Invalid object type.");
  // The system identifier names an existing object of the wrong sort. Both entry points are called
  // before the report is taken, and only the presence of an error is required.
  ZkelControlDouble(zor::kDefaultSystem, Z_CONTEXT, Z_SPEED, 1.0);
  ZkelInquire(zor::kDefaultSystem, Z_CONTEXT, Z_SPEED, nullptr);
  EXPECT_NE(TakeReport().first, 0) << "neither a context nor a result";
}

TEST_F(ControlInquireTest, DirectPathSkipsTheChecksAndStillNotifies) {
  const zor::ZorId id = NewContext();
  zkeltest::ScopedPath direct(Path::Direct);
  zor::TakeChangeLog();
  // The context has no models, so index 7 names nothing. The checked path would report that; here
  // the call passes silently and is still logged with the index as given.
  ZkelControlDouble(id, 7, Z_POSITION_X, 50.0);
  EXPECT_EQ(TakeReport().first, 0);
  const auto log = zor::TakeChangeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].index, 7);
  double out = -1.0;
  // Even without the check that refuses this type for a context, the inquiry must return 0 and
  // leave the caller's double alone.
  EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_EDGEL_POSITION_X, &out), 0);
  EXPECT_EQ(out, -1.0) << "edgels of the context write nothing";
}

TEST_F(ControlInquireTest, InteractiveValueMustBeDefaultOrNull) {
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
  zor::SetDisplayGuard(1);  // the host refuses the windows: the editor's own tests open them
  const zor::ZorId id = NewContext();
  zor::SetPrintErrors(true);
  ::testing::internal::CaptureStderr();
  ZkelControlDouble(id, Z_CONTEXT, 0, 5.0);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  zor::SetPrintErrors(false);
  EXPECT_EQ(zor::ErrorCount(), 1) << "the twin's refusal";
  EXPECT_NE(printed.find("Control Value must be Z_DEFAULT or Z_NULL with Interactive Dialogs"), std::string::npos)
      << printed;
  zor::ClearLastError();
  // Zero passes the value check that 5 failed. The earlier error was cleared first, so the count
  // must now be 0.
  ZkelControlDouble(id, Z_CONTEXT, 0, 0.0);
  EXPECT_EQ(zor::ErrorCount(), 0);
  ZkelInquire(id, Z_CONTEXT, 0, nullptr);
  EXPECT_EQ(TakeReport().first, 0);
  zor::SetDisplayGuard(0);
  {
    zkeltest::ScopedPath direct(Path::Direct);
    ZkelControlDouble(id, Z_CONTEXT, 0, 0.0);
    EXPECT_EQ(TakeReport().first, 0) << "the direct path opens nothing";
  }
  // The host setting is put back to 0, and the last call then runs with interactive dialogs off.
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  ZkelControlDouble(id, Z_CONTEXT, 0, 0.0);
  // Only one code is excluded: 21002 is what the frame reports when an exception reaches it, as
  // the simple-shape test shows.
  EXPECT_NE(TakeReport().first, 21002);
}

// ---- Automatic definition and kind conversion --------------------------------------------------------

// A model whose maximum displacements are given, and which takes an automatic definition
// without defining anything.
class CDisplacedModel : public CPlainModel {
 public:
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override {
    // The type is accepted in every mode, so the model itself never refuses and the messages in
    // the test come from the checks around it.
    if (type == Z_AUTO_DEFINE) return 0;
    // Only inquiries get the fixed 10. Other modes of these two types go to the plain model like
    // the rest.
    if ((type == 237 || type == 238) && mode == CObjectRoot::kModeInquire) {
      *value = 10.0;
      return 0;
    }
    return CPlainModel::ExchangeValue(type, value, mode);
  }
};

TEST_F(ControlInquireTest, AutomaticDefinitionChecksItsImage) {
  struct Case {
    const char* name;
    zor::ZorInt64 index;
    zor::ZorInt64 width, height, bands, type;
    zor::ZorInt64 kind;
    const char* message;
  };
  // The expected message shows which check answered. The model gives displacements of 10 in every
  // row, yet 15 x 100 is reported for its size and 30 x 30 for its displacement.
  const Case cases[] = {
      {"all models", Z_ALL, 64, 64, 1, zor::kTypeUnsigned8, Z_GEOMETRIC, "Invalid index value."},
      {"controlled", 0, 64, 64, 1, zor::kTypeUnsigned8, Z_GEOMETRIC_CONTROLLED,
       "Z_AUTO_DEFINE models are supported only with Z_GEOMETRIC context."},
      {"two bands", 0, 64, 64, 2, zor::kTypeUnsigned8, Z_GEOMETRIC,
       "Invalid model buffer. Buffer must be 1 band, 8 bit unsigned."},
      {"16-bit", 0, 64, 64, 1, 16, Z_GEOMETRIC, "Invalid model buffer. Buffer must be 1 band, 8 bit unsigned."},
      {"15 x 100", 0, 15, 100, 1, zor::kTypeUnsigned8, Z_GEOMETRIC, "Model size smaller than minimum supported."},
      {"30 x 30 displaced", 0, 30, 30, 1, zor::kTypeUnsigned8, Z_GEOMETRIC,
       "Maximum displacement is too high to define a model with this image."},
  };
  for (const Case& c : cases) {
    // Both paths must give the same report and log nothing, so these checks cannot live only in
    // the checked entry point, as the index check does.
    OnBothPaths([&](Path) {
      SCOPED_TRACE(c.name);
      const zor::ZorId id = NewContext(c.kind);
      Context(id)->AppendModel(new CDisplacedModel());
      // The image is made anew for each case and path and freed at the end of the pass, since its
      // bands, size and type are what the row varies.
      const zor::ZorId image = zor::AllocateBandBuffer(zor::kDefaultSystem, c.bands, c.width, c.height, c.type,
                                                   zor::kAttributeImage);
      ASSERT_NE(image, 0);
      zor::TakeChangeLog();
      ZkelControlDouble(id, c.index, Z_AUTO_DEFINE, static_cast<double>(image));
      EXPECT_EQ(TakeReport(), Report(30002, c.message));
      EXPECT_TRUE(zor::TakeChangeLog().empty());
      zor::FreeBuffer(image);
    });
  }
}

TEST_F(ControlInquireTest, KindConversionToTheCurrentKindResetsOnly) {
  OnBothPaths([&](Path path) {
    const zor::ZorId id = NewContext();
    CGeoContext* context = Context(id);
    context->AppendModel(new CPlainModel());
    context->SetPreprocessed(true);
    // The context already has this kind, so the same object stays behind the identifier and keeps
    // its model. Only the preprocessed flag goes down.
    ZkelControlDouble(id, Z_CONTEXT, Z_CONTEXT_KIND, 8192.0);
    EXPECT_EQ(TakeReport().first, 0);
    EXPECT_EQ(Context(id), context);
    EXPECT_EQ(context->GetModelCount(), 1);
    EXPECT_FALSE(context->IsPreprocessed());
    ZkelControlDouble(id, Z_CONTEXT, Z_CONTEXT_KIND, 12345.0);
    // The paths stop the unknown kind in different places. The checked path refuses the value at
    // the entry; the direct path goes on until the conversion itself fails, which gives another
    // code and text.
    const Report expected = path == Path::Direct ? Report(30003, "Cannot convert search context.")
                                                 : Report(30002, "Invalid control value.");
    EXPECT_EQ(TakeReport(), expected);
    EXPECT_EQ(Context(id), context) << "the old context stays";
    ZkelControlDouble(id, Z_CONTEXT, Z_CONTEXT_KIND, 32768.0);
    EXPECT_EQ(TakeReport().first, 0) << "through the exchange stream";
    // A real conversion can put another object behind the identifier, so the context is looked up
    // again and the old pointer is not used after this point.
    EXPECT_NE(Context(id), nullptr);
    EXPECT_EQ(zor::InquireObjectType(id), 0x24000008);
  });
}

// ---- Simple-shape objects ----------------------------------------------------------------------------

// A simple-shape object that records its calls; its control throws when asked.
class CShapeDouble : public CShapeObjectBase {
 public:
  CShapeDouble() : CShapeObjectBase(zor::kDefaultSystem) {}
  std::int64_t Control(std::int64_t index, std::int64_t type, double value, std::int32_t) override {
    lastIndex = index;
    lastType = type;
    lastValue = value;
    // The arguments are recorded before the throw. Type 666 is this double's own trigger for
    // testing how the entry point handles an exception.
    if (type == 666) xGeneric::CUnableToSaveObjectType::Prototype().ThrowSelf();
    return 0;
  }
  std::int64_t Inquire(std::int64_t, std::int64_t type, CTypedValueCursor* cursor) override {
    // Type 0 returns without touching the cursor, which gives the test a case where the object has
    // no answer.
    if (type == 0) return 0;
    // The element type is set before the write, so the caller's double gets 7.5 while the integer
    // answer is cut to 7.
    cursor->elementType = kTypeDouble;
    cursor->WriteDouble(7.5);
    return 0;
  }
  std::int64_t GetHostObjectType() override { return 0x24000020; }
  void GetResultValues(std::int64_t, std::int64_t, CTypedValueCursor*) override {}
  void CheckSaveVersion(double) override {}
  std::int64_t lastIndex = 0, lastType = 0;
  double lastValue = 0;
};

TEST_F(ControlInquireTest, SimpleShapeObjectsTakeTheirOwnOperations) {
  CShapeDouble shape;
  // The object lives on the stack and is registered by address. Its identifier must therefore be
  // released at the end of the test, before the object goes away.
  const zor::ZorId id = zor::RegisterObject(zor::kDefaultSystem, 0, 0x24000020, &shape);
  OnBothPaths([&](Path) {
    zor::TakeChangeLog();
    ZkelControlDouble(id, Z_DEFAULT, 12345, 99.0);
    // The object receives the index as the caller wrote it, while the log entry below carries
    // Z_ALL for the same call.
    EXPECT_EQ(shape.lastIndex, Z_DEFAULT);
    EXPECT_EQ(shape.lastValue, 99.0);
    EXPECT_EQ(TakeReport().first, 0) << "no checks for simple-shape objects";
    const auto log = zor::TakeChangeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].index, Z_ALL);
    double out = 0.0;
    EXPECT_EQ(ZkelInquire(id, 0, 5, &out), 7);
    EXPECT_EQ(out, 7.5);
    EXPECT_EQ(ZkelInquire(id, 0, 0, nullptr), 0) << "nothing written";
    // The exception must not leave the exported function. On both paths it has to be caught and
    // turned into an error report.
    ZkelControlDouble(id, 0, 666, 1.0);
    EXPECT_EQ(TakeReport().first, 21002) << "the frame reports what the object raises";
  });
  zor::ReleaseIdentifier(0, id);
}

}  // namespace
