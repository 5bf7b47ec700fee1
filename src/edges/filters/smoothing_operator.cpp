/*
 * Gives the smoothing operator neutral defaults, with zero noise gains and a Smooth that ignores
 * both images, and sends the host a change notice for a written image, skipping a null identifier.
 */
#include "edges/filters/smoothing_operator.h"

#include "zor/buffers.h"

void MarkImageModified(zor::ZorId image) {
  if (image == 0) return;
  zor::ControlBuffer(image, zor::kBufferChangeNotice, 4);
}

CSmoothingOperator::CSmoothingOperator(zor::ZorId system, double smoothnessX, double smoothnessY)
    : CImageFilterOperator(system, smoothnessX, smoothnessY) {}

double CSmoothingOperator::NoiseGain(bool) { return 0.0; }
double CSmoothingOperator::AxisNoiseGainX() { return 0.0; }
double CSmoothingOperator::AxisNoiseGainY() { return 0.0; }

bool CSmoothingOperator::Smooth(zor::ZorId, zor::ZorId, const std::uint8_t*, std::uint8_t) {
  return RefreshProcessorFlags();
}
