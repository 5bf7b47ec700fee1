// CJobGraph: the schedule of the angle-step voting's jobs over the task slots the host granted.
// Jobs form a dependency graph; a job becomes ready once every job it depends on has finished,
// and among the ready jobs the one with the largest accumulated cost (its own cost plus that of
// everything still waiting on it) is taken first.
//
// Plain data for the dispatching thread: no lock, no thread, no host call. The tasks never touch
// the graph; they read and write only the copies of the records the dispatcher hands them.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

// One job's description and result, copied in and out by value.
struct CJobRecord {
  static constexpr std::uint32_t kVote = 0;
  static constexpr std::uint32_t kPeaks = 10;
  static constexpr std::uint32_t kIdle = 20;

  std::uint32_t kind = kIdle;
  std::int64_t identifier = 0;  // unique per kind within a graph
  std::uint32_t angleStep = 0;
  std::uint32_t stepCount = 1;
  std::uint32_t firstPiece = 0;  // a vote job covers firstPiece <= j < endPiece
  std::uint32_t endPiece = 0;
  std::uint64_t accumulator = 0;  // the host descriptor of the vote job's private accumulator
  std::int64_t maxX = 0;          // the vote box the vote job wrote
  std::int64_t maxY = 0;
  std::int64_t minX = 0;
  std::int64_t minY = 0;
  std::int64_t cost = 0;  // the job's own work weight

  // Records match by kind, identifier and cost.
  bool Matches(const CJobRecord& other) const noexcept {
    return kind == other.kind && identifier == other.identifier && cost == other.cost;
  }
};

struct CJobNode {
  CJobNode() {
    dependencies.SetGrowStep(1);
    dependents.SetGrowStep(1);
  }
  std::uint8_t done = 0;
  std::int64_t accumulatedCost = 0;
  std::int64_t pending = 0;
  std::int64_t recordIndex = -1;  // -1 while the node is being added
  CGrowArray<std::int64_t> dependencies;
  CGrowArray<std::int64_t> dependents;
};

class CJobGraph {
 public:
  // A slot table of max(1, slots) free entries. A negative count lets the table grow on demand.
  explicit CJobGraph(std::int64_t slots);

  // Adds the job after the jobs matching the dependency records; false, with the graph unchanged,
  // when one of them is not in the graph (or the graph is empty and there are dependencies).
  bool AddJob(const CJobRecord& record, const CJobRecord* dependencies, std::int64_t count);
  // Orders the ready list by ascending accumulated cost.
  void SortReadyJobs();
  // Takes the ready job of the largest accumulated cost into the free slot. False when nothing is
  // ready, the slot is busy, or the slot lies beyond a fixed slot table (the job stays ready).
  bool TakeReadyJob(std::int64_t slot, CJobRecord& out);
  // The slot's job is done with the result record; its dependents whose last dependency this was
  // become ready. False for a free slot or one beyond the table.
  bool FinishJob(std::int64_t slot, const CJobRecord& result);
  // The slot's job goes back onto the ready list with the record. False as FinishJob.
  bool ReturnJob(std::int64_t slot, const CJobRecord& record);
  // The records of the slot's job's dependencies, in dependency order; empty for a free slot.
  void CollectInputs(std::int64_t slot, CGrowArray<const CJobRecord*>& out) const;
  bool IsIdle() const noexcept { return m_ready.IsEmpty() && m_running == 0; }

  std::int64_t GetRunning() const noexcept { return m_running; }
  std::int64_t GetReadyCount() const noexcept { return m_ready.GetSize(); }
  std::int64_t GetSlotTableSize() const noexcept { return m_slotTable.GetSize(); }
  std::int64_t GetNodeCount() const noexcept { return m_nodes.GetSize(); }
  const CJobNode& GetNode(std::int64_t i) const noexcept { return m_nodes[i]; }
  // The slot's node, or -1 for a free slot or one beyond the table.
  std::int64_t SlotNode(std::int64_t slot) const noexcept;

 private:
  void AddCostToAncestors(std::int64_t cost, std::int64_t node);
  // The slot's node and its release from the slot; -1 when the slot is free or beyond the table.
  std::int64_t ReleaseSlot(std::int64_t slot, const CJobRecord& record);

  CGrowArray<std::int64_t> m_ready;
  CGrowArray<std::int64_t> m_slotTable;
  CGrowArray<CJobRecord> m_records;
  CObjArray<CJobNode> m_nodes;
  std::int64_t m_running = 0;
  std::int64_t m_slotCount = 0;
};
