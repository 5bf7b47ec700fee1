// The find through the exported functions on photographs with much texture, and what a find costs:
// heap blocks taken per find and where its time goes (the target's edges, the candidate stage, the
// level search, the candidate evaluation), on one thread and on all threads.
//
//   bench_find_textured [--out=FILE] [--runs=N] [--only=SUBSTRING] [--threads=one|all|both]
//                       [--poses=FILE | --check=FILE]
//
// --poses writes what every row's find reports, to the bit (a line a row with its scene, Z_NUMBER and
// count, then a line an occurrence: position, angle, scale and score as hexadecimal floats); --check
// compares them with such a file and exits 1 on the first difference. The lines carry no thread count:
// one thread and all threads must report the same. Both make one run a row unless --runs says more.
//
// Scenes (the same on every run: fixed regions, angles, shifts and seeds):
//   - the 1 MP scene of the find benchmarks (find_scenes.h, one copy over clutter), Z_NUMBER 1;
//   - a model region of a photograph found in a turned and slightly scaled copy of the same
//     photograph (Lanczos interpolation, reflected borders): fine wood grain, gravel, a face with
//     fur, printed text, with Z_NUMBER 1 and Z_ALL;
//   - five turned copies of a fur region pasted on gravel, blurred (sigma 1) and JPEG-compressed
//     (quality 75), with Z_NUMBER 1, 5 and Z_ALL.
// The pictures are OpenCV's samples (Debian's opencv-doc) and scikit-image's data pictures (Debian's
// python3-skimage); a scene whose picture is missing is reported as not available.
//
// Each find searches the full turn at scale 1 with no deadline. A row runs the find N times (once
// when the first find takes over two seconds) and reports the median time; the heap blocks are those
// of the last find (after the first, so the context's own first-use blocks are left out unless the
// row ran once). The time split samples the calling thread's stack every 0.1 ms of wall time (every
// 1 ms after the first 4,096 samples, each sample weighted by its interval) and names the innermost
// stage function on it; while the caller waits for jobs, the time is its stage's. "other" is the
// rest (setting up, results, the host's calls outside the stages).
// Figures are read, never asserted.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "alloc/heap_counter.h"
#include "find/caller_stack_sampler.h"
#include "find/find_scenes.h"
#include "find/occurrence_lines.h"
#include "support/bench_hooks.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

using bench::Threads;
using findbench::CPose;

const char* const kOpenCvFolder = "/usr/share/doc/opencv-doc/examples/data/";
const char* const kScikitFolder = "/usr/lib/python3/dist-packages/skimage/data/";

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Fixed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// ---- The stage sampler ------------------------------------------------------------------------------

enum Stage { kTargetEdges, kCandidateStage, kSearch, kEvaluation, kOther, kStageCount };
const char* const kStageNames[kStageCount] = {"target edges", "candidate stage", "search", "evaluation", "other"};

// The functions that name a stage (substrings of their demangled names), looked for from the
// innermost frame outwards: the evaluation that the level search calls is evaluation.
struct CStagePattern {
  const char* text;
  Stage stage;
};
constexpr CStagePattern kStagePatterns[] = {
    {"CCandidateEvaluator::", kEvaluation},
    {"CandidateStage(", kCandidateStage},
    {"CandidatePipeline(", kCandidateStage},
    {"PrepareTargetSegments(", kCandidateStage},
    {"BuildChainCorrespondences", kCandidateStage},
    {"CSegmentMatcher::", kSearch},
    {"CParallelFindEngine::DescendLevels", kSearch},
    {"CTargetEdgeSet::Prepare", kTargetEdges},
    {"CLevelTargetRecord::Prepare", kTargetEdges},
};

constexpr std::size_t kMaxSamples = 32768;
constexpr std::size_t kDenseSamples = 4096;
constexpr int kDenseMicros = 100;
constexpr int kSparseMicros = 1000;

// Signals the calling thread at a fixed wall-clock rate while a find runs.
class CStageSampler {
 public:
  void Start() { sampler_.Start(); }

