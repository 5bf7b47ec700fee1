// The host's image arithmetic, resize, statistics and shifted copies against a plain reference
// computed from the samples read back, on awkward sizes (one pixel, odd widths, one row or one
// column) and every pixel type. The sample values keep every result exact in its type, so the
// reference needs no conversion of its own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

struct PixelType {
  const char* name;
  ZorInt64 type;
};

constexpr PixelType kTypes[] = {
    {"u8", zor::kTypeUnsigned8},   {"s8", zor::kTypeSigned8},   {"u16", zor::kTypeUnsigned16},
    {"s16", zor::kTypeSigned16},   {"u32", zor::kTypeUnsigned32}, {"s32", zor::kTypeSigned32},
    {"f32", zor::kTypeFloat32},    {"binary", zor::kTypeBinary},
};

struct Size {
  ZorInt64 x, y;
};

constexpr Size kSizes[] = {{1, 1}, {3, 1}, {1, 5}, {7, 3}, {13, 2}};

bool IsBinary(ZorInt64 type) { return type == zor::kTypeBinary; }

// Samples of any type as doubles, band after band, row after row.
template <typename T>
std::vector<double> ReadAs(ZorId id) {
  std::vector<T> raw(zor::BufferDataSize(id) / sizeof(T));
  EXPECT_TRUE(zor::GetBuffer(id, raw.data(), raw.size() * sizeof(T)));
  return std::vector<double>(raw.begin(), raw.end());
}

template <typename T>
void WriteAs(ZorId id, const std::vector<double>& values) {
  std::vector<T> raw(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) raw[i] = static_cast<T>(values[i]);
  ASSERT_TRUE(zor::PutBuffer(id, raw.data(), raw.size() * sizeof(T)));
}

std::vector<double> Read(ZorId id, ZorInt64 type) {
  switch (type) {
    case zor::kTypeSigned8: return ReadAs<std::int8_t>(id);
    case zor::kTypeUnsigned16: return ReadAs<std::uint16_t>(id);
    case zor::kTypeSigned16: return ReadAs<std::int16_t>(id);
    case zor::kTypeUnsigned32: return ReadAs<std::uint32_t>(id);
    case zor::kTypeSigned32: return ReadAs<std::int32_t>(id);
    case zor::kTypeFloat32: return ReadAs<float>(id);
    default: return ReadAs<std::uint8_t>(id);
  }
}

void Write(ZorId id, ZorInt64 type, const std::vector<double>& values) {
  switch (type) {
    case zor::kTypeSigned8: WriteAs<std::int8_t>(id, values); break;
    case zor::kTypeUnsigned16: WriteAs<std::uint16_t>(id, values); break;
    case zor::kTypeSigned16: WriteAs<std::int16_t>(id, values); break;
    case zor::kTypeUnsigned32: WriteAs<std::uint32_t>(id, values); break;
    case zor::kTypeSigned32: WriteAs<std::int32_t>(id, values); break;
    case zor::kTypeFloat32: WriteAs<float>(id, values); break;
    default: WriteAs<std::uint8_t>(id, values); break;
  }
}

// Samples that stay exact through a sum of two, a doubling and a product by four in every type:
// 0 and 1 in a binary buffer, -20 .. 29 in signed ones, quarters in floating point.
std::vector<double> Pattern(ZorInt64 type, std::size_t count, int seed) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<int>((i * 7 + static_cast<std::size_t>(seed) * 3 + i / 3) % 50);
    if (IsBinary(type)) {
      values[i] = k % 2;
    } else if (type == zor::kTypeFloat32) {
      values[i] = (k - 20) * 0.25;
    } else if ((type & zor::kTypeSignedFlag) != 0) {
      values[i] = k - 20;
    } else {
      values[i] = k;
    }
  }
  return values;
}

// The source position a destination index samples along an axis of a resize.
double ResizePosition(ZorInt64 i, ZorInt64 sourceSize, double factor) {
  return std::clamp((static_cast<double>(i) + 0.5) / factor - 0.5, 0.0, static_cast<double>(sourceSize - 1));
}

