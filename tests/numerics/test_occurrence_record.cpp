// The occurrence record with its inquiry, and the 2-D transform builders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "matrix_builders.h"
#include "numerics/matrix.h"
#include "numerics/occurrence_record.h"

namespace {

// Pins down the numeric interface of the occurrence record: an inquiry takes a type number, a
// pointer for the answer and a mode, and returns a status. Status 0 means accepted, 5 a known type
// asked with kControl, and 2 an unknown type. The tests set fields directly and read them back
// through Ask, with pose entries coming from m_forward and m_reverse. The transform tests then
// check the builders that fill such 3 × 3 matrices and the fit of four corners to a rectangle.
constexpr std::int32_t kInquire = 64;
constexpr std::int32_t kControl = 128;
constexpr std::int32_t kSupported = 1;

double Ask(COccurrenceRecord& record, std::int64_t type) {
  // An accepted inquiry may still write nothing, as some polarity codes show; this odd start value
  // makes that visible in the caller's comparison.
  double value = -12345.0;
  EXPECT_EQ(record.Inquire(type, &value, kInquire), 0) << type;
  return value;
}

TEST(OccurrenceRecordTest, NewRecordAnswers) {
  COccurrenceRecord record;
  EXPECT_EQ(Ask(record, 5120), 0.0);
  EXPECT_EQ(Ask(record, 32784), 1.0);
  EXPECT_EQ(Ask(record, 16384), -1.0);
  EXPECT_EQ(Ask(record, 16385), 1.0);
  EXPECT_EQ(Ask(record, 16386), 0.0);
  EXPECT_EQ(Ask(record, 16406), 1.0);
  EXPECT_EQ(Ask(record, 217), 0.0);
  EXPECT_EQ(record.m_forward.Rows(), 3);
  EXPECT_EQ(record.m_reverse.Columns(), 3);
}

TEST(OccurrenceRecordTest, EveryTypeReadsItsField) {
  COccurrenceRecord r;
  r.m_modelIndex = 3;
  r.m_userLabel = 77;
  r.m_angle = 0.5;
  r.m_score = 0.875;
  r.m_targetCoverage = 0.25;
  r.m_modelCoverage = 0.75;
  r.m_fitError = 1.5;
  r.m_aspectRatio = 1.25;
  r.m_targetScore = 0.5;
  r.m_positionX = 10.0;
  r.m_positionY = 20.0;
  r.m_scale = 2.0;
  r.m_secondAspectFactor = 0.8;
  r.m_firstCounter = 11;
  r.m_secondCounter = 12;
  // Distinct entries, negated in the reverse matrix, expose a type that reads the wrong cell or
  // the wrong matrix.
  r.m_forward = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {0, 0, 1}});
  r.m_reverse = MakeMatrix({{-1, -2, -3}, {-4, -5, -6}, {0, 0, 1}});
  // Scores and coverages are answered in percent, so 0.875 reads as 87.5, while the fit error
  // stays as stored. The pose types do not run in row order: the fourth of each group, 16388 and
  // 16404, reads the end of row 1 before its first two cells.
  const struct {
    std::int64_t type;
    double value;
  } cases[] = {
      {217, 3},     {228, 77},    {2048, 0.5},    {5120, 87.5},   {5376, 25},  {5632, 75},
      {5888, 1.5},  {6001, 1.25}, {6144, 50},     {13312, 10},    {17408, 20}, {32784, 2},
      {71537, 1.25}, {530289, 0.8}, {16407, 11},  {16408, 12},
      {16385, 1},   {16386, 2},   {16387, 3},     {16388, 6},     {16389, 4},  {16390, 5},
      {16401, -1},  {16402, -2},  {16403, -3},    {16404, -6},    {16405, -4}, {16406, -5},
  };
  for (const auto& c : cases) EXPECT_EQ(Ask(r, c.type), c.value) << c.type;
}

TEST(OccurrenceRecordTest, PolarityCodes) {
  COccurrenceRecord r;
  const struct {
    std::int64_t code;
    double value;
  } known[] = {{0, -1.0}, {1, 4.0}, {3, 285212672.0}, {4, 285212672.0}};
  for (const auto& c : known) {
    r.m_polarity = c.code;
    EXPECT_EQ(Ask(r, 16384), c.value);
  }
  // These codes have no answer: the status is still 0, but the caller's value is left as it was.
  for (std::int64_t code : {2, 5}) {
    r.m_polarity = code;
    double value = 42.0;
    EXPECT_EQ(r.Inquire(16384, &value, kInquire), 0);
    EXPECT_EQ(value, 42.0);
  }
}

