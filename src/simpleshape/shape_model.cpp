/*
 * Gives circle and ellipse models their common settings, stored form and drawing. A parameter
 * table belongs to a model class, not to one model: it holds offsets into the object, and Control,
 * Inquire, Reset, Save and Load pass the model in for the table to work on. A change to a setting
 * registered with the discard handler goes through DiscardSetupOnChange to the owner context.
 * Until Reset or SetOwnerContext has set an owner, such changes reach no context. Image size, box
 * and outline are computed from the virtual width and height at each call.
 */
#include "simpleshape/shape_model.h"

#include <cmath>
#include <memory>

#include "foundation/control_type_table.h"
#include "foundation/exceptions.h"
#include "foundation/validators.h"
#include "persistence/stream_archive.h"
#include "simpleshape/shape_context_base.h"
#include "zor/graphic_regions.h"
#include "zor/graphics.h"
#include "zor/objects.h"

namespace {

// Entries of the shared validator table.
constexpr std::int64_t kValidatorModelTypes = 6;        // 8, 16
constexpr std::int64_t kValidatorPolarities = 8;        // 0x11000000, 4, -1, 5
constexpr std::int64_t kValidatorForegrounds = 9;       // 256, 128
constexpr std::int64_t kValidatorNonNegative = 16;
constexpr std::int64_t kValidatorPositive = 18;
constexpr std::int64_t kValidatorDeltaOrOpen = 19;      // >= 0, or -1
constexpr std::int64_t kValidatorFraction = 21;         // 0 to 1
constexpr std::int64_t kValidatorPercent = 22;          // 0 to 100
constexpr std::int64_t kValidatorTurn = 26;             // 0 to 360
constexpr std::int64_t kValidatorFactorOrOpen = 29;     // >= 1, or -1
constexpr std::int64_t kValidatorDistanceOrOff = 31;    // >= 0, or -9999
constexpr std::int64_t kValidatorScaleOrOff = 32;       // 1 to 4, or -9999
constexpr std::int64_t kValidatorLabel = 36;            // > -2147483648, or 0x20000000
constexpr std::int64_t kValidatorCountOrAll = 40;       // >= 1, or 0x40000000

constexpr std::uint64_t kReadable = kParamReadable;
constexpr std::uint64_t kReadWriteReset = kParamReadable | kParamWritable | kParamResettable;

// Record tag of a model's value: (model index x 65536) + save id.
constexpr std::int64_t kModelTagStep = 65536;
// Stored beside the parameter records under the same tag scheme, so this number must differ from
// the save id of each registered parameter.
constexpr std::uint32_t kSaveModelType = 115;

// Drawing flags of a model.
constexpr std::int64_t kDrawBackground = 0x2;
constexpr std::int64_t kDrawOutline = 0x4;
constexpr std::int64_t kDrawBox = 0x20;
constexpr std::int64_t kDrawMarkers = 0x40;
// The markers of the reference point: kind and size, in drawing order.
constexpr double kAngleMarkerSize = 25.0;
constexpr double kCrossMarkerSize = 10.0;

// Polarities.
constexpr std::int64_t kPolarityAny = 0x11000000;
constexpr std::int64_t kPolaritySame = -1;
constexpr std::int64_t kPolarityReverse = 4;
constexpr std::int64_t kForegroundDefault = 256;
constexpr std::int64_t kForegroundReversing = 128;

using CDoubleChange = CChangeCall<double>;
using CInt64Change = CChangeCall<std::int64_t>;

// DiscardSetupOnChange has two overloads. The declared pointer type picks one of them, which makes
// it usable as a template argument of FullMember.
constexpr void (CShapeModel::*kDiscardDouble)(std::int64_t, double, double) = &CShapeModel::DiscardSetupOnChange;
constexpr void (CShapeModel::*kDiscardInt64)(std::int64_t, std::int64_t, std::int64_t) =
    &CShapeModel::DiscardSetupOnChange;

template <class Error>
[[noreturn]] void Raise() {
  Error::Prototype().ThrowSelf();
}

// Model 2 with save id 115 gives 2 x 65536 + 115 = 131187. Save ids must stay below 65536, or the
// records of one model would run into those of the next. The last argument is there for the
// signature that the table calls and is ignored.
std::int64_t ModelTag(std::int64_t modelIndex, std::uint32_t saveId, std::int64_t) {
  return modelIndex * kModelTagStep + saveId;
}

// The archive keeps its error instead of throwing at once; a null error means that nothing failed.
void ThrowArchiveError(const CStreamArchive& archive) {
  if (const CReportableException* error = archive.GetError()) error->ThrowSelf();
}

void CheckStreamFlag(std::int64_t flag) {
  if (flag != kValueDefault) Raise<xGeneric::CInvalidControlFlag>();
}

// The getter calls take a function as template argument, so each constant needs a function of its
// own. The model is ignored.
template <int Constant>
std::int64_t ConstantValue(CShapeModel*) {
  return Constant;
}
double ZeroValue(CShapeModel*) { return 0.0; }

// The search region from a graphic list: the list and its one rectangle are checked before the
// region is taken from it.
constexpr double kRegionAngleTolerance = 0.0001;

// One item of the first region of a graphic list.
double RegionDouble(std::int64_t graphicList, zor::ZorInt64 item) {
  // The type bits added to the item must match the variable behind the pointer. If the inquiry
  // writes nothing, the result stays 0.
  double answer = 0.0;
  zor::InquireGraphicListItem(graphicList, zor::kListClassRegion, zor::kDefault, item | kTypeDouble, &answer);
  return answer;
}
// The class is a parameter here because the region count is asked of the list as a whole, while
// the other items are asked of its region.
std::int64_t RegionInt64(std::int64_t graphicList, zor::ZorInt64 listClass, zor::ZorInt64 item) {
  zor::ZorInt64 answer = 0;
  zor::InquireGraphicListItem(graphicList, listClass, zor::kDefault, item | kTypeInt64, &answer);
  return answer;
}

// The validator of a graphic list: a check of the model, called with the list identifier read as
// one 64-bit integer. One process-wide object.
class CGraphicListValidator final : public CValueValidator {
 public:
  using Check = const CReportableException* (*)(std::int64_t graphicList) noexcept;
  explicit CGraphicListValidator(Check check) noexcept : CValueValidator(0), m_check(check) {}
  bool IsArrayMode() const noexcept override { return false; }
  // A null result accepts the value; otherwise the returned error tells why the list was refused.
  // The owning model plays no part in the check.
  const CReportableException* Validate(CParameterOwner*, std::int64_t,
                                       CTypedValueCursor* cursor) const noexcept override {
    // Without an element there is no list identifier to check, so an empty cursor passes.
    if (cursor->RemainingElements() < 1) return nullptr;
    std::int64_t graphicList = 0;
    cursor->ReadInt64s(&graphicList, 1);
    return m_check(graphicList);
  }

