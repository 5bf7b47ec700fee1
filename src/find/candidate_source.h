// The candidate sources of the evaluation: CCandidateRecord, a pose candidate with its status and
// ranking values; CCandidateSource, the per-model source of records with the release thresholds
// that adapt to the outcomes reported for its records; and CModelObjectTable, the table of one
// source per model that hands candidates round robin to the candidate evaluator and forwards the
// evaluator's reports to the source of each record's model.
//
// The sources and the table are used by the thread that runs the evaluation; nothing here locks.
#pragma once

#include <cstdint>
#include <limits>

#include "find/running_stats.h"
#include "find/segment_set.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "numerics/occurrence_record.h"

class CGeoModel;
class CGeoSearchSettings;

// Statuses that the evaluator reports for a record (0: pending).
enum : std::uint32_t {
  kCandidatePending = 0,
  kCandidateCertain = 1,         // accepted at or above the model's certainty
  kCandidateWaiting = 2,         // accepted, waiting for confirmation
  kCandidateRejected = 3,        // below acceptance, or the coarse fit failed
  kCandidateAccepted = 4,        // accepted below certainty, or confirmed
  kCandidateDemoted = 5,         // a later change rejected it
  kCandidateOutOfRange = 6,      // outside the model's ranges, suspended or dropped
  kCandidateAbsorbed = 7,        // duplicates a known candidate
  kCandidateTargetRejected = 8,  // the target score is below the target acceptance
};

// The number of occurrences that stands for all of them, and the limit it gives.
inline constexpr std::int64_t kAllOccurrences = 0x40000000;
inline constexpr std::int64_t kUnlimitedOccurrences = 0x7fffffff;

// A model's number of occurrences as a limit: all of them read as 0x7fffffff.
inline std::int64_t OccurrenceLimit(std::int64_t number) noexcept {
  return number == kAllOccurrences ? kUnlimitedOccurrences : number;
}

class CCandidateRecord : public COccurrenceRecord {
 public:
  CCandidateRecord() = default;
  ~CCandidateRecord() override = default;

  void SetScore(double value) noexcept { score = value; }
  void SetAbsorbingRecord(CCandidateRecord* record) noexcept { absorbedBy = record; }

  std::uint32_t status = kCandidatePending;
  double voteRatio = 0.0;  // the ranking key while queued
  double score = 0.0;      // the score the evaluator reported
  CCandidateRecord* absorbedBy = nullptr;
};

// The largest double: no ratio or score counted yet.
inline constexpr double kNoCountedValue = std::numeric_limits<double>::max();

class CCandidateSource {
 public:
  // Every field at its construction value; the limit from the model's number of occurrences; the
  // ratio factors and thresholds of a source without reports.
  CCandidateSource(CGeoSearchSettings* settings, CGeoModel* model);
  virtual ~CCandidateSource() = default;
  CCandidateSource(const CCandidateSource&) = delete;
  CCandidateSource& operator=(const CCandidateSource&) = delete;

  virtual void SetDrainMode(bool flag) = 0;
  virtual void SetStatus(CCandidateRecord* record, std::uint32_t status) = 0;
  // Both outputs receive the record handed out.
  virtual bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) = 0;
  virtual void ReleaseAbsorbed(CCandidateRecord* absorber) = 0;
  virtual double CandidateDistance(const CCandidateRecord* a, const CCandidateRecord* b) = 0;
  virtual void UpdateQuota() = 0;
  // The release thresholds from the counts, the ratio factors and the model's acceptance and
  // certainty.
  virtual void UpdateThresholds();

  // The record's ratio of vote ratio to score joins the ratio statistics; then the ratio factors
  // and the thresholds follow. (The record's score is stored by the caller.)
  void RecordScore(const CCandidateRecord* record);
  // The ratio factors from the ratio statistics.
  void UpdateRatioFactors() noexcept;
  // The thresholds of drain mode.
  void UpdateDrainThresholds() noexcept;

  void SetEvaluationActive(bool active) noexcept { evaluationActive = active; }
  CGeoModel* GetModel() const noexcept { return model; }
  CSegmentSet& GetSimilaritySet() noexcept { return similaritySet; }

  // Fields, in order.
  CGeoSearchSettings* settings;
  CGeoModel* model;
  // [0] the fit tolerance of each pose, [1] the scale uncertainty of the fine fit, [2] an
  // integer-valued measure.
  double searchMeasures[3] = {-1.0, -1.0, -1.0};
  CSegmentSet similaritySet;
  double lowThreshold = 0.0;
  double highThreshold = 0.0;
  std::int64_t segmentCount = -1;
  std::int64_t limit = 0;
  std::int64_t certainCount = 0;     // status 1
  std::int64_t acceptedCount = 0;    // statuses 1 and 4
  std::int64_t occurrenceCount = 0;  // statuses 1, 2 and 4
  std::int64_t rejectedCount = 0;    // status 3
  double minOccurrenceRatio = kNoCountedValue;
  double minAcceptedScore = kNoCountedValue;
  double rejectedMeanRatio = 0.0;
  bool drainMode = false;
  std::int64_t quota = 0;
  CRunningStats ratioStats;
  double lowFactor = 0.0;
  double highFactor = 0.0;
  double drainLow = 0.0;
  double drainHigh = 0.0;
  bool evaluationActive = false;
};

// The models of a context, in model order.
using CModelPtrList = CLinkedList<CGeoModel*>;

class CModelObjectTable {
 public:
  // Stores both; no objects yet; drain mode off; the round robin at model 0.
  CModelObjectTable(CGeoSearchSettings* settings, CModelPtrList* models);
  // The objects are deleted with the array.
  virtual ~CModelObjectTable() = default;
  CModelObjectTable(const CModelObjectTable&) = delete;
  CModelObjectTable& operator=(const CModelObjectTable&) = delete;

  virtual void SetDrainMode(bool flag) = 0;
  // The next record to evaluate (both outputs the same record); the base has none.
  virtual bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record);

  // Forwarders to the source of the record's model (a record of no model is ignored).
  void BeginEvaluation() noexcept;
  void EndEvaluation() noexcept;
  void RecordScore(CCandidateRecord* record, double score);
  void SetStatus(CCandidateRecord* record, std::uint32_t status);
  void MarkAbsorbed(CCandidateRecord* record, CCandidateRecord* absorbing);
  double CandidateDistance(const CCandidateRecord* record, const CCandidateRecord* other);
  void ReleaseAbsorbed(CCandidateRecord* record);

  std::int64_t GetObjectCount() const noexcept { return objects.GetSize(); }
  CCandidateSource* GetObject(std::int64_t index) const noexcept {
    return index >= 0 && index < objects.GetSize() ? objects[index] : nullptr;
  }
  bool IsDrainMode() const noexcept { return drainMode; }

  // Fields, in order.
  CGeoSearchSettings* settings;
  CModelPtrList* models;
  COwnedPtrArray<CCandidateSource> objects;  // one per model, index = model index
  bool drainMode = false;
  std::uint64_t nextModel = 0;

 protected:
  // Asks the objects in turn, from the one after the last asked, until one hands out a record;
  // each object is asked at most once per call.
  bool TakeNextRoundRobin(CCandidateRecord** candidate, CCandidateRecord** record);
  // The source of a record's model, or null.
  CCandidateSource* SourceOf(const CCandidateRecord* record) const noexcept;
};
