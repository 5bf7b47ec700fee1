// Benchmark of the simple-shape finder's contour graph: the chains of a target's edge result
// split into segments and arcs, each arc fitted with a circle through three of its points. The
// targets are 640 x 480 and 1024 x 1024 images of 1 or 20 discs (radii 20 to 40) on a shaded
// background; their edges are extracted once, outside the timing. Counters: segments and arcs.
//
//   bench_shape_graph [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_search_setup.h"
#include "zor/buffers.h"
#include "zor/edges.h"

namespace {

constexpr double kPi = 3.141592653589793;

// An image of discs of grey 60 on a background shading from 170 to 210, each pixel the mean of
// 4 x 4 samples.
zor::ZorId MakeDiscImage(std::int64_t width, std::int64_t height, int discs) {
  struct Disc {
    double cx, cy, r;
  };
  std::vector<Disc> placed;
  const int columns = discs == 1 ? 1 : 5;
  const int rows = discs == 1 ? 1 : 4;
  for (int i = 0; i < discs; ++i) {
    const double cellW = static_cast<double>(width) / columns, cellH = static_cast<double>(height) / rows;
    const double r = std::min(20.0 + (i * 7) % 21, 0.4 * std::min(cellW, cellH));
    placed.push_back(Disc{cellW * (i % columns + 0.5), cellH * (i / columns + 0.5), r});
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      int in = 0;
      for (int s = 0; s < 16; ++s) {
        const double px = static_cast<double>(x) - 0.375 + 0.25 * (s % 4);
        const double py = static_cast<double>(y) - 0.375 + 0.25 * (s / 4);
        for (const Disc& d : placed) {
          if ((px - d.cx) * (px - d.cx) + (py - d.cy) * (py - d.cy) <= d.r * d.r) {
            ++in;
            break;
          }
        }
      }
      const double background = 170.0 + 40.0 * static_cast<double>(x) / static_cast<double>(width);
      pixels[static_cast<std::size_t>(y * width + x)] =
          static_cast<std::uint8_t>((60.0 * in + background * (16 - in)) / 16.0 + 0.5);
    }
  }
  const zor::ZorId image =
      zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(image, pixels.data(), pixels.size());
  return image;
}

// The edges of one scene, extracted once, and the circle search's graph limits.
struct GraphInput {
  GraphInput(std::int64_t width, std::int64_t height, int discs) : deadline(nullptr) {
    setup.ComputeTolerances(25.0, 18.0, 44.0);
    setup.polarityKind = 0x11000000;
    setup.segmentsPerArcMin = 2;
    setup.accumulatedTurnMax = 2.0 * kPi;
    setup.outerBox = CShapeBox{-CShapeSearchSetup::kOpen, -CShapeSearchSetup::kOpen, CShapeSearchSetup::kOpen,
                               CShapeSearchSetup::kOpen};
    setup.edgeContext = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
    zor::edge::ControlDouble(setup.edgeContext, zor::edge::kControlPolygonTolerance, 90.0);
    zor::edge::Control(setup.edgeContext, zor::edge::kControlShortestChain, 5);
    zor::edge::Control(setup.edgeContext, zor::edge::kControlPolygons, zor::kEnable);
    const zor::ZorId image = MakeDiscImage(width, height, discs);
    deadline.SetDeadline(CShapeDeadline::kNoTimeLimit);
    source.SetSmoothness(50.0, true);
    source.Prepare(setup.edgeContext, image, 4, setup, deadline);
    zor::FreeBuffer(image);
  }
  CShapeSearchSetup setup;
  CShapeDeadline deadline;
  CShapeEdgeSource source;
};

void BuildGraph(benchmark::State& state, std::int64_t width, std::int64_t height, int discs) {
  static std::unique_ptr<GraphInput> input;
  input = std::make_unique<GraphInput>(width, height, discs);
  std::int64_t segments = 0, arcs = 0;
  for (auto _ : state) {
    CShapeGraph graph;
    graph.Build(input->source.Tables(), input->setup, &input->deadline);
    segments = graph.Segments().GetSize();
    arcs = graph.Arcs().GetSize();
    benchmark::DoNotOptimize(arcs);
  }
  state.counters["points"] = static_cast<double>(input->source.Tables().points.GetSize());
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["arcs"] = static_cast<double>(arcs);
  input.reset();
}

const bool kRegistered = [] {
  struct Scene {
    std::int64_t width, height;
    const char* name;
  };
  for (const Scene scene : {Scene{640, 480, "640x480"}, Scene{1024, 1024, "1024x1024"}}) {
    for (const int discs : {1, 20}) {
      const std::string name =
          std::string("ShapeGraphBuild/") + scene.name + "/" + std::to_string(discs) + (discs == 1 ? "circle" : "circles");
      benchmark::RegisterBenchmark(name.c_str(), [scene, discs](benchmark::State& state) {
        BuildGraph(state, scene.width, scene.height, discs);
      })->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
