// Side by side with OpenCV: the same images, the same thread count, warm caches, one run.
//
//   compare_opencv [--out=FILE] [--seconds=S]
//
// For every image size and for one thread and all threads it times
//   - our recursive gradient filter (X and Y into two signed 16-bit images) against OpenCV's Sobel
//     (3 x 3, X and Y into two 16-bit planes) and, when the contrib module ximgproc is there,
//     its Deriche gradient (X and Y, float planes);
//   - our edge-point extraction (general and unit-scale families) against Canny run on the same
//     derivative planes, at the same thresholds;
//   - our recursive smoothing filter (8-bit into 8-bit) against OpenCV's GaussianBlur of the
//     same variance;
//   - the whole way from the image to edge points: our gradient and general extraction against
//     Canny on the image (its own 3 x 3 Sobel), at the same thresholds;
// and prints Markdown tables of the times and the ratios ours / theirs (below 1: ours is faster),
// with the code path each of our figures used, the scaling from one thread to all, and the goals.
//
// Matching thresholds. Our extraction takes a candidate where (dX^2 + dY^2) >> 6 > low and a seed
// where it is > high; Canny with the L2 norm keeps a pixel where dX^2 + dY^2 > floor(T^2). With
// T = sqrt(64 t + 63.5) both draw the line between the same two integers. A step of h grey levels
// gives a peak derivative of 4 h in our filter and in the 3 x 3 Sobel alike, so the same thresholds
// also match on the image. Canny's result is its hysteresis output; ours are the candidates
// (the seeds and the chaining that follows stand for its hysteresis). Both counts are shown.

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#ifdef ZKEL_BENCH_HAS_XIMGPROC
#include <opencv2/ximgproc/deriche_filter.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"
#include "zor/buffers.h"

