/*
 * Runs object finds through the exported functions and copies their results into plain vectors.
 * The fixture holds one model picture, one context and one result from constructor to destructor.
 * Define comes first, then the controls on model 0, then Preprocess, then the finds. Both the
 * fixture and the free-standing find read their results through ReadFoundObjects, so the vectors
 * stay valid after a result or target is freed.
 */
#include "support/object_find.h"

#include <algorithm>
#include <cstddef>

#include <gtest/gtest.h>

#include "zor/buffers.h"
#include "zor/calibration.h"

namespace zkeltest {

std::int64_t FoundCount(zor::ZorId result) {
  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
  return count;
}

std::vector<CFoundObject> ReadFoundObjects(zor::ZorId result, ZorInt64 units) {
  // The clamp matters because a count of -1 cast to size_t would ask for an enormous vector; it
  // gives an empty one instead.
  std::vector<CFoundObject> found(static_cast<std::size_t>(std::max<std::int64_t>(FoundCount(result), 0)));
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto index = static_cast<ZorInt64>(i);
    if (units == 0) {
      ZkelGetResult(result, index, Z_POSITION_X, &found[i].x);
      ZkelGetResult(result, index, Z_POSITION_Y, &found[i].y);
      ZkelGetResult(result, index, Z_ANGLE, &found[i].angle);
    } else {
      ZkelGetResultOutputUnits(result, index, Z_POSITION_X, units, &found[i].x);
      ZkelGetResultOutputUnits(result, index, Z_POSITION_Y, units, &found[i].y);
      ZkelGetResultOutputUnits(result, index, Z_ANGLE, units, &found[i].angle);
    }
    // Scale and score are read the same way whatever the units, as only position and angle depend
    // on them.
    ZkelGetResult(result, index, Z_SCALE, &found[i].scale);
    ZkelGetResult(result, index, Z_SCORE, &found[i].score);
  }
  return found;
}

std::vector<CFoundObject> FindObjects(zor::ZorId context, zor::ZorId target, ZorInt64 units) {
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  ZkelFind(context, target, result);
  std::vector<CFoundObject> found = ReadFoundObjects(result, units);
  ZkelFree(result);
  return found;
}

CObjectFind::CObjectFind(ZorInt64 kind, const CObjectModelPicture& picture, zor::ZorId calibration)
    : picture_(picture), calibration_(calibration) {
  // With the default region the copy sits at (199.5, 159.5): 120 + 159 / 2 and 110 + 99 / 2.
  modelPicture_ = picture.image != 0 ? picture.image
                                     : RenderObjectScene(picture.width, picture.height,
                                                         {{picture.ReferenceX(), picture.ReferenceY(), 0.0}});
  // A picture supplied by the test is associated too, and this happens before Define hands the
  // picture to the context.
  if (calibration != 0) {
    EXPECT_TRUE(zor::AssociateCalibrationById(modelPicture_, calibration));
  }
  context_ = ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, nullptr);
  result_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
}

CObjectFind::~CObjectFind() {
  ZkelFree(result_);
  ZkelFree(context_);
  if (modelPicture_ != 0) zor::FreeBuffer(modelPicture_);
}

void CObjectFind::Define() {
  ZkelDefineInt64(context_, Z_IMAGE, static_cast<ZorInt64>(modelPicture_), picture_.regionX, picture_.regionY,
                  picture_.regionWidth, picture_.regionHeight);
}

void CObjectFind::DefineOverTheTurn() {
  Define();
  // This and the angle deltas address the model at index 0, so they follow Define.
  Number(Z_ALL);
  ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_POS, 180.0);
}

void CObjectFind::Number(ZorInt64 number) { ZkelControlInt64(context_, 0, Z_NUMBER, number); }

void CObjectFind::Preprocess() { ZkelPreprocess(context_, Z_DEFAULT); }

void CObjectFind::FreeModelPicture() {
  zor::FreeBuffer(modelPicture_);
  // Zero tells the destructor that the picture is already gone, which prevents a second free.
  modelPicture_ = 0;
}

zor::ZorId CObjectFind::RenderTarget(const std::vector<CObjectCopy>& copies) const {
  const zor::ZorId target = RenderObjectScene(picture_.width, picture_.height, copies);
  if (calibration_ != 0) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a non-void function;
    // the target still reaches the caller.
    EXPECT_TRUE(zor::AssociateCalibrationById(target, calibration_));
  }
  return target;
}

void CObjectFind::Run(zor::ZorId target) { ZkelFind(context_, target, result_); }

std::vector<CFoundObject> CObjectFind::Find(zor::ZorId target, ZorInt64 units) {
  Run(target);
  return Found(units);
}

std::vector<CFoundObject> CObjectFind::Find(const std::vector<CObjectCopy>& copies, ZorInt64 units) {
  const zor::ZorId target = RenderTarget(copies);
  std::vector<CFoundObject> found = Find(target, units);
  zor::FreeBuffer(target);
  return found;
}

}  // namespace zkeltest
