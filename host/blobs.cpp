// The blob-analysis library: connected-component labelling and contour tracing of binary images.
#include "zor/blobs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/buffer_access.h"
#include "host/internal.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace zor::blob {
namespace {

void CountCall(int ordinal) { ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorblob, ordinal); }

struct FeatureList {
  bool contours = false;
};

struct Blob {
  ZorInt64 label = 0;
  std::vector<ZorInt64> chainIndices;  // per listed contour pixel
  std::vector<ZorInt64> xs;
  std::vector<ZorInt64> ys;
};

struct Result {
  ZorInt64 connectivity = kConnectivity8;
  ZorInt64 foreground = kForegroundNonZero;
  bool contours = false;  // the last calculation traced the contours
  std::vector<Blob> blobs;
};

void DestroyFeatureList(void* object) { delete static_cast<FeatureList*>(object); }
void DestroyResult(void* object) { delete static_cast<Result*>(object); }

template <typename T>
T* LookUp(ZorId id, ZorInt64 type) {
  ZorInt64 found = 0;
  void* object = nullptr;
  if (id == 0 || !detail::PeekObject(id, &found, &object, nullptr) || found != type) return nullptr;
  return static_cast<T*>(object);
}

bool IsSystem(ZorId system) { return system != 0 && detail::PeekType(system) == kTypeSystem; }

ZorId Register(ZorId system, ZorInt64 type, void* object, ObjectDestroyer destroy, ZorId* out) {
  const ZorId id = RegisterObject(system, 0, type, object, destroy);
  if (id == 0) destroy(object);
  if (out != nullptr) *out = id;
  return id;
}

// The eight neighbours, clockwise on the image (y down) from the right one; the four
// 4-neighbours are the even directions.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

struct Pixel {
  ZorInt64 x = 0;
  ZorInt64 y = 0;
  bool operator==(const Pixel&) const = default;
};

// The labels of a w x h image: 0 for the other pixels, 1 .. n for the components of the pixels
// whose flag is set, numbered in raster order of their first pixels.
class Labelling {
 public:
  Labelling(ZorInt64 w, ZorInt64 h) : width(w), height(h), labels(static_cast<std::size_t>(w * h), 0) {}

  // Labels the components of the flagged pixels; `step` 1 joins 8-neighbours, 2 only
  // 4-neighbours. Answers the number of components; firsts[k] is the first pixel of label k + 1.
  ZorInt64 Label(const std::vector<std::uint8_t>& flags, int step, std::vector<Pixel>& firsts) {
    std::vector<ZorInt64> stack;
    ZorInt64 n = 0;
    for (ZorInt64 y = 0; y < height; ++y) {
      for (ZorInt64 x = 0; x < width; ++x) {
        const std::size_t at = Index(x, y);
        if (flags[at] == 0 || labels[at] != 0) continue;
        ++n;
        firsts.push_back({x, y});
        labels[at] = static_cast<std::int32_t>(n);
        stack.push_back(static_cast<ZorInt64>(at));
        while (!stack.empty()) {
          const ZorInt64 p = stack.back();
          stack.pop_back();
          const ZorInt64 px = p % width;
          const ZorInt64 py = p / width;
          for (int d = 0; d < 8; d += step) {
            const ZorInt64 qx = px + kDx[d];
            const ZorInt64 qy = py + kDy[d];
            if (!Inside(qx, qy)) continue;
            const std::size_t q = Index(qx, qy);
            if (flags[q] == 0 || labels[q] != 0) continue;
            labels[q] = static_cast<std::int32_t>(n);
            stack.push_back(static_cast<ZorInt64>(q));
          }
        }
      }
    }
    return n;
  }