 private:
  Check m_check;
};

// A graphics context made from another one, freed with its holder.
class CGraphicContextCopy {
 public:
  explicit CGraphicContextCopy(zor::ZorId source) : m_id(zor::CloneGraphicContext(source)) {}
  ~CGraphicContextCopy() {
    // An identifier of 0 stands for no context, so there is nothing to free.
    if (m_id != 0) zor::FreeGraphicContext(m_id);
  }
  // Two holders of one identifier would free the same context twice.
  CGraphicContextCopy(const CGraphicContextCopy&) = delete;
  CGraphicContextCopy& operator=(const CGraphicContextCopy&) = delete;
  zor::ZorId Id() const noexcept { return m_id; }

 private:
  zor::ZorId m_id;
};

}  // namespace

// ---- Settings ---------------------------------------------------------------------------------------

std::shared_ptr<CControlTypeTable> CShapeModel::ClassTable(ShapeTable which,
                                                           void (*own)(CShapeModel*, CControlTypeTable*)) {
  CShapeTableRecipe recipe;
  recipe.kind = CControlTypeTable::kKindControl;
  recipe.queryType = kTypeDouble;
  // The captured model serves only to work out member offsets, so the table that results fits
  // other models of the same class as well.
  recipe.registerParameters = [this, own](CControlTypeTable* table) {
    // Common parameters go in first and the kind's own after them; the order of registration is
    // part of the table's layout.
    RegisterCommonParameters(table);
    own(this, table);
  };
  return CShapeClassTables::Acquire(which, recipe);
}

