// The context's own settings exchange: the settable context types by their rows of the setting
// table (settings/setting_table.h), the few read-only and command types the context answers
// itself, and the values every module object has.
#include <cstdint>

#include "engine/geo_context.h"
#include "foundation/sentinel_values.h"
#include "settings/setting_table.h"
#include "settings/warnings.h"
#include "foundation/exceptions.h"
#include "foundation/typed_value.h"
#include "matching/target_source_factory.h"
#include "models/geo_model.h"
#include "zor/types.h"

namespace {

constexpr double kKindGeometric = 8192.0;
constexpr double kKindGeometricControlled = 32768.0;

// Context types answered outside the table.
constexpr std::int64_t kTypeStop = 115;
constexpr std::int64_t kTypeKind = 162;
constexpr std::int64_t kTypeModelWithLabel = 229;
constexpr std::int64_t kTypeFilterValue = 301;
constexpr std::int64_t kTypeWarningCount = 305;
constexpr std::int64_t kTypeWarningCodes = 306;
constexpr std::int64_t kTypeWarningText = 307;
constexpr std::int64_t kTypeWarningTextNarrow = 0x1000000000133LL;
constexpr std::int64_t kTypeStreamSize = 5061;

// The common rule over one row of the setting table; on a change the value is stored and the
// row's effect applied.
int ExchangeSettingRow(CGeoContext& context, const CSettingSpec& row, double* value, std::int32_t mode) {
  CGeoSearchSettings& settings = context.GetSettings();
  const bool wasLimited = settings.GetActiveEdgelsLimited();
  double current = settings.ReadSetting(row);
  const bool valid = *value == kDefaultValue || settings.Accepts(row, *value);
  const int status = ExchangeDoubleSetting(&context, &current, value, valid, &context.GetExplicitSettings(), mode,
                                           row.type, settings.DefaultOf(row));
  if (status != kExchangeChanged) return status;
  settings.WriteSetting(row, current);
  context.BumpModificationStamp();
  switch (row.effect) {
    case CSettingEffect::kStamp: break;
    case CSettingEffect::kStampReset: context.ResetPreprocessing(); break;
    case CSettingEffect::kActiveEdgels:
      // Only leaving 100 from the unlimited state invalidates the search data.
      if (!wasLimited && current != 100.0) context.ResetPreprocessing();
      break;
  }
  return status;
}

}  // namespace

int CGeoContext::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  if (const CSettingSpec* row = FindSetting(type)) return ExchangeSettingRow(*this, *row, value, mode);
  const bool control = mode == kModeControl;
  switch (type) {
    case kTypeStop:
      if (control) {
        m_settings.RequestStop();
        return kDone;
      }
      if ((mode & kExchangeValidate) != 0 && *value != kDefaultValue) return kInvalidValue;
      return kDone;
    case kTypeKind:
      if (control) return kReadOnly;
      *value = m_settings.GetSearchMode() == kSearchModeGeneral ? kKindGeometric : kKindGeometricControlled;
      return kDone;
    case kTypeModelWithLabel:
      if (control) return kReadOnly;
      *value = PositionOfUserLabel(*value);
      return kDone;
    case kTypeFilterValue:
      if (control) return kReadOnly;
      *value = mode == kModeInquire ? static_cast<double>(SettingsFilterValue(m_settings)) : 0.0;
      return kDone;
    case kTypeWarningCount:
    case kTypeWarningCodes:
    case kTypeWarningText:
    case kTypeWarningTextNarrow: return control ? kReadOnly : kDone;
    case kTypeStreamSize:
      if (control) return kReadOnly;
      *value = mode == kModeInquire ? static_cast<double>(StreamSize()) : 0.0;
      return kDone;
    default: return InquireCommon(type, value, mode);
  }
}

double CGeoContext::PositionOfUserLabel(double label) {
  if (label == kDefaultValue || label == static_cast<double>(kNoUserLabel)) return -1.0;
  std::int64_t position = 0;
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next, ++position) {
    if (static_cast<double>(node->payload->GetUserLabel()) == label) return static_cast<double>(position);
  }
  return -1.0;
}