class ImagingReferenceTest : public zkeltest::BufferTest {
 protected:
  // A buffer of the type and size holding Pattern(seed).
  ZorId Filled(ZorInt64 type, Size size, int seed, ZorInt64 bands = 1) {
    const ZorId id = Make(size.x, size.y, type, bands);
    values_ = Pattern(type, static_cast<std::size_t>(size.x * size.y * bands), seed);
    Write(id, type, values_);
    return id;
  }
  std::vector<double> values_;  // what the last Filled wrote
};

TEST_F(ImagingReferenceTest, ArithmeticOfTwoBuffersAndOfAConstant) {
  for (const PixelType& t : kTypes) {
    for (const Size size : kSizes) {
      SCOPED_TRACE(testing::Message() << t.name << " " << size.x << " x " << size.y);
      const ZorId a = Filled(t.type, size, 1);
      const std::vector<double> va = values_;
      const ZorId b = Filled(t.type, size, 4);
      const std::vector<double> vb = values_;
      // A binary sum would leave 0 .. 1: binary buffers multiply instead.
      const ZorInt64 op = IsBinary(t.type) ? zor::im::kMultiply : zor::im::kAdd;
      const ZorId d = Make(size.x, size.y, t.type);
      ASSERT_EQ(zor::im::Arithmetic(static_cast<double>(a), static_cast<double>(b), d, op), 1);
      std::vector<double> expected(va.size());
      for (std::size_t i = 0; i < va.size(); ++i) expected[i] = IsBinary(t.type) ? va[i] * vb[i] : va[i] + vb[i];
      EXPECT_EQ(Read(d, t.type), expected);

      // In place with a constant: each sample doubled (kept in a binary buffer).
      const double factor = IsBinary(t.type) ? 1.0 : 2.0;
      ASSERT_EQ(zor::im::Arithmetic(static_cast<double>(a), factor, a, zor::im::kMultiply | zor::im::kConstantOperand),
                1);
      for (std::size_t i = 0; i < va.size(); ++i) expected[i] = va[i] * factor;
      EXPECT_EQ(Read(a, t.type), expected);
    }
  }
}

TEST_F(ImagingReferenceTest, ResizeNearestKeepsTheTypeAndBilinearFillsFloatingPoint) {
  struct Factors {
    double x, y;
  };
  constexpr Factors kFactors[] = {{2.0, 0.5}, {0.5, 3.0}, {1.5, 1.0}, {1.0 / 3.0, 0.75}};
  for (const PixelType& t : kTypes) {
    for (const Size size : kSizes) {
      for (const Factors f : kFactors) {
        SCOPED_TRACE(testing::Message() << t.name << " " << size.x << " x " << size.y << " by " << f.x << ", " << f.y);
        const ZorId s = Filled(t.type, size, 2);
        const std::vector<double> v = values_;
        const Size out{std::max<ZorInt64>(1, std::llround(static_cast<double>(size.x) * f.x)),
                       std::max<ZorInt64>(1, std::llround(static_cast<double>(size.y) * f.y))};
        std::vector<double> nearest;
        std::vector<double> bilinear;
        for (ZorInt64 y = 0; y < out.y; ++y) {
          const double py = ResizePosition(y, size.y, f.y);
          const auto y0 = static_cast<ZorInt64>(std::floor(py));
          const ZorInt64 y1 = std::min(y0 + 1, size.y - 1);
          const ZorInt64 ny = std::min(static_cast<ZorInt64>(std::floor(py + 0.5)), size.y - 1);
          for (ZorInt64 x = 0; x < out.x; ++x) {
            const double px = ResizePosition(x, size.x, f.x);
            const auto x0 = static_cast<ZorInt64>(std::floor(px));
            const ZorInt64 x1 = std::min(x0 + 1, size.x - 1);
            const ZorInt64 nx = std::min(static_cast<ZorInt64>(std::floor(px + 0.5)), size.x - 1);
            nearest.push_back(v[static_cast<std::size_t>(ny * size.x + nx)]);
            auto at = [&](ZorInt64 i, ZorInt64 j) { return v[static_cast<std::size_t>(j * size.x + i)]; };
            const double wx = px - static_cast<double>(x0);
            const double upper = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
            const double lower = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
            bilinear.push_back(static_cast<float>(upper + (lower - upper) * (py - static_cast<double>(y0))));
          }
        }
        const ZorId same = Make(out.x, out.y, t.type);
        ASSERT_EQ(zor::im::Resize(s, same, f.x, f.y, zor::im::kResizeNearest), 1);
        EXPECT_EQ(Read(same, t.type), nearest);
        const ZorId real = Make(out.x, out.y, zor::kTypeFloat32);
        ASSERT_EQ(zor::im::Resize(s, real, f.x, f.y, zor::im::kResizeBilinear), 1);
        EXPECT_EQ(Read(real, zor::kTypeFloat32), bilinear);
        // Onto a corner of the source itself: the result is the one from the untouched source.
        if (out.x <= size.x && out.y <= size.y) {
          const ZorId corner = Own(zor::AllocateRegionChild(s, 0, 0, out.x, out.y));
          ASSERT_NE(corner, 0);
          ASSERT_EQ(zor::im::Resize(s, corner, f.x, f.y, zor::im::kResizeNearest), 1);
          EXPECT_EQ(Read(corner, t.type), nearest);
          zor::FreeBuffer(corner);
        }
      }
    }
  }
}

