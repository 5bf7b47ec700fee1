/*
 * Checks CRegistryKey: how a path or a root kind is resolved to a real hive and path, how an open
 * key moves, and how its dirty and open states change. The tests create keys with the last
 * argument true and reopen them with false, which succeeds just for keys that exist. A failed open
 * or move leaves the object closed, so the checks look at IsOpen as well as the result.
 */
#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace {

using zkeltest::RegistryTest;
using zkeltest::Text;

constexpr const char16_t* kRuntimeBase = u"Software\\Vorlax\\Vorlax Imaging Library\\Runtime";

class RegistryKeyTest : public RegistryTest {};

TEST_F(RegistryKeyTest, SymbolicNameAndRootKindReachOneKey) {
  CRegistryKey::AllowMachineWrites();
  CRegistryKey created;
  ASSERT_TRUE(created.OpenRoot(RegistryRootKind::kLocalMachineRuntime, CWideString(u"Controls"), true));
  EXPECT_TRUE(created.IsDirty());  // a created key is dirty at once
  ASSERT_TRUE(created.WriteDword(CWideString(u"Marker"), 42));
  // The spellings differ in letter case, trailing backslashes and symbolic or real root, yet must
  // reach the one key that holds the marker.
  for (const char16_t* path : {u"Z_ZOR_HKEY_LOCAL_MACHINE_RUNTIME\\Controls", u"z_zor_hkey_local_machine_runtime\\Controls",
                               u"Z_Zor_Hkey_Local_Machine_Runtime\\Controls\\\\",
                               u"HKEY_LOCAL_MACHINE\\Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Controls",
                               u"hkey_local_machine\\SOFTWARE\\vorlax\\Vorlax Imaging Library\\Runtime\\controls"}) {
    CRegistryKey key;
    ASSERT_TRUE(key.Open(CWideString(path), false)) << std::string(path, path + 10);
    std::int32_t value = 0;
    EXPECT_TRUE(key.ReadDword(CWideString(u"Marker"), value));
    EXPECT_EQ(value, 42);
    // The root name is that of the real hive, even when the key was opened by its symbolic name.
    EXPECT_EQ(Text(key.GetRootName()), u"HKEY_LOCAL_MACHINE");
  }
  CRegistryKey key(CWideString(u"Z_ZOR_HKEY_LOCAL_MACHINE_RUNTIME\\Controls\\\\"), false);
  EXPECT_EQ(Text(key.GetPath()), std::u16string(kRuntimeBase) + u"\\Controls");
  EXPECT_EQ(Text(key.GetFullName()), u"HKEY_LOCAL_MACHINE\\" + std::u16string(kRuntimeBase) + u"\\Controls");
  // The full name can be passed back to Open, so it works as a stored reference to the key.
  CRegistryKey again(key.GetFullName(), false);
  EXPECT_TRUE(again.IsOpen());
}

TEST_F(RegistryKeyTest, UnknownRootsFailClosed) {
  // An unknown hive, a missing hive name, an empty path and an unknown symbolic root. Creation is
  // asked for, and still nothing is opened.
  for (const char16_t* path : {u"HKEY_NOWHERE\\Software", u"\\Software", u"", u"Z_ZOR_HKEY_NOTHING"}) {
    CRegistryKey key;
    EXPECT_FALSE(key.Open(CWideString(path), true));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(Text(key.GetPath()), u"");
  }
  for (std::int32_t kind : {0, 9, -1}) {
    CRegistryKey key;
    EXPECT_FALSE(key.OpenRoot(static_cast<RegistryRootKind>(kind), CWideString(u"x"), true));
    EXPECT_FALSE(key.IsOpen());
  }
  CRegistryKey hive;
  // A bare hive name is a valid key with an empty path, so an empty path alone doesn't mean that
  // opening failed.
  EXPECT_TRUE(hive.Open(CWideString(u"HKEY_LOCAL_MACHINE"), false));
  EXPECT_EQ(Text(hive.GetPath()), u"");
  CRegistryKey missing;
  EXPECT_FALSE(missing.OpenCurrentUserRuntime(CWideString(u"Missing"), false));
  EXPECT_FALSE(missing.IsOpen());
}

