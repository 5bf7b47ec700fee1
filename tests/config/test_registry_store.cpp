/*
 * Exercises the registry store through its hive files, its handle calls and its text parser. A
 * test puts a hive on disk or writes through a key, then checks the result by another road: the
 * file's text, the parsed tree, or a forked child that opens the store itself. Children report by
 * exit code, because a gtest failure recorded in a child never reaches the parent. Damaged hives
 * come from a table that pairs a text with the diagnostic it must produce, and a refused hive must
 * stay on disk as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_tree.h"
#include "registry_fixture.h"

namespace {

using zkeltest::RegistryTest;
using zkeltest::Text;

// Opens in binary so that line ends and stray bytes compare exactly. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. The stream is flushed and closed on return, so the next reader sees the
// full text.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Waits for a forked child and answers whether it ended with exit code 0.
bool ChildSucceeded(pid_t child) {
  // A child killed by a signal fails WIFEXITED, so a crash counts as failure just like a nonzero
  // exit code.
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs body in a child process; true when it answered true.
template <typename Body>
bool InChild(Body body) {
  const pid_t child = fork();
  // _exit leaves the child at once, without running the remaining tests or the exit handlers and
  // static destructors it inherited from the parent.
  if (child == 0) _exit(body() ? 0 : 1);
  return child > 0 && ChildSucceeded(child);
}

class RegistryStoreTest : public RegistryTest {};

TEST_F(RegistryStoreTest, HiveFilesAreTextAPersonCanEdit) {
  WriteFile(HivePath("HKEY_CURRENT_USER"),
            "ZOR REGISTRY 1\n"
            "; written by hand\n"
            "[Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Controls\\General]\n"
            "\"UseSSE2\"=dword:00000001\n"
            "  \"Path\"=sz:\"C:\\\\x \\\"q\\\" \\u00e9\\ud83d\\ude00\"  \n"
            "\"List\"=multi_sz:\"a\", \"b\"\n"
            "\"Raw\"=hex(4660):01,02\n"
            "\"Big\"=qword:100000000\n"
            "[Software\\Empty]\n");
  CRegistryKey key;
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"Controls\\General"), false));
  std::int32_t flag = 0;
  // The file spells this name UseSSE2; lookup ignores case.
  EXPECT_TRUE(key.ReadDword(CWideString(u"usesse2"), flag));
  EXPECT_EQ(flag, 1);
  CWideString text;
  EXPECT_TRUE(key.ReadText(CWideString(u"Path"), text));
  EXPECT_EQ(Text(text), u"C:\\x \"q\" \u00e9\U0001F600");
  EXPECT_TRUE(key.ReadText(CWideString(u"List"), text));
  // A multi_sz read as text shows its items in angle brackets with a blank between them.
  EXPECT_EQ(Text(text), u"<a> <b>");
  std::int64_t big = 0;
  EXPECT_TRUE(key.ReadQword(CWideString(u"Big"), big));
  // The digits after qword: are hexadecimal, so 100000000 is 16^8, which is 2^32.
  EXPECT_EQ(big, std::int64_t{1} << 32);
  EXPECT_TRUE(CRegistryKey().Open(CWideString(u"HKEY_CURRENT_USER\\Software\\Empty"), false));

  // A write keeps every value, and the file reads back the same.
  ASSERT_TRUE(key.WriteDword(CWideString(u"Added"), 3));
  const std::string written = ReadFile(HivePath("HKEY_CURRENT_USER"));
  // A type number without a name of its own keeps its number and bytes when the hive is rewritten
  // for another value.
  EXPECT_NE(written.find("\"Raw\"=hex(4660):01,02"), std::string::npos) << written;
  EXPECT_NE(written.find("\"List\"=multi_sz:\"a\",\"b\""), std::string::npos) << written;
  platform::registry_tree::CKey root(u"", false);
  std::string error;
  ASSERT_TRUE(platform::registry_tree::ParsePersistent(written, root, error)) << error;
  // Parsing the written text and writing it again must give identical bytes, so repeated saves do
  // not drift.
  EXPECT_EQ(platform::registry_tree::SerializePersistent(root), written);

  struct stat st {};
  ASSERT_EQ(stat(HivePath("HKEY_CURRENT_USER").c_str(), &st), 0);
  // The rewritten hive is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(zkeltest::ConfigFolder().c_str(), &st), 0);
}

TEST_F(RegistryStoreTest, AwkwardDataKeepsItsBytes) {
  CRegistryKey key;
  // Creates the key through the wrapper, then opens the same root and path as a raw handle, which
  // accepts a type with bytes that do not suit it.
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"Odd"), true));
  platform::RegistryHandle handle = 0;
  ASSERT_EQ(platform::RegistryOpenKey(key.GetRoot(), key.GetPath().GetText(), platform::kKeyAllAccess, &handle), 0);
  // Text is stored as little-endian 16-bit units: 0x41, 0 is the letter A and 0x00, 0xD8 is the
  // lone surrogate D800. The first entry has no terminator, the DWORD has 3 bytes instead of 4 and
  // the QWORD 9 instead of 8. All of them must come back unchanged.
  const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> values = {
      {platform::kRegSz, {0x41, 0}},                    // odd byte count
      {platform::kRegSz, {0x00, 0xD8, 0, 0}},           // unpaired surrogate
      {platform::kRegSz, {0x41, 0, 0, 0, 0x42, 0, 0, 0}},  // interior 0
      {platform::kRegMultiSz, {}},                      // no bytes
      {platform::kRegMultiSz, {0x41, 0, 0, 0, 0, 0, 0x42, 0, 0, 0, 0, 0}},  // an empty item
      {platform::kRegDword, {1, 2, 3}},
      {platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {platform::kRegSz, {0x0A, 0, 0x22, 0, 0x5C, 0, 0x01, 0, 0, 0}},  // escapes
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The eight entries are named va to vh; the child builds the same names to find them.
    const std::u16string name = u"v" + std::u16string(1, char16_t(u'a' + i));
    ASSERT_EQ(platform::RegistrySetValue(handle, name.c_str(), values[i].first, values[i].second.data(),
                                         static_cast<std::uint32_t>(values[i].second.size())),
              0);
  }
  platform::RegistryCloseKey(handle);
  // Another process reads the file afresh.
  EXPECT_TRUE(InChild([&] {
    CRegistryKey again;
    if (!again.OpenCurrentUserRuntime(CWideString(u"Odd"), false)) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::u16string name = u"v" + std::u16string(1, char16_t(u'a' + i));
      std::uint32_t type = 0;
      std::uint8_t data[64] = {};
      // Goes in as the buffer's capacity and comes back as the stored size, so it is set afresh
      // for each value. The longest entry has 12 bytes.
      std::uint32_t size = sizeof data;
      if (platform::RegistryQueryValue(again.GetHandle(), name.c_str(), &type, data, &size) != 0) return false;
      if (type != values[i].first || size != values[i].second.size()) return false;
      // An empty vector may answer null from data(), which memcmp must not be given, so size 0
      // skips the comparison.
      if (size != 0 && std::memcmp(data, values[i].second.data(), size) != 0) return false;
    }
    return true;
  }));
}

TEST_F(RegistryStoreTest, HandlesAndLimitsOfTheSystemCalls) {
  using namespace platform;
  RegistryHandle user = 0;
  ASSERT_EQ(RegistryOpenCurrentUser(kKeyAllAccess, &user), 0);
  RegistryHandle readOnly = 0;
  // Creates A on the way to B. The access mask belongs to the handle: this one may not write,
  // although another handle to the same key can.
  ASSERT_EQ(RegistryCreateKey(user, u"A\\B", 0, kKeyRead, &readOnly, nullptr), 0);
  const std::uint32_t one = 1;
  EXPECT_EQ(RegistrySetValue(readOnly, u"v", kRegDword, &one, 4), kRegistryAccessDenied);
  RegistryHandle created = 0;
  EXPECT_EQ(RegistryCreateKey(readOnly, u"C", 0, kKeyRead, &created, nullptr), kRegistryAccessDenied);
  EXPECT_EQ(RegistryDeleteKey(user, u"A", kKeyWow64_64Key), kRegistryAccessDenied);  // it has a subkey
  EXPECT_EQ(RegistryDeleteKey(user, u"A\\Missing", 0), kRegistryNotFound);
  // The path holds two backslashes in a row, which makes an empty key name between them.
  EXPECT_EQ(RegistryOpenKey(user, u"A\\\\B", kKeyRead, &created), kRegistryInvalidParameter);
  // A key name of 256 characters is already too long.
  EXPECT_EQ(RegistryCreateKey(user, std::u16string(256, u'k').c_str(), 0, kKeyRead, &created, nullptr),
            kRegistryInvalidParameter);
  std::u16string deep;
  // Builds d\d\d and so on with 513 names, one more than the 512 levels a path may have.
  for (int i = 0; i < 513; ++i) deep += i == 0 ? u"d" : u"\\d";
  EXPECT_EQ(RegistryCreateKey(user, deep.c_str(), 0, kKeyRead, &created, nullptr), kRegistryInvalidParameter);
  // A name must be well-formed UTF-16, while value data may hold an unpaired surrogate.
  const char16_t unpaired[] = {u'x', 0xD800, 0};
  EXPECT_EQ(RegistrySetValue(user, unpaired, kRegDword, &one, 4), kRegistryInvalidParameter);

  RegistryHandle writable = 0;
  // Opens the key made as A\B by another spelling, this time with write access.
  ASSERT_EQ(RegistryOpenKey(user, u"a\\b", kKeyAllAccess, &writable), 0);
  ASSERT_EQ(RegistrySetValue(writable, u"value", kRegDword, &one, 4), 0);
  // Two bytes are too few for a DWORD. The call fails but sets size to 4, so a caller can retry
  // with a buffer that fits.
  std::uint32_t size = 2;
  std::uint32_t data = 0;
  EXPECT_EQ(RegistryQueryValue(writable, u"VALUE", nullptr, &data, &size), kRegistryMoreData);
  EXPECT_EQ(size, 4u);
  char16_t name[8];
  std::uint32_t chars = 5;  // one short: the terminator does not fit
  EXPECT_EQ(RegistryEnumValue(writable, 0, name, &chars, nullptr), kRegistryMoreData);
  // Unlike the query above, a failed enumeration leaves the count as it was and does not report
  // the length needed.
  EXPECT_EQ(chars, 5u);
  // Five letters and the terminator make 6, the smallest count that works.
  chars = 6;
  EXPECT_EQ(RegistryEnumValue(readOnly, 0, name, &chars, nullptr), 0);
  EXPECT_EQ(std::u16string(name), u"value");
  // Index 1 is past the end: the write of v through the read-only handle was refused, so the key
  // has one value.
  EXPECT_EQ(RegistryEnumValue(writable, 1, name, &chars, nullptr), kRegistryNoMoreItems);
  EXPECT_EQ(RegistryDeleteKey(user, u"A\\B", 0), 0);
  // Deleting a key does not invalidate handles open on it. Writing through one reports the
  // deletion, and it must still be closed; the first close succeeds and a second finds no such
  // handle.
  EXPECT_EQ(RegistrySetValue(writable, u"v", kRegDword, &one, 4), kRegistryKeyDeleted);
  EXPECT_EQ(RegistryCloseKey(writable), 0);
  EXPECT_EQ(RegistryCloseKey(writable), kRegistryInvalidHandle);
  RegistryCloseKey(readOnly);
  RegistryCloseKey(user);
}

// One damaged hive. The name does double duty: it labels the test, and SymbolicLink, Folder and
// Huge select their own setup in the test body, so renaming one of those three changes what is
// tested.
struct CorruptCase {
  const char* name;
  std::string text;  // the hive's text; empty for the cases that make something else
  const char* diagnostic;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

std::string Deep(int depth) {
  std::string path = "[k";
  for (int i = 1; i < depth; ++i) path += "\\k";
  return "ZOR REGISTRY 1\n" + path + "]\n";
}

class RegistryCorruptTest : public RegistryTest, public ::testing::WithParamInterface<CorruptCase> {};

// Opening, opening with create and writing must all fail on a damaged hive, and none of them may
// replace it with a fresh one.
TEST_P(RegistryCorruptTest, ACorruptHiveIsRefusedAndKept) {
  const CorruptCase& c = GetParam();
  const std::string path = HivePath("HKEY_CURRENT_USER");
  const std::string kind = c.name;
  if (kind == "SymbolicLink") {
    // The link's target starts with a proper header, so the link itself is the reason for the
    // refusal.
    WriteFile(zkeltest::ConfigFolder() + "/elsewhere", "ZOR REGISTRY 1\n");
    ASSERT_EQ(symlink((zkeltest::ConfigFolder() + "/elsewhere").c_str(), path.c_str()), 0);
  } else if (kind == "Folder") {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  } else if (kind == "Huge") {
    WriteFile(path, "ZOR REGISTRY 1\n");
    // Extends the file to 67108865 bytes, one over 64 MiB. truncate fills the gap with zeros, so
    // the test need not write them out.
    ASSERT_EQ(truncate(path.c_str(), (64 << 20) + 1), 0);
  } else {
    WriteFile(path, c.text);
  }
  // A folder has no text to compare, so its before and after check is left out. For the link,
  // ReadFile follows it and compares the target.
  const std::string before = kind == "Folder" ? std::string() : ReadFile(path);
  CRegistryKey key;
  // The create flag is set on purpose: it may add missing keys, but must not start a new hive over
  // a damaged one.
  EXPECT_FALSE(key.OpenCurrentUserRuntime(CWideString(u"X"), true));
  EXPECT_FALSE(key.Open(CWideString(u"HKEY_CURRENT_USER"), false));
  platform::RegistryHandle handle = 0;
  EXPECT_EQ(platform::RegistryOpenCurrentUser(platform::kKeyAllAccess, &handle), platform::kRegistryCorrupt);
  const std::uint32_t one = 1;
  // Writes straight to the predefined hive handle, a way in that needs no key opened beforehand.
  EXPECT_EQ(platform::RegistrySetValue(platform::kHiveCurrentUser, u"v", platform::kRegDword, &one, 4),
            platform::kRegistryCorrupt);
  const std::string diagnostic = platform::RegistryDiagnostic(platform::kHiveCurrentUser);
  // The message must name the file as well as the reason, so that a person can find the line to
  // repair.
  EXPECT_NE(diagnostic.find(path), std::string::npos) << diagnostic;
  EXPECT_NE(diagnostic.find(c.diagnostic), std::string::npos) << diagnostic;
  if (kind != "Folder") {
    EXPECT_EQ(ReadFile(path), before);
  }
  // Another hive is not touched by it.
  EXPECT_TRUE(CRegistryKey().Open(CWideString(u"HKEY_CLASSES_ROOT\\x"), true));
}

const std::string kHeader = "ZOR REGISTRY 1\n";

// Several cases sit just past a limit: dword:100000000 needs nine hex digits, and the decimal type
// 4294967296 is 2^32, one more than 32 bits hold. The bytes ED A0 80 would encode the surrogate
// D800, which UTF-8 forbids. NoHeader has empty text too, but takes the ordinary branch and writes
// an empty file. Names become part of the gtest names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Hives, RegistryCorruptTest,
    ::testing::Values(
        CorruptCase{"Truncated", kHeader + "[a]\n\"v\"=sz:\"abc", ":3: unterminated text"},
        CorruptCase{"WrongHeader", "ZOR REGISTRY 2\n[a]\n", ":1: the header"},
        CorruptCase{"NoHeader", "", ":1: the header"},
        CorruptCase{"LongKeyName", kHeader + "[" + std::string(256, 'k') + "]\n", ":2: a key name longer"},
        CorruptCase{"LongValueName", kHeader + "[a]\n\"" + std::string(16384, 'n') + "\"=dword:1\n",
                    ":3: text longer than its limit"},
        CorruptCase{"HugeNumber", kHeader + "[a]\n\"v\"=dword:100000000\n", ":3: a number of hex digits"},
        CorruptCase{"HugeType", kHeader + "[a]\n\"v\"=hex(4294967296):00\n", ":3: a type number beyond 32 bits"},
        CorruptCase{"Depth600", Deep(600), ":2: a key path deeper than 512"},
        CorruptCase{"BadEscape", kHeader + "[a]\n\"v\"=sz:\"\\q\"\n", ":3: an unknown escape"},
        CorruptCase{"ShortEscape", kHeader + "[a]\n\"v\"=sz:\"\\u12\"\n", ":3: an escape \\u needs four"},
        CorruptCase{"UnpairedHigh", kHeader + "[a]\n\"v\"=sz:\"\\ud800x\"\n", ":3: an unpaired surrogate"},
        CorruptCase{"UnpairedLow", kHeader + "[a]\n\"\\udc00\"=dword:1\n", ":3: an unpaired surrogate"},
        CorruptCase{"EncodedSurrogate", kHeader + "[a]\n\"v\"=sz:\"\xED\xA0\x80\"\n", ":3: text that is not UTF-8"},
        CorruptCase{"NulInName", kHeader + "[a]\n\"a\\u0000b\"=dword:1\n", ":3: a 0 character"},
        CorruptCase{"EmptyKeyName", kHeader + "[a\\\\b]\n", ":2: an empty key name"},
        CorruptCase{"TwiceTheKey", kHeader + "[a]\n[A]\n", ":3: a key that appears twice"},
        CorruptCase{"TwiceTheValue", kHeader + "[a]\n\"v\"=dword:1\n\"V\"=dword:2\n", ":4: a value that appears twice"},
        CorruptCase{"ValueFirst", kHeader + "\"v\"=dword:1\n", ":2: a value before the first key"},
        CorruptCase{"BadBytes", kHeader + "[a]\n\"v\"=binary:0,1\n", ":3: a byte of two hex digits"},
        CorruptCase{"UnknownType", kHeader + "[a]\n\"v\"=float:1\n", ":3: an unknown value type"},
        CorruptCase{"Garbage", kHeader + "garbage\n", ":2: a key header or a value"},
        CorruptCase{"SymbolicLink", "", "is a symbolic link"},
        CorruptCase{"Folder", "", "is a folder"},
        CorruptCase{"Huge", "", "is larger than 64 MiB"}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryStoreTest, RandomMutationsOfAValidHiveNeverCrash) {
  CRegistryKey key;
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"M\\N"), true));
  // The accent, quotes and backslash put escapes and non-ASCII text into the hive, so edits can
  // land inside them.
  ASSERT_TRUE(key.WriteString(CWideString(u"s"), CWideString(u"t\u00e9xt \"q\" \\")));
  ASSERT_TRUE(key.WriteDword(CWideString(u"d"), 7));
  const std::uint8_t bytes[] = {0, 1, 0xFF};
  ASSERT_TRUE(key.WriteBinary(CWideString(u"b"), bytes, 3));
  key.Close();
  const std::string valid = ReadFile(HivePath("HKEY_CURRENT_USER"));
  // Leans towards the characters the format gives meaning to, plus bytes that break UTF-8 when
  // they stand alone.
  const std::string alphabet = "[]\\\"=:,;#\n\r\t u0123456789abcdefxz()\xED\xA0\x80\xC3";
  // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string text = valid;
    const int edits = 1 + static_cast<int>(random() % 4);
    // An edit may cut the text down to nothing, and the remainder by text.size() below would then
    // divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        // Removes 1 to 8 bytes; erase stops by itself at the end of the text.
        case 1: text.erase(at, 1 + random() % 8); break;
        case 2: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        default: text.resize(at); break;
      }
    }
    platform::registry_tree::CKey root(u"", false);
    std::string error;
    if (platform::registry_tree::ParsePersistent(text, root, error)) {
      // What reads well writes back to a text that reads the same.
      const std::string again = platform::registry_tree::SerializePersistent(root);
      platform::registry_tree::CKey copy(u"", false);
      ASSERT_TRUE(platform::registry_tree::ParsePersistent(again, copy, error)) << error;
      ASSERT_EQ(platform::registry_tree::SerializePersistent(copy), again);
    } else {
      // Searching backwards from position 0 tests for a prefix: a refusal must say which line it
      // is about.
      ASSERT_EQ(error.rfind("line ", 0), 0u) << error;
    }
    // Sends 20 of the 2000 texts through a file. The answer is ignored because the text may be
    // valid or not; the call just has to return.
    if (round % 100 == 0) {  // through the store as well
      WriteFile(HivePath("HKEY_CURRENT_USER"), text);
      CRegistryKey probe;
      probe.OpenCurrentUserRuntime(CWideString(u"M\\N"), false);
    }
  }
}

TEST_F(RegistryStoreTest, LargeKeysReadInOrderAndRefuseDuplicates) {
  // 20000 subkeys written in descending order and 20000 values of one key: the subkeys come out
  // in their order, the values in the file's, and a repeat in another case is still refused.
  namespace tree = platform::registry_tree;
  constexpr int kCount = 20000;
  std::string keys = "ZOR REGISTRY 1\n";
  // Adding 100000 gives each number six digits, so the order by name is also the order by number.
  // The file runs from k119999 down to k100000.
  for (int k = kCount - 1; k >= 0; --k) keys += "[Many\\k" + std::to_string(100000 + k) + "]\n";
  std::string values = "ZOR REGISTRY 1\n[Big]\n";
  // The data are single digits 0 to 9, which read the same in decimal and hexadecimal.
  for (int k = 0; k < kCount; ++k) values += "\"V" + std::to_string(k) + "\"=dword:" + std::to_string(k % 10) + "\n";

  tree::CKey root(u"", false);
  std::string error;
  ASSERT_TRUE(tree::ParsePersistent(keys, root, error)) << error;
  const tree::CKey* many = root.FindChild(u"many");
  ASSERT_NE(many, nullptr);
  ASSERT_EQ(many->Children().size(), static_cast<std::size_t>(kCount));
  for (std::size_t k = 1; k < many->Children().size(); ++k) {
    // Strictly less, so equal neighbours would fail as well as misplaced ones.
    ASSERT_LT(tree::CompareNames(many->Children()[k - 1]->Name(), many->Children()[k]->Name()), 0) << k;
  }
  EXPECT_NE(many->FindChild(u"K100123"), nullptr);
  // The parent Many has no line in the input but gets a section of its own: [Many] with its line
  // end is 7 characters and the blank line before it 1, together 8. The other kCount are the blank
  // lines before the subkeys.
  EXPECT_EQ(tree::SerializePersistent(root).size(), keys.size() + kCount + 8);  // a blank line before each section

  tree::CKey big(u"", false);
  ASSERT_TRUE(tree::ParsePersistent(values, big, error)) << error;
  const tree::CKey* key = big.FindChild(u"BIG");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->Values().size(), static_cast<std::size_t>(kCount));
  // File order puts V4321 at index 4321; sorting by name would move it.
  EXPECT_EQ(key->Values()[4321].name, u"V4321");

  struct Repeat {
    const char* what;
    std::string text;
    std::string error;
  };
  const Repeat repeats[] = {
      {"value", values + "\"v19999\"=dword:1\n", "line " + std::to_string(kCount + 3) + ": a value that appears twice"},
      {"key", keys + "[MANY\\K100000]\n", "line " + std::to_string(kCount + 2) + ": a key that appears twice"},
  };
  for (const Repeat& r : repeats) {
    tree::CKey again(u"", false);
    error.clear();
    EXPECT_FALSE(tree::ParsePersistent(r.text, again, error)) << r.what;
    EXPECT_EQ(error.rfind(r.error, 0), 0u) << r.what << ": " << error;
  }
}

TEST_F(RegistryStoreTest, VolatileKeysTakeTheirPlaceAmongPersistentOnes) {
  namespace tree = platform::registry_tree;
  tree::CKey root(u"", false);
  std::string error;
  ASSERT_TRUE(tree::ParsePersistent("ZOR REGISTRY 1\n[b]\n[D]\n", root, error)) << error;
  // The word after VOLATILE must match the identity passed in, here now. B meets the persistent b,
  // so its value x is dropped; d\x goes below the persistent D; e\y is left out because there is
  // no e.
  ASSERT_TRUE(tree::ParseVolatile("ZOR REGISTRY 1 VOLATILE now\n[c]\n[A]\n[B]\n\"x\"=dword:1\n[d\\x]\n[e\\y]\n",
                                  "now", root, error))
      << error;
  std::u16string names;
  // A star marks a volatile child, so one string checks both the order and the kind of each key.
  for (const auto& child : root.Children()) names += child->Name() + (child->IsVolatile() ? u"* " : u" ");
  EXPECT_EQ(names, u"A* b c* D ");  // a persistent key wins over a volatile one, a missing parent leaves it out
  EXPECT_TRUE(root.FindChild(u"b")->Values().empty());
  ASSERT_NE(root.FindChild(u"d")->FindChild(u"X"), nullptr);
  EXPECT_TRUE(root.FindChild(u"d")->FindChild(u"X")->IsVolatile());
}

TEST_F(RegistryStoreTest, ProcessesShareTheStore) {
  {
    // The scope closes the parent's key before the fork, so the child works with a key it opened
    // itself.
    CRegistryKey key;
    ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"Shared"), true));
    ASSERT_TRUE(key.WriteDword(CWideString(u"FromParent"), 11));
  }
  EXPECT_TRUE(InChild([] {
    CRegistryKey key;
    std::int32_t value = 0;
    return key.OpenCurrentUserRuntime(CWideString(u"Shared"), false) &&
           key.ReadDword(CWideString(u"FromParent"), value) && value == 11 &&
           key.WriteDword(CWideString(u"FromChild"), 12);
  }));
  // The parent touched this hive before the fork, so it must notice the child's later change
  // instead of answering from what it read earlier.
  CRegistryKey key;
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"Shared"), false));
  std::int32_t value = 0;
  EXPECT_TRUE(key.ReadDword(CWideString(u"FromChild"), value));
  EXPECT_EQ(value, 12);
}

TEST_F(RegistryStoreTest, ConcurrentProcessesLoseNoWrite) {
  // The key has to exist first, as the children open it without the create flag.
  ASSERT_TRUE(CRegistryKey().OpenCurrentUserRuntime(CWideString(u"Busy"), true));
  std::vector<pid_t> children;
  for (int p = 0; p < 8; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      CRegistryKey key;
      bool sound = key.OpenCurrentUserRuntime(CWideString(u"Busy"), false);
      for (int i = 0; sound && i < 200; ++i) {
        // Names encode process and step: process 3 at step 55 writes p3_Cd, since 55 is 2 * 26 +
        // 3. The pairs differ in each step, so no write hides another.
        const std::u16string name = u"p" + std::u16string(1, char16_t(u'0' + p)) + u"_" +
                                    std::u16string(1, char16_t(u'A' + i / 26)) + std::u16string(1, char16_t(u'a' + i % 26));
        sound = key.WriteDword(CWideString(name.c_str()), p * 1000 + i);
      }
      _exit(sound ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  // Waits for all children before counting, or writes still under way would be missed.
  for (pid_t child : children) EXPECT_TRUE(ChildSucceeded(child));
  CRegistryKey key;
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"Busy"), false));
  // 8 processes with 200 names each. A process that saved over another's change would leave fewer.
  EXPECT_EQ(key.GetValueCount(), 1600u);
  platform::registry_tree::CKey root(u"", false);
  std::string error;
  EXPECT_TRUE(platform::registry_tree::ParsePersistent(ReadFile(HivePath("HKEY_CURRENT_USER")), root, error)) << error;
}

// A suite of its own, so a gtest filter can run the threaded test apart from those that fork.
class RegistryThreadTest : public RegistryTest {};

TEST_F(RegistryThreadTest, ThreadsOnTheirOwnKeys) {
  std::vector<std::thread> threads;
  // Uses int, not bool: vector<bool> packs its flags into shared words, and threads setting
  // neighbouring flags would race.
  std::vector<int> sound(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it; sound is shared by reference and outlives
    // the threads, which are joined below.
    threads.emplace_back([t, &sound] {
      const std::u16string path = u"Thread" + std::u16string(1, char16_t(u'0' + t));
      CRegistryKey key;
      bool ok = key.OpenCurrentUserRuntime(CWideString(path.c_str()), true);
      for (int i = 0; ok && i < 20; ++i) {
        std::int32_t back = 0;
        ok = key.WriteDword(CWideString(u"v"), i) && key.ReadDword(CWideString(u"v"), back) && back == i;
      }
      sound[static_cast<std::size_t>(t)] = ok ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(sound[static_cast<std::size_t>(t)], 1) << t;
}

TEST_F(RegistryStoreTest, VolatileKeysLastOneBoot) {
  using namespace platform;
  platform::testing::SetRegistryBootIdentity("boot-1");
  RegistryHandle software = 0;
  // Makes Software an ordinary key first, so that the volatile Area has a persistent parent.
  ASSERT_EQ(RegistryCreateKey(kHiveCurrentUser, u"Software", 0, kKeyRead, &software, nullptr), 0);
  RegistryCloseKey(software);
  RegistryHandle area = 0;
  ASSERT_EQ(RegistryCreateKey(kHiveCurrentUser, u"Software\\Area", kRegOptionVolatile, kKeyAllAccess, &area, nullptr), 0);
  RegistryHandle child = 0;
  // An ordinary key below a volatile one would lose its parent at the next boot, so it is refused.
  EXPECT_EQ(RegistryCreateKey(area, u"Plain", 0, kKeyAllAccess, &child, nullptr), kRegistryChildMustBeVolatile);
  ASSERT_EQ(RegistryCreateKey(area, u"Inner", kRegOptionVolatile, kKeyAllAccess, &child, nullptr), 0);
  const std::uint32_t one = 1;
  ASSERT_EQ(RegistrySetValue(child, u"v", kRegDword, &one, 4), 0);
  RegistryCloseKey(child);
  RegistryCloseKey(area);
  EXPECT_EQ(ReadFile(HivePath("HKEY_CURRENT_USER")).find("Area"), std::string::npos);  // not kept in the hive

  // Volatile keys are shared between processes of one boot. The child inherits the boot identity
  // set above through fork.
  EXPECT_TRUE(InChild([] {
    RegistryHandle seen = 0;
    return RegistryOpenKey(kHiveCurrentUser, u"Software\\Area\\Inner", kKeyRead, &seen) == 0;
  }));
  platform::testing::SetRegistryBootIdentity("boot-2");  // a restart
  RegistryHandle gone = 0;
  // Area was recorded under boot-1, so it no longer counts once the identity differs.
  EXPECT_EQ(RegistryOpenKey(kHiveCurrentUser, u"Software\\Area", kKeyRead, &gone), kRegistryNotFound);
  EXPECT_EQ(RegistryOpenKey(kHiveCurrentUser, u"Software", kKeyRead, &gone), 0);  // its parent stays
  RegistryCloseKey(gone);
}

}  // namespace
