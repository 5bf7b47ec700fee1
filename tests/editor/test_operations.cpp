// The operations pane of the "Models Context" window played by a user: the two buttons follow
// the context, the window kind and a running find; a find runs in a worker that reports to the
// main view with six messages in a fixed order, also when the target is too small or the stop
// came before the find began; OK, Cancel and Escape keep the window while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "test_layout_fixture.h"

namespace {

using zkeltest::CMessageLog;
using zkeltest::ContextWindowTest;
using zkeltest::kDef;
using zkeltest::UiDriver;

// Drives the context window from the test's thread while the editor's thread and a find worker
// run, and compares what the main view receives with this order. The find tests hook a CMessageLog
// before they click Find, because the first message can arrive at once. The log's callback
// examines buttons, overlay and document in the middle of a find; afterwards the editor's state is
// read through InEditorThread, and the window is closed only once OK is enabled again.
const std::vector<zwin::UINT> kMessageOrder = {kOperationStartedMessage, kEntryPreparedMessage, kFindStartingMessage,
                                               kFindDoneMessage,         kEntryDoneMessage,     kOperationEndedMessage};

class OperationsTest : public ContextWindowTest {
 protected:
  // Presses a button of the operations pane as its click does, in the editor's thread.
  static void Press(int id) {
    auto* layout = dynamic_cast<CLayoutManager*>(GetInteractiveApp()->dialog->MainView());
    // SendMessageW returns only after the pane has handled the command, so a stop pressed from the
    // log's callback is in place before the callback goes on.
    zwin::SendMessageW(layout->OperationsPane()->m_hWnd, zwin::WM_COMMAND, zwin::MAKEWPARAM(id, zwin::BN_CLICKED),
                       reinterpret_cast<zwin::LPARAM>(zwin::GetDlgItem(layout->OperationsPane()->m_hWnd, id)));
  }
  // The local is captured by reference and read right after the call, so this relies on
  // InEditorThread returning only once the lambda has run.
  bool Running() {
    bool running = false;
    InEditorThread([&] { running = GetInteractiveApp()->operationRunning.load() != 0; });
    return running;
  }
};

// The find worker's tests (run under the thread checker).
class OperationsTaskTest : public OperationsTest {};

TEST_F(OperationsTest, ButtonsFollowTheContextAndTheWindow) {
  // Find is enabled only in the row that is preprocessed and not an inquire window; the inquire
  // row shows that a preprocessed context alone does not enable either button.
  struct Case {
    const char* name;
    bool inquire, empty, preprocessed;
    bool preprocessEnabled;
    const char16_t* preprocessText;
    bool findEnabled;
  } cases[] = {
      {"not preprocessed", false, false, false, true, u"* Preprocess *", false},
      {"preprocessed", false, false, true, true, u"UnPreprocess", true},
      {"empty context", false, true, false, false, u"* Preprocess *", false},
      {"inquire window", true, false, true, false, u"* Preprocess *", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share context_, so each one sets the preprocessing state again instead of
    // inheriting it from the case before.
    ZkelPreprocess(context_, c.preprocessed ? Z_DEFAULT : 9);
    // Deleting model 0 leaves the context empty for this case only: the end of the loop defines an
    // image model again, since the inquire case that follows needs a context with a model.
    if (c.empty) ZkelDefineDouble(context_, Z_DELETE, 0, kDef, kDef, kDef, kDef);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver, c.inquire);
    EXPECT_EQ(Enabled(h, kPreprocessButtonId), c.preprocessEnabled);
    EXPECT_EQ(Text(h, kPreprocessButtonId), c.preprocessText);
    EXPECT_EQ(Enabled(h, kFindButtonId), c.findEnabled);
    EXPECT_EQ(Text(h, kFindButtonId), u"Find");
    if (c.inquire) driver.Key(zwin::VK_ESCAPE);
    else driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
    if (c.empty) ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image_), 100, 70, 120, 100);
  }
}

