/*
 * Keeps a dependency graph as indexes: a node holds a job's links, pending count and summed cost,
 * its record sits in a separate array, and the slot table maps a slot to the node running in it,
 * or -1. AddJob links a job behind earlier ones, TakeReadyJob moves a node from the ready list
 * into a slot, and FinishJob or ReturnJob frees that slot, then either counts down the dependents
 * or requeues the node. Jobs are taken from the end of the ready list. AddJob does not sort that
 * list, so SortReadyJobs must run after the last AddJob and before the first take.
 */
#include "find/job_graph.h"

#include <algorithm>

CJobGraph::CJobGraph(std::int64_t slots) : m_slotCount(slots) {
  m_ready.SetGrowStep(1);
  m_slotTable.SetGrowStep(1);
  m_records.SetGrowStep(1);
  m_nodes.SetGrowStep(1);
  m_slotTable.SetSize(std::max<std::int64_t>(1, slots));
  m_slotTable.Fill(-1);
}

bool CJobGraph::AddJob(const CJobRecord& record, const CJobRecord* dependencies, std::int64_t count) {
  if (m_nodes.IsEmpty() && count > 0) return false;
  // Every dependency is found before anything changes.
  const std::int64_t existing = m_nodes.GetSize();
  CGrowArray<std::int64_t> found;
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t match = -1;
    for (std::int64_t n = 0; n < existing; ++n) {
      const CJobNode& node = m_nodes[n];
      if (node.recordIndex != -1 && m_records[node.recordIndex].Matches(dependencies[i])) {
        match = n;
        break;
      }
    }
    if (match < 0) return false;
    found.Append(match);
  }
  m_nodes.SetSize(existing + 1);
  CJobNode& node = m_nodes[existing];
  node = CJobNode();
  // A dependency listed twice gives two links and adds 2 to pending; FinishJob walks both links,
  // so the count still reaches 0.
  for (std::int64_t i = 0; i < found.GetSize(); ++i) {
    node.dependencies.Append(found[i]);
    node.pending += 1;
  }
  m_records.Append(record);
  node.recordIndex = m_records.GetSize() - 1;
  for (std::int64_t i = 0; i < found.GetSize(); ++i) m_nodes[found[i]].dependents.Append(existing);
  node.accumulatedCost += record.cost;
  for (std::int64_t i = 0; i < found.GetSize(); ++i) AddCostToAncestors(record.cost, found[i]);
  if (found.IsEmpty()) m_ready.Append(existing);
  return true;
}

// Recursion ends because a node depends only on nodes added before it. With A of cost 5, B of cost
// 3 after A and C of cost 2 after B, the sums become 10, 5 and 2.
void CJobGraph::AddCostToAncestors(std::int64_t cost, std::int64_t node) {
  // A node reached by two paths receives the cost twice.
  CJobNode& n = m_nodes[node];
  n.accumulatedCost += cost;
  for (std::int64_t i = 0; i < n.dependencies.GetSize(); ++i) AddCostToAncestors(cost, n.dependencies[i]);
}

void CJobGraph::SortReadyJobs() {
  std::stable_sort(m_ready.begin(), m_ready.end(), [this](std::int64_t a, std::int64_t b) {
    return m_nodes[a].accumulatedCost < m_nodes[b].accumulatedCost;
  });
}

std::int64_t CJobGraph::SlotNode(std::int64_t slot) const noexcept {
  if (slot < 0 || slot >= m_slotTable.GetSize()) return -1;
  return m_slotTable[slot];
}

bool CJobGraph::TakeReadyJob(std::int64_t slot, CJobRecord& out) {
  if (m_ready.IsEmpty() || slot < 0) return false;
  if (slot >= m_slotTable.GetSize()) {
    // Only a graph built without a fixed slot count grows its table; otherwise the slot does not
    // exist and the job stays ready.
    if (m_slotCount >= 0) return false;
    const std::int64_t old = m_slotTable.GetSize();
    m_slotTable.SetSize(slot + 1);
    for (std::int64_t i = old; i <= slot; ++i) m_slotTable[i] = -1;
  }
  if (m_slotTable[slot] != -1) return false;
  const std::int64_t node = m_ready[m_ready.GetSize() - 1];
  m_ready.SetSize(m_ready.GetSize() - 1, true, false);
  m_slotTable[slot] = node;
  out = m_records[m_nodes[node].recordIndex];
  m_running += 1;
  return true;
}

std::int64_t CJobGraph::ReleaseSlot(std::int64_t slot, const CJobRecord& record) {
  const std::int64_t node = SlotNode(slot);
  if (node < 0) return -1;
  m_running -= 1;
  m_slotTable[slot] = -1;
  // The new record replaces the old one for CollectInputs and for later matching in AddJob, but
  // accumulatedCost keeps the cost given at AddJob.
  m_records[m_nodes[node].recordIndex] = record;
  return node;
}

bool CJobGraph::FinishJob(std::int64_t slot, const CJobRecord& result) {
  const std::int64_t node = ReleaseSlot(slot, result);
  if (node < 0) return false;
  CJobNode& n = m_nodes[node];
  n.done = 1;
  for (std::int64_t i = 0; i < n.dependents.GetSize(); ++i) {
    CJobNode& d = m_nodes[n.dependents[i]];
    d.pending -= 1;
    if (d.pending == 0) m_ready.Append(n.dependents[i]);
  }
  if (!m_ready.IsEmpty()) SortReadyJobs();
  return true;
}

bool CJobGraph::ReturnJob(std::int64_t slot, const CJobRecord& record) {
  const std::int64_t node = ReleaseSlot(slot, record);
  if (node < 0) return false;
  // Appended last and sorted stably, the returned job is taken before ready jobs of equal cost.
  m_ready.Append(node);
  SortReadyJobs();
  return true;
}

void CJobGraph::CollectInputs(std::int64_t slot, CGrowArray<const CJobRecord*>& out) const {
  out.SetSize(0, true, false);
  const std::int64_t node = SlotNode(slot);
  if (node < 0) return;
  const CJobNode& n = m_nodes[node];
  for (std::int64_t i = 0; i < n.dependencies.GetSize(); ++i) {
    // These point into the graph's own array, so use them before another AddJob, whose append may
    // move the records.
    out.Append(&m_records[m_nodes[n.dependencies[i]].recordIndex]);
  }
}
