// Reading a geometric result through ZkelGetResult and ZkelGetResultOutputUnits: general values,
// the values of occurrences, synthetic dimensions, units, edge arrays, the twin's checks and the
// element count the host sees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/control_workers.h"
#include "engine/geo_result.h"
#include "edges/chains/chain_list.h"
#include "geo_context_doubles.h"
#include "models/synthetic_models.h"
#include "numerics/occurrence_record.h"
#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "zor/calibration.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

// The first two constants go into the index argument, the next four are added to the result type.
constexpr ZorInt64 kAll = 0x40000000;
constexpr ZorInt64 kGeneral = 0x20000000;
constexpr ZorInt64 kInt32 = 0x3000000000LL;
constexpr ZorInt64 kFloat = 0x4000000000LL;
constexpr ZorInt64 kInt64 = 0x8000000000LL;
constexpr ZorInt64 kSupported = 0x800000000000LL;
// An output is filled with this before a call, so a value that still equals it was not written.
constexpr double kUntouched = -12345.0;

const char16_t* const kTargetEdges =
    u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find operation.";

class ResultReadingTest : public zkeltest::HostTest {
 protected:
  // The tests write records straight into the object behind the identifier and read them back
  // through the public calls. A failed assertion here keeps the test body from running.
  void SetUp() override {
    HostTest::SetUp();
    id_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ASSERT_NE(id_, 0);
    result_ = LookUpObject(id_).Result();
    ASSERT_NE(result_, nullptr);
  }
  void TearDown() override {
    // The result is freed while the host of the base fixture is still up.
    ZkelFree(id_);
    HostTest::TearDown();
  }

  // The score is a fraction, read back as a percentage. The model index is the position of an
  // AddModel call, so models have to be added in the order the occurrences number them. The
  // reference lets a test set further fields of the stored record.
  COccurrenceRecord& AddOccurrence(double score, std::int64_t model = 0) {
    auto* record = new COccurrenceRecord();
    record->m_score = score;
    record->m_modelIndex = model;
    result_->GetOccurrences().Append(record);
    return *record;
  }
  void AddModel(CGeoModel* model) { result_->GetModelCopies().Append(model); }
  // A model chain list of one chain of the points, for the model at the position.
  void AddModelEdges(const std::vector<CPoint2D>& points) {
    auto* list = new CChainList();
    CEdgeChain& chain = list->Append();
    for (const CPoint2D& p : points) {
      chain.points.Append(p);
      chain.directionCodes.Append(0);
    }
    chain.closed = 0;
    // The new slot takes the next position, so the n-th call belongs to the n-th model. A test
    // with several models has to keep both orders alike.
    CSharedChainList* slot = result_->GetModelEdges().AddCount(1);
    slot->Reset(list);
  }

  // The assertion leaves only this helper, not the calling test. The last report stays until it is
  // cleared, so a caller that reads twice clears it in between.
  static void ExpectReport(const char16_t* message) {
    const auto report = zor::LastError();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->code, 30002);
    EXPECT_EQ(zor::ToUtf8(report->message), zor::ToUtf8(message));
  }

  ZorId id_ = 0;
  CGeoResult* result_ = nullptr;
};

TEST_F(ResultReadingTest, TheNumberOfOccurrencesInTheElementTypeAsked) {
  AddOccurrence(0.9);
  AddOccurrence(0.8);
  OnBothPaths([&](Path) {
    std::int64_t count = -1;
    ZkelGetResult(id_, Z_DEFAULT, 1009 + kInt64, &count);
    EXPECT_EQ(count, 2);
    // The second element guards the width: a 64-bit write of the count 2 would run over it and
    // replace the -1.
    std::int32_t low[2] = {-1, -1};
    ZkelGetResult(id_, Z_DEFAULT, 1009 + kInt32, low);
    EXPECT_EQ(low[0], 2);
    EXPECT_EQ(low[1], -1) << "one 32-bit value only";
  });
}

