// The set-up of a find through the exported functions, for the tests that find the asymmetric
// object of support/object_scene.h: a model picture (one upright copy at the model region's
// reference point, or a picture of the test's own), a context of the kind with the region's model,
// and a result; the fixture frees all three, also when an assertion ends the test early.
//
//   zkeltest::CObjectFind find(Z_GEOMETRIC);
//   find.DefineOverTheTurn();   // or Define() and the model's controls of the test
//   find.Preprocess();
//   const std::vector<zkeltest::CFoundObject> found = find.Find({{170.3, 130.6, 37.5}});
//
// Context controls that must come before the model is defined go on Context() between the
// constructor and Define(). Run it on both paths as the test did (support/both_paths.h).
#pragma once

#include <cstdint>
#include <vector>

#include "support/object_scene.h"
#include "zor/types.h"
#include "zorkel/zorkel.h"

namespace zkeltest {

// The picture a model is defined from and the region of it that makes the model.
struct CObjectModelPicture {
  std::int64_t width = 640;
  std::int64_t height = 480;
  double regionX = CObjectModelRegion::kX;
  double regionY = CObjectModelRegion::kY;
  double regionWidth = CObjectModelRegion::kWidth;
  double regionHeight = CObjectModelRegion::kHeight;
  // A picture of the test's own in place of the rendered copy; the fixture frees it.
  zor::ZorId image = 0;

  // The region model's reference point ((width - 1) / 2, (height - 1) / 2 from its first pixel),
  // where the rendered copy sits, so that every occurrence's position is its copy's centre.
  double ReferenceX() const { return regionX + (regionWidth - 1.0) / 2.0; }
  double ReferenceY() const { return regionY + (regionHeight - 1.0) / 2.0; }
};

// One occurrence of a geometric result as the tests read it.
struct CFoundObject {
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;
  double scale = 1.0;
  double score = 0.0;  // percent
};

// Pixels and world units of the result readings (ZkelGetResultOutputUnits).
inline constexpr ZorInt64 kPixelUnits = 4096;
inline constexpr ZorInt64 kWorldUnits = 8192;

// Every occurrence of a geometric result, in the result's order, the position and angle read in
// the units (ZkelGetResultOutputUnits; 0 reads them as ZkelGetResult does).
std::vector<CFoundObject> ReadFoundObjects(zor::ZorId result, ZorInt64 units = 0);
// The number of occurrences in a result.
std::int64_t FoundCount(zor::ZorId result);
// The find of a context of the test's own in the target, into a result of its own that is read
// (see ReadFoundObjects) and freed.
std::vector<CFoundObject> FindObjects(zor::ZorId context, zor::ZorId target, ZorInt64 units = 0);

class CObjectFind {
 public:
  // The model picture rendered (and associated with the calibration when one is given), the
  // context of the kind and the result allocated; nothing defined yet.
  explicit CObjectFind(ZorInt64 kind = Z_GEOMETRIC, const CObjectModelPicture& picture = {},
                       zor::ZorId calibration = 0);
  ~CObjectFind();
  CObjectFind(const CObjectFind&) = delete;
  CObjectFind& operator=(const CObjectFind&) = delete;

  zor::ZorId Context() const { return context_; }
  zor::ZorId Result() const { return result_; }
  zor::ZorId ModelPicture() const { return modelPicture_; }
  const CObjectModelPicture& Picture() const { return picture_; }

  // Defines the image model of the picture's region.
  void Define();
  // Defines it with every occurrence reported over the full turn (Z_NUMBER Z_ALL, both angle
  // deltas 180).
  void DefineOverTheTurn();
  // The number of occurrences the model reports (Z_NUMBER).
  void Number(ZorInt64 number);
  void Preprocess();
  // Frees the model picture now, for the tests whose finds run without it (the model keeps its
  // own copy).
  void FreeModelPicture();

  // A target of the picture's size holding the copies, under the fixture's calibration (the
  // caller frees it).
  zor::ZorId RenderTarget(const std::vector<CObjectCopy>& copies) const;
  // The find on the target into the fixture's result, nothing read.
  void Run(zor::ZorId target);
  // The occurrences of the last find (see ReadFoundObjects).
  std::vector<CFoundObject> Found(ZorInt64 units = 0) const { return ReadFoundObjects(result_, units); }
  std::int64_t Count() const { return FoundCount(result_); }
  // Run, then Found.
  std::vector<CFoundObject> Find(zor::ZorId target, ZorInt64 units = 0);
  // The find in a target of the copies rendered for it and freed after it.
  std::vector<CFoundObject> Find(const std::vector<CObjectCopy>& copies, ZorInt64 units = 0);

 private:
  CObjectModelPicture picture_;
  zor::ZorId calibration_ = 0;
  zor::ZorId modelPicture_ = 0;
  zor::ZorId context_ = 0;
  zor::ZorId result_ = 0;
};

}  // namespace zkeltest
