// The edge pose fitter's parameter sets: construction, coarse and fine, the fine fit's run-all
// switch from the settings' fit mode word; the fit iteration is not built yet and says so.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "api/search_settings.h"
#include "find/pose_fitter.h"
#include "foundation/exceptions.h"
#include "support/host_fixture.h"

namespace {

struct CFitterColumn {
  std::uint32_t fitMode;
  std::int64_t maxIterations;
  double threshold;
  double tolerances[4];  // x, y, angle, scale
  std::int64_t correspondenceMode;
  std::uint8_t runAll;
};

void ExpectColumn(const CEdgePoseFitter& f, const CFitterColumn& c) {
  EXPECT_EQ(f.fitMode, c.fitMode);
  EXPECT_EQ(f.maxIterations, c.maxIterations);
  EXPECT_EQ(f.threshold, c.threshold);
  EXPECT_EQ(f.toleranceX, c.tolerances[0]);
  EXPECT_EQ(f.toleranceY, c.tolerances[1]);
  EXPECT_EQ(f.toleranceAngle, c.tolerances[2]);
  EXPECT_EQ(f.toleranceScale, c.tolerances[3]);
  EXPECT_EQ(f.correspondenceMode, c.correspondenceMode);
  EXPECT_EQ(f.runAllIterations, c.runAll);
}

class PoseFitterTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    settings = std::make_unique<CGeoSearchSettings>(zor::kDefaultSystem);
  }
  void TearDown() override {
    settings.reset();
    zkeltest::HostTest::TearDown();
  }
  std::unique_ptr<CGeoSearchSettings> settings;
};

TEST_F(PoseFitterTest, ParameterSets) {
  CEdgePoseFitter fitter(settings.get(), nullptr, nullptr);
  ExpectColumn(fitter, {0, 10, 0.1, {0.1, 0.1, 0.1, 0.01}, 0x40000000, 0});
  EXPECT_EQ(fitter.solverValue, -1.0);
  EXPECT_EQ(fitter.iteration, 0);
  EXPECT_EQ(fitter.aspect, 1.0);
  EXPECT_EQ(fitter.succeeded, 0);
  EXPECT_EQ(fitter.matrix.Size(), 0);
  EXPECT_TRUE(fitter.modelPoints.IsEmpty());

  fitter.SetCoarseFitParameters();
  ExpectColumn(fitter, {2, 15, 0.1, {0.5, 0.5, 0.003, 0.02}, 1, 0});
  fitter.SetFineFitParameters();
  ExpectColumn(fitter, {1, 10, 0.01, {0.02, 0.02, 0.001, 0.01}, 0x40000000, 0});
}

TEST_F(PoseFitterTest, OnlyFitModeThreeRunsEveryFineIteration) {
  struct Case {
    std::int64_t word;
    std::uint8_t runAll;
  };
  const Case cases[] = {{2, 0}, {3, 1}, {1, 0}, {4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    settings->SetFitMode(c.word);
    CEdgePoseFitter fitter(settings.get(), nullptr, nullptr);
    fitter.SetFineFitParameters();
    EXPECT_EQ(fitter.runAllIterations, c.runAll);
    // The coarse set never runs them all.
    fitter.SetCoarseFitParameters();
    EXPECT_EQ(fitter.runAllIterations, 0);
  }
}

TEST_F(PoseFitterTest, TheFitIterationIsNotAvailableYet) {
  CEdgePoseFitter fitter(settings.get(), nullptr, nullptr);
  fitter.SetFineFitParameters();
  EXPECT_THROW(fitter.FitPose(0.0, 0.0, 0.0, 1.0, 1.0, CMatrix()), xGeneric::CNotAvailableYet*);
}

}  // namespace
