// Where the find's pose errors come from, on the scenes of find_scenes.h (exact ground truth):
//
//   probe_find_errors edgels [--copies=N] [--blur] [--noise]
//       the model edgels of single copies at random sub-pixel positions and angles against the
//       object's true outline: the mean signed distance (positive outside the object) and the RMS
//       over the straight edges (corners left out), and the mean over the arc;
//   probe_find_errors errors [--scenes=N] [--variant=I] [--mode=voting|steps] [--accuracy=N]
//                            [--smoothness=N] [--acceptance=A] [--list] [--all]
//       the find in 1024 x 1024 scenes of 10 copies (variant I numbers findbench::kVariants): mean
//       position and angle errors, the mean signed angle error, and the mean error in the copy's
//       own frame (a bias of the fit shows there); --list prints every copy, --all every occurrence
//       with its score and its nearest copy;
//   probe_find_errors quarter [--accuracy=N]
//       one copy turned by exact quarter turns at the model's pixel phase (the target is then the
//       model picture's pixels turned), and at other phases and angles.
//
// Figures are printed, never asserted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "find/find_scenes.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

using findbench::CPose;
using findbench::CScene;

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The signed distance of a point of the object's frame from its outline (positive outside), with
// whether the arc is the nearest side and whether a corner lies within 4 px.
double OutlineDistance(double x, double y, bool& onArc, bool& nearCorner) {
  // The straight sides of zkeltest::InsideObject's outline, and its arc about (-35, 0), radius 25.
  constexpr double kSides[][4] = {
      {-35, -25, 38, -25}, {38, -25, 38, -7}, {38, -7, 60, -7}, {60, -7, 60, 25}, {60, 25, -35, 25}};
  constexpr double kCorners[][2] = {{38, -25}, {38, -7}, {60, -7}, {60, 25}};
  double d = 1e9;
  for (const auto& s : kSides) d = std::min(d, SegmentDistance(x, y, s[0], s[1], s[2], s[3]));
  const double arc = x <= -35.0 ? std::abs(std::hypot(x + 35.0, y) - 25.0) : 1e9;
  onArc = arc < d;
  d = std::min(d, arc);
  nearCorner = false;
  for (const auto& c : kCorners) nearCorner = nearCorner || std::hypot(x - c[0], y - c[1]) < 4.0;
  return zkeltest::InsideObject(x, y) ? -d : d;
}

zor::ZorId ImageOf(const CScene& s) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, s.width, s.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, s.pixels.data(), s.pixels.size());
  return id;
}

double Mean(const std::vector<double>& v) {
  double s = 0.0;
  for (const double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

struct COptions {
  int count = 10;
  int variant = 0;
  bool steps = false;
  std::int64_t accuracy = 0;
  std::int64_t smoothness = -1;
  double acceptance = -1.0;
  bool list = false;
  bool all = false;
  bool blur = false;
  bool noise = false;
};

// ---- Edgels against the outline -----------------------------------------------------------------

void Edgels(const COptions& o) {
  std::mt19937 random(7u);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  std::uniform_real_distribution<double> turn(0.0, 360.0);
  std::vector<double> straight;
  for (int k = 0; k < o.count; ++k) {
    CScene scene;
    scene.width = 400;
    scene.height = 320;
    scene.pixels.assign(static_cast<std::size_t>(scene.width * scene.height), static_cast<std::uint8_t>(findbench::kBackground));
    // The first copy is the model picture's own pose.
    const CPose p = k == 0 ? CPose{findbench::kModelX, findbench::kModelY, 0.0, 1.0}
                           : CPose{200.0 + fraction(random), 160.0 + fraction(random), turn(random), 1.0};
    findbench::RenderCopy(scene, p, {});
    if (o.blur) findbench::Blur(scene, 1.5);
    if (o.noise) findbench::AddNoise(scene, 15.0, random);
    const zor::ZorId image = ImageOf(scene);
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    // Edgel positions are given from the region's corner, which the region takes whole.
    const double left = std::floor(p.x - 70.0);
    const double top = std::floor(p.y - 70.0);
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(image), p.x - 70.0, p.y - 70.0, 141.0, 141.0);
    const ZorInt64 n = ZkelInquire(context, 0, Z_EDGEL_COUNT, nullptr);
    std::vector<double> xs(static_cast<std::size_t>(std::max<ZorInt64>(n, 0)));
    std::vector<double> ys(xs.size());
    ZkelInquire(context, 0, Z_EDGEL_POSITION_X, xs.data());
    ZkelInquire(context, 0, Z_EDGEL_POSITION_Y, ys.data());
    const double a = p.angle * std::numbers::pi / 180.0;
    std::vector<double> lines;
    std::vector<double> arc;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double dx = xs[i] + left - p.x;
      const double dy = ys[i] + top - p.y;
      bool onArc = false;
      bool nearCorner = false;
      const double d = OutlineDistance(dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a), onArc,
                                       nearCorner);
      if (nearCorner || std::abs(d) > 2.0) continue;
      (onArc ? arc : lines).push_back(d);
    }
    double squares = 0.0;
    for (const double d : lines) squares += d * d;
    std::printf("copy at %8.3f %8.3f %7.2f deg: %lld edgels; straight %zu, mean %+.4f, rms %.4f; arc %zu, mean %+.4f\n",
                p.x, p.y, p.angle, static_cast<long long>(n), lines.size(), Mean(lines),
                lines.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(lines.size())), arc.size(), Mean(arc));
    straight.insert(straight.end(), lines.begin(), lines.end());
    ZkelFree(context);
    zor::FreeBuffer(image);
  }
  double squares = 0.0;
  for (const double d : straight) squares += d * d;
  std::printf("all straight edgels: %zu, mean %+.4f px, rms %.4f px\n", straight.size(), Mean(straight),
              straight.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(straight.size())));
}