TEST_F(ImagingReferenceTest, StatisticsFindTheLargestSampleOfEveryBand) {
  const ZorId result = zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultStatistics, 0);
  ASSERT_NE(result, 0);
  for (const PixelType& t : kTypes) {
    for (const Size size : kSizes) {
      for (const ZorInt64 bands : {1, 3}) {
        SCOPED_TRACE(testing::Message() << t.name << " " << size.x << " x " << size.y << ", bands " << bands);
        const ZorId s = Filled(t.type, size, 3, bands);
        ASSERT_EQ(zor::im::ComputeStatistics(s, result, zor::im::kStatisticMaximum, 0, 0), 1);
        ZorInt64 largest = std::numeric_limits<ZorInt64>::min();
        ASSERT_EQ(zor::im::GetResult(result, zor::im::kResultMaximum, &largest), 1);
        EXPECT_EQ(largest, static_cast<ZorInt64>(*std::max_element(values_.begin(), values_.end())));
      }
    }
  }
  zor::im::FreeResult(result);
}

TEST_F(ImagingReferenceTest, ShiftedCopiesScaleByPowersOfTwoAndBufferCopiesMoveSamples) {
  for (const PixelType& t : kTypes) {
    for (const Size size : kSizes) {
      SCOPED_TRACE(testing::Message() << t.name << " " << size.x << " x " << size.y);
      const ZorId s = Filled(t.type, size, 5);
      const std::vector<double> v = values_;
      // A binary sample times four would leave 0 .. 1.
      for (const ZorInt64 n : {IsBinary(t.type) ? ZorInt64{0} : ZorInt64{2}, ZorInt64{-1}}) {
        SCOPED_TRACE(n);
        const ZorId d = Make(size.x, size.y, t.type);
        ASSERT_EQ(zor::im::ShiftedCopy(s, d, n), 1);
        std::vector<double> expected(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
          const double scaled = std::ldexp(v[i], static_cast<int>(n));
          expected[i] = t.type != zor::kTypeFloat32 && n < 0 ? std::floor(scaled) : scaled;
        }
        EXPECT_EQ(Read(d, t.type), expected);
      }

      // A copy one column right and one row up into a buffer one larger each way, the rest kept.
      const Size big{size.x + 1, size.y + 1};
      const ZorId d = Filled(t.type, big, 6);
      std::vector<double> expected = values_;
      ASSERT_TRUE(zor::CopyBufferAt(s, d, 1, -1));
      for (ZorInt64 y = 1; y < size.y; ++y) {
        for (ZorInt64 x = 0; x < size.x; ++x) {
          expected[static_cast<std::size_t>((y - 1) * big.x + x + 1)] = v[static_cast<std::size_t>(y * size.x + x)];
        }
      }
      EXPECT_EQ(Read(d, t.type), expected);
      // Within one buffer: its samples moved one column right onto themselves.
      ASSERT_TRUE(zor::CopyBufferAt(s, s, 1, 0));
      expected = v;
      for (ZorInt64 y = 0; y < size.y; ++y) {
        for (ZorInt64 x = 1; x < size.x; ++x) {
          expected[static_cast<std::size_t>(y * size.x + x)] = v[static_cast<std::size_t>(y * size.x + x - 1)];
        }
      }
      EXPECT_EQ(Read(s, t.type), expected);
    }
  }
}

}  // namespace
