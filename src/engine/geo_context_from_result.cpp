// A model defined from one occurrence of a result: the target edgels inside the occurrence's box,
// taken into the frame of the occurrence's model.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/direction_codes.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "models/geo_model.h"
#include "models/model_kinds.h"
#include "numerics/matrix.h"
#include "numerics/occurrence_record.h"
#include "zor/calibration.h"

namespace {

constexpr std::int64_t kTargetEdgeCount = 0x80038;
constexpr std::int64_t kTargetChainNumbers = 0x80043;
constexpr std::int64_t kTargetX = 0x80041;
constexpr std::int64_t kTargetY = 0x80090;
constexpr std::int64_t kTargetCodes = 0x80102;
constexpr std::int64_t kModelFromResult = 0x24000004;
constexpr std::int32_t kRead = 64;
// Added to the box size before it is truncated to whole pixels: 2^-22.
constexpr double kSizeNudge = 2.384185791015625e-07;

std::int64_t TruncatedSize(double size) { return static_cast<std::int64_t>(size + kSizeNudge); }

}  // namespace

void CGeoContext::DefineFromResult(CGeoResult* result, std::int64_t occurrence) {
  if (result == nullptr || occurrence < 0 || occurrence >= result->GetOccurrenceCount()) return;

  // The target edgels of the occurrence.
  const std::int64_t n = result->CountEdgeValues(occurrence, kTargetEdgeCount);
  const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
  std::vector<double> chains(size), xs(size), ys(size), codes(size);
  if (n > 0) {
    result->FillEdgeValues(occurrence, kTargetChainNumbers, chains.data());
    result->FillEdgeValues(occurrence, kTargetX, xs.data());
    result->FillEdgeValues(occurrence, kTargetY, ys.data());
    result->FillEdgeValues(occurrence, kTargetCodes, codes.data());
  }

  // Target to model frame.
  CMatrix m(CMatrix::IdentityTag{}, 3);
  static constexpr std::int64_t kReverseTypes[2][3] = {{16401, 16402, 16403}, {16405, 16406, 16404}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) result->GetOccurrenceValue(kReverseTypes[r][c], occurrence, m.Row(r) + c, kRead);
  }
  double modelIndex = 0.0;
  result->GetOccurrenceValue(217, occurrence, &modelIndex, kRead);
  const auto mi = static_cast<std::int64_t>(modelIndex);
  if (mi < 0 || mi >= result->GetModelCopies().GetSize()) return;
  const CGeoModel& copy = *result->GetModelCopies()[mi];

  const std::uint8_t q = ReverseRotationCode(m);
  const double rx = copy.GetReferenceX();
  const double ry = copy.GetReferenceY();
  auto* model = new CGeoImageSourceModel(kModelFromResult);
  AppendModel(model);  // the list owns it from here on
  CGrowArray<std::int64_t>& labels = model->GetPointLabels();
  CGrowArray<double>& px = model->GetPointX();
  CGrowArray<double>& py = model->GetPointY();
  CGrowArray<std::uint8_t>& pc = model->GetPointCodes();
  for (auto* array : {&px, &py}) array->SetSize(n, false, false);
  labels.SetSize(n, false, false);
  pc.SetSize(n, false, false);
  const double* r0 = m.Row(0);
  const double* r1 = m.Row(1);
  for (std::int64_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    labels[i] = static_cast<std::int64_t>(chains[k]);
    px[i] = r0[0] * xs[k] + r0[1] * ys[k] + r0[2] - rx;
    py[i] = r1[0] * xs[k] + r1[1] * ys[k] + r1[2] - ry;
    pc[i] = RotateDirectionCode(static_cast<std::uint8_t>(static_cast<std::int64_t>(codes[k]) & 0xFF), q);
  }
  // The copy in the result has no image of its own: its calibration is the one its carrier holds.
  const zor::ZorId copyCarrier = copy.GetCalibrationBuffer();
  if (n > 0 && zor::AttachedCalibration(copyCarrier) != 0) {
    copy.ConvertPoints(zor::kWorldToPixel, n, px.GetData(), py.GetData(), px.GetData(), py.GetData());
  }
  // The points are the copy's model pixels: the new model takes its calibration on a carrier of
  // its own, so that the calibration mark below finds it.
  if (copyCarrier != 0 && zor::AttachedCalibration(copyCarrier) != 0) model->AssociateCalibration(copyCarrier);
  model->SetAssociatedCalibration(zor::AttachedCalibration(model->GetCalibrationBuffer()));
  model->SetBox(0.0, 0.0, static_cast<double>(TruncatedSize(copy.GetBoxWidth())),
                static_cast<double>(TruncatedSize(copy.GetBoxHeight())));

  MarkCalibration(model, true);
  // The mark associates the calibration anew, at no offset: the carrier takes the copy's
  // association back, so that the points convert as the copy's pixels do.
  if (model->IsCalibrated() && zor::AttachedCalibration(copyCarrier) == model->GetAssociatedCalibration()) {
    zor::AttachCalibration(model->GetCalibrationBuffer(), copyCarrier);
  }
  CompleteDefinition();
}
