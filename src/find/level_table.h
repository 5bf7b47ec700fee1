// CLevelTable: the per-level target data of the third search mode's engine. For every pyramid
// level from the last (finest) to the first (coarsest) it holds a target record (the target's
// edge set prepared at the level, the 64-bin direction code and angular spread of each target
// piece, the child buffer of the searched region) and a search slot (the level's CFindSearch, one
// state per model, and per model the candidates chosen for the next refinement). With table
// sharing every level refers to one record, prepared once per find at the last level.
//
// Levels are addressed by number; slot and record-pointer index is the level less the base (the
// settings' last level at construction). The table is used by the find's thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "find/find_search.h"
#include "foundation/grow_array.h"
#include "foundation/host_id_holder.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "zor/types.h"

class CCandidateRecord;
class CEdgeSet;
class CGeoModel;
class CGeoSearchSettings;
class CTargetEdgeSet;

using CLevelModelList = CLinkedList<CGeoModel*>;

// Per target piece of the set, in feature-list order: ((8-bit direction code) + 2) >> 2, 0..63.
void ComputePieceDirectionCodes(const CEdgeSet& set, CGrowArray<std::uint8_t>& codes);
// Per target piece its angular spread in 64-bin steps (all 0 with zeroSpread): the larger of the
// code's rounding width d1 and the angle under which the piece sees the settings' tolerance d2.
void ComputePieceAngularSpreads(const CEdgeSet& set, CGrowArray<std::uint8_t>& spreads,
                                const CGrowArray<std::uint8_t>& codes, const CGeoSearchSettings& settings,
                                bool zeroSpread);
// The rounding width of a 64-bin code: |rnd(c/4 + 1) - rnd(c/4 - 1)|, halves away from zero.
std::uint8_t PieceCodeWidth(std::uint8_t code) noexcept;
// The low byte of trunc(atan2(v, length) in 64-bin steps).
std::uint8_t PieceSightWidth(double v, double length) noexcept;

struct CLevelTargetRecord {
  CLevelTargetRecord() {
    directionCodes.SetGrowStep(1);
    angularSpreads.SetGrowStep(1);
  }
  CLevelTargetRecord(const CLevelTargetRecord&) = delete;
  CLevelTargetRecord& operator=(const CLevelTargetRecord&) = delete;
  ~CLevelTargetRecord();

  // Prepares the target's edges at the settings' working level; true at once when prepared.
  bool Prepare(zor::ZorId target, CGeoSearchSettings& settings, CLevelModelList& models, std::int64_t extractionValue);
  // A fresh edge set bound to the settings and the models replaces the held one.
  void CreateEdgeSet(CGeoSearchSettings& settings, CLevelModelList& models);
  void BuildPieceCodes(const CEdgeSet& set, const CGeoSearchSettings& settings, bool zeroSpread);
  void MakeUnprepared() noexcept {
    prepared = 0;
    preparedLevel = -1;
    originX = 0;
    originY = 0;
  }

  std::unique_ptr<CTargetEdgeSet> edgeSet;
  std::uint8_t prepared = 0;
  std::int64_t preparedLevel = -1;
  CHostBufferInfoHolder regionBuffer;
  std::int64_t originX = 0;
  std::int64_t originY = 0;
  CGrowArray<std::uint8_t> directionCodes;
  CGrowArray<std::uint8_t> angularSpreads;
};

// Turns every code by 180 degrees (c - 32 into 0..63) and reverses every piece of the set.
void ReversePieceDirections(CLevelTargetRecord& record, CEdgeSet& set);

struct CLevelSearchSlot {
  CLevelSearchSlot() = default;
  CLevelSearchSlot(const CLevelSearchSlot&) = delete;
  CLevelSearchSlot& operator=(const CLevelSearchSlot&) = delete;

  void Reset(std::int64_t modelCount);
  void CreateSearch(zor::ZorId target, const double box[4], CGeoSearchSettings* settings, CLevelModelList* models,
                    CStageRecordList* stages);
  // Lists up to limit (-1: all) untaken candidates of model m, in reverse order of taking.
  std::int64_t SelectCandidates(std::int64_t m, std::int64_t limit);
  // The next listed candidate, marked taken (2); null when the list is empty.
  CCandidateRecord* TakeNextCandidate(std::int64_t m);

  std::unique_ptr<CFindSearch> search;
  std::uint8_t created = 0;
  std::uint8_t sized = 0;
  CObjArray<CGrowArray<std::int64_t>> candidateLists;
};

class CLevelTable {
 public:
  CLevelTable(std::int64_t recordCount, std::int64_t levelCount, CGeoSearchSettings* settings, CLevelModelList* models);
  CLevelTable(const CLevelTable&) = delete;
  CLevelTable& operator=(const CLevelTable&) = delete;
  ~CLevelTable();

  void Reset();
  CFindSearch* GetSearch(std::int64_t level) const noexcept;
  CTargetEdgeSet* Get(std::int64_t level) const noexcept;
  const CGrowArray<std::uint8_t>* GetDirectionCodes(std::int64_t level) const noexcept;
  const CGrowArray<std::uint8_t>* GetAngularSpreads(std::int64_t level) const noexcept;

  // The target's edges at record level recordLevel for level L, and L's search object over them.
  bool PrepareTargetAtLevel(zor::ZorId target, std::int64_t level, std::int64_t recordLevel, CStageRecordList* stages,
                            std::int64_t extractionValue);
  // The record to prepare for level L at recordLevel: the shared one in table-sharing mode (the
  // pointers all set on it), else recordLevel's.
  CLevelTargetRecord* PrepareRecord(std::int64_t level, std::int64_t recordLevel);
  // A model's self-search over its own edge set: codes, zero spreads and L's search object.
  void PrepareLevel(CEdgeSet& set, zor::ZorId target, std::int64_t level, std::int64_t model, CStageRecordList* stages);
  // The next batch of model m's candidates of level L + 1, grouped by equal angle.
  const CGrowArray<CCandidateRecord*>& GatherCandidates(std::int64_t level, std::int64_t model, std::int64_t limit);
  void ReleaseRegionBuffers();
  void ReleaseEntry(std::int64_t model);
  std::int64_t ModelValueAtCurrentLevel(std::int64_t model) const;
  std::int64_t ModelOverflowAtCurrentLevel(std::int64_t model) const;
  // The target's size: buffer size of an image, the edge result's own size or the stored one.
  static void QueryTargetSize(zor::ZorId target, const CGeoSearchSettings& settings, std::int64_t& sizeX,
                              std::int64_t& sizeY);

  // True when every level shares one record.
  bool SharesRecords() const noexcept;
  std::int64_t GetBaseLevel() const noexcept { return m_baseLevel; }
  CLevelTargetRecord* RecordOf(std::int64_t level) const noexcept;
  CLevelSearchSlot* SlotOf(std::int64_t level) const noexcept;

 private:
  // The record each pointer starts on: its own, or the shared (first) one.
  void PointRecords();
  CModelSearchState* StateAtCurrentLevel(std::int64_t model) const;

  std::unique_ptr<CLevelSearchSlot[]> m_slots;
  std::unique_ptr<CLevelTargetRecord[]> m_records;
  CGrowArray<CLevelTargetRecord*> m_recordPointers;
  std::int64_t m_recordCount = 0;
  std::int64_t m_levelCount = 0;
  std::int64_t m_baseLevel = 0;
  CGeoSearchSettings* m_settings = nullptr;
  CLevelModelList* m_models = nullptr;
  CGrowArray<CCandidateRecord*> m_candidates;
  CGrowArray<CCandidateRecord*> m_taken;
};
