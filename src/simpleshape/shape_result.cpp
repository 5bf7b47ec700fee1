/*
 * Keeps the outcome of one find and serves it for reading and drawing. A find empties the object
 * with Reset, appends occurrences, sorts and trims them, and may hand over an edge result that is
 * freed here. Reads pass through GetResult, which fixes the unit conversion first, and then go
 * either to the occurrences or to a parameter table for the general values. Drawing goes to the
 * occurrences too, except for target edges, which come from the saved edge result. The
 * occurrences' edge ranges index into that edge result, so both must stem from the same find.
 */
#include "simpleshape/shape_result.h"

#include <algorithm>
#include <vector>

#include "foundation/control_type_table.h"
#include "foundation/exceptions.h"
#include "foundation/grow_array.h"
#include "foundation/output_units.h"
#include "foundation/validators.h"
#include "simpleshape/shape_class_tables.h"
#include "simpleshape/shape_occurrence_edges.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/graphics.h"

namespace {

// Settings of a result.
constexpr std::int64_t kSettingOutputUnits = 1300;
constexpr std::int64_t kSettingContextKind = 1;
constexpr std::int64_t kSettingTargetEdgesSaved = 2679;
// General values of a result.
constexpr std::int64_t kGeneralNumber = 1009;
constexpr std::int64_t kGeneralTimedOut = 10;
constexpr std::int64_t kGeneralContextIdentifier = 4112;

constexpr std::int64_t kValidatorOutputUnits = 2;  // 1301, 4096, 8192
constexpr std::int64_t kOccurrenceGrowStep = 16;

// Bits of a drawing operation.
constexpr std::int64_t kDrawOutline = 0x4;
constexpr std::int64_t kDrawBox = 0x20;
constexpr std::int64_t kDrawMarker = 0x40;
constexpr std::int64_t kDrawWithReference = 0x10000;
constexpr std::int64_t kDrawEdges = 0x80000;
constexpr std::int64_t kDrawTargetEdges = kDrawOutline | kDrawEdges;

// The calibration inquiry that answers the calibration associated with an object.
constexpr zor::ZorInt64 kCalibrationOfObject = 4;

// ThrowSelf must not return: the attribute tells callers such as CheckedOccurrenceIndex that
// nothing after a raise runs.
template <class Error>
[[noreturn]] void Raise() {
  Error::Prototype().ThrowSelf();
}

bool IsGeneralValue(std::int64_t bareType) {
  return bareType == kGeneralNumber || bareType == kGeneralTimedOut || bareType == kGeneralContextIdentifier;
}

// The result type without its +Z_TYPE_, +Z_SUPPORTED and +Z_AVAILABLE flags.
std::int64_t BareResultType(std::int64_t resultType) {
  return resultType & ~(kTypeFieldMask | kFlagAvailable | kFlagSupported);
}

void ThrowUnlessNoThrow(const CControlTypeTable& table, const CReportableException* error) {
  if (error != nullptr && !table.NoThrow()) error->ThrowSelf();
}

}  // namespace

CShapeResult::CShapeResult(zor::ZorId ownerSystem, std::int64_t contextKind)
    : CShapeObjectBase(ownerSystem), m_contextKind(contextKind) {
  m_occurrences.SetGrowStep(kOccurrenceGrowStep);
  m_occurrences.SetGrowMultiplier(2);
  m_occurrences.Reserve(kOccurrenceGrowStep);
  SettingsTable()->ForEachParameter(this);
  GeneralTable();
}

CShapeResult::~CShapeResult() { FreeSavedTargetEdges(); }

// ---- Tables ----------------------------------------------------------------------------------------

std::shared_ptr<CControlTypeTable> CShapeResult::SettingsTable() {
  CShapeTableRecipe recipe;
  recipe.kind = CControlTypeTable::kKindControl;
  recipe.registerParameters = [this](CControlTypeTable* table) { RegisterSettings(table); };
  return CShapeClassTables::Acquire(ShapeTable::kResultSettings, recipe);
}

std::shared_ptr<CControlTypeTable> CShapeResult::GeneralTable() {
  CShapeTableRecipe recipe;
  recipe.kind = CControlTypeTable::kKindResult;
  recipe.registerParameters = [this](CControlTypeTable* table) { RegisterGeneralValues(table); };
  return CShapeClassTables::Acquire(ShapeTable::kResultGeneral, recipe);
}

