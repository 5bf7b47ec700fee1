// Stroke partners: a model point and its partner on the facing edge matched together, the four
// outcomes when both sides' nearest target segment is the same one, and the doubled search
// distance of the pair searches.

#include <gtest/gtest.h>

#include <cstdint>

#include "find/fit_step_fixture.h"

namespace {

using zkeltest::CTestPose;
using zkeltest::FitStepFixture;

class StrokePartnerTest : public FitStepFixture {
 protected:
  // Model: the stroke sides A (y = 0) and B (y = 4), optionally a line C (y = 2) between them.
  // Target: T1 (y = 1.8) nearer A than B, optionally T2 (y = -2) near A only. Entries a and b at
  // x = 10 of A and B.
  void Build(bool withSecondTarget, bool withMiddleModelLine) {
    segmentA = modelScene->AddLine({0.0, 0.0}, {20.0, 0.0});
    segmentB = modelScene->AddLine({0.0, 4.0}, {20.0, 4.0});
    if (withMiddleModelLine) modelScene->AddLine({0.0, 2.0}, {20.0, 2.0});
    modelScene->AddLine({0.0, 40.0}, {20.0, 40.0});  // widens the box
    modelScene->Build(5.0);
    first = targetScene->AddLine({0.0, 1.8}, {20.0, 1.8});
    if (withSecondTarget) second = targetScene->AddLine({0.0, -2.0}, {20.0, -2.0});
    targetScene->AddLine({0.0, 40.0}, {20.0, 40.0});
    targetScene->Build(5.0);
    a.modelChain = segmentA->chain;
    a.modelSegment = segmentA;
    a.pointIndex = 10;
    b.modelChain = segmentB->chain;
    b.modelSegment = segmentB;
    b.pointIndex = 10;
  }

  void Match(double tolerance) {
    SetModelPolarity(0);
    StartPose(tolerance, tolerance);
    evaluator->ResolvePolarity();
    const CPoseRows identity = CPoseRows::FromMatrix(CTestPose{}.Matrix());
    evaluator->MatchPartnerPair(0.0, identity, identity.Inverse(), a, b);
  }

  CEdgeSegment* segmentA = nullptr;
  CEdgeSegment* segmentB = nullptr;
  CEdgeSegment* first = nullptr;
  CEdgeSegment* second = nullptr;
  CFitCorrespondence a;
  CFitCorrespondence b;
};

TEST_F(StrokePartnerTest, ArbitrationOfASharedNearestSegment) {
  struct Case {
    const char* name;
    bool secondTarget;
    bool middleLine;
    int aTakes;  // 0 none, 1 T1, 2 T2
    int bTakes;
  };
  const Case cases[] = {
      {"nearer side takes its second, the other its first", true, false, 2, 1},
      {"nearer side keeps the shared segment", false, false, 1, 0},
      {"nearer side takes its second, the other stays unmatched", true, true, 2, 0},
      {"both stay unmatched", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetScenes();
    second = nullptr;
    a = b = CFitCorrespondence{};
    Build(c.secondTarget, c.middleLine);
    a.targetChain = b.targetChain = segmentA->chain;  // cleared first
    Match(4.0);
    const auto taken = [this](const CFitCorrespondence& e) {
      if (e.targetChain == nullptr) return 0;
      if (e.targetChain == first->chain) return 1;
      return second != nullptr && e.targetChain == second->chain ? 2 : -1;
    };
    EXPECT_EQ(taken(a), c.aTakes);
    EXPECT_EQ(taken(b), c.bTakes);
    if (c.aTakes == 2 && c.bTakes == 1) {
      EXPECT_EQ(a.targetPointIndex, 10);
      EXPECT_NEAR(a.forwardDistance, 4.0, 1e-9);
      EXPECT_NEAR(a.backY, 0.0, 1e-9);
      // b's back point is its own line's, the second of its back candidates.
      EXPECT_NEAR(b.backY, 4.0, 1e-9);
      EXPECT_EQ(b.samePolarity, 1);
    }
  }
}

TEST_F(StrokePartnerTest, PairSearchesReachTwiceTheDistance) {
  Build(false, false);
  // Tolerance 1: a lies 1.8 px from T1 (3.24), within four times the tolerance.
  Match(1.0);
  ASSERT_EQ(a.targetChain, first->chain);
  EXPECT_NEAR(a.forwardDistance, 3.24, 1e-9);
  EXPECT_EQ(b.targetChain, nullptr);
}

}  // namespace
