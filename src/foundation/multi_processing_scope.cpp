/*
 * Counts the live scopes, so that only the step from 0 to 1 users and the step back to 0 touch the
 * host setting.
 */
#include "foundation/multi_processing_scope.h"

#include "zor/settings.h"

std::mutex CMultiProcessingScope::s_mutex;
std::int64_t CMultiProcessingScope::s_users = 0;
zor::ZorInt64 CMultiProcessingScope::s_kept = 0;

CMultiProcessingScope::CMultiProcessingScope() {
  // Held across the host calls too, so no second holder proceeds before the setting is made.
  std::lock_guard lock(s_mutex);
  if (s_users == 0) {
    s_kept = zor::InquireHostControl(zor::kControlMultiProcessing);
    if (s_kept != zor::kEnable) zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);
  }
  ++s_users;
}

CMultiProcessingScope::~CMultiProcessingScope() {
  std::lock_guard lock(s_mutex);
  if (--s_users == 0) {
    if (zor::InquireHostControl(zor::kControlMultiProcessing) != s_kept) {
      zor::SetHostControl(zor::kControlMultiProcessing, s_kept);
    }
  }
}