void CShapeResult::RegisterSettings(CControlTypeTable* table) {
  RegisterOwnerSystemParameter(table);
  table->Register(kSettingOutputUnits,
                  new CInt64MemberParameter(kNotSaved, kParamReadable | kParamWritable | kParamResettable,
                                            CAccessCall::None(), AllowedValueLists(kValidatorOutputUnits),
                                            kOutputUnitsFollowCalibration, MemberOffset(this, &m_outputUnits),
                                            CChangeCall<std::int64_t>::None()));
  auto readOnly = [&](std::int64_t type, std::int64_t* field) {
    table->Register(type, new CInt64FieldParameter(kNotSaved, kParamReadable, CAccessCall::None(), nullptr,
                                                   0, MemberOffset(this, field), CChangeCall<std::int64_t>::None()));
  };
  readOnly(kSettingContextKind, &m_contextKind);
  readOnly(kSettingTargetEdgesSaved, &m_targetEdgesSaved);
}

void CShapeResult::RegisterGeneralValues(CControlTypeTable* table) {
  // The count has no field of its own: the getter asks the occurrence list at each read, so it
  // cannot drift from the list.
  table->Register(kGeneralNumber,
                  new CInt64AccessorParameter(kNotSaved, kParamReadable, CAccessCall::None(), nullptr, 0,
                                              CGetterCall::SimpleMember<&CShapeResult::OccurrenceCountValue>(),
                                              CSetterCall::Absent(), CResetCall::None()));
  auto readOnly = [&](std::int64_t type, std::int64_t* field) {
    table->Register(type, new CInt64FieldParameter(kNotSaved, kParamReadable, CAccessCall::None(), nullptr,
                                                   0, MemberOffset(this, field), CChangeCall<std::int64_t>::None()));
  };
  readOnly(kGeneralTimedOut, &m_timedOut);
  readOnly(kGeneralContextIdentifier, &m_contextIdentifier);
}

// ---- Settings --------------------------------------------------------------------------------------

std::int64_t CShapeResult::Control(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode) {
  if (index != kValueDefault && index != kShapeResultGeneral) Raise<xGeneric::CInvalidIndex>();
  SettingsTable()->ControlDouble(mode, this, controlType, value);
  return 0;
}

std::int64_t CShapeResult::Inquire(std::int64_t index, std::int64_t inquireType, CTypedValueCursor* cursor) {
  if (index != kValueDefault && index != kShapeResultGeneral) Raise<xGeneric::CInvalidIndex>();
  const std::shared_ptr<CControlTypeTable> table = SettingsTable();
  ThrowUnlessNoThrow(*table, table->Inquire(this, inquireType, cursor));
  return 0;
}

// ---- What the find does ----------------------------------------------------------------------------

void CShapeResult::FreeSavedTargetEdges() noexcept {
  // Zero means nothing is held; clearing the identifier afterwards makes a repeated call do
  // nothing and keeps the destructor from freeing it twice.
  if (m_savedTargetEdges != 0) zor::edge::Free(m_savedTargetEdges);
  m_savedTargetEdges = 0;
}

void CShapeResult::Reset() {
  // The output units and the context identifier are left as they are; what goes is what the last
  // find stored.
  FreeSavedTargetEdges();
  m_savedTargetCalibration = 0;
  m_targetEdgesSaved = 0;
  m_occurrences.SetSize(0);
  m_timedOut = 0;
}

void CShapeResult::SortAndKeep(std::int64_t number) {
  const std::int64_t count = m_occurrences.GetSize();
  if (count > 1) {
    CShapeOccurrence** first = m_occurrences.GetData();
    // The stable sort leaves occurrences of equal score in the order they were appended: scores
    // 70, 90, 70 become 90 and then the two 70s, first one first.
    std::stable_sort(first, first + count, [](const CShapeOccurrence* a, const CShapeOccurrence* b) {
      return a->GetScore() > b->GetScore();
    });
  }
  if (number == kShapeResultAll || number >= count) return;
  // The occurrences beyond the number are destroyed with their entries; 0 releases the list.
  const std::int64_t kept = number < 0 ? 0 : number;
  // With 5 occurrences and a number of 2, entries 2, 3 and 4 are deleted. Each slot is nulled so
  // that the shrink below never meets a pointer to a destroyed occurrence.
  for (std::int64_t i = kept; i < count; ++i) {
    delete m_occurrences[i];
    m_occurrences[i] = nullptr;
  }
  m_occurrences.SetSize(kept);
}

