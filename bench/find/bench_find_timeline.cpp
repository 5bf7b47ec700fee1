// Where the calling thread's time goes in one first-mode find of the 1 MP benchmark scene (one model
// over the full turn, one copy over clutter), on one thread and on all threads: the stretches of the
// find by stage, each split into work on the calling thread, parts of parallel work that the caller
// ran itself, and waits for the workers' parts.
//
//   bench_find_timeline [--finds=N] [--threads=one|all|both] [--size=W] [--trace] [--leaves=STAGE]
//
// The calling thread's stack is sampled every 50 us of wall time during N finds (200 by default);
// each sample is named by the innermost stage function on its stack (functions of this program are
// named from its own symbol table, local ones included). A sample inside the task library's wait
// belongs to the first stage outside the wait: "part" when a stage function or a part's entry lies
// between the wait and the sample's innermost frame (the caller running a part itself), "wait"
// otherwise. The sampling itself costs the caller a few per cent. Per stage: milliseconds a find
// (the sample weights over N). --trace prints the stretches of the median find in time order; --leaves the
// innermost functions of the samples of one stage ("other": those no stage names). Figures are
// read, never asserted.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/caller_stack_sampler.h"
#include "find/find_scenes.h"
#include "support/bench_hooks.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

using bench::Threads;

// ---- Symbols of this program (local ones too) ---------------------------------------------------------

struct CSymbol {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::string name;
};

class CSymbolTable {
 public:
  CSymbolTable() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Dummy), &info) == 0) return;
    base_ = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr)) return;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
      if (sections[i].sh_type != SHT_SYMTAB) continue;
      const Elf64_Shdr& strings = sections[sections[i].sh_link];
      const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
      const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
      for (std::size_t k = 0; k < count; ++k) {
        const Elf64_Sym& s = symbols[k];
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0) continue;
        symbols_.push_back({base_ + s.st_value, base_ + s.st_value + std::max<std::uint64_t>(s.st_size, 1),
                            std::string(image.data() + strings.sh_offset + s.st_name)});
      }
    }
    std::sort(symbols_.begin(), symbols_.end(), [](const CSymbol& a, const CSymbol& b) { return a.start < b.start; });
  }

  // The demangled name of the function at the address ("" when unknown).
  std::string NameOf(void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    const auto it = std::upper_bound(symbols_.begin(), symbols_.end(), a,
                                     [](std::uintptr_t v, const CSymbol& s) { return v < s.start; });
    if (it != symbols_.begin() && a < std::prev(it)->end) return Demangle(std::prev(it)->name.c_str());
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_sname != nullptr) return Demangle(info.dli_sname);
    return "";
  }

 private:
  static void Dummy() {}
  static std::string Demangle(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && d != nullptr ? d : name;
    std::free(d);
    return out;
  }

  std::uintptr_t base_ = 0;
  std::vector<CSymbol> symbols_;
};

// ---- Stages ------------------------------------------------------------------------------------------

// The stage functions (substrings of demangled names), looked for from the innermost frame out.
struct CStagePattern {
  const char* text;
  const char* stage;
};
constexpr CStagePattern kStagePatterns[] = {
    // The target's edges.
    {"CImageModelSource::DeriveBoth", "gradient"},
    {"CImageModelSource::ExtractEdgePixels", "edge points"},
    {"CImageModelSourceBase::ExtractEdges", "edge work images"},
    {"CImageModelSourceBase::FollowSeeds", "chain following"},
    {"CImageModelSourceBase::BridgeChainGaps", "gap bridging"},
    {"CRasterModelSource::FinishChains", "chain codes and magnitudes"},
    {"CImageModelSourceBase::BuildChains", "chains, other"},
    {"CEdgeSet::ExtractChains", "chains, other"},
    {"CreateEdgeModelSource", "edge source setup"},
    {"CEdgeChain::UpdateBoundingBox", "chain boxes"},
    {"UpdateChainBoxes", "chain boxes"},
    {"SelectMatchingChains", "chain selection"},
    {"SelectChainsByLength", "chain selection"},
    {"RunParallelEvaluation", "segmentation"},
    {"SegmentationPart", "segmentation"},
    {"CChainSegmenter::", "segmentation"},
    {"GroupFeaturesByChain", "segments by chain"},
    {"EnsureChainMatcher", "chain matcher"},
    {"CChainMatcher::", "chain matcher"},
    {"CChainSegmentIndex::", "segment index"},
    {"CTargetEdgeSet::Prepare", "target edges, other"},
    // The candidate stage.
    {"BuildSegmentTable", "segment tables"},
    {"CEdgeSet::NumberSegments", "segment numbering"},
    {"PrepareTargetSegments", "target segment records"},
    {"BuildTargetSegmentRecords", "target segment records"},
    {"VoteIntoBinGrid", "bin-grid voting"},
    {"BuildChainCorrespondences", "chain correspondences"},
    {"WeightAndSortVotes", "vote weighting"},
    {"DivideIntoWorkerBins", "worker bins"},
    {"CandidatePipeline", "candidate stage, other"},
    {"CandidateStage", "candidate stage, other"},
    // The search.
    {"CCandidateEvaluator::", "evaluation"},
    {"CSegmentMatcher::", "level search"},
    {"CLevelSearch::", "level search"},
    {"SearchFirstPass", "level search"},
    // Around them.
    {"~CTargetEdgeSet", "target edge set freed"},
    {"CGeoContext::ConvertOccurrence", "results"},
    {"CGeoContext::", "find, other"},
    {"ZkelFind", "find, other"},
};

