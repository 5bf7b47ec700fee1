// The save, restore and stream entry points of geometric contexts: the twins' checks (one case per
// message) and round trips through the exported functions on both paths.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "api/control_inquire_support.h"
#include "support/non_regular_files.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

// The marker 2^28 as a double, for parameters of that type. The load and restore calls below pass
// it as the version, where the check demands Z_DEFAULT.
constexpr double kDef = 268435456.0;

// Builds a name but creates no file. The process id keeps test processes running side by side
// apart, and the serial number keeps calls within one process apart: process 1234 asking twice for
// "round" gets endings round_1234_0.zkv and round_1234_1.zkv.
std::wstring TempName(const char* stem) {
  static std::atomic<int> serial{0};
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string("zkel_stream_") + stem + "_" + std::to_string(::getpid()) + "_" +
                     std::to_string(serial++) + ".zkv");
  return path.wstring();
}

class StreamEntryTest : public ControlInquireTest {
 protected:
  // Removing a file that is not there is no error, so names that a test asked for but never wrote
  // need no special case.
  void TearDown() override {
    for (const auto& name : m_files) std::filesystem::remove(std::filesystem::path(name));
    ControlInquireTest::TearDown();
  }
  // The name is noted before a file exists, so a test that stops halfway still gets its file
  // removed. The result is a copy and stays valid when m_files grows.
  std::wstring File(const char* stem) {
    m_files.push_back(TempName(stem));
    return m_files.back();
  }
  // A context with a circle model and settings on the context and on the model.
  zor::ZorId Sample(zor::ZorInt64 kind = Z_GEOMETRIC) {
    const CKeepPath keep;
    const zor::ZorId id = NewContext(kind);
    // ExpectSameAsSample reads back the speed 3 and the acceptance 65 set here, so change the two
    // methods together.
    ZkelDefineDouble(id, Z_CIRCLE, kDef, 30, 0, kDef, kDef);
    ZkelControlDouble(id, Z_CONTEXT, Z_SPEED, 3);
    ZkelControlDouble(id, 0, Z_ACCEPTANCE, 65);
    return id;
  }
  // The ASSERT leaves this helper only. With a zero identifier the inquiries are skipped, but the
  // calling test runs on.
  void ExpectSameAsSample(zor::ZorId id) {
    ASSERT_NE(id, 0);
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, 302), 1.0);
    EXPECT_EQ(InquireDouble(id, Z_CONTEXT, Z_SPEED), 3.0);
    EXPECT_EQ(InquireDouble(id, 0, Z_ACCEPTANCE), 65.0);
  }
  // The context saved to a block of the size its inquiry answers.
  static std::vector<unsigned char> Saved(zor::ZorId context, zor::ZorInt64* size) {
    // The stream call takes the address of an identifier, so it gets a copy and the caller's value
    // cannot change.
    zor::ZorId target = context;
    ZkelStreamW(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDef, Z_DEFAULT, &target, size);
    EXPECT_GT(*size, 0);
    // A failed EXPECT does not stop the test, so the size is raised to at least 1: a negative
    // answer would otherwise become a huge unsigned length, and zero would give an empty block.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::max<zor::ZorInt64>(*size, 1)));
    // The block travels in the file name parameter, and Z_MEMORY marks it as memory. No length
    // goes with it, so the block must already have the size that the inquiry answered.
    ZkelSaveW(reinterpret_cast<const wchar_t*>(block.data()), context, Z_MEMORY);
    return block;
  }
  // Puts the identifier on the fixture's object list and hands it back, so that it can wrap a
  // restore call directly. Zero, the result of a failed restore, is not listed.
  zor::ZorId Keep(zor::ZorId id) {
    if (id != 0) m_objects.push_back(id);
    return id;
  }
  std::vector<std::wstring> m_files;
};

// ---- The twins' checks -------------------------------------------------------------------------

struct StreamCheckCase {
  const char* name;
  zor::ZorInt64 operation;
  zor::ZorInt64 streamType;
  double version;
  zor::ZorInt64 controlFlag;
  int pointer;  // 0: null; 1: a block
  int id;       // 0: null pointer; 1: a context; 2: an image buffer
  // The expected error text, or null when the call must succeed.
  const char* message;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const StreamCheckCase& c, std::ostream* os) { *os << c.name; }

