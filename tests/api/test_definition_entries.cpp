// The definition, mask, preprocess and find entry points: the twins' checks (one case per
// message), and the workers around a context whose operations are test doubles.
#include <cstdint>
#include <string>
#include <vector>

#include "api/control_inquire_support.h"
#include "api/geo_context_doubles.h"
#include "engine/geo_result.h"
#include "foundation/exceptions.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zor/settings.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::CPlainModel;
using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

// Passed for a parameter that the caller leaves unset. It is 2 to the 28th, which a double holds
// exactly, as ZkelDefineDouble needs.
constexpr double kDef = 268435456.0;

// A context whose definition, preprocess, merge, automatic definition and find are doubles.
class CContextDouble : public CGeoContext {
 public:
  CContextDouble() : CGeoContext(zor::kDefaultSystem) {}
  // Records the type and, unless told otherwise, adds a plain model. The worker can thus be tested
  // both with a definition that adds something and with one that silently adds nothing.
  void Define(std::int64_t type, double, double, double, double, double) override {
    defined.push_back(type);
    if (appendOnDefine) AppendModel(new CPlainModel());
  }
  // Answers from the flag and touches no model, so the indices are not looked at here.
  bool MergeModels(std::int64_t, std::int64_t) override { return mergeAnswer; }
  // Fails every time and leaves status 4 behind. A test that goes on with the same context has to
  // reset the status, or the next report may be taken from it.
  bool DefineAutomatic(std::int64_t, zor::ZorId, double, double) override {
    SetStatus(4);
    return false;
  }
  // With status 0 the context becomes preprocessed. With any other value it only takes the status
  // and stays as it was.
  void RunPreprocess() override {
    ++preprocesses;
    // Read from inside the operation, because the worker's flag is up only while this runs.
    busyDuringPreprocess = IsPreprocessBusy();
    if (preprocessStatus == 0) {
      SetPreprocessed(true);
    } else {
      SetStatus(preprocessStatus);
    }
  }
  // A code of 0 or more replaces the check's answer, so that each message can be reached without
  // building calibrated models and targets.
  int CheckTargetCalibration(zor::ZorId target, std::int64_t targetType) override {
    return calibrationCode < 0 ? CGeoContext::CheckTargetCalibration(target, targetType) : calibrationCode;
  }
  // Answers true even when findStatus names a failure, so what the entry reports must come from
  // the status and not from the answer.
  bool Find(zor::ZorId, CGeoResult*, std::int64_t targetType) override {
    ++finds;
    lastTargetType = targetType;
    busyDuringFind = IsFindBusy();
    // Thrown after the counters and the busy flag are recorded but before the status is set, so
    // the status keeps its earlier value.
    if (throwInFind) xGeneric::CUnableToSaveObjectType::Prototype().ThrowSelf();
    SetStatus(findStatus);
    return true;
  }

  // The types that reached Define, in order. Empty after a call means that a check refused it
  // first.
  std::vector<std::int64_t> defined;
  bool appendOnDefine = true;
  bool mergeAnswer = true;
  std::int64_t preprocessStatus = 0;
  std::int64_t findStatus = 0;
  bool throwInFind = false;
  int calibrationCode = -1;  // -1: the context's own check
  int preprocesses = 0;
  int finds = 0;
  std::int64_t lastTargetType = 0;
  bool busyDuringPreprocess = false;
  bool busyDuringFind = false;
};

// Puts a CContextDouble behind a real identifier, so the exported functions run unchanged while
// the operations under them only record and answer.
class DefinitionTest : public ControlInquireTest {
 protected:
  // A context of the kind whose object is a CContextDouble.
  CContextDouble* NewDouble(zor::ZorId* id, zor::ZorInt64 kind = Z_GEOMETRIC) {
    *id = NewContext(kind);
    // The identifier is made the normal way and only the object behind it is exchanged. The
    // pointer returned is the one to set answers on and read counters from.
    auto* fresh = new CContextDouble();
    // The new object does not inherit the kind asked of NewContext, so a controlled context has to
    // be marked again.
    if (kind == Z_GEOMETRIC_CONTROLLED) fresh->SetKind(2);
    CGeoContext* old = Context(*id);
    // Exchange first and delete afterwards, so that the identifier at no time leads to a deleted
    // object.
    zor::ReplaceObject(0, *id, fresh);
    delete old;
    return fresh;
  }
  zor::ZorId Image(zor::ZorInt64 width, zor::ZorInt64 height, zor::ZorInt64 type = zor::kTypeUnsigned8,
                   zor::ZorInt64 bands = 1) {
    const zor::ZorId image =
        zor::AllocateBandBuffer(zor::kDefaultSystem, bands, width, height, type, zor::kAttributeImage);
    // Noted for the tear-down, so tests can pass Image(...) straight into a call and never free
    // it.
    m_buffers.push_back(image);
    return image;
  }
  // Frees the buffers before the base tears down what it made.
  void TearDown() override {
    for (zor::ZorId buffer : m_buffers) zor::FreeBuffer(buffer);
    ControlInquireTest::TearDown();
  }
  std::vector<zor::ZorId> m_buffers;
};