// The task library's wait, and the functions in which a thread runs a part.
constexpr const char* kWaitFunction = "zor::mp::WaitTasks";
constexpr const char* kPartFunctions[] = {"RunJob(", "::Entry<", "::PassEntry<"};

// ---- The sampler --------------------------------------------------------------------------------------

constexpr std::size_t kMaxSamples = 1 << 17;
constexpr int kIntervalMicros = 50;

using findbench::CStackSample;
using findbench::MonotonicNanos;

enum class Kind { kSerial, kPart, kWait };

struct CNamedSample {
  std::string stage;
  Kind kind = Kind::kSerial;
  std::string leaf;
};

class CNamer {
 public:
  CNamedSample Name(const CStackSample& s) {
    CNamedSample out;
    out.stage = "other";
    const char* inner = nullptr;  // the innermost stage function
    bool partSeen = false;        // a part's entry or a stage function inside a wait
    bool waitSeen = false;
    // Frames 0 and 1 are the handler and the signal trampoline.
    for (int f = 2; f < s.depth; ++f) {
      const CFrame& frame = FrameOf(s.frames[f]);
      if (f == 2) out.leaf = frame.name;
      if (frame.wait) {
        waitSeen = true;
        partSeen = partSeen || inner != nullptr;
        continue;
      }
      if (!waitSeen && frame.part) partSeen = true;
      if (frame.stage == nullptr) continue;
      if (!waitSeen) {
        if (inner == nullptr) inner = frame.stage;
        continue;
      }
      // Inside a wait of the task library: the first stage outside it owns the sample.
      out.stage = frame.stage;
      out.kind = partSeen ? Kind::kPart : Kind::kWait;
      return out;
    }
    if (inner != nullptr) out.stage = inner;
    return out;
  }

 private:
  struct CFrame {
    std::string name;
    const char* stage = nullptr;
    bool wait = false;
    bool part = false;
  };
  const CFrame& FrameOf(void* address) {
    const auto known = cache_.find(address);
    if (known != cache_.end()) return known->second;
    CFrame frame;
    frame.name = symbols_.NameOf(address);
    frame.wait = frame.name.find(kWaitFunction) != std::string::npos;
    for (const char* part : kPartFunctions) frame.part = frame.part || frame.name.find(part) != std::string::npos;
    for (const CStagePattern& p : kStagePatterns) {
      if (frame.name.find(p.text) != std::string::npos) {
        frame.stage = p.stage;
        break;
      }
    }
    return cache_.emplace(address, frame).first->second;
  }

  CSymbolTable symbols_;
  std::map<void*, CFrame> cache_;
};

// ---- The find -----------------------------------------------------------------------------------------

zor::ZorId ImageOf(std::int64_t width, std::int64_t height, const std::vector<std::uint8_t>& pixels) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, pixels.data(), pixels.size());
  return id;
}

struct CStageFigures {
  double serial = 0.0;
  double part = 0.0;
  double wait = 0.0;
  double first = 1e300;  // mean start within the find (ms), for the table's order
  double starts = 0.0;
  int startCount = 0;
};

