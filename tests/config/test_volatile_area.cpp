/*
 * Checks registry keys in a volatile area, a subtree named volatile below a root kind's base path
 * that is gone once the boot identity changes. Opening a path there with create makes the area and
 * its marker key, which records the time, the process and the path, and later the name of the
 * first value written. The tests open keys through CRegistryKey and then read the marker or the
 * hive files to see what was recorded. Stamping and locking are also tried across processes, with
 * forked children that report by exit status and pipe.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "registry_fixture.h"

namespace {

using zkeltest::RegistryTest;
using zkeltest::Text;

class VolatileAreaTest : public RegistryTest {
 protected:
  // The marker key of a root kind, open read-only (false when it does not exist).
  static bool OpenMarker(CRegistryKey& marker, RegistryRootKind kind) {
    // The base path names no hive, so the marker is tried below the current user first and the
    // local machine next; the first that opens stays in marker.
    return marker.Open(CWideString(u"HKEY_CURRENT_USER\\") + CRegistryKey::BasePathOf(kind, false).GetText() +
                           u"volatile",
                       false) ||
           marker.Open(CWideString(u"HKEY_LOCAL_MACHINE\\") + CRegistryKey::BasePathOf(kind, false).GetText() +
                           u"volatile",
                       false);
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Waits up to milliseconds for a byte on a pipe.
bool ByteArrives(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, milliseconds) != 1) return false;
  char byte = 0;
  return read(fd, &byte, 1) == 1;
}

TEST_F(VolatileAreaTest, TheFirstOpenMakesAndStampsTheArea) {
  CRegistryKey key;
  ASSERT_TRUE(key.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\x"), true));
  EXPECT_EQ(key.GetVolatileClass(), 2);
  CRegistryKey marker;
  ASSERT_TRUE(OpenMarker(marker, RegistryRootKind::kCurrentUserRuntime));
  std::uint32_t created = 0;
  EXPECT_TRUE(marker.ReadDword(CWideString(u"Creation Time"), created));
  // The value holds the low 32 bits of the time in seconds, and 5 seconds of slack cover a slow
  // run.
  EXPECT_NEAR(static_cast<double>(created), static_cast<double>(time(nullptr) & 0xFFFFFFFF), 5.0);
  CWideString text;
  EXPECT_TRUE(marker.ReadText(CWideString(u"Process Name"), text));
  EXPECT_EQ(Text(text), u"test_config");
  EXPECT_TRUE(marker.ReadText(CWideString(u"PathCreator"), text));
  EXPECT_EQ(Text(text), u"volatile\\x");
  // Opening alone names no value creator. The first write below does, and the second write leaves
  // it as it is.
  EXPECT_FALSE(marker.ValueExists(CWideString(u"ValueCreator")));

  ASSERT_TRUE(key.WriteDword(CWideString(u"First"), 1));
  ASSERT_TRUE(key.WriteDword(CWideString(u"Second"), 2));
  EXPECT_TRUE(marker.ReadText(CWideString(u"ValueCreator"), text));
  EXPECT_EQ(Text(text), u"First");
  // Both keys are volatile: the persistent hive does not hold them.
  const std::string persistent = ReadFile(HivePath("HKEY_CURRENT_USER"));
  EXPECT_EQ(persistent.find("volatile"), std::string::npos) << persistent;
  // The closing bracket makes the match a key path that ends in x, not a longer name that starts
  // with it.
  EXPECT_NE(ReadFile(HivePath("HKEY_CURRENT_USER", ".volatile")).find("volatile\\x]"), std::string::npos);
  // Keys created below it are volatile too.
  ASSERT_TRUE(key.CreateSubKey(CWideString(u"deeper")));
  // A new boot identity stands for a restart, after which the area made before must no longer
  // open.
  platform::testing::SetRegistryBootIdentity("after-a-restart");
  EXPECT_FALSE(OpenMarker(marker, RegistryRootKind::kCurrentUserRuntime));
}

TEST_F(VolatileAreaTest, WithoutCreateTheAreaMustExist) {
  CRegistryKey key;
  EXPECT_FALSE(key.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\y"), false));
  EXPECT_FALSE(key.IsOpen());
  // The temporary key object is destroyed at the end of this statement, but the area it made stays
  // for the open that follows.
  ASSERT_TRUE(CRegistryKey().OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\y"), true));
  ASSERT_TRUE(key.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\y"), false));
  EXPECT_EQ(key.GetVolatileClass(), 2);
  // A second process creates its keys volatile and stamps nothing.
  CRegistryKey marker;
  ASSERT_TRUE(OpenMarker(marker, RegistryRootKind::kCurrentUserRuntime));
  const pid_t child = fork();
  if (child == 0) {
    CRegistryKey other;
    const bool sound = other.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\z"), true) &&
                       other.GetVolatileClass() == 2 && other.WriteDword(CWideString(u"v"), 1);
    // _exit skips the cleanup inherited from the parent, which the parent still has to do itself.
    _exit(sound ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CWideString text;
  EXPECT_TRUE(marker.ReadText(CWideString(u"PathCreator"), text));
  // Still y: neither the child's path z nor its value v left a trace in the marker.
  EXPECT_EQ(Text(text), u"volatile\\y");
  EXPECT_FALSE(marker.ValueExists(CWideString(u"ValueCreator")));
}

TEST_F(VolatileAreaTest, WhichPathsAreAreas) {
  struct Case {
    const char16_t* subPath;
    bool opens;
    std::int32_t volatileClass;
  };
  // The pass with create runs first, so the second one finds the areas already made. The other
  // paths are refused in both passes: volatile has to be the whole first component, in either
  // letter case and with either slash.
  for (bool create : {true, false}) {
    for (const Case& c : {Case{u"VOLATILE\\Name", true, 2}, Case{u"Volatile/Name", true, 2}, Case{u"volatile", true, 2},
                          Case{u"a\\volatile", false, 0}, Case{u"volatilex", false, 0}, Case{u"a\\involatile\\b", false, 0}}) {
      CRegistryKey key;
      EXPECT_EQ(key.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(c.subPath), create), c.opens)
          << std::string(c.subPath, c.subPath + 4) << create;
      if (c.opens) {
        EXPECT_EQ(key.GetVolatileClass(), c.volatileClass);
      }
    }
  }
  CRegistryKey plain;
  ASSERT_TRUE(plain.OpenCurrentUserRuntime(CWideString(u"Plain"), true));
  EXPECT_EQ(plain.GetVolatileClass(), 0);
}

TEST_F(VolatileAreaTest, HiveNamesReachTheSameAreas) {
  CRegistryKey::AllowMachineWrites();
  const std::u16string base = u"Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\volatile\\byName";
  CRegistryKey byHive;
  ASSERT_TRUE(byHive.Open(CWideString((u"HKEY_LOCAL_MACHINE\\" + base).c_str()), true));
  EXPECT_EQ(byHive.GetVolatileClass(), 1);
  CRegistryKey byRoot;
  // Opened without create, so this succeeds only if the hive name above led to the same key.
  ASSERT_TRUE(byRoot.OpenRoot(RegistryRootKind::kLocalMachineRuntime, CWideString(u"volatile\\byName"), false));
  EXPECT_EQ(byRoot.GetVolatileClass(), 1);
  CRegistryKey marker;
  ASSERT_TRUE(OpenMarker(marker, RegistryRootKind::kLocalMachineRuntime));
  CWideString text;
  EXPECT_TRUE(marker.ReadText(CWideString(u"PathCreator"), text));
  // The marker keeps the path as the creating call gave it, less the hive name: here the full
  // path, while an area made through OpenRoot records only the part below the base path.
  EXPECT_EQ(Text(text), base);

  // Below HKEY_USERS the same path is an ordinary key, and creating it is refused.
  CRegistryKey users;
  EXPECT_FALSE(users.Open(CWideString((u"HKEY_USERS\\" + base).c_str()), true));
  platform::RegistryHandle made = 0;
  ASSERT_EQ(platform::RegistryCreateKey(platform::kHiveUsers, base.c_str(), 0, platform::kKeyRead, &made, nullptr), 0);
  platform::RegistryCloseKey(made);
  ASSERT_TRUE(users.Open(CWideString((u"HKEY_USERS\\" + base).c_str()), false));
  EXPECT_EQ(users.GetVolatileClass(), 0);
}

TEST_F(VolatileAreaTest, AMachineAreaWithoutMachineWritesIsNotStamped) {
  CRegistryKey key;
  ASSERT_TRUE(key.OpenRoot(RegistryRootKind::kLocalMachineRuntime, CWideString(u"volatile\\m"), true));
  EXPECT_EQ(key.GetVolatileClass(), 1);
  CRegistryKey marker;
  ASSERT_TRUE(OpenMarker(marker, RegistryRootKind::kLocalMachineRuntime));
  // The area exists, but its marker holds no values because this test did not call
  // AllowMachineWrites.
  EXPECT_EQ(marker.GetValueCount(), 0u);
}

TEST_F(VolatileAreaTest, LocksOfTheAreas) {
  CRegistryKey::AllowMachineWrites();
  // Keys in the areas of these two root kinds open normally but cannot be locked.
  for (RegistryRootKind kind : {RegistryRootKind::kLocalMachineImagingBoard, RegistryRootKind::kLocalMachineRoot}) {
    CRegistryKey key;
    ASSERT_TRUE(key.OpenRoot(kind, CWideString(u"volatile\\k"), true));
    EXPECT_FALSE(key.LockVolatileArea());
  }
  CRegistryKey closed;
  EXPECT_FALSE(closed.LockVolatileArea());
  EXPECT_FALSE(closed.UnlockVolatileArea());

  CRegistryKey key;
  ASSERT_TRUE(key.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\k"), true));
  EXPECT_FALSE(key.UnlockVolatileArea());
  ASSERT_TRUE(key.LockVolatileArea());
  EXPECT_FALSE(key.LockVolatileArea());  // this key holds it already

  // Both children report through this one pipe, so the waiter's byte has to be read before the
  // holder's is awaited.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t waiter = fork();
  if (waiter == 0) {
    CRegistryKey other;
    const bool locked = other.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\k"), false) &&
                        other.LockVolatileArea();
    // The byte is sent even when the lock failed, so the parent need not wait out its time limit;
    // the exit status tells success from failure.
    if (write(ready[1], "x", 1) != 1) _exit(2);
    _exit(locked && other.UnlockVolatileArea() ? 0 : 1);
  }
  EXPECT_FALSE(ByteArrives(ready[0], 300));  // it waits
  EXPECT_TRUE(key.UnlockVolatileArea());
  EXPECT_TRUE(ByteArrives(ready[0], 10000));
  int status = 0;
  ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // An owner that ends without unlocking leaves the lock to the next.
  const pid_t holder = fork();
  if (holder == 0) {
    CRegistryKey other;
    // The byte goes out only once the lock is held, so the parent does not kill the child too
    // early.
    if (!other.OpenRoot(RegistryRootKind::kCurrentUserRuntime, CWideString(u"volatile\\k"), false) ||
        !other.LockVolatileArea() || write(ready[1], "x", 1) != 1) {
      _exit(1);
    }
    pause();
    _exit(0);
  }
  ASSERT_TRUE(ByteArrives(ready[0], 10000));
  // SIGKILL cannot be caught, so no destructor or exit handler of the child gets to unlock.
  kill(holder, SIGKILL);
  // Reaping the child first makes sure that it is gone when the lock is tried.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(key.LockVolatileArea());
  EXPECT_TRUE(key.UnlockVolatileArea());
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
