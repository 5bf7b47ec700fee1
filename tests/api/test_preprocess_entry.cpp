// ZkelPreprocess on real geometric contexts whose preprocess fails: the report by the status word,
// the context left unpreprocessed and the code-path report to the host.
#include <cstdint>
#include <string>
#include <vector>

#include "api/code_path_report.h"
#include "api/control_inquire_support.h"
#include "models/model_kinds.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

class PreprocessEntryTest : public ControlInquireTest {
 protected:
  // An image model of a bright square on a dark ground, side pixels wide.
  void AddSquareModel(CGeoContext* context, std::int64_t side) {
    const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, side, side, zor::kTypeUnsigned8, 20);
    ASSERT_NE(image, 0);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side * side), 60);
    for (std::int64_t y = side / 4; y < side - side / 4; ++y)
      for (std::int64_t x = side / 4; x < side - side / 4; ++x) pixels[static_cast<std::size_t>(y * side + x)] = 190;
    ASSERT_TRUE(zor::PutBuffer(image, pixels.data(), pixels.size()));
    auto* model = new CGeoImageModel();
    context->AppendModel(model);
    ASSERT_TRUE(model->BuildModelImage(image, 0, 0, side, side));
    zor::FreeBuffer(image);
  }
};

TEST_F(PreprocessEntryTest, AnUndefinedAutomaticModelIsReportedWithoutACodePathReport) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext(Z_GEOMETRIC);
    CGeoContext* context = Context(id);
    context->AppendModel(new CGeoAutoDefineModel(context));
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
    AddSquareModel(context, 7);
    zor::testing::TakeCodePathReports();
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(TakeReport(), Report(30002, "Model size smaller than minimum supported."));
    EXPECT_FALSE(context->IsPreprocessed());
    const zor::testing::CodePathReports reports = zor::testing::TakeCodePathReports();
    EXPECT_EQ(reports.count, 1);
    EXPECT_EQ(reports.lastValue, CodePathValue(context->GetSettings()));
    ZkelFree(id);
  });
}

TEST_F(PreprocessEntryTest, ASourceThatCannotPrepareItsEdgesIsReportedAsMemory) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext(Z_GEOMETRIC);
    CGeoContext* context = Context(id);
    AddSquareModel(context, 64);
    zor::testing::TakeCodePathReports();
    zor::testing::FailAllocationAfter(0);
    ZkelPreprocess(id, Z_DEFAULT);
    zor::testing::FailAllocationAfter(-1);
    EXPECT_EQ(TakeReport(), Report(30001, "Cannot complete the operation."));
    EXPECT_FALSE(context->IsPreprocessed());
    EXPECT_EQ(zor::testing::TakeCodePathReports().count, 1);
    ZkelFree(id);
  });
}

}  // namespace
