// Circles side by side with OpenCV: the same images, one thread on both sides (and OpenCV on all
// threads beside it), measured in alternating rounds.
//
//   compare_shapes [--out=FILE] [--placements=N]
//
// For every family of shape_scenes.h and N random placements (100 by default) it runs, image by
// image and in turn, our circle find, cv::HoughCircles with HOUGH_GRADIENT and with
// HOUGH_GRADIENT_ALT (the radius range set to ours) and, when the contrib module ximgproc is
// there, cv::ximgproc::EdgeDrawing::detectEllipses (its circles). Per method and family it writes
// the median time, the hit rate, the false positives and the centre (mean, 95th percentile) and
// radius errors as a Markdown table. A detection matches a true circle within max(2 px, 0.05 r)
// of its centre and 10 % of its radius.
//
// The OpenCV thresholds were tuned once on a few placements of the clutter families for a fair hit
// rate and are fixed here; the notes of the table repeat them.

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

#include "shape_scenes.h"
#include "support/bench_hooks.h"

namespace {

using shapebench::Circle;

// HOUGH_GRADIENT: accumulator at the image's resolution, Canny high threshold 100, accumulator
// threshold 30, centres at least 16 apart.
constexpr double kGradientDp = 1.0, kGradientMinDist = 16.0, kGradientCanny = 100.0, kGradientVotes = 30.0;
// HOUGH_GRADIENT_ALT: accumulator at 1 / 1.5, Canny high threshold 300, circle "perfectness" 0.8.
constexpr double kAltDp = 1.5, kAltMinDist = 16.0, kAltCanny = 300.0, kAltPerfectness = 0.8;

// Both Hough methods run on the image smoothed by a 5 x 5 Gaussian of sigma 1.5 (timed with them):
// on the raw noisy images their accumulators drown in edge noise.
std::vector<Circle> Hough(const cv::Mat& raw, int method) {
  cv::Mat image;
  cv::GaussianBlur(raw, image, cv::Size(5, 5), 1.5);
  std::vector<cv::Vec3f> circles;
  const bool alt = method == cv::HOUGH_GRADIENT_ALT;
  cv::HoughCircles(image, circles, method, alt ? kAltDp : kGradientDp, alt ? kAltMinDist : kGradientMinDist,
                   alt ? kAltCanny : kGradientCanny, alt ? kAltPerfectness : kGradientVotes,
                   static_cast<int>(shapebench::kRadiusMin), static_cast<int>(shapebench::kRadiusMax));
  std::vector<Circle> out;
  for (const cv::Vec3f& c : circles) out.push_back(Circle{c[0], c[1], c[2]});
  return out;
}

#ifdef ZKEL_BENCH_HAS_XIMGPROC
std::vector<Circle> EdgeDrawing(const cv::Mat& image) {
  cv::Ptr<cv::ximgproc::EdgeDrawing> ed = cv::ximgproc::createEdgeDrawing();
  ed->params.EdgeDetectionOperator = cv::ximgproc::EdgeDrawing::SOBEL;
  ed->params.GradientThresholdValue = 36;
  ed->params.AnchorThresholdValue = 8;
  ed->detectEdges(image);
  std::vector<cv::Vec6d> found;
  ed->detectEllipses(found);
  std::vector<Circle> out;
  // Circles carry their radius in the third value; ellipses leave it 0.
  for (const cv::Vec6d& e : found) {
    if (e[2] > 0.0 && e[2] >= shapebench::kRadiusMin * 0.9 && e[2] <= shapebench::kRadiusMax * 1.1) {
      out.push_back(Circle{e[0], e[1], e[2]});
    }
  }
  return out;
}
#endif

struct Method {
  std::string name;
  bool allThreads;
  double shift;  // where the method puts a pixel's centre, in the canvas frame
  std::function<std::vector<Circle>(zor::ZorId, const cv::Mat&)> run;
  shapebench::Tally tally;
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

}  // namespace

int main(int argc, char** argv) {
  std::string outPath;
  int placements = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) outPath = argv[i] + 6;
    if (std::strncmp(argv[i], "--placements=", 13) == 0) placements = std::max(1, std::atoi(argv[i] + 13));
  }
  bench::SetThreads(bench::Threads::One);
  shapebench::CircleFinder ours;
  const int allThreads = cv::getNumberOfCPUs();

  std::ostringstream table;
  table << "## Circles: ours and OpenCV\n\n"
        << placements << " random placements per family; times are medians of one call on one image. \"1 thread\": "
        << "our find on one thread and OpenCV with cv::setNumThreads(1); \"all threads\": OpenCV with " << allThreads
        << " threads. Hit rate: true circles matched within max(2 px, 0.05 r) of the centre and 10 % of the "
        << "radius; false positives per image.\n\n"
        << "Our find: one circle model of radius 40 with the scale range " << shapebench::kRadiusMin / 40.0 * 0.95
        << " to " << shapebench::kRadiusMax / 40.0 * 1.05 << ", any polarity, acceptance " << shapebench::kAcceptance
        << " (half-hidden circles cover half their outline), fit score minimum " << shapebench::kFitScoreMin
        << " (against the small squares of the clutter that the lower acceptance lets through), no time limit, "
           "every occurrence.\n\n"
        << "OpenCV settings, tuned once and fixed: HOUGH_GRADIENT dp " << kGradientDp << ", minDist " << kGradientMinDist
        << ", param1 " << kGradientCanny << ", param2 " << kGradientVotes << "; HOUGH_GRADIENT_ALT dp " << kAltDp
        << ", minDist " << kAltMinDist << ", param1 " << kAltCanny << ", param2 " << kAltPerfectness
        << "; both Hough methods after a 5 x 5 Gaussian blur of sigma 1.5 (timed with them); EdgeDrawing (Sobel, gradient threshold 36, anchor threshold 8), its circles only; radius range "
        << shapebench::kRadiusMin << " to " << shapebench::kRadiusMax << " everywhere.\n\n"
        << "| scene | method | threads | median ms | hit rate | false pos. / image | centre err. mean | "
           "centre err. p95 | radius err. mean |\n"
        << "|---|---|---|---|---|---|---|---|---|\n";

  for (const shapebench::Family& family : shapebench::AllFamilies()) {
    std::vector<Method> methods;
    methods.push_back({"ours", false, shapebench::kPixelCentreShift,
                       [&](zor::ZorId image, const cv::Mat&) {
                         ours.Find(image);
                         return ours.Detections();
                       },
                       {}});
    for (bool all : {false, true}) {
      methods.push_back({"HoughCircles GRADIENT", all, shapebench::kPixelCentreShift,
                         [](zor::ZorId, const cv::Mat& m) { return Hough(m, cv::HOUGH_GRADIENT); }, {}});
      methods.push_back({"HoughCircles GRADIENT_ALT", all, shapebench::kPixelCentreShift,
                         [](zor::ZorId, const cv::Mat& m) { return Hough(m, cv::HOUGH_GRADIENT_ALT); }, {}});
#ifdef ZKEL_BENCH_HAS_XIMGPROC
      methods.push_back({"EdgeDrawing circles", all, shapebench::kPixelCentreShift,
                         [](zor::ZorId, const cv::Mat& m) { return EdgeDrawing(m); }, {}});
#endif
    }
    for (int p = 0; p < placements; ++p) {
      const shapebench::Scene scene = shapebench::MakeScene(family, static_cast<std::uint32_t>(p + 1));
      const std::vector<std::uint8_t> bytes = scene.canvas.Bytes();
      const cv::Mat mat(static_cast<int>(family.height), static_cast<int>(family.width), CV_8UC1,
                        const_cast<std::uint8_t*>(bytes.data()));
      const zor::ZorId image = scene.canvas.MakeImage();
      // Alternating rounds: every method once per image, starting one further each image.
      for (std::size_t k = 0; k < methods.size(); ++k) {
        Method& m = methods[(k + static_cast<std::size_t>(p)) % methods.size()];
        cv::setNumThreads(m.allThreads ? allThreads : 1);
        std::vector<Circle> found;
        m.tally.timesMs.push_back(TimeMs([&] { found = m.run(image, mat); }));
        m.tally.Add(scene.circles, found, m.shift);
      }
      zor::FreeBuffer(image);
    }
    for (const Method& m : methods) {
      const shapebench::Tally& t = m.tally;
      table << "| " << family.Name() << " | " << m.name << " | " << (m.allThreads ? "all" : "1") << " | "
            << Fixed(shapebench::Median(t.timesMs), 2) << " | "
            << Fixed(t.truths > 0 ? 100.0 * static_cast<double>(t.hits) / static_cast<double>(t.truths) : 0.0, 1)
            << " % | " << Fixed(static_cast<double>(t.falsePositives) / placements, 2) << " | "
            << Fixed(shapebench::Mean(t.centreErrors), 3) << " | " << Fixed(shapebench::Percentile95(t.centreErrors), 3)
            << " | " << Fixed(shapebench::Mean(t.radiusErrors), 3) << " |\n";
    }
    std::cerr << "done: " << family.Name() << "\n";
  }
  if (outPath.empty()) {
    std::cout << table.str();
  } else {
    std::ofstream(outPath) << table.str();
  }
  return 0;
}