TEST(OccurrenceRecordTest, ModesAndUnsupportedTypes) {
  COccurrenceRecord r;
  r.m_score = 0.5;
  for (std::int64_t type : {5120, 217, 16385, 16384}) {
    double value = 42.0;
    EXPECT_EQ(r.Inquire(type, &value, kControl), 5) << type;
    // kSupported only asks whether the type is known, so it succeeds without writing a value.
    EXPECT_EQ(r.Inquire(type, &value, kSupported), 0) << type;
    EXPECT_EQ(value, 42.0);
  }
  // 16391 and 16400 border the two groups of pose types. The last entry equals 16385 in its low 16
  // bits and must still be refused, although 71537, which is 6001 + 0x10000, is a valid type.
  for (std::int64_t type : {16400, 16391, 0, 5121, 16385 + 0x10000}) {
    for (std::int32_t mode : {kInquire, kControl, kSupported}) {
      double value = 42.0;
      EXPECT_EQ(r.Inquire(type, &value, mode), 2) << type;
      EXPECT_EQ(value, 42.0);
    }
  }
  // A plain CObjectRoot refuses even a type the record knows.
  CObjectRoot root;
  EXPECT_EQ(root.Inquire(5120, nullptr, kInquire), 2);
}

TEST(OccurrenceRecordTest, ResetAssignmentAndCopy) {
  COccurrenceRecord r;
  r.m_statusWord = 9;
  r.m_modelIndex = 2;
  r.m_userLabel = 5;
  r.m_firstCounter = 7;
  r.m_score = 0.9;
  r.m_polarity = 1;
  CMatrix translation(CMatrix::IdentityTag{}, 3);
  translation.SetTransform2D(5, false, 10.0, 20.0);
  r.m_forward = translation;
  EXPECT_EQ(Ask(r, 16388), 20.0);
  r.m_reverse.Fill(3.0);

  COccurrenceRecord assigned;
  assigned = r;
  const COccurrenceRecord copied(r);
  // The cast gives both list entries one pointer type, without which the element type could not be
  // deduced.
  for (const COccurrenceRecord* c : {static_cast<const COccurrenceRecord*>(&assigned), &copied}) {
    EXPECT_EQ(c->m_statusWord, 9);
    EXPECT_EQ(c->m_modelIndex, 2);
    EXPECT_EQ(c->m_firstCounter, 7);
    EXPECT_EQ(c->m_score, 0.9);
    EXPECT_EQ(c->m_polarity, 1);
    EXPECT_EQ(c->m_forward.Row(0)[2], 10.0);
    EXPECT_EQ(c->m_reverse.Row(2)[2], 3.0);
    EXPECT_NE(c->m_forward.Data(), r.m_forward.Data());
  }
  // Assignment keeps the target's own behaviour (its inquiry still answers as a record).
  EXPECT_EQ(Ask(assigned, 5120), 90.0);
  // Index 5 counts along the rows: 1·3 + 2, the y translation.
  EXPECT_EQ(*assigned.PoseElement(5), 20.0);

  // Reset clears the results and puts both matrices back to the identity.
  r.Reset();
  EXPECT_EQ(r.m_score, 0.0);
  EXPECT_EQ(r.m_scale, 1.0);
  EXPECT_EQ(r.m_polarity, 0);
  EXPECT_EQ(r.m_forward.Row(0)[2], 0.0);
  EXPECT_EQ(r.m_reverse.Row(0)[0], 1.0);
  EXPECT_EQ(r.m_reverse.Row(2)[2], 1.0);
  EXPECT_EQ(r.m_modelIndex, 2);  // identity of the occurrence stays
  EXPECT_EQ(r.m_userLabel, 5);
  EXPECT_EQ(r.m_firstCounter, 7);
}

