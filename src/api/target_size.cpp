/*
 * Gives a target's width and height as doubles, taking the edge item inquiries for an edge result
 * and the buffer inquiries for any other object type.
 */
#include "api/target_size.h"

#include "zor/buffers.h"

double InquireEdgeResultItem(zor::ZorId, std::int64_t) { return 0.0; }

CTargetSize InquireTargetSize(zor::ZorId target, std::int64_t targetType) {
  if (targetType == zor::kTypeEdgeResult) {
    return {InquireEdgeResultItem(target, kEdgeResultSizeX), InquireEdgeResultItem(target, kEdgeResultSizeY)};
  }
  return {static_cast<double>(zor::InquireBuffer(target, zor::kBufferSizeX)),   // host ordinal 129
          static_cast<double>(zor::InquireBuffer(target, zor::kBufferSizeY))};
}
