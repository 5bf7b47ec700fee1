// The scope objects of an editor window: the resource switch, the context snapshot and the
// caller guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/core/window_kinds.h"
#include "editor/core/window_scope.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/resources.h"
#include "support/host_fixture.h"
#include "zor/calls.h"
#include "zorkel/zorkel.h"

namespace {

using WindowScope = zkeltest::HostTest;

// Checks that the editor's scope objects take effect while they live and leave the right state
// behind. The tests put an object in an inner block where its destructor matters, look at the
// global state inside, and look again after the closing brace. The snapshot tests use a context's
// speed as their probe: it is set, overwritten and read back through this function. The last test
// checks the table entries that describe the editor windows.
ZorInt64 Speed(ZorId context) { return ZkelInquire(context, Z_CONTEXT, Z_SPEED, nullptr); }

TEST_F(WindowScope, ResourceSwitchFindsTheModuleWhateverItsCaseAndRestores) {
  const zwin::HINSTANCE before = zwin::AfxGetResourceHandle();
  // Whether an application object already exists depends on the process, so the expectations are
  // tied to this value. If it is false, the switch must supply a temporary application, which is
  // gone again after the block.
  const bool hadApplication = zwin::AfxGetApp() != nullptr;
  {
    // The mixed-case spelling is deliberate: it must still resolve to the handle that
    // EditorResourceModule returns.
    CResourceModuleSwitch resources(u"zorkel.DLL");
    EXPECT_EQ(zwin::AfxGetResourceHandle(), EditorResourceModule());
    EXPECT_EQ(resources.HasTemporaryApplication(), !hadApplication);
    EXPECT_NE(zwin::AfxGetApp(), nullptr);
  }
  EXPECT_EQ(zwin::AfxGetResourceHandle(), before);
  EXPECT_EQ(zwin::AfxGetApp() != nullptr, hadApplication);
}

TEST_F(WindowScope, SnapshotStreamsTheContextBackUnderItsId) {
  ZorId context = 0;
  ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
  ASSERT_NE(context, 0);
  ZkelControlDouble(context, Z_CONTEXT, Z_SPEED, 3.0);
  const CEditorLaunchRecord record{context, 0, zor::kDefaultSystem, 0, 1, 1};
  {
    CModelsContextSession session(kEditorModuleName, record);
    EXPECT_FALSE(session.HideCancel());
    ASSERT_TRUE(session.TakeSnapshot());
    EXPECT_TRUE(session.HasSnapshot());
    // Overwrites the 3.0 held by the snapshot with 1.0, and the next line confirms it took. The 3
    // read at the end can then only come from the restore.
    ZkelControlDouble(context, Z_CONTEXT, Z_SPEED, 1.0);
    ASSERT_EQ(Speed(context), 1);
    session.RestoreTakenSnapshot();
    // The restore must keep the id, since the caller goes on using the one it passed in the
    // record.
    EXPECT_EQ(session.ContextId(), context);
    session.FreeSnapshot();
    EXPECT_FALSE(session.HasSnapshot());
  }
  // Read after both the snapshot and the session are gone: the restored speed belongs to the
  // context and outlives them.
  EXPECT_EQ(Speed(context), 3);
  ZkelFree(context);
}

TEST_F(WindowScope, StreamWithoutSizeMeansNoSnapshot) {
  const CEditorLaunchRecord record{0, 0, zor::kDefaultSystem, 0, 1, 1};  // no context: the host refuses
  CModelsContextSession session(kEditorModuleName, record);
  EXPECT_EQ(session.SnapshotSize(), 0);
  EXPECT_FALSE(session.TakeSnapshot());
  EXPECT_FALSE(session.HasSnapshot());
  // Clears whatever the refused size request recorded, so the zero count below speaks for the
  // restore alone.
  zor::ClearLastError();
  session.RestoreTakenSnapshot();  // nothing to stream back
  EXPECT_EQ(zor::ErrorCount(), 0);
}

TEST_F(WindowScope, InquireWindowsHideCancel) {
  // This record and the control record below differ only in their fourth value, 1 against 0, and
  // that value decides HideCancel. The second value, 2, comes back as ModelIndex.
  const CEditorLaunchRecord inquire{0, 2, 0, 1, 1, 0};
  EXPECT_TRUE(CModelsControlSession(kEditorModuleName, inquire).HideCancel());
  EXPECT_TRUE(CModelsContextSession(kEditorModuleName, inquire).HideCancel());
  // A masking session keeps its Cancel button even for an inquire record.
  EXPECT_FALSE(CModelMaskingSession(kEditorModuleName, inquire).HideCancel());
  const CEditorLaunchRecord control{0, 2, 0, 0, 1, 0};
  const CModelsControlSession session(kEditorModuleName, control);
  EXPECT_FALSE(session.HideCancel());
  EXPECT_EQ(session.ModelIndex(), 2);
}

TEST_F(WindowScope, CallerGuardNamesTheModuleForItsLifetime) {
  {
    CHostCallGuard guard;
    const zor::CallerAnswers answers = zor::CurrentCallerAnswers();
    EXPECT_TRUE(answers.installed);
    EXPECT_EQ(answers.kind, kModuleCallerKind);
    // Compares 16 raw bytes rather than a string, so a zero byte inside the identity would not end
    // the comparison early.
    EXPECT_EQ(std::memcmp(answers.identity, kModuleCallerIdentity, 16), 0);
    EXPECT_TRUE(answers.flagKnown);
    EXPECT_TRUE(answers.flag);
  }
  EXPECT_FALSE(zor::CurrentCallerAnswers().installed);
}

TEST(EditorWindowKinds, LaunchersPickTheKindOfTheirCall) {
  // The first argument chooses between the context and the control window, the second asks for the
  // inquire variant.
  const CEditorWindowKind& context = ModelWindowKind(true, false);
  EXPECT_EQ(std::u16string(context.caption), u"Models Context");
  EXPECT_EQ(context.viewTemplate, 2033u);
  EXPECT_EQ(context.resizable, 1);
  EXPECT_EQ(context.imageTabWithResults, 1);
  const CEditorWindowKind& contextInquire = ModelWindowKind(true, true);
  EXPECT_EQ(std::u16string(contextInquire.caption), u"Models Context Inquire");
  EXPECT_EQ(contextInquire.functionCode, 0x40088E0A);
  EXPECT_EQ(contextInquire.controlMode, 0);
  EXPECT_EQ(contextInquire.hideCancel, 1);
  EXPECT_EQ(std::string(ModelWindowKind(false, false).viewClass), "CModelControl");
  EXPECT_EQ(ModelWindowKind(false, true).hideCancel, 1);
  EXPECT_EQ(kModelMaskingWindow.viewTemplate, 2005u);
  EXPECT_EQ(kModelMaskingWindow.functionCode, 0x40008E0D);
}

}  // namespace