// Binds each common setting to its control type, save id, default, validator and slot. The save id
// becomes part of the record tag, so changing one means that a value stored under the old id is no
// longer found.
void CShapeModel::RegisterCommonParameters(CControlTypeTable* table) {
  // With keep, a change leaves the owner context's search setup alone; with discard, the context
  // is told of the change and may drop the setup. A setting that the setup is built from needs
  // discard, or a search would go on with old values.
  const CDoubleChange keep = CDoubleChange::None();
  const CDoubleChange discard = CDoubleChange::FullMember<kDiscardDouble>();
  auto slot = [&](std::int64_t type, std::uint32_t saveId, double defaultValue, std::int64_t validator,
                  CSettingValue<double>* field, const CDoubleChange& change) {
    table->Register(type, new CDoubleMemberParameter(saveId, kReadWriteReset, CAccessCall::None(),
                                                     validator < 0 ? nullptr : AllowedValueLists(validator),
                                                     defaultValue, MemberOffset(this, field), change));
  };
  // Access is a parameter here, unlike in slot, because the foreground must not be writable.
  auto integer = [&](std::int64_t type, std::uint64_t access, std::uint32_t saveId, std::int64_t defaultValue,
                     std::int64_t validator, CSettingValue<std::int64_t>* field, const CInt64Change& change) {
    table->Register(type, new CInt64MemberParameter(saveId, access, CAccessCall::None(),
                                                    AllowedValueLists(validator), defaultValue,
                                                    MemberOffset(this, field), change));
  };
  // Computed integers have no slot: they are read through a getter, are not saved and have neither
  // setter nor reset.
  auto computed = [&](std::int64_t type, const CGetterCall& getter) {
    table->Register(type, new CInt64AccessorParameter(kNotSaved, kReadable,
                                                      CAccessCall::None(), nullptr, 0, getter, CSetterCall::Absent(),
                                                      CResetCall::None()));
  };
  // The computed doubles: a getter of the model that returns the value, read-only.
  auto computedDouble = [&](std::int64_t type, const CDoubleGetterCall& getter) {
    table->Register(type, new CDoubleAccessorParameter(kNotSaved, kReadable, CAccessCall::None(), nullptr, 0.0, getter,
                                                       CDoubleSetterCall::Absent(), CResetCall::None()));
  };
  const CDoubleGetterCall zero = CDoubleGetterCall::SimpleFunction<&ZeroValue>();
  constexpr std::int64_t kNone = -1;

  // Readable but neither writable nor resettable: the type is fixed by the constructor, and a
  // reset must leave it as it is.
  table->Register(162, new CInt64FieldParameter(48, kReadable, CAccessCall::None(),
                                                AllowedValueLists(kValidatorModelTypes), 0,
                                                MemberOffset(this, &m_modelType), CInt64Change::None()));
  integer(1009, kReadWriteReset, 3, 1, kValidatorCountOrAll, &m_number, CInt64Change::None());
  slot(200, 21, 60.0, kValidatorPercent, &m_acceptance, keep);
  slot(202, 22, 90.0, kValidatorPercent, &m_certainty, discard);
  slot(221, 25, 25.0, kValidatorNonNegative, &m_fitErrorWeightingFactor, keep);
  integer(16384, kReadWriteReset, 17, 5, kValidatorPolarities, &m_polarity, CInt64Change::FullMember<kDiscardInt64>());
  // No write access: a control cannot set the foreground. It comes from Define through
  // SetForeground, and a reset brings back 256.
  integer(4, kParamReadable | kParamResettable, 52, kForegroundDefault, kValidatorForegrounds, &m_foreground,
          CInt64Change::None());
  slot(127, 103, 0.0, kValidatorDeltaOrOpen, &m_positionDeltaNegX, discard);
  slot(129, 105, 0.0, kValidatorDeltaOrOpen, &m_positionDeltaNegY, discard);
  slot(128, 104, -1.0, kValidatorDeltaOrOpen, &m_positionDeltaPosX, discard);
  slot(130, 106, -1.0, kValidatorDeltaOrOpen, &m_positionDeltaPosY, discard);
  // The position and the reference point are registered without a validator, since kNone is
  // negative and slot then passes null.
  slot(13312, 91, 1073741824.0, kNone, &m_positionX, discard);
  slot(17408, 92, 1073741824.0, kNone, &m_positionY, discard);
  slot(100, 18, 0.0, kNone, &m_referenceX, discard);
  slot(101, 19, 0.0, kNone, &m_referenceY, discard);
  slot(110, 45, 0.0, kValidatorTurn, &m_referenceAngle, keep);
  computedDouble(143, zero);
  computedDouble(145, zero);
  slot(1969, 131, 25.0, kValidatorPercent, &m_sagittaTolerance, discard);
  computedDouble(146, zero);
  // Static because the table keeps using the validator's address after this method has returned.
  static const CGraphicListValidator graphicListValidator(&CShapeModel::CheckSearchRegionList);
  // Write-only and not saved itself. The setter spreads the region over the position and delta
  // slots, and those have save ids of their own.
  table->Register(1723, new CInt64AccessorParameter(kNotSaved, kParamWritable, CAccessCall::None(),
                                                    &graphicListValidator, 0, CGetterCall::Absent(),
                                                    CSetterCall::SimpleMember<&CShapeModel::SetSearchRegion>(),
                                                    CResetCall::None()));
  integer(228, kReadWriteReset, 28, 0x20000000, kValidatorLabel, &m_userLabel, CInt64Change::None());
  // The size, offset and centre values are worked out from the width and height at each inquiry,
  // so there is no slot to update when a model is defined again.
  computedDouble(2, CDoubleGetterCall::SimpleMember<&CShapeModel::ImageSizeX>());
  computedDouble(3, CDoubleGetterCall::SimpleMember<&CShapeModel::ImageSizeY>());
  computedDouble(312, CDoubleGetterCall::SimpleMember<&CShapeModel::BoxOffsetX>());
  computedDouble(313, CDoubleGetterCall::SimpleMember<&CShapeModel::BoxOffsetY>());
  computed(322, CGetterCall::SimpleFunction<&ConstantValue<8>>());
  computed(26, CGetterCall::SimpleFunction<&ConstantValue<8>>());
  computed(321, CGetterCall::SimpleFunction<&ConstantValue<1>>());
  computed(323, CGetterCall::SimpleFunction<&ConstantValue<0>>());
  computedDouble(2007, CDoubleGetterCall::SimpleMember<&CShapeModel::ImageCentreX>());
  computedDouble(2008, CDoubleGetterCall::SimpleMember<&CShapeModel::ImageCentreY>());
  computedDouble(314, CDoubleGetterCall::SimpleMember<&CShapeModel::BoxSizeX>());
  computedDouble(315, CDoubleGetterCall::SimpleMember<&CShapeModel::BoxSizeY>());
  slot(210, 15, 0.5, kValidatorFraction, &m_scaleMinFactor, discard);
  slot(211, 16, 2.0, kValidatorFactorOrOpen, &m_scaleMaxFactor, discard);
  slot(32784, 14, 1.0, kValidatorPositive, &m_scale, discard);
  // Separation, coverage and fit score limits are thresholds that are loaded per model, so
  // changing them does not touch the search setup.
  slot(68, 40, 1.1, kValidatorScaleOrOff, &m_minSeparationScale, keep);
  slot(35, 37, 10.0, kValidatorDistanceOrOff, &m_minSeparationX, keep);
  slot(36, 38, 10.0, kValidatorDistanceOrOff, &m_minSeparationY, keep);
  computed(2391, CGetterCall::SimpleFunction<&ConstantValue<0>>());
  computed(2392, CGetterCall::SimpleFunction<&ConstantValue<0>>());
  computed(2393, CGetterCall::SimpleFunction<&ConstantValue<0>>());
  slot(2457, 137, 100.0, kValidatorPercent, &m_coverageMax, keep);
  slot(2458, 138, 0.0, kValidatorPercent, &m_fitScoreMin, keep);
}