// The rows for 10.2 and 10.3 mark the upper end of the versions: the first must succeed and is the
// one row without a message, the second must be refused. The load and restore rows name versions
// 7.0 and 10.0 and expect the message about Z_DEFAULT, not the one about an invalid version.
const StreamCheckCase kStreamChecks[] = {
    {"OperationThree", 3, Z_MEMORY, kDef, Z_DEFAULT, 1, 1, "Invalid operation."},
    {"StreamTypeSeven", Z_SAVE, 7, kDef, Z_DEFAULT, 1, 1, "Invalid stream type."},
    {"ControlFlagFive", Z_SAVE, Z_MEMORY, kDef, 5, 1, 1, "Invalid control flag."},
    {"SizeWithAPointer", Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDef, Z_DEFAULT, 1, 1,
     "Memory or FileName pointer must be Z_NULL when operation is Z_INQUIRE_SIZE_BYTE"},
    {"NullFile", Z_SAVE, Z_FILE, kDef, Z_DEFAULT, 0, 1, "Invalid file."},
    {"NullBlock", Z_SAVE, Z_MEMORY, kDef, Z_DEFAULT, 0, 1, "Invalid memory pointer."},
    {"NullIdPointer", Z_SAVE, Z_MEMORY, kDef, Z_DEFAULT, 1, 0, "Invalid Id pointer."},
    {"SavingAnImage", Z_SAVE, Z_MEMORY, kDef, Z_DEFAULT, 1, 2, "Invalid kelvor Id."},
    {"VersionTenPointTwo", Z_INQUIRE_SIZE_BYTE, Z_MEMORY, 10.2, Z_DEFAULT, 0, 1, nullptr},
    {"VersionTenPointThree", Z_INQUIRE_SIZE_BYTE, Z_MEMORY, 10.3, Z_DEFAULT, 0, 1, "Invalid stream version."},
    {"VersionBelowSeven", Z_SAVE, Z_MEMORY, 6.9, Z_DEFAULT, 1, 1, "Invalid stream version."},
    {"LoadWithSeven", Z_LOAD, Z_MEMORY, 7.0, Z_DEFAULT, 1, 1,
     "Version must be set to Z_DEFAULT for load or restore operation."},
    {"RestoreWithTen", Z_RESTORE, Z_MEMORY, 10.0, Z_DEFAULT, 1, 1,
     "Version must be set to Z_DEFAULT for load or restore operation."},
};

class StreamCheckTest : public StreamEntryTest, public ::testing::WithParamInterface<StreamCheckCase> {};

TEST_P(StreamCheckTest, ReportsTheFirstFailedCheckAndChangesNothing) {
  const StreamCheckCase& c = GetParam();
  const zor::ZorId context = Sample();
  // A live identifier of the wrong kind, so that the check on the kind fails and not one on
  // existence. It is not on the fixture's list and is freed at the end of the test.
  const zor::ZorId image = zor::AllocateBandBuffer(zor::kDefaultSystem, 1, 32, 32, zor::kTypeUnsigned8,
                                                   zor::kAttributeImage);
  // The fill byte 0xA5 shows a write to the block, as the -1 in size shows that the work behind
  // the checks was reached.
  std::vector<unsigned char> block(1 << 16, 0xA5);
  // With id 0 the call gets a null pointer, yet target still holds the context, so the comparison
  // after the call holds for those rows too.
  zor::ZorId target = c.id == 2 ? image : context;
  zor::ZorInt64 size = -1;
  zor::ClearLastError();
  ZkelStreamW(c.pointer != 0 ? reinterpret_cast<const wchar_t*>(block.data()) : nullptr, zor::kDefaultSystem,
              c.operation, c.streamType, c.version, c.controlFlag, c.id == 0 ? nullptr : &target, &size);
  const Report report = TakeReport();
  // The accepted row is a size inquiry, so success shows in a positive size and no report.
  if (c.message == nullptr) {
    EXPECT_EQ(report.first, 0) << report.second;
    EXPECT_GT(size, 0);
  } else {
    EXPECT_EQ(report, Report(30002, c.message));
    EXPECT_EQ(size, -1) << "the worker ran";
    EXPECT_EQ(block[0], 0xA5) << "the block was written";
  }
  // A restore's output identifier is cleared before the call.
  EXPECT_EQ(target, c.operation == Z_RESTORE ? 0 : c.id == 2 ? image : context);
  // The context must be intact in all rows, also in the one that passed the image instead.
  ExpectSameAsSample(context);
  zor::FreeBuffer(image);
}

