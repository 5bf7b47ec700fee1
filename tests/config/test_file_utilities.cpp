/*
 * Tests the helpers for environment values, debug settings, paths, process identity, file search
 * and folder deletion against the real file system. Each test gets its own temporary folder,
 * removed afterwards, and the base fixture empties the configuration store that the debug settings
 * are written to. Environment variables are changed through scoped objects, so they return to
 * their old values even when an assertion ends a test early.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "config/file_utilities.h"
#include "registry_fixture.h"

namespace {

using zkeltest::RegistryTest;
using zkeltest::Text;

// Sets an environment variable for one test and puts the old value back.
class CScopedVariable {
 public:
  // A null value means that the variable is to be unset for the test.
  CScopedVariable(const char* name, const char* value) : m_name(name) {
    // Copied before the change, because the text getenv points to may not survive setenv or
    // unsetenv.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~CScopedVariable() {
    // Objects for the same name may be nested: they are destroyed in reverse order, so the
    // outermost one puts back the original value.
    if (m_old) {
      setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  // Empty when the variable did not exist, which is different from a variable set to an empty
  // text.
  std::optional<std::string> m_old;
};

class FileUtilitiesTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // An array and not a pointer to a literal, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zkel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    // Write permission comes back first, since rm cannot empty a folder that its owner may not
    // write to.
    std::system(("chmod -R u+w " + m_folder + " && rm -rf " + m_folder).c_str());
    RegistryTest::TearDown();
  }
  // Opens the write permission only for its own duration. The assertions end this helper, not the
  // calling test, when they fail.
  static void WriteDebugText(RegistryRootKind kind, const char16_t* subPath, const char16_t* name,
                             const char16_t* text) {
    CRegistryKey::AllowMachineWrites();
    CRegistryKey key;
    ASSERT_TRUE(key.OpenRoot(kind, CWideString(subPath), true));
    ASSERT_TRUE(key.WriteString(CWideString(name), CWideString(text)));
    CRegistryKey::DisallowMachineWrites();
  }
  static CWideString W(const std::string& text) {
    CWideString wide;
    wide.AssignMultiByte(text.c_str());
    return wide;
  }
  void MakeFile(const std::string& path, bool readOnly = false) {
    // The temporary stream is closed at the end of this statement, before the mode changes. The
    // single byte is what the file finder test expects as the size.
    std::ofstream(path) << "x";
    if (readOnly) chmod(path.c_str(), 0444);
  }
  std::string m_folder;
};

TEST_F(FileUtilitiesTest, TheTemporaryAndTraceFolders) {
  const CScopedVariable temp("TEMP", "/from/environment");
  const CScopedVariable trace("TRACEFOLDER", nullptr);
  CWideString out;
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"TEMP")));
  EXPECT_EQ(Text(out), u"/from/environment");
  // The TempFolder setting wins over the TEMP variable, and the lower-case request below finds it
  // too.
  WriteDebugText(RegistryRootKind::kCurrentUserRuntime, u"Settings\\Debug", u"TempFolder", W(m_folder).GetText());
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"temp")));
  EXPECT_EQ(Text(out), Text(W(m_folder)));
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"TRACEFOLDER")));  // falls back to the temporary folder
  EXPECT_EQ(Text(out), Text(W(m_folder)));
  // The setting counts only if its folder exists; otherwise the variable is used again.
  WriteDebugText(RegistryRootKind::kCurrentUserRuntime, u"Settings\\Debug", u"TempFolder", u"/no/such/folder");
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"TEMP")));
  EXPECT_EQ(Text(out), u"/from/environment");

  // With the setting unusable and TEMP gone, the search goes on to TMPDIR and, once that is unset
  // as well, ends at "/tmp". The request for TRACEFOLDER passes through the same chain.
  const CScopedVariable noTemp("TEMP", nullptr);
  const CScopedVariable tmpdir("TMPDIR", "/var/tmp-like");
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"TRACEFOLDER")));
  EXPECT_EQ(Text(out), u"/var/tmp-like");
  const CScopedVariable noTmpdir("TMPDIR", nullptr);
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"TEMP")));
  EXPECT_EQ(Text(out), u"/tmp");
}

TEST_F(FileUtilitiesTest, InstallFoldersAndMissingVariables) {
  const CScopedVariable path("ZOR_PATH", "/opt/zor");
  const CScopedVariable path64("ZOR_PATH64", "/opt/zor64");
  CWideString out;
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"ZOR_PATH")));
  // ZOR_PATH64 is preferred when both variables are set, although ZOR_PATH was asked for.
  EXPECT_EQ(Text(out), u"/opt/zor64");
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"zor_path")));  // the special name without case
  EXPECT_EQ(Text(out), u"/opt/zor64");
  const CScopedVariable no64("ZOR_PATH64", nullptr);
  ASSERT_TRUE(GetEnvironmentValue(out, CWideString(u"ZOR_PATH")));
  EXPECT_EQ(Text(out), u"/opt/zor");
  // The special handling accepts "zor_path" but finds no ZOR_PATH64 now, and the ordinary lookup
  // that follows is case-sensitive, so the value of ZOR_PATH is not found.
  EXPECT_FALSE(GetEnvironmentValue(out, CWideString(u"zor_path")));  // variables are looked up as given
  const CScopedVariable missing("ZKEL_NOT_SET_ANYWHERE", nullptr);
  // A marker text, to show that a failed lookup leaves the output as it was.
  out.Assign(u"unchanged");
  EXPECT_FALSE(GetEnvironmentValue(out, CWideString(u"ZKEL_NOT_SET_ANYWHERE")));
  EXPECT_EQ(Text(out), u"unchanged");
}

TEST_F(FileUtilitiesTest, DebugSettingsUserFirst) {
  WriteDebugText(RegistryRootKind::kLocalMachineRuntime, u"Settings\\Debug\\sub", u"name", u"machine");
  CWideString out;
  // The part before the backslash names a key below "Settings\Debug" and the last part names the
  // value in it.
  ASSERT_TRUE(ReadDebugSetting(CWideString(u"sub\\name"), out));
  EXPECT_EQ(Text(out), u"machine");
  // The machine's value stays in place, so the next read shows that the user's is preferred.
  WriteDebugText(RegistryRootKind::kCurrentUserRuntime, u"Settings\\Debug\\sub", u"name", u"user");
  ASSERT_TRUE(ReadDebugSetting(CWideString(u"sub\\name"), out));
  EXPECT_EQ(Text(out), u"user");
  EXPECT_FALSE(ReadDebugSetting(CWideString(u"name"), out));  // not below "Settings\Debug" itself
  CRegistryKey key;
  ASSERT_TRUE(key.OpenCurrentUserRuntime(CWideString(u"Settings\\Debug"), true));
  // 2^40 does not fit in 32 bits, so the value must be written and read at full width.
  ASSERT_TRUE(key.WriteQword(CWideString(u"Number"), std::int64_t{1} << 40));
  std::int64_t number = 0;
  ASSERT_TRUE(ReadDebugSetting(CWideString(u"Number"), number));
  EXPECT_EQ(number, std::int64_t{1} << 40);
}

TEST_F(FileUtilitiesTest, PathsAndUrls) {
  struct Append {
    const char16_t* path;
    const char16_t* component;
    const char16_t* result;
  };
  // A separator is added only when neither side has one, so "ab\" with "c" and "ab" with "\c" both
  // give "ab\c". A path of one character gets none: "a" and "b" become "ab". An empty path gives
  // just the component.
  for (const Append& a : {Append{u"a", u"b", u"ab"}, Append{u"ab", u"c", u"ab\\c"}, Append{u"ab\\", u"c", u"ab\\c"},
                          Append{u"ab", u"\\c", u"ab\\c"}, Append{u"", u"c", u"c"}}) {
    CWideString path(a.path);
    EXPECT_TRUE(AppendPathComponent(path, CWideString(a.component)));
    EXPECT_EQ(Text(path), a.result);
  }
  // The folder keeps its final slash, so a file name can be put directly behind it; a bare name
  // has an empty folder.
  EXPECT_EQ(Text(GetFolderOfPath(CWideString(u"/a/b/c.txt"))), u"/a/b/");
  EXPECT_EQ(Text(GetFolderOfPath(CWideString(u"c.txt"))), u"");
  for (const char16_t* url : {u"https://x", u"http://x", u"ftp://x", u"ftps://x"}) EXPECT_TRUE(IsUrl(url));
  // The scheme must be in lower case and be followed by both slashes.
  for (const char16_t* other : {u"HTTPS://x", u"/home/x", u"https:/x", u""}) EXPECT_FALSE(IsUrl(other));
  EXPECT_FALSE(IsUrl(nullptr));
  MakeFile(m_folder + "/file");
  EXPECT_TRUE(IsExistingFolder(W(m_folder).GetText()));
  EXPECT_FALSE(IsExistingFolder(W(m_folder + "/file").GetText()));
  EXPECT_TRUE(IsExistingFile(W(m_folder + "/file").GetText()));
  EXPECT_FALSE(IsExistingFile(W(m_folder).GetText()));
  EXPECT_FALSE(IsExistingFile(nullptr));
  EXPECT_FALSE(IsExistingFolder(u""));
}

TEST_F(FileUtilitiesTest, ProcessIdentity) {
  EXPECT_EQ(FileTimeToUnixSeconds(116444736000000000ull), 0);
  // File times count units of 100 nanoseconds, 10000000 to the second, so one day more than the
  // starting value gives 86400.
  EXPECT_EQ(FileTimeToUnixSeconds(116444736000000000ull + 10000000ull * 86400), 86400);
  // A quoted program name is skipped as a whole, including its space. Spaces around the arguments
  // go while those between them stay, and a quote that is never closed leaves the whole line as
  // the result.
  EXPECT_EQ(Text(CommandLineArguments(CWideString(u"\"C:\\p q\\a.exe\" x y"))), u"x y");
  EXPECT_EQ(Text(CommandLineArguments(CWideString(u"program"))), u"");
  EXPECT_EQ(Text(CommandLineArguments(CWideString(u"  program  a  b "))), u"a  b");
  EXPECT_EQ(Text(CommandLineArguments(CWideString(u"\"open x y"))), u"\"open x y");
  std::uint32_t id = 0;
  CWideString folder;
  CWideString file;
  CWideString arguments(u"before");
  std::int64_t start = 0;
  GetProcessIdentity(&id, &folder, &file, &arguments, &start);
  EXPECT_EQ(id, static_cast<std::uint32_t>(getpid()));
  // This is the name of the test executable, so renaming that target means changing this text.
  EXPECT_EQ(Text(file), u"test_config");
  EXPECT_EQ(folder.GetText()[folder.GetLength() - 1], u'/');
  // The start time may lie up to 600 seconds back, so this must run within ten minutes of the
  // program's start.
  EXPECT_NEAR(static_cast<double>(start), static_cast<double>(time(nullptr)), 600.0);
  // Each output is optional, and passing null for all five must work.
  GetProcessIdentity(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(FileUtilitiesTest, TheFileFinder) {
  MakeFile(m_folder + "/b.txt");
  MakeFile(m_folder + "/a.txt", true);
  MakeFile(m_folder + "/.hidden");
  mkdir((m_folder + "/sub").c_str(), 0700);
  CFileFinder finder;
  // FindFirst already stands on the first entry, so the name is read before any FindNext.
  ASSERT_TRUE(finder.FindFirst(W(m_folder + "/*")));
  EXPECT_EQ(Text(finder.GetName()), u".");
  EXPECT_TRUE(finder.IsDots());
  EXPECT_EQ(Text(finder.GetRoot()), Text(W(m_folder + "/")));
  ASSERT_TRUE(finder.FindNext());
  EXPECT_EQ(Text(finder.GetName()), u"..");
  int files = 0;
  while (finder.FindNext()) {
    const std::u16string name = Text(finder.GetName());
    EXPECT_EQ(Text(finder.GetPath()), Text(W(m_folder + "/")) + name);
    // Only this file was made read-only. ClearReadOnly changes it on disk, which access confirms.
    if (name == u"a.txt") {
      EXPECT_TRUE(finder.IsReadOnly());
      EXPECT_EQ(finder.GetSize(), 1u);
      EXPECT_NEAR(static_cast<double>(finder.GetLastWriteTime()), static_cast<double>(time(nullptr)), 600.0);
      EXPECT_TRUE(finder.ClearReadOnly());
      EXPECT_EQ(access((m_folder + "/a.txt").c_str(), W_OK), 0);
    }
    EXPECT_EQ(finder.IsHidden(), name == u".hidden");
    EXPECT_EQ(finder.IsDirectory(), name == u"sub");
    ++files;
  }
  // The files a.txt, b.txt and .hidden and the folder sub; the two dot entries were passed before
  // the loop.
  EXPECT_EQ(files, 4);
  // Tells the normal end of a search from a failure; the finder then has no current path.
  EXPECT_TRUE(IsNoMoreFilesError());
  EXPECT_EQ(Text(finder.GetPath()), u"");
  // The same finder starts a new search. The file a.txt comes first although b.txt was created
  // before it.
  ASSERT_TRUE(finder.FindFirst(W(m_folder + "/*.txt")));
  EXPECT_EQ(Text(finder.GetName()), u"a.txt");
  EXPECT_FALSE(finder.FindFirst(W(m_folder + "/none*")));
  EXPECT_FALSE(finder.FindFirst(W(m_folder + "/missing/*")));
}

TEST_F(FileUtilitiesTest, DeletingFolderTrees) {
  const std::string tree = m_folder + "/tree";
  mkdir(tree.c_str(), 0700);
  mkdir((tree + "/inner").c_str(), 0700);
  mkdir((tree + "/inner/deeper").c_str(), 0700);
  // Contains two dots but is not the parent entry, so it has to be deleted like any other file.
  MakeFile(tree + "/a..b");
  MakeFile(tree + "/inner/plain");
  // A read-only file two levels down, so the second argument must take effect in the nested
  // folders as well.
  MakeFile(tree + "/inner/deeper/locked", true);
  const std::string outside = m_folder + "/outside";
  mkdir(outside.c_str(), 0700);
  MakeFile(outside + "/keep");
  // The link points to a folder outside the tree; deletion must remove the link and not go through
  // it.
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/link").c_str()), 0);

  // Without permission to remove read-only files the deletion fails at the locked one. Other
  // entries may be gone by then, and the second call has to cope with what is left.
  EXPECT_FALSE(DeleteFolderTree(W(tree), false));
  EXPECT_EQ(access((tree + "/inner/deeper/locked").c_str(), F_OK), 0);  // where it stopped
  EXPECT_TRUE(DeleteFolderTree(W(tree), true));
  EXPECT_NE(access(tree.c_str(), F_OK), 0);
  EXPECT_EQ(access((outside + "/keep").c_str(), F_OK), 0);  // the link's target stays
  // A missing folder counts as a failure, not as already deleted.
  EXPECT_FALSE(DeleteFolderTree(W(m_folder + "/missing"), true));
}

}  // namespace
