/*
 * Tests CRegistryKey, the wrapper over the registry calls: typed reads and writes, listing,
 * deleting and copying trees, and the rule for machine-wide writes. A test opens its key below the
 * current user's runtime root and fills it through the wrapper, or through SetRaw where a type and
 * bytes are needed that the typed writers do not offer. It then reads back values, counts and
 * paths. Several tests also check whether the key object is still open and on its old path
 * afterwards, because failing calls differ in that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry_fixture.h"

namespace {

using zkeltest::RegistryTest;
using zkeltest::Text;

// The helpers that use ASSERT must return void. A failure there ends the helper but not the
// calling test.
class RegistryValuesTest : public RegistryTest {
 protected:
  // A current-user key below the runtime root, open read-only.
  static void OpenUserKey(CRegistryKey& key, const char16_t* subPath) {
    ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(subPath), true));
  }
  // Sets a value with any registry type and bytes directly in the store.
  static void SetRaw(CRegistryKey& key, const char16_t* name, std::uint32_t type, const void* data,
                     std::uint32_t size) {
    // Opens a second handle with full access to the same key, so the write does not depend on the
    // rights of the wrapper's own handle.
    platform::RegistryHandle handle = 0;
    ASSERT_EQ(platform::RegistryOpenKey(key.GetRoot(), key.GetPath().GetText(), platform::kKeyAllAccess, &handle), 0);
    ASSERT_EQ(platform::RegistrySetValue(handle, name, type, data, size), 0);
    platform::RegistryCloseKey(handle);
  }
  static std::vector<std::u16string> Names(const CWideStringList& list) {
    std::vector<std::u16string> names;
    for (const CWideString& s : list) names.push_back(Text(s));
    return names;
  }
};

TEST_F(RegistryValuesTest, NumbersNeedTheirTypeAndSize) {
  CRegistryKey key;
  OpenUserKey(key, u"N");
  // Stored as the 32 bits FFFFFFFE. Read into a signed 64-bit number it is still -2, but into an
  // unsigned one it is 0xFFFFFFFE, without the upper bits set.
  ASSERT_TRUE(key.WriteDword(CWideString(u"d"), -2));
  ASSERT_TRUE(key.WriteQword(CWideString(u"q"), std::int64_t{-3}));
  // The number has 33 bits; the low 32 are kept, which leaves 0xFFFFFFFF.
  ASSERT_TRUE(key.WriteDword(CWideString(u"low"), std::int64_t{0x1FFFFFFFF}));
  const std::uint16_t two = 7;
  // Has the DWORD type but 2 bytes of data, so the type alone must not satisfy a reader.
  SetRaw(key, u"short", platform::kRegDword, &two, 2);

  std::int32_t d32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t d64 = 0;
  std::uint64_t u64 = 0;
  EXPECT_TRUE(key.ReadDword(CWideString(u"d"), d32));
  EXPECT_EQ(d32, -2);
  EXPECT_TRUE(key.ReadDword(CWideString(u"d"), d64));
  EXPECT_EQ(d64, -2);
  EXPECT_TRUE(key.ReadDword(CWideString(u"D"), u64));
  EXPECT_EQ(u64, 0xFFFFFFFEu);
  EXPECT_TRUE(key.ReadDword(CWideString(u"low"), u32));
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  EXPECT_TRUE(key.ReadQword(CWideString(u"q"), d64));
  EXPECT_EQ(d64, -3);
  // There is no conversion between the two sizes: a QWORD is not cut down to a DWORD, nor a DWORD
  // widened by ReadQword.
  EXPECT_FALSE(key.ReadDword(CWideString(u"q"), d32));
  EXPECT_FALSE(key.ReadQword(CWideString(u"d"), d64));
  EXPECT_FALSE(key.ReadDword(CWideString(u"short"), d32));
  EXPECT_FALSE(key.ReadQword(CWideString(u"short"), d64));
  EXPECT_FALSE(key.ReadDword(CWideString(u"missing"), d32));
  // A key that was never opened refuses reads and writes instead of falling back to some default
  // key.
  CRegistryKey closed;
  EXPECT_FALSE(closed.ReadDword(CWideString(u"d"), d32));
  EXPECT_FALSE(closed.WriteDword(CWideString(u"d"), 1));
}

TEST_F(RegistryValuesTest, TextsAndTheBufferGrowth) {
  CRegistryKey key;
  OpenUserKey(key, u"T");
  // 1499 letters and the terminator are 1500 units of 2 bytes.
  const std::u16string longText(1499, u'x');  // 3000 bytes with its terminator
  ASSERT_TRUE(key.WriteString(CWideString(u"long"), CWideString(longText.c_str())));
  ASSERT_TRUE(key.WriteString(CWideString(u"empty"), CWideString(u"")));
  ASSERT_TRUE(key.WriteExpandString(CWideString(u"expand"), CWideString(u"%TEMP%\\x")));
  // The compiler adds a 0 after the one written, so the array is a, 0, b, 0, 0: two items and the
  // closing terminator, 10 bytes.
  const char16_t multi[] = u"a\0b\0";
  SetRaw(key, u"multi", platform::kRegMultiSz, multi, sizeof multi);
  // Just the closing terminator, 2 bytes; it reads as one empty item.
  const char16_t none[] = u"";
  SetRaw(key, u"none", platform::kRegMultiSz, none, sizeof none);
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(key.WriteBinary(CWideString(u"bin"), bytes, 3));

  CWideString text;
  EXPECT_TRUE(key.ReadText(CWideString(u"long"), text));
  EXPECT_EQ(Text(text), longText);
  // The buffer grows to exactly the size the value needs.
  EXPECT_EQ(key.GetBufferCapacity(), 3000);
  EXPECT_TRUE(key.ReadText(CWideString(u"empty"), text));
  EXPECT_EQ(Text(text), u"");
  // An empty text still stores its terminator.
  EXPECT_EQ(key.GetLastDataSize(), 2);
  EXPECT_EQ(key.GetBufferCapacity(), 3000);  // never shrinks
  EXPECT_TRUE(key.ReadText(CWideString(u"expand"), text));
  // Reading leaves the variable's name in place and does not expand it.
  EXPECT_EQ(Text(text), u"%TEMP%\\x");
  EXPECT_TRUE(key.ReadText(CWideString(u"multi"), text));
  EXPECT_EQ(Text(text), u"<a> <b>");
  EXPECT_TRUE(key.ReadText(CWideString(u"none"), text));
  EXPECT_EQ(Text(text), u"<>");
  EXPECT_FALSE(key.ReadText(CWideString(u"bin"), text));

  std::uint8_t out[3] = {};
  // One byte short: the read fails but sets size to 3, and the second call succeeds with that.
  std::int64_t size = 2;
  EXPECT_FALSE(key.ReadBinary(CWideString(u"bin"), out, size));
  EXPECT_EQ(size, 3);
  EXPECT_TRUE(key.ReadBinary(CWideString(u"bin"), out, size));
  EXPECT_EQ(std::memcmp(out, bytes, 3), 0);
}

TEST_F(RegistryValuesTest, TheWriteRule) {
  // The permission is a static switch shared by all CRegistryKey objects, so the test turns it off
  // again when done.
  CRegistryKey::AllowMachineWrites();
  CRegistryKey machine;
  ASSERT_TRUE(machine.OpenLocalMachineRuntime(CWideString(u"W"), true));
  CRegistryKey::DisallowMachineWrites();
  // The rule is checked at the moment of writing, so a key opened while writes were allowed is
  // refused too. It stays open and can write once they are allowed again.
  EXPECT_FALSE(machine.WriteDword(CWideString(u"v"), 1));
  EXPECT_FALSE(machine.ValueExists(CWideString(u"v")));
  EXPECT_TRUE(machine.IsOpen());
  CRegistryKey::AllowMachineWrites();
  EXPECT_TRUE(machine.WriteDword(CWideString(u"v"), 1));
  EXPECT_TRUE(machine.ValueExists(CWideString(u"v")));
  CRegistryKey::DisallowMachineWrites();
  EXPECT_TRUE(machine.DeleteValue(CWideString(u"v")));  // deletes are not under the rule

  CRegistryKey user;
  OpenUserKey(user, u"W");
  const std::uint32_t value = 5;
  // WriteValue turns down these two types before anything is stored, as the count of 0 shows, and
  // leaves the key open.
  EXPECT_FALSE(user.WriteValue(CWideString(u"six"), RegistryValueType::kMultiString, &value, 4));
  EXPECT_FALSE(user.WriteValue(CWideString(u"zero"), RegistryValueType::kOther, &value, 4));
  EXPECT_EQ(user.GetValueCount(), 0u);
  EXPECT_TRUE(user.IsOpen());
  EXPECT_FALSE(user.DeleteValue(CWideString(u"missing")));
  EXPECT_TRUE(user.IsOpen());
}

TEST_F(RegistryValuesTest, ListsAndCounts) {
  CRegistryKey key;
  OpenUserKey(key, u"L");
  for (const char16_t* name : {u"zeta", u"Alpha", u"beta"}) ASSERT_TRUE(key.CreateSubKey(CWideString(name)));
  for (const char16_t* name : {u"z", u"a", u"m"}) ASSERT_TRUE(key.WriteDword(CWideString(name), 1));
  const std::u16string longName(2000, u'n');
  ASSERT_TRUE(key.WriteDword(CWideString(longName.c_str()), 2));
  CWideStringList list;
  ASSERT_TRUE(key.EnumSubKeys(list));
  // Subkeys come back sorted by name, whatever the order they were made in; values keep the order
  // in which they were written.
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
  ASSERT_TRUE(key.EnumValues(list));
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"z", u"a", u"m", longName}));
  EXPECT_EQ(key.GetSubKeyCount(), 3u);
  EXPECT_EQ(key.GetValueCount(), 4u);
  EXPECT_TRUE(key.SubKeyExists(CWideString(u"ALPHA")));
  EXPECT_FALSE(key.SubKeyExists(CWideString(u"gamma")));
  // Backslashes at the end of the name are dropped, so this makes plain gamma.
  EXPECT_TRUE(key.CreateSubKey(CWideString(u"gamma\\\\")));
  EXPECT_TRUE(key.SubKeyExists(CWideString(u"gamma")));
}

TEST_F(RegistryValuesTest, DeletingAndEmptyingTrees) {
  CRegistryKey key;
  OpenUserKey(key, u"Tree");
  ASSERT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"Tree\\a\\b\\c"), true));
  ASSERT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"Tree\\a\\b2"), true));
  {
    // The scope closes b before its tree is deleted.
    CRegistryKey b;
    ASSERT_TRUE(b.OpenCurrentUserRuntime(CWideString(u"Tree\\a\\b"), false));
    ASSERT_TRUE(b.WriteDword(CWideString(u"v"), 1));
  }
  const CWideString start = key.GetPath();
  // Removes b together with its subkey c and its value. The key must be back on its own path
  // afterwards.
  EXPECT_TRUE(key.DeleteSubKey(CWideString(u"a\\b")));
  EXPECT_EQ(Text(key.GetPath()), Text(start));
  EXPECT_TRUE(key.SubKeyExists(CWideString(u"a")));
  // The name b2 begins with b, so a delete that matched paths by their beginning would take it as
  // well.
  EXPECT_TRUE(key.SubKeyExists(CWideString(u"a\\b2")));
  EXPECT_FALSE(key.SubKeyExists(CWideString(u"a\\b")));

  // Gives a nested subkeys next to b2, and a value below, so that emptying has both kinds to
  // remove.
  ASSERT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"Tree\\a\\x\\y"), true));
  {
    CRegistryKey a;
    ASSERT_TRUE(a.OpenCurrentUserRuntime(CWideString(u"Tree\\a"), false));
    ASSERT_TRUE(a.WriteString(CWideString(u"s"), CWideString(u"t")));
  }
  // Emptying takes the contents but keeps a itself.
  EXPECT_TRUE(key.EmptySubKey(CWideString(u"a")));
  EXPECT_EQ(Text(key.GetPath()), Text(start));
  EXPECT_TRUE(key.SubKeyExists(CWideString(u"a")));
  CRegistryKey a;
  ASSERT_TRUE(a.OpenCurrentUserRuntime(CWideString(u"Tree\\a"), false));
  EXPECT_EQ(a.GetSubKeyCount(), 0u);
  EXPECT_EQ(a.GetValueCount(), 0u);
  EXPECT_FALSE(key.EmptySubKey(CWideString(u"missing")));
  // A failed EmptySubKey leaves the key closed, unlike a failed DeleteValue.
  EXPECT_FALSE(key.IsOpen());
}

TEST_F(RegistryValuesTest, CopiesKeepTypesAndStopAtTheirDestination) {
  CRegistryKey source;
  OpenUserKey(source, u"Src");
  ASSERT_TRUE(source.WriteDword(CWideString(u"d"), 9));
  ASSERT_TRUE(source.WriteExpandString(CWideString(u"e"), CWideString(u"%X%")));
  const char16_t multi[] = u"a\0b\0";
  SetRaw(source, u"m", platform::kRegMultiSz, multi, sizeof multi);
  const std::uint8_t odd[] = {1, 2, 3};
  // A type number outside the named ones, to see that copying passes number and bytes through.
  SetRaw(source, u"odd", 0x1234, odd, 3);
  ASSERT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"Src\\child\\leaf"), true));
  {
    CRegistryKey leaf;
    ASSERT_TRUE(leaf.OpenCurrentUserRuntime(CWideString(u"Src\\child\\leaf"), false));
    ASSERT_TRUE(leaf.WriteQword(CWideString(u"q"), std::uint64_t{5}));
  }
  // The destination lies inside the source, so a walk over Src meets Copy too. It has to be passed
  // over, or the copy would contain itself.
  const CWideString destination = source.GetFullName() + u"\\Copy";
  ASSERT_TRUE(source.CopyTreeTo(destination, destination));

  CRegistryKey copy;
  ASSERT_TRUE(copy.Open(destination, false));
  CWideStringList names;
  ASSERT_TRUE(copy.EnumSubKeys(names));
  EXPECT_EQ(Names(names), (std::vector<std::u16string>{u"child"}));  // not a copy of itself
  RegistryValueType type = RegistryValueType::kOther;
  EXPECT_TRUE(copy.RawQueryType(copy.GetHandle(), CWideString(u"e"), type));
  EXPECT_EQ(type, RegistryValueType::kExpandString);
  CWideString text;
  EXPECT_TRUE(copy.ReadText(CWideString(u"m"), text));
  EXPECT_EQ(Text(text), u"<a> <b>");
  std::uint32_t registryType = 0;
  std::uint8_t bytes[3] = {};
  std::uint32_t size = 3;
  // Asks the store directly, because the exact type number matters here.
  ASSERT_EQ(platform::RegistryQueryValue(copy.GetHandle(), u"odd", &registryType, bytes, &size), 0);
  EXPECT_EQ(registryType, 0x1234u);
  EXPECT_EQ(std::memcmp(bytes, odd, 3), 0);
  // The path is relative to the current key, so this moves from Copy down to Copy\child\leaf.
  ASSERT_TRUE(copy.ChangePath(CWideString(u"child\\leaf")));
  std::uint64_t q = 0;
  EXPECT_TRUE(copy.ReadQword(CWideString(u"q"), q));
  EXPECT_EQ(q, 5u);
  EXPECT_EQ(Text(source.GetPath()), u"Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Src");
}

TEST_F(RegistryValuesTest, ClearingTheUserVolatileArea) {
  // With no runtime key at all, there being nothing to clear counts as success.
  EXPECT_TRUE(CRegistryKey().ClearUserVolatileArea());  // nothing to clear
  // Creating Kept also creates the runtime key above it, which changes the answer: the root now
  // exists but has no Volatile, so clearing fails and closes the key.
  ASSERT_TRUE(CRegistryKey().Open(
      CWideString(u"HKEY_CURRENT_USER\\Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Kept"), true));
  CRegistryKey key;
  EXPECT_FALSE(key.ClearUserVolatileArea());  // no "Volatile" subkey to empty
  EXPECT_FALSE(key.IsOpen());

  CRegistryKey runtime;
  // An empty subpath opens the runtime root itself.
  ASSERT_TRUE(runtime.OpenCurrentUserRuntime(CWideString(u""), false));
  ASSERT_TRUE(runtime.CreateSubKey(CWideString(u"Volatile")));
  ASSERT_TRUE(runtime.ChangePath(CWideString(u"Volatile")));
  ASSERT_TRUE(runtime.CreateSubKey(CWideString(u"a\\")));
  ASSERT_TRUE(runtime.WriteDword(CWideString(u"v"), 1));
  // The same object that failed and closed above can be used again, as the call opens what it
  // needs.
  EXPECT_TRUE(key.ClearUserVolatileArea());
  // Checks through a key opened before the clearing, which must see the new state.
  EXPECT_EQ(runtime.GetSubKeyCount(), 0u);
  EXPECT_EQ(runtime.GetValueCount(), 0u);
}

}  // namespace