// The name becomes part of the test's name, so each row needs a unique one made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Messages, StreamCheckTest, ::testing::ValuesIn(kStreamChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamEntryTest, SaveAndRestoreTwinsCheckTheFlagAndTheSource) {
  const zor::ZorId context = Sample();
  std::vector<unsigned char> block(1 << 16, 0xA5);
  // Counted once the sample exists, so that a host object left by one of the refused restores
  // shows as a difference.
  const long objects = zor::LiveObjectCount();
  const std::wstring file = File("flag");  // with a control flag that is no block the name is text
  ZkelSaveW(file.c_str(), context, 5);
  EXPECT_EQ(TakeReport(), Report(30002, "Invalid control flag."));
  // The save entry point answers a null block with "Invalid file.", whereas ZkelStreamW in the
  // table above says "Invalid memory pointer." for the same mistake.
  ZkelSaveW(nullptr, context, Z_MEMORY);
  EXPECT_EQ(TakeReport(), Report(30002, "Invalid file."));
  EXPECT_EQ(block[0], 0xA5);
  zor::ZorId id = 77;
  EXPECT_EQ(ZkelRestoreW(file.c_str(), zor::kDefaultSystem, 5, &id), 0);
  EXPECT_EQ(TakeReport(), Report(30002, "Invalid control flag."));
  EXPECT_EQ(ZkelRestoreW(nullptr, zor::kDefaultSystem, Z_MEMORY, &id), 0);
  EXPECT_EQ(TakeReport(), Report(30002, "Invalid file."));
  EXPECT_EQ(zor::LiveObjectCount(), objects);
  // The save with the bad flag must stop before it creates the file.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file)));
}

// ---- Round trips -------------------------------------------------------------------------------

TEST_F(StreamEntryTest, ContextsRoundTripThroughFilesAndBlocksOnBothPaths) {
  OnBothPaths([&](Path) {
    const zor::ZorId context = Sample();
    // Each run of the body gets a new name, so the second path cannot pass by reading the file
    // that the first one wrote.
    const std::wstring file = File("round");
    zor::ClearLastError();
    ZkelSaveW(file.c_str(), context, Z_DEFAULT);
    ASSERT_EQ(TakeReport().first, 0);
    zor::ZorId fromFile = 0;
    // The result is kept for cleanup, while the checks below use the identifier written through
    // the pointer, so both ways of answering are exercised.
    Keep(ZkelRestoreW(file.c_str(), zor::kDefaultSystem, Z_DEFAULT, &fromFile));
    EXPECT_EQ(TakeReport().first, 0);
    ExpectSameAsSample(fromFile);
    ASSERT_NE(zor::RestoreSourceName(fromFile), nullptr);
    EXPECT_EQ(zor::ToUtf8(zor::RestoreSourceName(fromFile)), std::filesystem::path(file).string());

    zor::ZorId target = context;
    zor::ZorInt64 size = 0;
    ZkelStreamW(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDef, Z_DEFAULT, &target, &size);
    ASSERT_GT(size, 0);
    // Allocated without slack: the save below has exactly the room that the inquiry promised.
    std::vector<unsigned char> block(static_cast<std::size_t>(size));
    zor::ZorInt64 written = 0;
    ZkelStreamW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, kDef,
                Z_DEFAULT, &target, &written);
    // The inquiry's answer must be the exact length and not just an upper bound.
    EXPECT_EQ(written, size);
    EXPECT_EQ(TakeReport().first, 0);

    zor::ZorId fromBlock = 0;
    Keep(ZkelRestoreW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_MEMORY, &fromBlock));
    ExpectSameAsSample(fromBlock);
    EXPECT_EQ(zor::RestoreSourceName(fromBlock), nullptr) << "a block names no file";

    zor::ZorId streamed = 0;
    zor::ZorInt64 read = 0;
    ZkelStreamW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_RESTORE, Z_MEMORY, kDef,
                Z_DEFAULT, &streamed, &read);
    // ZkelStreamW gives the new identifier through its pointer alone, so it is listed for cleanup
    // in a separate step.
    Keep(streamed);
    ExpectSameAsSample(streamed);
    // A restore reports the bytes it consumed, which must match the bytes saved.
    EXPECT_EQ(read, size);
    EXPECT_EQ(TakeReport().first, 0);
  });
}

