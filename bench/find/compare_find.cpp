// Accuracy and speed of the find on scenes with exact ground truth, side by side with OpenCV's
// matchers when OpenCV is there (the same images, the same thread count, warm caches, our figures
// and theirs measured in alternating rounds).
//
//   compare_find [--out=FILE] [--poses=N] [--peer-poses=N] [--slow-peer-poses=N] [--guil-poses=N]
//                [--photo-poses=N] [--runs=N] [--only=TABLE] [--peers=LIST] [--real-one-thread] [--quick]
//
// Tables (Markdown, to FILE or standard output):
//   1. our find in each search mode on every scene family (1024 x 1024, 10 copies a scene, N poses
//      in all): hit rate, false positives, position, angle and scale errors, time per find;
//   2. find time per scene size and copy count, one thread and all threads, with the preprocess;
//      and the first mode's time with a scale range at 1 MP;
//   3. one model over the full turn in a 1024 x 1024 target: our modes, GeneralizedHoughGuil,
//      LINE-2D (cv::linemod) and matchTemplate over templates turned every degree;
//   4. real pictures of the OpenCV sample folder: the box in its scene, and photographs warped by
//      known rotations, shifts and scales.
// Figures are read, never asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "find/find_scenes.h"
#include "support/bench_hooks.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

#ifdef ZKEL_BENCH_HAS_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#ifdef ZKEL_BENCH_HAS_LINEMOD
#include <opencv2/rgbd/linemod.hpp>
#endif
#endif

namespace {

using bench::Threads;
using findbench::CPose;
using findbench::CScene;
using findbench::Variant;

// ---- Measuring ------------------------------------------------------------------------------------

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Mean(const std::vector<double>& v) {
  double s = 0.0;
  for (const double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

double Percentile95(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size()))) - 1)];
}

// What a method found against the truth of its scenes.
struct CTally {
  int copies = 0;
  int hits = 0;
  int falsePositives = 0;
  std::vector<double> position, angle, scale, times;

  // A copy is hit by the nearest unused occurrence within 5 px whose angle is within 5 degrees
  // and scale within 5 %; occurrences that hit nothing are false positives.
  void Add(const std::vector<CPose>& found, const std::vector<CPose>& truth) {
    std::vector<bool> used(found.size(), false);
    for (const CPose& t : truth) {
      ++copies;
      std::size_t best = found.size();
      double bestDistance = 5.0;
      for (std::size_t i = 0; i < found.size(); ++i) {
        const double d = std::hypot(found[i].x - t.x, found[i].y - t.y);
        if (!used[i] && d <= bestDistance && findbench::AngleError(found[i].angle, t.angle) <= 5.0 &&
            std::abs(found[i].scale / t.scale - 1.0) <= 0.05) {
          best = i;
          bestDistance = d;
        }
      }
      if (best == found.size()) continue;
      used[best] = true;
      ++hits;
      position.push_back(bestDistance);
      angle.push_back(findbench::AngleError(found[best].angle, t.angle));
      scale.push_back(100.0 * std::abs(found[best].scale / t.scale - 1.0));
    }
    for (const bool u : used) falsePositives += u ? 0 : 1;
  }
};

std::string Fixed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

std::string TallyColumns(const CTally& t) {
  std::ostringstream s;
  s << t.copies << " | " << Fixed(t.copies > 0 ? 100.0 * t.hits / t.copies : 0.0, 1) << " | " << t.falsePositives << " | ";
  if (t.hits == 0) {
    s << "- | - | - | - | - | ";
  } else {
    s << Fixed(Mean(t.position), 4) << " | " << Fixed(Percentile95(t.position), 4) << " | " << Fixed(Mean(t.angle), 4)
      << " | " << Fixed(Percentile95(t.angle), 4) << " | " << Fixed(Mean(t.scale), 3) << " | ";
  }
  s << Fixed(Median(t.times), 2);
  return s.str();
}

const char* kTallyHeader =
    "| copies | hit rate (%) | false positives | position error mean (px) | position p95 (px) | angle error mean "
    "(deg) | angle p95 (deg) | scale error mean (%) | time per find, median (ms) |";
const char* kTallyRule = "|---:|---:|---:|---:|---:|---:|---:|---:|---:|";

zor::ZorId ImageOf(std::int64_t width, std::int64_t height, const std::uint8_t* pixels) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, pixels, static_cast<std::size_t>(width * height));
  return id;
}

// ---- Our find ---------------------------------------------------------------------------------------

// The first mode with the local presearch (voting) and with the global one.
enum class Mode { kVoting, kGlobalPresearch, kAngleFeatures, kAngleSteps };
constexpr Mode kModes[] = {Mode::kVoting, Mode::kGlobalPresearch, Mode::kAngleFeatures, Mode::kAngleSteps};

bool FirstMode(Mode m) { return m == Mode::kVoting || m == Mode::kGlobalPresearch; }

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kVoting: return "ours, bin-grid voting";
    case Mode::kGlobalPresearch: return "ours, global presearch";
    case Mode::kAngleFeatures: return "ours, angle features (model's angle only)";
    case Mode::kAngleSteps: return "ours, angle steps";
  }
  return "?";
}

// Whether the mode searches scale (only the first does).
bool SearchesScale(Mode m) { return FirstMode(m); }
// Whether the mode searches the full turn: the angle-feature mode (Z_GEOMETRIC_CONTROLLED without
// Z_SEARCH_ANGLE_RANGE) looks for the model at its own angle only, whatever the angle deltas say.
bool SearchesTurn(Mode m) { return m != Mode::kAngleFeatures; }

