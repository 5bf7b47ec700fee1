// Small fixtures of the chain-end grid and bridging tests: an image model source over magnitude
// and direction-code images that the test owns, and chains made from point lists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "edges/chains/chain_list.h"
#include "matching/image_model_source.h"
#include "zor/types.h"

namespace zkeltest {

using PointList = std::vector<std::pair<std::int64_t, std::int64_t>>;

// An image source whose magnitude and direction-code images are vectors of the test.
class ChainImages {
 public:
  ChainImages(std::int64_t width, std::int64_t height, std::uint16_t magnitude = 100, std::uint8_t code = 0)
      : magnitudes(static_cast<std::size_t>(width * height), magnitude),
        codes(static_cast<std::size_t>(width * height), code),
        source(zor::kDefaultSystem, 1) {
    source.pixels16 = magnitudes.data();
    source.pixels8 = codes.data();
    source.pitch16 = width;
    source.pitch8 = width;
    source.sizeX = width;
    source.sizeY = height;
  }
  ~ChainImages() {
    source.pixels16 = nullptr;
    source.pixels8 = nullptr;
  }
  void SetMagnitude(std::int64_t x, std::int64_t y, std::uint16_t v) {
    magnitudes[static_cast<std::size_t>(y * source.sizeX + x)] = v;
  }
  void SetCode(std::int64_t x, std::int64_t y, std::uint8_t v) {
    codes[static_cast<std::size_t>(y * source.sizeX + x)] = v;
  }

  std::vector<std::uint16_t> magnitudes;
  std::vector<std::uint8_t> codes;
  CImageModelSource source;
};

// A chain at the end of the list with the points as integer and sub-pixel points; open.
inline CChainList::Record* AddChain(CChainList& chains, const PointList& points) {
  CEdgeChain& chain = chains.Append();
  for (const auto& [x, y] : points) {
    chain.intPoints.Append(CChainIntPoint{x, y});
    chain.points.Append(CPoint2D{static_cast<double>(x), static_cast<double>(y)});
  }
  chain.closed = 0;
  return chains.GetCurrent();
}

// A straight run of n points from (x, y) by (dx, dy) per point.
inline PointList Straight(std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy, std::int64_t n) {
  PointList points;
  for (std::int64_t i = 0; i < n; ++i) points.emplace_back(x + i * dx, y + i * dy);
  return points;
}

inline PointList Join(std::initializer_list<PointList> parts) {
  PointList points;
  for (const PointList& part : parts) points.insert(points.end(), part.begin(), part.end());
  return points;
}

inline PointList IntPointsOf(const CEdgeChain& chain) {
  PointList points;
  for (const CChainIntPoint& p : chain.intPoints) points.emplace_back(p.x, p.y);
  return points;
}

// The sub-pixel points, which the fixtures keep on whole pixels.
inline PointList SubpixelPointsOf(const CEdgeChain& chain) {
  PointList points;
  for (const CPoint2D& p : chain.points) {
    points.emplace_back(static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y));
  }
  return points;
}

// Every chain's integer points, in list order.
inline std::vector<PointList> ChainsOf(const CChainList& chains) {
  std::vector<PointList> all;
  for (const CEdgeChain& chain : chains) all.push_back(IntPointsOf(chain));
  return all;
}

}  // namespace zkeltest
