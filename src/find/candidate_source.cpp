/*
 * Turns evaluation reports into release thresholds and passes the evaluator's calls to the right
 * per-model source. A reported score enters through the table, is stored in the record and joins
 * the source's ratio statistics; the mean and spread of these give two factors, and the factors,
 * scaled by the model's acceptance and certainty, give the low and high thresholds. Once the
 * occurrence count reaches the limit, the low threshold comes from the drain computation instead.
 * The counts, minima and rejected mean read here are fields that this code does not update itself.
 */
#include "find/candidate_source.h"

#include <algorithm>

#include "settings/search_settings.h"
#include "models/geo_model.h"

namespace {

// The ratio factors of a source without reports. The low factor is the literal below, the double
// just under 0.4, kept as it is (1 - 0.6 computed in doubles would give 0.4 itself).
constexpr double kInitialHighFactor = 0.6;
constexpr double kInitialLowFactor = 0.39999999999999997;
// How much a factor is lowered per missing report below five.
constexpr double kMissingReportMargin = 0.2 * 0.2;
constexpr std::int64_t kSettledReports = 5;
// The score floor of the ratio of vote ratio to score.
constexpr double kLeastScore = 0.01;
// Bounds of the thresholds.
constexpr double kLeastLowThreshold = 0.05;
// Together with the gap of 0.15 this cap lets the high threshold reach 1.0 but not pass it.
constexpr double kMostLowThreshold = 0.85;
constexpr double kThresholdGap = 0.15;
// The least drain margin of confirmation mode 1.
constexpr double kLeastPlainDrainMargin = 0.5;
constexpr std::int64_t kPlainConfirmation = 1;

// With 2 reports the margin is (5 - 2) * 0.04 = 0.12; from five reports on it is 0.
double MissingReportMargin(std::int64_t count) noexcept {
  return static_cast<double>(std::max<std::int64_t>(kSettledReports - count, 0)) * kMissingReportMargin;
}

}  // namespace

// ---- CCandidateSource ------------------------------------------------------------------------

CCandidateSource::CCandidateSource(CGeoSearchSettings* settingsIn, CGeoModel* modelIn)
    : settings(settingsIn), model(modelIn) {
  limit = model != nullptr ? OccurrenceLimit(model->GetNumberOfOccurrences()) : 0;
  UpdateRatioFactors();
  // The limit and the factors must be set before this call, which reads them. Virtual dispatch
  // does not reach a derived override during construction, so the base version runs.
  CCandidateSource::UpdateThresholds();
}

void CCandidateSource::RecordScore(const CCandidateRecord* record) {
  CRunningStats& stats = ratioStats;
  if (stats.count == 0) {
    stats.minimum = kStatsEmptyMaximum;
    stats.maximum = kStatsEmptyMinimum;
  }
  // The floor keeps a zero score from dividing by zero: a vote ratio of 0.5 then counts as 50.
  stats.Add(record->voteRatio / std::max(record->score, kLeastScore));
  stats.Finish();
  UpdateRatioFactors();
  UpdateThresholds();
}

void CCandidateSource::UpdateRatioFactors() noexcept {
  if (ratioStats.count == 0) {
    lowFactor = kInitialLowFactor;
    highFactor = kInitialHighFactor;
    return;
  }
  highFactor = ratioStats.mean;
  // Mean 0.8, deviation 0.1 and 3 reports give 0.8 - 0.1 - 0.08 = 0.62. The result may be
  // negative; UpdateThresholds applies the floor.
  lowFactor = ratioStats.mean - ratioStats.standardDeviation - MissingReportMargin(ratioStats.count);
}

void CCandidateSource::UpdateThresholds() {
  const double acceptance = model != nullptr ? model->GetAcceptance() : 0.0;
  const double certainty = model != nullptr ? model->GetCertainty() : 0.0;
  // Without the second test a limit of 0, as set when there is no model, would count as reached at
  // once.
  if (occurrenceCount >= limit && limit > 0) {
    UpdateDrainThresholds();
    lowThreshold = drainHigh;
  } else if (rejectedCount >= 2) {
    lowThreshold = std::max(acceptance * lowFactor, rejectedMeanRatio);
  } else {
    lowThreshold = kLeastLowThreshold;
  }
  lowThreshold = std::max(std::min(lowThreshold, kMostLowThreshold), kLeastLowThreshold);
  // Until an accepted score is counted, the minimum is the largest double and certainty decides:
  // 0.9 * 0.6 = 0.54.
  highThreshold = std::min(certainty, minAcceptedScore) * highFactor;
  highThreshold = std::min(highThreshold, 1.0);
  // This step comes last so that the gap above the low threshold wins over the smaller product.
  highThreshold = std::max(highThreshold, lowThreshold + kThresholdGap);
}