// A context with one model defined on a picture region, searching the full turn (and, where asked,
// scales minScale to maxScale), reporting every occurrence above the default acceptance (or the one
// given), with no deadline, at the default Z_ACCURACY (or the one given); preprocessed at
// construction (timed).
class COurFinder {
 public:
  COurFinder(Mode mode, zor::ZorId picture, double rx, double ry, double rw, double rh, double minScale, double maxScale,
             double angleRange = 180.0, double acceptance = -1.0, std::int64_t number = Z_ALL, std::int64_t accuracy = 0)
      : mode_(mode) {
    context_ = ZkelAlloc(zor::kDefaultSystem, FirstMode(mode) ? Z_GEOMETRIC : Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
    result_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    if (mode == Mode::kAngleSteps) ZkelControlInt64(context_, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
    if (mode == Mode::kGlobalPresearch) ZkelControlInt64(context_, Z_CONTEXT, Z_PRESEARCH, Z_PRESEARCH_GLOBAL);
    ZkelControlInt64(context_, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    if (accuracy > 0) ZkelControlInt64(context_, Z_CONTEXT, Z_ACCURACY, accuracy);
    ZkelDefineInt64(context_, Z_IMAGE, static_cast<ZorInt64>(picture), rx, ry, rw, rh);
    ZkelControlInt64(context_, 0, Z_NUMBER, number);
    ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_NEG, angleRange);
    ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_POS, angleRange);
    if (acceptance >= 0.0) ZkelControlDouble(context_, 0, Z_ACCEPTANCE, acceptance);
    if (SearchesScale(mode) && (minScale != 1.0 || maxScale != 1.0)) {
      ZkelControlInt64(context_, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
      ZkelControlDouble(context_, 0, Z_SCALE_MIN_FACTOR, minScale);
      ZkelControlDouble(context_, 0, Z_SCALE_MAX_FACTOR, maxScale);
    }
    const double start = NowMs();
    ZkelPreprocess(context_, Z_DEFAULT);
    preprocessMs_ = NowMs() - start;
  }
  ~COurFinder() {
    ZkelFree(result_);
    ZkelFree(context_);
  }
  COurFinder(const COurFinder&) = delete;
  COurFinder& operator=(const COurFinder&) = delete;

  std::vector<CPose> Find(zor::ZorId target, double* ms) {
    const double start = NowMs();
    ZkelFind(context_, target, result_);
    if (ms != nullptr) *ms = NowMs() - start;
    ZorInt64 count = 0;
    ZkelGetResult(result_, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
    std::vector<CPose> found(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      CPose& f = found[static_cast<std::size_t>(i)];
      ZkelGetResult(result_, i, Z_POSITION_X, &f.x);
      ZkelGetResult(result_, i, Z_POSITION_Y, &f.y);
      ZkelGetResult(result_, i, Z_ANGLE, &f.angle);
      ZkelGetResult(result_, i, Z_SCALE, &f.scale);
    }
    return found;
  }
  double PreprocessMs() const { return preprocessMs_; }
  Mode GetMode() const { return mode_; }

 private:
  Mode mode_;
  zor::ZorId context_ = 0;
  zor::ZorId result_ = 0;
  double preprocessMs_ = 0.0;
};

struct CModelPicture {
  CModelPicture() : scene(findbench::ModelPicture()), id(ImageOf(scene.width, scene.height, scene.pixels.data())) {}
  ~CModelPicture() { zor::FreeBuffer(id); }
  CModelPicture(const CModelPicture&) = delete;
  CModelPicture& operator=(const CModelPicture&) = delete;
  CScene scene;
  zor::ZorId id;
};

std::unique_ptr<COurFinder> OurFinder(Mode mode, const CModelPicture& model, double minScale, double maxScale,
                                      std::int64_t number = Z_ALL, double acceptance = -1.0, std::int64_t accuracy = 0) {
  return std::make_unique<COurFinder>(mode, model.id, findbench::kRegionX, findbench::kRegionY, findbench::kRegionWidth,
                                      findbench::kRegionHeight, minScale, maxScale, 180.0, acceptance, number, accuracy);
}

// The lower acceptance of the occlusion rows, and the Z_ACCURACY value "high".
constexpr double kLowAcceptance = 40.0;
constexpr std::int64_t kHighAccuracy = 3;

struct COptions {
  int poses = 100;
  // The peers' poses in the side by side: those whose find takes under a second run on
  // peerPoses, matchTemplate turned every degree (about 30 s a find) on slowPeerPoses, and
  // GeneralizedHoughGuil (about 45 s a find, each pose found once on one thread and once on all)
  // on guilPoses, about 30 minutes of the run.
  int peerPoses = 100;
  int slowPeerPoses = 10;
  int guilPoses = 19;
  // The poses of each warped photograph (our finds only; the global presearch takes seconds a
  // find on the textured ones).
  int photoPoses = 10;
  int runs = 7;
  bool quick = false;
  Threads realThreads = Threads::All;  // the real pictures on all threads, or on one (--real-one-thread)
  std::string out;
  std::string peers;  // the peers to run (--peers=guil,line2d,templates; empty: all)
  std::string guil;   // GeneralizedHoughGuil's thresholds for a tuning round (--guil=A,S,P,B,DP,XI)
  int firstPose = 0;  // the side-by-side poses start here in their sequence (--first-pose=N)
};

// Median of warm runs of a call (one run untimed first).
double TimeMedian(int runs, const std::function<double()>& timedRun) {
  timedRun();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(timedRun());
  return Median(times);
}

// ---- 1. Accuracy per family -----------------------------------------------------------------------

void AccuracyTable(std::ostream& out, const COptions& o) {
  const CModelPicture model;
  constexpr int kCopies = 10;
  const int scenes = std::max(1, o.poses / kCopies);
  out << "## Our find on the scene families\n\n"
      << "1024 x 1024 targets, " << kCopies << " copies a scene at random sub-pixel positions and angles over the full"
      << " turn, " << scenes << " scenes (" << scenes * kCopies << " poses) a family; all threads; every occurrence"
      << " above the default acceptance reported (Z_NUMBER Z_ALL), so that false positives show. Rows \"scales\""
      << " draw each copy at a scale from 0.8 to 1.25 and search that range (the first mode searches scale). The"
      << " angle-feature mode searches the model's angle only (the angle deltas do not apply to it), so over the full"
      << " turn it finds only copies that happen to lie near that angle; the rows \"at the model's angle\" draw every"
      << " copy at angle 0 (random sub-pixel positions), where it is meant to work. Rows \"acceptance " << kLowAcceptance
      << "\" report what the score allows below the default acceptance of 60: the score is the share of the model's"
      << " edges matched, so a copy with half its outline hidden scores about 45 to 56, while matches in the clutter"
      << " score up to about 60 (and 65 in clean scenes), so that no acceptance keeps the one and drops the other."
      << " Rows \"Z_ACCURACY high\" set Z_ACCURACY 3, which"
      << " makes the final fine fit run all its 10 iterations instead of stopping once its mean squared residual"
      << " falls to 0.01 px squared.\n\n";
  out << "| family | method |" << kTallyHeader + 1 << "\n|---|---" << kTallyRule << "\n";
  bench::SetThreads(Threads::All);
  // A family: the variant, the scales drawn and searched, the span of the angles drawn (0: the
  // model's angle), the acceptance (-1: the default) and Z_ACCURACY (0: the default).
  struct CFamily {
    Variant variant;
    double minScale = 1.0;
    double maxScale = 1.0;
    double angleSpan = 360.0;
    double acceptance = -1.0;
    std::int64_t accuracy = 0;
  };
  std::vector<CFamily> families;
  for (const Variant v : findbench::kVariants) families.push_back({v});
  families.push_back({Variant::kClean, 1.0, 1.0, 0.0});
  families.push_back({Variant::kNoise15Blur, 1.0, 1.0, 0.0});
  families.push_back({Variant::kOcclusion25, 1.0, 1.0, 360.0, kLowAcceptance});
  families.push_back({Variant::kOcclusion50, 1.0, 1.0, 360.0, kLowAcceptance});
  families.push_back({Variant::kClean, 1.0, 1.0, 360.0, -1.0, kHighAccuracy});
  families.push_back({Variant::kNoise15Blur, 1.0, 1.0, 360.0, -1.0, kHighAccuracy});
  families.push_back({Variant::kClean, 0.8, 1.25});
  families.push_back({Variant::kNoise15Blur, 0.8, 1.25});
  for (const CFamily& family : families) {
    const bool scaled = family.minScale != 1.0;
    const bool modelAngle = family.angleSpan == 0.0;
    const bool isDefault = family.acceptance < 0.0 && family.accuracy == 0;
    std::string name = findbench::VariantName(family.variant);
    if (scaled) name += ", scales";
    if (modelAngle) name += ", at the model's angle";
    if (family.acceptance >= 0.0) name += ", acceptance " + Fixed(family.acceptance, 0);
    if (family.accuracy == kHighAccuracy) name += ", Z_ACCURACY high";
    for (const Mode mode : kModes) {
      if (scaled && !SearchesScale(mode)) continue;
      // The extra full-turn rows leave out the mode that does not search the turn.
      if (!isDefault && !modelAngle && !SearchesTurn(mode)) continue;
      const auto finder = OurFinder(mode, model, family.minScale, family.maxScale, Z_ALL, family.acceptance, family.accuracy);
      CTally tally;
      for (int s = 0; s < scenes; ++s) {
        const CScene scene = findbench::MakeScene(1024, 1024, kCopies, family.minScale, family.maxScale, family.variant,
                                                  static_cast<std::uint32_t>(s + 1), family.angleSpan);
        const zor::ZorId target = ImageOf(scene.width, scene.height, scene.pixels.data());
        double ms = 0.0;
        finder->Find(target, nullptr);  // warm
        const std::vector<CPose> found = finder->Find(target, &ms);
        tally.times.push_back(ms);
        tally.Add(found, scene.truth);
        zor::FreeBuffer(target);
      }
      out << "| " << name << " | " << ModeName(mode) << " | " << TallyColumns(tally) << " |\n";
      std::cerr << "accuracy: " << name << " / " << ModeName(mode) << " done\n";
    }
  }
  out << "\n";
}

// ---- 2. Time per scene size ---------------------------------------------------------------------------

// The median find time over runs on one thread and on all (perThreads[0], [1]); answers the
// occurrences of the last find.
std::size_t TimeOnBothThreadModes(COurFinder& finder, zor::ZorId target, int runs, double perThreads[2]) {
  std::size_t found = 0;
  for (const Threads threads : bench::kThreadModes) {
    bench::SetThreads(threads);
    perThreads[threads == Threads::One ? 0 : 1] = TimeMedian(runs, [&] {
      double ms = 0.0;
      found = finder.Find(target, &ms).size();
      return ms;
    });
  }
  return found;
}

void TimeTable(std::ostream& out, const COptions& o) {
  const CModelPicture model;
  out << "## Find time per scene (clean scenes, Z_NUMBER the number of copies, median of " << o.runs << " warm runs)\n\n"
      << "Copies at random angles over the full turn: the angle-feature mode, which searches the model's angle only,"
      << " finds few of them (column \"found\").\n\n"
      << "| target | copies | method | preprocess (ms, once) | 1 thread (ms) | all threads (ms) | found |\n"
      << "|---|---:|---|---:|---:|---:|---:|\n";
  const std::pair<std::int64_t, std::int64_t> sizes[] = {{640, 480}, {1024, 1024}, {2048, 2048}};
  for (const auto& [w, h] : sizes) {
    for (const int copies : {1, 10}) {
      if (w == 640 && copies == 10) continue;  // ten copies do not fit apart at 640 x 480
      const CScene scene = findbench::MakeScene(w, h, copies, 1.0, 1.0, Variant::kClean, 99u);
      const zor::ZorId target = ImageOf(scene.width, scene.height, scene.pixels.data());
      for (const Mode mode : kModes) {
        const auto finder = OurFinder(mode, model, 1.0, 1.0, static_cast<std::int64_t>(scene.truth.size()));
        double perThreads[2] = {0.0, 0.0};
        const std::size_t found = TimeOnBothThreadModes(*finder, target, o.runs, perThreads);
        out << "| " << w << " x " << h << " | " << scene.truth.size() << " | " << ModeName(mode) << " | "
            << Fixed(finder->PreprocessMs(), 2) << " | " << Fixed(perThreads[0], 2) << " | " << Fixed(perThreads[1], 2)
            << " | " << found << " |\n";
      }
      zor::FreeBuffer(target);
      std::cerr << "time: " << w << " x " << h << ", " << copies << " done\n";
    }
  }
  bench::SetThreads(Threads::All);
  out << "\n";
}

// The first mode with a scale range at 1 MP: copies drawn at scales 0.8 to 1.25 and that range
// searched, one thread and all threads.
void ScaleTimeTable(std::ostream& out, const COptions& o) {
  const CModelPicture model;
  out << "## Find time with a scale range (clean scenes at 1024 x 1024, copies at scales 0.8 to 1.25, that range"
      << " searched, Z_NUMBER the number of copies or Z_ALL, median of " << o.runs << " warm runs)\n\n"
      << "| copies | Z_NUMBER | method | 1 thread (ms) | all threads (ms) | found |\n|---:|---|---|---:|---:|---:|\n";
  for (const int copies : {1, 10}) {
    const CScene scene = findbench::MakeScene(1024, 1024, copies, 0.8, 1.25, Variant::kClean, 99u);
    const zor::ZorId target = ImageOf(scene.width, scene.height, scene.pixels.data());
    for (const bool all : {false, true}) {
      for (const Mode mode : {Mode::kVoting, Mode::kGlobalPresearch}) {
        const std::int64_t number = all ? Z_ALL : static_cast<std::int64_t>(scene.truth.size());
        const auto finder = OurFinder(mode, model, 0.8, 1.25, number);
        double perThreads[2] = {0.0, 0.0};
        const std::size_t found = TimeOnBothThreadModes(*finder, target, o.runs, perThreads);
        out << "| " << scene.truth.size() << " | " << (all ? "Z_ALL" : "copies") << " | " << ModeName(mode) << " | "
            << Fixed(perThreads[0], 2) << " | " << Fixed(perThreads[1], 2) << " | " << found << " |\n";
      }
    }
    zor::FreeBuffer(target);
  }
  bench::SetThreads(Threads::All);
  out << "\n";
}

// ---- OpenCV's matchers ------------------------------------------------------------------------------

#ifdef ZKEL_BENCH_HAS_OPENCV

void SetOpenCvThreads(Threads threads) { cv::setNumThreads(threads == Threads::One ? 1 : -1); }

// A peer: named, with its parameters for the notes, finding poses in an 8-bit picture.
class CPeer {
 public:
  virtual ~CPeer() = default;
  virtual const char* Name() const = 0;
  virtual std::string Parameters() const = 0;
  virtual std::vector<CPose> Find(const cv::Mat& target) = 0;
  // The most poses the peer runs on (set from the options: the slowest take about a minute a find).
  int MaxPoses() const { return poses; }
  int poses = 1 << 30;
  double preprocessMs = 0.0;
};

// The model region as a picture of its own (the template of every peer).
cv::Mat ModelRegion(const CModelPicture& model) {
  const cv::Mat picture(static_cast<int>(model.scene.height), static_cast<int>(model.scene.width), CV_8UC1,
                        const_cast<std::uint8_t*>(model.scene.pixels.data()));
  return picture(cv::Rect(static_cast<int>(findbench::kRegionX), static_cast<int>(findbench::kRegionY),
                          static_cast<int>(findbench::kRegionWidth), static_cast<int>(findbench::kRegionHeight)))
      .clone();
}

// GeneralizedHoughGuil over the full turn about scale 1 (its position is the template's centre,
// (W / 2, H / 2), half a pixel from our reference; its angle turns the other way on the screen).
class CGuil : public CPeer {
 public:
  // The tuned thresholds and buffer (see Parameters); --guil=ANGLE,SCALE,POSITION,BUFFER,DP,XI
  // overrides them for another tuning round.
  struct CSettings {
    int angleThreshold = 10000;
    int scaleThreshold = 1000;
    int positionThreshold = 1500;
    int bufferSize = 10000;
    double dp = 2.0;
    double xi = 90.0;
  };
  static CSettings ParseSettings(const std::string& text) {
    CSettings t;
    if (text.empty()) return t;
    std::istringstream in(text);
    char comma = 0;
    in >> t.angleThreshold >> comma >> t.scaleThreshold >> comma >> t.positionThreshold >> comma >> t.bufferSize >>
        comma >> t.dp >> comma >> t.xi;
    return t;
  }

  CGuil(const CModelPicture& model, const CSettings& settings)
      : settings_(settings), guil_(cv::createGeneralizedHoughGuil()) {
    guil_->setMinDist(100);
    guil_->setLevels(360);
    guil_->setDp(settings_.dp);
    guil_->setXi(settings_.xi);
    guil_->setMaxBufferSize(settings_.bufferSize);
    guil_->setMinAngle(0);
    guil_->setMaxAngle(360);
    guil_->setAngleStep(1);
    guil_->setAngleThresh(settings_.angleThreshold);
    // It takes no single scale: the nearest range it accepts.
    guil_->setMinScale(0.95);
    guil_->setMaxScale(1.05);
    guil_->setScaleStep(0.05);
    guil_->setScaleThresh(settings_.scaleThreshold);
    guil_->setPosThresh(settings_.positionThreshold);
    guil_->setCannyLowThresh(kCannyLow);
    guil_->setCannyHighThresh(kCannyHigh);
    const double start = NowMs();
    guil_->setTemplate(ModelRegion(model));
    preprocessMs = NowMs() - start;
  }
  const char* Name() const override { return "OpenCV GeneralizedHoughGuil"; }
  std::string Parameters() const override {
    std::ostringstream s;
    s << "angles 0 to 360 by 1, scales 0.95 to 1.05 by 0.05 (levels 360, xi " << settings_.xi << ", dp " << settings_.dp
      << ", min distance 100, buffer " << settings_.bufferSize << "), Canny " << kCannyLow << "/" << kCannyHigh
      << ", thresholds angle " << settings_.angleThreshold << ", scale " << settings_.scaleThreshold << ", position "
      << settings_.positionThreshold << "; on the first " << poses << " poses only (a find takes about 45 s)."
      << " Tuned once on the clean family: its feature lists per orientation level fill in raster order up to the"
      << " buffer, and the clutter's axis-aligned bars share the model's edge orientations, so a buffer of 1000 (about"
      << " 7 s a find) or 3000 (15 s) holds only the top rows of the picture at those levels and misses copies below"
      << " them (0 of 1 found, 11 and 20 false positives); 10000 covers the whole 1024 x 1024 picture and found 1 of"
      << " the first 3 copies, with 13 false positives a find, at about 45 s a find. No threshold keeps the copy and"
      << " drops the clutter: the copy's angle gets the fewest votes of all that pass (29 thousand against millions at"
      << " the clutter's 0, 90, 180 and 270 degrees) and clutter outvotes its position (1757 votes against up to 2156);"
      << " a position threshold of 100 found neither of the two copies missed, with 44 and 47 false positives, nor"
      << " did angle and scale thresholds of 1500 and 500 on top (85 s a find)";
    return s.str();
  }
  std::vector<CPose> Find(const cv::Mat& target) override {
    std::vector<cv::Vec4f> positions;
    std::vector<cv::Vec3i> votes;
    guil_->detect(target, positions, votes);
    std::vector<CPose> found;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const cv::Vec4f& p = positions[i];
      const double angle = -static_cast<double>(p[3]);
      const double a = angle * std::numbers::pi / 180.0;
      // Our reference is (-0.5, -0.5) from the template centre in the model frame.
      const double s = static_cast<double>(p[2]);
      const double dx = -0.5 * s;
      const double dy = -0.5 * s;
      found.push_back({p[0] + dx * std::cos(a) + dy * std::sin(a), p[1] - dx * std::sin(a) + dy * std::cos(a),
                       std::fmod(angle + 360.0, 360.0), s});
      if (std::getenv("ZKEL_SHOW_FOUND") != nullptr && i < votes.size()) {
        std::cerr << "guil votes (position, scale, angle) " << votes[i][0] << " " << votes[i][1] << " " << votes[i][2]
                  << " at " << found.back().x << " " << found.back().y << " " << found.back().angle << "\n";
      }
    }
    return found;
  }

 private:
  static constexpr int kCannyLow = 50;
  static constexpr int kCannyHigh = 100;
  CSettings settings_;
  cv::Ptr<cv::GeneralizedHoughGuil> guil_;
};

// The model picture turned by an angle (degrees, counter-clockwise on the screen) about our
// reference, cut to a square of side 2 r + 1 centred on it (the reference at (r, r)).
cv::Mat TurnedTemplate(const CModelPicture& model, double angle, int r, int interpolation) {
  const cv::Mat picture(static_cast<int>(model.scene.height), static_cast<int>(model.scene.width), CV_8UC1,
                        const_cast<std::uint8_t*>(model.scene.pixels.data()));
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(findbench::kModelX), static_cast<float>(findbench::kModelY)),
                                      angle, 1.0);
  m.at<double>(0, 2) += r - findbench::kModelX;
  m.at<double>(1, 2) += r - findbench::kModelY;
  cv::Mat out;
  cv::warpAffine(picture, out, m, cv::Size(2 * r + 1, 2 * r + 1), interpolation, cv::BORDER_CONSTANT,
                 cv::Scalar(findbench::kBackground));
  return out;
}