// Returns the first failed check as an error, or null when the list is usable. The order matters:
// the object type comes first because the later inquiries need a graphic list, and the count comes
// before questions about the one region.
const CReportableException* CShapeModel::CheckSearchRegionList(std::int64_t graphicList) noexcept {
  if (graphicList == 0 || zor::InquireObjectType(graphicList) != zor::kTypeGraphicList)
    return &xSimpleShape::CInvalidGraphicListID::Prototype();
  if (RegionInt64(graphicList, zor::kListClassList, zor::kListItemRegionCount) != 1)
    return &xSimpleShape::CInvalidNumberofGraphics::Prototype();
  if (RegionInt64(graphicList, zor::kListClassRegion, zor::kListItemRegionKind) != zor::kRegionRectangle)
    return &xSimpleShape::CInvalidGraphicType::Prototype();
  // SetSearchRegion copies the numbers without converting them, so a list in world units has to be
  // stopped here.
  if (RegionInt64(graphicList, zor::kListClassRegion, zor::kListItemUnits) == zor::kUnitsWorld)
    return &xSimpleShape::CInvalidInputUnits::Prototype();
  // Not-a-number is no angle either.
  if (!(std::fabs(RegionDouble(graphicList, zor::kListItemAngle)) <= kRegionAngleTolerance))
    return &xSimpleShape::CInvalidAngle::Prototype();
  return nullptr;
}

