// The application profile in the current user's registry hive: what one process writes another
// reads, integers and strings keep their registry types, missing entries answer the default.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/registry.h"
#include "support/config_folder.h"

namespace zkeltest {
namespace {
using namespace zwin;

constexpr char16_t kSectionPath[] = u"Software\\ZORKEL\\Editor\\Settings";
// Set by the writing process for the fresh process that reads: the writer's configuration folder
// (every test process makes a folder of its own at start).
constexpr char kWriterFolder[] = "ZKEL_PROFILE_WRITER_FOLDER";

// A value as the registry holds it (read through the test program's own registry code).
struct CRawValue {
  std::int32_t result = -1;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};
CRawValue ReadRaw(const char16_t* name) {
  CRawValue raw;
  platform::RegistryHandle key = 0;
  raw.result = platform::RegistryOpenKey(platform::kHiveCurrentUser, kSectionPath, platform::kKeyRead, &key);
  if (raw.result != platform::kRegistrySuccess) return raw;
  std::uint32_t size = 0;
  raw.result = platform::RegistryQueryValue(key, name, &raw.type, nullptr, &size);
  if (raw.result == platform::kRegistrySuccess) {
    raw.data.resize(size);
    raw.result = platform::RegistryQueryValue(key, name, &raw.type, raw.data.data(), &size);
  }
  platform::RegistryCloseKey(key);
  return raw;
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kWriterFolder) == nullptr) ClearConfigFolder();
  }
};

TEST_F(ProfileTest, WrittenStringIsReadByAFreshProcess) {
  // The reading process runs this test again from its start, with the writer's folder named.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool writer = std::getenv(kWriterFolder) == nullptr;
  if (writer) {
    CWinApp app;
    ASSERT_TRUE(app.WriteProfileString(u"Settings", u"LastPath", u"/a/b/"));
    ASSERT_TRUE(app.WriteProfileInt(u"Settings", u"Zoom", 250));
    setenv(kWriterFolder, ConfigFolder().c_str(), 1);
  }
  EXPECT_EXIT(
      {
        setenv("ZOR_CONFIG_DIR", std::getenv(kWriterFolder), 1);
        CWinApp app;
        const CString path = app.GetProfileString(u"settings", u"lastpath", u"(none)");
        const UINT zoom = app.GetProfileInt(u"Settings", u"Zoom", 0);
        std::fprintf(stderr, "read %s %u\n", path.Utf8().c_str(), zoom);
        std::exit(path == u"/a/b/" && zoom == 250 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "read /a/b/ 250");
  if (writer) unsetenv(kWriterFolder);
}

TEST_F(ProfileTest, IntegersStringsAndDefaults) {
  CWinApp app;
  ASSERT_TRUE(app.WriteProfileInt(u"Settings", u"Count", 3));
  ASSERT_TRUE(app.WriteProfileInt(u"Settings", u"Offset", -5));
  ASSERT_TRUE(app.WriteProfileString(u"Settings", u"Name", u"r\u00e9sultat \U0001F600"));
  ASSERT_TRUE(app.WriteProfileString(u"Settings", u"Empty", u""));
  ASSERT_TRUE(app.WriteProfileInt(u"Settings", u"Count", 4));  // replaces the value in its place

  struct Case {
    const char16_t* section;
    const char16_t* entry;
    int defaultValue;
    UINT expected;
  };
  const Case ints[] = {
      {u"Settings", u"Count", 7, 4u},
      {u"SETTINGS", u"count", 7, 4u},                   // names compare without case
      {u"Settings", u"Offset", 0, 0xFFFFFFFBu},         // a negative value comes back as its 32 bits
      {u"Settings", u"Missing", 7, 7u},                 // a missing entry of a present section
      {u"Nowhere", u"Count", -1, 0xFFFFFFFFu},          // a missing section
      {u"Settings", u"Name", 9, 9u},                    // a string is no integer
  };
  for (const Case& c : ints) {
    EXPECT_EQ(app.GetProfileInt(c.section, c.entry, c.defaultValue), c.expected)
        << CString(c.section).Utf8() << "/" << CString(c.entry).Utf8();
  }
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Name", u""), u"r\u00e9sultat \U0001F600");
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Empty", u"x"), u"");
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Count", u"dflt"), u"dflt");  // an integer is no string
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Missing", u"dflt"), u"dflt");
  EXPECT_EQ(app.GetProfileString(u"Nowhere", u"Name"), u"");

  // The registry holds a DWORD and a terminated text of 16-bit little-endian units.
  const CRawValue count = ReadRaw(u"Count");
  ASSERT_EQ(count.result, platform::kRegistrySuccess);
  EXPECT_EQ(count.type, platform::kRegDword);
  EXPECT_EQ(count.data, (std::vector<std::uint8_t>{4, 0, 0, 0}));
  const CRawValue empty = ReadRaw(u"Empty");
  ASSERT_EQ(empty.result, platform::kRegistrySuccess);
  EXPECT_EQ(empty.type, platform::kRegSz);
  EXPECT_EQ(empty.data, (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(ProfileTest, SeesChangesMadeThroughTheRegistry) {
  // The window layer's registry code and the program's are separate copies: each sees the other's
  // changes at its next call.
  CWinApp app;
  ASSERT_TRUE(app.WriteProfileString(u"Settings", u"LastPath", u"/first/"));
  EXPECT_EQ(app.GetProfileString(u"Settings", u"LastPath"), u"/first/");
  platform::RegistryHandle key = 0;
  ASSERT_EQ(platform::RegistryOpenKey(platform::kHiveCurrentUser, kSectionPath, platform::kKeyAllAccess, &key),
            platform::kRegistrySuccess);
  const char16_t text[] = u"/second/";
  ASSERT_EQ(platform::RegistrySetValue(key, u"LastPath", platform::kRegSz, text, sizeof text),
            platform::kRegistrySuccess);
  EXPECT_EQ(app.GetProfileString(u"Settings", u"LastPath"), u"/second/");
  // A text without its terminating 0 reads up to its end.
  ASSERT_EQ(platform::RegistrySetValue(key, u"LastPath", platform::kRegSz, text, 4), platform::kRegistrySuccess);
  EXPECT_EQ(app.GetProfileString(u"Settings", u"LastPath"), u"/s");
  ASSERT_EQ(platform::RegistryDeleteValue(key, u"LastPath"), platform::kRegistrySuccess);
  EXPECT_EQ(app.GetProfileString(u"Settings", u"LastPath", u"gone"), u"gone");
  platform::RegistryCloseKey(key);
}

}  // namespace
}  // namespace zkeltest