#ifdef ZKEL_BENCH_HAS_LINEMOD
// LINE-2D: templates every degree over the turn at scale 1 from the turned model picture, masked
// to the object's silhouette; matches above the threshold, the best kept within 50 px.
//
// The detector's two pyramid levels take the gradient steps T of 4 and 8 pixels: its match
// needs the picture's rows and columns divisible by T at each level (its default steps, 5 and 8,
// fail on 1024 x 1024 with "response_map.rows % T == 0"); 1024 and 512 divide by 4 and 8.
class CLine2D : public CPeer {
 public:
  explicit CLine2D(const CModelPicture& model)
      : detector_(cv::makePtr<cv::linemod::Detector>(
            std::vector<cv::Ptr<cv::linemod::Modality>>{cv::makePtr<cv::linemod::ColorGradient>()},
            std::vector<int>(kSteps, kSteps + 2))) {
    const double start = NowMs();
    for (int a = 0; a < 360; ++a) {
      const cv::Mat turned = TurnedTemplate(model, a, kRadius, cv::INTER_LINEAR);
      cv::Mat colour;
      cv::cvtColor(turned, colour, cv::COLOR_GRAY2BGR);
      // The silhouette at the half-way grey level: the detector takes its features on the mask's
      // rim, which then lies on the object's edge.
      const cv::Mat mask = turned >= (findbench::kBackground + findbench::kObject) / 2;
      cv::Rect box;
      const int id = detector_->addTemplate({colour}, "object", mask, &box);
      if (id < 0) continue;
      if (static_cast<std::size_t>(id) >= templates_.size()) templates_.resize(static_cast<std::size_t>(id) + 1);
      templates_[static_cast<std::size_t>(id)] = {static_cast<double>(a), kRadius - box.x, kRadius - box.y};
    }
    preprocessMs = NowMs() - start;
  }
  const char* Name() const override { return "OpenCV LINE-2D (linemod)"; }
  std::string Parameters() const override {
    if (templates_.empty()) return "not available: the detector took none of the 360 templates (addTemplate answered -1)";
    if (!failure_.empty()) return "not available: its match failed (" + failure_ + ")";
    return "ColorGradient (its defaults: weak threshold 10, 63 features, strong threshold 55), T 4 and 8 on two"
           " pyramid levels (the default T of 5 and 8 fails on 1024 x 1024: its match asserts that the rows divide by"
           " T), templates masked to the object's silhouette (features on its rim), " + std::to_string(templates_.size()) + " templates 1 degree apart at scale 1, similarity threshold " +
           std::to_string(kThreshold) + ", matches within 50 px merged (best kept), no sub-pixel or sub-degree fit";
  }
  std::vector<CPose> Find(const cv::Mat& target) override {
    cv::Mat colour;
    cv::cvtColor(target, colour, cv::COLOR_GRAY2BGR);
    std::vector<cv::linemod::Match> matches;
    if (templates_.empty()) return {};
    try {
      detector_->match({colour}, static_cast<float>(kThreshold), matches);
    } catch (const cv::Exception& e) {
      failure_ = e.what();
      while (!failure_.empty() && (failure_.back() == '\n' || failure_.back() == ' ')) failure_.pop_back();
      return {};
    }
    std::sort(matches.begin(), matches.end(),
              [](const cv::linemod::Match& a, const cv::linemod::Match& b) { return a.similarity > b.similarity; });
    std::vector<CPose> found;
    for (const cv::linemod::Match& m : matches) {
      const CTemplate& t = templates_[static_cast<std::size_t>(m.template_id)];
      const CPose p{static_cast<double>(m.x + t.dx), static_cast<double>(m.y + t.dy), t.angle, 1.0};
      bool apart = true;
      for (const CPose& f : found) apart = apart && std::hypot(f.x - p.x, f.y - p.y) > 50.0;
      if (apart) found.push_back(p);
    }
    return found;
  }

