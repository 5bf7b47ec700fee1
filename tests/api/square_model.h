// An image model of a bright square (half the side, centred) on a dark ground, for the preprocess
// tests.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/geo_context.h"
#include "models/model_kinds.h"
#include "zor/buffers.h"

namespace zkeltest {

// Appends the model to the context; the image it was made from is freed again.
inline void AddSquareModel(CGeoContext& context, std::int64_t side) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, side, side, zor::kTypeUnsigned8, 20);
  ASSERT_NE(image, 0);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side * side), 60);
  for (std::int64_t y = side / 4; y < side - side / 4; ++y)
    for (std::int64_t x = side / 4; x < side - side / 4; ++x) pixels[static_cast<std::size_t>(y * side + x)] = 190;
  ASSERT_TRUE(zor::PutBuffer(image, pixels.data(), pixels.size()));
  auto* model = new CGeoImageModel();
  context.AppendModel(model);
  ASSERT_TRUE(model->BuildModelImage(image, 0, 0, side, side));
  zor::FreeBuffer(image);
}

}  // namespace zkeltest