// ---- Definition --------------------------------------------------------------------------------

struct DefineCase {
  // One call of ZkelDefineDouble. Where image is not 0, the identifier of a fresh buffer replaces
  // p[0], so the 0 in those rows is only a place holder.
  const char* name;
  zor::ZorInt64 type;
  int image;  // 0: none; 1: 640 x 480; 2: 16-bit; 3: two bands; 4: 4200 x 20; 5: 100 x 100
  double p[5];
  zor::ZorInt64 kind;
  const char* message;  // null: passes
};

// Cases print as their names in listings and failure messages.
void PrintTo(const DefineCase& c, std::ostream* os) { *os << c.name; }

// Many rows come in pairs on either side of a limit: circle 536870891 passes and 536870892 does
// not, and a cross arm of 39 passes where 40 equals the size. PastTheImage fails because 600 + 100
// = 700 goes beyond a width of 640. The remove and merge rows count on the one model that the test
// adds beforehand: index 1 equals the count and so names nothing.
const DefineCase kDefineCases[] = {
    {"WholeImage", 4, 1, {0, kDef, kDef, kDef, kDef}, Z_GEOMETRIC, nullptr},
    {"NegativeOffsetClamped", 4, 1, {0, -5, -5, 100, 100}, Z_GEOMETRIC, nullptr},
    {"Offsets", 4, 1, {0, 100, 50, kDef, kDef}, Z_GEOMETRIC, nullptr},
    {"SizeFifteen", 4, 1, {0, 0, 0, 15, 100}, Z_GEOMETRIC, "Model size smaller than minimum supported."},
    {"PastTheImage", 4, 1, {0, 600, 0, 100, 100}, Z_GEOMETRIC, "Invalid offset."},
    {"SizeAboveLimit", 4, 4, {0, 0, 0, 4097, 20}, Z_GEOMETRIC, "Model size exceeds maximum supported."},
    {"SizeWithoutLimit", 0x40000004, 4, {0, 0, 0, 4097, 20}, Z_GEOMETRIC, nullptr},
    {"SixteenBit", 4, 2, {0, kDef, kDef, kDef, kDef}, Z_GEOMETRIC,
     "Invalid model buffer. Buffer must be 1 band, 8 bit unsigned."},
    {"TwoBands", 4, 3, {0, kDef, kDef, kDef, kDef}, Z_GEOMETRIC,
     "Invalid model buffer. Buffer must be 1 band, 8 bit unsigned."},
    {"CircleTooLarge", 8, 0, {kDef, 536870892, kDef, kDef, kDef}, Z_GEOMETRIC, "Invalid parameter value"},
    {"Circle", 8, 0, {kDef, 536870891, 0, kDef, kDef}, Z_GEOMETRIC, nullptr},
    {"ModeWord", 8, 0, {5, 10, 0, 0, 0}, Z_GEOMETRIC, "Invalid parameter value"},
    {"SquareOtherSide", 32, 0, {0x80, 40, 41, kDef, kDef}, Z_GEOMETRIC, "Invalid parameter value"},
    {"Square", 32, 0, {0x100, 40, 40, kDef, kDef}, Z_GEOMETRIC, nullptr},
    {"RingInnerOuter", 256, 0, {kDef, 40, 40, kDef, kDef}, Z_GEOMETRIC, "Invalid parameter value"},
    {"CrossArm", 8192, 0, {kDef, 40, 40, 40, 10}, Z_GEOMETRIC, "Invalid parameter value"},
    {"Cross", 8192, 0, {kDef, 40, 40, 39, 10}, Z_GEOMETRIC, nullptr},
    {"RemoveIndexIsTheCount", 3, 0, {1, kDef, kDef, kDef, kDef}, Z_GEOMETRIC, "Invalid index value."},
    {"RemoveWithAParameter", 3, 0, {0, 1, kDef, kDef, kDef}, Z_GEOMETRIC, "Invalid parameter value"},
    {"MergeIndex", 0x20000, 0, {0, 1, kDef, kDef, kDef}, Z_GEOMETRIC, "Invalid index value."},
    {"AutomaticOnControlled", 0x40000, 5, {0, 0, 0, 0, 0}, Z_GEOMETRIC_CONTROLLED,
     "Z_AUTO_DEFINE models are supported only with Z_GEOMETRIC context."},
    {"AutomaticDisplacement", 0x40000, 5, {0, 42.25, 0, 0, 0}, Z_GEOMETRIC,
     "Maximum displacement is too high to define a model with this image."},
    {"AutomaticTail", 0x40000, 5, {0, 42, 0, 1, 0}, Z_GEOMETRIC, "Invalid parameter value"},
    {"ResultId", 0x24000004, 1, {0, 0, kDef, kDef, kDef}, Z_GEOMETRIC, "Invalid kelvor result id."},
    {"EdgeResultId", 0x28000004, 1, {0, 0, kDef, kDef, kDef}, Z_GEOMETRIC, "Invalid tarvex result id."},
    {"TypeTwo", 2, 0, {0, 0, 0, 0, 0}, Z_GEOMETRIC, "Invalid operation."},
    {"Segment", 128, 0, {kDef, 10, 0, 0, 0}, Z_GEOMETRIC, "Invalid operation."},
    {"CadByAddress", 512, 0, {0, 0, 0, 0, 0}, Z_GEOMETRIC, "Invalid operation."},
};

