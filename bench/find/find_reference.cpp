// What the exported find reports on the benchmark scenes, to the bit: every search mode on the
// clean scenes of bench_find (640 x 480, 1024 x 1024 and 2048 x 2048, 1 and 10 copies), the
// first mode on the variants of the accuracy comparison and with a scale range, each on every
// code path the processor runs, with one thread and with all. One line a find: its name and the
// count, then a line an occurrence with position, angle, scale and score as hexadecimal floats.
//
//   find_reference                 prints the lines
//   find_reference --check FILE    compares them with FILE (lines of paths the processor cannot
//                                  run are passed over) and exits 1 on the first difference
//
// Work that may change how the find gets its answers, never what they are (speed, reshaping),
// keeps its output equal to the reference made before it.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "find/find_scenes.h"
#include "find/occurrence_lines.h"
#include "support/bench_hooks.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

enum class Mode { kVoting, kAngleFeatures, kAngleSteps };

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kVoting: return "voting";
    case Mode::kAngleFeatures: return "angle-features";
    case Mode::kAngleSteps: return "angle-steps";
  }
  return "?";
}

zor::ZorId ImageOf(const findbench::CScene& scene) {
  const zor::ZorId id =
      zor::AllocateBuffer(zor::kDefaultSystem, scene.width, scene.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, scene.pixels.data(), scene.pixels.size());
  return id;
}

struct CCase {
  Mode mode;
  std::int64_t width, height;
  int copies;
  findbench::Variant variant;
  double minScale, maxScale;
  double angleSpan = 360.0;  // the copies' angles: [0, span) degrees
};

std::vector<CCase> Cases() {
  using findbench::Variant;
  std::vector<CCase> cases;
  for (const Mode mode : {Mode::kVoting, Mode::kAngleFeatures, Mode::kAngleSteps}) {
    cases.push_back({mode, 640, 480, 1, Variant::kClean, 1.0, 1.0});
    cases.push_back({mode, 1024, 1024, 1, Variant::kClean, 1.0, 1.0});
    cases.push_back({mode, 1024, 1024, 10, Variant::kClean, 1.0, 1.0});
    cases.push_back({mode, 2048, 2048, 10, Variant::kClean, 1.0, 1.0});
  }
  // The second mode searches at the model's angle: copies that are not turned.
  cases.push_back({Mode::kAngleFeatures, 1024, 1024, 10, Variant::kClean, 1.0, 1.0, 0.0});
  cases.push_back({Mode::kAngleFeatures, 1024, 1024, 10, Variant::kNoise15Blur, 1.0, 1.0, 0.0});
  for (const Variant variant : findbench::kVariants) {
    if (variant != Variant::kClean) cases.push_back({Mode::kVoting, 1024, 1024, 10, variant, 1.0, 1.0});
  }
  cases.push_back({Mode::kVoting, 1024, 1024, 10, Variant::kClean, 0.8, 1.25});
  cases.push_back({Mode::kVoting, 1024, 1024, 10, Variant::kNoise15Blur, 0.8, 1.25});
  return cases;
}

std::string Name(const CCase& c, bench::Path path, bench::Threads threads) {
  std::ostringstream name;
  name << ModeName(c.mode) << "/" << c.width << "x" << c.height << "/" << c.copies << "/"
       << findbench::VariantName(c.variant) << "/scale " << c.minScale << "-" << c.maxScale << "/angles " << c.angleSpan << "/"
       << bench::PathName(path) << "/" << bench::ThreadsName(threads);
  return name.str();
}

// Runs one case and appends its lines.
void Run(const CCase& c, bench::Path path, bench::Threads threads, std::vector<std::string>& out) {
  bench::ForcePath(path);
  bench::SetThreads(threads);
  const zor::ZorId model = ImageOf(findbench::ModelPicture());
  const zor::ZorId context =
      ZkelAlloc(zor::kDefaultSystem, c.mode == Mode::kVoting ? Z_GEOMETRIC : Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  if (c.mode == Mode::kAngleSteps) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
  ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  if (c.minScale != 1.0 || c.maxScale != 1.0) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
  ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(model), findbench::kRegionX, findbench::kRegionY,
                  findbench::kRegionWidth, findbench::kRegionHeight);
  ZkelControlInt64(context, 0, Z_NUMBER, c.copies);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  if (c.minScale != 1.0 || c.maxScale != 1.0) {
    ZkelControlDouble(context, 0, Z_SCALE_MIN_FACTOR, c.minScale);
    ZkelControlDouble(context, 0, Z_SCALE_MAX_FACTOR, c.maxScale);
  }
  ZkelPreprocess(context, Z_DEFAULT);
  const zor::ZorId target =
      ImageOf(findbench::MakeScene(c.width, c.height, c.copies, c.minScale, c.maxScale, c.variant, 99u, c.angleSpan));
  ZkelFind(context, target, result);

  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
  out.push_back(Name(c, path, threads) + ": " + std::to_string(count));
  for (ZorInt64 i = 0; i < count; ++i) out.push_back(findbench::OccurrenceHexLine(result, i));
  zor::FreeBuffer(target);
  ZkelFree(result);
  ZkelFree(context);
  zor::FreeBuffer(model);
  bench::SetThreads(bench::Threads::All);
  bench::ClearForcedPath();
}

std::vector<std::string> AllLines() {
  std::vector<std::string> lines;
  for (const CCase& c : Cases()) {
    for (const bench::Path path : bench::kPaths) {
      if (!bench::ProcessorRuns(path)) continue;
      for (const bench::Threads threads : bench::kThreadModes) Run(c, path, threads, lines);
    }
  }
  return lines;
}

// The reference's finds (a name line and its occurrence lines) of the paths this processor runs.
std::vector<std::string> RunnableLines(std::istream& in) {
  std::vector<std::string> lines;
  bool keep = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      keep = false;
      for (const bench::Path path : bench::kPaths) {
        if (bench::ProcessorRuns(path) && line.find(std::string("/") + bench::PathName(path) + "/") != std::string::npos)
          keep = true;
      }
    }
    if (keep) lines.push_back(line);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> lines = AllLines();
  if (argc == 3 && std::string(argv[1]) == "--check") {
    std::ifstream file(argv[2]);
    if (!file) {
      std::cerr << "cannot read " << argv[2] << "\n";
      return 2;
    }
    const std::vector<std::string> expected = RunnableLines(file);
    std::string find;
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
      const std::string got = i < lines.size() ? lines[i] : "(nothing)";
      const std::string want = i < expected.size() ? expected[i] : "(nothing)";
      if (!want.empty() && want[0] != ' ') find = want;
      if (got != want) {
        std::cerr << "the find differs from the reference in " << find << "\n  reference: " << want
                  << "\n  now:       " << got << "\n";
        return 1;
      }
    }
    std::cout << lines.size() << " lines equal to the reference\n";
    return 0;
  }
  if (argc != 1) {
    std::cerr << "usage: find_reference [--check FILE]\n";
    return 2;
  }
  for (const std::string& line : lines) std::cout << line << "\n";
  return 0;
}
