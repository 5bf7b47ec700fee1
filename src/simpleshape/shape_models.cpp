/*
 * Adds to the common model what differs between circles and ellipses: their sizes, the ellipse's
 * angle and aspect ratio settings, and the checks made when a model is defined. Each kind passes
 * its own registration function to ClassTable, which runs it after the common parameters. Define
 * first resets the settings and takes the owner, then checks the arguments if asked, and stores
 * sizes and foreground last.
 */
#include "simpleshape/shape_models.h"

#include <bit>

#include "foundation/control_type_table.h"
#include "foundation/exceptions.h"
#include "foundation/validators.h"

namespace {

constexpr std::int64_t kValidatorDisableEnable = 0;
constexpr std::int64_t kValidatorPositive = 18;
constexpr std::int64_t kValidatorTurn = 26;                // 0 to 360
constexpr std::int64_t kValidatorHalfTurn = 25;            // 0 to 180
constexpr std::int64_t kValidatorFactorOrOpen = 29;        // >= 1, or -1
constexpr std::int64_t kValidatorRatioOrNominal = 30;      // > 0, or 8216
constexpr std::int64_t kValidatorScaleOrOff = 32;          // 1 to 4, or -9999
constexpr std::int64_t kValidatorHalfTurnOrOff = 33;       // 0 to 180, or -9999
constexpr std::int64_t kValidatorFractionOrNominal = 34;   // 0 to 1, or 8216

constexpr std::uint64_t kReadWriteReset = kParamReadable | kParamWritable | kParamResettable;
constexpr std::int64_t kForegroundReversing = 128;
constexpr std::int64_t kForegroundDefault = 256;
// The default separation angle, one unit in the last place above 10.
const double kMinSeparationAngleDefault = std::bit_cast<double>(std::uint64_t{0x4024000000000002});

using CDoubleChange = CChangeCall<double>;
// Picks one overload of DiscardSetupOnChange by its signature, for use as a template argument.
constexpr void (CShapeModel::*kDiscardDouble)(std::int64_t, double, double) = &CShapeModel::DiscardSetupOnChange;
constexpr void (CShapeModel::*kDiscardInt64)(std::int64_t, std::int64_t, std::int64_t) =
    &CShapeModel::DiscardSetupOnChange;

[[noreturn]] void RaiseInvalidValue() { xSimpleShape::CInvalidParameter::Prototype().ThrowSelf(); }

// Compares after the fraction is cut off, just as SetForeground stores it: 256.7 is accepted as
// 256.
bool IsForeground(double value) {
  const auto f = static_cast<std::int64_t>(value);
  return f == kValueDefault || f == kForegroundDefault || f == kForegroundReversing;
}

// A size field of a model: read as stored, loaded through its validator, not resettable.
CParameter* SizeField(CShapeModel* model, std::uint32_t saveId, double* field) {
  // Without write access a size cannot be set by a control, and without reset access it survives
  // Reset. Define assigns the field directly.
  return new CDoubleFieldParameter(saveId, kParamReadable, CAccessCall::None(), AllowedValueLists(kValidatorPositive),
                                   0.0, MemberOffset(model, field), CDoubleChange::None());
}

}  // namespace

// ---- Circle -----------------------------------------------------------------------------------------

void CShapeCircleModel::RegisterOwnParameters(CShapeModel* model, CControlTypeTable* table) {
  // The cast holds because this function is handed over only by the circle's own
  // GetParameterTable.
  auto* circle = static_cast<CShapeCircleModel*>(model);
  table->Register(64, SizeField(model, 49, &circle->m_radius));  // Z_RADIUS
}

std::shared_ptr<CControlTypeTable> CShapeCircleModel::GetParameterTable() {
  return ClassTable(ShapeTable::kCircleModel, &RegisterOwnParameters);
}

void CShapeCircleModel::Define(CShapeContextBase* owner, double foreground, double radius, double second,
                               double third, double fourth, bool check) {
  // Must come before the assignments, as it puts the foreground back to its default. It also
  // precedes the checks, so a refused definition leaves the model with default settings, the new
  // owner and its old radius.
  Reset(owner);
  if (check) {
    // Written as a negated comparison so that not-a-number is refused along with zero and negative
    // radii.
    if (!(radius > 0.0) || !IsForeground(foreground)) RaiseInvalidValue();
    // A circle needs just one size, so the remaining define values must be left at the default.
    for (double value : {second, third, fourth}) {
      if (value != kValueDefaultDouble) RaiseInvalidValue();
    }
  }
  m_radius = radius;
  SetForeground(foreground);
}