TEST_F(StreamEntryTest, AControlledContextComesBackControlled) {
  OnBothPaths([&](Path) {
    // The restore call has no parameter for the kind of context, so the controlled type checked at
    // the end can come only from the block.
    const zor::ZorId context = Sample(Z_GEOMETRIC_CONTROLLED);
    std::vector<unsigned char> block(1 << 16);
    ZkelSaveW(reinterpret_cast<const wchar_t*>(block.data()), context, Z_MEMORY);
    const zor::ZorId restored =
        Keep(ZkelRestoreW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_MEMORY, nullptr));
    ExpectSameAsSample(restored);
    EXPECT_EQ(zor::InquireObjectType(restored), 0x24000008);
  });
}

// A context that records the stream type its size inquiry was given.
class CSizeAskingContext : public CGeoContext {
 public:
  // Built on the default system; the test below puts it in the place of a context that already has
  // an identifier.
  CSizeAskingContext() : CGeoContext(zor::kDefaultSystem) {}
  // Notes the stream type and then passes the call on, so the inquiry still gets a real size.
  std::int64_t Save(const void* destination, std::int64_t streamType, double version) override {
    asked.push_back(streamType);
    return CGeoContext::Save(destination, streamType, version);
  }
  std::vector<std::int64_t> asked;
};

TEST_F(StreamEntryTest, TheSizeInquiryWithCalibrationsAsksForTheirStreamType) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    auto* fresh = new CSizeAskingContext();
    // The old object must be fetched before the swap, since afterwards the identifier leads to the
    // new one. It is deleted after the swap, so the identifier never leads to a deleted object.
    CGeoContext* old = Context(id);
    zor::ReplaceObject(0, id, fresh);
    delete old;
    zor::ZorId target = id;
    zor::ZorInt64 size = 0;
    ZkelStreamW(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDef, 0x20000, &target, &size);
    // Comparing whole lists also demands that one inquiry calls Save exactly once. The expected
    // type contains the 0x20000 passed as control flag: 0x20000 + 0x13C5 = 0x213C5.
    EXPECT_EQ(fresh->asked, std::vector<std::int64_t>{0x213C5});
    EXPECT_GT(size, 0);
  });
}

// ---- Load --------------------------------------------------------------------------------------

TEST_F(StreamEntryTest, LoadingAControlledStreamReplacesTheContextAndNotifies) {
  OnBothPaths([&](Path) {
    const zor::ZorId controlled = Sample(Z_GEOMETRIC_CONTROLLED);
    std::vector<unsigned char> block(1 << 16);
    ZkelSaveW(reinterpret_cast<const wchar_t*>(block.data()), controlled, Z_MEMORY);
    zor::ZorId target;
    {
      // The inner block ends this guard before the load, which is the call under test.
      const CKeepPath keep;
      target = NewContext();
    }
    // The load receives the address of target and could change it, so the original identifier is
    // kept for comparison.
    const zor::ZorId id = target;
    std::vector<zor::ChangeNotice> notices;
    // Registered after the set-up, so the notices come from the load alone.
    const int token = zor::AddChangeObserver([&](const zor::ChangeNotice& n) { notices.push_back(n); });
    zor::ZorInt64 size = 0;
    ZkelStreamW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_LOAD, Z_MEMORY, kDef,
                Z_DEFAULT, &target, &size);
    // Removed before the checks: the observer holds a reference to the local list, and a failed
    // ASSERT would leave the body with the observer still registered.
    zor::RemoveChangeObserver(token);
    EXPECT_EQ(TakeReport().first, 0);
    EXPECT_EQ(target, id);
    // The identifier stays the same while the object behind it takes the controlled type of the
    // stream.
    EXPECT_EQ(zor::InquireObjectType(id), 0x24000008);
    EXPECT_GT(size, 0);
    ExpectSameAsSample(id);
    // An ASSERT, because the lines below index both entries. Their order matters too: event 2049
    // comes before 2050.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].event, 2049);
    EXPECT_EQ(notices[0].kind, 2147);
    EXPECT_EQ(notices[0].index, -1);
    EXPECT_EQ(notices[1].event, 2050);
    EXPECT_EQ(notices[1].kind, 4);
    EXPECT_EQ(notices[1].index, 0x8000000);
    EXPECT_EQ(notices[1].value1, -1);
  });
}