  bool Inside(ZorInt64 x, ZorInt64 y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::size_t Index(ZorInt64 x, ZorInt64 y) const { return static_cast<std::size_t>(y * width + x); }
  std::int32_t At(ZorInt64 x, ZorInt64 y) const { return Inside(x, y) ? labels[Index(x, y)] : 0; }

  ZorInt64 width;
  ZorInt64 height;
  std::vector<std::int32_t> labels;
};

// Follows the boundary of the component `label` from its pixel `start`, whose neighbour in
// direction `outside` is not in the component, keeping the outside on the left: clockwise around
// an outer boundary. Answers the closed walk without its repeat of the start.
std::vector<Pixel> FollowBoundary(const Labelling& image, std::int32_t label, Pixel start, int outside, int step) {
  const auto inComponent = [&](ZorInt64 x, ZorInt64 y) { return image.At(x, y) == label; };
  const auto neighbour = [](Pixel p, int d) { return Pixel{p.x + kDx[d], p.y + kDy[d]}; };
  const auto direction = [](Pixel from, Pixel to) {
    for (int d = 0; d < 8; ++d) {
      if (from.x + kDx[d] == to.x && from.y + kDy[d] == to.y) return d;
    }
    return 0;
  };
  std::vector<Pixel> walk{start};
  // The pixel before the start on the walk: the first component pixel counter-clockwise from
  // the outside neighbour.
  Pixel last = start;
  bool found = false;
  for (int k = 1; k <= 8 / step && !found; ++k) {
    const int d = ((outside - k * step) % 8 + 8) % 8;
    const Pixel q = neighbour(start, d);
    if (inComponent(q.x, q.y)) {
      last = q;
      found = true;
    }
  }
  if (!found) return walk;  // a single pixel
  // Each pixel is entered at most once from each of its neighbours.
  const ZorInt64 limit = 8 * image.width * image.height + 8;
  Pixel previous = last;
  Pixel current = start;
  for (ZorInt64 guard = 0; guard < limit; ++guard) {
    const int back = direction(current, previous);
    Pixel next = previous;
    for (int k = 1; k <= 8 / step; ++k) {
      const Pixel q = neighbour(current, (back + k * step) % 8);
      if (inComponent(q.x, q.y)) {
        next = q;
        break;
      }
    }
    if (next == start && current == last) break;
    walk.push_back(next);
    previous = current;
    current = next;
  }
  return walk;
}

// The closed walk turned to begin at the first occurrence of its first pixel in raster order, with
// that pixel listed again at the end.
std::vector<Pixel> FromRasterFirst(const std::vector<Pixel>& walk) {
  std::size_t first = 0;
  for (std::size_t i = 1; i < walk.size(); ++i) {
    const Pixel& p = walk[i];
    const Pixel& f = walk[first];
    if (p.y < f.y || (p.y == f.y && p.x < f.x)) first = i;
  }
  std::vector<Pixel> turned(walk.begin() + static_cast<std::ptrdiff_t>(first), walk.end());
  turned.insert(turned.end(), walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(first));
  turned.push_back(turned.front());
  return turned;
}

void AppendContour(Blob& blob, const std::vector<Pixel>& contour, ZorInt64 chainIndex) {
  for (const Pixel& p : contour) {
    blob.chainIndices.push_back(chainIndex);
    blob.xs.push_back(p.x);
    blob.ys.push_back(p.y);
  }
}

// The blobs of a w x h plane of blob flags, with their contours when asked.
std::vector<Blob> Analyse(const std::vector<std::uint8_t>& flags, ZorInt64 w, ZorInt64 h, ZorInt64 connectivity,
                          bool contours) {
  const int step = connectivity == kConnectivity4 ? 2 : 1;
  Labelling blobs(w, h);
  std::vector<Pixel> firsts;
  const ZorInt64 n = blobs.Label(flags, step, firsts);
  std::vector<Blob> result(static_cast<std::size_t>(n));
  for (ZorInt64 i = 0; i < n; ++i) result[static_cast<std::size_t>(i)].label = i + 1;
  if (!contours) return result;
  std::vector<std::vector<std::vector<Pixel>>> traces(static_cast<std::size_t>(n));
  for (ZorInt64 i = 0; i < n; ++i) {
    const std::vector<Pixel> walk =
        FollowBoundary(blobs, static_cast<std::int32_t>(i + 1), firsts[static_cast<std::size_t>(i)], 4, step);
    traces[static_cast<std::size_t>(i)].push_back(FromRasterFirst(walk));
  }
  // Holes: the components of the other pixels, in the other connectivity, away from the border.
  std::vector<std::uint8_t> others(flags.size());
  for (std::size_t i = 0; i < flags.size(); ++i) others[i] = flags[i] == 0 ? 1 : 0;
  Labelling gaps(w, h);
  std::vector<Pixel> gapFirsts;
  const ZorInt64 m = gaps.Label(others, step == 1 ? 2 : 1, gapFirsts);
  std::vector<std::uint8_t> reachesBorder(static_cast<std::size_t>(m) + 1, 0);
  for (ZorInt64 x = 0; x < w; ++x) {
    reachesBorder[static_cast<std::size_t>(gaps.At(x, 0))] = 1;
    reachesBorder[static_cast<std::size_t>(gaps.At(x, h - 1))] = 1;
  }
  for (ZorInt64 y = 0; y < h; ++y) {
    reachesBorder[static_cast<std::size_t>(gaps.At(0, y))] = 1;
    reachesBorder[static_cast<std::size_t>(gaps.At(w - 1, y))] = 1;
  }
  for (ZorInt64 k = 0; k < m; ++k) {
    if (reachesBorder[static_cast<std::size_t>(k + 1)] != 0) continue;
    // The pixel left of the hole's first pixel is a pixel of the blob around it.
    const Pixel first = gapFirsts[static_cast<std::size_t>(k)];
    const Pixel start{first.x - 1, first.y};
    const std::int32_t owner = blobs.At(start.x, start.y);
    if (owner == 0) continue;
    std::vector<Pixel> walk = FollowBoundary(blobs, owner, start, 0, step);
    // Along the blob with the hole on the left runs counter-clockwise around the hole.
    std::reverse(walk.begin() + 1, walk.end());
    traces[static_cast<std::size_t>(owner - 1)].push_back(FromRasterFirst(walk));
  }
  ZorInt64 chainIndex = 0;
  for (ZorInt64 i = 0; i < n; ++i) {
    for (const std::vector<Pixel>& contour : traces[static_cast<std::size_t>(i)]) {
      AppendContour(result[static_cast<std::size_t>(i)], contour, chainIndex++);
    }
  }
  return result;
}

// Copies the first `capacity` values and answers how many there are.
ZorInt64 Answer(const std::vector<ZorInt64>& all, ZorInt64* values, ZorInt64 capacity) {
  const auto n = static_cast<ZorInt64>(all.size());
  if (values != nullptr && capacity > 0) std::copy_n(all.begin(), std::min(n, capacity), values);
  return n;
}

}  // namespace

