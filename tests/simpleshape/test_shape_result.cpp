/*
 * Tests the result object that holds the occurrences: its general values and controls, sorting,
 * reading, drawing and saved edges. A stub occurrence answers its score to every read and logs its
 * draws and its deletion, so the log shows what the result passes on and when it lets go of an
 * occurrence. Calls go in through the public functions, partly on two call paths that differ in
 * how many arguments they check, while the C++ object behind the handle is used to fill in the
 * data. Counts of live objects before and after show that nothing is left over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shape_test_doubles.h"
#include "simpleshape/shape_result.h"
#include "support/both_paths.h"
#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "zor/edges.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

using namespace shapetest;

namespace {

// Used as an index, this addresses the values of the result as a whole instead of one occurrence.
constexpr std::int64_t kGeneral = 0x20000000;
constexpr std::int64_t kAsInt64 = 0x6000000000LL;
constexpr std::int64_t kAsDouble = 0x5000000000LL;

// An occurrence of a given score that answers its score for every result type and logs its draws.
class CTestOccurrence final : public CShapeOccurrence {
 public:
  // The log may be null for tests that do not look at it. Otherwise it must outlive the
  // occurrence, because the destructor writes to it too.
  CTestOccurrence(double score, CShapeResult* owner, std::vector<std::string>* log)
      : CShapeOccurrence(0, owner), m_log(log) {
    Values().score = score;
  }
  ~CTestOccurrence() override {
    if (m_log != nullptr) m_log->push_back("deleted " + Name());
  }
  // As the result tables do: the type field of the result type, else a double.
  void GetResult(std::int64_t resultType, CTypedValueCursor* cursor) override {
    const std::int64_t field = resultType & kTypeFieldMask;
    // A type already chosen by the caller is kept. Only an open cursor takes the type from the
    // result type, or double when that field is 0.
    if (cursor->elementType == 0) cursor->elementType = field != 0 ? field : kTypeDouble;
    cursor->WriteDouble(GetScore());
  }
  std::int64_t GetShapeType() const override { return 0x10000; }
  // The operation is logged exactly as received, which shows the bits the result adds or removes
  // on the way.
  void Draw(zor::ZorId, zor::ZorId, std::int64_t operation, std::int64_t, bool) override {
    if (m_log != nullptr) m_log->push_back("draw " + Name() + " " + std::to_string(operation));
  }
  double GetOutputScale() override { return 1.0; }
  std::shared_ptr<CControlTypeTable> GetResultTable() override { return nullptr; }
  double GetSemiMajorAxis() const override { return 0.0; }
  double GetSemiMinorAxis() const override { return 0.0; }
  // The score doubles as the name and is cut to a whole number, so tests give their occurrences
  // distinct whole scores.
  std::string Name() const { return std::to_string(static_cast<int>(GetScore())); }

 private:
  std::vector<std::string>* m_log;
};

class ShapeResultTest : public zkeltest::HostTest {
 protected:
  static CShapeResult* ResultOf(ZorId id) {
    return static_cast<CShapeResult*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id)));
  }
  // Appends in the order given and does not sort, so an index in the tests is a place in this
  // list.
  static void Fill(CShapeResult* result, std::initializer_list<double> scores, std::vector<std::string>* log) {
    for (double score : scores) result->AppendOccurrence(std::make_unique<CTestOccurrence>(score, result, log));
  }
  static std::vector<double> Scores(const CShapeResult& result) {
    std::vector<double> scores;
    for (std::int64_t i = 0; i < result.GetOccurrenceCount(); ++i) scores.push_back(result.OccurrenceAt(i)->GetScore());
    return scores;
  }
  // The message of the last report since the call, or "".
  template <class Call>
  static std::u16string ReportOf(Call&& call) {
    // Clearing first keeps a report from an earlier call from being taken for one from this call.
    zor::ClearLastError();
    call();
    const auto report = zor::LastError();
    return report ? report->message : u"";
  }
};

double GetDouble(ZorId id, std::int64_t index, std::int64_t type) {
  // The -1 remains if the call writes nothing, which sets a refused read apart from a real 0.
  double value = -1.0;
  ZkelGetResult(id, index, type | kAsDouble, &value);
  return value;
}
std::int64_t InquireInt(ZorId id, std::int64_t type) {
  std::int64_t value = -1;
  ZkelInquire(id, Z_DEFAULT, type | kAsInt64, &value);
  return value;
}

}  // namespace

TEST_F(ShapeResultTest, ANewResultAnswersItsGeneralValuesAndRefusesWhatItCannotDo) {
  zkeltest::OnBothPaths([&](zkeltest::Path path) {
    // The count is taken before the allocation and compared after the free, once for each path.
    const long objects = zor::LiveObjectCount();
    const bool checked = path == zkeltest::Path::RecordedChecked;
    const ZorId id = ZkelAllocResult(zor::kDefaultSystem, 0x10000, nullptr);
    ASSERT_NE(id, 0);
    EXPECT_EQ(GetDouble(id, kGeneral, 1009), 0.0);
    EXPECT_EQ(GetDouble(id, kGeneral, 10), 0.0);
    EXPECT_EQ(GetDouble(id, Z_DEFAULT, 4112), 0.0) << "a general value by the default index";
    EXPECT_EQ(InquireInt(id, 2679), 0);
    EXPECT_EQ(InquireInt(id, 1), 0x10000);
    EXPECT_EQ(InquireInt(id, 1300), Z_DEFAULT);
    // With Z_DEFAULT or-ed into the type the inquiry returns the default behind the setting, 1301.
    // Without it, the stored setting comes back, which is Z_DEFAULT itself until something is set.
    EXPECT_EQ(InquireInt(id, 1300 | Z_DEFAULT), 1301);

    // The control belongs to the whole result, so index 0 is refused while Z_DEFAULT and the
    // general index are accepted.
    EXPECT_EQ(ReportOf([&] { ZkelControlDouble(id, 0, 1300, 4096); }), u"Invalid index parameter.");
    EXPECT_EQ(ReportOf([&] { ZkelControlDouble(id, Z_DEFAULT, 1300, 4096); }), u"");
    EXPECT_EQ(InquireInt(id, 1300), 4096);
    EXPECT_EQ(ReportOf([&] { ZkelControlDouble(id, kGeneral, 1300, 100); }), u"Invalid control value.");
    // The refused value 100 leaves the earlier 4096 in place.
    EXPECT_EQ(InquireInt(id, 1300), 4096);
    EXPECT_EQ(ReportOf([&] { ZkelControlDouble(id, Z_DEFAULT, 1300, Z_DEFAULT); }), u"");
    EXPECT_EQ(InquireInt(id, 1300), Z_DEFAULT);

    EXPECT_EQ(ReportOf([&] { GetDouble(id, 0, 0x1400); }), u"Invalid index parameter.");
    // Asking for all occurrences of an empty result is no error, unlike asking for index 0. The
    // odd starting number shows that the buffer is left alone.
    double untouched = -7.0;
    ZkelGetResult(id, 0x40000000, 0x1400 | kAsDouble, &untouched);
    ZkelGetResult(id, Z_DEFAULT, 0x1400 | kAsDouble, &untouched);
    EXPECT_EQ(untouched, -7.0) << "an empty result writes nothing";

    struct Draw {
      std::int64_t operation;
      std::int64_t index;
      std::int64_t controlFlag;
      std::u16string message;
      // Most wrong arguments are reported only on the checking path. An index past the end is
      // reported on both, so its row sets this flag.
      bool unchecked = false;  // refused on the direct path too
    };
    // The same operation can be valid or not depending on the index: 0x4 fails with the general
    // index and with index 0 of an empty result. The last row asks for all occurrences of none,
    // which draws nothing and reports nothing.
    const Draw draws[] = {
        {0x4, kGeneral, Z_DEFAULT, u"Invalid index parameter."},
        {0x80004, kGeneral, Z_DEFAULT,
         u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find operation."},
        {0x80004, Z_DEFAULT, Z_DEFAULT,
         u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find operation."},
        {0x2, Z_DEFAULT, Z_DEFAULT, u"Invalid Operation."},
        {0x90004, Z_DEFAULT, Z_DEFAULT, u"Invalid Operation."},
        {0x10020, Z_DEFAULT, Z_DEFAULT, u"Invalid Operation."},
        {0x4, Z_DEFAULT, 5, u"Invalid ControlFlag."},
        {0x4, 0, Z_DEFAULT, u"Invalid index parameter.", true},
        {0x10064, 0x40000000, Z_DEFAULT, u""},
    };
    const ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
    for (const Draw& d : draws) {
      SCOPED_TRACE(d.operation);
      EXPECT_EQ(ReportOf([&] { ZkelDraw(zor::kDefault, id, list, d.operation, d.index, d.controlFlag); }),
                checked || d.unchecked ? d.message : u"");
    }
    zor::FreeGraphicList(list);

    EXPECT_EQ(ReportOf([&] { ZkelSaveA("result.zkv", id, Z_DEFAULT); }), u"Unable to save this object type.");
    ZkelFree(id);
    EXPECT_EQ(zor::LiveObjectCount(), objects);
  });
}

TEST_F(ShapeResultTest, OccurrencesAreSortedByScoreAndCutToTheNumber) {
  struct Case {
    std::int64_t number;
    std::vector<double> kept;
  };
  // The occurrences go in as 70, 90, 80 and come out in falling order. A number equal to the count
  // and the value 0x40000000 both keep all of them, and 0 empties the list.
  const Case cases[] = {{2, {90, 80}}, {0x40000000, {90, 80, 70}}, {3, {90, 80, 70}}, {1, {90}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The log is declared before the result so that it is destroyed after it. The result deletes
    // its remaining occurrences at the end of the scope, and they still write to the log.
    std::vector<std::string> log;
    CShapeResult result(zor::kDefaultSystem, 0x10000);
    Fill(&result, {70, 90, 80}, &log);
    result.SortAndKeep(c.number);
    EXPECT_EQ(Scores(result), c.kept);
    // The result is still alive here, so only the cut occurrences have been logged. Sorting must
    // move the pointers without destroying an occurrence, or the count would be higher.
    EXPECT_EQ(log.size(), 3 - c.kept.size()) << "the occurrences cut off are deleted";
  }
}

TEST_F(ShapeResultTest, ReadsGoToTheOccurrencesOrToTheGeneralValues) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId id = ZkelAllocResult(zor::kDefaultSystem, 0x20000, nullptr);
    CShapeResult* result = ResultOf(id);
    std::vector<std::string> log;
    Fill(result, {70, 90, 80}, &log);
    result->SetTimedOut(true);
    result->SetContextIdentifier(42);
    // There are four places for three occurrences, and the last one keeps its -1 to show that
    // nothing is written past the end.
    double all[4] = {-1, -1, -1, -1};
    ZkelGetResult(id, 0x40000000, 0x1400 | kAsDouble, all);
    EXPECT_EQ(std::vector<double>(all, all + 4), (std::vector<double>{70, 90, 80, -1})) << "in list order";
    double byDefault[3] = {};
    // For a type that belongs to occurrences the default index means all of them. For a general
    // type such as 1009 the same index means the result itself.
    ZkelGetResult(id, Z_DEFAULT, 0x1400 | kAsDouble, byDefault);
    EXPECT_EQ(byDefault[2], 80.0);
    EXPECT_EQ(GetDouble(id, 1, 0x1400), 90.0);
    EXPECT_EQ(GetDouble(id, Z_DEFAULT, 1009), 3.0);
    EXPECT_EQ(GetDouble(id, kGeneral, 10), 1.0);
    EXPECT_EQ(GetDouble(id, kGeneral, 4112), 42.0);
    EXPECT_EQ(ReportOf([&] { GetDouble(id, 3, 0x1400); }), u"Invalid index parameter.");
    EXPECT_EQ(ReportOf([&] { GetDouble(id, kGeneral, 0x1400); }),
              u"This ResultType is not available for this object type.");

    // Reset deletes the occurrences, which the log confirms, and clears the time-out flag.
    result->Reset();
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(GetDouble(id, kGeneral, 1009), 0.0);
    EXPECT_EQ(GetDouble(id, kGeneral, 10), 0.0);
    EXPECT_EQ(GetDouble(id, kGeneral, 4112), 42.0) << "the context identifier stays";
    ZkelFree(id);
  });
}

TEST_F(ShapeResultTest, ReadsInWorldUnitsWithoutACalibrationAreReportedAndNotConverted) {
  const ZorId id = ZkelAllocResult(zor::kDefaultSystem, 0x10000, nullptr);
  CShapeResult* result = ResultOf(id);
  Fill(result, {70}, nullptr);
  double value = 0.0;
  ZkelGetResultOutputUnits(id, 0, 0x1400 | kAsDouble, 8192, &value);
  EXPECT_EQ(value, 70.0) << "the value is read all the same";
  // Reads through the object directly, so that the report can be compared with the requested
  // units.
  auto read = [&](std::int64_t units) {
    CTypedValueCursor cursor(&value, kAsDouble);
    result->GetResult(0, 0x1400, units, &cursor);
  };
  EXPECT_EQ(ReportOf([&] { read(8192); }),
            u"Cannot convert this result to requested output units because a calibration is not available.");
  EXPECT_FALSE(result->ConvertsUnits());
  // Pixel units need no calibration when none is attached, so this read brings no report.
  EXPECT_EQ(ReportOf([&] { read(4096); }), u"");
  EXPECT_FALSE(result->ConvertsUnits());
  ZkelFree(id);
}

TEST_F(ShapeResultTest, DrawingGoesToTheOccurrencesInOrder) {
  const ZorId id = ZkelAllocResult(zor::kDefaultSystem, 0x10000, nullptr);
  CShapeResult* result = ResultOf(id);
  std::vector<std::string> log;
  Fill(result, {70, 90}, &log);
  const ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  // The bit 0x10000 goes along with the outline bit 0x4 here and is removed, so each occurrence
  // receives plain 4. The draw at index 1 reaches the second occurrence alone, with 0x60 passed on
  // whole as 96.
  ZkelDraw(zor::kDefault, id, list, 0x10004, Z_DEFAULT, Z_DEFAULT);
  ZkelDraw(zor::kDefault, id, list, 0x60, 1, Z_DEFAULT);
  {
    // The direct path holds until the end of the block. Without the outline bit, 0x10020 reaches
    // the occurrences unchanged as 65568.
    zkeltest::ScopedPath direct(zkeltest::Path::Direct);
    ZkelDraw(zor::kDefault, id, list, 0x10020, 0x40000000, Z_DEFAULT);  // refused on the checking path only
  }
  EXPECT_EQ(log, (std::vector<std::string>{"draw 70 4", "draw 90 4", "draw 90 96", "draw 70 65568", "draw 90 65568"}))
      << "with the outline the reference bit is dropped";
  zor::FreeGraphicList(list);
  ZkelFree(id);
}

TEST_F(ShapeResultTest, SavedTargetEdgesDrawAsOnePolylinePerChainAndGoWithTheReset) {
  const long objects = zor::LiveObjectCount();
  const ZorId image = zkeltest::MakeRectangleImage(60, 50, 20, 15, 20, 16);
  const ZorId context = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
  const ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
  ASSERT_TRUE(zor::edge::Calculate(context, image, 0, 0, 0, edges, zor::kDefault));
  const zor::ZorInt64 chains = zkeltest::ResultInt(edges, zor::edge::kItemChainCount);
  ASSERT_GT(chains, 0);
  // The points are read while the edges still belong to the test. They alternate x and y, so point
  // 2 is at positions 4 and 5.
  const std::vector<double> first = zkeltest::ChainPoints(edges, 0);

  const ZorId id = ZkelAllocResult(zor::kDefaultSystem, 0x10000, nullptr);
  CShapeResult* result = ResultOf(id);
  // The result takes the edges over, so the test does not free them itself. The object count at
  // the end confirms that Reset did.
  result->SetSavedTargetEdges(edges, 0);
  EXPECT_EQ(InquireInt(id, 2679), 1);
  const ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  // An older report would make the check after the draw fail, so it is cleared first.
  zor::ClearLastError();
  ZkelDraw(zor::kDefault, id, list, 0x80004, kGeneral, Z_DEFAULT);
  EXPECT_FALSE(zor::LastError());
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount), chains);
  const std::vector<zor::GraphicRecord> records = zor::GraphicListRecords(list);
  ASSERT_FALSE(records.empty());
  EXPECT_NEAR(static_cast<double>(records[0].x0), first[0], 1.0);
  EXPECT_NEAR(static_cast<double>(records[0].y0), first[1], 1.0);

  // An occurrence's own edges: its ranges of the saved chains, one point list each.
  Fill(result, {50}, nullptr);
  // The range picks a piece of chain 0 from point 2 on. Drawing occurrence 0 then gives one
  // graphic for this range, not one for each saved chain.
  result->OccurrenceAt(0)->EdgeRanges().Append(CShapeEdgeRange{0, 2, 6});
  const ZorId own = zor::AllocateGraphicList(zor::kDefaultSystem);
  EXPECT_EQ(ReportOf([&] { ZkelDraw(zor::kDefault, id, own, 0x80004, 0, Z_DEFAULT); }), u"");
  EXPECT_EQ(zor::InquireGraphicList(own, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount), 1);
  const std::vector<zor::GraphicRecord> piece = zor::GraphicListRecords(own);
  ASSERT_FALSE(piece.empty());
  EXPECT_NEAR(static_cast<double>(piece[0].x0), first[4], 1.0) << "the range starts at point 2";
  EXPECT_NEAR(static_cast<double>(piece[0].y0), first[5], 1.0);
  zor::FreeGraphicList(own);

  result->Reset();  // the saved edges are freed with the reset
  EXPECT_EQ(InquireInt(id, 2679), 0);
  zor::FreeGraphicList(list);
  ZkelFree(id);
  zor::edge::Free(context);
  zor::FreeBuffer(image);
  // The edges must be gone by now along with the image, context, lists and result, or the count
  // would not return to its starting value.
  EXPECT_EQ(zor::LiveObjectCount(), objects);
}
