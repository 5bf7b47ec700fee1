// The work buffers a context keeps from one find to the next come back without their clear where
// their consumers write every pixel they read first. With every such buffer filled with 0xA5 bytes
// when it is handed out again, a context that has already found in another target of the same size
// reports what a fresh context reports, to the bit, in every search mode and for every kind of
// model and target that reaches the target's edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "foundation/kept_host_buffers.h"
#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/dxf_texts.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CObjectCopy;
using zkeltest::CObjectFind;
using zkeltest::CObjectModelPicture;
using zkeltest::CObjectModelRegion;

constexpr ZorInt64 kExtractionModeControl = 122;
constexpr ZorInt64 kKernelOperatorExtraction = 0x400000;

// Occurrences compared to the bit (a plain == would take -0.0 for 0.0 and never match a NaN).
bool SameBits(const std::vector<zkeltest::CFoundObject>& a, const std::vector<zkeltest::CFoundObject>& b) {
  if (a.size() != b.size()) return false;
  return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// The hook on for the test's lifetime.
class CUnclearedPoison {
 public:
  CUnclearedPoison() { CKeptHostBuffers::SetUnclearedPoison(true); }
  ~CUnclearedPoison() { CKeptHostBuffers::SetUnclearedPoison(false); }
  CUnclearedPoison(const CUnclearedPoison&) = delete;
  CUnclearedPoison& operator=(const CUnclearedPoison&) = delete;
};

struct CCase {
  const char* name = "";
  ZorInt64 kind = Z_GEOMETRIC;
  // Context controls before the model, the model's definition (DefineOverTheTurn when empty) and
  // its controls after it.
  std::function<void(CObjectFind&)> before = nullptr;
  std::function<void(CObjectFind&)> define = nullptr;
  std::function<void(CObjectFind&)> after = nullptr;
  std::vector<CObjectCopy> copies = {};  // the target's; the first find's target holds others
  bool calibrated = false;
  // The target is a region of interest: a child of a larger picture at (64, 32).
  bool region = false;
  // The copies found at least (all of them when 0).
  std::size_t found = 0;
};

const std::vector<CObjectCopy> kTurned = {{200.4, 180.7, 30.0}, {430.2, 300.6, -75.0}};
const std::vector<CObjectCopy> kUpright = {{200.4, 180.7, 0.0}, {430.2, 300.6, 0.0}};
const std::vector<CObjectCopy> kScaled = {{200.4, 180.7, 30.0, 0.85}, {430.2, 300.6, -75.0, 1.2}};
// Copies cut by the picture's edges: edge points on its first and last rows and columns.
const std::vector<CObjectCopy> kAtTheBorder = {{320.3, 240.6, 10.0}, {90.2, 6.4, 30.0}, {560.7, 474.1, -75.0},
                                               {4.3, 300.2, 90.0}, {636.1, 120.8, -15.0}};
// The other target of the size: copies elsewhere, so that the kept buffers hold other edges.
const std::vector<CObjectCopy> kOther = {{330.8, 240.2, 120.0}, {150.1, 350.3, 10.0}, {480.6, 120.9, -20.0}};

void SearchAngles(CObjectFind& find) { ZkelControlInt64(find.Context(), Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE); }

std::vector<CCase> Cases() {
  std::vector<CCase> cases;
  cases.push_back({.name = "first mode", .copies = kTurned});
  cases.push_back({.name = "first mode with scales",
                   .before = [](CObjectFind& f) {
                     ZkelControlInt64(f.Context(), Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
                   },
                   .after = [](CObjectFind& f) {
                     ZkelControlDouble(f.Context(), 0, Z_SCALE_MIN_FACTOR, 0.8);
                     ZkelControlDouble(f.Context(), 0, Z_SCALE_MAX_FACTOR, 1.25);
                   },
                   .copies = kScaled});
  cases.push_back({.name = "second mode", .kind = Z_GEOMETRIC_CONTROLLED, .copies = kUpright});
  cases.push_back({.name = "third mode", .kind = Z_GEOMETRIC_CONTROLLED, .before = SearchAngles, .copies = kTurned});
  // Unit steps take the scalar or SSE2 unit-scale edge points.
  cases.push_back({.name = "first mode, low accuracy",
                   .before = [](CObjectFind& f) { ZkelControlInt64(f.Context(), Z_CONTEXT, Z_ACCURACY, 1); },
                   .copies = kTurned});
  // The very high speed extracts the target's edges at half its size (a work image resized
  // from it, and work buffers of that size).
  cases.push_back({.name = "first mode, very high speed",
                   .before = [](CObjectFind& f) { ZkelControlInt64(f.Context(), Z_CONTEXT, Z_SPEED, 4); },
                   .copies = kTurned});
  cases.push_back({.name = "first mode, kernel operator",
                   .before = [](CObjectFind& f) {
                     ZkelControlInt64(f.Context(), Z_CONTEXT, kExtractionModeControl, kKernelOperatorExtraction);
                   },
                   .copies = kTurned});
  cases.push_back({.name = "first mode, copies at the border", .copies = kAtTheBorder, .found = 1});
  cases.push_back({.name = "third mode, copies at the border",
                   .kind = Z_GEOMETRIC_CONTROLLED,
                   .before = SearchAngles,
                   .copies = kAtTheBorder,
                   .found = 1});
  cases.push_back({.name = "first mode, region of interest", .copies = kTurned, .region = true});
  cases.push_back({.name = "third mode, region of interest",
                   .kind = Z_GEOMETRIC_CONTROLLED,
                   .before = SearchAngles,
                   .copies = kTurned,
                   .region = true});
  cases.push_back({.name = "first mode, calibrated", .copies = kTurned, .calibrated = true});
  cases.push_back({.name = "second mode, calibrated", .kind = Z_GEOMETRIC_CONTROLLED, .copies = kUpright,
                   .calibrated = true});
  cases.push_back({.name = "edge-result model",
                   .define = [](CObjectFind& f) {
                     const zor::ZorId edgeContext =
                         zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
                     const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
                     ASSERT_TRUE(zor::edge::Control(edgeContext, zor::edge::kControlKeep, zor::edge::kKeepAll));
                     ASSERT_TRUE(zor::edge::Calculate(edgeContext, f.ModelPicture(), 0, 0, 0, edges, 0));
                     zor::edge::Free(edgeContext);
                     ZkelDefineInt64(f.Context(), Z_EDGE_RESULT, static_cast<ZorInt64>(edges),
                                     static_cast<ZorInt64>(CObjectModelRegion::kX),
                                     static_cast<ZorInt64>(CObjectModelRegion::kY),
                                     static_cast<ZorInt64>(CObjectModelRegion::kWidth),
                                     static_cast<ZorInt64>(CObjectModelRegion::kHeight));
                     zor::edge::Free(edges);
                     ZkelControlInt64(f.Context(), 0, Z_NUMBER, Z_ALL);
                     ZkelControlDouble(f.Context(), 0, Z_ANGLE_DELTA_NEG, 180.0);
                     ZkelControlDouble(f.Context(), 0, Z_ANGLE_DELTA_POS, 180.0);
                   },
                   .copies = kTurned});
  cases.push_back({.name = "drawing model",
                   .define = [](CObjectFind& f) {
                     ZkelDefineFromFileW(f.Context(), Z_DXF, reinterpret_cast<const wchar_t*>(zkeltest::kDxfLinesAndCircle),
                                         Z_MEMORY);
                     ZkelControlInt64(f.Context(), 0, Z_NUMBER, Z_ALL);
                     ZkelControlDouble(f.Context(), 0, Z_ANGLE_DELTA_NEG, 180.0);
                     ZkelControlDouble(f.Context(), 0, Z_ANGLE_DELTA_POS, 180.0);
                   },
                   .copies = kTurned});
  return cases;
}

// The case's context, its model preprocessed; the find never times out.
void Prepare(CObjectFind& find, const CCase& c) {
  if (c.before) c.before(find);
  ZkelControlInt64(find.Context(), Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  if (c.define) {
    c.define(find);
  } else {
    find.DefineOverTheTurn();
  }
  if (c.after) c.after(find);
  find.Preprocess();
}

// A target of the case: the copies rendered (under the fixture's calibration), or a region child
// of a larger picture that holds them shifted; `parent` gets the buffer to free with it.
zor::ZorId Target(const CObjectFind& find, const CCase& c, const std::vector<CObjectCopy>& copies,
                  zor::ZorId& parent) {
  parent = 0;
  if (!c.region) return find.RenderTarget(copies);
  std::vector<CObjectCopy> shifted = copies;
  for (CObjectCopy& copy : shifted) {
    copy.x += 64.0;
    copy.y += 32.0;
  }
  const CObjectModelPicture& picture = find.Picture();
  parent = zkeltest::RenderObjectScene(picture.width + 128, picture.height + 96, shifted);
  return zor::AllocateRegionChild(parent, 64, 32, picture.width, picture.height);
}

std::vector<zkeltest::CFoundObject> FindIn(CObjectFind& find, const CCase& c, const std::vector<CObjectCopy>& copies) {
  zor::ZorId parent = 0;
  const zor::ZorId target = Target(find, c, copies, parent);
  const std::vector<zkeltest::CFoundObject> found = find.Find(target);
  zor::FreeBuffer(target);
  if (parent != 0) zor::FreeBuffer(parent);
  return found;
}

// The case's calibration (a quarter of a pixel a world unit, slightly turned), or none.
zor::ZorId CalibrationOf(const CCase& c, zkeltest::CalibrationSet& calibrations) {
  return c.calibrated ? calibrations.Make(zor::AffineMap{0.25, 0.02, 3.0, -0.02, 0.25, -7.0}) : 0;
}

class FindUnclearedBuffersTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(FindUnclearedBuffersTest, AContextThatFoundInAnotherTargetFindsWhatAFreshOneFinds) {
  const CUnclearedPoison poison;
  for (const CCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      zkeltest::CalibrationSet calibrations;
      const zor::ZorId calibration = CalibrationOf(c, calibrations);
      std::vector<zkeltest::CFoundObject> expected;
      {
        CObjectFind fresh(c.kind, {}, calibration);
        Prepare(fresh, c);
        expected = FindIn(fresh, c, c.copies);
      }
      CObjectFind find(c.kind, {}, calibration);
      Prepare(find, c);
      FindIn(find, c, kOther);
      // Twice: the second takes again what the first left, after a find in its own target.
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(SameBits(FindIn(find, c, c.copies), expected)) << expected.size() << " expected";
      }
    });
  }
}

// The image models' cases find their copies (a comparison of empty results would show
// nothing); the drawing's and the edge result's finds differ with a band of the edge points that
// leaves its first mask row uncleared, so they too read the kept buffers.
TEST_F(FindUnclearedBuffersTest, TheImageModelCasesFindTheirCopies) {
  for (const CCase& c : Cases()) {
    if (c.define) continue;
    SCOPED_TRACE(c.name);
    zkeltest::CalibrationSet calibrations;
    const zor::ZorId calibration = CalibrationOf(c, calibrations);
    CObjectFind find(c.kind, {}, calibration);
    Prepare(find, c);
    const std::size_t found = FindIn(find, c, c.copies).size();
    if (c.found == 0) {
      EXPECT_EQ(found, c.copies.size());
    } else {
      EXPECT_GE(found, c.found);
    }
  }
}

}  // namespace