TEST_F(ResultReadingTest, ScoresOfEveryOccurrenceBestFirstAndAnIndexBeyondIsRefused) {
  // The records are appended best first already, so the read has to keep the stored order.
  AddOccurrence(0.95);
  AddOccurrence(0.90);
  AddOccurrence(0.85);
  OnBothPaths([&](Path path) {
    // Both paths run the same body, so calls recorded on an earlier pass are dropped before the
    // last one is examined.
    zor::ClearRecordedCalls();
    // One element more than there are occurrences shows that the read stops after the third.
    double scores[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    ZkelGetResult(id_, Z_DEFAULT, 5120, scores);
    EXPECT_DOUBLE_EQ(scores[0], 95.0);
    EXPECT_DOUBLE_EQ(scores[1], 90.0);
    EXPECT_DOUBLE_EQ(scores[2], 85.0);
    EXPECT_EQ(scores[3], kUntouched);
    if (path == Path::RecordedChecked) {
      ASSERT_FALSE(zor::RecordedCalls().empty());
      EXPECT_EQ(zor::RecordedCalls().back().elementCount, 3) << "the host sees the count";
    }

    zor::ClearLastError();
    double one = kUntouched;
    // Three occurrences have the indices 0 to 2, so 3 is the first one refused. Both paths leave
    // the output alone, but only the checked one reports why.
    ZkelGetResult(id_, 3, 5120, &one);
    EXPECT_EQ(one, kUntouched);
    if (path == Path::RecordedChecked) {
      ExpectReport(u"Invalid index value.");
    } else {
      EXPECT_FALSE(zor::LastError().has_value());
    }
  });
}

TEST_F(ResultReadingTest, AnEmptyResultSupportsTheScore) {
  OnBothPaths([&](Path) {
    double answer[2] = {kUntouched, kUntouched};
    // The question whether a type is supported gets one answer even when all occurrences are asked
    // and there are none.
    ZkelGetResult(id_, kAll, 5120 + kSupported, answer);
    EXPECT_EQ(answer[0], 1.0);
    EXPECT_EQ(answer[1], kUntouched);
  });
}

TEST_F(ResultReadingTest, PolarityCodesReadAsTheirValues) {
  struct Case {
    std::int64_t code;
    double value;
  };
  const Case cases[] = {{0, -1.0}, {1, 4.0}, {3, 285212672.0}, {4, 285212672.0}};
  for (const Case& c : cases) {
    // Without the clearing, index 0 would still read the record of the first case.
    result_->Clear();
    AddOccurrence(0.5).m_polarity = c.code;
    OnBothPaths([&](Path) {
      double v = kUntouched;
      ZkelGetResult(id_, 0, Z_POLARITY, &v);
      EXPECT_EQ(v, c.value) << "code " << c.code;
    });
  }
}

TEST_F(ResultReadingTest, SyntheticDimensionsFollowTheOccurrenceScaleAndTheModelKind) {
  auto* circle = new CGeoCircleModel();
  circle->Define(256, 20.0);
  AddModel(circle);
  auto* rectangle = new CGeoRectangleModel();
  rectangle->Define(256, 30.0, 10.0);
  AddModel(rectangle);
  // The occurrence's scale multiplies the dimension of its own model: the circle's radius is 20 *
  // 1.5 = 30 and the rectangle's width 30 * 2 = 60.
  AddOccurrence(0.9, 0).m_scale = 1.5;
  AddOccurrence(0.8, 1).m_scale = 2.0;
  OnBothPaths([&](Path path) {
    double radius = kUntouched;
    ZkelGetResult(id_, 0, 64, &radius);
    EXPECT_DOUBLE_EQ(radius, 30.0);
    double width = kUntouched;
    ZkelGetResult(id_, 1, 65536, &width);
    EXPECT_DOUBLE_EQ(width, 60.0);
    // Type 64 was answered for the circle, but a rectangle has no radius, so the checked path
    // refuses it for occurrence 1 and writes nothing.
    if (path == Path::RecordedChecked) {
      zor::ClearLastError();
      double v = kUntouched;
      ZkelGetResult(id_, 1, 64, &v);
      ExpectReport(u"Invalid result type.");
      EXPECT_EQ(v, kUntouched);
    }
  });
}

// The calibration x' = 2x + 10, y' = 2y on the result; positions held in world units.
class ResultUnitsTest : public ResultReadingTest {
 protected:
  // The six numbers are the two rows of the map: x' = 2 * x + 0 * y + 10 and y' = 0 * x + 2 * y +
  // 0.
  void Calibrate() {
    const ZorId calibration = calibrations_.Make(zor::AffineMap{2.0, 0.0, 10.0, 0.0, 2.0, 0.0});
    ASSERT_TRUE(zor::AttachCalibration(id_, calibration));
  }
  zkeltest::CalibrationSet calibrations_;
};

TEST_F(ResultUnitsTest, PositionsInPixelsOrWorldUnits) {
  Calibrate();
  COccurrenceRecord& r = AddOccurrence(0.9);
  r.m_positionX = 30.0;
  r.m_positionY = 40.0;
  OnBothPaths([&](Path) {
    double x = 0.0, y = 0.0;
    // With 4096 the stored world position goes back through the calibration: x = (30 - 10) / 2 =
    // 10 and y = 40 / 2 = 20. With 8192 further down it is returned as stored.
    ZkelGetResultOutputUnits(id_, 0, 13312, 4096, &x);
    ZkelGetResultOutputUnits(id_, 0, 17408, 4096, &y);
    EXPECT_DOUBLE_EQ(x, 10.0);
    EXPECT_DOUBLE_EQ(y, 20.0);
    ZkelGetResultOutputUnits(id_, 0, 13312, 8192, &x);
    ZkelGetResultOutputUnits(id_, 0, 17408, 8192, &y);
    EXPECT_DOUBLE_EQ(x, 30.0);
    EXPECT_DOUBLE_EQ(y, 40.0);
  });
}

TEST_F(ResultUnitsTest, WorldUnitsWithoutACalibrationAreReportedAndThePixelsWritten) {
  COccurrenceRecord& r = AddOccurrence(0.9);
  r.m_positionX = 7.0;
  OnBothPaths([&](Path) {
    zor::ClearLastError();
    double x = kUntouched;
    ZkelGetResultOutputUnits(id_, 0, 13312, 8192, &x);
    // The value is written in spite of the report, and both paths report it, unlike the index and
    // type checks, which only the checked path reports.
    EXPECT_EQ(x, 7.0);
    const auto report = zor::LastError();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->code, 21002);
    EXPECT_EQ(zor::ToUtf8(report->category), "Invalid operation.");
    EXPECT_EQ(zor::ToUtf8(report->message),
              "Cannot convert this result to requested output units because a calibration is not available.");
  });
}