TEST_F(StreamEntryTest, AGeometricStreamDoesNotLoadIntoACircleContextAndACorruptOneChangesNothing) {
  OnBothPaths([&](Path) {
    const zor::ZorId context = Sample();
    std::vector<unsigned char> block(1 << 16);
    ZkelSaveW(reinterpret_cast<const wchar_t*>(block.data()), context, Z_MEMORY);
    zor::ZorId circle;
    {
      const CKeepPath keep;
      circle = NewContext(0x10000);
    }
    zor::ZorId target = circle;
    ZkelStreamW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_LOAD, Z_MEMORY, kDef,
                Z_DEFAULT, &target, nullptr);
    // The refusal carries 30003, not the 30002 of the parameter checks: it depends on the type
    // found in the stream.
    EXPECT_EQ(TakeReport(),
              Report(30003, "When using Z_LOAD, the stream's object type must be the same as the current object type."));
    EXPECT_EQ(zor::InquireObjectType(circle), 0x24000020);

    zor::ZorId other;
    {
      const CKeepPath keep;
      other = Sample();
      // The saved stream holds speed 3. Setting 1 here makes a partly applied load visible, since
      // it would bring the 3 back.
      ZkelControlDouble(other, Z_CONTEXT, Z_SPEED, 1);
    }
    void* before = zor::InquireObjectPointer(other);
    // Keep the head (the probe still reads the kind) and damage the rest.
    for (std::size_t i = 200; i < block.size(); ++i) block[i] ^= 0x5A;
    target = other;
    ZkelStreamW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_LOAD, Z_MEMORY, kDef,
                Z_DEFAULT, &target, nullptr);
    // Damage may be noticed at different points of the reading, so no particular code is expected.
    EXPECT_NE(TakeReport().first, 0);
    // The same address shows that the failed load did not swap the object behind the identifier.
    EXPECT_EQ(zor::InquireObjectPointer(other), before);
    EXPECT_EQ(InquireDouble(other, Z_CONTEXT, Z_SPEED), 1.0);
  });
}

// ---- Failed restores ---------------------------------------------------------------------------

TEST_F(StreamEntryTest, FailedRestoresLeaveNoIdentifier) {
  OnBothPaths([&](Path) {
    const zor::ZorId context = Sample();
    std::vector<unsigned char> block(1 << 16);
    ZkelSaveW(reinterpret_cast<const wchar_t*>(block.data()), context, Z_MEMORY);
    zor::ZorId target = context;
    zor::ZorInt64 size = 0;
    ZkelStreamW(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDef, Z_DEFAULT, &target, &size);
    // Taken after the sample exists and before the first failing restore, so it covers both
    // failures below.
    const long objects = zor::LiveObjectCount();

    const std::wstring missing = File("missing");
    // Starts at a value other than zero, so the check for 0 proves that the failed call cleared
    // it.
    zor::ZorId id = 5;
    EXPECT_EQ(ZkelRestoreW(missing.c_str(), zor::kDefaultSystem, Z_DEFAULT, &id), 0);
    EXPECT_EQ(TakeReport(), Report(30002, "Invalid file."));
    EXPECT_EQ(id, 0);

    // The stream cut short after its head: the probe reads the kind, the restore fails.
    std::vector<unsigned char> cut(block.begin(), block.begin() + size);
    // Zeroes the second half but keeps the length: of 3000 bytes, 1500 to 2999 become 0. The
    // reader still has the full block to read from.
    for (std::size_t i = static_cast<std::size_t>(size) / 2; i < cut.size(); ++i) cut[i] = 0;
    id = 5;
    ZkelStreamW(reinterpret_cast<const wchar_t*>(cut.data()), zor::kDefaultSystem, Z_RESTORE, Z_MEMORY, kDef,
                Z_DEFAULT, &id, nullptr);
    const Report report = TakeReport();
    // The failure may surface in either of two reports, and both are accepted. What is fixed is
    // that no identifier and no host object remain.
    if (report.first == 30003) {
      EXPECT_EQ(report.second, "Cannot restore the search context.");
    } else {
      EXPECT_EQ(report, Report(30002, "Invalid file."));
    }
    EXPECT_EQ(id, 0);
    EXPECT_EQ(zor::LiveObjectCount(), objects) << "a host object was left behind";
  });
}

