// The find's answers under narrowed searches and its stop at the time-out, on the scenes of
// find_scenes.h and on picture files:
//
//   probe_find_ranges dump [--scenes=N]
//       every occurrence of finds on the benchmark scenes (both contexts, every variant, the full
//       turn and narrowed searches) with every pose value and score as exact hexadecimal doubles,
//       to compare two builds bit for bit (diff the outputs);
//   probe_find_ranges ranges [--scenes=N] [--picture=FILE --region=X,Y,W,H]
//       for each occurrence of a full-turn find, the same find narrowed around it by every
//       combination of the angle, position and scale ranges: the score of the pose found;
//   probe_find_ranges timeout [--timeout=MS] [--runs=N] [--only=general|controlled] FILE...
//       finds of every occurrence (a model from the middle of each picture, the full turn) in
//       each picture and in it turned by a quarter, with the time-out set: the time each took.
//
// Figures are printed, never asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "find/find_scenes.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using findbench::CPose;
using findbench::CScene;

constexpr ZorInt64 kTargetScore = 0x1800;  // the result's target score, in percent

// Copies the pixels into a new one-band 8-bit buffer. The pixels must hold at least width * height
// bytes, and the caller owns the returned id and frees it with zor::FreeBuffer.
zor::ZorId ImageOf(std::int64_t width, std::int64_t height, const std::uint8_t* pixels) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, pixels, static_cast<std::size_t>(width * height));
  return id;
}

// One occurrence as CFinder::Find reads it from the result. Angles are in degrees; PrintExact
// writes the fields in another order, with the angle before the scale and then the scores.
struct CFound {
  double x, y, angle, scale, score, targetScore, fitError;
};

// The narrowing of a find around a pose: which ranges are on and how wide they are.
struct CNarrowing {
  // Dump and NarrowAround set the three flags from the bits of a mask: 1 for the angle, 2 for the
  // position, 4 for the scale.
  bool angle = false;
  bool position = false;
  bool scale = false;
  CPose around{};
  // Applied on both sides of the angle, so 5 gives a window of 10 degrees.
  double angleDelta = 5.0;
  // Applied to all four sides, so 20 around x = 100 allows 80 to 120.
  double positionDelta = 20.0;
};

// What a finder needs besides the picture: the kind of context, the model's region in the picture
// and the time-out. The region defaults to that of the benchmark model, so callers using other
// pictures set their own.
struct CSetup {
  bool controlled = false;
  double rx = findbench::kRegionX, ry = findbench::kRegionY, rw = findbench::kRegionWidth, rh = findbench::kRegionHeight;
  double timeout = -1.0;  // Z_DISABLE when negative
};

