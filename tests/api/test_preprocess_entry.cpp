// ZkelPreprocess on real geometric contexts whose preprocess fails: the report by the status word,
// the context left unpreprocessed and the code-path report to the host.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/code_path_report.h"
#include "api/control_inquire_support.h"
#include "api/square_model.h"
#include "models/model_kinds.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

class PreprocessEntryTest : public ControlInquireTest {};

TEST_F(PreprocessEntryTest, AnUndefinedAutomaticModelIsReportedWithoutACodePathReport) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext(Z_GEOMETRIC);
    CGeoContext* context = Context(id);
    // The model is appended without ever being defined, which makes it the empty model the message
    // speaks of.
    context->AppendModel(new CGeoAutoDefineModel(context));
    // Drops the reports gathered so far, so the count below belongs to this preprocess alone.
    zor::testing::TakeCodePathReports();
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), Report(30003, "Cannot preprocess a context containing empty models."));
    EXPECT_FALSE(context->IsPreprocessed());
    EXPECT_EQ(zor::testing::TakeCodePathReports().count, 0);
    ZkelFree(id);
  });
}

TEST_F(PreprocessEntryTest, AModelTooSmallAtEveryLevelIsReportedOnceWithTheCodePath) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext(Z_GEOMETRIC);
    CGeoContext* context = Context(id);
    // The square is only 7 pixels wide, too small even at the finest level, so no choice of level
    // can save the preprocess.
    zkeltest::AddSquareModel(*context, 7);
    zor::testing::TakeCodePathReports();
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), Report(30002, "Model size smaller than minimum supported."));
    EXPECT_FALSE(context->IsPreprocessed());
    const zor::testing::CodePathReports reports = zor::testing::TakeCodePathReports();
    EXPECT_EQ(reports.count, 1);
    // The reported value must equal the one computed from the context's own settings, even though
    // the preprocess failed.
    EXPECT_EQ(reports.lastValue, CodePathValue(context->GetSettings()));
    ZkelFree(id);
  });
}

TEST_F(PreprocessEntryTest, ASourceThatCannotPrepareItsEdgesIsReportedAsMemory) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext(Z_GEOMETRIC);
    CGeoContext* context = Context(id);
    zkeltest::AddSquareModel(*context, 64);
    zor::testing::TakeCodePathReports();
    // Armed only after the context and its model exist, so the first allocation to fail is one
    // made by the preprocess.
    zor::testing::FailAllocationAfter(0);
    ZkelPreprocess(id, Z_DEFAULT);
    // Turned off again at once, because reading the report and the checks below need to allocate
    // too.
    zor::testing::FailAllocationAfter(-1);
    EXPECT_EQ(TakeReport(), Report(30001, "Cannot complete the operation."));
    EXPECT_FALSE(context->IsPreprocessed());
    // Unlike the empty model, which is refused with no code-path report, a failure during the work
    // still sends one.
    EXPECT_EQ(zor::testing::TakeCodePathReports().count, 1);
    ZkelFree(id);
  });
}

}  // namespace
