// The five images of one edge-point extraction, each viewed once per call.
#pragma once

#include <cstdint>

#include "foundation/image_view.h"
#include "zor/types.h"

// The derivative, magnitude, angle and mask views, and the working size: the smallest width and
// height over the five. An identifier that is not an image with host access gives an empty view
// and so a working size of 0, so that no pixel of any image is touched.
struct CEdgePointViews {
  CImageView<const std::int16_t> derivativeX;
  CImageView<const std::int16_t> derivativeY;
  CImageView<std::uint16_t> magnitude;
  CImageView<std::uint8_t> angle;
  CImageView<std::uint8_t> mask;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

CEdgePointViews ViewEdgePointImages(zor::ZorId derivativeX, zor::ZorId derivativeY, zor::ZorId magnitude,
                                    zor::ZorId angle, zor::ZorId mask);