class DefineTwinTest : public DefinitionTest, public ::testing::WithParamInterface<DefineCase> {};

// A refused call must leave no trace: no definition run, the same number of models and no notice.
TEST_P(DefineTwinTest, ChecksInOrder) {
  const DefineCase& c = GetParam();
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id, c.kind);
  // The one model gives the index rows something to count, and a refused call something to leave
  // alone.
  context->AppendModel(new CPlainModel());
  // A copy, because the table is constant and the first value may be replaced by a buffer
  // identifier.
  double p[5] = {c.p[0], c.p[1], c.p[2], c.p[3], c.p[4]};
  switch (c.image) {
    case 1: p[0] = static_cast<double>(Image(640, 480)); break;
    case 2: p[0] = static_cast<double>(Image(640, 480, zor::kTypeUnsigned16)); break;
    case 3: p[0] = static_cast<double>(Image(640, 480, zor::kTypeUnsigned8, 2)); break;
    // Wide enough to hold a 4097 pixel model, so the size limit refuses it and not the image's
    // edge.
    case 4: p[0] = static_cast<double>(Image(4200, 20)); break;
    case 5: p[0] = static_cast<double>(Image(100, 100)); break;
    default: break;
  }
  zor::TakeChangeLog();
  ZkelDefineDouble(id, c.type, p[0], p[1], p[2], p[3], p[4]);
  const Report report = TakeReport();
  if (c.message == nullptr) {
    // A passing row only says that the parameter checks let the call through. What the worker
    // reports after them is left to other tests.
    EXPECT_NE(report.first, 30002) << report.second;
    return;
  }
  EXPECT_EQ(report, Report(30002, c.message));
  EXPECT_TRUE(context->defined.empty());
  EXPECT_EQ(context->GetModelCount(), 1);
  EXPECT_TRUE(zor::TakeChangeLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Checks, DefineTwinTest, ::testing::ValuesIn(kDefineCases),
                         [](const ::testing::TestParamInfo<DefineCase>& info) { return info.param.name; });

