// Seeded candidates: poses known before the evaluation starts (the occurrences of a first pass at
// a coarser level, or the models' own set poses) handed to the candidate evaluator through the
// table protocol of the candidate queue. CSeedCandidateList holds one model's seeds and hands each
// out once, in the order they were added; CSeedCandidateTable holds one list per model and asks
// them round robin. A seed list has no ranking, pacing or thresholds of its own.
#pragma once

#include <cstdint>

#include "find/candidate_source.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CHostIdHolder;

// Where the position of a seed is given: target pixels (the model's position settings) or the
// search image (the occurrences of a first pass).
inline constexpr std::int64_t kSeedUnitsTargetPixels = 0x1000;
inline constexpr std::int64_t kSeedUnitsSearchImage = 0x2000;

class CSeedCandidateList : public CCandidateSource {
 public:
  // The source part with drain mode off, the reference segment (0, 0) to (100, 100) with squared
  // tolerance 2, no seeds yet and the search measures 2, 2 L and trunc(4 L + 2) for the level
  // scale L. The calibration holder may be null.
  CSeedCandidateList(CGeoSearchSettings* settings, CGeoModel* model, std::int64_t modelIndex,
                     const CHostIdHolder* calibration);
  ~CSeedCandidateList() override = default;

  void SetDrainMode(bool) override {}
  // Stores the status in the record; nothing is counted.
  void SetStatus(CCandidateRecord* record, std::uint32_t status) override;
  // The first seed not yet handed out.
  bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) override;
  void ReleaseAbsorbed(CCandidateRecord*) override {}
  double CandidateDistance(const CCandidateRecord*, const CCandidateRecord*) override { return 0.0; }
  void UpdateQuota() override {}

  // The model's own pose, unless its position is not set.
  void SeedDefaultPose();
  // The pose of an occurrence record (angle in degrees, measured the other way round).
  void SeedFromRecord(const COccurrenceRecord& record);
  // A seed at angle theta0 (radians), scale s and position (x, y) in the units given; a position
  // that the target's calibration cannot convert makes no seed.
  void SeedCandidate(double theta0, double scale, double x, double y, std::int64_t units);

  std::int64_t GetSeedCount() const noexcept { return seeds.GetSize(); }
  CCandidateRecord* GetSeed(std::int64_t index) const noexcept { return seeds[index]; }

  // Fields, in order.
  COwnedPtrArray<CCandidateRecord> seeds;
  CGrowArray<std::uint8_t> taken;  // one per seed: handed out
  std::int64_t modelIndex;
  const CHostIdHolder* calibration;  // not owned; may be null

 private:
  std::int64_t m_firstUntaken = 0;  // no seed before it is left to hand out
};

class CSeedCandidateTable : public CModelObjectTable {
 public:
  // One seed list per model of the list, in model order.
  CSeedCandidateTable(CGeoSearchSettings* settings, CModelPtrList* models, const CHostIdHolder* calibration);
  ~CSeedCandidateTable() override = default;

  void SetDrainMode(bool) override {}
  bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) override;

  // Every list seeds its model's own pose.
  void SeedDefaultPoses();
  // Each record seeds the list of its model; a record of no model of the list is skipped.
  void AddResults(const COccurrenceRecord* records, std::int64_t count);

  CSeedCandidateList* GetList(std::int64_t modelIndex) const noexcept {
    return static_cast<CSeedCandidateList*>(GetObject(modelIndex));
  }
};
