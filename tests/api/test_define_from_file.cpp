// The definition of a model from a DXF file or block through ZkelDefineFromFile: the twin's checks
// (one case per message) and the worker on both paths.
#include "support/dxf_texts.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/control_inquire_support.h"
#include "api/file_dialog.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::OnBothPaths;
using zkeltest::Path;
using Report = std::pair<zor::ZorInt64, std::string>;

// One drawing serves both ways in: WriteFile puts it on disk for Z_DEFAULT, and Z_MEMORY takes the
// characters themselves.
constexpr const char* kDxfText = zkeltest::kDxfLinesAndCircle;
// A drawing with no entity the models use.
const char kEmptyDxf[] = "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n";

// Keeps a list of the drawings a test writes to the temporary directory, so that they go away with
// the test whether it passes or stops at an assertion.
class DefineFromFileTest : public ControlInquireTest {
 protected:
  // The files go first, then the base's own tear-down. A name that is already gone does no harm,
  // since remove only answers false for it.
  void TearDown() override {
    for (const auto& name : m_files) std::filesystem::remove(name);
    ControlInquireTest::TearDown();
  }
  // The name joins the process id and the number of files written so far, so parallel test
  // processes and the second path of one test do not meet in one file: process 4711 writes
  // zkel_dxf_4711_0.dxf, then zkel_dxf_4711_1.dxf.
  std::wstring WriteFile(const char* text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("zkel_dxf_" + std::to_string(::getpid()) + "_" + std::to_string(m_files.size()) + ".dxf");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the caller opens the name. Binary mode keeps each CR LF as written.
    std::ofstream(path, std::ios::binary) << text;
    m_files.push_back(path);
    return path.wstring();
  }
  // Its size is also the counter in the next file name, so taking an entry out during a test could
  // repeat a name.
  std::vector<std::filesystem::path> m_files;
};

// Two definitions in one context, first by name and then from memory, must give four notices: a
// pair for each, in order.
TEST_F(DefineFromFileTest, AFileAndABlockEachAddOneModelAndNotify) {
  OnBothPaths([&](Path) {
    const zor::ZorId context = NewContext();
    const std::wstring file = WriteFile(kDxfText);
    std::vector<zor::ChangeNotice> notices;
    // The observer writes to the local vector through a reference, so it has to be removed before
    // the vector goes. That is done ahead of the first ASSERT, which could leave the lambda early.
    const int token = zor::AddChangeObserver([&](const zor::ChangeNotice& n) { notices.push_back(n); });
    zor::ClearLastError();
    ZkelDefineFromFileW(context, 512, file.c_str(), Z_DEFAULT);
    EXPECT_EQ(TakeReport().first, 0);
    // With Z_MEMORY the argument is the address of narrow text. The cast only satisfies the wide
    // signature, and nothing is converted.
    ZkelDefineFromFileW(context, 512, reinterpret_cast<const wchar_t*>(kDxfText), Z_MEMORY);
    EXPECT_EQ(TakeReport().first, 0);
    zor::RemoveChangeObserver(token);
    EXPECT_EQ(InquireDouble(context, Z_CONTEXT, 302), 2.0);
    ASSERT_EQ(notices.size(), 4u);
    // Notices 0 and 1 belong to the first definition, 2 and 3 to the second. The first of each
    // pair carries the index of the model just added, 0 and then 1.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(notices[2 * i].event, 2049);
      EXPECT_EQ(notices[2 * i].kind, 5);
      EXPECT_EQ(notices[2 * i].index, static_cast<zor::ZorInt64>(i));
      EXPECT_EQ(notices[2 * i + 1].event, 2050);
      EXPECT_EQ(notices[2 * i + 1].index, 0x8000000);
    }
  });
}

// The worker's own answer to a drawing without usable entities is 30003, while the NothingUsable
// case below gets 30004 for the same text from the checks in front of it.
TEST_F(DefineFromFileTest, ADrawingThatGivesNoModelDefinesNothingOnTheDirectPath) {
  zkeltest::ScopedPath direct(Path::Direct);
  const zor::ZorId context = NewContext();
  int notices = 0;
  const int token = zor::AddChangeObserver([&](const zor::ChangeNotice&) { ++notices; });
  zor::ClearLastError();
  ZkelDefineFromFileW(context, 512, reinterpret_cast<const wchar_t*>(kEmptyDxf), Z_MEMORY);
  zor::RemoveChangeObserver(token);
  EXPECT_EQ(TakeReport(), Report(30003, "Unexpected error. Cannot define the model."));
  EXPECT_EQ(InquireDouble(context, Z_CONTEXT, 302), 0.0);
  EXPECT_EQ(notices, 0);
}

// One refused call: what is passed, and the code and message expected back. The name becomes part
// of the test's name, so it must be unique and hold letters and digits only.
struct DefineFromFileCase {
  const char* name;
  zor::ZorInt64 type;
  zor::ZorInt64 controlFlag;
  int source;  // 0: null; 1: a missing file; 2: an empty drawing in memory; 3: a drawing; 4: find busy
  Report report;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const DefineFromFileCase& c, std::ostream* os) { *os << c.name; }

// Each row spoils one thing and keeps the rest valid, so the message can come from one check only.
// NullSource, for example, has a good type and flag and so gets as far as the source.
const DefineFromFileCase kDefineFromFileCases[] = {
    {"TypeNotCad", 513, Z_MEMORY, 3, {30002, "Invalid operation."}},
    {"ControlFlagFive", 512, 5, 3, {30002, "Invalid control flag."}},
    {"NullSource", 512, Z_MEMORY, 0, {30002, "Invalid file."}},
    {"Unreadable", 512, Z_DEFAULT, 1, {30004, "Invalid file."}},
    {"NothingUsable", 512, Z_MEMORY, 2, {30004, "DXF file is empty or contains only unsupported features."}},
    {"FindBusy", 512, Z_MEMORY, 4, {30003, "A ZkelFind() is currently in progress."}},
};