 private:
  static constexpr int kRadius = 70;
  static constexpr int kThreshold = 85;
  static constexpr int kSteps[2] = {4, 8};
  struct CTemplate {
    double angle;
    int dx, dy;
  };
  cv::Ptr<cv::linemod::Detector> detector_;
  std::vector<CTemplate> templates_;
  std::string failure_;
};
#endif

// matchTemplate with TM_CCOEFF_NORMED over the model turned every degree (what many users write
// by hand); the best peak over the angles, refined by parabolas in x, y and angle.
class CTurnedTemplates : public CPeer {
 public:
  explicit CTurnedTemplates(const CModelPicture& model) {
    const double start = NowMs();
    for (int a = 0; a < 360; ++a) templates_.push_back(TurnedTemplate(model, a, kRadius, cv::INTER_LINEAR));
    preprocessMs = NowMs() - start;
  }
  const char* Name() const override { return "OpenCV matchTemplate, turned every degree"; }
  std::string Parameters() const override {
    return "TM_CCOEFF_NORMED, 360 templates of 133 x 133 (bilinear), one best peak (one occurrence), parabolic fit in "
           "x, y and angle; found when the peak is at least " + Fixed(kAccept, 2);
  }
  std::vector<CPose> Find(const cv::Mat& target) override {
    std::vector<cv::Mat> scores(templates_.size());
    double best = -2.0;
    int bestAngle = 0;
    cv::Point bestAt;
    for (std::size_t a = 0; a < templates_.size(); ++a) {
      cv::matchTemplate(target, templates_[a], scores[a], cv::TM_CCOEFF_NORMED);
      double maxValue = 0.0;
      cv::Point at;
      cv::minMaxLoc(scores[a], nullptr, &maxValue, nullptr, &at);
      if (maxValue > best) {
        best = maxValue;
        bestAngle = static_cast<int>(a);
        bestAt = at;
      }
    }
    if (best < kAccept) return {};
    const cv::Mat& s = scores[static_cast<std::size_t>(bestAngle)];
    const auto value = [&](const cv::Mat& m, int x, int y) {
      return static_cast<double>(m.at<float>(std::clamp(y, 0, m.rows - 1), std::clamp(x, 0, m.cols - 1)));
    };
    const auto vertex = [](double l, double c, double r) {
      const double d = l - 2.0 * c + r;
      return d < 0.0 ? 0.5 * (l - r) / d : 0.0;
    };
    const double fx = vertex(value(s, bestAt.x - 1, bestAt.y), best, value(s, bestAt.x + 1, bestAt.y));
    const double fy = vertex(value(s, bestAt.x, bestAt.y - 1), best, value(s, bestAt.x, bestAt.y + 1));
    const int n = static_cast<int>(templates_.size());
    const double fa = vertex(value(scores[static_cast<std::size_t>((bestAngle + n - 1) % n)], bestAt.x, bestAt.y), best,
                             value(scores[static_cast<std::size_t>((bestAngle + 1) % n)], bestAt.x, bestAt.y));
    return {{bestAt.x + fx + kRadius, bestAt.y + fy + kRadius, std::fmod(bestAngle + fa + 360.0, 360.0), 1.0}};
  }