// ---- Errors of the find ---------------------------------------------------------------------------

// A context of the mode with the benchmark's model over the full turn and the options' settings.
zor::ZorId NewContext(const COptions& o, zor::ZorId model, std::int64_t number) {
  const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, o.steps ? Z_GEOMETRIC_CONTROLLED : Z_GEOMETRIC, Z_DEFAULT, nullptr);
  if (o.steps) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
  ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  if (o.accuracy > 0) ZkelControlInt64(context, Z_CONTEXT, Z_ACCURACY, o.accuracy);
  if (o.smoothness >= 0) ZkelControlInt64(context, Z_CONTEXT, Z_SMOOTHNESS, o.smoothness);
  ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(model), findbench::kRegionX, findbench::kRegionY,
                  findbench::kRegionWidth, findbench::kRegionHeight);
  ZkelControlInt64(context, 0, Z_NUMBER, number);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  if (o.acceptance >= 0.0) ZkelControlDouble(context, 0, Z_ACCEPTANCE, o.acceptance);
  ZkelPreprocess(context, Z_DEFAULT);
  return context;
}

std::vector<std::pair<CPose, double>> Occurrences(zor::ZorId result) {
  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
  std::vector<std::pair<CPose, double>> found(static_cast<std::size_t>(std::max<ZorInt64>(count, 0)));
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto index = static_cast<ZorInt64>(i);
    ZkelGetResult(result, index, Z_POSITION_X, &found[i].first.x);
    ZkelGetResult(result, index, Z_POSITION_Y, &found[i].first.y);
    ZkelGetResult(result, index, Z_ANGLE, &found[i].first.angle);
    ZkelGetResult(result, index, Z_SCALE, &found[i].first.scale);
    ZkelGetResult(result, index, Z_SCORE, &found[i].second);
  }
  return found;
}

void Errors(const COptions& o) {
  const CScene modelPicture = findbench::ModelPicture();
  const zor::ZorId model = ImageOf(modelPicture);
  const zor::ZorId context = NewContext(o, model, Z_ALL);
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  const findbench::Variant variant = findbench::kVariants[std::clamp(o.variant, 0, 8)];
  std::vector<double> position, angle, signedAngle, alongX, alongY;
  for (int s = 0; s < o.count; ++s) {
    const CScene scene = findbench::MakeScene(1024, 1024, 10, 1.0, 1.0, variant, static_cast<std::uint32_t>(s + 1));
    const zor::ZorId target = ImageOf(scene);
    ZkelFind(context, target, result);
    const auto found = Occurrences(result);
    if (o.all) {
      for (const auto& [f, score] : found) {
        double nearest = 1e9;
        double turn = 0.0;
        for (const CPose& t : scene.truth) {
          if (const double d = std::hypot(f.x - t.x, f.y - t.y); d < nearest) {
            nearest = d;
            turn = findbench::AngleError(f.angle, t.angle);
          }
        }
        std::printf("  found %8.2f %8.2f %7.2f score %6.2f, nearest copy %7.2f px and %6.2f deg away\n", f.x, f.y,
                    f.angle, score, nearest, turn);
      }
    }
    // Each copy's nearest occurrence within 5 px and 5 degrees.
    for (const CPose& t : scene.truth) {
      double best = 5.0;
      const CPose* hit = nullptr;
      for (const auto& [f, score] : found) {
        const double d = std::hypot(f.x - t.x, f.y - t.y);
        if (d < best && findbench::AngleError(f.angle, t.angle) < 5.0) {
          best = d;
          hit = &f;
        }
      }
      if (hit == nullptr) continue;
      const double turn = std::remainder(hit->angle - t.angle, 360.0);
      const double a = t.angle * std::numbers::pi / 180.0;
      const double dx = hit->x - t.x;
      const double dy = hit->y - t.y;
      position.push_back(best);
      angle.push_back(std::abs(turn));
      signedAngle.push_back(turn);
      alongX.push_back(dx * std::cos(a) - dy * std::sin(a));
      alongY.push_back(dx * std::sin(a) + dy * std::cos(a));
      if (o.list) {
        std::printf("  copy %8.3f %8.3f %7.3f: dx %+.4f dy %+.4f (own frame %+.4f %+.4f), angle %+.4f deg\n", t.x, t.y,
                    t.angle, dx, dy, alongX.back(), alongY.back(), turn);
      }
    }
    zor::FreeBuffer(target);
  }
  std::printf("%s, %s, Z_ACCURACY %lld: %zu of %d copies; position %.4f px, angle %.4f deg (signed %+.4f), mean error in"
              " the copy's frame %+.4f %+.4f px\n",
              findbench::VariantName(variant), o.steps ? "angle steps" : "bin-grid voting",
              static_cast<long long>(o.accuracy > 0 ? o.accuracy : 2), position.size(), 10 * o.count, Mean(position),
              Mean(angle), Mean(signedAngle), Mean(alongX), Mean(alongY));
  ZkelFree(result);
  ZkelFree(context);
  zor::FreeBuffer(model);
}

