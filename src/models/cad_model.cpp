/*
 * Keeps a CAD model's settings, extent and owned parts consistent with its drawing. The handlers
 * are derived from the drawing, so a copy duplicates the drawing and builds its own handlers, and
 * the extent is then gathered from handler boxes. Changing the Y axis also mirrors the reference
 * point.
 */
#include "models/cad_model.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "foundation/sentinel_values.h"
#include "settings/warnings.h"
#include "zor/buffers.h"

namespace {

constexpr std::int64_t kAnyPolarityMode = 3;
constexpr double kAnyPolarity = static_cast<double>(kShapePolarityAny);
constexpr double kFlipped = static_cast<double>(kCadYAxisFlipped);
constexpr double kAsDrawn = static_cast<double>(kCadYAxisAsDrawn);

}  // namespace

CGeoCadModel::CGeoCadModel() {
  m_type = kModelTypeCad;
  m_yAxisFlipped = true;
}

// The members then go in reverse order: the blocks' array, the further objects' array, the
// handlers' array, the drawing.
CGeoCadModel::~CGeoCadModel() { ReleaseParts(); }

int CGeoCadModel::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  if (type == kShapeTypePolarity) {
    if ((mode & kExchangeControl) != 0) return kExchangeReadOnly;
    double current = kAnyPolarity;
    return ExchangeDoubleSetting(this, &current, value, true, &m_explicitSettings, mode, type, kAnyPolarity);
  }
  if (type == kCadTypeYAxis) {
    const bool checked = (mode & (kExchangeValidate | kExchangeControl)) != 0;
    // The value is tested only when it is an input; in an inquiry it is just the place for the
    // answer.
    const bool valid = !checked || *value == kFlipped || *value == kAsDrawn || *value == kDefaultValue;
    double current = m_yAxisFlipped ? kFlipped : kAsDrawn;
    const int status =
        ExchangeDoubleSetting(this, &current, value, valid, &m_explicitSettings, mode, type, kFlipped);
    if (status != kExchangeChanged) return status;
    const bool flipped = current == kFlipped;
    // Compared before SetYAxisFlipped, while the old direction is still known. A real change turns
    // a reference Y of 10 into -10; setting the same direction again leaves it alone.
    if (m_yAxisFlipped != flipped) m_referenceY = -m_referenceY;
    SetYAxisFlipped(flipped);
    return kExchangeChanged;
  }
  return CGeoSyntheticModel::ExchangeValue(type, value, mode);
}

CGeoModel* CGeoCadModel::Clone() const {
  auto copy = std::make_unique<CGeoCadModel>();
  copy->AssignCad(*this);
  return copy.release();
}

std::int64_t CGeoCadModel::GetPolarityMode() const { return kAnyPolarityMode; }

void CGeoCadModel::UpdateExtent(bool yAxisFlipped) {
  // The box starts inside out, so the first handler's limits replace all four values.
  double box[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  bool any = false;
  for (const CCadEntityHandler* handler : m_handlers) {
    // ReleaseParts leaves null entries in the array, so they have to be skipped here.
    if (handler == nullptr || handler->entity == nullptr || handler->entity->GetKind() == DxfEntityKind::kOther) {
      continue;
    }
    box[0] = std::min(box[0], handler->minX);
    box[1] = std::min(box[1], handler->minY);
    box[2] = std::max(box[2], handler->maxX);
    box[3] = std::max(box[3], handler->maxY);
    any = true;
  }
  // Without this the inside-out starting limits would be stored as the extent.
  if (!any) std::fill(box, box + 4, 0.0);
  StoreExtent(box[0], box[1], box[2], box[3], yAxisFlipped);
}

bool CGeoCadModel::AcceptsCornerRadius(double) const { return false; }

void CGeoCadModel::AssignCad(const CGeoCadModel& source) {
  if (&source == this) return;
  AssignBase(source);
  m_drawing.Assign(source.m_drawing);
  // Has to follow the drawing's copy. The source owns its handlers and deletes them, so sharing
  // the pointers would lead to a double delete.
  BuildFromCadEntities();
  if (m_modelImage != 0) zor::FreeBuffer(m_modelImage);
  m_modelImage = 0;
}

void CGeoCadModel::ReleaseParts() {
  for (CCadEntityHandler*& handler : m_handlers) {
    delete handler;
    handler = nullptr;
  }
  for (std::uint8_t*& block : m_ownedBlocks) {
    delete[] block;
    block = nullptr;
  }
  for (CCadEntityHandler*& object : m_ownedObjects) {
    delete object;
    object = nullptr;
  }
}
