/*
 * Describes the target of a find and prepares its edge set for the models searched. The smallest
 * limit among the model sets goes into the target's source settings before Prepare runs. The
 * deadline is checked afterwards, so a successful preparation still yields false once time has run
 * out.
 */
#include "engine/find_target_edges.h"

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "zor/calibration.h"

namespace {

constexpr std::int64_t kNoLimit = 0x7fffffff;
constexpr std::int32_t kSourceFailed = 2;
constexpr std::int64_t kErrorNoMemory = 1;

}  // namespace

CFindTarget DescribeFindTarget(zor::ZorId target, std::int64_t targetType) {
  CFindTarget record;
  record.id = target;
  record.kind = targetType;
  // An edge result skips this block, leaving image and size at their initial values.
  if (targetType != zor::kTypeEdgeResult) {
    record.image = DescribeImage(target);
    if (record.image.data != nullptr) {
      record.size = {static_cast<double>(record.image.width), static_cast<double>(record.image.height)};
    } else {
      record.size = InquireTargetSize(target, targetType);
    }
  }
  record.calibration = target != 0 ? zor::AttachedCalibration(target) : 0;
  return record;
}

std::int64_t SmallestSourceLimit(const CLinkedList<CModelEdgeSet>& modelSets) {
  // An empty list returns this start value unchanged.
  std::int64_t m = kNoLimit;
  for (auto* node = modelSets.GetFirst(); node != modelSets.GetSentinel(); node = node->next) {
    const std::int64_t limit = node->payload.sourceSettings[1];
    if (limit < m) m = limit;
  }
  return m;
}

bool PrepareFindTarget(CTargetEdgeSet& target, const CLinkedList<CModelEdgeSet>& modelSets, zor::ZorId searchBuffer,
                       CGeoSearchSettings& settings, std::int64_t& errorCode, const CAnyImageView& searchView) {
  target.sourceSettings[0] = -1;
  target.sourceSettings[1] = SmallestSourceLimit(modelSets);
  target.sourceSettings[2] = -1;
  target.sourceSettings[3] = -1;
  const std::int32_t status = target.Prepare(searchBuffer, true, searchView);
  // Other failures and a timeout also return false but leave errorCode as it was, so callers must
  // test the result too.
  if (status == kSourceFailed) errorCode = kErrorNoMemory;
  settings.CheckDeadline();
  return status == 0 && !settings.IsTimedOut();
}