// Every way to save a context to a file.
struct FileSave {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*save)(const std::string& path, zor::ZorId context);
};
const FileSave kFileSaves[] = {
    {"ZkelSaveW", [](const std::string& path, zor::ZorId context) {
       // Copies one char to one wchar_t, so the paths given here must be plain ASCII.
       const std::wstring wide(path.begin(), path.end());
       ZkelSaveW(wide.c_str(), context, Z_DEFAULT);
     }},
    {"ZkelSaveA", [](const std::string& path, zor::ZorId context) { ZkelSaveA(path.c_str(), context, Z_DEFAULT); }},
    {"ZkelStreamW", [](const std::string& path, zor::ZorId context) {
       const std::wstring wide(path.begin(), path.end());
       // The stream call needs the address of an identifier, so it gets a local copy.
       zor::ZorId id = context;
       ZkelStreamW(wide.c_str(), zor::kDefaultSystem, Z_SAVE, Z_FILE, kDef, Z_DEFAULT, &id, nullptr);
     }},
    {"ZkelStreamA", [](const std::string& path, zor::ZorId context) {
       zor::ZorId id = context;
       ZkelStreamA(path.c_str(), zor::kDefaultSystem, Z_SAVE, Z_FILE, kDef, Z_DEFAULT, &id, nullptr);
     }},
};

// A save never replaces a FIFO, a device, a directory or a link to one of them: a geometric
// context reports as a reader does, a circle context with its own file error, and what was there
// stays, with no partial file beside it.
TEST_F(StreamEntryTest, SavesRefuseSpecialFilesAndLeaveThemAsTheyWere) {
  // Made once for both paths: the second run and each further call need the entries that the
  // earlier saves left in place.
  zkeltest::SpecialFiles special;
  if (!special.DeviceMade()) std::printf("(no character device: the process may not make one)\n");
  OnBothPaths([&](Path) {
    const zor::ZorId geometric = Sample();
    zor::ZorId circle = 0;
    ZkelAlloc(zor::kDefaultSystem, 0x10000, Z_DEFAULT, &circle);
    Keep(circle);
    for (const zor::ZorId context : {geometric, circle}) {
      for (const FileSave& call : kFileSaves) {
        for (const auto& entry : special.Entries()) {
          SCOPED_TRACE(std::string(call.name) + (context == circle ? " of a circle context" : "") + " to a " +
                       entry.kind);
          // A report left from the previous entry would otherwise count as this save's refusal.
          zor::ClearLastError();
          call.save(entry.path, context);
          const Report report = TakeReport();
          if (context == geometric) {
            // An error from opening the file, 30004, differs from the 30002 with the same text
            // that a null name gives.
            EXPECT_EQ(report, Report(30004, "Invalid file."));
          } else {
            EXPECT_NE(report.first, 0);
          }
          EXPECT_EQ(zkeltest::SpecialFiles::TypeAt(entry.path), entry.type);
          // The partial file would carry the target's name plus ".part~"; type 0 means that
          // nothing exists there.
          EXPECT_EQ(zkeltest::SpecialFiles::TypeAt(entry.path + ".part~"), 0u);
        }
      }
    }
    for (const FileSave& call : kFileSaves) {  // an empty name: no partial file in the working folder
      SCOPED_TRACE(std::string(call.name) + " to an empty name");
      call.save("", geometric);
      EXPECT_EQ(TakeReport(), Report(30004, "Invalid file."));
      EXPECT_EQ(zkeltest::SpecialFiles::TypeAt(".part~"), 0u);
    }
  });
}

