/*
 * Exercises circle contexts (kind 0x10000) and ellipse contexts (kind 0x20000) through their entry
 * points: allocation, control, inquire, model edits, drawing, preprocessing, find checks and
 * stream checks. Fake models and fake search setups stand in for the engine's own, so a test can
 * choose limits and dependencies and count deletions. Two counters run through the tests: type
 * 5010, which rises with accepted changes, and the host's change log, which gets a notice when a
 * setup is discarded. The last test sends the family's errors through a worker frame to the host's
 * error report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/worker_frame.h"
#include "shape_test_doubles.h"
#include "simpleshape/shape_object_factory.h"
#include "simpleshape/shape_occurrence.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/edges.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

using namespace shapetest;

namespace {

class ShapeContextTest : public zkeltest::HostTest {};

// The factory hands back a base pointer, and the cast down is not checked at run time. That holds
// for the two context kinds; the factory also makes result objects (4096), which must not be
// requested through this helper. The caller owns the context.
std::unique_ptr<CShapeContextBase> NewContext(std::int64_t kind) {
  return std::unique_ptr<CShapeContextBase>(
      static_cast<CShapeContextBase*>(CreateShapeObject(zor::kDefaultSystem, kind, Z_DEFAULT, true)));
}

long CountNotices(const std::vector<zor::ChangeNotice>& log, zor::ZorInt64 event, zor::ZorInt64 index) {
  long n = 0;
  // Both the event and the index must match, so notices about a single model do not count as
  // notices about the context.
  for (const zor::ChangeNotice& notice : log) n += notice.event == event && notice.index == index ? 1 : 0;
  return n;
}

}  // namespace

TEST_F(ShapeContextTest, AllocationGivesTheKindAndHostTypeAndFreeLeavesNothing) {
  struct Case {
    zor::ZorInt64 type;
    zor::ZorInt64 hostType;
  };
  for (const Case c : {Case{0x10000, 0x24000020}, Case{0x20000, 0x24000040}}) {
    // The same steps run on both paths, and the live object count is taken inside the lambda, so
    // an object left behind on one path cannot hide in the other's numbers.
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const long objects = zor::LiveObjectCount();
      ZorId id = 0;
      ASSERT_NE(ZkelAlloc(zor::kDefaultSystem, c.type, Z_DEFAULT, &id), 0);
      EXPECT_EQ(zor::InquireObjectType(id), c.hostType);
      // The host's pointer is read as the common base class first and then cast down to the
      // context class. Both types allocated here are contexts, so the second cast holds.
      auto* context = static_cast<CShapeContextBase*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id)));
      ASSERT_NE(context, nullptr);
      // Type 162 answers the kind that was asked for at allocation, here 65536.0 or 131072.0.
      EXPECT_EQ(Ask(*context, kContext, 162), static_cast<double>(c.type));
      EXPECT_EQ(context->GetObjectId(), id);
      ZkelFree(id);
      EXPECT_EQ(zor::LiveObjectCount(), objects);
    });
  }
}

TEST_F(ShapeContextTest, AFreshContextAnswersItsDefaults) {
  struct Case {
    std::int64_t type;
    double circle;   // NaN: refused
    double ellipse;
  };
  const double refused = std::numeric_limits<double>::quiet_NaN();
  // The two kinds differ only in type 114, which the ellipse context refuses with and without the
  // 0x10000000 bit. With that bit an inquiry gives the concrete default: plain 2077 answers
  // kDefault, 2077 with the bit answers 2000.0.
  const Case cases[] = {
      {302, 0.0, 0.0},
      {14, 0.0, 0.0},
      {5010, 0.0, 0.0},
      {1009, kDefault, kDefault},
      {1009 | 0x10000000, 1073741824.0, 1073741824.0},
      {2077, kDefault, kDefault},
      {2077 | 0x10000000, 2000.0, 2000.0},
      {111 | 0x10000000, 2.0, 2.0},
      {121 | 0x10000000, -9999.0, -9999.0},
      {114, kDefault, refused},
      {114 | 0x10000000, -9997.0, refused},
      {1101, static_cast<double>(zor::kDefaultSystem), static_cast<double>(zor::kDefaultSystem)},
  };
  auto circle = NewContext(0x10000);
  auto ellipse = NewContext(0x20000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const double a = Ask(*circle, kContext, c.type);
    const double b = Ask(*ellipse, kContext, c.type);
    // A refused inquiry shows up as NaN, which does not even equal itself. The expected value is
    // therefore tested with isnan first, and == is used for real numbers only.
    EXPECT_TRUE(std::isnan(c.circle) ? std::isnan(a) : a == c.circle) << a;
    EXPECT_TRUE(std::isnan(c.ellipse) ? std::isnan(b) : b == c.ellipse) << b;
  }
}

TEST_F(ShapeContextTest, ControlsAcceptTheirValuesAndOnlyAcceptedOnesCount) {
  struct Case {
    std::int64_t type;
    double value;
    bool accepted;
  };
  // The rows probe both sides of the limits: 108 and 2184 take 0 and 100 but not 100.5, 111 takes
  // 2 to 4 but not 1 or 5, and 2077 takes 0 and -9999 but not -1.
  const Case cases[] = {
      {2077, 0.0, true},    {2077, -9999.0, true}, {2077, -1.0, false},  {1009, 1.0, true},
      {1009, 1073741824.0, true}, {1009, 0.0, false}, {111, 2.0, true}, {111, 3.0, true},
      {111, 4.0, true},     {111, 5.0, false},     {111, 1.0, false},    {108, 0.0, true},
      {108, 100.0, true},   {108, 100.5, false},   {2184, 0.0, true},    {2184, 100.0, true},
      {2184, 100.5, false}, {115, kDefault, true}, {115, 1.0, false},    {121, -9997.0, true},
      {121, 1.0, false},    {302, 1.0, false},     {5010, 1.0, false},   {162, 65536.0, false},
  };
  // One context serves the whole table, so the values and the count of changes build up from row
  // to row. This is why the count is read again before each control.
  auto context = NewContext(0x10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " = " << c.value);
    const double before = Ask(*context, kContext, 5010);
    const std::u16string raised = RaisedBy([&] { context->Control(kContext, c.type, c.value, 1); });
    if (c.accepted) {
      EXPECT_EQ(raised, u"");
      EXPECT_EQ(Ask(*context, kContext, 5010), before + 1.0);
    } else {
      EXPECT_NE(raised, u"");
      // These three types are refused because of the type itself, whatever the value, and so they
      // have a message of their own.
      const bool readOnly = c.type == 302 || c.type == 5010 || c.type == 162;
      EXPECT_EQ(raised, readOnly ? u"Control type cannot be changed." : u"Invalid control value.");
      EXPECT_EQ(Ask(*context, kContext, 5010), before);
    }
  }
  // The word was raised by the accepted 115 row above, and the controls after it did not clear it.
  EXPECT_EQ(context->GetStopWord().Load(), 1) << "the stop stays pending while no find runs";
  // The value 5.0 is in range for 2077, so the extra bits in the type are the reason for this
  // refusal. An inquiry does take type bits, as the label test shows with kTypeInt64.
  EXPECT_EQ(RaisedBy([&] { context->Control(kContext, 2077 | 0x5000000000, 5.0, 1); }),
            u"+Z_TYPE_[] flags cannot be used with this operation.");
}

TEST_F(ShapeContextTest, IndicesAreResolvedBeforeAnythingChanges) {
  auto context = NewContext(0x20000);
  // With no models, a control addressed to the default index or to all models reports the empty
  // context, while the plain index 0 is reported as a bad index.
  EXPECT_EQ(RaisedBy([&] { context->Control(Z_DEFAULT, 202, 1.0, 1); }),
            u"The Context is empty. No model has been defined.");
  EXPECT_EQ(RaisedBy([&] { context->Control(kAll, 202, 1.0, 1); }),
            u"The Context is empty. No model has been defined.");
  EXPECT_EQ(RaisedBy([&] { context->Control(0, 202, 1.0, 1); }), u"Invalid index parameter.");
  double value = 0.0;
  CTypedValueCursor cursor(&value, kTypeDouble);
  // An inquiry on the empty context makes no such distinction: both special indices are reported
  // as bad.
  EXPECT_EQ(RaisedBy([&] { context->Inquire(Z_DEFAULT, 202, &cursor); }), u"Invalid index parameter.");
  EXPECT_EQ(RaisedBy([&] { context->Inquire(kAll, 202, &cursor); }), u"Invalid index parameter.");
  EXPECT_EQ(context->GetModificationCount(), 0);
}

// For type 229 the index argument carries a label and not a position. With labels 7, 9 and 7 at
// positions 0, 1 and 2, label 9 answers 1, label 7 answers 0 because the first match wins, and the
// unused label 8 answers -1.
TEST_F(ShapeContextTest, TheLabelInquiryAnswersThePositionOfTheFirstModelWithTheLabel) {
  auto context = NewContext(0x10000);
  for (std::int64_t label : {7, 9, 7}) {
    auto model = std::make_unique<CTestModel>(context.get(), 100.0);
    // The label is set while the test still owns the model, since the move into the context leaves
    // this pointer empty.
    model->Control(kModelLabel, static_cast<double>(label), 1);
    context->AppendModel(std::move(model));
  }
  struct Case {
    std::int64_t index;
    std::int64_t type;
    double answer;
  };
  // The last two rows ask whether an inquiry is possible: 1.0 for the plain type, 0.0 for its
  // default. The end of the test confirms the second by making that default inquiry, which is
  // refused.
  const Case cases[] = {
      {9, 229, 1.0},         {7, 229, 0.0},         {8, 229, -1.0},
      {0x20000000, 229, -1.0}, {9, 229 | 0x800000000000, 1.0}, {9, 229 | 0x800000000000 | 0x10000000, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Ask(*context, c.index, c.type), c.answer);
  }
  // With kTypeInt64 in both the cursor and the type, the same position is written as the integer
  // 1.
  std::int64_t asInteger = 0;
  CTypedValueCursor cursor(&asInteger, kTypeInt64);
  context->Inquire(9, 229 | kTypeInt64, &cursor);
  EXPECT_EQ(asInteger, 1);
  EXPECT_EQ(RaisedBy([&] { context->Inquire(9, 229 | 0x10000000, &cursor); }), u"No default value is available.");
}

TEST_F(ShapeContextTest, CheckedEntriesRefuseWithTheirMessages) {
  auto circle = NewContext(0x10000);
  auto ellipse = NewContext(0x20000);
  double value = 0.0;
  CTypedValueCursor cursor(&value, kTypeDouble);
  char block[8] = {};
  // The rows share the two contexts and run in order. Preprocessing an empty context has to come
  // before the row that appends a model, and the delete rows after it need that model. A row with
  // an empty message expects the call to succeed.
  const struct {
    const char* what;
    std::function<void()> call;
    std::u16string message;
  } cases[] = {
      {"object type 7", [] { CreateShapeObject(zor::kDefaultSystem, 7, Z_DEFAULT, true); }, u"Invalid context type."},
      {"context flag 5", [] { CreateShapeObject(zor::kDefaultSystem, 0x10000, 5, true); }, u"Invalid ControlFlag."},
      {"result flag", [] { CreateShapeObject(zor::kDefaultSystem, 4096, Z_DEFAULT, true); }, u"Invalid ControlFlag."},
      {"result of a context", [&] { circle->GetResultValues(0, 1009, &cursor); },
       u"Unable to get result for this object type."},
      {"stream type 7", [&] { circle->StreamSave(block, 7, Z_DEFAULT, kDefault, true); },
       u"StreamType must either be Z_FILE or Z_MEMORY."},
      {"size with a pointer", [&] { circle->StreamSave(block, 5061, Z_DEFAULT, kDefault, true); },
       u"Memory or FileName pointer must be Z_NULL when operation is Z_INQUIRE_SIZE_BYTE"},
      {"memory save without a block", [&] { circle->StreamSave(nullptr, 15120, Z_DEFAULT, kDefault, true); },
       u"Unable to open or access file, or file contains an invalid stream."},
      {"stream flag", [&] { circle->StreamSave(nullptr, 5061, 3, kDefault, true); }, u"Invalid ControlFlag."},
      {"load type", [&] { circle->StreamLoad(block, 5061, Z_DEFAULT, nullptr, true); },
       u"StreamType must either be Z_FILE or Z_MEMORY."},
      {"restore without a name", [&] { circle->RestoreFromFile(nullptr, 0x20000, nullptr, true); },
       u"Unable to open or access file, or file contains an invalid stream."},
      {"ellipse at 10.1", [&] { ellipse->CheckSaveVersion(10.1); }, u"Invalid Version."},
      {"circle at 10.0", [&] { circle->CheckSaveVersion(10.0); }, u"Invalid Version."},
      {"circle at 10.1", [&] { circle->CheckSaveVersion(10.1); }, u""},
      {"ellipse at 10.2", [&] { ellipse->CheckSaveVersion(10.2); }, u""},
      {"ellipse by default", [&] { ellipse->CheckSaveVersion(kDefault); }, u""},
      {"preprocess flag 5", [&] { circle->Preprocess(5, true); }, u"Invalid ControlFlag."},
      {"preprocess empty", [&] { circle->Preprocess(Z_DEFAULT, true); }, u"Cannot preprocess an empty context."},
      {"second model", [&] {
         // The append goes straight in and fills the one place a circle context has, so the
         // refusal comes from the AddModel call after it.
         circle->AppendModel(std::make_unique<CTestModel>(circle.get(), 100.0));
         circle->AddModel(8, 0, 0, 0, 0, 0, true);
       }, u"Can't add a new model. Invalid number of model."},
      {"model type of the other kind", [&] { ellipse->AddModel(8, 0, 0, 0, 0, 0, true); }, u"Invalid Model Type."},
      {"unknown model type", [&] { ellipse->AddModel(3, 0, 0, 0, 0, 0, false); }, u"Invalid Model Type."},
      {"delete with values", [&] { circle->DeleteModels(0, 1.0, kDefault, kDefault, kDefault, true); },
       u"Invalid parameter value"},
      {"delete past the end", [&] { circle->DeleteModels(4, kDefault, kDefault, kDefault, kDefault, false); },
       u"Invalid index parameter."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RaisedBy(c.call), c.message);
  }
  // One model was appended by the row for the second model. The refused AddModel did not raise the
  // count, and the refused deletes did not lower it.
  EXPECT_EQ(circle->GetModelCount(), 1) << "the refused define and deletes left the model";
}

TEST_F(ShapeContextTest, AFindNeedsASetupWithAndWithoutChecks) {
  auto context = NewContext(0x10000);
  // The result is of the context's own kind and the image has a size the find checks accept, so
  // the lack of a setup is what stops the find. It does so even when the checks are turned off.
  CShapeResult result(zor::kDefaultSystem, 0x10000);
  const zor::ZorId image = zkeltest::MakeImage(zor::kTypeUnsigned8, 16, 16);
  for (bool check : {true, false}) {
    EXPECT_EQ(RaisedBy([&] { context->Find(&result, image, zor::kTypeImageBuffer, check); }),
              u"Context is not preprocessed.");
  }
  zor::FreeBuffer(image);
}

TEST_F(ShapeContextTest, FindChecksRefuseTargetsAndResultsTheFinderCannotTake) {
  auto context = NewContext(0x10000);
  // The adopted setup depends on no control type. The checks are called directly through
  // ValidateFind, so the engine does not run for the table.
  context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{}, nullptr));
  CShapeResult circles(zor::kDefaultSystem, 0x10000);
  CShapeResult ellipses(zor::kDefaultSystem, 0x20000);
  const zor::ZorId emptyEdges = zor::edge::AllocateResult(zor::kDefaultSystem);
  // The first row is a target that passes: 16 x 16, one band, 8 bits. The image rows after it
  // change one property, or use a result of the other kind, so the message can be traced to that
  // difference. The images are made when the table is built, one for each row that needs one.
  const struct {
    const char* what;
    zor::ZorId target;
    zor::ZorInt64 targetType;
    CShapeResult* result;
    std::u16string message;
  } cases[] = {
      {"16 x 16", zkeltest::MakeImage(zor::kTypeUnsigned8, 16, 16), 4, &circles, u""},
      {"15 x 16", zkeltest::MakeImage(zor::kTypeUnsigned8, 15, 16), 4, &circles,
       u"Target size smaller than minimum supported."},
      {"16 x 15", zkeltest::MakeImage(zor::kTypeUnsigned8, 16, 15), 4, &circles,
       u"Target size smaller than minimum supported."},
      {"32769 wide", zkeltest::MakeImage(zor::kTypeUnsigned8, 32769, 16), 4, &circles,
       u"Target size exceeds maximum supported."},
      {"3 bands", zkeltest::MakeImage(zor::kTypeUnsigned8, 16, 16, 3), 4, &circles,
       u"Invalid target buffer. Buffer must be 1 band, 8 bit unsigned."},
      {"16 bits", zkeltest::MakeImage(zor::kTypeUnsigned16, 16, 16), 4, &circles,
       u"Invalid target buffer. Buffer must be 1 band, 8 bit unsigned."},
      {"result of ellipses", zkeltest::MakeImage(zor::kTypeUnsigned8, 16, 16), 4, &ellipses, u"Invalid result type."},
      {"edges without chains", emptyEdges, zor::kTypeEdgeResult, &circles,
       u"The edge result target buffer contains no edges."},
      {"another target type", 0, 77, &circles, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RaisedBy([&] { context->ValidateFind(c.result, c.target, c.targetType); }), c.message);
    // Target type 4 marks the rows that made an image of their own. The edge result is made once
    // outside the table and is freed after the loop.
    if (c.targetType == 4) zor::FreeBuffer(c.target);
  }
  zor::edge::Free(emptyEdges);
  EXPECT_EQ(RaisedBy([&] { context->Find(&circles, 0, 77, true); }), u"Context is not preprocessed.")
      << "the checks passed; the engine searches only with a setup that an engine made";
}

TEST_F(ShapeContextTest, AControlOfAllModelsThatOneRefusesChangesNone) {
  auto context = NewContext(0x10000);
  auto first = std::make_unique<CTestModel>(context.get(), 100.0);
  auto second = std::make_unique<CTestModel>(context.get(), 50.0);
  // The context takes over the models, but the objects stay where they are, so these pointers
  // remain good for reading the settings back.
  CTestModel* a = first.get();
  CTestModel* b = second.get();
  context->AppendModel(std::move(first));
  context->AppendModel(std::move(second));
  // The models have limits of 100 and 50. The value 70 suits the first but not the second, and the
  // first still holds 10.0 afterwards, so nothing is stored until the models have all agreed.
  EXPECT_EQ(RaisedBy([&] { context->Control(kAll, kModelSetting, 70.0, 1); }), u"Invalid control value.");
  EXPECT_EQ(a->Setting(), 10.0);
  EXPECT_EQ(b->Setting(), 10.0);
  EXPECT_EQ(context->GetModificationCount(), 0);
  // Here the default index reaches both models, as kAll does above, and the control counts as one
  // modification although two models change.
  context->Control(Z_DEFAULT, kModelSetting, 40.0, 1);
  EXPECT_EQ(a->Setting(), 40.0);
  EXPECT_EQ(b->Setting(), 40.0);
  context->Control(1, kModelSetting, 30.0, 1);
  EXPECT_EQ(a->Setting(), 40.0);
  EXPECT_EQ(b->Setting(), 30.0);
  EXPECT_EQ(context->GetModificationCount(), 2);
  EXPECT_EQ(Ask(*context, 1, kModelSetting), 30.0);
  // For an inquiry the default index gives the value of the first model: 40.0, while the second
  // holds 30.0.
  EXPECT_EQ(Ask(*context, Z_DEFAULT, kModelSetting), 40.0);
}

TEST_F(ShapeContextTest, AModelChangeThatDiscardsTheSetupTellsTheHostOnce) {
  auto context = NewContext(0x10000);
  context->AppendModel(std::make_unique<CTestModel>(context.get(), 100.0));
  int deletions = 0;
  // The setup names kModelSetting as a dependency, so a new value of that setting in a model is
  // enough to discard it.
  context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{kModelSetting}, &deletions));
  // Taking the log empties it, so notices from building the context and adopting the setup are not
  // counted at the end.
  zor::TakeChangeLog();
  context->Control(0, kModelSetting, 10.0, 1);  // unchanged value: the setup stays
  EXPECT_EQ(Ask(*context, kContext, 14), 1.0);
  context->Control(0, kModelSetting, 20.0, 1);
  EXPECT_EQ(Ask(*context, kContext, 14), 0.0);
  EXPECT_EQ(deletions, 1);
  context->Control(0, kModelSetting, 30.0, 1);  // no setup any more: nothing to tell
  // Three controls were made but one notice is expected, from the change of 10.0 to 20.0 that
  // dropped the setup.
  EXPECT_EQ(CountNotices(zor::TakeChangeLog(), 2050, kContext), 1);
}

// Runs through a real circle context with the host in place. Type 2077 is changed too, and the
// setup survives because its list of 108, 111 and 114 does not contain it.
TEST_F(ShapeContextTest, ContextSettingsDiscardTheSetupOnlyWhenItDependsOnThem) {
  struct Case {
    const char* what;
    std::int64_t type;
    double first;   // set before the setup is adopted, NaN for none
    double second;  // set with the setup in place
    bool discarded;
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"smoothness to another value", 108, none, 40.0, true},
      {"smoothness to its value", 108, none, 50.0, false},
      {"a setting the setup does not name", 2184, none, 40.0, false},
      {"detail level back to its default", 111, 3.0, kDefault, true},
      {"detail level to its value", 111, 3.0, 3.0, false},
      {"scale range", 114, none, -9999.0, true},
      {"time limit", 2077, none, 5.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto context = NewContext(0x10000);
    if (!std::isnan(c.first)) context->Control(kContext, c.type, c.first, 1);
    int deletions = 0;
    // Adopting after the first control makes sure that a discard seen below was caused by the
    // second one.
    context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{108, 111, 114}, &deletions));
    context->Control(kContext, c.type, c.second, 1);
    EXPECT_EQ(Ask(*context, kContext, 14), c.discarded ? 0.0 : 1.0);
    EXPECT_EQ(deletions, c.discarded ? 1 : 0);
  }
}

TEST_F(ShapeContextTest, DeletesAndPreprocessFlagsDiscardTheSetup) {
  auto context = NewContext(0x20000);
  std::vector<std::string> drawn;
  // Each model writes its letter and the operation it was given into drawn, so the list shows
  // which models were drawn, in which order and with which bits.
  context->AppendModel(std::make_unique<CTestModel>(context.get(), 100.0, &drawn, "a"));
  context->AppendModel(std::make_unique<CTestModel>(context.get(), 100.0, &drawn, "b"));
  context->AppendModel(std::make_unique<CTestModel>(context.get(), 100.0, &drawn, "c"));
  // The identifier is set before the setup is adopted, because the setup is stamped with it then.
  context->SetObjectId(0x1234);
  context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{}, nullptr));
  EXPECT_EQ(context->GetSearchSetup()->GetStamp(), 0x1234) << "a kept setup carries the context identifier";

  // The index kAll draws the three models in order, while the default index draws the first one
  // alone. The combined bits 0x20 and 0x40 reach the model as one operation, 96.
  context->Draw(zor::kDefaultGraphicContext, 0, 0x4, kAll, Z_DEFAULT, true);
  context->Draw(zor::kDefaultGraphicContext, 0, 0x20 | 0x40, Z_DEFAULT, Z_DEFAULT, true);
  EXPECT_EQ(drawn, (std::vector<std::string>{"a:4", "b:4", "c:4", "a:96"}));
  // The operations 0 and 1 are refused, and so is 0x4 together with 0x8, although 0x4 alone is
  // accepted above.
  for (std::int64_t bad : {0x0, 0x1, 0x4 | 0x8}) {
    EXPECT_EQ(RaisedBy([&] { context->Draw(0, 0, bad, kAll, Z_DEFAULT, true); }), u"Invalid Operation.");
  }
  EXPECT_EQ(RaisedBy([&] { context->Draw(0, 0, 0x4, 3, Z_DEFAULT, true); }), u"Invalid index parameter.");
  EXPECT_EQ(RaisedBy([&] { context->Draw(0, 0, 0x4, kAll, 0, true); }), u"Invalid ControlFlag.");

  // The log is emptied first, so that the single notice expected below belongs to the two
  // Preprocess calls.
  zor::TakeChangeLog();
  context->Preprocess(9, true);
  context->Preprocess(9, true);  // nothing left to discard
  EXPECT_EQ(Ask(*context, kContext, 14), 0.0);
  EXPECT_EQ(CountNotices(zor::TakeChangeLog(), 2050, kContext), 1);

  // Preprocess has dropped the previous setup, so another is needed to show that deleting a model
  // discards one as well.
  context->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{}, nullptr));
  // Index 1 is the middle model. The ones before and after it keep their order, which the next
  // drawing confirms with a and c.
  context->DeleteModels(1, kDefault, kDefault, kDefault, kDefault, true);
  EXPECT_EQ(Ask(*context, kContext, 302), 2.0);
  EXPECT_EQ(Ask(*context, kContext, 14), 0.0);
  drawn.clear();
  context->Draw(0, 0, 0x2, kAll, Z_DEFAULT, true);
  EXPECT_EQ(drawn, (std::vector<std::string>{"a:2", "c:2"}));
  context->DeleteModels(Z_DEFAULT, kDefault, kDefault, kDefault, kDefault, true);
  EXPECT_EQ(Ask(*context, kContext, 302), 0.0);
  // The two deletes are what count here. Appending, drawing, adopting a setup and preprocessing
  // did not add to the number.
  EXPECT_EQ(Ask(*context, kContext, 5010), 2.0);
  EXPECT_EQ(RaisedBy([&] { context->Draw(0, 0, 0x4, kAll, Z_DEFAULT, true); }),
            u"The Context is empty. No model has been defined.");
}

TEST_F(ShapeContextTest, ForwardEntriesSayTheyAreNotAvailableAfterTheirChecks) {
  auto context = NewContext(0x20000);
  context->AppendModel(std::make_unique<CTestModel>(context.get(), 100.0));
  // This takes the real way to a setup: one ellipse model is enough for Preprocess to succeed and
  // for type 14 to answer 1.0.
  EXPECT_EQ(RaisedBy([&] { context->Preprocess(Z_DEFAULT, true); }), u"") << "the ellipse setup is built";
  EXPECT_EQ(Ask(*context, kContext, 14), 1.0);
  // A result needs the kind of shape as its flag. With 0x20000 it is created, while the default
  // flag is refused for type 4096 in the test of the checked entries.
  std::unique_ptr<CShapeObjectBase> result(CreateShapeObject(zor::kDefaultSystem, 4096, 0x20000, true));
  EXPECT_EQ(result->GetHostObjectType(), 0x24000010);
  EXPECT_EQ(RaisedBy([] { CreateShapeObject(zor::kDefaultSystem, 5, 0, false); }), u"(no message)")
      << "no object for the combination: the no-memory error";
  EXPECT_EQ(RaisedBy([] { CreateShapeOccurrence(3, 0, nullptr); }), u"(no message)");
  EXPECT_EQ(CreateShapeOccurrence(16, 2, nullptr)->GetShapeType(), 0x20000);
}

// Every error of the family reaches the host's report with its family's code and category and
// its own message, as often as it is raised, and the prototype stays as it was.
TEST_F(ShapeContextTest, EveryFamilyErrorReachesTheHostReport) {
  using namespace xSimpleShape;
  struct Case {
    const CReportableException* error;
    const char16_t* message;
  };
  const std::u16string p = u"Invalid parameter.";
  const Case cases[] = {
      {&CInvalidParameter::Prototype(), u"Invalid parameter value"},
      {&CInvalidContextType::Prototype(), u"Invalid Context Type."},
      {&CInvalidModelType::Prototype(), u"Invalid Model Type."},
      {&CInvalidTargetBufferBand::Prototype(), u"Invalid target buffer. Buffer must be 1 band, 8 bit unsigned."},
      {&CInvalidTargetBufferEdgeCompatible::Prototype(),
       u"Invalid target buffer. Edge result target buffer must be Z_KELVOR_COMPATIBLE enabled."},
      {&CInvalidTargetSizeMin::Prototype(), u"Target size smaller than minimum supported."},
      {&CInvalidTargetSizeMax::Prototype(), u"Target size exceeds maximum supported."},
      {&CInvalidNoEdge::Prototype(), u"The edge result target buffer contains no edges."},
      {&CNoEdgeAvalaible::Prototype(),
       u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find operation."},
      {&CInvalidGraphicListID::Prototype(), u"Invalid Graphic List ID."},
      {&CInvalidNumberofGraphics::Prototype(), u"Invalid Number of Graphics."},
      {&CInvalidGraphicType::Prototype(), u"Invalid Graphics Type."},
      {&CInvalidInputUnits::Prototype(), u"Invalid Input Units."},
      {&CInvalidAngle::Prototype(), u"Invalid Angle."},
      {&CInvalidEdgeResultAngle::Prototype(), u"Invalid Edge result. Edgel angles should have been saved."},
      {&CInvalidEdgeResultVertices::Prototype(),
       u"Invalid Edge result. Line approximation should have been enabled for the edge calculation."},
      {&CInvalidStreamPtrForInquireSizeByte::Prototype(),
       u"Memory or FileName pointer must be Z_NULL when operation is Z_INQUIRE_SIZE_BYTE"},
      {&CEdgeResultNotSupported::Prototype(), u"Invalid ID. Edge Result is not supported."},
      {&CInvalidWidthHeight::Prototype(), u"The major axis must be defined on the X axis."},
      {&CInvalidPreprocess::Prototype(), u"Invalid preprocess. The model is not valid with the current parameters."},
      {&CNoPreprocessedForFind::Prototype(), u"Context is not preprocessed."},
      {&CInvalidNumberOfModel::Prototype(), u"Can't add a new model. Invalid number of model."},
      {&CInvalidCalPixelSize::Prototype(), u"Target calibration pixel size is incompatible with at least one model."},
      {&CInvalidPreprocessNoModel::Prototype(), u"Cannot preprocess an empty context."},
      {&CEmptyContext::Prototype(), u"The Context is empty. No model has been defined."},
  };
  // Keeps the table complete: a row lost in an edit fails here instead of quietly leaving an error
  // untested.
  ASSERT_EQ(std::size(cases), 25u);
  for (const Case& c : cases) {
    SCOPED_TRACE(zor::ToUtf8(c.message));
    const bool parameter = dynamic_cast<const CKelInvalidParameter*>(c.error) != nullptr;
    const bool operation = dynamic_cast<const CKelInvalidOperation*>(c.error) != nullptr;
    // An error must belong to exactly one of the two base classes, because the expected code and
    // category below are chosen from that: 30002 for a parameter error, 30003 for an operation
    // error.
    EXPECT_NE(parameter, operation);
    // The second round shows that raising the shared prototype once does not alter what it reports
    // the next time.
    for (int round = 0; round < 2; ++round) {
      // Without clearing, the report of the round or row before could satisfy the expectations
      // even if nothing new was reported.
      zor::ClearLastError();
      // The frame turns the thrown error into its failure value, -1. An answer of 0 would mean
      // that ThrowSelf came back without throwing.
      const int answer = RunWorkerFrame<int>(0, -1, [&]() -> int {
        c.error->ThrowSelf();
        return 0;
      });
      EXPECT_EQ(answer, -1);
      const auto report = zor::LastError();
      ASSERT_TRUE(report);
      EXPECT_EQ(report->code, parameter ? 30002 : 30003);
      EXPECT_EQ(report->category, parameter ? p : std::u16string(u"Operation error."));
      EXPECT_EQ(report->message, c.message);
      EXPECT_EQ(std::u16string(c.error->Message()), c.message) << "the prototype is unchanged";
      EXPECT_EQ(c.error->Code(), parameter ? 30002 : 30003);
    }
  }
}
