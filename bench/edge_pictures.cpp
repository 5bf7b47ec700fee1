// The edge pipeline as it stands: a synthetic 8-bit scene (a disc, a rotated square and noise) is
// differentiated with the recursive gradient filter and turned into edge points; the program
// prints the counts and timings and writes the scene and its edge mask as PNG pictures.
//
// Usage: internal_edges [output folder]   (default: the current folder)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_point_extractor.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "zor/host.h"

namespace {

// The shapes in MakeScene sit at fixed pixel positions chosen for this size: the disc spans x 90
// to 310 and the turned square about x 357 to 583, so a smaller image would cut them off.
constexpr std::int64_t kWidth = 640;
constexpr std::int64_t kHeight = 480;

// The noise starts from a constant, so every run yields the same pixels, packed row by row with no
// padding.
std::vector<std::uint8_t> MakeScene() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth * kHeight));
  std::uint32_t noise = 12345;
  const double c = std::cos(0.4), s = std::sin(0.4);
  for (std::int64_t y = 0; y < kHeight; ++y) {
    for (std::int64_t x = 0; x < kWidth; ++x) {
      double v = 60.0;
      const double dx = x - 200.0, dy = y - 240.0;
      if (dx * dx + dy * dy < 110.0 * 110.0) v = 190.0;
      // Turns the offset from the square's centre (470, 240) by 0.4 radians into the square's own
      // axes, where being inside is just two comparisons with the half side of 80.
      const double u = (x - 470.0) * c + (y - 240.0) * s, w = -(x - 470.0) * s + (y - 240.0) * c;
      if (std::fabs(u) < 80.0 && std::fabs(w) < 80.0) v = 140.0;
      // A linear congruential step that relies on unsigned wrap-around; only the top eight bits
      // are used, since the low bits of such a generator repeat quickly.
      noise = noise * 1664525u + 1013904223u;
      // Adds between -8 and +8 grey levels. With bases of 60, 140 and 190 the result stays within
      // 52 to 198, so the narrowing cast cannot overflow.
      v += static_cast<double>(noise >> 24) / 255.0 * 16.0 - 8.0;
      pixels[static_cast<std::size_t>(y * kWidth + x)] = static_cast<std::uint8_t>(v);
    }
  }
  return pixels;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
  const zor::ZorId system = zor::kDefaultSystem;
  const zor::ZorId image = zor::AllocateBuffer(system, kWidth, kHeight, zor::kTypeUnsigned8, zor::kAttributeImage);
  const std::vector<std::uint8_t> scene = MakeScene();
  zor::PutBuffer(image, scene.data(), scene.size());

  zor::ZorId dx = zor::AllocateBuffer(system, kWidth, kHeight, zor::kTypeSigned16, zor::kAttributeImage);
  zor::ZorId dy = zor::AllocateBuffer(system, kWidth, kHeight, zor::kTypeSigned16, zor::kAttributeImage);
  zor::ZorId magnitude = zor::AllocateBuffer(system, kWidth, kHeight, zor::kTypeUnsigned16, zor::kAttributeImage);
  zor::ZorId angle = zor::AllocateBuffer(system, kWidth, kHeight, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::ZorId mask = zor::AllocateBuffer(system, kWidth, kHeight, zor::kTypeUnsigned8, zor::kAttributeImage);

  // The interval covers building the filter as well as both derivative passes.
  auto start = std::chrono::steady_clock::now();
  CRecursiveGradientFilter filter(system, 50.0, 50.0);
  filter.Derive(image, &dx, false, 0);
  filter.Derive(image, &dy, false, 1);
  const double deriveMs = Milliseconds(start);

  CEdgePointExtractor extractor;
  CEdgeSeedList seeds;
  start = std::chrono::steady_clock::now();
  const std::int64_t candidates =
      extractor.ExtractEdgePoints(dx, dy, &magnitude, &angle, &mask, seeds, 40.0, 120.0, 1, 0, 1, 1);
  const double extractMs = Milliseconds(start);

  std::printf("Scene %lld x %lld: a disc, a rotated square and noise.\n", static_cast<long long>(kWidth),
              static_cast<long long>(kHeight));
  std::printf("  recursive gradient filter (smoothness 50), X and Y: %.2f ms\n", deriveMs);
  std::printf("  edge points: %lld candidates, %lld seeds, %.2f ms\n", static_cast<long long>(candidates),
              static_cast<long long>(seeds.GetSize()), extractMs);

  // The mask as a picture: candidates grey, seeds white.
  std::vector<std::uint8_t> picture(scene.size());
  zor::GetBuffer(mask, picture.data(), picture.size());
  const auto* maskBase = reinterpret_cast<std::uint8_t*>(zor::InquireBuffer(mask, zor::kBufferHostAddress));
  const std::int64_t pitch = zor::InquireBuffer(mask, zor::kBufferPitch);
  // Has to run before the seeds are painted, because it would turn their 255 back into 128.
  for (std::uint8_t& p : picture) p = p != 0 ? 128 : 0;
  for (std::uint8_t* seed : seeds) {
    // Seeds are pointers into the mask buffer's own memory, whose rows may be wider than the
    // image, while the picture is packed. With a pitch of 704, offset 1413 is row 2, column 5, and
    // lands at 2 * 640 + 5 = 1285.
    const std::int64_t offset = seed - maskBase;
    picture[static_cast<std::size_t>((offset / pitch) * kWidth + offset % pitch)] = 255;
  }
  const zor::ZorId edges = zor::AllocateBuffer(system, kWidth, kHeight, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(edges, picture.data(), picture.size());
  std::string error;
  for (const auto& [buffer, name] : {std::pair{image, std::string("scene.png")}, std::pair{edges, std::string("edges.png")}}) {
    // A failed save is printed and the loop goes on to the next picture; the exit code stays 0.
    if (zor::SaveImageFile(buffer, folder + name, &error))
      std::printf("  wrote %s%s\n", folder.c_str(), name.c_str());
    else
      std::printf("  could not write %s%s: %s\n", folder.c_str(), name.c_str(), error.c_str());
  }
  // The seeds point into the mask, so it is released only after their last use.
  for (zor::ZorId id : {image, dx, dy, magnitude, angle, mask, edges}) zor::FreeBuffer(id);
  return 0;
}