  // Stops and adds the samples' weights to the stages and the functions they were in.
  void Stop(std::array<double, kStageCount>& stages) {
    const std::size_t n = sampler_.Stop();
    for (std::size_t i = 0; i < n; ++i) {
      const findbench::CStackSample& s = sampler_.Sample(i);
      Stage stage = kOther;
      for (int f = 0; f < s.depth && stage == kOther; ++f) stage = StageOf(s.frames[f]);
      stages[stage] += s.weightMicros;
    }
  }

 private:
  Stage StageOf(void* address) {
    const auto known = cache_.find(address);
    if (known != cache_.end()) return known->second;
    Stage stage = kOther;
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_sname != nullptr) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      const char* name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
      for (const CStagePattern& p : kStagePatterns) {
        if (std::strstr(name, p.text) != nullptr) {
          stage = p.stage;
          break;
        }
      }
      std::free(demangled);
    }
    cache_.emplace(address, stage);
    return stage;
  }

  findbench::CCallerStackSampler sampler_{kMaxSamples, kDenseSamples, kDenseMicros, kSparseMicros};
  std::map<void*, Stage> cache_;
};

// ---- Scenes ---------------------------------------------------------------------------------------------

struct CTexturedScene {
  std::string name;
  std::string picture;  // where the model picture came from
  cv::Mat model;        // the picture the model region is defined on
  cv::Rect region;
  cv::Mat target;
  std::vector<CPose> truth;
  std::vector<std::int64_t> numbers;  // the Z_NUMBER of each row
  bool available = false;
};

cv::Mat ReadGrey(const std::string& path) { return cv::imread(path, cv::IMREAD_GRAYSCALE); }

// The matrix that turns (counter-clockwise on the screen) and scales the picture about the
// region's reference and moves the reference to (x, y).
cv::Mat WarpTo(const cv::Rect& r, const CPose& p) {
  const double refX = r.x + (r.width - 1) / 2.0;
  const double refY = r.y + (r.height - 1) / 2.0;
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(refX), static_cast<float>(refY)), p.angle, p.scale);
  m.at<double>(0, 2) += p.x - refX;
  m.at<double>(1, 2) += p.y - refY;
  return m;
}

// A region of the photograph found in its own turned and slightly scaled copy.
CTexturedScene WarpedPhotograph(const std::string& name, const std::string& path, cv::Rect region, double angle) {
  CTexturedScene s;
  s.name = name;
  s.picture = path;
  s.numbers = {1, Z_ALL};
  s.model = ReadGrey(path);
  if (s.model.empty()) return s;
  s.region = region & cv::Rect(0, 0, s.model.cols, s.model.rows);
  const CPose truth{s.region.x + (s.region.width - 1) / 2.0 + 17.0, s.region.y + (s.region.height - 1) / 2.0 - 11.0, angle,
                    1.03};
  cv::warpAffine(s.model, s.target, WarpTo(s.region, truth), s.model.size(), cv::INTER_LANCZOS4, cv::BORDER_REFLECT);
  s.truth = {truth};
  s.available = true;
  return s;
}

// Five turned copies of a region of one photograph pasted on another, blurred and JPEG-compressed.
CTexturedScene PastedCopies(const std::string& name, const std::string& modelPath, cv::Rect region,
                            const std::string& backgroundPath) {
  CTexturedScene s;
  s.name = name;
  s.picture = modelPath + " on " + backgroundPath;
  s.numbers = {1, 5, Z_ALL};
  s.model = ReadGrey(modelPath);
  cv::Mat background = ReadGrey(backgroundPath);
  if (s.model.empty() || background.empty()) return s;
  s.region = region & cv::Rect(0, 0, s.model.cols, s.model.rows);
  cv::Mat canvas = background.clone();
  const double w = canvas.cols;
  const double h = canvas.rows;
  const CPose copies[] = {{0.25 * w, 0.25 * h, 23.0, 1.0},
                          {0.75 * w, 0.25 * h, 141.0, 1.0},
                          {0.5 * w, 0.5 * h, 208.0, 1.0},
                          {0.25 * w, 0.75 * h, 276.0, 1.0},
                          {0.75 * w, 0.75 * h, 333.0, 1.0}};
  cv::Mat regionMask = cv::Mat::zeros(s.model.size(), CV_8U);
  regionMask(s.region).setTo(255);
  for (const CPose& p : copies) {
    const cv::Mat m = WarpTo(s.region, p);
    cv::Mat warped;
    cv::Mat mask;
    cv::warpAffine(s.model, warped, m, canvas.size(), cv::INTER_LANCZOS4, cv::BORDER_REFLECT);
    cv::warpAffine(regionMask, mask, m, canvas.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    warped.copyTo(canvas, mask);
    s.truth.push_back(p);
  }
  cv::Mat blurred;
  cv::GaussianBlur(canvas, blurred, cv::Size(0, 0), 1.0);
  std::vector<std::uint8_t> jpeg;
  cv::imencode(".jpg", blurred, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75});
  s.target = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
  s.available = !s.target.empty();
  return s;
}

