// The inquiries the context answers from its models: edgel counts, positions, chain numbers and
// angle codes of a built edge set, the warnings of the context and its models, and the calibration
// check before every inquiry.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/control_inquire_support.h"
#include "edges/chains/edge_chain.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::CPlainModel;
using zkeltest::OnBothPaths;
using zkeltest::Path;

// Added to an inquiry type, each of these chooses the element type the answer is written in.
// Without one, the arrays of numbers below are read as doubles.
constexpr zor::ZorInt64 kInt32 = 0x3000000000LL;
constexpr zor::ZorInt64 kFloat = 0x4000000000LL;
constexpr zor::ZorInt64 kInt64 = 0x6000000000LL;

// A context with one model whose edge set is built from two chains of 3 and 2 edgels.
class EdgelTest : public ControlInquireTest {
 protected:
  // Marking the set as built at the end lets the inquiries answer from these hand-made chains, so
  // the expected edgels are known exactly: x runs 3, 4, 5 in the first chain and 7, 9 in the
  // second.
  void SetUp() override {
    ControlInquireTest::SetUp();
    m_id = NewContext();
    CGeoContext* context = Context(m_id);
    context->AppendModel(new CPlainModel());
    AddChain({{3, 1}, {4, 2}, {5, 3}}, {10, 20, 30});
    AddChain({{7, 8}, {9, 10}}, {200, 255});
    CGeoContext::CEdgeSetList& sets = context->GetFirstLevelEdgeSets();
    sets.SetCursor(sets.GetLast());
    sets.AddNew();
    CModelEdgeSet& set = context->FirstLevelEdgeSet(0);
    // The set gets raw pointers only; m_chains keeps the ownership, so the chains must stay there
    // as long as the set refers to them.
    for (auto& chain : m_chains) set.allChains.Append(chain.get());
    set.built = 1;
  }
  void TearDown() override {
    // Takes the borrowed chains out of the set before the base teardown, because m_chains destroys
    // them later with the fixture. The checks let a test end without a context or without an edge
    // set.
    if (CGeoContext* context = Context(m_id); context != nullptr && context->GetFirstLevelEdgeSets().GetCount() > 0)
      context->FirstLevelEdgeSet(0).allChains.SetSize(0, true, false);
    ControlInquireTest::TearDown();
  }
  void AddChain(std::vector<CChainIntPoint> points, std::vector<std::uint8_t> codes) {
    auto chain = std::make_unique<CEdgeChain>();
    for (const CChainIntPoint& p : points) {
      chain->intPoints.Append(p);
      // The sub-pixel position differs from the integer point, so an answer shows which list it
      // came from: the point (3, 1) becomes (3.25, 1.5), and its y reads 1.5 as a double.
      chain->points.Append(CPoint2D{static_cast<double>(p.x) + 0.25, static_cast<double>(p.y) + 0.5});
    }
    for (std::uint8_t code : codes) chain->directionCodes.Append(code);
    m_chains.push_back(std::move(chain));
  }

  zor::ZorId m_id = 0;
  std::vector<std::unique_ptr<CEdgeChain>> m_chains;
};

TEST_F(EdgelTest, CountReusesTheBuiltSet) {
  OnBothPaths([&](Path) {
    // The 3 and 2 edgels of the two chains add up to 5. Asking twice shows that the first inquiry
    // leaves the set as it was.
    EXPECT_EQ(ZkelInquire(m_id, 0, Z_EDGEL_COUNT, nullptr), 5);
    EXPECT_EQ(ZkelInquire(m_id, 0, Z_EDGEL_COUNT, nullptr), 5);
    EXPECT_EQ(Context(m_id)->FirstLevelEdgeSet(0).allChains.GetSize(), 2) << "not rebuilt";
    // With Z_SUPPORTED added, the answer is 1 for an inquiry that applies, not the count of 5.
    EXPECT_EQ(ZkelInquire(m_id, 0, Z_EDGEL_COUNT + Z_SUPPORTED, nullptr), 1);
    EXPECT_EQ(TakeReport().first, 0);
  });
}

TEST_F(EdgelTest, ChainNumbersAnglesAndPositions) {
  OnBothPaths([&](Path) {
    double chains[5] = {};
    EXPECT_EQ(ZkelInquire(m_id, 0, Z_EDGEL_CHAIN, chains), 0);
    // Each edgel gets the number of its chain, counted from 1, in the order the chains were
    // appended.
    EXPECT_EQ(std::vector<double>(chains, chains + 5), (std::vector<double>{1, 1, 1, 2, 2}));
    zor::ZorInt64 angles[5] = {};
    ZkelInquire(m_id, 0, Z_EDGEL_ANGLE + kInt64, angles);
    // The codes come back as stored, not in degrees. 200 and 255 also show that the bytes are read
    // as unsigned; as signed values they would be -56 and -1.
    EXPECT_EQ(std::vector<zor::ZorInt64>(angles, angles + 5), (std::vector<zor::ZorInt64>{10, 20, 30, 200, 255}));
    double ys[5] = {};
    ZkelInquire(m_id, 0, Z_EDGEL_POSITION_Y, ys);
    EXPECT_EQ(ys[0], 1.5);
    EXPECT_EQ(ys[4], 10.5);
  });
}