 private:
  static constexpr int kRadius = 66;
  static constexpr double kAccept = 0.5;
  std::vector<cv::Mat> templates_;
};

// The peers named in the list (guil, line2d, templates; empty: all).
std::vector<std::unique_ptr<CPeer>> MakePeers(const CModelPicture& model, const COptions& o) {
  const auto wanted = [&](const char* name) { return o.peers.empty() || o.peers.find(name) != std::string::npos; };
  std::vector<std::unique_ptr<CPeer>> peers;
  const auto add = [&](std::unique_ptr<CPeer> peer, int poses) {
    peer->poses = poses;
    peers.push_back(std::move(peer));
  };
  if (wanted("guil")) add(std::make_unique<CGuil>(model, CGuil::ParseSettings(o.guil)), o.guilPoses);
#ifdef ZKEL_BENCH_HAS_LINEMOD
  if (wanted("line2d")) add(std::make_unique<CLine2D>(model), o.peerPoses);
#endif
  if (wanted("templates")) add(std::make_unique<CTurnedTemplates>(model), o.slowPeerPoses);
  return peers;
}

#endif  // ZKEL_BENCH_HAS_OPENCV

// ---- 3. One model over the full turn, side by side ---------------------------------------------------------

void SideBySide(std::ostream& out, const COptions& o) {
  const CModelPicture model;
  const Variant variants[] = {Variant::kClean, Variant::kNoise15Blur};
  out << "## Side by side: one model over the full turn in a 1024 x 1024 target\n\n"
      << "One copy a scene at a random sub-pixel position and angle, scale 1, over clutter; our finds ask for one"
      << " occurrence (Z_NUMBER 1). Each row's tallies come"
      << " from its own poses: ours from " << o.poses << ", the peers from the first poses of the same sequence, clean"
      << " family only: LINE-2D from " << std::min(o.poses, o.peerPoses) << ", matchTemplate from "
      << std::min(o.poses, o.slowPeerPoses) << ", GeneralizedHoughGuil from " << std::min(o.poses, o.guilPoses)
      << " (their finds take about 30 and 45 s). Within a pose every method runs in turn,"
      << " one thread then all threads; time is the median over the poses of each pose's median of "
      << std::max(1, o.runs / 2) << " warm runs. The angle-feature mode searches the model's angle only, so these"
      << " full-turn rows count only copies that happen to lie near it (its rows at the model's angle are in the"
      << " first table).\n\n";
  out << "| family | method | preprocess (ms, once) | all threads (ms) |" << kTallyHeader + 1 << "\n|---|---|---:|---:"
      << kTallyRule << "\n";
  std::vector<std::unique_ptr<COurFinder>> ours;
  for (const Mode mode : kModes) ours.push_back(OurFinder(mode, model, 1.0, 1.0, 1));
#ifdef ZKEL_BENCH_HAS_OPENCV
  std::vector<std::unique_ptr<CPeer>> peers = MakePeers(model, o);
  int peerPoses = 0;
  for (const auto& p : peers) peerPoses = std::max(peerPoses, p->MaxPoses());
#endif
  const int runs = std::max(1, o.runs / 2);
  for (const Variant variant : variants) {
    struct CRow {
      CTally oneThread;
      std::vector<double> allThreads;
    };
    std::vector<CRow> ourRows(ours.size());
#ifdef ZKEL_BENCH_HAS_OPENCV
    std::vector<CRow> peerRows(peers.size());
#endif
    for (int pose = 0; pose < o.poses; ++pose) {
      const CScene scene = findbench::MakeScene(1024, 1024, 1, 1.0, 1.0, variant, static_cast<std::uint32_t>(1000 + o.firstPose + pose));
      const zor::ZorId target = ImageOf(scene.width, scene.height, scene.pixels.data());
      for (std::size_t m = 0; m < ours.size(); ++m) {
        std::vector<CPose> found;
        for (const Threads threads : bench::kThreadModes) {
          bench::SetThreads(threads);
          const double ms = TimeMedian(runs, [&] {
            double t = 0.0;
            found = ours[m]->Find(target, &t);
            return t;
          });
          if (threads == Threads::One) {
            ourRows[m].oneThread.times.push_back(ms);
          } else {
            ourRows[m].allThreads.push_back(ms);
          }
        }
        ourRows[m].oneThread.Add(found, scene.truth);
      }
#ifdef ZKEL_BENCH_HAS_OPENCV
      // The peers take seconds a find: they run on the clean family only.
      if (pose < peerPoses && variant == Variant::kClean) {
        const cv::Mat picture(static_cast<int>(scene.height), static_cast<int>(scene.width), CV_8UC1,
                              const_cast<std::uint8_t*>(scene.pixels.data()));
        for (std::size_t p = 0; p < peers.size(); ++p) {
          if (pose >= peers[p]->MaxPoses()) continue;
          std::vector<CPose> found;
          for (const Threads threads : bench::kThreadModes) {
            SetOpenCvThreads(threads);
            // The slow peers run once a pose, timed (after an untimed warm run on the first pose).
            const auto run = [&] {
              const double start = NowMs();
              try {
                found = peers[p]->Find(picture);
              } catch (const cv::Exception& e) {
                std::cerr << peers[p]->Name() << ": " << e.what() << "\n";
                found.clear();
              }
              return NowMs() - start;
            };
            if (pose == 0) run();
            const double ms = run();
            if (threads == Threads::One) {
              peerRows[p].oneThread.times.push_back(ms);
            } else {
              peerRows[p].allThreads.push_back(ms);
            }
          }
          peerRows[p].oneThread.Add(found, scene.truth);
          if (std::getenv("ZKEL_SHOW_FOUND") != nullptr) {
            for (const CPose& t : scene.truth) std::cerr << "truth " << t.x << " " << t.y << " " << t.angle << "\n";
            for (const CPose& f : found) std::cerr << peers[p]->Name() << " " << f.x << " " << f.y << " " << f.angle << "\n";
          }
        }
      }
#endif
      zor::FreeBuffer(target);
    }
    for (std::size_t m = 0; m < ours.size(); ++m) {
      out << "| " << findbench::VariantName(variant) << " | " << ModeName(ours[m]->GetMode()) << " | "
          << Fixed(ours[m]->PreprocessMs(), 2) << " | " << Fixed(Median(ourRows[m].allThreads), 2) << " | "
          << TallyColumns(ourRows[m].oneThread) << " |\n";
    }
#ifdef ZKEL_BENCH_HAS_OPENCV
    for (std::size_t p = 0; p < peers.size() && variant == Variant::kClean; ++p) {
      out << "| " << findbench::VariantName(variant) << " | " << peers[p]->Name() << " | " << Fixed(peers[p]->preprocessMs, 2)
          << " | " << Fixed(Median(peerRows[p].allThreads), 2) << " | " << TallyColumns(peerRows[p].oneThread) << " |\n";
    }
#endif
    std::cerr << "side by side: " << findbench::VariantName(variant) << " done\n";
  }
  bench::SetThreads(Threads::All);
  out << "\nThe time column of the tallies is one thread.";
#ifdef ZKEL_BENCH_HAS_OPENCV
  out << " Peer parameters (tuned once on the clean family for a fair hit rate, then fixed):\n\n";
  for (const auto& p : peers) out << "- " << p->Name() << ": " << p->Parameters() << "\n";
#ifndef ZKEL_BENCH_HAS_LINEMOD
  out << "- OpenCV LINE-2D (linemod): not available (the contrib module rgbd is not installed)\n";
#endif
#else
  out << " OpenCV is not installed: the peers' rows are not available.\n";
#endif
  out << "\n";
}

