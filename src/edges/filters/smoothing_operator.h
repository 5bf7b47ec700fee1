// CSmoothingOperator: the abstract smoothing operator of the filter family, the base of the
// recursive smoothing filter; and MarkImageModified, the change notice that the operators send for
// an image they wrote.
#pragma once

#include <cstdint>

#include "edges/filters/image_filter_operator.h"
#include "zor/types.h"

// Tells the host that the image's samples changed (host ordinal 1709 with 4096 and 4); nothing for
// a null image.
void MarkImageModified(zor::ZorId image);

class CSmoothingOperator : public CImageFilterOperator {
 public:
  CSmoothingOperator(zor::ZorId system, double smoothnessX, double smoothnessY);
  // Frees no image.
  ~CSmoothingOperator() override = default;

  std::int32_t KindCode() const override { return 0; }

  // Noise gains of the smoothing (analytic or measured, and per axis); 0.0 here.
  virtual double NoiseGain(bool analytic);
  virtual double AxisNoiseGainX();
  virtual double AxisNoiseGainY();
  // Compute entry: smooths the source into the destination (the abort byte and the aligned-rows
  // byte are passed on by a filter bank). Here it only refreshes the processor flags and answers
  // true.
  virtual bool Smooth(zor::ZorId source, zor::ZorId destination, const std::uint8_t* abortFlag,
                      std::uint8_t alignedRows);
  // An operation without effect.
  virtual void NoOperation() {}
  // Smoothing into a float destination from a float source or from an unsigned 8-bit one.
  virtual bool SmoothFloat(zor::ZorId source, zor::ZorId destination) = 0;
  virtual bool SmoothByteToFloat(zor::ZorId source, zor::ZorId destination) = 0;

 protected:
  std::int64_t m_reserved = 0;  // read by nothing
};