void CShapeResult::AppendOccurrence(std::unique_ptr<CShapeOccurrence> occurrence) {
  // Ownership is released only after the append: if Append throws, the unique_ptr still destroys
  // the occurrence.
  m_occurrences.Append(occurrence.get());
  occurrence.release();
}

void CShapeResult::SetSavedTargetEdges(zor::ZorId edges, zor::ZorId calibration) noexcept {
  // The held result is freed before the new one is stored, so the caller must pass an identifier
  // other than the one held. Zero is accepted and leaves the saved flag at 0.
  FreeSavedTargetEdges();
  m_savedTargetEdges = edges;
  m_savedTargetCalibration = calibration;
  m_targetEdgesSaved = edges != 0 ? 1 : 0;
}

// ---- Reading ---------------------------------------------------------------------------------------

zor::ZorId CShapeResult::GetCalibration() const {
  return zor::InquireCalibration(GetObjectId(), kCalibrationOfObject);
}

void CShapeResult::GetResult(std::int64_t index, std::int64_t resultType, std::int64_t requestedUnits,
                             CTypedValueCursor* cursor) {
  // The conversion flag is set before any value is read, so ConvertsUnits answers for this call
  // during the read. It stays until the next GetResult; a direct GetResultValues call works with
  // the flag left from before.
  m_unitConversion = ZkelResultCalibrationError(0, GetObjectId(), m_outputUnits.value, requestedUnits,
                                                kOutputUnitsWorld)
                         ? 1
                         : 0;
  GetResultValues(index, resultType, cursor);
}

std::int64_t CShapeResult::CheckedOccurrenceIndex(std::int64_t index) const {
  if (index < 0 || index >= m_occurrences.GetSize()) Raise<xGeneric::CInvalidIndex>();
  return index;
}

void CShapeResult::GetResultValues(std::int64_t index, std::int64_t resultType, CTypedValueCursor* cursor) {
  const std::int64_t bareType = BareResultType(resultType);
  // Any index besides the three special ones must be an occurrence number from 0 to count - 1. The
  // type goes on with its flags; the bare type serves only to choose the route.
  if (index != kValueDefault && index != kShapeResultGeneral && index != kShapeResultAll) {
    m_occurrences[CheckedOccurrenceIndex(index)]->GetResult(resultType, cursor);
    return;
  }
  // Under the default index, type 1009 falls through to the general table, while a type outside
  // the three general ones walks the list. The all index walks it for any type. An empty list then
  // writes nothing and raises no error.
  if (index == kShapeResultAll || (index == kValueDefault && !IsGeneralValue(bareType))) {
    for (std::int64_t i = 0; i < m_occurrences.GetSize(); ++i) m_occurrences[i]->GetResult(resultType, cursor);
    return;
  }
  const std::shared_ptr<CControlTypeTable> table = GeneralTable();
  ThrowUnlessNoThrow(*table, table->Inquire(this, resultType, cursor));
}

// ---- Drawing ---------------------------------------------------------------------------------------

void CShapeResult::CheckDraw(std::int64_t operation, std::int64_t index, std::int64_t controlFlag) const {
  if (index != kValueDefault && index != kShapeResultGeneral && index != kShapeResultAll) {
    CheckedOccurrenceIndex(index);
  }
  if (controlFlag != kValueDefault) Raise<xGeneric::CInvalidControlFlag>();
  if ((operation & (kDrawOutline | kDrawBox | kDrawMarker)) == 0) Raise<xGeneric::CInvalidOperation>();
  // With the outline bit, box, marker and either reference or edges may be added, but not both of
  // the last two: 0x80004 passes, 0x90004 raises. Without it only box and marker are allowed, so
  // 0x10020 raises.
  if ((operation & kDrawOutline) != 0) {
    const std::int64_t allowed = kDrawOutline | kDrawBox | kDrawMarker | kDrawWithReference | kDrawEdges;
    if ((operation & ~allowed) != 0 || ((operation & kDrawWithReference) != 0 && (operation & kDrawEdges) != 0)) {
      Raise<xGeneric::CInvalidOperation>();
    }
  } else if ((operation & ~(kDrawBox | kDrawMarker)) != 0) {
    Raise<xGeneric::CInvalidOperation>();
  }
  // The general index stands for the saved edges themselves, so it takes 0x80004 exactly; adding
  // the box bit, 0x80024, raises.
  if (index == kShapeResultGeneral && operation != kDrawTargetEdges) Raise<xGeneric::CInvalidIndex>();
  if ((operation & kDrawTargetEdges) == kDrawTargetEdges && m_savedTargetEdges == 0) {
    Raise<xSimpleShape::CNoEdgeAvalaible>();
  }
}

