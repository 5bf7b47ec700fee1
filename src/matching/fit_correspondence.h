// CFitCorrespondence: one model point's correspondence during a pose fit: the model point (its
// chain, the segment of the chain that holds it and its index), the target point it is matched
// to, the model point found by pairing back from that target point, the forward squared distance
// and whether the edge directions agree.
#pragma once

#include <cstdint>

class CEdgeChain;
class CEdgeSegment;

struct CFitCorrespondence {
  CEdgeChain* modelChain = nullptr;       // not owned
  CEdgeSegment* modelSegment = nullptr;   // the straight piece of the model chain holding the point
  std::int64_t pointIndex = 0;            // in the model chain
  CEdgeChain* targetChain = nullptr;      // null while unmatched
  std::int64_t targetPointIndex = 0;
  double backX = 0.0;                     // the model point paired back from the target point
  double backY = 0.0;
  double forwardDistance = 0.0;           // squared, transformed model point to target point
  std::uint8_t samePolarity = 0;          // 1: the directions agree within the tolerance
};
