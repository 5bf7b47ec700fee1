// Volatile areas of the configuration store, as far as the opens need them: a path that names a
// volatile area is refused until the areas are built.
#include "config/registry_key.h"

std::int32_t CRegistryKey::CheckVolatilePath(const CWideString& /*rootName*/, const CWideString& subPath,
                                             RegistryRootKind& /*kind*/, bool /*create*/) {
  CWideString lower(subPath);
  lower.MakeLower();
  if (!lower.Contains(u"volatile")) {
    m_volatileClass = 0;
    return kVolatileNone;
  }
  return kVolatileRefused;
}

void CRegistryKey::StampValueCreator(const CWideString& valueName) {
  if (m_pendingValueCreatorClass == 0) return;
  const std::int32_t pending = m_pendingValueCreatorClass;
  m_pendingValueCreatorClass = 0;
  if (m_volatileClass == 0 || m_volatileClass != pending || m_child == nullptr || !m_child->IsOpen()) return;
  m_child->WriteString(CWideString(u"ValueCreator"), valueName);
  m_child->Close();
  m_child.reset();
}