// Two separate blocks, so that the first guard is gone before the second is made and each message
// has just one flag behind it.
TEST_F(DefinitionTest, DefineTwinRefusesWhileBusy) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  {
    const CBusyFlagGuard busy = context->MarkFindBusy();
    ZkelDefineDouble(id, 8, kDef, 10, kDef, kDef, kDef);
    EXPECT_EQ(TakeReport(), Report(30003, "A ZkelFind() is currently in progress."));
  }
  {
    const CBusyFlagGuard busy = context->MarkPreprocessBusy();
    ZkelDefineDouble(id, 8, kDef, 10, kDef, kDef, kDef);
    EXPECT_EQ(TakeReport(), Report(30003, "A ZkelPreprocess() is currently in progress."));
  }
  EXPECT_TRUE(context->defined.empty());
}

// A new result is a valid identifier but has not been made usable for a definition. It gets past
// the identifier check of the ResultId row and fails on this later one.
TEST_F(DefinitionTest, ResultOccurrenceMustBeUsable) {
  zor::ZorId id = 0;
  NewDouble(&id);
  const zor::ZorId result = NewResult();
  ZkelDefineDouble(id, 0x24000004, static_cast<double>(result), 0, kDef, kDef, kDef);
  EXPECT_EQ(TakeReport().second, "The result buffer is not compatible with ZkelDefine.");
}

// Order matters to an observer: the notice about the list comes first, then the one for the whole
// context.
TEST_F(DefinitionTest, DefinitionNotifiesTheModelListThenTheContext) {
  OnBothPaths([&](Path) {
    zor::ZorId id = 0;
    CContextDouble* context = NewDouble(&id);
    // With one model already present, the added one must be announced at index 1. An empty list
    // could not tell a right index from a constant 0.
    context->AppendModel(new CPlainModel());
    zor::TakeChangeLog();
    ZkelDefineDouble(id, 8, kDef, 10, kDef, kDef, kDef);
    EXPECT_EQ(TakeReport().first, 0);
    ASSERT_EQ(context->defined.size(), 1u);
    auto log = zor::TakeChangeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].event, 2049);
    EXPECT_EQ(log[0].kind, 5);
    EXPECT_EQ(log[0].index, 1);
    EXPECT_EQ(log[1].event, 2050);
    EXPECT_EQ(log[1].kind, 4);
    EXPECT_EQ(log[1].index, Z_CONTEXT);

    // A removal with the index left unset takes every model, here both, and says so with Z_ALL
    // where a single index would stand.
    ZkelDefineDouble(id, 3, kDef, kDef, kDef, kDef, kDef);
    EXPECT_EQ(context->GetModelCount(), 0);
    log = zor::TakeChangeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, 3);
    EXPECT_EQ(log[0].index, Z_ALL);
  });
}

// Three failures in a row on one context, each with its own message. The log is read once at the
// end, so a notice from any of them would show.
TEST_F(DefinitionTest, DefinitionThatAddsNothingReportsAndNotifiesNothing) {
  OnBothPaths([&](Path) {
    zor::ZorId id = 0;
    CContextDouble* context = NewDouble(&id);
    zor::TakeChangeLog();
    ZkelDefineDouble(id, 0x40000, static_cast<double>(Image(100, 100)), 0, 0, 0, 0);
    EXPECT_EQ(TakeReport(), Report(30003, "Cannot automatically define a suitable model from this image."));
    context->appendOnDefine = false;
    // The failed automatic definition left status 4, which would otherwise still be there when the
    // next call's report is chosen.
    context->SetStatus(0);
    ZkelDefineDouble(id, 8, kDef, 10, kDef, kDef, kDef);
    EXPECT_EQ(TakeReport(), Report(30003, "Unexpected error. Cannot define the model."));
    context->mergeAnswer = false;
    // Two models make the indices 0 and 1 valid, so the merge itself is reached and its false
    // answer gives the message.
    context->AppendModel(new CPlainModel());
    context->AppendModel(new CPlainModel());
    ZkelDefineDouble(id, 0x20000, 0, 1, kDef, kDef, kDef);
    EXPECT_EQ(TakeReport(), Report(30003, "At least one of the models is not valid."));
    EXPECT_TRUE(zor::TakeChangeLog().empty());
  });
}

