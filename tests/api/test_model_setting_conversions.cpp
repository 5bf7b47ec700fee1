// Model settings whose stored form differs from the value an application passes (polarity codes,
// percentages, degrees): a control reaches every model addressed with the value as given, on the
// direct path and on the recorded path with its checks.
#include <cstdint>
#include <string>
#include <utility>

#include "api/control_inquire_support.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::CPlainModel;
using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

class ModelSettingConversionTest : public ControlInquireTest {};

TEST_F(ModelSettingConversionTest, ConvertedSettingsReachEveryModelAsGiven) {
  struct Case {
    const char* what;
    zor::ZorInt64 index;
    zor::ZorInt64 type;
    double value;
    std::int64_t polarityMode;  // the stored polarity code, -1 when not a polarity case
  };
  const Case cases[] = {
      {"any polarity, one model", 1, Z_POLARITY, static_cast<double>(Z_ANY), 3},
      {"reverse polarity, every model", Z_ALL, Z_POLARITY, static_cast<double>(Z_REVERSE), 1},
      {"same or reverse, every model", Z_ALL, Z_POLARITY, static_cast<double>(Z_SAME_OR_REVERSE), 2},
      {"acceptance in percent, every model", Z_ALL, Z_ACCEPTANCE, 80.0, -1},
      {"certainty in percent, one model", 0, Z_CERTAINTY, 75.0, -1},
      {"angle in degrees, every model", Z_ALL, Z_ANGLE, 30.0, -1},
  };
  for (const Case& c : cases) {
    OnBothPaths([&](Path path) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(static_cast<int>(path));
      const zor::ZorId id = NewContext(Z_GEOMETRIC);
      CGeoContext* context = Context(id);
      context->AppendModel(new CPlainModel());
      context->AppendModel(new CPlainModel());
      ZkelControlDouble(id, c.index, c.type, c.value);
      EXPECT_EQ(TakeReport(), Report(0, ""));
      for (zor::ZorInt64 m = 0; m < 2; ++m) {
        const bool addressed = c.index == Z_ALL || c.index == m;
        if (!addressed) continue;
        EXPECT_DOUBLE_EQ(InquireDouble(id, m, c.type), c.value) << "model " << m;
        if (c.polarityMode >= 0) {
          EXPECT_EQ(context->GetModel(m)->GetPolarityMode(), c.polarityMode) << "model " << m;
        }
      }
    });
  }
}

TEST_F(ModelSettingConversionTest, AStoredPolarityCodeIsNotAValueToPass) {
  // 3 is the stored form of any polarity, not one an application passes.
  OnBothPaths([&](Path path) {
    const zor::ZorId id = NewContext(Z_GEOMETRIC);
    CGeoContext* context = Context(id);
    context->AppendModel(new CPlainModel());
    ZkelControlInt64(id, 0, Z_POLARITY, 3);
    const Report report = TakeReport();
    if (path == Path::RecordedChecked) {
      EXPECT_EQ(report.second, "Invalid control value.");
    }
    EXPECT_EQ(context->GetModel(0)->GetPolarityMode(), 0);
  });
}

}  // namespace