void Run(Threads threads, int finds, std::int64_t size, bool trace, const std::string& leafStage, findbench::CCallerStackSampler& sampler, CNamer& namer) {
  bench::SetThreads(threads);
  const findbench::CScene modelPicture = findbench::ModelPicture();
  const zor::ZorId model = ImageOf(modelPicture.width, modelPicture.height, modelPicture.pixels);
  const findbench::CScene scene = findbench::MakeScene(size, size, 1, 1.0, 1.0, findbench::Variant::kClean, 99u);
  const zor::ZorId target = ImageOf(scene.width, scene.height, scene.pixels);
  const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(model), findbench::kRegionX, findbench::kRegionY,
                  findbench::kRegionWidth, findbench::kRegionHeight);
  ZkelControlInt64(context, 0, Z_NUMBER, 1);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  ZkelPreprocess(context, Z_DEFAULT);
  for (int i = 0; i < 5; ++i) ZkelFind(context, target, result);  // warm the pools and caches

  std::map<std::string, CStageFigures> stages;
  std::map<std::string, double> leaves;
  std::vector<double> times;
  std::vector<std::pair<double, std::vector<std::pair<double, std::string>>>> traces;
  double totalMs = 0.0;
  for (int run = 0; run < finds; ++run) {
    sampler.Start();
    const std::int64_t start = MonotonicNanos();
    ZkelFind(context, target, result);
    const std::int64_t end = MonotonicNanos();
    const std::size_t n = sampler.Stop();
    const double ms = static_cast<double>(end - start) / 1e6;
    times.push_back(ms);
    totalMs += ms;
    // Each sample stands for the time since the one before (the find's start for the first).
    std::int64_t previous = start;
    std::vector<std::pair<double, std::string>> stretch;
    std::map<std::string, bool> started;
    for (std::size_t i = 0; i < n; ++i) {
      const CStackSample& s = sampler.Sample(i);
      if (s.nanos < start || s.nanos > end) continue;
      const CNamedSample named = namer.Name(s);
      const double w = static_cast<double>(s.nanos - previous) / 1e6;
      previous = s.nanos;
      CStageFigures& f = stages[named.stage];
      (named.kind == Kind::kSerial ? f.serial : named.kind == Kind::kPart ? f.part : f.wait) += w;
      if (!started[named.stage]) {
        started[named.stage] = true;
        f.starts += static_cast<double>(s.nanos - start) / 1e6;
        ++f.startCount;
      }
      if (named.stage == leafStage) leaves[named.leaf] += w;
      const std::string label = named.stage + (named.kind == Kind::kWait ? " (wait)" : named.kind == Kind::kPart ? " (part)" : "");
      const double at = static_cast<double>(s.nanos - start) / 1e6;
      if (stretch.empty() || stretch.back().second != label) stretch.emplace_back(at, label);
    }
    if (trace) traces.emplace_back(ms, std::move(stretch));
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];

  std::vector<std::pair<double, std::string>> order;
  for (auto& [name, f] : stages) order.emplace_back(f.startCount > 0 ? f.starts / f.startCount : 1e300, name);
  std::sort(order.begin(), order.end());
  std::printf("\n%s, %lld x %lld, %d finds: median %.2f ms, mean %.2f ms (load %s)\n", bench::ThreadsName(threads),
              static_cast<long long>(size), static_cast<long long>(size), finds, median, totalMs / finds,
              [] {
                std::ifstream l("/proc/loadavg");
                std::string a;
                std::getline(l, a);
                return a;
              }()
                  .c_str());
  std::printf("%-30s %9s %9s %9s %9s %9s\n", "stage (ms a find)", "starts at", "serial", "part", "wait", "total");
  double sums[3] = {0, 0, 0};
  for (const auto& [at, name] : order) {
    const CStageFigures& f = stages[name];
    const double k = 1.0 / finds;
    std::printf("%-30s %9.3f %9.3f %9.3f %9.3f %9.3f\n", name.c_str(), at, f.serial * k, f.part * k, f.wait * k,
                (f.serial + f.part + f.wait) * k);
    sums[0] += f.serial * k;
    sums[1] += f.part * k;
    sums[2] += f.wait * k;
  }
  std::printf("%-30s %9s %9.3f %9.3f %9.3f %9.3f\n", "sum", "", sums[0], sums[1], sums[2], sums[0] + sums[1] + sums[2]);
  if (!leafStage.empty()) {
    std::vector<std::pair<double, std::string>> top;
    for (const auto& [leaf, w] : leaves) top.emplace_back(w / finds, leaf);
    std::sort(top.rbegin(), top.rend());
    std::printf("innermost functions of the samples of %s (ms a find):\n", leafStage.c_str());
    for (std::size_t i = 0; i < top.size() && i < 25; ++i) std::printf("  %8.3f  %s\n", top[i].first, top[i].second.c_str());
  }
  if (trace) {
    const auto it = std::min_element(traces.begin(), traces.end(), [median](const auto& a, const auto& b) {
      return std::abs(a.first - median) < std::abs(b.first - median);
    });
    std::printf("stretches of a find of %.2f ms (start ms, stage):\n", it->first);
    for (const auto& [at, label] : it->second) std::printf("  %7.3f  %s\n", at, label.c_str());
  }

  ZkelFree(result);
  ZkelFree(context);
  zor::FreeBuffer(target);
  zor::FreeBuffer(model);
  bench::SetThreads(Threads::All);
}

}  // namespace

int main(int argc, char** argv) {
  int finds = 200;
  std::string threadsWanted = "both";
  std::int64_t size = 1024;
  bool trace = false;
  std::string leafStage;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--finds=", 0) == 0) {
      finds = std::max(1, std::atoi(a.c_str() + 8));
    } else if (a.rfind("--threads=", 0) == 0) {
      threadsWanted = a.substr(10);
    } else if (a.rfind("--size=", 0) == 0) {
      size = std::max(256, std::atoi(a.c_str() + 7));
    } else if (a == "--trace") {
      trace = true;
    } else if (a.rfind("--leaves=", 0) == 0) {
      leafStage = a.substr(9);
    } else {
      std::cerr << "usage: bench_find_timeline [--finds=N] [--threads=one|all|both] [--size=W] [--trace] [--leaves=STAGE]\n";
      return 2;
    }
  }
  findbench::CCallerStackSampler sampler(kMaxSamples, kMaxSamples, kIntervalMicros, kIntervalMicros);
  CNamer namer;
  if (threadsWanted != "all") Run(Threads::One, finds, size, trace, leafStage, sampler, namer);
  if (threadsWanted != "one") Run(Threads::All, finds, size, trace, leafStage, sampler, namer);
  return 0;
}