// ---- 4. Real pictures ---------------------------------------------------------------------------------------

#ifdef ZKEL_BENCH_HAS_OPENCV

const char* const kSampleFolder = "/usr/share/doc/opencv-doc/examples/data/";

zor::ZorId ImageOf(const cv::Mat& grey) {
  const cv::Mat dense = grey.isContinuous() ? grey : grey.clone();
  return ImageOf(dense.cols, dense.rows, dense.ptr<std::uint8_t>());
}

void RealPictures(std::ostream& out, const COptions& o) {
  out << "## Real pictures (OpenCV's sample folder, " << kSampleFolder << ")\n\n";
  const cv::Mat box = cv::imread(std::string(kSampleFolder) + "box.png", cv::IMREAD_GRAYSCALE);
  const cv::Mat scene = cv::imread(std::string(kSampleFolder) + "box_in_scene.png", cv::IMREAD_GRAYSCALE);
  if (box.empty() || scene.empty()) {
    out << "The sample pictures are not available (Debian's opencv-doc is not installed).\n\n";
    return;
  }
  bench::SetThreads(o.realThreads);
  // The box: the whole of box.png as the model. It stands about half as large in the scene,
  // turned a little, in perspective and partly hidden; only the first mode searches scale.
  double expected[7] = {0, 0, 0, 0, 0, 0, 0};
  {
    std::ifstream in(std::string(ZKEL_TEST_DATA) + "/box_in_scene.txt");
    std::string line, numbers;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] != '#') numbers += line + " ";
    }
    std::istringstream values(numbers);
    for (double& v : expected) values >> v;
  }
  out << "### box.png in box_in_scene.png\n\nThe whole of box.png (324 x 223) is the model, found by the first mode"
      << " (the only one that searches scale) over scales 0.4 to 0.6 at acceptance 30 (the box is partly hidden and in"
      << " perspective), over the full turn and over 20 degrees either side. The expected pose, checked by eye on a"
      << " drawing of the found box over the scene (tests/data/box_in_scene.txt): x " << expected[0] << ", y "
      << expected[1] << ", angle " << expected[2] << ", scale " << expected[3] << " (tolerances " << expected[4]
      << " px, " << expected[5] << " degrees, " << expected[6] << ").\n\n"
      << "| search | found | x | y | angle (deg) | scale | within the tolerances | time (ms) |\n"
      << "|---|---:|---:|---:|---:|---:|---|---:|\n";
  {
    const zor::ZorId model = ImageOf(box);
    const zor::ZorId target = ImageOf(scene);
    for (const double range : {180.0, 20.0}) {
      COurFinder finder(Mode::kVoting, model, 0.0, 0.0, box.cols, box.rows, 0.4, 0.6, range, 30.0, 1);
      double ms = 0.0;
      const std::vector<CPose> found = finder.Find(target, &ms);
      out << "| " << ModeName(Mode::kVoting) << ", angles +-" << range << " | " << found.size() << " | ";
      if (found.empty()) {
        out << "- | - | - | - | no | ";
      } else {
        const CPose& f = found[0];
        const bool within = std::abs(f.x - expected[0]) <= expected[4] && std::abs(f.y - expected[1]) <= expected[4] &&
                            findbench::AngleError(f.angle, expected[2]) <= expected[5] &&
                            std::abs(f.scale - expected[3]) <= expected[6];
        out << Fixed(f.x, 2) << " | " << Fixed(f.y, 2) << " | " << Fixed(f.angle, 2) << " | " << Fixed(f.scale, 3) << " | "
            << (within ? "yes" : "no") << " | ";
      }
      out << Fixed(ms, 0) << " |\n";
      std::cerr << "real: box, angles +-" << range << " done\n";
    }
    zor::FreeBuffer(target);
    zor::FreeBuffer(model);
  }
  out << "\n";

  // Photographs warped by known similarities (Lanczos interpolation); the model is a region of the
  // unwarped picture.
  struct CPhoto {
    const char* file;
    cv::Rect region;
  };
  const CPhoto photos[] = {{"graf1.png", {300, 200, 200, 160}}, {"blox.jpg", {60, 60, 140, 120}}, {"cards.png", {100, 80, 200, 160}}};
  out << "### Photographs warped by known rotations, shifts and scales\n\n"
      << "Each photograph is turned by a random angle over the full turn about the model region's reference, scaled"
      << " by 1 (and 0.8 to 1.25 in the rows \"scales\", searched by the first mode) and shifted by up to 40 px,"
      << " with Lanczos interpolation; the model is the region of the unwarped picture. " << o.photoPoses
      << " poses a picture; all threads.\n\n"
      << "| picture (region) | method |" << kTallyHeader + 1 << "\n|---|---" << kTallyRule << "\n";
  for (const CPhoto& photo : photos) {
    const cv::Mat picture = cv::imread(std::string(kSampleFolder) + photo.file, cv::IMREAD_GRAYSCALE);
    if (picture.empty()) {
      out << "| " << photo.file << " | not available | | | | | | | | | |\n";
      continue;
    }
    const cv::Rect r = photo.region & cv::Rect(0, 0, picture.cols, picture.rows);
    const zor::ZorId model = ImageOf(picture);
    const double refX = r.x + (r.width - 1) / 2.0;
    const double refY = r.y + (r.height - 1) / 2.0;
    for (const bool scaled : {false, true}) {
      for (const Mode mode : kModes) {
        if (scaled && !SearchesScale(mode)) continue;
        COurFinder finder(mode, model, r.x, r.y, r.width, r.height, scaled ? 0.8 : 1.0, scaled ? 1.25 : 1.0);
        std::mt19937 random(4242u);
        std::uniform_real_distribution<double> angle(0.0, 360.0);
        std::uniform_real_distribution<double> shift(-40.0, 40.0);
        std::uniform_real_distribution<double> scale(0.8, 1.25);
        CTally tally;
        for (int k = 0; k < o.photoPoses; ++k) {
          const CPose truth{refX + shift(random), refY + shift(random), angle(random), scaled ? scale(random) : 1.0};
          cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(refX), static_cast<float>(refY)), truth.angle,
                                              truth.scale);
          m.at<double>(0, 2) += truth.x - refX;
          m.at<double>(1, 2) += truth.y - refY;
          cv::Mat warped;
          cv::warpAffine(picture, warped, m, picture.size(), cv::INTER_LANCZOS4, cv::BORDER_REFLECT);
          const zor::ZorId target = ImageOf(warped);
          double ms = 0.0;
          const std::vector<CPose> found = finder.Find(target, &ms);
          tally.times.push_back(ms);
          // Only the copy in the picture is true; repeated texture may match elsewhere.
          tally.Add(found, {truth});
          zor::FreeBuffer(target);
        }
        out << "| " << photo.file << " (" << r.width << " x " << r.height << " at " << r.x << ", " << r.y << ")"
            << (scaled ? ", scales" : "") << " | " << ModeName(mode) << " | " << TallyColumns(tally) << " |\n";
      }
    }
    zor::FreeBuffer(model);
    std::cerr << "real: " << photo.file << " done\n";
  }
  out << "\n";
}