namespace {

using bench::Threads;

double g_secondsPerMeasure = 0.25;

// Median time of one call in milliseconds: calls to warm up (two, or one for a call of a tenth of
// a second or more), then calls until the time is spent (at least 3, at most 200).
double MedianMs(const std::function<void()>& call) {
  const auto warm = std::chrono::steady_clock::now();
  call();
  if (std::chrono::duration<double>(std::chrono::steady_clock::now() - warm).count() < 0.1) call();
  std::vector<double> times;
  const auto start = std::chrono::steady_clock::now();
  while (times.size() < 3 ||
         (times.size() < 200 &&
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < g_secondsPerMeasure)) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// One operation, ours and theirs, on one thread and on all: measured in turn in three rounds, each
// of the four keeping its best median, so that the four figures come from the same minutes and a
// disturbance of the machine during one round weighs on none of them.
struct Timings {
  double ours[2] = {1e300, 1e300};  // index 0: one thread, 1: all threads
  double theirs[2] = {1e300, 1e300};
};
void UseThreads(Threads threads, std::int64_t allThreads) {
  bench::SetThreads(threads);
  cv::setNumThreads(threads == Threads::One ? 1 : static_cast<int>(allThreads));
}
Timings Measure(const std::function<void()>& ours, const std::function<void()>& theirs, std::int64_t allThreads) {
  Timings best;
  for (int round = 0; round < 3; ++round) {
    for (int t = 0; t < 2; ++t) {
      UseThreads(t == 0 ? Threads::One : Threads::All, allThreads);
      best.ours[t] = std::min(best.ours[t], MedianMs(ours));
      best.theirs[t] = std::min(best.theirs[t], MedianMs(theirs));
    }
  }
  UseThreads(Threads::All, allThreads);
  return best;
}

double CannyThreshold(double ours) { return std::sqrt(64.0 * ours + 63.5); }

struct Row {
  std::string image;
  Threads threads;
  std::string operation;
  std::string oursWhat;  // with its code path
  double oursMs;
  std::string theirsWhat;
  double theirsMs;
  std::string notes;
  double megapixels;
};

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string OpenCvFeatures() {
  // The lines of the build information that say which instruction sets OpenCV was built for.
  std::istringstream info(cv::getBuildInformation());
  std::string line;
  std::string result;
  while (std::getline(info, line)) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string text = line.substr(first);
    if (text.rfind("Baseline:", 0) == 0 || text.rfind("Dispatched code generation:", 0) == 0) {
      std::string compact;
      bool space = false;
      for (char c : text) {
        if (c == ' ') {
          space = true;
          continue;
        }
        if (space && !compact.empty()) compact += ' ';
        space = false;
        compact += c;
      }
      if (!result.empty()) result += "; ";
      result += compact;
    }
  }
  return result.empty() ? "not stated" : result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) {
      outPath = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      g_secondsPerMeasure = std::max(0.01, std::atof(argv[i] + 10));
    } else {
      std::fprintf(stderr, "usage: %s [--out=FILE] [--seconds=S]\n", argv[0]);
      return 2;
    }
  }

  const std::int64_t allThreads = bench::ThreadCount(Threads::All);
  const bench::Path best = bench::BestPath();
  std::vector<Row> rows;

  for (const bench::ImageSize& size : bench::kImageSizes) {
    std::fprintf(stderr, "%s ...\n", size.name);
    const double mp = static_cast<double>(size.width * size.height) / 1e6;
    const std::vector<std::uint8_t> scene = bench::MakeScene(size.width, size.height);
    bench::HostImage image(size.width, size.height, zor::kTypeUnsigned8);
    zor::PutBuffer(image.id(), scene.data(), scene.size());
    const cv::Mat source(static_cast<int>(size.height), static_cast<int>(size.width), CV_8UC1,
                         const_cast<std::uint8_t*>(scene.data()));

    // Our operations on the widest path the processor offers, and the gradient also on the
    // scalar path when the widest one is a different one.
    bench::ClearForcedPath();
    bench::GradientWork gradient(image);
    bench::SetThreads(Threads::One);
    const std::string gradientPath = bench::ObservePath([&] { gradient.Run(); }).PathTaken();
    std::unique_ptr<bench::GradientWork> scalarGradient;
    if (gradientPath != "scalar") {
      bench::ForcePath(bench::Path::kScalar);
      scalarGradient = std::make_unique<bench::GradientWork>(image);
      bench::ClearForcedPath();
    }
    gradient.Run();
    bench::EdgePointWork general(bench::Family::General, gradient.derivativeX(), gradient.derivativeY(), size.width,
                                 size.height);
    bench::EdgePointWork unitScale(bench::Family::UnitScale, gradient.derivativeX(), gradient.derivativeY(),
                                   size.width, size.height);
    // Their inputs: the same derivative planes, in place.
    const cv::Mat ourDx(static_cast<int>(size.height), static_cast<int>(size.width), CV_16SC1,
                        reinterpret_cast<void*>(zor::InquireBuffer(gradient.derivativeX(), zor::kBufferHostAddress)),
                        static_cast<std::size_t>(zor::InquireBuffer(gradient.derivativeX(), zor::kBufferPitchBytes)));
    const cv::Mat ourDy(static_cast<int>(size.height), static_cast<int>(size.width), CV_16SC1,
                        reinterpret_cast<void*>(zor::InquireBuffer(gradient.derivativeY(), zor::kBufferHostAddress)),
                        static_cast<std::size_t>(zor::InquireBuffer(gradient.derivativeY(), zor::kBufferPitchBytes)));
    cv::Mat sobelX(source.size(), CV_16SC1);
    cv::Mat sobelY(source.size(), CV_16SC1);
    cv::Mat dericheX(source.size(), CV_32FC1);
    cv::Mat dericheY(source.size(), CV_32FC1);
    cv::Mat edges(source.size(), CV_8UC1);
    const double low = CannyThreshold(bench::kLowThreshold);
    const double high = CannyThreshold(bench::kHighThreshold);

    {
      const std::string gradientWhat = std::string("gradient X+Y, ") + gradientPath;

      auto add = [&](const std::string& operation, const std::string& oursWhat, const std::function<void()>& ours,
                     const std::string& theirsWhat, const std::function<void()>& theirs,
                     const std::function<std::string()>& notes) {
        const Timings t = Measure(ours, theirs, allThreads);
        const std::string note = notes ? notes() : "";
        for (int i = 0; i < 2; ++i) {
          rows.push_back({size.name, i == 0 ? Threads::One : Threads::All, operation, oursWhat, t.ours[i], theirsWhat,
                          t.theirs[i], note, mp});
        }
      };

      auto sobel = [&] {
        cv::Sobel(source, sobelX, CV_16S, 1, 0, 3);
        cv::Sobel(source, sobelY, CV_16S, 0, 1, 3);
      };
      add("gradient", gradientWhat, [&] { gradient.Run(); }, "Sobel 3x3 X+Y, 16-bit", sobel, nullptr);
      if (scalarGradient) {
        add("gradient", "gradient X+Y, scalar", [&] { scalarGradient->Run(); }, "Sobel 3x3 X+Y, 16-bit", sobel,
            nullptr);
      }
#ifdef ZKEL_BENCH_HAS_XIMGPROC
      // The pole 0.5 of smoothness 50 decays as exp(-alpha |x|) with alpha = ln 2.
      auto deriche = [&] {
        cv::ximgproc::GradientDericheX(source, dericheX, std::log(2.0), 0.1);
        cv::ximgproc::GradientDericheY(source, dericheY, std::log(2.0), 0.1);
      };
      add("gradient", gradientWhat, [&] { gradient.Run(); }, "Deriche X+Y (ximgproc), float", deriche, nullptr);
#endif
      // The smoothing filter against a Gaussian of the same variance: a first-order pole a run
      // forward and backward spreads by 2a / (1 - a)^2 per axis, sigma 2 for the pole 0.5.
      {
        bench::SmoothingWork smoothing(image);
        const std::string smoothingPath = bench::ObservePath([&] { smoothing.Run(); }).PathTaken();
        cv::Mat blurred(source.size(), CV_8UC1);
        add("smoothing", "smoothing, " + smoothingPath, [&] { smoothing.Run(); }, "GaussianBlur sigma 2, 8-bit",
            [&] { cv::GaussianBlur(source, blurred, cv::Size(0, 0), 2.0); }, nullptr);
      }
      auto cannyOnPlanes = [&] { cv::Canny(ourDx, ourDy, edges, low, high, true); };
      for (bench::EdgePointWork* work : {&general, &unitScale}) {
        const std::string what = std::string("edge points ") +
                                 (work == &general ? "general" : "unit-scale") + ", " + work->FormName();
        add("edge points from derivatives", what, [&] { work->Run(); }, "Canny on the same dX, dY, L2",
            cannyOnPlanes, [&] {
              const std::int64_t candidates = work->Run();
              cannyOnPlanes();
              return std::to_string(candidates) + " candidates (" + std::to_string(work->seeds()) +
                     " seeds) vs " + std::to_string(cv::countNonZero(edges)) + " edge pixels";
            });
      }
      auto cannyOnImage = [&] { cv::Canny(source, edges, low, high, 3, true); };
      add("image to edge points", gradientWhat + " + edge points general, " + general.FormName(),
          [&] {
            gradient.Run();
            general.Run();
          },
          "Canny on the image (Sobel 3x3), L2", cannyOnImage, [&] {
            gradient.Run();
            const std::int64_t candidates = general.Run();
            cannyOnImage();
            return std::to_string(candidates) + " candidates vs " + std::to_string(cv::countNonZero(edges)) +
                   " edge pixels";
          });
    }
  }
  // One thread first, then all threads, for each image; the operations in the order measured.
  auto sizeIndex = [](const std::string& image) {
    int i = 0;
    while (i < 3 && image != bench::kImageSizes[i].name) ++i;
    return i;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    const int ia = sizeIndex(a.image);
    const int ib = sizeIndex(b.image);
    if (ia != ib) return ia < ib;
    return a.threads == Threads::One && b.threads == Threads::All;
  });

  // ---- Tables ----------------------------------------------------------------------------------
  std::ostringstream md;
  md << "## Side by side with OpenCV " << CV_VERSION << "\n\n";
  md << "Our figures use the widest code path the processor offers (" << bench::PathName(best)
     << " here) unless the row says scalar; the path named is the one seen running. All threads: " << allThreads
     << " on both sides. OpenCV's own instruction sets: " << OpenCvFeatures() << ".\n\n";
  md << "Each figure is the best of three medians; the four figures of a row pair (ours and OpenCV's, one "
        "thread and all) were measured in turn in the same rounds. Ratio = our time / OpenCV's time: below 1 "
        "ours is faster.\n\n";
  md << "| image | threads | ours | ms | ms/MP | OpenCV | ms | ms/MP | ratio | notes |\n";
  md << "|---|---|---|---:|---:|---|---:|---:|---:|---|\n";
  for (const Row& row : rows) {
    md << "| " << row.image << " | " << (row.threads == Threads::One ? "1" : std::to_string(allThreads)) << " | "
       << row.oursWhat << " | " << Format("%.3f", row.oursMs) << " | " << Format("%.3f", row.oursMs / row.megapixels)
       << " | " << row.theirsWhat << " | " << Format("%.3f", row.theirsMs) << " | "
       << Format("%.3f", row.theirsMs / row.megapixels) << " | " << Format("%.2f", row.oursMs / row.theirsMs) << " | "
       << row.notes << " |\n";
  }

  // Scaling: the same operation on one thread and on all.
  md << "\n### From one thread to all (" << allThreads << ")\n\n";
  md << "| image | what | 1 thread ms | all threads ms | speed-up |\n|---|---|---:|---:|---:|\n";
  auto find = [&](const std::string& image, Threads threads, const std::string& what, bool ours) -> const Row* {
    for (const Row& row : rows) {
      if (row.image == image && row.threads == threads && (ours ? row.oursWhat : row.theirsWhat) == what) return &row;
    }
    return nullptr;
  };
  std::vector<std::pair<std::string, bool>> scaled;
  for (const Row& row : rows) {
    if (row.threads != Threads::One) continue;
    for (const auto& candidate : {std::make_pair(row.oursWhat, true), std::make_pair(row.theirsWhat, false)}) {
      if (std::find(scaled.begin(), scaled.end(), candidate) == scaled.end()) scaled.push_back(candidate);
    }
  }
  for (const bench::ImageSize& size : bench::kImageSizes) {
    for (const auto& [what, ours] : scaled) {
      const Row* one = find(size.name, Threads::One, what, ours);
      const Row* all = find(size.name, Threads::All, what, ours);
      if (one == nullptr || all == nullptr) continue;
      const double t1 = ours ? one->oursMs : one->theirsMs;
      const double tn = ours ? all->oursMs : all->theirsMs;
      md << "| " << size.name << " | " << (ours ? "ours: " : "OpenCV: ") << what << " | " << Format("%.3f", t1)
         << " | " << Format("%.3f", tn) << " | " << Format("%.2f", t1 / tn) << "x |\n";
    }
  }

  // Goals.
  md << "\n### Goals\n\n";
  const std::string gradientOurs = rows.empty() ? "" : rows.front().oursWhat;
  auto verdict = [](bool met, const std::string& shortfall) {
    return met ? std::string("met") : "not met: " + shortfall;
  };
  for (const bench::ImageSize& size : bench::kImageSizes) {
    const Row* sobel = nullptr;
    const Row* deriche = nullptr;
    for (const Row& row : rows) {
      if (row.image != size.name || row.threads != Threads::One || row.operation != "gradient") continue;
      if (row.oursWhat != gradientOurs) continue;
      if (row.theirsWhat.rfind("Sobel", 0) == 0) sobel = &row;
      if (row.theirsWhat.rfind("Deriche", 0) == 0) deriche = &row;
    }
    if (deriche != nullptr) {
      const double r = deriche->oursMs / deriche->theirsMs;
      md << "- " << size.name << ", 1 thread, our gradient (" << gradientOurs << ") faster than Deriche: "
         << verdict(r < 1.0, Format("ours takes %.2fx Deriche's time", r)) << " (ratio " << Format("%.2f", r) << ")\n";
    }
    if (sobel != nullptr) {
      const double r = sobel->oursMs / sobel->theirsMs;
      md << "- " << size.name << ", 1 thread, our gradient within 2x of Sobel: "
         << verdict(r <= 2.0, Format("ours takes %.2fx Sobel's time", r)) << " (ratio " << Format("%.2f", r) << ")\n";
    }
  }
  {
    const Row* one = find("4096x4096", Threads::One, gradientOurs, true);
    const Row* all = find("4096x4096", Threads::All, gradientOurs, true);
    if (one != nullptr && all != nullptr) {
      const double s = one->oursMs / all->oursMs;
      md << "- 4096x4096, our gradient on all threads at least 6x faster than on one: "
         << verdict(s >= 6.0, Format("%.2fx", s)) << " (" << Format("%.2fx", s) << ")\n";
    }
    for (const Row& row : rows) {
      if (row.image != "4096x4096" || row.threads != Threads::One || row.operation == "gradient") continue;
      const Row* allRow = find("4096x4096", Threads::All, row.oursWhat, true);
      if (allRow == nullptr) continue;
      const double s = row.oursMs / allRow->oursMs;
      md << "- 4096x4096, " << row.oursWhat << " on all threads at least 6x faster than on one: "
         << verdict(s >= 6.0, Format("%.2fx", s)) << " (" << Format("%.2fx", s) << ")\n";
    }
  }
  for (const Row& row : rows) {
    if (row.operation == "gradient") continue;
    const double r = row.oursMs / row.theirsMs;
    md << "- " << row.image << ", " << (row.threads == Threads::One ? "1 thread" : "all threads") << ", "
       << row.oursWhat << " faster than " << row.theirsWhat << ": "
       << verdict(r < 1.0, Format("ours takes %.2fx ", r) + (row.operation == "smoothing" ? "GaussianBlur" : "Canny") +
                               "'s time")
       << " (ratio " << Format("%.2f", r) << ")\n";
  }

  const std::string text = md.str();
  std::fputs(text.c_str(), stdout);
  if (!outPath.empty()) {
    std::ofstream out(outPath);
    out << text;
  }
  return 0;
}
