// The context's own settings exchange: one row per settable context type (accepted values,
// default, the setting it stores and what a change does to the context), the few read-only and
// command types the context answers itself, and the values every module object has.
#include <cmath>
#include <cstdint>

#include "engine/geo_context.h"
#include "foundation/sentinel_values.h"
#include "settings/warnings.h"
#include "foundation/exceptions.h"
#include "foundation/typed_value.h"
#include "matching/target_source_factory.h"
#include "models/geo_model.h"
#include "zor/types.h"

namespace {

constexpr double kAllOccurrences = 1073741824.0;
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

constexpr std::int64_t kTypeAngleRange = 113;
constexpr std::int64_t kTypeActiveEdgels = 1719;

// What a change of a row does to the context besides storing the value.
enum class CAfter { kStamp, kStampReset, kActiveEdgels };

using CSettings = CGeoSearchSettings;

double Flag(bool on) { return on ? kEnableValue : kDisableValue; }
bool IsOnOff(double v) { return v == kEnableValue || v == kDisableValue; }
bool InRange(double v, double low, double high) { return v >= low && v <= high; }
bool InGeneralMode(const CSettings& s) { return s.GetSearchMode() == kSearchModeGeneral; }
// Integer settings keep the value truncated toward zero (saturated at the 64-bit limits).
std::int64_t Truncated(double v) { return DoubleToInt64(v); }

// One settable type. `valid` judges a value other than Z_DEFAULT; `store` takes the resulting
// value (the default after Z_DEFAULT).
struct CSettingRow {
  std::int64_t type;
  double (*defaultValue)(const CSettings&);
  bool (*valid)(const CSettings&, double);
  double (*current)(const CSettings&);
  void (*store)(CSettings&, double);
  CAfter after;
};

// The kernel width: odd widths 3 to 31 (the integer part odd, 2 < v < 32), or automatic.
bool ValidKernelWidth(double v) {
  if (v == kAutoValue) return true;
  if (!(v > 2.0 && v < 32.0)) return false;
  return (Truncated(v) & 1) != 0;
}

// Z_ACTIVE_EDGELS: the share of the edgels kept, 100 while the limit is off.
double ActiveEdgels(const CSettings& s) {
  return s.GetActiveEdgelsLimited() ? (1.0 - s.GetRemovedEdgelFraction()) * 100.0 : 100.0;
}

// clang-format off
const CSettingRow kSettingRows[] = {
    {8, [](const CSettings&) { return 2.0; }, [](const CSettings&, double v) { return InRange(v, 1, 4); },
     [](const CSettings& s) { return double(s.GetSpeed()); }, [](CSettings& s, double v) { s.SetSpeed(Truncated(v)); },
     CAfter::kStampReset},
    {31, [](const CSettings&) { return kAutoValue; }, [](const CSettings&, double v) { return InRange(v, 0, 7) || v == kAutoValue; },
     [](const CSettings& s) { return double(s.GetFirstLevel()); },
     [](CSettings& s, double v) { s.SetFirstLevel(Truncated(v)); }, CAfter::kStampReset},
    {32, [](const CSettings&) { return kAutoValue; }, [](const CSettings&, double v) { return InRange(v, 0, 7) || v == kAutoValue; },
     [](const CSettings& s) { return double(s.GetLastLevel()); },
     [](CSettings& s, double v) { s.SetLastLevel(Truncated(v)); }, CAfter::kStampReset},
    {39, [](const CSettings&) { return kDisableValue; },
     [](const CSettings& s, double v) { return v == kDisableValue || (v == kEnableValue && InGeneralMode(s)); },
     [](const CSettings& s) { return Flag(s.GetTargetCaching()); },
     [](CSettings& s, double v) { s.SetTargetCaching(v == kEnableValue); }, CAfter::kStamp},
    {53, [](const CSettings&) { return 16777312.0; },
     [](const CSettings&, double v) { return v == 16777305.0 || v == 16777312.0 || v == 16777313.0 || v == kDisableValue; },
     [](const CSettings& s) { return double(s.GetBorderValue()); },
     [](CSettings& s, double v) { s.SetBorderValue(Truncated(v)); }, CAfter::kStampReset},
    {54, [](const CSettings&) { return 128.0; }, [](const CSettings&, double v) { return InRange(v, 0, 255); },
     [](const CSettings& s) { return s.GetExtractionLevel(); }, [](CSettings& s, double v) { s.SetExtractionLevel(v); },
     CAfter::kStampReset},
    {106, [](const CSettings&) { return 2.0; }, [](const CSettings&, double v) { return InRange(v, 1, 3); },
     [](const CSettings& s) { return double(s.GetAccuracy()); },
     [](CSettings& s, double v) { s.SetAccuracy(Truncated(v)); }, CAfter::kStampReset},
    {108, [](const CSettings&) { return 50.0; }, [](const CSettings&, double v) { return InRange(v, 0, 100); },
     [](const CSettings& s) { return s.GetSmoothness(); }, [](CSettings& s, double v) { s.SetSmoothness(v); },
     CAfter::kStampReset},
    // Z_AUTO is stored as 0, and 0 reads back as Z_AUTO.
    {109, [](const CSettings&) { return kAutoValue; }, [](const CSettings&, double v) { return ValidKernelWidth(v); },
     [](const CSettings& s) { return s.GetKernelWidth() == 0 ? kAutoValue : double(s.GetKernelWidth()); },
     [](CSettings& s, double v) { s.SetKernelWidth(v == kAutoValue ? 0 : static_cast<std::uint64_t>(Truncated(v))); },
     CAfter::kStampReset},
    {111, [](const CSettings&) { return 2.0; }, [](const CSettings&, double v) { return InRange(v, 1, 4); },
     [](const CSettings& s) { return double(s.GetDetailLevel()); },
     [](CSettings& s, double v) { s.SetDetailLevel(Truncated(v)); }, CAfter::kStampReset},
    // The search-mode switch of the controlled contexts follows in ExchangeValue.
    {kTypeAngleRange, [](const CSettings& s) { return InGeneralMode(s) ? kEnableValue : kDisableValue; },
     [](const CSettings&, double v) { return IsOnOff(v); }, [](const CSettings& s) { return Flag(s.GetAngleRange()); },
     [](CSettings& s, double v) {
       s.SetAngleRange(v == kEnableValue);
       s.SetWorkingAngleRange(v == kEnableValue);
     },
     CAfter::kStampReset},
    {114, [](const CSettings&) { return kDisableValue; },
     [](const CSettings& s, double v) { return v == kDisableValue || (v == kEnableValue && InGeneralMode(s)); },
     [](const CSettings& s) { return Flag(s.GetScaleRange()); },
     [](CSettings& s, double v) {
       s.SetScaleRange(v == kEnableValue);
       s.SetWorkingScaleRange(v == kEnableValue);
     },
     CAfter::kStampReset},
    {116, [](const CSettings&) { return 1.0; }, [](const CSettings&, double v) { return v == 1.0; },
     [](const CSettings& s) { return double(s.GetSourceKind()); },
     [](CSettings& s, double v) { s.SetSourceKind(Truncated(v)); }, CAfter::kStampReset},
    {117, [](const CSettings&) { return kDisableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.GetAspectRatioRange()); },
     [](CSettings& s, double v) { s.SetAspectRatioRange(v == kEnableValue); }, CAfter::kStampReset},
    {118, [](const CSettings&) { return 524288.0; },
     [](const CSettings&, double v) { return v == 65536.0 || v == 524288.0; },
     [](const CSettings& s) { return double(s.GetAspectRatioMode()); },
     [](CSettings& s, double v) { s.SetAspectRatioMode(Truncated(v)); }, CAfter::kStampReset},
    {119, [](const CSettings&) { return kEnableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.GetPositionRange()); },
     [](CSettings& s, double v) {
       s.SetPositionRange(v == kEnableValue);
       s.SetWorkingPositionRange(v == kEnableValue);
     },
     CAfter::kStampReset},
    {121, [](const CSettings&) { return kDisableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.GetSaveTargetEdges()); },
     [](CSettings& s, double v) { s.SetSaveTargetEdges(v == kEnableValue); }, CAfter::kStamp},
    {122, [](const CSettings&) { return 262144.0; },
     [](const CSettings&, double v) { return v == 262144.0 || v == 4194304.0; },
     [](const CSettings& s) { return double(s.GetExtractionMode()); },
     [](CSettings& s, double v) { s.SetExtractionMode(static_cast<std::uint64_t>(Truncated(v))); },
     CAfter::kStampReset},
    {123, [](const CSettings&) { return 0.25; }, [](const CSettings&, double v) { return v > 0.0; },
     [](const CSettings& s) { return s.GetSegmentationTolerance(); }, [](CSettings& s, double v) { s.SetSegmentationTolerance(v); },
     CAfter::kStampReset},
    {124, [](const CSettings&) { return kEnableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.IsTableSharingOn()); },
     [](CSettings& s, double v) { s.SetTableSharingSwitch(v == kEnableValue); }, CAfter::kStampReset},
    {135, [](const CSettings&) { return kAutoValue; }, [](const CSettings&, double v) { return v >= 0.0; },
     [](const CSettings& s) { return s.GetSpeedFactorSetting(); }, [](CSettings& s, double v) { s.SetSpeedFactorSetting(v); },
     CAfter::kStamp},
    {220, [](const CSettings&) { return kDisableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.GetSharedEdges()); },
     [](CSettings& s, double v) { s.SetSharedEdges(v == kEnableValue); }, CAfter::kStamp},
    {368, [](const CSettings&) { return 8.0; }, [](const CSettings&, double v) { return v == 8.0 || v == 16.0; },
     [](const CSettings& s) { return double(s.GetFilterMode()); },
     [](CSettings& s, double v) { s.SetFilterMode(static_cast<std::uint64_t>(Truncated(v))); },
     CAfter::kStampReset},
    {400, [](const CSettings&) { return 1.0; }, [](const CSettings&, double v) { return v == 1.0 || v == 2.0; },
     [](const CSettings& s) { return s.GetGlobalPresearch() ? 2.0 : 1.0; },
     [](CSettings& s, double v) { s.SetGlobalPresearch(v == 2.0); }, CAfter::kStampReset},
    {401, [](const CSettings&) { return kEnableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.GetCorrespondenceSwitch()); },
     [](CSettings& s, double v) { s.SetCorrespondenceSwitch(v == kEnableValue); }, CAfter::kStampReset},
    {1009, [](const CSettings&) { return kAllOccurrences; }, [](const CSettings&, double v) { return v >= 0.0; },
     [](const CSettings& s) { return double(s.GetNumberOfOccurrences()); },
     [](CSettings& s, double v) { s.SetNumberOfOccurrences(Truncated(v)); }, CAfter::kStamp},
    {kTypeActiveEdgels, [](const CSettings&) { return 100.0; },
     [](const CSettings& s, double v) { return InGeneralMode(s) ? InRange(v, 0, 100) : v == 100.0; },
     &ActiveEdgels,
     [](CSettings& s, double v) {
       s.SetActiveEdgelsLimited(v != 100.0);
       s.SetRemovedEdgelFraction(1.0 - v * 0.01);
     },
     CAfter::kActiveEdgels},
    {1720, [](const CSettings&) { return kEnableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.GetChainSelection()); },
     [](CSettings& s, double v) { s.SetChainSelection(v == kEnableValue); }, CAfter::kStamp},
    {1879, [](const CSettings&) { return kDisableValue; }, [](const CSettings&, double v) { return IsOnOff(v); },
     [](const CSettings& s) { return Flag(s.GetDeprecatedAmbiguitySolving()); },
     [](CSettings& s, double v) { s.SetDeprecatedAmbiguitySolving(v == kEnableValue); }, CAfter::kStamp},
    {1880, [](const CSettings&) { return 1.0; }, [](const CSettings&, double v) { return v == 0.0 || v == 1.0; },
     [](const CSettings& s) { return double(s.GetStatisticsFunction()); },
     [](CSettings& s, double v) { s.SetStatisticsFunction(Truncated(v)); }, CAfter::kStamp},
    {2077, [](const CSettings&) { return 2000.0; }, [](const CSettings&, double v) { return v >= 0.0 || v == kDisableValue; },
     [](const CSettings& s) { return s.GetTimeout(); }, [](CSettings& s, double v) { s.SetTimeout(v); },
     CAfter::kStamp},
    {6001, [](const CSettings&) { return 1.0; }, [](const CSettings&, double v) { return InRange(v, 0.5, 2.0); },
     [](const CSettings& s) { return s.GetAspectRatio(); }, [](CSettings& s, double v) { s.SetAspectRatio(v); },
     CAfter::kStampReset},
};
// clang-format on

