#include "editor/core/module_resources.h"

#include "platform/mfc/afxwin.h"
#include "platform/ui/resources.h"

namespace {

// The module that holds the resource, or null when none does.
zwin::HINSTANCE HoldingModule(const char16_t* name, std::uint32_t type) {
  const zwin::HINSTANCE module = zwin::AfxFindResourceHandle(name, type);
  return module && zwin::FindResourceW(module, name, type) ? module : nullptr;
}

}  // namespace

zwin::HCURSOR LoadModuleCursor(const char16_t* name) {
  return zwin::LoadCursorW(HoldingModule(name, zwin::RT_CURSOR), name);
}

zwin::HICON LoadModuleIcon(const char16_t* name) {
  return zwin::LoadIconW(HoldingModule(name, zwin::RT_GROUP_ICON), name);
}
