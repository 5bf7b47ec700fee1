/*
 * Builds a reproducible 8-bit scene in memory and puts it into a host buffer owned by a move-only
 * wrapper. MakeScene works on a float canvas in three passes: shading, shapes blended in one after
 * another, then noise with rounding to bytes. One generator, seeded from the size, feeds the
 * shapes first and the noise after them, so an added, dropped or reordered draw changes the
 * samples that follow and makes timings hard to compare with earlier ones.
 */
#include "support/bench_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "zor/buffers.h"

namespace bench {
namespace {

// xorshift64*: a small generator whose sequence is fixed by its seed on every platform.
class Random {
 public:
  // An xorshift generator never leaves the all-zero state, so a zero seed is replaced by a nonzero
  // constant.
  explicit Random(std::uint64_t seed) : m_state(seed == 0 ? 0x9E3779B97F4A7C15ull : seed) {}
  std::uint64_t Next() {
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Range(double low, double high) { return low + (high - low) * Unit(); }

 private:
  std::uint64_t m_state;
};

enum class Kind { Rectangle, Ellipse, Triangle };

struct Shape {
  Kind kind = Kind::Rectangle;
  double cx = 0.0, cy = 0.0;   // centre
  double a = 0.0, b = 0.0;     // half sizes (rectangle) or semi-axes (ellipse)
  double c = 1.0, s = 0.0;     // cosine and sine of the turn
  double vx[3] = {}, vy[3] = {};  // triangle corners
  double level = 0.0;
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounding box, inclusive
};

// A triangle holds the point if it lies on the same side of all three edges, whichever way round
// the corners run. A point on an edge's line (e == 0) leaves the decision to the other edges.
bool Inside(const Shape& shape, double x, double y) {
  if (shape.kind == Kind::Triangle) {
    double sign = 0.0;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      const double e =
          (shape.vx[j] - shape.vx[i]) * (y - shape.vy[i]) - (shape.vy[j] - shape.vy[i]) * (x - shape.vx[i]);
      if (e == 0.0) continue;
      if (sign == 0.0) sign = e;
      else if ((e > 0.0) != (sign > 0.0)) return false;
    }
    return true;
  }
  const double dx = x - shape.cx;
  const double dy = y - shape.cy;
  // Turns the point back into the shape's own axes, u along a and v along b. With a quarter turn
  // (c = 0, s = 1) the offset (0, 5) becomes u = 5, v = 0.
  const double u = dx * shape.c + dy * shape.s;
  const double v = -dx * shape.s + dy * shape.c;
  if (shape.kind == Kind::Rectangle) return std::fabs(u) <= shape.a && std::fabs(v) <= shape.b;
  const double p = u / shape.a;
  const double q = v / shape.b;
  return p * p + q * q <= 1.0;
}

Shape RandomShape(Random& random, std::int64_t width, std::int64_t height) {
  Shape shape;
  const double pick = random.Unit();
  shape.kind = pick < 0.4 ? Kind::Rectangle : (pick < 0.75 ? Kind::Ellipse : Kind::Triangle);
  shape.cx = random.Range(-20.0, static_cast<double>(width) + 20.0);
  shape.cy = random.Range(-20.0, static_cast<double>(height) + 20.0);
  shape.a = random.Range(6.0, 60.0);
  shape.b = random.Range(6.0, 60.0);
  // A quarter of the rectangles stay upright, as machined parts often are.
  const bool upright = shape.kind == Kind::Rectangle && random.Unit() < 0.25;
  // Rectangles use one extra draw for the upright test, and an upright one skips this draw, so the
  // number of draws varies by shape. Keep the order of the calls, since later shapes depend on it.
  const double turn = upright ? 0.0 : random.Range(0.0, 3.14159265358979);
  shape.c = std::cos(turn);
  shape.s = std::sin(turn);
  shape.level = random.Range(15.0, 240.0);
  double extent = std::max(shape.a, shape.b);
  if (shape.kind == Kind::Triangle) {
    for (int i = 0; i < 3; ++i) {
      // Corners sit a third of a turn apart, each shifted by at most 0.5 rad. Neighbours are thus
      // about 1.09 to 3.09 rad apart, less than half a turn, so the centre stays inside and the
      // triangle cannot collapse to a line.
      const double angle = turn + 2.0943951023931953 * i + random.Range(-0.5, 0.5);
      const double radius = random.Range(0.5, 1.0) * extent;
      shape.vx[i] = shape.cx + radius * std::cos(angle);
      shape.vy[i] = shape.cy + radius * std::sin(angle);
    }
  }
  // A turned rectangle reaches as far as its half diagonal: a = 30 and b = 40 need 50, not 40.
  if (shape.kind == Kind::Rectangle) extent = std::hypot(shape.a, shape.b);
  // Clipping keeps the canvas indices in range. A shape wholly outside gets an empty box: cx = -20
  // with extent 6 makes x0 = 0 and x1 = -13, and the paint loops do nothing.
  shape.x0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(shape.cx - extent)) - 1);
  shape.y0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(shape.cy - extent)) - 1);
  shape.x1 = std::min<std::int64_t>(width - 1, static_cast<std::int64_t>(std::ceil(shape.cx + extent)) + 1);
  shape.y1 = std::min<std::int64_t>(height - 1, static_cast<std::int64_t>(std::ceil(shape.cy + extent)) + 1);
  return shape;
}

}  // namespace