// Expects a list that has passed CheckSearchRegionList and checks nothing again. The rectangle
// becomes a nominal position at its centre with half its size as the delta on either side.
void CShapeModel::SetSearchRegion(std::int64_t graphicList) {
  const double x = RegionDouble(graphicList, zor::kListItemPositionX);
  const double y = RegionDouble(graphicList, zor::kListItemPositionY);
  const double halfX = RegionDouble(graphicList, zor::kListItemSizeX) / 2.0;
  const double halfY = RegionDouble(graphicList, zor::kListItemSizeY) / 2.0;
  const bool centred = RegionInt64(graphicList, zor::kListClassRegion, zor::kListItemMode) == zor::kRegionCentred;
  // Written directly: no change handler runs.
  m_positionDeltaNegX.SetExplicitly(halfX);
  m_positionDeltaPosX.SetExplicitly(halfX);
  m_positionDeltaNegY.SetExplicitly(halfY);
  m_positionDeltaPosY.SetExplicitly(halfY);
  // A region given by its corner is moved to its centre first. With x = 100 and width 40, halfX is
  // 20: a centred region keeps 100, a corner region gets 120 and so covers 100 to 140.
  m_positionX.SetExplicitly(centred ? x : x + halfX);
  m_positionY.SetExplicitly(centred ? y : y + halfY);
}

void CShapeModel::DiscardSetupOnChange(std::int64_t controlType, double oldValue, double newValue) {
  if (m_ownerContext != nullptr) m_ownerContext->DiscardSetupOnChange(controlType, oldValue, newValue);
}

