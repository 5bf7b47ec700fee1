#include "engine/find_target_edges.h"

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"

namespace {

constexpr std::int64_t kNoLimit = 0x7fffffff;
constexpr std::int32_t kSourceFailed = 2;
constexpr std::int64_t kErrorNoMemory = 1;

}  // namespace

std::int64_t SmallestSourceLimit(const CLinkedList<CModelEdgeSet>& modelSets) {
  std::int64_t m = kNoLimit;
  for (auto* node = modelSets.GetFirst(); node != modelSets.GetSentinel(); node = node->next) {
    const std::int64_t limit = node->payload.sourceSettings[1];
    if (limit < m) m = limit;
  }
  return m;
}

bool PrepareFindTarget(CTargetEdgeSet& target, const CLinkedList<CModelEdgeSet>& modelSets, zor::ZorId searchBuffer,
                       CGeoSearchSettings& settings, std::int64_t& errorCode) {
  target.sourceSettings[0] = -1;
  target.sourceSettings[1] = SmallestSourceLimit(modelSets);
  target.sourceSettings[2] = -1;
  target.sourceSettings[3] = -1;
  const std::int32_t status = target.Prepare(searchBuffer, true);
  if (status == kSourceFailed) errorCode = kErrorNoMemory;
  settings.CheckDeadline();
  return status == 0 && !settings.IsTimedOut();
}