// A save through a symbolic link (absolute, relative, a chain, or one whose target is still
// missing) replaces the file at the end of the links and keeps the links.
TEST_F(StreamEntryTest, SavesWriteThroughSymbolicLinks) {
  zkeltest::SpecialFiles folder;
  ASSERT_EQ(::mkdir(folder.Path("sub").c_str(), 0700), 0);
  struct Link {
    const char* name;
    std::string link;
    std::string pointsTo;
    std::string target;
  };
  // The field pointsTo is the text stored in the link, and target is where the file must end up. A
  // relative text counts from the link's own folder. In the chain, chain.zkv leads to
  // absolute.zkv, which leads to real.zkv, so both of these rows share one target.
  const Link links[] = {
      {"absolute", folder.Path("absolute.zkv"), folder.Path("real.zkv"), folder.Path("real.zkv")},
      {"relative into a folder", folder.Path("relative.zkv"), "sub/real.zkv", folder.Path("sub/real.zkv")},
      {"chain", folder.Path("chain.zkv"), "absolute.zkv", folder.Path("real.zkv")},
      {"dangling", folder.Path("dangling.zkv"), "sub/new.zkv", folder.Path("sub/new.zkv")},
  };
  // A link can be made to a name that does not exist, which is how the dangling row works.
  for (const Link& link : links) ASSERT_EQ(::symlink(link.pointsTo.c_str(), link.link.c_str()), 0) << link.name;
  OnBothPaths([&](Path) {
    const zor::ZorId context = Sample();
    for (const FileSave& call : kFileSaves) {
      for (const Link& link : links) {
        SCOPED_TRACE(std::string(call.name) + " through a link: " + link.name);
        // Removed before each save, so the regular file found afterwards was written by this call.
        // Without this, the file from the absolute row would hide a failure in the chain row,
        // which has the same target.
        std::filesystem::remove(link.target);
        zor::ClearLastError();
        call.save(link.link, context);
        EXPECT_EQ(TakeReport().first, 0);
        // The link itself must survive; a save that renamed its partial file over the link would
        // leave a regular file here.
        EXPECT_EQ(zkeltest::SpecialFiles::TypeAt(link.link), static_cast<mode_t>(S_IFLNK));
        EXPECT_EQ(zkeltest::SpecialFiles::TypeAt(link.target), static_cast<mode_t>(S_IFREG));
        EXPECT_EQ(zkeltest::SpecialFiles::TypeAt(link.target + ".part~"), 0u);
        const std::wstring wide(link.link.begin(), link.link.end());
        zor::ZorId restored = 0;
        // Reads through the link again, which shows that it leads to the content just saved.
        Keep(ZkelRestoreW(wide.c_str(), zor::kDefaultSystem, Z_DEFAULT, &restored));
        ExpectSameAsSample(restored);
      }
    }
  });
}

}  // namespace

namespace {

// ---- Recorded sizes ----------------------------------------------------------------------------

TEST_F(StreamEntryTest, ARecordedRestoreTellsTheHostTheSizeOfTheBlock) {
  const zor::ZorId context = Sample();
  zor::ZorInt64 size = 0;
  std::vector<unsigned char> block = Saved(context, &size);
  std::vector<unsigned char> garbage(4096, 0x3C);
  // The garbage row expects 0, since no stream size can be read from those bytes.
  for (const auto& [name, bytes, expected] :
       {std::tuple<const char*, unsigned char*, zor::ZorInt64>{"saved", block.data(), size},
        {"garbage", garbage.data(), 0}}) {
    SCOPED_TRACE(name);
    // Cleared so that the last recorded call is the restore and not one from the set-up.
    zor::ClearRecordedCalls();
    Keep(ZkelRestoreW(reinterpret_cast<const wchar_t*>(bytes), zor::kDefaultSystem, Z_MEMORY, nullptr));
    // The garbage restore may leave an error, which is not the subject here and must not reach the
    // next round.
    zor::ClearLastError();
    const auto calls = zor::RecordedCalls();
    ASSERT_FALSE(calls.empty());
    // Arguments count from one, so this is the restore's first parameter, the block.
    const zor::RecordedArgument* argument = calls.back().Argument(1);
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->count, expected);
  }
}

}  // namespace