// What the worker refuses by itself. The automatic type shows the difference: on a controlled
// context the checks answer 30002 with their own text, the direct path 30003 with another.
TEST_F(DefinitionTest, DirectPathRefusesCadAddressesAndUnsupportedTypes) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id, Z_GEOMETRIC_CONTROLLED);
  zkeltest::ScopedPath direct(Path::Direct);
  ZkelDefineDouble(id, 512, 12345.0, 0, 0, 0, 0);
  EXPECT_EQ(TakeReport(), Report(30002, "Invalid operation."));
  ZkelDefineDouble(id, 0x40000, 0, 0, 0, 0, 0);
  EXPECT_EQ(TakeReport(), Report(30003, "The search context does not support this type of model."));
  // Index 7 names nothing in this empty context. The table above shows such a removal refused with
  // a message, while here it passes without a report.
  ZkelDefineDouble(id, 3, 7, kDef, kDef, kDef, kDef);
  EXPECT_EQ(TakeReport().first, 0) << "a removal naming no model does nothing";
  // A real context, because the double answers merges from its flag and would not look at the
  // index.
  CGeoContext plain(zor::kDefaultSystem);
  plain.AppendModel(new CPlainModel());
  EXPECT_FALSE(plain.MergeModels(0, 4)) << "a merge index naming no model";
  EXPECT_TRUE(context->defined.empty());
}

// ---- Masks -------------------------------------------------------------------------------------

struct MaskCase {
  // One call of ZkelMask. The synthetic mark goes to the first model only, and a null message
  // means that the call succeeds.
  const char* name;
  zor::ZorInt64 index;
  int mask;  // 0 none, 1 20 x 20 unsigned, 2 20 x 20 signed, 3 30 x 30 unsigned
  zor::ZorInt64 type;
  zor::ZorInt64 flag;
  bool synthetic;
  const char* message;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

// Type 32768 takes an unsigned buffer and type 502 a signed one, so each sign appears once
// accepted and once refused. Index 2 is one past the two models the test adds. RemoveFlat passes
// no buffer at all, which is accepted.
const MaskCase kMaskCases[] = {
    {"DontCare", 0, 1, 32768, Z_DEFAULT, false, nullptr},
    {"SignedDontCare", 0, 2, 32768, Z_DEFAULT, false, "Invalid mask buffer. Buffer must be 1 band, 8 bit unsigned."},
    {"SignedWeight", 0, 2, 502, 0, false, nullptr},
    {"UnsignedWeight", 0, 1, 502, 0, false, "Invalid mask buffer. Buffer must be 1 band, 8 bit signed."},
    {"SizeOfEveryModel", Z_ALL, 3, 501, 0, false, "Invalid mask size."},
    {"IndexNamingNoModel", 2, 1, 501, 0, false, "Invalid index value."},
    {"MaskType", 0, 1, 77, 0, false, "Invalid type of mask."},
    {"ControlFlag", 0, 1, 501, 5, false, "Invalid control flag."},
    {"SyntheticDontCare", 0, 1, 32768, 0, true, "Masks are not supported with synthetic models."},
    {"SyntheticWeight", 0, 2, 502, 0, true, nullptr},
    {"RemoveFlat", 0, 0, 501, 0, false, nullptr},
};

class MaskTwinTest : public DefinitionTest, public ::testing::WithParamInterface<MaskCase> {};

// Passing and refused calls share one set-up. The notices are checked in full for the first kind
// and must be absent for the second.
TEST_P(MaskTwinTest, ChecksInOrder) {
  const MaskCase& c = GetParam();
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  auto* first = new zkeltest::CTestModel(20, 20);
  first->synthetic = c.synthetic;
  context->AppendModel(first);
  // For Z_ALL the second model is 30 x 20, so the 30 x 30 mask fits neither model. Otherwise both
  // are 20 x 20, the size of the other masks.
  context->AppendModel(new zkeltest::CTestModel(c.index == Z_ALL ? 30 : 20, 20));
  const zor::ZorId mask = c.mask == 0   ? 0
                          : c.mask == 1 ? Image(20, 20)
                          : c.mask == 2 ? Image(20, 20, zor::kTypeSigned8)
                                        : Image(30, 30);
  zor::TakeChangeLog();
  ZkelMask(id, c.index, mask, c.type, c.flag);
  const Report report = TakeReport();
  const auto log = zor::TakeChangeLog();
  // Checked ahead of the branch, so it covers the refused calls as well as the accepted ones.
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kEnable) << "back on after the twin";
  if (c.message != nullptr) {
    EXPECT_EQ(report, Report(30002, c.message));
    EXPECT_TRUE(log.empty());
    return;
  }
  EXPECT_EQ(report.first, 0) << report.second;
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].event, 2052);
  // The product forces 0 when no mask is passed, whatever the inquiry answers for identifier 0.
  EXPECT_EQ(log[0].cause, zor::InquireCauseValue(mask) * (mask != 0 ? 1 : 0));
  EXPECT_EQ(log[0].kind, 4096);
  EXPECT_EQ(log[0].index, c.index);
  EXPECT_EQ(log[0].value1, c.type);
  EXPECT_EQ(log[0].value2, -1);
  EXPECT_EQ(log[1].event, 2050);
}