// The 1 MP scene of the find benchmarks: one copy of the test object over clutter.
CTexturedScene BenchmarkScene() {
  CTexturedScene s;
  s.name = "1024 x 1024, one copy (find_scenes.h)";
  s.picture = "find_scenes.h";
  s.numbers = {1};
  const findbench::CScene model = findbench::ModelPicture();
  s.model = cv::Mat(static_cast<int>(model.height), static_cast<int>(model.width), CV_8U,
                    const_cast<std::uint8_t*>(model.pixels.data()))
                .clone();
  s.region = cv::Rect(static_cast<int>(findbench::kRegionX), static_cast<int>(findbench::kRegionY),
                      static_cast<int>(findbench::kRegionWidth), static_cast<int>(findbench::kRegionHeight));
  const findbench::CScene target = findbench::MakeScene(1024, 1024, 1, 1.0, 1.0, findbench::Variant::kClean, 99u);
  s.target = cv::Mat(1024, 1024, CV_8U, const_cast<std::uint8_t*>(target.pixels.data())).clone();
  s.truth = target.truth;
  s.available = true;
  return s;
}

std::vector<CTexturedScene> Scenes() {
  const std::string cv = kOpenCvFolder;
  const std::string sk = kScikitFolder;
  std::vector<CTexturedScene> scenes;
  scenes.push_back(BenchmarkScene());
  scenes.push_back(WarpedPhotograph("wood grain", cv + "board.jpg", {240, 180, 160, 120}, 37.0));
  scenes.push_back(WarpedPhotograph("gravel", sk + "gravel.png", {192, 192, 128, 112}, 123.0));
  scenes.push_back(WarpedPhotograph("fur (face)", cv + "baboon.jpg", {192, 200, 128, 112}, 211.0));
  scenes.push_back(WarpedPhotograph("fur (cat)", sk + "chelsea.png", {150, 100, 140, 110}, 300.0));
  scenes.push_back(WarpedPhotograph("printed text", cv + "imageTextN.png", {198, 83, 160, 90}, 71.0));
  scenes.push_back(WarpedPhotograph("printed page", sk + "page.png", {120, 50, 144, 90}, 162.0));
  // Gravel is the background where scikit-image's pictures are there, the wood board where not.
  const std::string background = ReadGrey(sk + "gravel.png").empty() ? cv + "board.jpg" : sk + "gravel.png";
  scenes.push_back(PastedCopies("5 fur copies pasted, blurred, JPEG", cv + "baboon.jpg", {192, 200, 128, 112}, background));
  return scenes;
}

// ---- Finding --------------------------------------------------------------------------------------------

zor::ZorId ImageOf(const cv::Mat& grey) {
  const cv::Mat dense = grey.isContinuous() ? grey : grey.clone();
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, dense.cols, dense.rows, zor::kTypeUnsigned8,
                                            zor::kAttributeImage);
  zor::PutBuffer(id, dense.ptr<std::uint8_t>(), static_cast<std::size_t>(dense.cols) * static_cast<std::size_t>(dense.rows));
  return id;
}

struct CRowFigures {
  std::vector<std::string> poses;  // the row's lines for --poses / --check
  int runs = 0;
  std::int64_t found = 0;
  int hits = 0;
  double medianMs = 0.0;
  std::uint64_t blocks = 0;
  std::uint64_t bytes = 0;
  std::array<double, kStageCount> stages{};
};