const CSettingRow* FindSettingRow(std::int64_t type) {
  for (const CSettingRow& row : kSettingRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// The common rule over one row; on a change the value is stored and the row's after-effect
// applied.
int ExchangeSettingRow(CGeoContext& context, const CSettingRow& row, double* value, std::int32_t mode) {
  CSettings& settings = context.GetSettings();
  const bool wasLimited = settings.GetActiveEdgelsLimited();
  double current = row.current(settings);
  const bool valid = *value == kDefaultValue || row.valid(settings, *value);
  const int status = ExchangeDoubleSetting(&context, &current, value, valid, &context.GetExplicitSettings(), mode,
                                           row.type, row.defaultValue(settings));
  if (status != kExchangeChanged) return status;
  row.store(settings, current);
  if (row.type == kTypeAngleRange) {
    const std::int64_t searchMode = settings.GetSearchMode();
    if (searchMode == kSearchModeControlled || searchMode == kSearchModeControlledAngle) {
      settings.SetSearchMode(settings.GetAngleRange() ? kSearchModeControlledAngle : kSearchModeControlled);
    }
  }
  context.BumpModificationStamp();
  switch (row.after) {
    case CAfter::kStamp: break;
    case CAfter::kStampReset: context.ResetPreprocessing(); break;
    case CAfter::kActiveEdgels:
      // Only leaving 100 from the unlimited state invalidates the search data.
      if (!wasLimited && current != 100.0) context.ResetPreprocessing();
      break;
  }
  return status;
}

}  // namespace

int CGeoContext::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  if (const CSettingRow* row = FindSettingRow(type)) return ExchangeSettingRow(*this, *row, value, mode);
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