INSTANTIATE_TEST_SUITE_P(Checks, MaskTwinTest, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// Mask type 0 with dialogs switched on: a buffer is refused with one error, while no buffer goes
// the interactive way and leaves none even though no window can open.
TEST_F(DefinitionTest, InteractiveMasks) {
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
  zor::SetDisplayGuard(1);  // the host refuses the masking window: the editor's tests open it
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  context->AppendModel(new CPlainModel());
  ZkelMask(id, 0, Image(20, 20), 0, Z_DEFAULT);
  EXPECT_EQ(zor::ErrorCount(), 1) << "the twin's refusal of the buffer";
  zor::ClearLastError();
  ZkelMask(id, 0, 0, 0, Z_DEFAULT);
  EXPECT_EQ(zor::ErrorCount(), 0);
  // The guard belongs to the host and not to the context, so it is put back for the tests that
  // follow.
  zor::SetDisplayGuard(0);
}

// ---- Preprocess ----------------------------------------------------------------------------------

TEST_F(DefinitionTest, PreprocessFlagsAndNotifications) {
  // The steps build on each other within one context: empty, preprocessed, asked again, reset,
  // reset again. Moving one changes what the next may expect.
  OnBothPaths([&](Path path) {
    zor::ZorId id = 0;
    CContextDouble* context = NewDouble(&id);
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), Report(30003, "Cannot preprocess an empty context."));
    context->AppendModel(new CPlainModel());
    zor::TakeChangeLog();
    ZkelPreprocess(id, Z_ALL);
    EXPECT_EQ(context->preprocesses, 1) << "0x40000000 runs as 0";
    EXPECT_TRUE(context->busyDuringPreprocess);
    EXPECT_FALSE(context->IsPreprocessBusy());
    // One notice for work done. Each step that changes nothing must add none, which is why the log
    // is taken after every call.
    EXPECT_EQ(zor::TakeChangeLog().size(), 1u);
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(context->preprocesses, 1);
    EXPECT_TRUE(zor::TakeChangeLog().empty()) << "already preprocessed";
    // Flag 9 undoes the preprocessing, and that change is announced like the preprocessing itself.
    ZkelPreprocess(id, 9);
    EXPECT_FALSE(context->IsPreprocessed());
    EXPECT_EQ(zor::TakeChangeLog().size(), 1u);
    ZkelPreprocess(id, 9);
    EXPECT_TRUE(zor::TakeChangeLog().empty()) << "reset of an unpreprocessed context";
    ZkelPreprocess(id, 7);
    // Only the checked path has to refuse flag 7. On the other paths the report is left unread.
    if (path == Path::RecordedChecked) {
      EXPECT_EQ(TakeReport(), Report(30002, "Invalid control flag."));
    }
    EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kEnable);
  });
}

// Each status that the context can leave behind has a fixed code and text, and a failure must
// neither send a notice nor leave the busy flag up.
TEST_F(DefinitionTest, FailedPreprocessReportsByStatus) {
  const std::pair<std::int64_t, Report> cases[] = {
      {1, {30001, "Cannot complete the operation."}},
      {3, {30003, "No positively weighted edges found."}},
      {5, {30003, "Cannot preprocess a context containing empty models."}},
      {6, {30002, "Model size smaller than minimum supported."}},
      {2, {30003, "Unable to preprocess model. Not enough edge(s) found."}},
  };
  for (const auto& [status, report] : cases) {
    // A new context for every status, so nothing of the failure before can colour the next report.
    zor::ZorId id = 0;
    CContextDouble* context = NewDouble(&id);
    context->AppendModel(new CPlainModel());
    context->preprocessStatus = status;
    zor::TakeChangeLog();
    ZkelPreprocess(id, 0);
    EXPECT_EQ(TakeReport(), report) << status;
    EXPECT_TRUE(zor::TakeChangeLog().empty());
    EXPECT_FALSE(context->IsPreprocessBusy());
  }
}