TEST_F(ResultUnitsTest, PoseTranslationsFollowTheirFormulas) {
  Calibrate();
  COccurrenceRecord& r = AddOccurrence(0.9);
  // The matrix is [a b; -b a], a turn by 30 degrees with a scale of 1, since a * a + b * b = 1.
  const double a = std::cos(M_PI / 6.0), b = -std::sin(M_PI / 6.0);
  r.m_forward.Row(0)[0] = a;
  r.m_forward.Row(0)[1] = b;
  r.m_forward.Row(0)[2] = 10.0;
  r.m_forward.Row(1)[0] = -b;
  r.m_forward.Row(1)[1] = a;
  r.m_forward.Row(1)[2] = 20.0;
  // World (10, 20) is pixel (0, 10).
  const double px = 0.0, py = 10.0;
  OnBothPaths([&](Path) {
    double c = 0.0, d = 0.0, rc = 0.0, rd = 0.0;
    ZkelGetResultOutputUnits(id_, 0, 16387, 4096, &c);
    ZkelGetResultOutputUnits(id_, 0, 16388, 4096, &d);
    ZkelGetResultOutputUnits(id_, 0, 16403, 4096, &rc);
    ZkelGetResultOutputUnits(id_, 0, 16404, 4096, &rd);
    EXPECT_NEAR(c, px, 1e-12);
    EXPECT_NEAR(d, py, 1e-12);
    // The reverse translation is minus the inverse turn applied to the pixel translation, not to
    // the world one. With (0, 10) it gives 10 * b = -5 and -10 * a, about -8.66. The tolerance
    // takes up the rounding of the sine and cosine.
    EXPECT_NEAR(rc, -(a * px - b * py) / (a * a + b * b), 1e-12);
    EXPECT_NEAR(rd, -(a * py + b * px) / (a * a + b * b), 1e-12);
  });
}

TEST_F(ResultReadingTest, TargetEdgesNeedToHaveBeenKeptModelEdgesDoNot) {
  AddModel(new zkeltest::CTestModel());
  AddModelEdges({{2.5, 1.0}, {-2.5, 2.0}, {1.4, -1.6}});
  AddOccurrence(0.9);
  OnBothPaths([&](Path path) {
    zor::ClearLastError();
    double xs[3] = {kUntouched, kUntouched, kUntouched};
    // The general index asks for the target's edges, which this result does not hold; the same
    // type with an occurrence index below reads the edges of its model.
    ZkelGetResult(id_, kGeneral, 65, xs);
    if (path == Path::RecordedChecked) {
      ExpectReport(kTargetEdges);
      EXPECT_EQ(xs[0], kUntouched);
    }
    std::int32_t ix[4] = {-7, -7, -7, -7};
    ZkelGetResult(id_, 0, 65 + 0x10000 + kInt32, ix);
    // Edge coordinates are rounded to the nearest integer, halves away from zero: 2.5 gives 3,
    // -2.5 gives -3 and 1.4 gives 1.
    EXPECT_EQ(ix[0], 3);
    EXPECT_EQ(ix[1], -3);
    EXPECT_EQ(ix[2], 1);
    EXPECT_EQ(ix[3], -7);
    std::int32_t iy[3] = {};
    ZkelGetResult(id_, 0, 144 + kInt32, iy);
    EXPECT_EQ(iy[2], -2) << "half away from zero: -1.6 -> -2";
    float fx[3] = {};
    ZkelGetResult(id_, 0, 65 + kFloat, fx);
    EXPECT_EQ(fx[0], 2.5f);
  });
}