std::vector<std::uint8_t> MakeScene(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1) return {};
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<float> canvas(count);
  // Background: light falling off from one corner, as under a lamp.
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / static_cast<double>(width);
      const double fy = static_cast<double>(y) / static_cast<double>(height);
      canvas[static_cast<std::size_t>(y * width + x)] = static_cast<float>(70.0 + 50.0 * fx + 30.0 * fy * fy);
    }
  }

  Random random(0x5EEDull * 1000003ull + static_cast<std::uint64_t>(width) * 7919ull +
                static_cast<std::uint64_t>(height));
  // One shape per 5000 pixels: 640x480 has 307200 pixels, which gives 61.
  const std::int64_t shapes = std::max<std::int64_t>(1, static_cast<std::int64_t>(count / 5000));
  constexpr int kSub = 4;  // 4 x 4 samples per pixel for the coverage of a border pixel
  for (std::int64_t n = 0; n < shapes; ++n) {
    const Shape shape = RandomShape(random, width, height);
    for (std::int64_t y = shape.y0; y <= shape.y1; ++y) {
      for (std::int64_t x = shape.x0; x <= shape.x1; ++x) {
        int hits = 0;
        for (int j = 0; j < kSub; ++j) {
          for (int i = 0; i < kSub; ++i) {
            hits += Inside(shape, static_cast<double>(x) + (i + 0.5) / kSub, static_cast<double>(y) + (j + 0.5) / kSub);
          }
        }
        if (hits == 0) continue;
        const double cover = static_cast<double>(hits) / (kSub * kSub);
        float& pixel = canvas[static_cast<std::size_t>(y * width + x)];
        // Blends by coverage: 4 hits of 16 on a pixel of 100 with level 200 give 125. Later shapes
        // paint over earlier ones.
        pixel = static_cast<float>(pixel * (1.0 - cover) + shape.level * cover);
      }
    }
  }

  // Noise: the sum of four uniform values has nearly a normal distribution.
  std::vector<std::uint8_t> image(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The sum has variance 4/12, a deviation of about 0.577, so the factor 8.66 yields about 5
    // grey levels.
    const double u = random.Unit() + random.Unit() + random.Unit() + random.Unit() - 2.0;
    const double value = std::round(canvas[i] + 8.66 * u);
    // The clamp must precede the cast, as converting an out-of-range double to an 8-bit integer is
    // undefined.
    image[i] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
  }
  return image;
}

HostImage::HostImage(std::int64_t width, std::int64_t height, zor::ZorInt64 type)
    : m_id(zor::AllocateBuffer(zor::kDefaultSystem, width, height, type,
                               zor::kAttributeImage | zor::kAttributeProcessing)) {  // host ordinal 109
  if (m_id == 0) throw std::runtime_error("the host could not allocate a benchmark image");
}

HostImage::~HostImage() {
  if (m_id != 0) zor::FreeBuffer(m_id);  // host ordinal 123
}

HostImage::HostImage(HostImage&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }

HostImage& HostImage::operator=(HostImage&& other) noexcept {
  // Frees the buffer held so far, then takes the other's id and zeroes it there, so that one
  // object frees each buffer. Without this test a self-move would free the buffer and lose its id.
  if (this != &other) {
    if (m_id != 0) zor::FreeBuffer(m_id);
    m_id = other.m_id;
    other.m_id = 0;
  }
  return *this;
}

void* HostImage::address() const {
  return reinterpret_cast<void*>(zor::InquireBuffer(m_id, zor::kBufferHostAddress));  // host ordinal 129
}

std::int64_t HostImage::pitch() const { return zor::InquireBuffer(m_id, zor::kBufferPitch); }

HostImage MakeSceneImage(std::int64_t width, std::int64_t height) {
  HostImage image(width, height, zor::kTypeUnsigned8);
  const std::vector<std::uint8_t> scene = MakeScene(width, height);
  // If this throws, image is destroyed on the way out and frees its buffer.
  if (!zor::PutBuffer(image.id(), scene.data(), scene.size())) {
    throw std::runtime_error("the host refused the benchmark image's samples");
  }
  return image;
}

}  // namespace bench
