// Typed inquiries of the simple-shape models answer as the geometric models do: the value in the
// element type that the inquiry names, whatever kind the setting is held in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr ZorInt64 kAsInt32 = 0x3000000000LL;
constexpr ZorInt64 kAsDouble = 0x5000000000LL;
constexpr ZorInt64 kAsInt64 = 0x6000000000LL;

class ShapeTypedInquiryTest : public zkeltest::HostTest {};

TEST_F(ShapeTypedInquiryTest, IntegerSettingsAnswerInTheNamedElementType) {
  struct Context {
    const char* name;
    ZorInt64 allocation;
    ZorInt64 define;
    double p1, p2, p3;
  };
  const Context contexts[] = {
      {"circle", kCircleContext, Z_CIRCLE, Z_DEFAULT, 20.0, Z_DEFAULT},
      {"ellipse", kEllipseContext, Z_DEFAULT, Z_DEFAULT, 30.0, 20.0},
      {"geometric", Z_GEOMETRIC, Z_CIRCLE, Z_DEFAULT, 20.0, Z_DEFAULT},
  };
  // Settings held as integers by the simple-shape models, with an explicit value.
  const struct {
    ZorInt64 type;
    ZorInt64 value;
  } settings[] = {{Z_NUMBER, 7}, {Z_USER_LABEL, 42}};
  for (const Context& c : contexts) {
    SCOPED_TRACE(c.name);
    ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, c.allocation, Z_DEFAULT, &id);
    ASSERT_NE(id, 0);
    ZkelDefineDouble(id, c.define, c.p1, c.p2, c.p3, Z_DEFAULT, Z_DEFAULT);
    for (const auto& s : settings) {
      SCOPED_TRACE(s.type);
      // Unset, the setting answers the default marker; with the default flag, its default.
      OnBothPaths([&](Path) {
        double unset = -1.0;
        EXPECT_EQ(ZkelInquire(id, 0, s.type | kAsDouble, &unset), Z_DEFAULT);
        EXPECT_EQ(unset, static_cast<double>(Z_DEFAULT));
        double byDefault = -1.0;
        const ZorInt64 answer = ZkelInquire(id, 0, (s.type + Z_DEFAULT) | kAsDouble, &byDefault);
        EXPECT_EQ(byDefault, static_cast<double>(answer));
        EXPECT_NE(answer, Z_DEFAULT);
      });
      ZkelControlInt64(id, 0, s.type, s.value);
      OnBothPaths([&](Path) {
        zor::ClearLastError();
        double asDouble = -1.0;
        EXPECT_EQ(ZkelInquire(id, 0, s.type | kAsDouble, &asDouble), s.value);
        EXPECT_EQ(asDouble, static_cast<double>(s.value));
        ZorInt64 asInt64 = -1;
        EXPECT_EQ(ZkelInquire(id, 0, s.type | kAsInt64, &asInt64), s.value);
        EXPECT_EQ(asInt64, s.value);
        std::int32_t asInt32[2] = {-1, -1};
        EXPECT_EQ(ZkelInquire(id, 0, s.type | kAsInt32, asInt32), s.value);
        EXPECT_EQ(asInt32[0], s.value);
        EXPECT_EQ(asInt32[1], -1) << "four bytes only";
        EXPECT_FALSE(zor::LastError().has_value()) << zor::ToUtf8(zor::LastError()->message);
      });
    }
    ZkelFree(id);
  }
}

}  // namespace
