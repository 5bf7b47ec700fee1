/*
 * Turns given poses, a model's own preset pose or occurrence records, into candidate records. The
 * table holds one list per model and sends each pose to the list of its model index. There
 * SeedCandidate brings the position to the working scale and builds the forward matrix around the
 * model's reference point. The records stay in their list after being handed out, and a parallel
 * array of flags makes each go out once.
 */
#include "find/seed_candidates.h"

#include <cmath>

#include "settings/search_settings.h"
#include "foundation/host_id_holder.h"
#include "models/geo_model.h"
#include "zor/calibration.h"

namespace {

constexpr double kSeedVoteRatio = 100.0;
constexpr double kSeedReferenceEnd = 100.0;
constexpr double kSeedSquaredTolerance = 2.0;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kHalfTurnDegrees = 180.0;
constexpr double kTurnDegrees = 360.0;
// The aspect word whose seed matrix scales the first column by the aspect ratio.
constexpr std::int64_t kAspectOnColumn = 0x80000;

}  // namespace

// ---- CSeedCandidateList ----------------------------------------------------------------------

CSeedCandidateList::CSeedCandidateList(CGeoSearchSettings* settingsIn, CGeoModel* modelIn, std::int64_t index,
                                       const CHostIdHolder* calibrationIn)
    : CCandidateSource(settingsIn, modelIn), modelIndex(index), calibration(calibrationIn) {
  drainMode = false;
  similaritySet.SetReferenceSegment(0.0, 0.0, kSeedReferenceEnd, kSeedReferenceEnd);
  similaritySet.SetTolerance(kSeedSquaredTolerance);
  segmentCount = 0;
  const double level = settings->GetWorkingScale();
  searchMeasures[0] = 2.0;
  searchMeasures[1] = 2.0 * level;
  // At a working scale of 0.5 the three measures are 2, 1 and 4; the last is cut to a whole
  // number.
  searchMeasures[2] = std::trunc(4.0 * level + 2.0);
  seeds.SetGrowStep(128);
}

void CSeedCandidateList::SetStatus(CCandidateRecord* record, std::uint32_t status) { record->status = status; }

// Both outputs receive the same record. When nothing is left they stay untouched, and seeds
// appended later are still found.
bool CSeedCandidateList::TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) {
  // Seeds are handed out only here, so none before the first untaken one is left.
  for (std::int64_t i = m_firstUntaken; i < seeds.GetSize(); ++i) {
    if (taken[i] != 0) continue;
    taken[i] = 1;
    m_firstUntaken = i + 1;
    *candidate = seeds[i];
    *record = seeds[i];
    return true;
  }
  return false;
}

void CSeedCandidateList::SeedDefaultPose() {
  const double x = model->GetSearchPositionX();
  const double y = model->GetSearchPositionY();
  // One free coordinate is enough to leave the model without a seed, since a seed needs a full
  // position.
  if (x == kSearchPositionAnywhere || y == kSearchPositionAnywhere) return;
  const CModelFindValues& values = model->FindValues();
  SeedCandidate(model->GetSearchAngle(), model->GetNominalScale(), x - values.positionOffsetX,
                y - values.positionOffsetY, kSeedUnitsTargetPixels);
}

void CSeedCandidateList::SeedFromRecord(const COccurrenceRecord& record) {
  const double a = record.m_angle;
  // Changes the sense of rotation and goes from degrees to radians, keeping angles of 0 to 360
  // within half a turn: 90 becomes -90 degrees and 350 becomes 10 degrees.
  const double theta = a > kHalfTurnDegrees ? (kTurnDegrees - a) * kRadiansPerDegree : -a * kRadiansPerDegree;
  SeedCandidate(theta, record.m_scale, record.m_positionX, record.m_positionY, kSeedUnitsSearchImage);
}