void CShapeResult::Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation, std::int64_t index,
                        std::int64_t controlFlag, bool check) {
  if (check) CheckDraw(operation, index, controlFlag);
  // The reference bit is dropped when the outline bit is set, so 0x10004 reaches the occurrences
  // as 0x4. This comes after the check, which needs the operation as it was given.
  if ((operation & (kDrawOutline | kDrawWithReference)) == (kDrawOutline | kDrawWithReference)) {
    operation &= ~kDrawWithReference;
  }
  if (index == kShapeResultGeneral) {
    DrawSavedTargetEdges(graphicContext, destination);
  } else if (index == kValueDefault || index == kShapeResultAll) {
    for (std::int64_t i = 0; i < m_occurrences.GetSize(); ++i) {
      DrawOccurrence(m_occurrences[i], graphicContext, destination, operation, controlFlag, check);
    }
  } else {
    // The index is checked here too, because with check false CheckDraw has not run.
    DrawOccurrence(m_occurrences[CheckedOccurrenceIndex(index)], graphicContext, destination, operation, controlFlag,
                   check);
  }
}

void CShapeResult::DrawOccurrence(CShapeOccurrence* occurrence, zor::ZorId graphicContext, zor::ZorId destination,
                                  std::int64_t operation, std::int64_t controlFlag, bool check) {
  // An occurrence's own edges are drawn from the saved target edges.
  if ((operation & kDrawTargetEdges) == kDrawTargetEdges) {
    DrawOccurrenceEdges(occurrence->EdgeRanges(), m_savedTargetEdges, m_savedTargetCalibration, graphicContext,
                        destination);
    return;
  }
  occurrence->Draw(graphicContext, destination, operation, controlFlag, check);
}

void CShapeResult::DrawSavedTargetEdges(zor::ZorId graphicContext, zor::ZorId destination) const {
  const zor::ZorId edges = m_savedTargetEdges;
  // A draw without the check can arrive here with nothing saved and then draws nothing.
  if (edges == 0) return;
  zor::ZorId calibration = m_savedTargetCalibration;
  auto units = static_cast<zor::ZorInt64>(zor::edge::InquireControl(edges, zor::edge::kControlUnits));
  if (units == kOutputUnitsFollowCalibration) {
    calibration = edges;
    units = zor::InquireCalibration(edges, kCalibrationOfObject) != 0 ? zor::kUnitsWorld : zor::kUnitsPixel;
  }
  // The mode follows the calibration identifier, not the units: when the units follow the
  // calibration, the edge result is its own source and the mode is world, even if the units come
  // out as pixels.
  const zor::ZorInt64 mode = calibration != 0 ? zor::kOutlineModeWorld : zor::kOutlineModePixel;
  zor::ZorInt64 chains = 0;
  zor::edge::GetResult(edges, zor::edge::kWholeResult, zor::edge::kItemChainCount | zor::edge::kElementInt64, &chains,
                       nullptr);
  CGrowArray<double> points, xs, ys;
  for (zor::ZorInt64 chain = 0; chain < chains; ++chain) {
    zor::ZorInt64 count = 0;
    zor::edge::GetResult(edges, chain, zor::edge::kItemPointCount | zor::edge::kElementInt64, &count, nullptr);
    if (count <= 0) continue;
    // The points arrive as x, y pairs, so the buffer takes twice the count: point 3 sits at 6 and
    // 7. They are split because the draw call wants separate arrays.
    points.SetSize(2 * count);
    xs.SetSize(count);
    ys.SetSize(count);
    // A chain whose points cannot be read is skipped, and the remaining chains are still drawn.
    if (zor::edge::GetResult(edges, chain, zor::edge::kItemPoints, points.GetData(), nullptr) < 0) continue;
    for (zor::ZorInt64 i = 0; i < count; ++i) {
      xs[i] = points[2 * i];
      ys[i] = points[2 * i + 1];
    }
    zor::DrawPointList(graphicContext, destination, count, xs.GetData(), ys.GetData(), 0, 0, zor::kPointListPolyline,
                       calibration, units, mode);
  }
}
