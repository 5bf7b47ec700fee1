// Impulse-response rendering of the recursive filters: the closed form of a filter's infinite
// response to one bright pixel at the image's centre (W >> 1, H >> 1), computed pixel by pixel
// from the poles with pow, rows from top to bottom, each row from left to right. No recursive
// pass runs.
//
// Integer images receive the response times a power of two 2^L chosen by the kernel-size rule
// (edges/response/kernel_sizes.h) for the image's bit depth, and the answer is L; float images receive the
// unscaled response and the answer is 0. A null image, an unsupported pixel type or an image
// without host-addressable samples draws nothing and answers 0; an image narrower or lower than 3
// pixels is filled whole with the filter's constant (1.0 smoothing, 0.0 gradient, -1.0 derivative)
// and the answer is 0. Integer values keep their low bits; nothing saturates.
#pragma once

#include <cstdint>

#include "zor/types.h"

// Smoothing response g_X g_Y aX^|dx| aY^|dy| into an unsigned 8-, 16- or 32-bit or a float image,
// with the double poles of the smoothing filter.
std::int64_t RenderSmoothingResponse(zor::ZorId image, double poleX, double poleY);

// Gradient response of axis 0 (X derivative, zero on the centre column) or 1 (Y derivative, zero
// on the centre row) into a signed 8-, 16- or 32-bit or a float image, with the gradient filter's
// float poles. Another axis draws nothing and answers 0. Integer lobe values are v - 0.5 truncated,
// so the response is exactly antisymmetric.
std::int64_t RenderGradientResponse(zor::ZorId image, std::int64_t axis, float poleX, float poleY, float poleMax);

// Second-derivative response of mode 0 (along X), 1 (along Y) or 2 (mixed) into a signed 8-, 16- or
// 32-bit or a float image, with the derivative filter's quantised float poles, then rebalanced so
// that its positive and negative values have equal sums (integer modes 0 and 1 sum to exactly 0
// through a correction of the centre pixel). Another mode draws nothing, but the balance still runs
// over the image's present values, and answers 0.
std::int64_t RenderDerivativeResponse(zor::ZorId image, std::int64_t mode, float poleX, float poleY, float poleMax);
