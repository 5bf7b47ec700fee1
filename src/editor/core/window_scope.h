// The scope objects of an editor window: the switch to this module's resources, the snapshot of
// the edited context that a cancelled window streams back, and the caller guard of the calls the
// module makes into the host's sibling libraries.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/zwin_types.h"
#include "zorkel/zorkel.h"

namespace zwin {
class CWinApp;
}

// The name of this module's resource module.
inline constexpr char16_t kEditorModuleName[] = u"ZorKel.dll";

// The resource module of the editor (registered on first use; its resources are added by the
// editor's windows).
zwin::HMODULE EditorResourceModule();

// Makes the named module the current resource module for its lifetime; when no application
// object exists, one without a name is made for the time and the window layer initialised.
class CResourceModuleSwitch {
 public:
  explicit CResourceModuleSwitch(const char16_t* moduleName);
  virtual ~CResourceModuleSwitch();
  CResourceModuleSwitch(const CResourceModuleSwitch&) = delete;
  CResourceModuleSwitch& operator=(const CResourceModuleSwitch&) = delete;

  bool HasTemporaryApplication() const { return m_temporaryApplication != nullptr; }

 private:
  std::unique_ptr<zwin::CWinApp> m_temporaryApplication;
  zwin::HINSTANCE m_previousResource = nullptr;
};

// What a model-window launcher hands to the window's scope object and the document.
struct CEditorLaunchRecord {
  ZorId contextId = 0;
  ZorInt64 modelIndex = 0;       // the index argument of the call; 0 for the context window
  ZorId ownerSystemId = 0;       // the context's answer to inquire type 1101
  std::uint8_t inquireOnly = 0;  // opened by ZkelInquire
  std::uint8_t modelWindow = 0;  // "Models Control" and "Models Context"
  std::uint8_t contextWindow = 0;  // "Models Context" only
};

// The scope object of a model window: resources switched, and the memory snapshot of the context
// taken before the window opens and streamed back into the same context object on Cancel.
class CEditorWindowSession {
 public:
  virtual ~CEditorWindowSession() = default;
  CEditorWindowSession(const CEditorWindowSession&) = delete;
  CEditorWindowSession& operator=(const CEditorWindowSession&) = delete;

  // The byte count of the context's memory stream; 0 when the host refused it.
  virtual ZorInt64 SnapshotSize();
  virtual void SaveSnapshot(void* block);
  virtual void RestoreSnapshot(const void* block);

  const CEditorLaunchRecord& LaunchRecord() const { return *m_launchRecord; }
  bool HideCancel() const { return m_hideCancel != 0; }
  ZorId ContextId() const { return m_contextId; }
  ZorInt64 ModelIndex() const { return m_modelIndex; }
  ZorId SystemId() const { return m_systemId; }

  // Takes the snapshot when the stream has a size (kept until FreeSnapshot); false without one.
  bool TakeSnapshot();
  bool HasSnapshot() const { return !m_snapshot.empty(); }
  void RestoreTakenSnapshot();
  void FreeSnapshot();

 protected:
  CEditorWindowSession(const char16_t* moduleName, const CEditorLaunchRecord& record);
  void SetHideCancel(bool on) { m_hideCancel = on ? 1 : 0; }

 private:
  CResourceModuleSwitch m_resources;
  const CEditorLaunchRecord* m_launchRecord;
  std::vector<unsigned char> m_snapshot;
  std::uint8_t m_hideCancel = 0;
  ZorId m_systemId;
  ZorId m_contextId;
  ZorInt64 m_modelIndex;
};

class CModelMaskingSession : public CEditorWindowSession {
 public:
  CModelMaskingSession(const char16_t* moduleName, const CEditorLaunchRecord& record);
};

// "Models Control" and its inquire form, which hides Cancel.
class CModelsControlSession : public CEditorWindowSession {
 public:
  CModelsControlSession(const char16_t* moduleName, const CEditorLaunchRecord& record);
};

// "Models Context" and its inquire form, which hides Cancel.
class CModelsContextSession : public CEditorWindowSession {
 public:
  CModelsContextSession(const char16_t* moduleName, const CEditorLaunchRecord& record);
};

// Tells the host, for its lifetime, that the calling thread's sibling-library calls come from
// this module.
class CHostCallGuard {
 public:
  CHostCallGuard();
  ~CHostCallGuard();
  CHostCallGuard(const CHostCallGuard&) = delete;
  CHostCallGuard& operator=(const CHostCallGuard&) = delete;
};

// The caller kind and identity this module gives the host.
inline constexpr std::int32_t kModuleCallerKind = 4105;
extern const unsigned char kModuleCallerIdentity[16];
