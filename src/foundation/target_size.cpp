/*
 * Reports a target's width and height as doubles, taken from result items for an edge result and
 * from buffer inquiries for every other target type.
 */
#include "foundation/target_size.h"

#include "zor/buffers.h"
#include "zor/edges.h"

double InquireEdgeResultItem(zor::ZorId edgeResult, std::int64_t item) {
  // The item's element bits decide whether the result is received in a 64-bit integer or a double.
  const std::int64_t element = item & zor::edge::kElementMask;
  if (element == zor::edge::kElementInt64 || element == zor::edge::kElementIdentifier) {
    zor::ZorInt64 value = 0;
    // A return below 1 counts as no result and gives 0.0.
    if (zor::edge::GetResult(edgeResult, zor::edge::kWholeResult, item, &value, nullptr) < 1) return 0.0;
    return static_cast<double>(value);
  }
  double value = 0.0;
  if (zor::edge::GetResult(edgeResult, zor::edge::kWholeResult, item, &value, nullptr) < 1) return 0.0;
  return value;
}

CTargetSize InquireTargetSize(zor::ZorId target, std::int64_t targetType) {
  if (targetType == zor::kTypeEdgeResult) {
    return {InquireEdgeResultItem(target, kEdgeResultSizeX), InquireEdgeResultItem(target, kEdgeResultSizeY)};
  }
  return {static_cast<double>(zor::InquireBuffer(target, zor::kBufferSizeX)),
          static_cast<double>(zor::InquireBuffer(target, zor::kBufferSizeY))};
}
