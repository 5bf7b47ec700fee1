/*
 * Routes a value exchange to the context itself or to its models and folds the models' statuses
 * into one answer. Two types are picked out before the ordinary routing: one carries the index on
 * to the context in place of the caller's value, the other brings a graphic list whose single
 * rectangle is read and checked once and then given to the addressed models as six separate
 * exchanges. A run over all models ends at the first refusal, and nothing here takes back the
 * exchanges made before it. A context without models answers done for an exchange with every
 * model.
 */
#include "engine/value_exchange.h"

#include <cmath>

#include "engine/geo_context.h"
#include "foundation/identifier_value.h"
#include "models/geo_model.h"
#include "models/model_settings.h"
#include "zor/graphic_regions.h"
#include "zor/graphics.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr std::int64_t kTypeModelWithLabel = 229;
constexpr std::int64_t kTypeRegionFromGraphicList = 1723;
// Combined by OR with an item code, it makes the inquiry write its answer as a double, which is
// what ListItem passes room for.
constexpr std::int64_t kElementDouble = 0x5000000000LL;
// The largest angle a region may have to serve as a model region.
constexpr double kAngleTolerance = 0.0001;

// The model types a region sets.
constexpr std::int64_t kModelPositionX = 0x3400;
constexpr std::int64_t kModelPositionY = 0x4400;
constexpr std::int64_t kModelDeltaNegX = 127;
constexpr std::int64_t kModelDeltaPosX = 128;
constexpr std::int64_t kModelDeltaNegY = 129;
constexpr std::int64_t kModelDeltaPosY = 130;

// The model values of a graphic list's region, read once.
struct CRegionValues {
  // The deltas are distances from the position to the rectangle's sides, so a model region is its
  // position plus four extents.
  double positionX, positionY;
  double negX, posX, negY, posY;
};

// The answer starts at 0.0, which is what the caller gets if the inquiry writes nothing.
double ListItem(zor::ZorId list, zor::ZorInt64 listClass, zor::ZorInt64 item) {
  double answer = 0.0;
  zor::InquireGraphicListItem(list, listClass, zor::kDefault, item | kElementDouble, &answer);
  return answer;
}

// False when the identifier is no graphic list holding one unrotated rectangle in pixels.
bool ReadRegion(double value, CRegionValues* region) {
  const zor::ZorId list = IdentifierFromDouble(value);
  // The type is tested before any list inquiry, since the caller's double may hold any identifier.
  if (zor::InquireObjectType(list) != zor::kTypeGraphicList) return false;
  // Exactly one region is required because the inquiries below address a single region without
  // choosing among several.
  if (zor::InquireGraphicListItem(list, zor::kListClassList, zor::kDefault, zor::kListItemRegionCount, nullptr) != 1)
    return false;
  const zor::ZorInt64 one = zor::kListClassRegion;
  if (zor::InquireGraphicListItem(list, one, zor::kDefault, zor::kListItemRegionKind, nullptr) != zor::kRegionRectangle)
    return false;
  if (zor::InquireGraphicListItem(list, one, zor::kDefault, zor::kListItemUnits, nullptr) == zor::kUnitsWorld)
    return false;
  // Written as a negated comparison so that an angle that is not a number is refused too; 0.0001
  // and -0.0001 still pass, 0.001 does not.
  if (!(std::fabs(ListItem(list, one, zor::kListItemAngle)) <= kAngleTolerance)) return false;
  const double x = ListItem(list, one, zor::kListItemPositionX);
  const double y = ListItem(list, one, zor::kListItemPositionY);
  const double sizeX = ListItem(list, one, zor::kListItemSizeX);
  const double sizeY = ListItem(list, one, zor::kListItemSizeY);
  // A 100 x 40 rectangle that is centred gives deltas 50, 50, 20, 20 around its position;
  // otherwise the position is the start corner and the deltas are 0, 100, 0, 40.
  if (zor::InquireGraphicListItem(list, one, zor::kDefault, zor::kListItemMode, nullptr) == zor::kRegionCentred) {
    *region = {x, y, sizeX / 2, sizeX / 2, sizeY / 2, sizeY / 2};
  } else {
    *region = {x, y, 0.0, sizeX, 0.0, sizeY};
  }
  return true;
}

