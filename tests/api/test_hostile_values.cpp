// Values at the edges of their types, through the exported functions on both paths: offsets that
// are no number or far below zero, displacements too large for an integer, the largest index, a
// stream type that is neither a file nor a memory block. Each call gets the report the checks
// give, or is refused cleanly on the direct path; nothing overflows or reads past a block (the
// sanitizer builds run these).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_scene.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDef = static_cast<double>(Z_DEFAULT);

ZorInt64 ModelCount(zor::ZorId context) {
  ZorInt64 count = 0;
  ZkelInquire(context, Z_CONTEXT, 302 | (ZorInt64{0x6} << 36), &count);
  return count;
}

std::u16string LastMessage() {
  const auto error = zor::LastError();
  return error.has_value() ? error->message : u"(no report)";
}

class HostileValueTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    image_ = zkeltest::RenderObjectScene(200, 150, {{100.0, 75.0, 0.0}});
  }
  void TearDown() override {
    zor::FreeBuffer(image_);
    LeakCheckedHostTest::TearDown();
  }
  zor::ZorId image_ = 0;
};

// An image region's offsets far below zero, or that are no number, define no model; the checks
// refuse what is no number as an offset.
TEST_F(HostileValueTest, ImageRegionOffsetsFarBelowZeroOrNoNumber) {
  OnBothPaths([&](Path path) {
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    for (double offset : {-1e308, -std::numeric_limits<double>::infinity()}) {
      SCOPED_TRACE(offset);
      zor::ClearLastError();
      ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(image_), offset, offset, kDef, kDef);
      EXPECT_EQ(LastMessage(), u"Unexpected error. Cannot define the model.");
      EXPECT_EQ(ModelCount(context), 0);
    }
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(image_), kDef, kDef, kDef, kDef);
    EXPECT_EQ(ModelCount(context), 1) << "the whole image is a region";
    for (int position : {2, 3, 4, 5}) {
      SCOPED_TRACE(position);
      double p[4] = {kDef, kDef, kDef, kDef};
      p[position - 2] = kNaN;
      zor::ClearLastError();
      ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(image_), p[0], p[1], p[2], p[3]);
      ASSERT_TRUE(zor::LastError().has_value());
      if (path == Path::RecordedChecked) {
        EXPECT_EQ(LastMessage(), u"Invalid offset.");
      }
      EXPECT_EQ(ModelCount(context), 1);
    }
    ZkelFree(context);
  });
}

// An automatic definition's displacement too large for an integer, or no number: refused.
TEST_F(HostileValueTest, AutomaticDefinitionDisplacementsBeyondAnInteger) {
  OnBothPaths([&](Path path) {
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    for (double d : {1e308, -1e308, std::numeric_limits<double>::infinity(), kNaN}) {
      for (bool inY : {false, true}) {
        SCOPED_TRACE(std::to_string(d) + (inY ? " in Y" : " in X"));
        zor::ClearLastError();
        ZkelDefineDouble(context, Z_AUTO_DEFINE, static_cast<double>(image_), inY ? kDef : d, inY ? d : kDef, kDef,
                         kDef);
        EXPECT_EQ(LastMessage(), path == Path::RecordedChecked
                                     ? u"Maximum displacement is too high to define a model with this image."
                                     : u"Cannot automatically define a suitable model from this image.");
        EXPECT_EQ(ModelCount(context), 0);
      }
    }
    ZkelFree(context);
  });
}

// The largest index draws nothing: the checks refuse it, the direct path finds no occurrence.
TEST_F(HostileValueTest, DrawingTheLargestIndex) {
  OnBothPaths([&](Path path) {
    const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    ZkelDefineDouble(context, Z_CIRCLE, kDef, 20, kDef, kDef, kDef);
    const zor::ZorId canvas = zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, zor::kTypeUnsigned8, zor::kAttributeImage);
    for (zor::ZorId object : {result, context}) {
      zor::ClearLastError();
      ZkelDraw(zor::kDefaultGraphicContext, object, canvas, Z_DRAW_BOX, std::numeric_limits<ZorInt64>::max(),
               Z_DEFAULT);
      if (path == Path::RecordedChecked) {
        EXPECT_EQ(LastMessage(), u"Invalid index value.");
      }
    }
    std::vector<std::uint8_t> pixels(64 * 64, 1);
    zor::GetBuffer(canvas, pixels.data(), pixels.size());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 64 * 64) << "nothing drawn";
    zor::FreeBuffer(canvas);
    ZkelFree(context);
    ZkelFree(result);
  });
}

// A stream type that is neither Z_FILE nor Z_MEMORY: the block is never read as a file name.
TEST_F(HostileValueTest, StreamTypesThatAreNeitherFileNorMemory) {
  OnBothPaths([&](Path) {
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    // An odd-sized block with no 16-bit zero in it: read as a wide name it has no end.
    const std::vector<char> block(7, 'x');
    for (ZorInt64 streamType : {ZorInt64{0}, ZorInt64{7}, ZorInt64{-1}}) {
      for (ZorInt64 operation : {Z_LOAD, Z_RESTORE}) {
        SCOPED_TRACE(std::to_string(streamType) + " operation " + std::to_string(operation));
        zor::ZorId id = operation == Z_LOAD ? context : 0;
        ZorInt64 size = 0;
        zor::ClearLastError();
        ZkelStreamA(block.data(), zor::kDefaultSystem, operation, streamType, kDef, Z_DEFAULT, &id, &size);
        EXPECT_EQ(LastMessage(), u"Invalid stream type.");
        EXPECT_EQ(id, operation == Z_LOAD ? context : 0);
      }
    }
    ZkelFree(context);
  });
}

}  // namespace
