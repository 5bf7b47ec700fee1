// The probe of an exchange stream's object type: the simple-shape streams and the geometric
// context streams answer their kind, at the current version and at 8.4; anything else answers 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geo_context.h"
#include "persistence/stream_probe.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_object_factory.h"
#include "support/host_fixture.h"
#include "zorkel/zorkel.h"

namespace {

class StreamProbeTest : public zkeltest::HostTest {};

constexpr double kDefault = 268435456.0;

TEST_F(StreamProbeTest, ShapeStreamsProbeAsTheirKind) {
  // Both kinds must yield an object derived from CShapeContextBase, as the factory's result is
  // cast without a check at run time.
  for (std::int64_t kind : {std::int64_t{0x10000}, std::int64_t{0x20000}}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<CShapeContextBase> context(
        static_cast<CShapeContextBase*>(CreateShapeObject(zor::kDefaultSystem, kind, Z_DEFAULT, true)));
    ASSERT_NE(context, nullptr);
    // Asks for the size without a block first; the later save into a block of that size must
    // report the same number.
    const std::int64_t size = context->StreamSave(nullptr, kShapeStreamInquireSize, Z_DEFAULT, kDefault, true);
    ASSERT_GT(size, 0);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    ASSERT_EQ(context->StreamSave(block.data(), Z_MEMORY, Z_DEFAULT, kDefault, true), size);
    EXPECT_EQ(ProbeStreamObjectType(block.data(), kProbeMemory), kind);
    // The extra flag may not change the answer.
    EXPECT_EQ(ProbeStreamObjectType(block.data(), kProbeMemory | kProbeCalibrationFlag), kind);
  }
}

TEST_F(StreamProbeTest, GeometricStreamsProbeAsTheirKindAtEveryVersion) {
  // Also covers 7.0, which lies below both versions named at the top.
  for (double version : {kDefault, 8.4, 7.0}) {
    SCOPED_TRACE(version);
    CGeoContext context(zor::kDefaultSystem);
    // The call without a block returns the size to allocate, and the real save has to match it.
    const std::int64_t size = context.Save(nullptr, 5061, version);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    ASSERT_EQ(context.Save(block.data(), Z_MEMORY, version), size);
    EXPECT_EQ(ProbeStreamObjectType(block.data(), kProbeMemory), 8192);
  }
}

TEST_F(StreamProbeTest, WhatIsNoContextStreamProbesAsNothing) {
  // Covers three ways to have no stream: bytes that form no header, no block at all, and a path
  // that cannot be opened. Each must answer 0, so callers can probe before they know what they
  // hold.
  std::vector<std::uint8_t> junk(64, 0x5A);
  EXPECT_EQ(ProbeStreamObjectType(junk.data(), kProbeMemory), 0);
  EXPECT_EQ(ProbeStreamObjectType(nullptr, kProbeMemory), 0);
  EXPECT_EQ(ProbeStreamObjectType(u"/nonexistent/folder/stream.zkv", Z_FILE), 0);
}

}  // namespace