// ---- Quarter turns ---------------------------------------------------------------------------------

void QuarterTurns(const COptions& o) {
  const CScene modelPicture = findbench::ModelPicture();
  const zor::ZorId model = ImageOf(modelPicture);
  const zor::ZorId context = NewContext(o, model, 1);
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  // The model's reference lies on a pixel corner (x.5, y.5); so do the first four copies'.
  const CPose copies[] = {{300.5, 200.5, 0.0, 1.0},  {300.5, 200.5, 90.0, 1.0},  {300.5, 200.5, 180.0, 1.0},
                          {300.5, 200.5, 270.0, 1.0}, {300.25, 200.5, 0.0, 1.0}, {300.5, 200.5, 30.0, 1.0},
                          {300.5, 200.5, 45.0, 1.0},  {300.5, 200.5, 135.0, 1.0}};
  for (const CPose& t : copies) {
    CScene scene;
    scene.width = 640;
    scene.height = 480;
    scene.pixels.assign(static_cast<std::size_t>(scene.width * scene.height), static_cast<std::uint8_t>(findbench::kBackground));
    findbench::RenderCopy(scene, t, {});
    const zor::ZorId target = ImageOf(scene);
    ZkelFind(context, target, result);
    const auto found = Occurrences(result);
    if (found.empty()) {
      std::printf("copy at %.2f %.2f %.1f deg: not found\n", t.x, t.y, t.angle);
    } else {
      const CPose& f = found[0].first;
      std::printf("copy at %.2f %.2f %5.1f deg: dx %+.5f dy %+.5f px, angle %+.5f deg, scale %+.6f\n", t.x, t.y, t.angle,
                  f.x - t.x, f.y - t.y, std::remainder(f.angle - t.angle, 360.0), f.scale - 1.0);
    }
    zor::FreeBuffer(target);
  }
  ZkelFree(result);
  ZkelFree(context);
  zor::FreeBuffer(model);
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  COptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](const char* name) { return a.substr(std::string(name).size()); };
    if (a.rfind("--copies=", 0) == 0) {
      o.count = std::max(1, std::atoi(value("--copies=").c_str()));
    } else if (a.rfind("--scenes=", 0) == 0) {
      o.count = std::max(1, std::atoi(value("--scenes=").c_str()));
    } else if (a.rfind("--variant=", 0) == 0) {
      o.variant = std::atoi(value("--variant=").c_str());
    } else if (a == "--mode=steps") {
      o.steps = true;
    } else if (a == "--mode=voting") {
      o.steps = false;
    } else if (a.rfind("--accuracy=", 0) == 0) {
      o.accuracy = std::atoll(value("--accuracy=").c_str());
    } else if (a.rfind("--smoothness=", 0) == 0) {
      o.smoothness = std::atoll(value("--smoothness=").c_str());
    } else if (a.rfind("--acceptance=", 0) == 0) {
      o.acceptance = std::atof(value("--acceptance=").c_str());
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--blur") {
      o.blur = true;
    } else if (a == "--noise") {
      o.noise = true;
    } else {
      what.clear();
    }
  }
  if (what == "edgels") {
    Edgels(o);
  } else if (what == "errors") {
    Errors(o);
  } else if (what == "quarter") {
    QuarterTurns(o);
  } else {
    std::fprintf(stderr, "usage: probe_find_errors edgels|errors|quarter [options] (see the source's head)\n");
    return 2;
  }
  return 0;
}
