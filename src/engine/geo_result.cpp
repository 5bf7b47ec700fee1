/*
 * Manages the life of a find result and the exchange of its settings. The base part owns the
 * occurrence records of the last find, and the derived part adds model copies, edge shares and the
 * target reference buffer. A find calls Reset first and AllocFindBuffer after it, because Reset
 * frees the buffer that the allocation replaces. Settings go through ControlInquire, which sorts
 * out index, type and access mode before handing a field, a validity flag and a default to
 * ExchangeDoubleSetting.
 */
#include "engine/geo_result.h"

#include "settings/warnings.h"
#include "foundation/exceptions.h"
#include "foundation/parameter.h"
#include "foundation/typed_value.h"
#include "models/geo_model.h"
#include "numerics/occurrence_record.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace {

// The target reference: a 1 x 1 8-bit image buffer for image processing on the default system.
constexpr zor::ZorInt64 kTargetReferenceAttribute = 20;
// Default of the read-only settings as the exchange reports it.
constexpr double kReadOnlyDefault = 1.0;

bool IsOnOffOrDefault(double value) {
  return value == static_cast<double>(zor::kEnable) || value == static_cast<double>(zor::kDisable) ||
         value == kValueDefaultDouble;
}

bool IsOutputUnitCode(double value) {
  return value == static_cast<double>(kOutputUnitsPixel) || value == static_cast<double>(kOutputUnitsWorld) ||
         value == static_cast<double>(kOutputUnitsWorldWhenCalibrated) || value == kValueDefaultDouble;
}

// Zero, negative values and NaN fail the first test, so they pass only if they equal the default
// marker; 0.5 passes.
bool IsDrawScale(double value) { return value > 0.0 || value == kValueDefaultDouble; }

bool IsReadOnlySetting(std::int64_t type) {
  return type == kResultContextType || type == kResultOwnerSystem || type == kResultTargetEdgesAvailable;
}

}  // namespace

// ---- CResultBase ------------------------------------------------------------------------------------

CResultBase::CResultBase() = default;

CResultBase::~CResultBase() { CResultBase::Clear(); }

void CResultBase::Clear() {
  // The array holds raw pointers, so the records are deleted before it is emptied; a second Clear
  // then finds nothing to delete.
  for (COccurrenceRecord* occurrence : m_occurrences) delete occurrence;
  m_occurrences.SetSize(0);
  m_context = 0;
  m_timedOut = 0;
}

// ---- CGeoResult -------------------------------------------------------------------------------------

CGeoResult::CGeoResult(zor::ZorId ownerSystem) : m_ownerSystem(ownerSystem) {
  m_statusWord = 0;
  for (std::int64_t type : {kResultDefineFromResult, kResultOwnerSystem, kResultContextType,
                            kResultTargetEdgesAvailable}) {
    m_explicitSettings.Add(type);
  }
}

// The base destructor only runs Clear, so the buffer and the model edges have to be released here.
CGeoResult::~CGeoResult() {
  CGeoResult::Reset();
  // The members go in reverse order: the explicit-settings list, the four target parts last to
  // first, the target edges, the model edges and the model copies; then the base part.
}

// Target edges, target parts and cache key are left alone, which lets the next find reuse them.
// Settings and context type also survive.
void CGeoResult::Reset() {
  Clear();
  m_modelCopies.SetSize(0);
  if (m_targetReference != 0) zor::FreeBuffer(m_targetReference);
  // Zeroing the identifier keeps a later Reset, such as the destructor's, from freeing the same
  // buffer twice.
  m_targetReference = 0;
  for (CSharedChainList& edges : m_modelEdges) {
    if (edges.Get() != nullptr) edges.Reset(nullptr);
  }
  m_modelEdges.SetSize(0);
  m_usableForDefinition = 0;
}

std::int64_t CGeoResult::GetContextType() { return m_contextType; }

void CGeoResult::AllocFindBuffer(zor::ZorId source, double offsetX, double offsetY) {
  m_targetReference = zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeUnsigned8,
                                          kTargetReferenceAttribute);
  // A failed allocation leaves the identifier at 0 and skips the calibration, yet the offsets
  // below are still stored.
  if (m_targetReference != 0) zor::AttachCalibration(m_targetReference, source);
  m_worldOriginOffsetX = offsetX;
  m_worldOriginOffsetY = offsetY;
}

// The field is written back whatever the status or mode. Small codes survive the trip through a
// double exactly: -9999 returns as -9999.
int CGeoResult::ExchangeIntegerSetting(std::int64_t* field, bool valid, double* value, std::int32_t mode,
                                       std::int64_t type, double defaultValue) {
  double current = static_cast<double>(*field);
  const int status =
      ExchangeDoubleSetting(this, &current, value, valid, &m_explicitSettings, mode, type, defaultValue);
  *field = DoubleToInt64(current);
  return status;
}

int CGeoResult::ControlInquire(std::int64_t type, std::int64_t index, double* value, std::int32_t mode) {
  // The index is tested first, so a read-only type with a wrong index gives kNotSupported, not
  // kReadOnly.
  if (index != kResultGeneralIndex) return kNotSupported;
  const bool control = (mode & kExchangeControl) != 0;
  if (IsReadOnlySetting(type)) {
    if (control) return kReadOnly;
    // The exchange works on a local copy, so the members behind read-only settings cannot change
    // through it.
    double current = 0.0;
    if (type == kResultContextType) current = static_cast<double>(GetContextType());
    if (type == kResultOwnerSystem) current = static_cast<double>(m_ownerSystem);
    if (type == kResultTargetEdgesAvailable) current = m_targetEdgesAvailable != 0 ? 1.0 : 0.0;
    return ExchangeDoubleSetting(this, &current, value, true, &m_explicitSettings, mode, type, kReadOnlyDefault);
  }
  // A null pointer counts as 0.0, which is no valid draw scale unless it equals the default
  // marker. The mode is not considered here, so on an inquiry the validity flag reflects whatever
  // the caller's variable holds.
  const double given = value != nullptr ? *value : 0.0;
  switch (type) {
    case kResultDrawOffsetX:
      return ExchangeDoubleSetting(this, &m_drawOffsetX, value, true, &m_explicitSettings, mode, type, 0.0);
    case kResultDrawOffsetY:
      return ExchangeDoubleSetting(this, &m_drawOffsetY, value, true, &m_explicitSettings, mode, type, 0.0);
    case kResultDrawScaleX:
      return ExchangeDoubleSetting(this, &m_drawScaleX, value, IsDrawScale(given), &m_explicitSettings, mode, type,
                                   1.0);
    case kResultDrawScaleY:
      return ExchangeDoubleSetting(this, &m_drawScaleY, value, IsDrawScale(given), &m_explicitSettings, mode, type,
                                   1.0);
    case kResultDefineFromResult:
      return ExchangeIntegerSetting(&m_defineFromResult, IsOnOffOrDefault(given), value, mode, type,
                                    static_cast<double>(zor::kDisable));
    case kResultOutputUnits:
      return ExchangeIntegerSetting(&m_outputUnits, IsOutputUnitCode(given), value, mode, type,
                                    static_cast<double>(kOutputUnitsWorldWhenCalibrated));
    default:
      return kNotSupported;
  }
}