ZorId AllocateFeatureList(ZorId system, ZorId* out) {
  CountCall(100);
  if (out != nullptr) *out = 0;
  if (!IsSystem(system)) return 0;
  auto* list = new (std::nothrow) FeatureList();
  if (list == nullptr) return 0;
  return Register(system, kTypeFeatureList, list, DestroyFeatureList, out);
}

ZorId AllocateResult(ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorId* out) {
  CountCall(130);
  if (out != nullptr) *out = 0;
  if (!IsSystem(system) || sizeX != kDefault || sizeY != kDefault) return 0;
  auto* result = new (std::nothrow) Result();
  if (result == nullptr) return 0;
  return Register(system, kTypeResult, result, DestroyResult, out);
}

bool SelectFeature(ZorId featureList, ZorInt64 feature) {
  CountCall(115);
  FeatureList* list = LookUp<FeatureList>(featureList, kTypeFeatureList);
  if (list == nullptr || feature != kFeatureContours) return false;
  list->contours = true;
  return true;
}

bool ControlResult(ZorId result, ZorInt64 control, ZorInt64 value) {
  CountCall(120);
  Result* r = LookUp<Result>(result, kTypeResult);
  if (r == nullptr) return false;
  if (control == kControlConnectivity && (value == kConnectivity8 || value == kConnectivity4)) {
    r->connectivity = value;
    return true;
  }
  if (control == kControlForeground && value == kForegroundNonZero) {
    r->foreground = value;
    return true;
  }
  return false;
}