void CShapeModel::DiscardSetupOnChange(std::int64_t controlType, std::int64_t oldValue, std::int64_t newValue) {
  if (m_ownerContext != nullptr) m_ownerContext->DiscardSetupOnChange(controlType, oldValue, newValue);
}

// The cast cuts off the fraction, so 128.9 counts as 128. Other values are stored unchecked; a
// checked Define has tested them before.
void CShapeModel::SetForeground(double foreground) noexcept {
  const auto value = static_cast<std::int64_t>(foreground);
  if (value != kValueDefault) {
    m_foreground.SetExplicitly(value);
  } else {
    m_foreground.SetAsDefault(kForegroundDefault);
  }
}

std::int64_t CShapeModel::GetEffectivePolarity() const noexcept {
  const std::int64_t polarity = m_polarity.value;
  const std::int64_t foreground = m_foreground.value;
  // Comes before the reversal, so that the any value in either slot wins over a foreground of 128.
  if (foreground == kPolarityAny || polarity == kPolarityAny) return kPolarityAny;
  if (foreground != kForegroundReversing) return polarity;
  // Reversing swaps -1 and 4 only: with foreground 128 a polarity of -1 becomes 4, 4 becomes -1,
  // and 5 falls through unchanged.
  if (polarity == kPolaritySame) return kPolarityReverse;
  if (polarity == kPolarityReverse) return kPolaritySame;
  return polarity;
}

// Half the size plus a margin of a tenth, rounded up to a whole pixel. Size 100 gives ceil(60 -
// 0.5) = 60 and thus an image of 2 x 60 + 1 = 121 pixels. Regrouping the sum can change its last
// bit, which near a whole number moves the result by one pixel.
double CShapeModel::ImageCentre(double size) noexcept { return std::ceil((size * 0.5 + size * 0.1) - 0.5); }
// Box offset and size are not rounded: size 100 gives -60 and 120, a margin of 10 on each side.
double CShapeModel::BoxOffset(double size) noexcept { return -(size * 0.5 + size * 0.1); }
double CShapeModel::BoxSize(double size) noexcept { return (size + size * 0.1) + size * 0.1; }

// ---- Control, inquiry and reset ----------------------------------------------------------------------

std::int64_t CShapeModel::Control(std::int64_t controlType, double value, std::int32_t mode) {
  // The local reference keeps the shared table alive until the call is over.
  const std::shared_ptr<CControlTypeTable> table = GetParameterTable();
  if (table == nullptr) Raise<xExch::CUnableToControlObjectType>();
  table->ControlDouble(mode, this, controlType, value);
  return 0;
}

std::int64_t CShapeModel::Inquire(std::int64_t inquireType, CTypedValueCursor* cursor) {
  // As in Control, the table is held for the whole call, and a model class without a table is an
  // error.
  const std::shared_ptr<CControlTypeTable> table = GetParameterTable();
  if (table == nullptr) Raise<xExch::CUnableToInquireObjectType>();
  table->InquireOrThrow(this, inquireType, cursor);
  return 0;
}

// Also used by Define as its first step, which is why it takes the owner.
void CShapeModel::Reset(CShapeContextBase* owner) {
  const std::shared_ptr<CControlTypeTable> table = GetParameterTable();
  // Unlike Control and Inquire, a missing table is no error here; the settings then keep their
  // values.
  if (table != nullptr) table->ForEachParameter(this);
  // Set last, so a change handler that runs during the reset still sees the previous owner, which
  // is null on a new model.
  m_ownerContext = owner;
}

// ---- Stored form ----------------------------------------------------------------------------------