TEST_F(ResultReadingTest, OccurrenceValuesAreTruncatedInIntegers) {
  AddOccurrence(0.0).m_positionX = -2.7;
  OnBothPaths([&](Path) {
    std::int32_t v = 0;
    ZkelGetResult(id_, 0, 13312 + kInt32, &v);
    // The fraction is cut off towards zero, so -2.7 gives -2. Rounding, as edge coordinates get
    // it, would give -3.
    EXPECT_EQ(v, -2);
  });
}

TEST_F(ResultReadingTest, TheHostSeesTheEdgelCountOfEveryOccurrence) {
  AddModel(new zkeltest::CTestModel());
  AddModelEdges({{1.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}});
  AddModel(new zkeltest::CTestModel());
  AddModelEdges({{1.0, 1.0}, {2.0, 2.0}});
  AddOccurrence(0.9, 0);
  AddOccurrence(0.8, 1);
  zor::ClearRecordedCalls();
  double values[8] = {};
  ZkelGetResult(id_, kAll, 65, values);
  ASSERT_FALSE(zor::RecordedCalls().empty());
  // The host is told 3 + 2 = 5 edgels although the call itself is refused: an edge array is read
  // for one occurrence at a time, while the edgel counts below can be asked for all at once.
  EXPECT_EQ(zor::RecordedCalls().back().elementCount, 5);
  ExpectReport(u"Invalid index value.");

  OnBothPaths([&](Path) {
    std::int64_t counts[3] = {-1, -1, -1};
    ZkelGetResult(id_, kAll, 56 + kInt64, counts);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[2], -1);
  });
}

TEST_F(ResultReadingTest, ANullArrayIsRefusedUnlessTheHostOnlyWantsTheCount) {
  AddOccurrence(0.9);
  ZkelGetResult(id_, 0, 5120, nullptr);
  ExpectReport(u"Queued results are deprecated. Result pointer cannot be Z_NULL.");

  zor::ClearLastError();
  // With this switch the host asks only how many elements a read would give, so the null array
  // passes and the recorded call carries the count of one score.
  zor::SetElementCountWanted(true);
  zor::ClearRecordedCalls();
  ZkelGetResult(id_, Z_DEFAULT, 5120, nullptr);
  EXPECT_FALSE(zor::LastError().has_value());
  ASSERT_FALSE(zor::RecordedCalls().empty());
  EXPECT_EQ(zor::RecordedCalls().back().elementCount, 1);
}

TEST_F(ResultReadingTest, GeneralValuesAndTheirRefusals) {
  result_->SetTimedOut(true);
  OnBothPaths([&](Path path) {
    double v = kUntouched;
    ZkelGetResult(id_, kGeneral, 10, &v);
    EXPECT_EQ(v, 1.0);
    std::int64_t context = -1;
    ZkelGetResult(id_, kGeneral, 4112 + kInt64, &context);
    EXPECT_EQ(context, 0);
    if (path == Path::RecordedChecked) {
      // The output still holds the 1.0 of the time-out flag, so it is reset before checking that
      // the refused call writes nothing.
      v = kUntouched;
      // A score belongs to an occurrence, so the general index does not accept its type.
      ZkelGetResult(id_, kGeneral, 5120, &v);
      ExpectReport(u"Invalid result type.");
      EXPECT_EQ(v, kUntouched);
    }
  });
}

TEST_F(ResultReadingTest, TypeZeroOpensNoWindowWhileTheHostRefusesThem) {
  // The fixture's host refuses editor windows: the results window does not open and the read
  // reports nothing of its own (the window itself is played in the editor's tests).
  AddOccurrence(0.9);
  ZkelGetResult(id_, 0, 0, nullptr);
  EXPECT_FALSE(zor::LastError().has_value());

  // With an array the twin refuses the call.
  zor::ClearLastError();
  double v = kUntouched;
  ZkelGetResult(id_, 0, 0, &v);
  EXPECT_EQ(zor::ErrorCount(), 1);
  EXPECT_EQ(v, kUntouched);
}

}  // namespace