void CSeedCandidateList::SeedCandidate(double theta0, double scale, double x, double y, std::int64_t units) {
  const CGeoSearchSettings& s = *settings;
  const double k = s.GetCalibratedPixelScale();
  // With a calibration, both kinds of position end in the same scaled world frame; occurrence
  // positions skip only the conversion from pixels. Without one, the units make no difference.
  if (s.GetCalibrationCarrier() != 0) {
    // The model's position settings are target pixels: into world units first. A point that the
    // calibration refuses is an unconvertible one.
    if (units == kSeedUnitsTargetPixels) {
      const zor::ZorId id = calibration != nullptr ? calibration->GetId() : 0;
      if (!zor::ConvertPoint(id, zor::kPixelToWorld, x, y, &x, &y)) x = zor::kUnconvertible;
    }
    // Tested before anything is allocated, so a refused point adds neither a seed nor a flag.
    if (x == zor::kUnconvertible) return;
    x = k * x + s.GetWorldOriginX();
    y = k * y + s.GetWorldOriginY();
  }

  auto* seed = new CCandidateRecord();
  seeds.Append(seed);
  // Grows in step with seeds, because TakeNext reads both arrays with one index.
  taken.Append(0);

  const double level = s.GetWorkingScale();
  // The seed of an occurrence carries the occurrence's scale; the model's own pose comes with the
  // nominal scale. The matrix is built from the same scale.
  const double S = scale;
  const double A = model->GetAspectRatio();
  seed->voteRatio = kSeedVoteRatio;
  seed->m_modelIndex = modelIndex;
  seed->m_angle = theta0 - model->GetReferenceAngle();
  seed->m_scale = S;
  // Scales about pixel centres, which lie on whole coordinates: 10 at a scale of 0.25 becomes 10.5
  // * 0.25 - 0.5 = 2.125.
  seed->m_positionX = (x + 0.5) * level - 0.5;
  seed->m_positionY = (y + 0.5) * level - 0.5;
  seed->m_aspectRatio = A;

  const double c = std::cos(seed->m_angle);
  const double n = std::sin(seed->m_angle);
  CPoseMatrix& m = seed->m_forward;
  double* row0 = m.Row(0);
  double* row1 = m.Row(1);
  double* row2 = m.Row(2);
  // On the column the aspect ratio stretches the model's x axis before the turn, on the row the
  // target's x axis after it. With ratio 2, scale 1 and a quarter turn the rows are (0, -1) and
  // (2, 0) in the first case, (0, -2) and (1, 0) in the second.
  if (s.GetAspectRatioMode() == kAspectOnColumn) {
    row0[0] = A * S * c;
    row0[1] = -S * n;
    row1[0] = A * S * n;
    row1[1] = S * c;
  } else {
    row0[0] = A * S * c;
    row0[1] = -A * S * n;
    row1[0] = S * n;
    row1[1] = S * c;
  }
  row2[0] = 0.0;
  row2[1] = 0.0;
  row2[2] = 1.0;

  double rx = model->GetReferenceX();
  double ry = model->GetReferenceY();
  const CModelFindValues& values = model->FindValues();
  if (values.referenceCalibrated) {
    model->ConvertPoint(zor::kPixelToWorld, rx, ry, &rx, &ry);
    rx = k * rx + values.referenceOffsetX;
    ry = k * ry + values.referenceOffsetY;
  }
  rx *= level;
  ry *= level;
  // Chooses the translation so that the reference point lands on the seed's position; the four
  // linear terms must be filled in by now. Without turn or scaling, reference (4, 2) and position
  // (10, 10) give (6, 8).
  row0[2] = seed->m_positionX - (rx * row0[0] + ry * row0[1]);
  row1[2] = seed->m_positionY - (rx * row1[0] + ry * row1[1]);
  segmentCount += 1;
}

// ---- CSeedCandidateTable ---------------------------------------------------------------------

CSeedCandidateTable::CSeedCandidateTable(CGeoSearchSettings* settingsIn, CModelPtrList* modelsIn,
                                         const CHostIdHolder* calibration)
    : CModelObjectTable(settingsIn, modelsIn) {
  const std::int64_t count = models->GetCount();
  objects.SetSize(count);
  for (std::int64_t m = 0; m < count; ++m) {
    // The list's place in the table equals its model index, which AddResults relies on to find it.
    objects[m] = new CSeedCandidateList(settings, models->PayloadAtIndex(m), m, calibration);
  }
}

bool CSeedCandidateTable::TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) {
  return TakeNextRoundRobin(candidate, record);
}

void CSeedCandidateTable::SeedDefaultPoses() {
  for (CCandidateSource* list : objects) {
    // The cast holds because the constructor fills the table with lists of this type.
    if (list != nullptr) static_cast<CSeedCandidateList*>(list)->SeedDefaultPose();
  }
}

void CSeedCandidateTable::AddResults(const COccurrenceRecord* records, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    CSeedCandidateList* list = GetList(records[i].m_modelIndex);
    // A record whose model has no list is skipped and the rest still count.
    if (list != nullptr) list->SeedFromRecord(records[i]);
  }
}
