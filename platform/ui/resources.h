// Resource modules: named modules (names compare case-insensitively, "ZorKel.dll") holding
// resources written as C++ tables: dialog templates, menus, accelerator tables, icons and cursors.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/zwin_types.h"

namespace zwin {

struct DialogItemTemplate {
  std::u16string className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", ... or any registered class
  std::u16string text;
  int id = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD style = 0;                     // WS_CHILD | WS_VISIBLE are added
  DWORD exStyle = 0;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units; the size is the client area
  std::u16string caption;
  std::u16string fontName;  // with DS_SETFONT
  WORD pointSize = 0;
  std::u16string className;  // empty: the dialog class
  std::vector<DialogItemTemplate> items;
};

struct MenuTemplateItem {
  std::u16string text;  // empty with id 0: a separator
  UINT id = 0;
  UINT flags = 0;  // MF_GRAYED, MF_CHECKED, ...
  std::vector<MenuTemplateItem> popup;  // non-empty: a popup entry
};
struct MenuTemplate {
  std::vector<MenuTemplateItem> items;
};

struct AcceleratorEntry {
  BYTE flags = 0;  // FVIRTKEY 1, FSHIFT 4, FCONTROL 8, FALT 16
  WORD key = 0;
  WORD command = 0;
};

struct ImageResource {  // icons and cursors: 1 bit a pixel AND and XOR planes, rows padded to 16 bits
  int width = 0, height = 0;
  int hotX = 0, hotY = 0;
  std::vector<BYTE> andPlane, xorPlane;
};

struct ResourceEntry {
  std::uint32_t type = 0;  // RT_DIALOG, RT_MENU, RT_ACCELERATOR, RT_GROUP_ICON, RT_GROUP_CURSOR, ...
  std::uint32_t id = 0;
  const DialogTemplate* dialog = nullptr;
  const MenuTemplate* menu = nullptr;
  const std::vector<AcceleratorEntry>* accelerators = nullptr;
  const ImageResource* image = nullptr;
};

// Registers a module under a name; a second registration of the same name answers the first
// module. The process module (named by the empty string) always exists.
HMODULE RegisterModule(const std::u16string& name);
HMODULE GetModuleHandleW(const char16_t* name);  // null name: the process module
std::u16string GetModuleName(HMODULE module);
// Adds resources to a module; the tables must outlive the module's use.
void AddResource(HMODULE module, const ResourceEntry& entry);
HRSRC FindResourceW(HMODULE module, const char16_t* name, std::uint32_t type);
const ResourceEntry* LockResource(HRSRC resource);
// The ids of a module's resources of one type, in the order they were added.
std::vector<std::uint32_t> ResourceIds(HMODULE module, std::uint32_t type);
const DialogTemplate* FindDialogTemplate(HMODULE module, std::uint32_t id);

}  // namespace zwin