TEST_F(DefinitionTest, PreprocessTwinRefusesWhileBusy) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  // With a model present the context is not empty, so the busy flag is the only ground for
  // refusal.
  context->AppendModel(new CPlainModel());
  // Lives to the end of the test, so the flag is still up when the counter is read.
  const CBusyFlagGuard busy = context->MarkFindBusy();
  ZkelPreprocess(id, 0);
  EXPECT_EQ(TakeReport(), Report(30003, "A ZkelFind() is currently in progress."));
  EXPECT_EQ(context->preprocesses, 0);
}

// ---- Find --------------------------------------------------------------------------------------

TEST_F(DefinitionTest, FindNeedsAPreprocessedContextWhateverTheChecking) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  const zor::ZorId result = NewResult();
  const zor::ZorId target = Image(64, 64);
  // The refusal may not depend on parameter checking, so both settings must give the same report
  // and no find.
  for (bool checking : {true, false}) {
    zor::SetParameterChecking(checking);
    ZkelFind(id, target, result);
    EXPECT_EQ(TakeReport(), Report(30003, "Context is not preprocessed.")) << checking;
  }
  // A setting of the host, on again before the direct path is tried and before later tests run.
  zor::SetParameterChecking(true);
  EXPECT_EQ(context->finds, 0);
  zkeltest::ScopedPath direct(Path::Direct);
  ZkelFind(id, target, result);
  // The same unprepared context is searched here, so a caller on the direct path has to see to the
  // preprocessing itself.
  EXPECT_EQ(context->finds, 1) << "the direct path runs the find";
}

TEST_F(DefinitionTest, FindTwinChecksTheTarget) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  // Set by hand, since only the state matters to the find's checks and the double needs no real
  // preprocessing.
  context->SetPreprocessed(true);
  const zor::ZorId result = NewResult();
  struct Case {
    zor::ZorInt64 width, height, type;
    const char* message;
  };
  // Width and height are tried one at a time: 16 is accepted and 15 is not, and 32769 is too large
  // in either direction. A check that looked at one side only would miss a row.
  const Case cases[] = {
      {16, 16, zor::kTypeUnsigned8, nullptr},
      {15, 16, zor::kTypeUnsigned8, "Target size smaller than minimum supported."},
      {16, 15, zor::kTypeUnsigned8, "Target size smaller than minimum supported."},
      {32769, 16, zor::kTypeUnsigned8, "Target size exceeds maximum supported."},
      {16, 32769, zor::kTypeUnsigned8, "Target size exceeds maximum supported."},
      {16, 16, zor::kTypeUnsigned16, "Invalid target buffer. Buffer must be 1 band, 8 bit unsigned."},
  };
  for (const Case& c : cases) {
    // The counter runs on through all the cases, so each is judged by the step it adds: one for an
    // accepted target, none for a refused one.
    const int before = context->finds;
    ZkelFind(id, Image(c.width, c.height, c.type), result);
    const Report report = TakeReport();
    if (c.message == nullptr) {
      EXPECT_EQ(report.first, 0) << report.second;
      EXPECT_EQ(context->finds, before + 1);
    } else {
      EXPECT_EQ(report, Report(30002, c.message)) << c.width << " x " << c.height;
      EXPECT_EQ(context->finds, before);
    }
    EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kEnable);
  }
  const CBusyFlagGuard busy = context->MarkPreprocessBusy();
  // The same size and type passed in the first case, so the refusal can only come from the flag
  // raised above.
  ZkelFind(id, Image(16, 16), result);
  EXPECT_EQ(TakeReport(), Report(30003, "A ZkelPreprocess() is currently in progress."));
}

TEST_F(DefinitionTest, FindTwinChecksAnEdgeResultTarget) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  context->SetPreprocessed(true);
  const zor::ZorId result = NewResult();
  // Allocated but never filled, so it is a valid target by type and fails only because it holds no
  // edges.
  const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
  ASSERT_NE(edges, 0);
  ZkelFind(id, edges, result);
  EXPECT_EQ(TakeReport(), Report(30002, "The edge result target buffer contains no edges."));
  EXPECT_EQ(context->finds, 0);
  zor::edge::Free(edges);
}