// The six values of the region into one model: 2 when a value is refused, else whether one
// changed.
int ApplyRegion(CGeoContext* context, CGeoModel* model, const CRegionValues& region, std::int32_t mode,
                bool* changed) {
  const std::pair<std::int64_t, double> values[] = {
      {kModelPositionX, region.positionX}, {kModelPositionY, region.positionY}, {kModelDeltaNegX, region.negX},
      {kModelDeltaNegY, region.negY},      {kModelDeltaPosX, region.posX},      {kModelDeltaPosY, region.posY},
  };
  for (const auto& [type, v] : values) {
    // The exchange may overwrite the value it is handed, so it works on a copy and the region
    // stays as read for the next model.
    double value = v;
    const int status = context->ExchangeModelValue(model, type, &value, mode);
    // Statuses above "changed" are all refusals; the first one ends the model's run, and the
    // values before it have already been exchanged.
    if (status > CObjectRoot::kDoneChanged) return CObjectRoot::kNotSupported;
    // The flag is only ever set here, so it gathers over several models; the caller starts it at
    // false.
    if (status == CObjectRoot::kDoneChanged) *changed = true;
  }
  return CObjectRoot::kDone;
}

// The value is a graphic list's identifier held in a double, and there is no way back from a model
// to a list, hence the write-only answer to the inquiries.
int ExchangeRegion(CGeoContext* context, std::int64_t index, double* value, std::int32_t mode) {
  if (mode == CObjectRoot::kModeInquire || mode == CObjectRoot::kModeInquireDefault) return CObjectRoot::kWriteOnly;
  if (mode == CObjectRoot::kModeSupportedQuery) return CObjectRoot::kNotSupported;
  CRegionValues region{};
  // The list is checked before the index, so a bad list answers "invalid value" even when the
  // index names no model.
  if (!ReadRegion(*value, &region)) return CObjectRoot::kInvalidValue;
  bool changed = false;
  if (index == kAllModels) {
    for (std::int64_t i = 0; i < context->GetModelCount(); ++i) {
      if (ApplyRegion(context, context->GetModel(i), region, mode, &changed) != CObjectRoot::kDone)
        return CObjectRoot::kNotSupported;
    }
  } else {
    CGeoModel* model = context->GetModelChecked(index);
    if (model == nullptr) return CObjectRoot::kNotSupported;
    if (ApplyRegion(context, model, region, mode, &changed) != CObjectRoot::kDone) return CObjectRoot::kNotSupported;
  }
  return changed ? CObjectRoot::kDoneChanged : CObjectRoot::kDone;
}

}  // namespace

int ExchangeContextValue(CGeoContext* context, std::int64_t type, std::int64_t index, double* value,
                         std::int32_t mode) {
  // This test comes before those of the index because here the index is the value: the caller's
  // value is overwritten and the context takes the exchange whichever model was named.
  if (type == kTypeModelWithLabel) {
    *value = static_cast<double>(index);
    return context->ExchangeValue(type, value, mode);
  }
  // Coming before the region test, this sends even a region type to the context's own exchange
  // when the index names the context.
  if (index == kContextIndex) return context->ExchangeValue(type, value, mode);
  if (type == kTypeRegionFromGraphicList) return ExchangeRegion(context, index, value, mode);
  if (index == kAllModels) {
    // Every model is given the caller's value: a model's exchange converts its copy into the
    // stored form.
    bool changed = false;
    const double given = *value;
    for (std::int64_t i = 0; i < context->GetModelCount(); ++i) {
      *value = given;
      // After an inquiry of every model the caller's value holds the answer of the last one.
      const int status = context->ExchangeModelValue(context->GetModel(i), type, value, mode);
      if (status == CObjectRoot::kDoneChanged) changed = true;
      // Other statuses, such as read-only or invalid value, are folded into "not supported" here,
      // whereas the single-model way below passes the model's own status on.
      if (status != CObjectRoot::kDone && status != CObjectRoot::kDoneChanged) return CObjectRoot::kNotSupported;
    }
    return changed ? CObjectRoot::kDoneChanged : CObjectRoot::kDone;
  }
  CGeoModel* model = context->GetModelChecked(index);
  if (model == nullptr) return CObjectRoot::kNotSupported;
  return context->ExchangeModelValue(model, type, value, mode);
}

bool IsConvertedSetting(std::int64_t type, std::int64_t index) {
  // An index other than the context's is not checked against the models: the model rule depends on
  // the type alone.
  if (index == kContextIndex) return type == Z_ACTIVE_EDGELS;
  return IsConvertedModelSetting(type);
}