// How many of the true copies an occurrence lies on (within 5 px and 5 degrees).
int Hits(zor::ZorId result, std::int64_t count, const std::vector<CPose>& truth) {
  int hits = 0;
  for (const CPose& t : truth) {
    for (std::int64_t i = 0; i < count; ++i) {
      CPose f;
      ZkelGetResult(result, i, Z_POSITION_X, &f.x);
      ZkelGetResult(result, i, Z_POSITION_Y, &f.y);
      ZkelGetResult(result, i, Z_ANGLE, &f.angle);
      if (std::hypot(f.x - t.x, f.y - t.y) <= 5.0 && findbench::AngleError(f.angle, t.angle) <= 5.0) {
        ++hits;
        break;
      }
    }
  }
  return hits;
}

CRowFigures RunRow(const CTexturedScene& scene, std::int64_t number, Threads threads, int runs, CStageSampler& sampler) {
  bench::SetThreads(threads);
  const zor::ZorId model = ImageOf(scene.model);
  const zor::ZorId target = ImageOf(scene.target);
  const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(model), scene.region.x, scene.region.y, scene.region.width,
                  scene.region.height);
  ZkelControlInt64(context, 0, Z_NUMBER, number);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  ZkelPreprocess(context, Z_DEFAULT);

  CRowFigures figures;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    sampler.Start();
    const double start = NowMs();
    {
      const zkeltest::CHeapCount heap;
      ZkelFind(context, target, result);
      figures.blocks = heap.Blocks();
      figures.bytes = heap.Bytes();
    }
    times.push_back(NowMs() - start);
    sampler.Stop(figures.stages);
    ++figures.runs;
    if (times.front() > 2000.0) break;
  }
  std::sort(times.begin(), times.end());
  figures.medianMs = times[times.size() / 2];
  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
  figures.found = count;
  figures.hits = Hits(result, count, scene.truth);
  for (std::int64_t i = 0; i < count; ++i) figures.poses.push_back(findbench::OccurrenceHexLine(result, i));
  ZkelFree(result);
  ZkelFree(context);
  zor::FreeBuffer(target);
  zor::FreeBuffer(model);
  bench::SetThreads(Threads::All);
  return figures;
}

std::string NumberName(std::int64_t number) { return number == Z_ALL ? "Z_ALL" : std::to_string(number); }