TEST_F(EdgelTest, Int32ArrayStaysInsideItsElements) {
  std::int32_t out[8];
  // The fill pattern reveals writes past the answer: five 32-bit elements must leave out[5]
  // untouched, while five doubles would run over it.
  std::memset(out, 0x5A, sizeof out);
  ZkelInquire(m_id, 0, Z_EDGEL_POSITION_X + kInt32, out);
  EXPECT_EQ(std::vector<std::int32_t>(out, out + 5), (std::vector<std::int32_t>{3, 4, 5, 7, 9}));
  std::int32_t guard = 0;
  std::memset(&guard, 0x5A, sizeof guard);
  EXPECT_EQ(out[5], guard);
  float scalar[2];
  // The same guard for a single value: a double written here would take eight bytes and spill into
  // scalar[1].
  std::memset(scalar, 0x5A, sizeof scalar);
  ZkelInquire(m_id, 0, Z_EDGEL_COUNT + kFloat, scalar);
  EXPECT_EQ(scalar[0], 5.0f);
  // The bits are copied into an integer so that the pattern is compared exactly, without going
  // through a float comparison.
  std::memcpy(&guard, &scalar[1], sizeof guard);
  std::int32_t expected = 0;
  std::memset(&expected, 0x5A, sizeof expected);
  EXPECT_EQ(guard, expected);
}

TEST_F(EdgelTest, LevelCoordinatesAreConvertedToTheImage) {
  Context(m_id)->GetSettings().SetWorkingScale(0.5);
  std::int32_t out[5] = {};
  ZkelInquire(m_id, 0, Z_EDGEL_POSITION_X + kInt32, out);
  EXPECT_EQ(out[0], 7) << "(3 + 0.5) / 0.5 - 0.5 = 6.5, rounded away from zero";
  double sub[5] = {};
  ZkelInquire(m_id, 0, Z_EDGEL_POSITION_X, sub);
  // As a double the same edgel starts from its sub-pixel x and is not rounded: 3.75 / 0.5 - 0.5 =
  // 7.0.
  EXPECT_EQ(sub[0], (3.25 + 0.5) / 0.5 - 0.5);
}

TEST_F(EdgelTest, NullOutputWritesNothingAndAnswersZero) {
  EXPECT_EQ(ZkelInquire(m_id, 0, Z_EDGEL_POSITION_X, nullptr), 0);
  EXPECT_EQ(TakeReport().first, 0);
}

// ---- Warnings ----------------------------------------------------------------------------------------

TEST_F(ControlInquireTest, WarningsOfTheModelsAndOfTheContext) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    CGeoContext* context = Context(id);
    auto* first = new CPlainModel();
    first->GetWarnings().Append(1);
    first->GetWarnings().Append(4);
    auto* second = new CPlainModel();
    second->GetWarnings().Append(4);
    second->GetWarnings().Append(9);
    context->AppendModel(first);
    context->AppendModel(second);
    context->GetSettings().AddWarning(10);

    // Code 4 is raised by both models but counts once, so {1, 4} and {4, 9} give 3 codes. The
    // context's own warning 10 is not among them.
    EXPECT_EQ(ZkelInquire(id, Z_ALL, Z_WARNING_COUNT, nullptr), 3);
    double codes[3] = {};
    ZkelInquire(id, Z_ALL, Z_WARNING_CODES, codes);
    EXPECT_EQ(std::vector<double>(codes, codes + 3), (std::vector<double>{1, 4, 9}));
    zor::ZorInt64 own[2] = {};
    EXPECT_EQ(ZkelInquire(id, 1, Z_WARNING_COUNT, nullptr), 2);
    ZkelInquire(id, 1, Z_WARNING_CODES + kInt64, own);
    EXPECT_EQ(own[0], 4);
    EXPECT_EQ(own[1], 9);
    EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_WARNING_COUNT, nullptr), 1);
    // The context has one warning, so the -1 in the second element must survive the inquiry.
    std::int32_t contextCodes[2] = {0, -1};
    ZkelInquire(id, Z_CONTEXT, Z_WARNING_CODES + kInt32, contextCodes);
    EXPECT_EQ(contextCodes[0], 10);
    EXPECT_EQ(contextCodes[1], -1);

    char narrow[64] = {};
    // For the warning texts the index argument is the warning code, not a model: 1 here and 10
    // below, though the context has only two models.
    EXPECT_EQ(ZkelInquire(id, 1, Z_WARNING_TEXT_NARROW, narrow), 0);
    EXPECT_STREQ(narrow, "Poor geometric model");
    char16_t wide[64] = {};
    ZkelInquire(id, 10, Z_WARNING_TEXT, wide);
    EXPECT_EQ(std::u16string(wide), u"Match ended because of time out.");
    EXPECT_EQ(TakeReport().first, 0);
  });
}

TEST_F(ControlInquireTest, ChangedModelCalibrationResetsAtTheNextInquiry) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  auto* model = new CPlainModel();
  model->SetCalibrated(true);  // recorded as calibrated, its image has none now
  context->AppendModel(model);
  context->SetPreprocessed(true);
  // Empties the log, so that what is read from it below was caused by the inquiry alone.
  zor::TakeChangeLog();
  // The answer is already 0 although the flag was set above: the calibration check runs before the
  // answer is taken and resets the preprocessing.
  EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_PREPROCESSED, nullptr), 0);
  EXPECT_FALSE(model->IsCalibrated()) << "the model refreshed its calibration";
  const auto log = zor::TakeChangeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].event, 2050);
  EXPECT_EQ(log[0].index, Z_CONTEXT);
  // The model's record now agrees with its image, so a second check finds no difference and logs
  // nothing.
  EXPECT_EQ(ZkelInquire(id, Z_CONTEXT, Z_PREPROCESSED, nullptr), 0);
  EXPECT_TRUE(zor::TakeChangeLog().empty()) << "consistent again";
}

}  // namespace