TEST_F(OperationsTest, WithoutAnImageFindStartsNothing) {
  ZkelPreprocess(context_, Z_DEFAULT);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  CMessageLog log;
  LogMessages(log);
  driver.Click(h, kFindButtonId);
  // An empty log proves nothing while the click may still be waiting. The sent WM_NULL and the
  // empty lambda each make a round trip through the window's side before the log is read.
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  InEditorThread([] {});
  EXPECT_TRUE(log.Get().empty());
  EXPECT_FALSE(Running());
  EXPECT_EQ(Text(h, kFindButtonId), u"Find");
  EXPECT_TRUE(Enabled(h, kFindButtonId));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(OperationsTaskTest, AFindSendsItsMessagesInOrderAndDrawsIntoTheOverlay) {
  struct Case {
    const char* name;
    ZorInt64 width, height;  // 0: the model's own image
    bool stopFirst;
    bool findsSomething;
  } cases[] = {
      {"whole image", 0, 0, false, true},
      {"15 x 100 target", 15, 100, false, false},
      {"stop before the find", 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZkelPreprocess(context_, Z_DEFAULT);
    // Cleared for each case, so that the search for the stop call at the end sees this case's
    // calls alone.
    zor::ClearRecordedCalls();
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    // The handles are set to 0 as they are freed, so a later pass cannot free them twice. With a
    // width of 0 in the table, target_ stays 0 and GiveImage receives that.
    if (target_) zor::FreeBuffer(target_), target_ = 0;
    if (overlay_) zor::FreeBuffer(overlay_), overlay_ = 0;
    if (c.width) target_ = zkeltest::MakePlateImage(c.width, c.height, 0.0, 0.0);
    GiveImage(target_);
    CMessageLog log;
    bool overlayKeyed = false, duringFind = false, windowKept = false, entryCopied = false, optionsSet = false;
    log.after = [&](zwin::UINT message, zwin::WPARAM wParam) {
      CEditorState* state = GetInteractiveApp();
      zwin::HWND dialog = state->dialog->m_hWnd;
      // This is the second of the six messages and comes before the find starts, so a stop pressed
      // here must keep the find from producing a result, while all six messages still arrive.
      if (message == kEntryPreparedMessage) {
        duringFind = Text(h, kFindButtonId) == u"Stop Find" && Enabled(h, kFindButtonId) &&
                     !Enabled(h, kPreprocessButtonId) && Text(h, kPreprocessButtonId) == u"* Preprocess *";
        zwin::SendMessageW(dialog, zwin::WM_COMMAND, zwin::IDOK, 0);
        zwin::SendMessageW(dialog, zwin::WM_COMMAND, zwin::IDCANCEL, 0);
        zwin::SendMessageW(dialog, zwin::WM_SYSCOMMAND, zwin::SC_CLOSE, 0);
        // A dialog that has been told to end can still have its window for a moment, so both the
        // window and the ended mark are checked after the three attempts to close it.
        windowKept = zwin::IsWindow(dialog) && !zwin::DialogEnded(dialog, nullptr);
        if (c.stopFirst) Press(kFindButtonId);
      }
      if (message == kFindStartingMessage) {
        // The overlay is read before the find draws into it: at this point every pixel must still
        // hold the keying value. One byte per pixel is reserved, width times height.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(zor::InquireBuffer(overlay_, zor::kBufferSizeX) *
                                                                  zor::InquireBuffer(overlay_, zor::kBufferSizeY)));
        zor::GetBuffer(overlay_, pixels.data(), pixels.size());
        overlayKeyed = std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == zkeltest::kOverlayKey; });
      }
      if (message == kFindDoneMessage) {
        const auto* entry = reinterpret_cast<const CImageEntry*>(wParam);
        const CDoc* document = state->operation.document;
        // The document must hold the same buffers as the entry passed in wParam, along with the
        // display settings.
        entryCopied = document->findImage.target == entry->target &&
                      document->findImage.displayTarget == entry->displayTarget && entry->displayTarget == overlay_ &&
                      document->findImage.name == zwin::CString(u"plate.png") &&
                      document->findImage.keyingValue == zkeltest::kOverlayKey &&
                      document->findImage.colours[3] == 0x40000003;
        const std::uint8_t wanted[7] = {0, 0, 0, 0, 0, 1, 0};
        optionsSet = std::equal(wanted, wanted + 7, document->overlayOptions);
      }
    };
    LogMessages(log);
    driver.Click(h, kFindButtonId);
    ASSERT_TRUE(WaitForEnd(log));
    EXPECT_EQ(log.Get(), kMessageOrder);
    EXPECT_TRUE(duringFind);
    EXPECT_TRUE(windowKept);
    EXPECT_TRUE(overlayKeyed);
    EXPECT_TRUE(entryCopied);
    EXPECT_TRUE(optionsSet);
    InEditorThread([&] {
      const CDoc* document = GetInteractiveApp()->operation.document;
      const ZorId* cell = document->result.Cell();
      const bool hasResult = cell && *cell != 0;
      EXPECT_EQ(hasResult, c.findsSomething);
      // Without a result the time must stay exactly 0, both for the narrow target and for the
      // early stop.
      if (!hasResult) {
        EXPECT_EQ(document->findTime, 0.0);
      } else {
        ZorInt64 count = 0;
        ZkelGetResult(*cell, 0x20000000, Z_NUMBER | (ZorInt64{8} << 36), &count);
        EXPECT_GE(count, 1);
      }
      EXPECT_EQ(GetInteractiveApp()->dialog->BusyCount(), 0);
      // "Stop Find" sets the context's stop mark.
      bool stopSent = false;
      for (const zor::RecordedCall& call : zor::RecordedCalls()) {
        // The arguments are tested for null before their values are read, because the recorded
        // list also holds other calls, which may have fewer arguments.
        const zor::RecordedArgument* type = call.Argument(3);
        const zor::RecordedArgument* index = call.Argument(2);
        stopSent |= call.name == u"ZkelControl" && type && type->value == Z_STOP_FIND && index &&
                    index->value == Z_CONTEXT;
      }
      EXPECT_EQ(stopSent, c.stopFirst);
    });
    // The texts are read only after OK is enabled again, which shows that the window has left its
    // running state.
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return Enabled(h, zwin::IDOK); }));
    EXPECT_EQ(Text(h, kFindButtonId), u"Find");
    EXPECT_EQ(Text(h, kPreprocessButtonId), u"UnPreprocess");
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
    // The log and the flags its callback writes are locals of this pass, so the global pointer is
    // cleared before they go out of scope.
    zkeltest::g_messageLog = nullptr;
  }
}

TEST_F(OperationsTaskTest, QuickStopClicksNeitherDeadlockNorCrash) {
  ZkelPreprocess(context_, Z_DEFAULT);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  GiveImage();
  CMessageLog log;
  LogMessages(log);
  driver.Click(h, kFindButtonId);
  // Depending on when it lands, a click stops the running find or starts another, so the test does
  // not compare the log with the fixed order.
  for (int i = 0; i < 10; ++i) driver.Click(h, kFindButtonId);
  // Clicks after the end may start further finds: each ends on its own, and OK closes the window
  // once none runs.
  EXPECT_TRUE(WaitForEnd(log));
  // A late click can start a find between two rounds, so OK is tried only while none runs and the
  // button is enabled, and the round repeats until the window is gone.
  EXPECT_TRUE(UiDriver::WaitUntil([&] {
    if (!zwin::IsWindow(h)) return true;
    if (!Running() && Enabled(h, zwin::IDOK)) driver.CloseOk(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !zwin::IsWindow(h);
  }));
  EXPECT_EQ(driver.Result(), 0);
}

}  // namespace