// The reference lines of a --check file, by row ("scene Z_NUMBER count" and its occurrence lines).
std::map<std::string, std::vector<std::string>> ReadPoseFile(const std::string& path) {
  std::map<std::string, std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string>* row = nullptr;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      row = &rows[line.substr(0, line.find_last_of(' '))];
      row->push_back(line);
    } else if (row != nullptr) {
      row->push_back(line);
    }
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::string only;
  std::string threadsWanted = "both";
  int runs = 5;
  bool runsGiven = false;
  std::string posesOut;
  std::string checkFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--out=", 0) == 0) {
      out = a.substr(6);
    } else if (a.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(a.c_str() + 7));
      runsGiven = true;
    } else if (a.rfind("--poses=", 0) == 0) {
      posesOut = a.substr(8);
    } else if (a.rfind("--check=", 0) == 0) {
      checkFile = a.substr(8);
    } else if (a.rfind("--only=", 0) == 0) {
      only = a.substr(7);
    } else if (a.rfind("--threads=", 0) == 0) {
      threadsWanted = a.substr(10);
    } else {
      std::cerr << "usage: bench_find_textured [--out=FILE] [--runs=N] [--only=SUBSTRING] [--threads=one|all|both]"
                   " [--poses=FILE | --check=FILE]\n";
      return 2;
    }
  }
  if (!runsGiven && (!posesOut.empty() || !checkFile.empty())) runs = 1;
  std::map<std::string, std::vector<std::string>> reference;
  if (!checkFile.empty()) {
    reference = ReadPoseFile(checkFile);
    if (reference.empty()) {
      std::cerr << "bench_find_textured: no rows in " << checkFile << "\n";
      return 2;
    }
  }
  std::ostringstream poses;
  std::vector<std::string> written;  // rows already in --poses (one thread and all threads write once)
  int differences = 0;
  std::vector<Threads> threadModes;
  if (threadsWanted != "all") threadModes.push_back(Threads::One);
  if (threadsWanted != "one") threadModes.push_back(Threads::All);

  CStageSampler sampler;
  std::ostringstream table;
  table << "## Textured scenes, heap blocks and time split per find (bench_find_textured)\n\n"
        << "The first mode (bin-grid voting) over the full turn at scale 1, no deadline. A model region of a photograph"
        << " found in a copy of the photograph turned about the region and scaled by 1.03 (Lanczos), and five turned"
        << " copies of a fur region pasted on another photograph, blurred (sigma 1) and JPEG-compressed (quality 75);"
        << " the 1 MP scene of the benchmarks beside them. \"true found\" counts the true copies an occurrence lies on"
        << " (5 px, 5 degrees). Time: median of the runs (one run when a find takes over 2 s). Heap blocks: the blocks"
        << " (malloc and operator new, any thread) taken by the last find. Time split: the calling thread's stack"
        << " sampled at a fixed wall-clock rate, per stage (the innermost stage function on the stack; while the"
        << " caller waits for jobs, the wait is its stage's); the shares add up to 100 %.\n\n"
        << "| scene | picture (region) | Z_NUMBER | threads | runs | found | true found | time (ms) | heap blocks |"
        << " heap (MB) |";
  for (const char* stage : kStageNames) table << " " << stage << " (%) |";
  table << "\n|---|---|---:|---|---:|---:|---:|---:|---:|---:|";
  for (int i = 0; i < kStageCount; ++i) table << "---:|";
  table << "\n";
  for (const CTexturedScene& scene : Scenes()) {
    if (!only.empty() && scene.name.find(only) == std::string::npos) continue;
    if (!scene.available) {
      table << "| " << scene.name << " | " << scene.picture << " | | | | not available | | | | |";
      for (int i = 0; i < kStageCount; ++i) table << " |";
      table << "\n";
      continue;
    }
    for (const std::int64_t number : scene.numbers) {
      for (const Threads threads : threadModes) {
        const CRowFigures f = RunRow(scene, number, threads, runs, sampler);
        const std::string rowName = scene.name + " " + NumberName(number);
        std::vector<std::string> lines{rowName + " " + std::to_string(f.found)};
        lines.insert(lines.end(), f.poses.begin(), f.poses.end());
        if (!posesOut.empty() && std::find(written.begin(), written.end(), rowName) == written.end()) {
          written.push_back(rowName);
          for (const std::string& l : lines) poses << l << "\n";
        }
        if (!checkFile.empty()) {
          const auto it = reference.find(rowName);
          if (it == reference.end()) {
            std::cerr << "not in the reference: " << rowName << "\n";
          } else if (it->second != lines) {
            ++differences;
            std::cerr << "DIFFERS: " << rowName << ", " << bench::ThreadsName(threads) << " (" << f.found
                      << " found, reference " << it->second.front() << ")\n";
          }
        }
        double total = 0.0;
        for (const double w : f.stages) total += w;
        const std::string picture = scene.picture.substr(scene.picture.find_last_of('/') + 1);
        table << "| " << scene.name << " | " << picture << " (" << scene.region.width << " x " << scene.region.height
              << " at " << scene.region.x << ", " << scene.region.y << ") | " << NumberName(number) << " | "
              << bench::ThreadsName(threads) << " | " << f.runs << " | " << f.found << " | " << f.hits << " / "
              << scene.truth.size() << " | " << Fixed(f.medianMs, 1) << " | " << f.blocks << " | "
              << Fixed(static_cast<double>(f.bytes) / 1e6, 1) << " |";
        for (const double w : f.stages) table << " " << Fixed(total > 0.0 ? 100.0 * w / total : 0.0, 1) << " |";
        table << "\n";
        std::cerr << scene.name << ", Z_NUMBER " << NumberName(number) << ", " << bench::ThreadsName(threads) << ": "
                  << Fixed(f.medianMs, 1) << " ms\n";
      }
    }
  }
  if (!zkeltest::HeapCounting()) table << "\nThe heap counter did not count in this build.\n";
  table << "\n";
  if (!posesOut.empty()) std::ofstream(posesOut) << poses.str();
  if (!checkFile.empty()) {
    std::cerr << (differences == 0 ? "every checked row equals the reference\n" : "rows differ from the reference\n");
    return differences == 0 ? 0 : 1;
  }
  if (out.empty()) {
    std::cout << table.str();
  } else {
    std::ofstream(out) << table.str();
  }
  return 0;
}
