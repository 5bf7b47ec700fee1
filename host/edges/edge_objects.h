// The objects of the edge library: contexts and results, and how a call finds them. Not part of
// the library's interface.
#pragma once
#include <cstdint>
#include <vector>

#include "zor/edges.h"
#include "zor/testing.h"

// The library's internals live outside namespace zor, which the library exports.
namespace zoredge {

using namespace zor;
using namespace zor::edge;

// Counts a call of the edge library.
inline void CountCall(int ordinal) { CountSiblingCall(testing::Library::Zoredge, ordinal); }

// A mask copied into a result or a context: sizeX x sizeY bytes, row after row.
struct EdgeMask {
  ZorInt64 sizeX = 0;
  ZorInt64 sizeY = 0;
  std::vector<std::uint8_t> pixels;
  bool IsSet() const noexcept { return !pixels.empty(); }
  // Whether the pixel under an integer point is set (a point outside the mask is not masked).
  bool Masks(ZorInt64 x, ZorInt64 y) const noexcept {
    return x >= 0 && y >= 0 && x < sizeX && y < sizeY && pixels[static_cast<std::size_t>(y * sizeX + x)] != 0;
  }
};

struct EdgeContext {
  ZorId system = 0;
  ZorInt64 kind = kKindGradient;
  ZorInt64 polarity = kPolarityAny;
  ZorInt64 keep = kKeepAll;
  ZorInt64 lowThreshold = 40;
  ZorInt64 highThreshold = 120;
  double smoothness = 50.0;
  double imageFactor = 1.0;
  // Chain polygons, detail levels and time limits.
  ZorInt64 thresholdLevel = 3;
  double thresholdValue = 50.0;
  double polygonTolerance = 90.0;
  bool polygons = false;
  ZorInt64 shortestChain = 1;
  bool keepAngles = true;
  ZorInt64 flags = 0x80;
  double timeLimitMs = -1.0;
  double accuracy = 100.0;
  double chainFilter = -1.0;
  EdgeMask mask;  // given to every result the context calculates from an image (ApplyMask)
};

struct EdgeChain {
  std::vector<double> points;       // (x, y) pairs
  std::vector<ZorInt64> intPoints;  // (x, y) pairs
  bool hasMagnitudes = false;
  std::vector<ZorInt64> magnitudes;  // one per point when hasMagnitudes
  std::vector<std::uint8_t> codes;   // one per point when hasMagnitudes
  bool closed = false;
  std::vector<ZorInt64> vertices;    // polygon vertices: ascending point indices
  std::size_t PointCount() const noexcept { return points.size() / 2; }
};


// The contents of a result other than its system and its units: what a calculation, a stream or
// an application replaces as a whole. Its three images are host buffers the result owns.
struct EdgeResultContents {
  ZorInt64 kind = kKindGradient;
  ZorInt64 lowThreshold = 0;
  ZorInt64 highThreshold = 0;
  ZorInt64 polarity = kPolarityAny;
  ZorInt64 keep = kKeepAll;
  ZorInt64 sourceBands = 0;
  ZorInt64 sourceSizeX = 0;
  ZorInt64 sourceSizeY = 0;
  double imageFactor = 1.0;
  bool timedOut = false;
  bool anglesSaved = true;
  std::vector<EdgeChain> chains;
  ZorId magnitudeImage = 0;
  ZorId angleImage = 0;
  ZorId sourceImage = 0;
  EdgeMask mask;

  EdgeResultContents() = default;
  EdgeResultContents(const EdgeResultContents&) = delete;
  EdgeResultContents& operator=(const EdgeResultContents&) = delete;
  EdgeResultContents(EdgeResultContents&& other) noexcept;
  EdgeResultContents& operator=(EdgeResultContents&& other) noexcept;
  // Frees the three images.
  ~EdgeResultContents();
};

struct EdgeResult {
  ZorId system = 0;
  ZorInt64 units = kUnitsPixel;
  EdgeResultContents contents;
};

// The object behind an identifier of the given type, or null.
EdgeContext* LookUpContext(ZorId id);
EdgeResult* LookUpResult(ZorId id);

// Removes the points whose integer points lie on set pixels of the contents' mask, cutting their
// chains there; pieces of fewer than 2 points go. Nothing happens without a mask.
void MaskChains(EdgeResultContents& contents);

// The closed flag and the polygon of a chain, from its points, with a context's controls.
void ShapeChain(const EdgeContext& c, EdgeChain& chain);

// A host copy of a buffer (same type, bands and size) on the system; 0 when refused.
ZorId CopyImage(ZorId source, ZorId system);

}  // namespace zoredge
