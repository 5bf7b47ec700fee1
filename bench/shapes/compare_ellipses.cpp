// Ellipses side by side with OpenCV: the same images, one thread on both sides (and OpenCV on all
// threads beside it), measured in alternating rounds.
//
//   compare_ellipses [--out=FILE] [--placements=N] [--probe]
//
// For every family of ellipse_scenes.h and N random placements (30 by default) it runs, image by
// image and in turn, our ellipse find, cv::ximgproc::EdgeDrawing::detectEllipses (when the contrib
// module ximgproc is there) and what many users write by hand: a threshold on both sides of the
// background level, cv::findContours and cv::fitEllipse on every contour of the size range. Per
// method and family it writes the median time, the hit rate, the false positives and the centre,
// axis (%) and orientation (degrees, modulo 180) errors as a Markdown table. --probe prints the raw
// output of each method on one ellipse of known shape.

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#ifdef ZKEL_BENCH_HAS_XIMGPROC
#include <opencv2/ximgproc/edge_drawing.hpp>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ellipse_scenes.h"
#include "support/bench_hooks.h"

namespace {

using ellipsebench::Detected;

// The threshold: pixels farther than this from the background level 128 are objects.
constexpr int kThresholdOffset = 44;
// Contours of fewer points are not fitted.
constexpr std::size_t kContourPointsMin = 20;

bool InSizeRange(double major, double minor) {
  return major >= ellipsebench::kMajorMin * 0.9 && major <= ellipsebench::kMajorMax * 1.1 && minor > 0.0 &&
         major / minor <= 3.3;
}

// A rotated rectangle of full axis lengths and an image angle (degrees, y downwards) as a
// detection: the major axis first, the orientation counter-clockwise.
Detected FromRotated(double x, double y, double w, double h, double imageDegrees) {
  const bool tall = h > w;
  return Detected{x, y, tall ? h : w, tall ? w : h, -(imageDegrees + (tall ? 90.0 : 0.0))};
}

std::vector<Detected> ContoursAndFits(const cv::Mat& image) {
  cv::Mat dark, bright, objects;
  cv::threshold(image, dark, 128 - kThresholdOffset, 255, cv::THRESH_BINARY_INV);
  cv::threshold(image, bright, 128 + kThresholdOffset, 255, cv::THRESH_BINARY);
  cv::bitwise_or(dark, bright, objects);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(objects, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
  std::vector<Detected> out;
  for (const std::vector<cv::Point>& contour : contours) {
    if (contour.size() < kContourPointsMin) continue;
    const cv::RotatedRect r = cv::fitEllipse(contour);
    const Detected d = FromRotated(r.center.x, r.center.y, r.size.width, r.size.height, r.angle);
    if (InSizeRange(d.width / 2.0, d.height / 2.0)) out.push_back(d);
  }
  return out;
}

#ifdef ZKEL_BENCH_HAS_XIMGPROC
std::vector<Detected> EdgeDrawing(const cv::Mat& image, bool print = false) {
  cv::Ptr<cv::ximgproc::EdgeDrawing> ed = cv::ximgproc::createEdgeDrawing();
  ed->params.EdgeDetectionOperator = cv::ximgproc::EdgeDrawing::SOBEL;
  ed->params.GradientThresholdValue = 36;
  ed->params.AnchorThresholdValue = 8;
  ed->detectEdges(image);
  std::vector<cv::Vec6d> found;
  ed->detectEllipses(found);
  std::vector<Detected> out;
  for (const cv::Vec6d& e : found) {
    if (print) std::printf("EdgeDrawing: %g %g %g %g %g %g\n", e[0], e[1], e[2], e[3], e[4], e[5]);
    // Circles carry their radius in the third value; ellipses their semi-axes and image angle.
    const Detected d = e[2] > 0.0 ? Detected{e[0], e[1], 2.0 * e[2], 2.0 * e[2], 0.0}
                                  : FromRotated(e[0], e[1], 2.0 * e[3], 2.0 * e[4], e[5]);
    if (InSizeRange(d.width / 2.0, d.height / 2.0)) out.push_back(d);
  }
  return out;
}
#endif

struct Method {
  std::string name;
  bool allThreads;
  std::function<std::vector<Detected>(zor::ZorId, const cv::Mat&)> run;
  ellipsebench::Tally tally;
};

double TimeMs(const std::function<void()>& call) {
  const auto t0 = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string Fixed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

std::string EllipseName(const shapebench::Family& family) {
  std::string name = family.Name();
  const std::size_t at = name.find(" circle");
  if (at != std::string::npos) name.replace(at, 7, " ellipse");
  return name;
}

void Probe() {
  zkeltest::ShapeCanvas canvas(240, 200, 128.0);
  canvas.Ellipse(120.0, 100.0, 60.0, 25.0, -0.5, 40.0);
  const std::vector<std::uint8_t> bytes = canvas.Bytes();
  const cv::Mat mat(200, 240, CV_8UC1, const_cast<std::uint8_t*>(bytes.data()));
  std::printf("truth: centre 120 100 (canvas frame), axes 120 x 50, %g degrees\n",
              ellipsebench::TruthDegrees(canvas.Truth()[0]));
  for (const Detected& d : ContoursAndFits(mat)) std::printf("contours: %g %g %g %g %g\n", d.x, d.y, d.width, d.height, d.degrees);
#ifdef ZKEL_BENCH_HAS_XIMGPROC
  for (const Detected& d : EdgeDrawing(mat, true)) std::printf("EdgeDrawing as read: %g %g %g %g %g\n", d.x, d.y, d.width, d.height, d.degrees);
#endif
  ellipsebench::EllipseFinder ours;
  const zor::ZorId image = canvas.MakeImage();
  ours.Find(image);
  for (const Detected& d : ours.Detections()) std::printf("ours: %g %g %g %g %g\n", d.x, d.y, d.width, d.height, d.degrees);
  zor::FreeBuffer(image);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outPath;
  int placements = 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) outPath = argv[i] + 6;
    if (std::strncmp(argv[i], "--placements=", 13) == 0) placements = std::max(1, std::atoi(argv[i] + 13));
    if (std::strcmp(argv[i], "--probe") == 0) {
      Probe();
      return 0;
    }
  }
  bench::SetThreads(bench::Threads::One);
  ellipsebench::EllipseFinder ours;
  const int allThreads = cv::getNumberOfCPUs();

  std::ostringstream table;
  table << "## Ellipses: ours and OpenCV\n\n"
        << placements << " random placements per family; times are medians of one call on one image. \"1 thread\": "
        << "our find on one thread and OpenCV with cv::setNumThreads(1); \"all threads\": OpenCV with " << allThreads
        << " threads. Hit rate: true ellipses matched within max(2 px, 0.05 a) of the centre, 10 % on both axes "
        << "and 5 degrees of orientation (modulo 180; not compared below a ratio of 1.1); false positives per image; "
        << "axis errors in percent of the true axis, orientation errors in degrees.\n\n"
        << "Our find: one ellipse model of 80 x 40 with the scale range " << ellipsebench::kMajorMin / 40.0 * 0.95
        << " to " << ellipsebench::kMajorMax / 40.0 * 1.05 << ", nominal ratio 1 with ratios up to 3.2, any "
        << "polarity, acceptance " << shapebench::kAcceptance << ", no time limit, every occurrence.\n\n"
        << "OpenCV: EdgeDrawing (Sobel, gradient threshold 36, anchor threshold 8) and its ellipses and circles; "
        << "\"contours\": pixels more than " << kThresholdOffset << " from the background level 128 "
        << "(cv::threshold both ways), cv::findContours (RETR_LIST), cv::fitEllipse on contours of at least "
        << kContourPointsMin << " points. Both keep semi-major axes " << ellipsebench::kMajorMin * 0.9 << " to "
        << ellipsebench::kMajorMax * 1.1 << " and ratios up to 3.3.\n\n"
        << "| scene | method | threads | median ms | hit rate | false pos. / image | centre err. mean | "
           "axis err. % mean | angle err. mean |\n"
        << "|---|---|---|---|---|---|---|---|---|\n";

  for (const shapebench::Family& family : shapebench::AllFamilies()) {
    std::vector<Method> methods;
    methods.push_back({"ours", false,
                       [&](zor::ZorId image, const cv::Mat&) {
                         ours.Find(image);
                         return ours.Detections();
                       },
                       {}});
    for (bool all : {false, true}) {
#ifdef ZKEL_BENCH_HAS_XIMGPROC
      methods.push_back({"EdgeDrawing ellipses", all, [](zor::ZorId, const cv::Mat& m) { return EdgeDrawing(m); }, {}});
#endif
      methods.push_back({"threshold + contours + fitEllipse", all,
                         [](zor::ZorId, const cv::Mat& m) { return ContoursAndFits(m); }, {}});
    }
    for (int p = 0; p < placements; ++p) {
      const shapebench::Scene scene = ellipsebench::MakeEllipseScene(family, static_cast<std::uint32_t>(p + 1));
      const std::vector<std::uint8_t> bytes = scene.canvas.Bytes();
      const cv::Mat mat(static_cast<int>(family.height), static_cast<int>(family.width), CV_8UC1,
                        const_cast<std::uint8_t*>(bytes.data()));
      const zor::ZorId image = scene.canvas.MakeImage();
      for (std::size_t k = 0; k < methods.size(); ++k) {
        Method& m = methods[(k + static_cast<std::size_t>(p)) % methods.size()];
        cv::setNumThreads(m.allThreads ? allThreads : 1);
        std::vector<Detected> found;
        m.tally.timesMs.push_back(TimeMs([&] { found = m.run(image, mat); }));
        m.tally.Add(scene.circles, found, shapebench::kPixelCentreShift);
      }
      zor::FreeBuffer(image);
    }
    for (const Method& m : methods) {
      const ellipsebench::Tally& t = m.tally;
      table << "| " << EllipseName(family) << " | " << m.name << " | " << (m.allThreads ? "all" : "1") << " | "
            << Fixed(shapebench::Median(t.timesMs), 2) << " | "
            << Fixed(t.truths > 0 ? 100.0 * static_cast<double>(t.hits) / static_cast<double>(t.truths) : 0.0, 1)
            << " % | " << Fixed(static_cast<double>(t.falsePositives) / placements, 2) << " | "
            << Fixed(shapebench::Mean(t.centreErrors), 3) << " | " << Fixed(shapebench::Mean(t.axisErrors), 2) << " | "
            << Fixed(shapebench::Mean(t.angleErrors), 2) << " |\n";
    }
    std::cerr << "done: " << EllipseName(family) << "\n";
  }
  if (outPath.empty()) {
    std::cout << table.str();
  } else {
    std::ofstream(outPath) << table.str();
  }
  return 0;
}