namespace {

TEST_F(StreamEntryTest, AStreamOfAnObjectLivingElsewhereTellsTheHostItsSize) {
  const zor::ZorId context = Sample();
  zor::ZorId target = context;
  zor::ZorInt64 size = 0;
  std::vector<unsigned char> block = Saved(context, &size);
  std::vector<unsigned char> garbage(4096, 0x3C);
  // Makes one stream call and returns its recorded first argument by value, since the list of
  // calls dies with the lambda. If nothing was recorded, an empty argument avoids reading the end
  // of an empty list.
  auto recorded = [&](unsigned char* bytes, zor::ZorInt64 operation) {
    zor::ClearRecordedCalls();
    zor::ZorInt64 ignored = 0;
    ZkelStreamW(reinterpret_cast<const wchar_t*>(bytes), zor::kDefaultSystem, operation, Z_MEMORY, kDef, Z_DEFAULT,
                &target, &ignored);
    zor::ClearLastError();
    const auto calls = zor::RecordedCalls();
    EXPECT_FALSE(calls.empty());
    return calls.empty() ? zor::RecordedArgument{} : *calls.back().Argument(1);
  };
  // Local objects: size 0, the pointer kept.
  zor::RecordedArgument argument = recorded(block.data(), Z_SAVE);
  EXPECT_EQ(argument.count, 0);
  EXPECT_EQ(argument.pointer, block.data());

  // From here on the context counts as living elsewhere, so the host must be told how many bytes
  // go with the pointer.
  ASSERT_TRUE(zor::testing::MarkNotLocal(context, true));
  argument = recorded(block.data(), Z_SAVE);
  EXPECT_EQ(argument.count, size);
  EXPECT_EQ(argument.pointer, block.data());
  // A save gets its length from the object, a load from the stream itself; both must give the same
  // size for this block.
  argument = recorded(block.data(), Z_LOAD);
  EXPECT_EQ(argument.count, size);
  argument = recorded(garbage.data(), Z_LOAD);
  EXPECT_EQ(argument.count, 0);
  // When no size can be read, the pointer is withheld too, unlike the local case, where size 0
  // comes with the pointer kept.
  EXPECT_EQ(argument.pointer, nullptr);
  // The mark is taken off before the values are read and the fixture cleans up. The sample must
  // still be intact: the first load brought the same values and the garbage must change nothing.
  EXPECT_TRUE(zor::testing::MarkNotLocal(target, false));
  ExpectSameAsSample(target);
}

}  // namespace

namespace {

TEST_F(StreamEntryTest, TheRestoreTwinRefusesAnUnsupportedSystemWhateverTheChecking) {
  const zor::ZorId context = Sample();
  zor::ZorInt64 size = 0;
  // Saved before the answers are forced, so the block is a good stream and the refusal can come
  // only from the system.
  std::vector<unsigned char> block = Saved(context, &size);
  zor::testing::ForceApplicationAnswer(15006, 4);
  zor::testing::ForceSystemAnswer(zor::kSystemType, 1001);
  // With checking off the ordinary parameter checks are out of play, yet this refusal must still
  // come with the same report.
  for (const bool checking : {true, false}) {
    SCOPED_TRACE(checking);
    zor::SetParameterChecking(checking);
    const long objects = zor::LiveObjectCount();
    zor::ZorId id = 9;
    zor::ClearLastError();
    EXPECT_EQ(ZkelRestoreW(reinterpret_cast<const wchar_t*>(block.data()), zor::kDefaultSystem, Z_MEMORY, &id), 0);
    EXPECT_EQ(TakeReport(), Report(30002, "Operation is not supported on the requested system."));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(zor::LiveObjectCount(), objects);
  }
  // The checking switch and the forced answers outlast the test, so they are put back. The loop
  // uses EXPECT and not ASSERT, so a failed comparison still reaches these lines.
  zor::SetParameterChecking(true);
  zor::testing::ClearForcedSystemAnswers();
  zor::testing::ForceApplicationAnswer(15006, 0);
}

}  // namespace