TEST_F(RegistryKeyTest, CurrentUserRootsAndTheRtxLayout) {
  CRegistryKey user;
  ASSERT_TRUE(user.OpenCurrentUserRuntime(CWideString(u"A"), true));
  EXPECT_EQ(Text(user.GetRootName()), u"HKEY_CURRENT_USER");
  EXPECT_NE(user.GetRoot(), platform::kHiveCurrentUser);  // the user's own hive handle
  EXPECT_FALSE(user.IsRtx());

  // The default is picked up at construction, so it has to be set before the next key is declared.
  CRegistryKey::SetRtxDefault(true);
  CRegistryKey rtx;
  EXPECT_TRUE(rtx.IsRtx());
  ASSERT_TRUE(rtx.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"A"), true));
  // Under the RTX layout the current user's root moves into the local machine hive, below its own
  // RTXUser branch.
  EXPECT_EQ(Text(rtx.GetRootName()), u"HKEY_LOCAL_MACHINE");
  EXPECT_EQ(Text(rtx.GetPath()),
            u"Software\\Vorlax\\Vorlax Imaging Library\\RTXUser\\Vorlax Imaging Library\\Runtime\\A");
  EXPECT_TRUE(rtx.WriteDword(CWideString(u"v"), 1));  // the user's part under the RTX layout
}

TEST_F(RegistryKeyTest, ChangePathNavigates) {
  // One call creates A, B and C together. With A\D they give the moves below a parent, a sibling
  // and a child of A\B.
  ASSERT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"A\\B\\C"), true));
  ASSERT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"A\\D"), true));
  const std::u16string base(kRuntimeBase);
  struct Case {
    const char16_t* relative;
    bool succeeds;
    std::u16string path;  // after the move; empty with the key closed
  };
  // Each move starts from A\B. A leading backslash starts again from the hive, so a lone one ends
  // there with an empty path. The parent step works as ".." or before a name, but not with a bare
  // trailing backslash.
  const Case cases[] = {
      {u"..", true, base + u"\\A"},
      {u"..\\D", true, base + u"\\A\\D"},
      {u"C", true, base + u"\\A\\B\\C"},
      {u"\\", true, u""},
      {u"\\Software", true, u"Software"},
      {u"", false, u""},
      {u"..\\", false, u""},
  };
  for (const Case& c : cases) {
    CRegistryKey key;
    ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"A\\B"), false));
    EXPECT_EQ(key.ChangePath(CWideString(c.relative)), c.succeeds) << std::string(c.relative, c.relative + 2);
    EXPECT_EQ(key.IsOpen(), c.succeeds);
    // The path is compared after successful moves alone, because a failed one may leave the path
    // it tried, as the check on "Missing" shows.
    if (c.succeeds) {
      EXPECT_EQ(Text(key.GetPath()), c.path);
    }
  }
  CRegistryKey key;
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"A"), false));
  EXPECT_FALSE(key.ChangePath(CWideString(u"Missing")));
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(Text(key.GetPath()), base + u"\\A\\Missing");
  // The key was closed by the failed move, so even a step to the existing parent fails until it is
  // opened again.
  EXPECT_FALSE(key.ChangePath(CWideString(u"..")));

  CRegistryKey top;
  ASSERT_TRUE(top.Open(CWideString(u"HKEY_CURRENT_USER"), false));
  // A hive has no parent, and the attempt closes the key instead of leaving it where it was.
  EXPECT_FALSE(top.ChangePath(CWideString(u"..")));
  EXPECT_FALSE(top.IsOpen());
}

TEST_F(RegistryKeyTest, CloseFlushAndTheDestructor) {
  CRegistryKey key;
  EXPECT_FALSE(key.Close());
  EXPECT_FALSE(key.Flush());
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"F"), true));
  EXPECT_TRUE(key.IsDirty());
  // FlushHandle leaves the dirty state as it is; Flush is the call that clears it.
  EXPECT_TRUE(key.FlushHandle());
  EXPECT_TRUE(key.IsDirty());
  EXPECT_TRUE(key.Flush());
  EXPECT_FALSE(key.IsDirty());
  EXPECT_TRUE(key.Close());
  EXPECT_FALSE(key.Close());
  {
    // Goes out of scope dirty and without Close, so the destructor has to finish the work. The key
    // must still be there afterwards.
    CRegistryKey dirty;
    ASSERT_TRUE(dirty.OpenCurrentUserRuntime(CWideString(u"F\\G"), true));
  }
  EXPECT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"F\\G"), false));
}

TEST_F(RegistryKeyTest, WritesOfADeletedKeyFail) {
  CRegistryKey key;
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"Gone"), true));
  CRegistryKey parent;
  ASSERT_TRUE(parent.OpenCurrentUserRuntime(CWideString(u""), false));
  ASSERT_TRUE(parent.DeleteSubKey(CWideString(u"Gone")));
  std::uint32_t result = 0;
  // The handle stays open after its key is deleted through the parent, and the query reports that
  // state by its own code.
  EXPECT_EQ(platform::RegistryQueryInfoKey(key.GetHandle(), &result, nullptr), platform::kRegistryKeyDeleted);
  // The failed write makes the object try to open its path again without creating it, so a deleted
  // key isn't brought back by a write.
  EXPECT_FALSE(key.WriteDword(CWideString(u"v"), 1));
  EXPECT_FALSE(key.IsOpen());  // the reopen found nothing
}

}  // namespace