void CCandidateSource::UpdateDrainThresholds() noexcept {
  // With no rejections the negative sentinel survives the minimum below, so drainLow ends at the
  // floor of 0.05.
  drainLow = rejectedCount > 0 ? rejectedMeanRatio : -kNoCountedValue;
  double w = 0.0;
  if (occurrenceCount > 0) {
    // Capping at 1 keeps the factor (1 - w) from going negative. With 3 reports, deviation 0.1 and
    // a least ratio of 0.5, w is 0.18 and drainHigh 0.41; confirmation mode 1 raises w to 0.5 and
    // gives 0.25.
    w = std::min(MissingReportMargin(ratioStats.count) + ratioStats.standardDeviation, 1.0);
    if (settings != nullptr && settings->GetConfirmationMode() == kPlainConfirmation) {
      w = std::max(w, kLeastPlainDrainMargin);
    }
    drainLow = std::min(drainLow, (1.0 - w) * minOccurrenceRatio);
  }
  drainLow = std::max(drainLow, kLeastLowThreshold);
  drainHigh = occurrenceCount > 0 ? (1.0 - w) * minOccurrenceRatio : -kNoCountedValue;
  drainHigh = std::max(drainHigh, drainLow);
}

// ---- CModelObjectTable -----------------------------------------------------------------------

CModelObjectTable::CModelObjectTable(CGeoSearchSettings* settingsIn, CModelPtrList* modelsIn)
    : settings(settingsIn), models(modelsIn) {}

bool CModelObjectTable::TakeNext(CCandidateRecord**, CCandidateRecord**) { return false; }

bool CModelObjectTable::TakeNextRoundRobin(CCandidateRecord** candidate, CCandidateRecord** record) {
  const std::int64_t n = objects.GetSize();
  if (n < 1) return false;
  for (std::int64_t attempt = 0; attempt < n; ++attempt) {
    const std::uint64_t i = nextModel % static_cast<std::uint64_t>(n);
    // Advancing before the source is asked makes the next call start at its successor, even when
    // this one delivers. With 3 sources and nextModel at 4, the order is 1, 2, 0.
    nextModel += 1;
    CCandidateSource* source = objects[static_cast<std::int64_t>(i)];
    if (source != nullptr && source->TakeNext(candidate, record)) return true;
  }
  return false;
}

CCandidateSource* CModelObjectTable::SourceOf(const CCandidateRecord* record) const noexcept {
  return record != nullptr ? GetObject(record->m_modelIndex) : nullptr;
}

void CModelObjectTable::BeginEvaluation() noexcept {
  for (CCandidateSource* source : objects) {
    if (source != nullptr) source->SetEvaluationActive(true);
  }
}

void CModelObjectTable::EndEvaluation() noexcept {
  for (CCandidateSource* source : objects) {
    if (source != nullptr) source->SetEvaluationActive(false);
  }
}

void CModelObjectTable::RecordScore(CCandidateRecord* record, double score) {
  CCandidateSource* source = SourceOf(record);
  if (source == nullptr) return;
  // The score must be stored first, because the source divides by the record's score.
  record->SetScore(score);
  source->RecordScore(record);
}

void CModelObjectTable::SetStatus(CCandidateRecord* record, std::uint32_t status) {
  CCandidateSource* source = SourceOf(record);
  if (source != nullptr) source->SetStatus(record, status);
}

void CModelObjectTable::MarkAbsorbed(CCandidateRecord* record, CCandidateRecord* absorbing) {
  CCandidateSource* source = SourceOf(record);
  if (source == nullptr) return;
  record->SetAbsorbingRecord(absorbing);
  source->SetStatus(record, kCandidateAbsorbed);
}

// Only the first record selects the source. A result of 0.0 can also mean that it has none.
double CModelObjectTable::CandidateDistance(const CCandidateRecord* record, const CCandidateRecord* other) {
  CCandidateSource* source = SourceOf(record);
  return source != nullptr ? source->CandidateDistance(record, other) : 0.0;
}

void CModelObjectTable::ReleaseAbsorbed(CCandidateRecord* record) {
  CCandidateSource* source = SourceOf(record);
  if (source != nullptr) source->ReleaseAbsorbed(record);
}
