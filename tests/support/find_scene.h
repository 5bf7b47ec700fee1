// The shared scene of the find tests: a model image and a target image rendered from the same
// synthetic shapes (a turned square and a triangle with corners, a disc whose outline is one
// arc, and a thin stroke) with a known similarity pose between them, run through the edge
// pipeline and the chain follower into a model edge set and a target edge set.
//
//   zkeltest::FindScene scene;                       // the default pose
//   std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.pose);
//   scene.MatchNearest(*pose, 1.5);                  // correspondences from the pose
//   pose->SamplePose(true);
//
// The model edge set holds the model chains, its chain matcher, its correspondence list (one entry
// per sampled model point, none matched yet), the point step, point count and total weight; the
// model's segments are its features (feature list, per-chain lists and groups). The target edge set
// holds the target chains with their segments in the same form and its chain matcher, bound to
// the scene's settings. With a calibrated target the target image carries a uniform
// calibration and the target chains are taken into the search frame as the target preparation
// does: pixel -> world through the calibration, then p w + o.
//
// Construct it inside a test that has the host set up (zkeltest::HostTest).
//
// The tests and benchmarks that go through the exported functions render their models and
// targets from the asymmetric object of support/object_scene.h (included here).
#pragma once

#include <cstdint>
#include <memory>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_pose.h"
#include "matching/chain_segmenter.h"
#include "models/model_kinds.h"
#include "support/object_scene.h"
#include "zor/types.h"

namespace zkeltest {

// A similarity from model level pixels to target level pixels: (x, y) -> s R(angle) (x, y) + t,
// the pose matrix (s cos, -s sin, tx; s sin, s cos, ty).
struct ScenePose {
  double angle = 0.0;
  double scale = 1.0;
  double tx = 0.0;
  double ty = 0.0;
};

struct FindSceneOptions {
  std::int64_t modelWidth = 128;
  std::int64_t modelHeight = 128;
  std::int64_t targetWidth = 200;
  std::int64_t targetHeight = 200;
  ScenePose pose{0.3, 1.0, 0.0, 0.0};  // the translation puts the model's centre at the target's
  bool centrePose = true;
  std::int64_t samplingStep = 1;
  // The target image calibrated: world = kCalibrationPixelSize (pixel) + kCalibrationOrigin, and
  // the search frame p w + o with p = 1 / kCalibrationPixelSize and o = kSearchOffset - p origin,
  // so that a target pixel lies at pixel + kSearchOffset in the search frame.
  bool calibratedTarget = false;
};

class FindScene {
 public:
  static constexpr double kCalibrationPixelSize = 0.5;
  static constexpr double kCalibrationOriginX = 10.0;
  static constexpr double kCalibrationOriginY = 20.0;
  static constexpr double kSearchOffsetX = 5.0;
  static constexpr double kSearchOffsetY = 3.0;
  static constexpr double kSplitThreshold = 0.25;
  // The cell size of both edge sets' chain matchers, in pixels.
  static constexpr double kMatcherCellSize = 8.0;

  explicit FindScene(const FindSceneOptions& options = {});
  ~FindScene();
  FindScene(const FindScene&) = delete;
  FindScene& operator=(const FindScene&) = delete;

  // The scene's pose as the target edge set sees it (shifted into the search frame when the
  // target is calibrated), moved by (dx, dy) target pixels.
  ScenePose TruePose(double dx = 0.0, double dy = 0.0) const;
  // Writes the pose's matrix, angle and scale into a record.
  static void SetPose(COccurrenceRecord& record, const ScenePose& pose);
  // A candidate pose of the scene's model at the pose, its correspondences copied from the model
  // edge set (none matched).
  std::unique_ptr<CCandidatePose> MakePose(const ScenePose& pose, double fitTolerance = 1.0);
  // Matches each correspondence of the pose to the nearest target chain point of its model point
  // under the pose's matrix, when that point lies within maxDistance pixels; the error is the
  // squared distance to the target chain (its nearest point's two neighbouring steps). The others
  // are left unmatched.
  void MatchNearest(CCandidatePose& pose, double maxDistance) const;
  // Builds the scene's model edge set again into another set (a level's edge set in a list), in
  // the same form as modelSet; the set must go before the scene.
  void BuildModelEdgeSetInto(CModelEdgeSet& set);

  FindSceneOptions options;
  CGeoSearchSettings settings;
  CGeoImageModel model;
  CModelEdgeSet modelSet;
  CTargetEdgeSet targetSet;
  zor::ZorId modelSourceImage = 0;  // the rendered image the model image is copied from
  zor::ZorId targetImage = 0;
  zor::ZorId calibration = 0;
  ScenePose pose;  // model to target pixels

 private:
  void BuildModel();
  void BuildTarget();
  void CalibrateTarget();
};

// The intensity of the scene's shapes at a model point: the mean of 4 x 4 samples of the pixel
// around it (background 60, shapes 190, stroke 220).
double SceneIntensity(double x, double y);

}  // namespace zkeltest