// ---- Ellipse ----------------------------------------------------------------------------------------

void CShapeEllipseModel::RegisterOwnParameters(CShapeModel* model, CControlTypeTable* table) {
  auto* ellipse = static_cast<CShapeEllipseModel*>(model);
  // As for the common settings, keep leaves the owner's search setup alone and discard reports the
  // change to it.
  const CDoubleChange keep = CDoubleChange::None();
  const CDoubleChange discard = CDoubleChange::FullMember<kDiscardDouble>();
  auto slot = [&](std::int64_t type, std::uint32_t saveId, double defaultValue, std::int64_t validator,
                  CSettingValue<double>* field, const CDoubleChange& change) {
    table->Register(type, new CDoubleMemberParameter(saveId, kReadWriteReset, CAccessCall::None(),
                                                     AllowedValueLists(validator), defaultValue,
                                                     MemberOffset(model, field), change));
  };
  table->Register(65536, SizeField(model, 133, &ellipse->m_width));   // Z_WIDTH
  table->Register(317, SizeField(model, 134, &ellipse->m_height));    // Z_HEIGHT
  // The default lies two representable steps above 10.0, so it does not compare equal to a literal
  // 10.
  slot(69, 39, kMinSeparationAngleDefault, kValidatorHalfTurnOrOff, &ellipse->m_minSeparationAngle, keep);
  slot(2016, 132, 1.1, kValidatorScaleOrOff, &ellipse->m_separationFactor, keep);
  // 180 degrees to either side of the nominal angle covers the full turn by default.
  slot(512, 12, 180.0, kValidatorHalfTurn, &ellipse->m_angleDeltaNeg, discard);
  slot(1024, 13, 180.0, kValidatorHalfTurn, &ellipse->m_angleDeltaPos, discard);
  slot(2048, 11, 0.0, kValidatorTurn, &ellipse->m_angle, discard);
  slot(2220, 58, 0.8, kValidatorFractionOrNominal, &ellipse->m_aspectRatioMinFactor, discard);
  slot(2221, 59, 1.2, kValidatorFactorOrOpen, &ellipse->m_aspectRatioMaxFactor, discard);
  slot(2219, 57, 1.0, kValidatorRatioOrNominal, &ellipse->m_aspectRatio, discard);
  // An integer setting, so it needs the integer parameter class and the other handler overload
  // instead of slot.
  table->Register(2215, new CInt64MemberParameter(136, kReadWriteReset,
                                                  CAccessCall::None(), AllowedValueLists(kValidatorDisableEnable),
                                                  -9997, MemberOffset(model, &ellipse->m_aspectRatioConstraint),
                                                  CChangeCall<std::int64_t>::FullMember<kDiscardInt64>()));
}

std::shared_ptr<CControlTypeTable> CShapeEllipseModel::GetParameterTable() {
  return ClassTable(ShapeTable::kEllipseModel, &RegisterOwnParameters);
}

void CShapeEllipseModel::Define(CShapeContextBase* owner, double foreground, double width, double height,
                                double third, double fourth, bool check) {
  Reset(owner);
  if (check) {
    // Sizes are tested for being positive before they are compared, so a zero width raises the
    // general error and not the width and height one.
    if (!(width > 0.0) || !(height > 0.0)) RaiseInvalidValue();
    // The width must be the longer axis; equal axes pass. 50 by 50 is accepted, 40 by 50 is
    // refused.
    if (height > width) xSimpleShape::CInvalidWidthHeight::Prototype().ThrowSelf();
    if (!IsForeground(foreground)) RaiseInvalidValue();
    if (third != kValueDefaultDouble || fourth != kValueDefaultDouble) RaiseInvalidValue();
  }
  // Reached without any test when check is false, so the caller then answers for the sizes and
  // their order.
  m_width = width;
  m_height = height;
  SetForeground(foreground);
}