void CShapeModel::Save(CStreamArchive* archive, std::int64_t modelIndex, std::int64_t flag) {
  CheckStreamFlag(flag);
  // The exchange call takes a pointer to a plain integer, so it gets a copy and cannot alter the
  // model's type.
  std::int64_t type = m_modelType;
  // The tag is cut to 32 bits, so the model index must be below 65536: index 65536 would give the
  // same tag as index 0.
  archive->ExchangeInt64(static_cast<std::uint32_t>(ModelTag(modelIndex, kSaveModelType, 0)), &type);
  GetParameterTable()->SaveParameters(this, archive, flag, &ModelTag, modelIndex);
  // Checked once after all records, since the archive remembers a failure.
  ThrowArchiveError(*archive);
}

void CShapeModel::Load(CStreamArchive* archive, std::int64_t modelIndex, std::int64_t flag) {
  // The type record 115 that Save writes is not read here, as the object being filled already has
  // its type from its constructor.
  CheckStreamFlag(flag);
  GetParameterTable()->LoadParameters(this, archive, flag, &ModelTag, modelIndex);
}

// ---- Drawing ----------------------------------------------------------------------------------------

void CShapeModel::Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t drawFlags,
                       std::int64_t controlFlag, bool check) {
  // The image centre is the origin for everything drawn below; the reference point is an offset
  // from it.
  const double x0 = ImageCentreX(), y0 = ImageCentreY();
  if ((drawFlags & kDrawBackground) != 0 && zor::InquireObjectType(destination) == zor::kTypeImageBuffer) {
    // The colour is changed on a copy, so the caller's context keeps its own colour for the steps
    // that follow. The copy is freed at the end of this block.
    const CGraphicContextCopy background(graphicContext);
    zor::SetGraphicColour(background.Id(), 0.0);
    // Whole coordinates are pixel centres, so the fill reaches half a pixel beyond them: a 121
    // pixel image is filled from -0.5 to 120.5.
    zor::FillRectangle(background.Id(), destination, -0.5, -0.5, ImageSizeX() - 0.5, ImageSizeY() - 0.5);
  }
  if ((drawFlags & kDrawMarkers) != 0) {
    const double x = x0 + ReferenceX(), y = y0 + ReferenceY(), angle = ReferenceAngle();
    zor::DrawMarkers(graphicContext, destination, 1, &x, &y, &angle, kAngleMarkerSize, zor::kMarkerAngle, kValueDefault,
                     0, destination, zor::kUnitsPixel, zor::kOutlineModePixel);
    zor::DrawMarkers(graphicContext, destination, 1, &x, &y, &angle, kCrossMarkerSize, zor::kMarkerCross, kValueDefault,
                     0, destination, zor::kUnitsPixel, zor::kOutlineModePixel);
  }
  if ((drawFlags & kDrawBox) != 0) {
    const double w = GetWidth(), h = GetHeight();
    // The same margins as BoxOffset and BoxSize, placed about the image centre. For width 100 the
    // centre is 60, so the box runs from 0 to 120.
    const double left = x0 - (0.5 * w + 0.1 * w), top = y0 - (0.5 * h + 0.1 * h);
    zor::DrawRectangle(graphicContext, destination, left, top, left + (w + 0.1 * w + 0.1 * w),
                       top + (h + 0.1 * h + 0.1 * h));
  }
  // Gets the image centre, not the shifted reference point: the reference offset moves the markers
  // but not the outline. It is drawn after background, markers and box.
  DrawShape(x0, y0, graphicContext, destination, drawFlags, controlFlag, check);
}

void CShapeModel::DrawShape(double x0, double y0, zor::ZorId graphicContext, zor::ZorId destination,
                            std::int64_t drawFlags, std::int64_t, bool) {
  // The background flag alone is enough to draw the outline as well.
  if ((drawFlags & (kDrawBackground | kDrawOutline)) == 0) return;
  zor::DrawArc(graphicContext, destination, x0, y0, 0.5 * GetWidth(), 0.5 * GetHeight(), 0.0, 360.0, destination,
               zor::kUnitsPixel, zor::kOutlineModePixel);
}