// Owns one search context and one result. Everything about the search is fixed in the constructor,
// so one finder can run on many targets, but each different narrowing needs a finder of its own.
class CFinder {
 public:
  // A null narrowing means the full turn. The narrowing is read only here, so it may be a local of
  // the caller.
  CFinder(const CSetup& setup, zor::ZorId picture, const CNarrowing* narrowing) {
    context_ = ZkelAlloc(zor::kDefaultSystem, setup.controlled ? Z_GEOMETRIC_CONTROLLED : Z_GEOMETRIC, Z_DEFAULT, nullptr);
    result_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    if (setup.timeout < 0.0) {
      ZkelControlInt64(context_, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    } else {
      ZkelControlDouble(context_, Z_CONTEXT, Z_TIMEOUT, setup.timeout);
    }
    ZkelDefineInt64(context_, Z_IMAGE, static_cast<ZorInt64>(picture), setup.rx, setup.ry, setup.rw, setup.rh);
    ZkelControlInt64(context_, 0, Z_NUMBER, Z_ALL);
    if (narrowing == nullptr) {
      // Only the controlled context has its angle range switched on explicitly here; the general
      // one keeps its default setting for the full turn.
      if (setup.controlled) ZkelControlInt64(context_, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
      ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_NEG, 180.0);
      ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_POS, 180.0);
    } else {
      const CNarrowing& n = *narrowing;
      // Brings a negative angle into 0 to 360: -30 becomes 330, while 350 becomes 710 and then 350
      // again. This holds for angles from -360 upwards.
      ZkelControlDouble(context_, 0, Z_ANGLE, std::fmod(n.around.angle + 360.0, 360.0));
      // The switches are set both ways, so a range that is not asked for is really off and does
      // not depend on the context's default.
      ZkelControlInt64(context_, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, n.angle ? Z_ENABLE : Z_DISABLE);
      ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_NEG, n.angleDelta);
      ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_POS, n.angleDelta);
      ZkelControlInt64(context_, Z_CONTEXT, Z_SEARCH_POSITION_RANGE, n.position ? Z_ENABLE : Z_DISABLE);
      if (n.position) {
        ZkelControlDouble(context_, 0, Z_POSITION_X, n.around.x);
        ZkelControlDouble(context_, 0, Z_POSITION_Y, n.around.y);
        for (ZorInt64 t : {Z_POSITION_DELTA_NEG_X, Z_POSITION_DELTA_POS_X, Z_POSITION_DELTA_NEG_Y, Z_POSITION_DELTA_POS_Y}) {
          ZkelControlDouble(context_, 0, t, n.positionDelta);
        }
      }
      // A controlled context gets no scale controls, so n.scale would have no effect there. The
      // callers skip those masks, which would only repeat a search without the scale range.
      if (!setup.controlled) {
        ZkelControlInt64(context_, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, n.scale ? Z_ENABLE : Z_DISABLE);
        if (n.scale) {
          ZkelControlDouble(context_, 0, Z_SCALE, n.around.scale);
          ZkelControlDouble(context_, 0, Z_SCALE_MIN_FACTOR, 0.95);
          ZkelControlDouble(context_, 0, Z_SCALE_MAX_FACTOR, 1.05);
        }
      }
    }
    // Comes after all the controls, since it prepares the model with the settings made above. An
    // error is printed but does not stop the construction.
    ZkelPreprocess(context_, Z_DEFAULT);
    ReportError("the model");
  }
  // Writes to stderr, which keeps the figures on stdout fit for a diff. The error is cleared
  // afterwards so that the next check does not report it a second time.
  static void ReportError(const char* what) {
    if (const auto report = zor::LastError()) {
      std::fprintf(stderr, "%s: error %lld %s\n", what, static_cast<long long>(report->code), zor::ToUtf8(report->message).c_str());
      zor::ClearLastError();
    }
  }
  ~CFinder() {
    ZkelFree(result_);
    ZkelFree(context_);
  }
  // A copy would hold the same two ids, and both destructors would free them.
  CFinder(const CFinder&) = delete;
  CFinder& operator=(const CFinder&) = delete;

  // Searches the target and copies the occurrences out, so the returned list stays valid when the
  // next call reuses result_. The time in ms covers ZkelFind alone, without reading the values or
  // reporting errors.
  std::vector<CFound> Find(zor::ZorId target, double* ms = nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    ZkelFind(context_, target, result_);
    const auto t1 = std::chrono::steady_clock::now();
    if (ms != nullptr) *ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    ReportError("the find");
    ZorInt64 count = 0;
    // The count is read into an integer, the values below into doubles. The braces make the
    // constant 64 bits wide before the shift by 36, which would not fit a 32-bit int.
    ZkelGetResult(result_, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
    std::vector<CFound> out;
    for (ZorInt64 i = 0; i < count; ++i) {
      CFound f{};
      ZkelGetResult(result_, i, Z_POSITION_X, &f.x);
      ZkelGetResult(result_, i, Z_POSITION_Y, &f.y);
      ZkelGetResult(result_, i, Z_ANGLE, &f.angle);
      ZkelGetResult(result_, i, Z_SCALE, &f.scale);
      ZkelGetResult(result_, i, Z_SCORE, &f.score);
      ZkelGetResult(result_, i, kTargetScore, &f.targetScore);
      ZkelGetResult(result_, i, Z_FIT_ERROR, &f.fitError);
      out.push_back(f);
    }
    return out;
  }

 private:
  zor::ZorId context_ = 0;
  zor::ZorId result_ = 0;
};