#endif  // ZKEL_BENCH_HAS_OPENCV

}  // namespace

int main(int argc, char** argv) {
  COptions o;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--out=", 0) == 0) {
      o.out = a.substr(6);
    } else if (a.rfind("--poses=", 0) == 0) {
      o.poses = std::max(1, std::atoi(a.c_str() + 8));
    } else if (a.rfind("--peer-poses=", 0) == 0) {
      o.peerPoses = std::max(1, std::atoi(a.c_str() + 13));
    } else if (a.rfind("--slow-peer-poses=", 0) == 0) {
      o.slowPeerPoses = std::max(1, std::atoi(a.c_str() + 18));
    } else if (a.rfind("--guil-poses=", 0) == 0) {
      o.guilPoses = std::max(1, std::atoi(a.c_str() + 13));
    } else if (a.rfind("--photo-poses=", 0) == 0) {
      o.photoPoses = std::max(1, std::atoi(a.c_str() + 14));
    } else if (a.rfind("--runs=", 0) == 0) {
      o.runs = std::max(1, std::atoi(a.c_str() + 7));
    } else if (a.rfind("--first-pose=", 0) == 0) {
      o.firstPose = std::max(0, std::atoi(a.c_str() + 13));
    } else if (a.rfind("--guil=", 0) == 0) {
      o.guil = a.substr(7);
    } else if (a.rfind("--peers=", 0) == 0) {
      o.peers = a.substr(8);
    } else if (a.rfind("--only=", 0) == 0) {
      only = a.substr(7);
    } else if (a == "--real-one-thread") {
      o.realThreads = Threads::One;
    } else if (a == "--quick") {
      o.quick = true;
      o.poses = 10;
      o.peerPoses = 1;
      o.slowPeerPoses = 1;
      o.guilPoses = 1;
      o.photoPoses = 1;
      o.runs = 1;
    } else {
      std::cerr << "usage: compare_find [--out=FILE] [--poses=N] [--peer-poses=N] [--slow-peer-poses=N] [--guil-poses=N] "
                   "[--photo-poses=N] [--runs=N] [--only=accuracy|time|scales|side|real] "
                   "[--peers=guil,line2d,templates] [--guil=A,S,P,B,DP,XI] [--first-pose=N] [--real-one-thread] [--quick]\n";
      return 2;
    }
  }
  std::ostringstream out;
  if (only.empty() || only == "accuracy") AccuracyTable(out, o);
  if (only.empty() || only == "time") TimeTable(out, o);
  if (only.empty() || only == "scales") ScaleTimeTable(out, o);
  if (only.empty() || only == "side") SideBySide(out, o);
#ifdef ZKEL_BENCH_HAS_OPENCV
  if (only.empty() || only == "real") RealPictures(out, o);
#else
  if (only.empty() || only == "real") out << "## Real pictures\n\nOpenCV is not installed: not available.\n\n";
#endif
  if (o.out.empty()) {
    std::cout << out.str();
  } else {
    std::ofstream(o.out) << out.str();
  }
  return 0;
}