TEST(Transform2DTest, KindsAndComposition) {
  CMatrix m;
  m.SetTransform2D(1, false, 90.0, 0.0);
  // The cosine of 90° computed in double is not quite 0, and the exact comparison below needs that
  // very value.
  const double c90 = 6.123233995736766e-17;
  const CMatrix rotation = MakeMatrix({{c90, 1, 0}, {-1, c90, 0}, {0, 0, 1}});
  for (std::int64_t k = 0; k < 9; ++k) EXPECT_EQ(m.Data()[k], rotation.Data()[k]) << k;

  // All kinds get the parameters 2 and 3. Kinds 3 and 4 use only the first, negated, in one
  // off-diagonal cell.
  const struct {
    std::int32_t kind;
    double expected[6];
  } kinds[] = {
      {0, {1, 0, 0, 0, 1, 0}},  {2, {2, 0, 0, 0, 3, 0}},  {3, {1, -2, 0, 0, 1, 0}},
      {4, {1, 0, 0, -2, 1, 0}}, {5, {1, 0, 2, 0, 1, 3}},
  };
  for (const auto& k : kinds) {
    CMatrix t(2, 2);  // any earlier shape: re-shaped to 3 × 3
    t.SetTransform2D(k.kind, false, 2.0, 3.0);
    ASSERT_EQ(t.Rows(), 3);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(t.Data()[e], k.expected[e]) << k.kind << " " << e;
    EXPECT_EQ(At(t, 2, 0), 0.0);
    EXPECT_EQ(At(t, 2, 2), 1.0);
  }

  // An unknown kind sets only the last row.
  CMatrix other = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  other.SetTransform2D(-1, false, 0.0, 0.0);
  EXPECT_EQ(At(other, 1, 2), 6.0);
  EXPECT_EQ(At(other, 2, 0), 0.0);
  EXPECT_EQ(At(other, 2, 2), 1.0);

  // Composing a translation onto the rotation: P·T, so (0, 0) goes to (cos 90°, -1).
  m.SetTransform2D(5, true, 1.0, 0.0);
  // The opposite order, T·P, would leave (1, 0) in the last column.
  EXPECT_EQ(At(m, 0, 2), c90);
  EXPECT_EQ(At(m, 1, 2), -1.0);
  EXPECT_EQ(At(m, 2, 2), 1.0);
}

TEST(Transform2DTest, FitQuadToRectangle) {
  // Four corners come first as x, y pairs, then two opposite corners of the target rectangle. A 2
  // × 1 quad onto 4 × 2 gives a scale of 2 on both axes.
  double corners[12] = {0, 0, 2, 0, 2, 1, 0, 1, 0, 0, 4, 2};
  CMatrix a;
  CVector t(2);
  double cx = 0.0;
  double cy = 0.0;
  EXPECT_EQ(a.FitQuadToRectangle(corners, t, &cx, &cy), 0);
  EXPECT_EQ(a.Rows(), 2);
  EXPECT_EQ(a.Columns(), 2);
  EXPECT_EQ(At(a, 0, 0), 2.0);
  EXPECT_EQ(At(a, 0, 1), 0.0);
  EXPECT_EQ(At(a, 1, 0), 0.0);
  EXPECT_EQ(At(a, 1, 1), 2.0);
  EXPECT_EQ(t[0], 0.0);
  EXPECT_EQ(t[1], 0.0);
  EXPECT_EQ(cx, 1.0);
  EXPECT_EQ(cy, 0.5);
  // The quad's centre is subtracted from the rectangle too, 4 - 1 = 3, so the array must be filled
  // again before another fit.
  EXPECT_EQ(corners[10], 3.0);  // the input is left centred

  // A translated square onto a rectangle: the map takes every corner to its target.
  double shifted[12] = {10, 10, 11, 10, 11, 11, 10, 11, 0, 0, 2, 3};
  EXPECT_EQ(a.FitQuadToRectangle(shifted, t), 0);
  const double p[4][2] = {{10, 10}, {11, 10}, {11, 11}, {10, 11}};
  const double q[4][2] = {{0, 0}, {2, 0}, {2, 3}, {0, 3}};
  for (int k = 0; k < 4; ++k) {
    // Scales 2 and 3 with corner (10, 10) going to (0, 0) imply a translation of about (-20, -30).
    EXPECT_NEAR(At(a, 0, 0) * p[k][0] + At(a, 0, 1) * p[k][1] + t[0], q[k][0], 1e-12);
    EXPECT_NEAR(At(a, 1, 0) * p[k][0] + At(a, 1, 1) * p[k][1] + t[1], q[k][1], 1e-12);
  }

  // Collinear corners are degenerate: A and the translation stay.
  double line[12] = {0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1};
  // A successful fit would reshape this 1 × 1 matrix to 2 × 2, so its row count shows whether it
  // was touched.
  CMatrix kept = MakeMatrix({{5}});
  t[0] = 7.0;
  EXPECT_EQ(kept.FitQuadToRectangle(line, t), 2);
  EXPECT_EQ(kept.Rows(), 1);
  EXPECT_EQ(t[0], 7.0);
}

}  // namespace