// Rows lie one after another without padding: pixel (x, y) is at y * width + x.
struct CPicture {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Returns false and leaves the picture untouched when the file cannot be loaded. Three bands are
// reduced to one, as ImageOf and QuarterTurn work with one byte per pixel.
bool LoadPicture(const std::string& file, CPicture& picture) {
  const zor::ZorId id = zor::LoadImageFile(file);
  if (id == 0) return false;
  picture.width = zor::InquireBuffer(id, zor::kBufferSizeX);
  picture.height = zor::InquireBuffer(id, zor::kBufferSizeY);
  const auto bands = zor::InquireBuffer(id, zor::kBufferBands);
  picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height * bands));
  zor::GetBuffer(id, picture.pixels.data(), picture.pixels.size());
  zor::FreeBuffer(id);
  if (bands == 3) {
    // Planar colour: the mean of the three planes.
    const auto plane = static_cast<std::size_t>(picture.width * picture.height);
    std::vector<std::uint8_t> grey(plane);
    for (std::size_t i = 0; i < plane; ++i) {
      // The sum is formed as int, so it cannot wrap at 255, and the division rounds down: 200, 100
      // and 50 give 350 / 3 = 116.
      grey[i] = static_cast<std::uint8_t>((picture.pixels[i] + picture.pixels[plane + i] + picture.pixels[2 * plane + i]) / 3);
    }
    picture.pixels = std::move(grey);
  }
  return true;
}

// Turns clockwise as seen with y downwards: row y becomes column height - 1 - y. In a picture 3
// wide and 2 high, pixel (2, 0) goes to column 1 of row 2, index 2 * 2 + 1 = 5.
CPicture QuarterTurn(const CPicture& p) {
  CPicture q;
  q.width = p.height;
  q.height = p.width;
  q.pixels.resize(p.pixels.size());
  for (std::int64_t y = 0; y < p.height; ++y) {
    for (std::int64_t x = 0; x < p.width; ++x) {
      q.pixels[static_cast<std::size_t>(x * q.width + (p.height - 1 - y))] = p.pixels[static_cast<std::size_t>(y * p.width + x)];
    }
  }
  return q;
}

// Starts at 2, behind the command, and takes the first match. The check for '=' keeps a name from
// matching a longer one that begins with it. Text that is not a number gives 0, not the fallback.
int Option(int argc, char** argv, const char* name, int fallback) {
  const std::size_t n = std::strlen(name);
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
  }
  return fallback;
}

// The result points into argv and needs no freeing. It is null when the option is absent and an
// empty string when nothing follows the '='.
const char* StringOption(int argc, char** argv, const char* name) {
  const std::size_t n = std::strlen(name);
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  }
  return nullptr;
}

// %a writes a double without rounding, so a difference in the last bit shows up in a diff, which a
// decimal format with few digits would hide.
void PrintExact(const std::vector<CFound>& found) {
  std::printf("  %zu found\n", found.size());
  for (const CFound& f : found) {
    std::printf("  %a %a %a %a %a %a %a\n", f.x, f.y, f.angle, f.scale, f.score, f.targetScore, f.fitError);
  }
}

int Dump(int argc, char** argv) {
  const int scenes = Option(argc, argv, "--scenes", 2);
  const CScene model = findbench::ModelPicture();
  const zor::ZorId picture = ImageOf(model.width, model.height, model.pixels.data());
  for (const bool controlled : {false, true}) {
    CSetup setup;
    setup.controlled = controlled;
    // Built once per context and used for every scene, whereas the narrowed finders below are
    // rebuilt for each mask.
    CFinder full(setup, picture, nullptr);
    for (const findbench::Variant v : findbench::kVariants) {
      for (int s = 0; s < scenes; ++s) {
        const CScene scene = findbench::MakeScene(768, 768, 6, 1.0, 1.0, v, static_cast<std::uint32_t>(s));
        const zor::ZorId target = ImageOf(scene.width, scene.height, scene.pixels.data());
        std::printf("%s, %s, scene %d, full turn\n", controlled ? "controlled" : "general", findbench::VariantName(v), s);
        const std::vector<CFound> found = full.Find(target);
        PrintExact(found);
        // Narrowed around the first copy: every combination of the ranges.
        const CPose& t = scene.truth[0];
        // Mask 5, for example, narrows angle and scale. Mask 0 switches all the ranges off but
        // still sets the nominal angle, so it is not the full turn again.
        for (int mask = 0; mask < 8; ++mask) {
          CNarrowing n;
          n.angle = (mask & 1) != 0;
          n.position = (mask & 2) != 0;
          n.scale = (mask & 4) != 0;
          if (controlled && n.scale) continue;
          n.around = t;
          CFinder narrowed(setup, picture, &n);
          std::printf(" narrowed %d\n", mask);
          PrintExact(narrowed.Find(target));
        }
        zor::FreeBuffer(target);
      }
    }
  }
  zor::FreeBuffer(picture);
  return 0;
}