bool Calculate(ZorId binaryImage, ZorId greyImage, ZorId featureList, ZorId result) {
  CountCall(102);
  const auto image = detail::LookUpBuffer(binaryImage);
  const FeatureList* list = LookUp<FeatureList>(featureList, kTypeFeatureList);
  Result* r = LookUp<Result>(result, kTypeResult);
  if (image == nullptr || list == nullptr || r == nullptr || greyImage != 0) return false;
  const ZorInt64 w = image->sizeX;
  const ZorInt64 h = image->sizeY;
  const std::vector<double> plane = detail::ReadPlane(*image, 0, 0, 0, w, h);
  std::vector<std::uint8_t> flags(plane.size());
  for (std::size_t i = 0; i < plane.size(); ++i) flags[i] = plane[i] != 0.0 ? 1 : 0;
  r->blobs = Analyse(flags, w, h, r->connectivity, list->contours);
  r->contours = list->contours;
  return true;
}

ZorInt64 GetBlobCount(ZorId result) {
  CountCall(107);
  const Result* r = LookUp<Result>(result, kTypeResult);
  return r == nullptr ? -1 : static_cast<ZorInt64>(r->blobs.size());
}

ZorInt64 GetAllLabels(ZorId result, ZorInt64 feature, ZorInt64* values, ZorInt64 capacity) {
  CountCall(131);
  const Result* r = LookUp<Result>(result, kTypeResult);
  if (r == nullptr) return -1;
  if (feature != kFeatureLabel && !(feature == kFeatureContourCount && r->contours)) return 0;
  std::vector<ZorInt64> all;
  all.reserve(r->blobs.size());
  for (const Blob& blob : r->blobs) {
    all.push_back(feature == kFeatureLabel ? blob.label : static_cast<ZorInt64>(blob.xs.size()));
  }
  return Answer(all, values, capacity);
}

ZorInt64 GetLabel(ZorId result, ZorInt64 label, ZorInt64 feature, ZorInt64* values, ZorInt64 capacity) {
  CountCall(109);
  const Result* r = LookUp<Result>(result, kTypeResult);
  if (r == nullptr) return -1;
  if (!r->contours || label < 1 || label > static_cast<ZorInt64>(r->blobs.size())) return 0;
  const Blob& blob = r->blobs[static_cast<std::size_t>(label - 1)];
  switch (feature) {
    case kFeatureChainIndex: return Answer(blob.chainIndices, values, capacity);
    case kFeatureContourX: return Answer(blob.xs, values, capacity);
    case kFeatureContourY: return Answer(blob.ys, values, capacity);
    default: return 0;
  }
}

bool Draw(ZorId result, ZorId image, ZorInt64 operation, double value) {
  CountCall(104);
  const Result* r = LookUp<Result>(result, kTypeResult);
  const auto target = detail::LookUpBuffer(image);
  if (r == nullptr || target == nullptr || operation != kDrawContours) return false;
  for (const Blob& blob : r->blobs) {
    for (std::size_t i = 0; i < blob.xs.size(); ++i) {
      const ZorInt64 x = blob.xs[i];
      const ZorInt64 y = blob.ys[i];
      if (x < 0 || y < 0 || x >= target->sizeX || y >= target->sizeY) continue;
      for (ZorInt64 band = 0; band < target->bands; ++band) detail::WriteRow(*target, band, y, x, 1, &value);
    }
  }
  detail::MarkModified(*target);
  return true;
}

bool Free(ZorId object) {
  CountCall(105);
  if (LookUp<FeatureList>(object, kTypeFeatureList) == nullptr && LookUp<Result>(object, kTypeResult) == nullptr) {
    detail::LogFreeRequest(object);
    return false;
  }
  return ReleaseHostObject(object);
}

}  // namespace zor::blob