// The double supplies each code in turn, so this tests the step from code to message and not the
// calibration check itself.
TEST_F(DefinitionTest, FindTwinReportsTheCalibrationCodes) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  context->SetPreprocessed(true);
  const zor::ZorId result = NewResult();
  const zor::ZorId target = Image(32, 32);
  // Codes 6 and 7 are kept apart by the check but share one message.
  const std::pair<int, const char*> cases[] = {
      {3, "Processing of calibrated and non calibrated models in the same list is not supported."},
      {4, "Processing of non calibrated target with calibrated models is not supported."},
      {5, "Processing of calibrated target with non calibrated models is not supported."},
      {6, "Target calibration pixel size is incompatible with at least one model."},
      {7, "Target calibration pixel size is incompatible with at least one model."},
  };
  for (const auto& [code, message] : cases) {
    context->calibrationCode = code;
    ZkelFind(id, target, result);
    EXPECT_EQ(TakeReport(), Report(30003, message)) << code;
  }
  EXPECT_EQ(context->finds, 0);
  // Code 0 lets the find through with everything else unchanged, which shows that the codes alone
  // caused the five refusals.
  context->calibrationCode = 0;
  ZkelFind(id, target, result);
  EXPECT_EQ(context->finds, 1);
}

// What the worker adds to the context's find: the busy flag around it, the link from result to
// context, the notice, and the report when the find fails or throws.
TEST_F(DefinitionTest, FindWorkerAroundTheContextsFind) {
  OnBothPaths([&](Path) {
    zor::ZorId id = 0;
    CContextDouble* context = NewDouble(&id);
    context->SetPreprocessed(true);
    const zor::ZorId result = NewResult();
    const zor::ZorId target = Image(32, 32);
    zor::TakeChangeLog();
    ZkelFind(id, target, result);
    EXPECT_EQ(TakeReport().first, 0);
    EXPECT_TRUE(context->busyDuringFind);
    EXPECT_FALSE(context->IsFindBusy());
    EXPECT_EQ(context->lastTargetType, 4);
    // The result now names the context that filled it.
    EXPECT_EQ(static_cast<CGeoResult*>(zor::InquireObjectPointer(result))->GetContext(), id);
    const auto log = zor::TakeChangeLog();
    // Unlike a definition, a find announces one change only, on the result and not on the context,
    // with the target as its cause.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, result);
    EXPECT_EQ(log[0].cause, zor::InquireCauseValue(target));
    EXPECT_EQ(log[0].event, 2051);
    EXPECT_EQ(log[0].kind, 2);
    EXPECT_EQ(log[0].index, -1);

    // The double still answers true, so the status alone makes this a failure, and the result's
    // observers hear nothing of it.
    context->findStatus = 1;
    ZkelFind(id, target, result);
    EXPECT_EQ(TakeReport(), Report(30001, "Cannot complete the operation."));
    EXPECT_TRUE(zor::TakeChangeLog().empty());
    context->findStatus = 0;
    // The exception must not leave the exported function: it ends as an error report, and the busy
    // flag comes down on the way.
    context->throwInFind = true;
    ZkelFind(id, target, result);
    EXPECT_EQ(TakeReport().first, 21002);
    EXPECT_FALSE(context->IsFindBusy()) << "cleared on the way out of an exception";
    context->throwInFind = false;
  });
}

TEST_F(DefinitionTest, FindIntoAShapeResultIsRefused) {
  zor::ZorId id = 0;
  CContextDouble* context = NewDouble(&id);
  context->SetPreprocessed(true);
  int placeholder = 0;  // never read: the result's host type alone refuses it
  // An identifier with a host type that differs from a search result's. The context is prepared
  // and the target valid, so the type is the only thing to refuse.
  const zor::ZorId shapeResult = zor::RegisterObject(zor::kDefaultSystem, 0, 0x24000010, &placeholder);
  ZkelFind(id, Image(32, 32), shapeResult);
  EXPECT_EQ(TakeReport(), Report(21001, "Invalid result type."));
  EXPECT_EQ(context->finds, 0);
  // The identifier points at a local variable, so it is released before the test returns.
  zor::ReleaseIdentifier(0, shapeResult);
}

}  // namespace