// Repeats the find around each given occurrence and prints how score and pose change. The setup
// and picture must be those of the find that gave the list, or the scores do not compare.
void NarrowAround(const CSetup& setup, zor::ZorId picture, zor::ZorId target, const std::vector<CFound>& found) {
  for (const CFound& f : found) {
    std::printf("occurrence %.2f %.2f %.3f deg scale %.4f: score %.3f target %.3f\n", f.x, f.y, f.angle, f.scale,
                f.score, f.targetScore);
    // Starts at 1, so at least one range is on in each search.
    for (int mask = 1; mask < 8; ++mask) {
      CNarrowing n;
      n.angle = (mask & 1) != 0;
      n.position = (mask & 2) != 0;
      n.scale = (mask & 4) != 0;
      if (setup.controlled && n.scale) continue;
      n.around = CPose{f.x, f.y, f.angle, f.scale};
      CFinder narrowed(setup, picture, &n);
      const std::vector<CFound> again = narrowed.Find(target);
      const CFound* same = nullptr;
      for (const CFound& g : again) {
        // Of the occurrences within 2 pixels of the first pose, the best score wins. The angle is
        // not compared, so a match turned differently about the same centre counts too and shows
        // in dangle.
        if (std::hypot(g.x - f.x, g.y - f.y) < 2.0 && (same == nullptr || g.score > same->score)) same = &g;
      }
      std::printf("  %-9s%-9s%-6s ", n.angle ? "angle" : "", n.position ? "position" : "", n.scale ? "scale" : "");
      if (same == nullptr) {
        std::printf("not found (%zu others)\n", again.size());
      } else {
        // The remainder gives the shorter way round: from 359.9 to 0.1 degrees the plain
        // difference is -359.8, the printed one 0.2.
        std::printf("score %.3f target %.3f at %.2f %.2f %.3f deg (dx %.3g, dangle %.3g)\n", same->score,
                    same->targetScore, same->x, same->y, same->angle, same->x - f.x, std::remainder(same->angle - f.angle, 360.0));
      }
    }
  }
}

// Runs everything once per context, on the picture file if one is given and otherwise on generated
// scenes. A picture that cannot be read ends the run with 1.
int Ranges(int argc, char** argv) {
  const char* file = StringOption(argc, argv, "--picture");
  for (const bool controlled : {false, true}) {
    CSetup setup;
    setup.controlled = controlled;
    std::printf("== %s context\n", controlled ? "controlled" : "general");
    if (file != nullptr) {
      CPicture p;
      if (!LoadPicture(file, p)) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 1;
      }
      const char* region = StringOption(argc, argv, "--region");
      // Numbers missing at the end keep their defaults: "10,20" moves the region but leaves its
      // size.
      if (region != nullptr) std::sscanf(region, "%lf,%lf,%lf,%lf", &setup.rx, &setup.ry, &setup.rw, &setup.rh);
      const zor::ZorId picture = ImageOf(p.width, p.height, p.pixels.data());
      const char* targetFile = StringOption(argc, argv, "--target");
      // Without --target the picture is searched for its own region.
      CPicture t = p;
      if (targetFile != nullptr && !LoadPicture(targetFile, t)) return 1;
      const zor::ZorId target = ImageOf(t.width, t.height, t.pixels.data());
      CFinder full(setup, picture, nullptr);
      NarrowAround(setup, picture, target, full.Find(target));
      zor::FreeBuffer(target);
      zor::FreeBuffer(picture);
      continue;
    }
    const CScene model = findbench::ModelPicture();
    const zor::ZorId picture = ImageOf(model.width, model.height, model.pixels.data());
    CFinder full(setup, picture, nullptr);
    for (int s = 0; s < Option(argc, argv, "--scenes", 1); ++s) {
      const CScene scene = findbench::MakeScene(768, 768, 6, 1.0, 1.0, findbench::Variant::kNoise5, static_cast<std::uint32_t>(s));
      const zor::ZorId target = ImageOf(scene.width, scene.height, scene.pixels.data());
      NarrowAround(setup, picture, target, full.Find(target));
      zor::FreeBuffer(target);
    }
    zor::FreeBuffer(picture);
  }
  return 0;
}

