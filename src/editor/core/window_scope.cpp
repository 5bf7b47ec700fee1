/*
 * Keeps three things in force for an editor window: this module's resources, a way back to the
 * context as it was before editing, and the module's identity towards the host. A session switches
 * the resources first and then copies the ids from its launch record. TakeSnapshot asks for the
 * stream's size, allocates that much and saves the context into it; RestoreTakenSnapshot streams
 * the same bytes back. CHostCallGuard works apart from the sessions and installs a callback that
 * answers the host's questions about the caller.
 */
#include "editor/core/window_scope.h"

#include <cstring>

#include "platform/mfc/afxwin.h"
#include "platform/ui/resources.h"
#include "zor/calls.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kDefaultVersion = 268435456.0;  // Z_DEFAULT as the stream version

// Copies the answer into out, so out must have room for the item asked: four bytes for the kind,
// sixteen for the identity, one for the flag. An unknown item returns false and leaves out
// untouched.
bool ModuleCallerDescriptor(ZorInt64 item, void* out) {
  switch (item) {
    case zor::kCallerKind:
      std::memcpy(out, &kModuleCallerKind, sizeof kModuleCallerKind);
      return true;
    case zor::kCallerIdentity:
      std::memcpy(out, kModuleCallerIdentity, sizeof kModuleCallerIdentity);
      return true;
    case zor::kCallerFlag:
      *static_cast<unsigned char*>(out) = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace

const unsigned char kModuleCallerIdentity[16] = {'Z', 'O', 'R', 'K', 'E', 'L', 0x45, 0x44,
                                                 0x49, 0x54, 0x4F, 0x52, 0x01, 0x00, 0x00, 0x00};

zwin::HMODULE EditorResourceModule() { return zwin::RegisterModule(kEditorModuleName); }

CResourceModuleSwitch::CResourceModuleSwitch(const char16_t* moduleName) {
  EditorResourceModule();
  const zwin::HMODULE module = zwin::GetModuleHandleW(moduleName);
  if (zwin::AfxGetApp() == nullptr) {
    m_temporaryApplication = std::make_unique<zwin::CWinApp>();
    zwin::AfxWinInit(zwin::GetModuleHandleW(nullptr), nullptr, nullptr, 0);
  }
  // Read after the window layer's initialisation, which in MFC sets the resource handle itself. An
  // unknown module name leaves the current handle in force.
  m_previousResource = zwin::AfxGetResourceHandle();
  if (module != nullptr) zwin::AfxSetResourceHandle(module);
}

CResourceModuleSwitch::~CResourceModuleSwitch() {
  zwin::AfxSetResourceHandle(m_previousResource);
  m_temporaryApplication.reset();
}

// The record is kept by address and must outlive the session; the three ids are copies.
CEditorWindowSession::CEditorWindowSession(const char16_t* moduleName, const CEditorLaunchRecord& record)
    : m_resources(moduleName),
      m_launchRecord(&record),
      m_systemId(record.ownerSystemId),
      m_contextId(record.contextId),
      m_modelIndex(record.modelIndex) {}

ZorInt64 CEditorWindowSession::SnapshotSize() {
  ZorInt64 size = 0;
  ZkelStreamW(nullptr, m_systemId, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, kDefaultVersion, Z_DEFAULT, &m_contextId, &size);
  return size;
}

void CEditorWindowSession::SaveSnapshot(void* block) {
  ZkelStreamW(static_cast<const wchar_t*>(block), m_systemId, Z_SAVE, Z_MEMORY, kDefaultVersion, Z_DEFAULT,
              &m_contextId, nullptr);
}

void CEditorWindowSession::RestoreSnapshot(const void* block) {
  ZkelStreamW(static_cast<const wchar_t*>(block), m_systemId, Z_LOAD, Z_MEMORY, kDefaultVersion, Z_DEFAULT,
              &m_contextId, nullptr);
}

bool CEditorWindowSession::TakeSnapshot() {
  const ZorInt64 size = SnapshotSize();
  if (size <= 0) return false;
  m_snapshot.assign(static_cast<std::size_t>(size), 0);
  SaveSnapshot(m_snapshot.data());
  return true;
}

// The bytes stay after a restore, so it can be repeated until FreeSnapshot.
void CEditorWindowSession::RestoreTakenSnapshot() {
  if (HasSnapshot()) RestoreSnapshot(m_snapshot.data());
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
void CEditorWindowSession::FreeSnapshot() { std::vector<unsigned char>().swap(m_snapshot); }

CModelMaskingSession::CModelMaskingSession(const char16_t* moduleName, const CEditorLaunchRecord& record)
    : CEditorWindowSession(moduleName, record) {}

CModelsControlSession::CModelsControlSession(const char16_t* moduleName, const CEditorLaunchRecord& record)
    : CEditorWindowSession(moduleName, record) {
  SetHideCancel(record.inquireOnly != 0);
}

CModelsContextSession::CModelsContextSession(const char16_t* moduleName, const CEditorLaunchRecord& record)
    : CEditorWindowSession(moduleName, record) {
  SetHideCancel(record.inquireOnly != 0);
}

CHostCallGuard::CHostCallGuard() { zor::SetCallerDescriptor(&ModuleCallerDescriptor); }

// Clears the descriptor and does not put an earlier one back, so the end of a nested guard also
// ends the outer one's effect.
CHostCallGuard::~CHostCallGuard() { zor::SetCallerDescriptor(nullptr); }
