/*
 * Picks one number that tells which code path ran, from the settings' flags or the owner system,
 * and hands it to the host.
 */
#include "engine/code_path_report.h"

#include "settings/search_settings.h"
#include "zor/settings.h"

namespace {

constexpr std::int64_t kValueThirdPath = 26;
constexpr std::int64_t kValueSecondPath = 24;
constexpr std::int64_t kValueFirstPath = 23;

}  // namespace

std::int64_t CodePathValue(const CGeoSearchSettings& settings) {
  const std::uint8_t* flags = settings.GetKindFlags();
  // Tested from the last flag to the first: with flags 0 and 2 both raised, the result is 26.
  if (flags[2] != 0) return kValueThirdPath;
  if (flags[1] != 0) return kValueSecondPath;
  if (flags[0] != 0) return kValueFirstPath;
  return zor::InquireSystem(settings.GetOwnerSystem(), zor::kSystemType);
}

void ReportCodePath(const CGeoSearchSettings& settings) {
  zor::ReportModuleControl(zor::kDefault, zor::kControlCodePath, CodePathValue(settings));
}