class DefineFromFileCheckTest : public DefineFromFileTest,
                                public ::testing::WithParamInterface<DefineFromFileCase> {};

// Whatever check fails, the new context must still hold nothing afterwards.
TEST_P(DefineFromFileCheckTest, ReportsTheFirstFailedCheckAndDefinesNothing) {
  const DefineFromFileCase& c = GetParam();
  const zor::ZorId context = NewContext();
  // A named variable, because source points into its characters until the call is over.
  const std::wstring missing = (std::filesystem::temp_directory_path() / "zkel_no_such_drawing.dxf").wstring();
  // Sources 3 and 4 both end in the last branch: the busy case passes a good drawing, so only the
  // busy flag can refuse it. The void pointer lets wide names and narrow drawings share one
  // variable.
  const void* source = c.source == 0   ? nullptr
                       : c.source == 1 ? static_cast<const void*>(missing.c_str())
                       : c.source == 2 ? static_cast<const void*>(kEmptyDxf)
                                       : static_cast<const void*>(kDxfText);
  zor::ClearLastError();
  if (c.source == 4) {
    // The flag is up only while this guard lives, so the call has to be made inside the branch.
    const auto busy = Context(context)->MarkFindBusy();
    ZkelDefineFromFileW(context, c.type, static_cast<const wchar_t*>(source), c.controlFlag);
  } else {
    ZkelDefineFromFileW(context, c.type, static_cast<const wchar_t*>(source), c.controlFlag);
  }
  EXPECT_EQ(TakeReport(), c.report);
  EXPECT_EQ(InquireDouble(context, Z_CONTEXT, 302), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Messages, DefineFromFileCheckTest, ::testing::ValuesIn(kDefineFromFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The size the host is told of a block argument of the last recorded call.
zor::ZorInt64 RecordedBlockSize(const std::function<void()>& call) {
  // Emptied first, so that the last recorded call can only come from the function run here.
  zor::ClearRecordedCalls();
  call();
  const auto calls = zor::RecordedCalls();
  // The answer -1 means that no call or no such argument was recorded. It stays apart from 0,
  // which is a real answer for a block that cannot be read.
  if (calls.empty() || calls.back().Argument(3) == nullptr) return -1;
  return calls.back().Argument(3)->count;
}

TEST_F(DefineFromFileTest, ARecordedBlockTellsTheHostTheBytesReadThroughTheEnd) {
  const zor::ZorId context = NewContext();
  const std::string text = kDxfText;
  // The offset just past the end marker: were the last EOF to start at 100, this would be 103.
  const auto throughEof = static_cast<zor::ZorInt64>(text.rfind("EOF") + 3);
  const zor::ZorInt64 whole = RecordedBlockSize(
      [&] { ZkelDefineFromFileW(context, 512, reinterpret_cast<const wchar_t*>(text.c_str()), Z_MEMORY); });
  // The two bounds leave open whether the line end after the marker is counted, but not the
  // terminating zero, which lies beyond text.size().
  EXPECT_GE(whole, throughEof);
  EXPECT_LE(whole, static_cast<zor::ZorInt64>(text.size()));
  // A 0xFF or a 0 byte after the end marker stops the reading there.
  for (const char stop : {'\xFF', '\0'}) {
    // What follows the stop looks like one more entity, so a reading that ran on would give a
    // larger count than the plain text did.
    const std::string stopped = text + stop + "0\r\nLINE\r\n";
    EXPECT_EQ(RecordedBlockSize([&] {
                ZkelDefineFromFileW(context, 512, reinterpret_cast<const wchar_t*>(stopped.c_str()), Z_MEMORY);
              }),
              whole);
  }
  // No end marker here: the call is still recorded, with a block of 0 bytes.
  const char unreadable[] = "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n";
  EXPECT_EQ(RecordedBlockSize(
                [&] { ZkelDefineFromFileW(context, 512, reinterpret_cast<const wchar_t*>(unreadable), Z_MEMORY); }),
            0);
  zor::ClearLastError();
}

}  // namespace

namespace {

// With the setting on the dialog opens (played by a user in the editor's file dialog tests).
TEST_F(DefineFromFileTest, AMissingNameAsksNoDialogWhenInteractiveDialogsAreOff) {
  const zor::ZorId context = NewContext();
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  CWideString name;
  zor::ClearLastError();
  // Asked directly, the selection answers false and leaves no error. The report must come from the
  // definition that got no name.
  EXPECT_FALSE(SelectFileFor(CFileDialogCaller::kDefineFromFile, name));
  EXPECT_EQ(TakeReport(), Report(0, ""));
  zor::ClearRecordedCalls();
  ZkelDefineFromFileW(context, 512, nullptr, Z_DEFAULT);
  // Exactly one error, so the dialog that did not open adds none of its own to the refusal of the
  // null name.
  EXPECT_EQ(zor::ErrorCount(), 1);
  EXPECT_EQ(TakeReport(), Report(30002, "Invalid file."));
  const auto calls = zor::RecordedCalls();
  ASSERT_FALSE(calls.empty());
  // The refused call is recorded too, with its source argument still null.
  EXPECT_EQ(calls.back().Argument(3)->pointer, nullptr);
  EXPECT_EQ(std::u16string(FileDialogText(CFileDialogCaller::kSave).defaultExtension), u"zkv");
  EXPECT_EQ(std::u16string(FileDialogText(CFileDialogCaller::kDefineFromFile).defaultExtension), u"dxf");
}

}  // namespace