// The time-out is given in whole milliseconds. A file that cannot be read is reported and skipped,
// and the run goes on with the next one.
int Timeout(int argc, char** argv) {
  const double timeout = Option(argc, argv, "--timeout", 2000);
  const int runs = Option(argc, argv, "--runs", 1);
  double worst = 0.0;
  for (int i = 2; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    CPicture p;
    if (!LoadPicture(argv[i], p)) {
      std::printf("%s: cannot read\n", argv[i]);
      continue;
    }
    const CPicture q = QuarterTurn(p);
    const zor::ZorId picture = ImageOf(p.width, p.height, p.pixels.data());
    const char* only = StringOption(argc, argv, "--only");
    for (const bool controlled : {false, true}) {
      // Any value of --only other than the two names matches neither context, so nothing is
      // searched.
      if (only != nullptr && std::string(only) != (controlled ? "controlled" : "general")) continue;
      CSetup setup;
      setup.controlled = controlled;
      setup.timeout = timeout;
      // At most 160 by 120, and at most half of each side, centred on whole pixels: 640 x 480
      // gives 160 x 120 at (240, 180), 200 x 100 gives 100 x 50 at (50, 25).
      setup.rw = std::min<double>(160.0, static_cast<double>(p.width) / 2.0);
      setup.rh = std::min<double>(120.0, static_cast<double>(p.height) / 2.0);
      setup.rx = std::floor((static_cast<double>(p.width) - setup.rw) / 2.0);
      setup.ry = std::floor((static_cast<double>(p.height) - setup.rh) / 2.0);
      // The model comes from the upright picture for both targets, so the turned one has to be
      // found at another angle.
      CFinder finder(setup, picture, nullptr);
      for (const CPicture* t : std::vector<const CPicture*>{&p, &q}) {
        const zor::ZorId target = ImageOf(t->width, t->height, t->pixels.data());
        for (int r = 0; r < runs; ++r) {
          double ms = 0.0;
          const std::size_t n = finder.Find(target, &ms).size();
          // Kept as a ratio: 2100 ms against 2000 gives 1.05, printed as +5.0 % in the row and
          // 105.0 % in the last line.
          worst = std::max(worst, ms / timeout);
          std::printf("%-40s %-10s %-8s %8.1f ms (%+.1f %%), %zu found\n", argv[i], controlled ? "controlled" : "general",
                      t == &p ? "as is" : "turned", ms, 100.0 * (ms - timeout) / timeout, n);
        }
        zor::FreeBuffer(target);
      }
    }
    zor::FreeBuffer(picture);
  }
  std::printf("longest: %.1f %% of the time-out\n", 100.0 * worst);
  return 0;
}

}  // namespace

// Exit code 2 marks a missing or unknown command; otherwise the command's own code is returned.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "dump") return Dump(argc, argv);
  if (command == "ranges") return Ranges(argc, argv);
  if (command == "timeout") return Timeout(argc, argv);
  std::fprintf(stderr, "usage: probe_find_ranges dump|ranges|timeout [options] (see the source's head)\n");
  return 2;
}
