// A readable picture of the window tree: class, id, text, named styles and the window rectangle
// (screen coordinates), one line per window, children indented under their parent.
#include <sstream>

#include "platform/ui/zwin.h"

namespace zwin {

// Turns one window or all top-level windows into indented text. DumpWindowTree picks the roots,
// DumpOne writes a window's line and then calls itself for the children with the depth raised by
// one, and StyleNames renders the two style words for that line. One string stream is passed down
// by reference, so a parent's line stands before those of its children.
std::string StyleNames(DWORD style, DWORD exStyle) {
  static constexpr struct {
    DWORD bit;
    const char* name;
  } kStyles[] = {{WS_POPUP, "POPUP"},           {WS_CHILD, "CHILD"},         {WS_MINIMIZE, "MINIMIZE"},
                 {WS_VISIBLE, "VISIBLE"},       {WS_DISABLED, "DISABLED"},   {WS_CLIPSIBLINGS, "CLIPSIBLINGS"},
                 {WS_CLIPCHILDREN, "CLIPCHILDREN"}, {WS_MAXIMIZE, "MAXIMIZE"}, {WS_BORDER, "BORDER"},
                 {WS_DLGFRAME, "DLGFRAME"},     {WS_VSCROLL, "VSCROLL"},     {WS_HSCROLL, "HSCROLL"},
                 {WS_SYSMENU, "SYSMENU"},       {WS_THICKFRAME, "THICKFRAME"}},
    kExStyles[] = {{WS_EX_DLGMODALFRAME, "DLGMODALFRAME"}, {WS_EX_TOPMOST, "TOPMOST"},
                   {WS_EX_TOOLWINDOW, "TOOLWINDOW"},       {WS_EX_CLIENTEDGE, "CLIENTEDGE"},
                   {WS_EX_CONTROLPARENT, "CONTROLPARENT"}, {WS_EX_STATICEDGE, "STATICEDGE"}};
  std::string out;
  auto add = [&](const char* prefix, const char* name) {
    if (!out.empty()) out += '|';
    out += prefix;
    out += name;
  };
  for (auto& s : kStyles)
    if (style & s.bit) add("WS_", s.name);
  // WS_MINIMIZEBOX shares its bit with WS_GROUP, and WS_MAXIMIZEBOX with WS_TABSTOP, so WS_CHILD
  // decides which name is printed.
  if (!(style & WS_CHILD)) {
    if (style & WS_MINIMIZEBOX) add("WS_", "MINIMIZEBOX");
    if (style & WS_MAXIMIZEBOX) add("WS_", "MAXIMIZEBOX");
  } else {
    if (style & WS_GROUP) add("WS_", "GROUP");
    if (style & WS_TABSTOP) add("WS_", "TABSTOP");
  }
  for (auto& s : kExStyles)
    if (exStyle & s.bit) add("WS_EX_", s.name);
  // The low 16 bits mean something different for each window class, so they are printed as a
  // number: 0x3 comes out as 0x0003, and zero adds nothing.
  if (DWORD low = style & 0xFFFF) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(low));
    add("", buf);
  }
  return out.empty() ? "0" : out;
}

namespace {
void DumpOne(std::ostringstream& os, HWND hwnd, int depth) {
  RECT r;
  GetWindowRect(hwnd, &r);
  auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  os << std::string(static_cast<std::size_t>(depth) * 2, ' ') << Utf8FromUtf16(GetClassName(hwnd));
  if (style & WS_CHILD) os << " id=" << GetDlgCtrlID(hwnd);
  os << " \"" << Utf8FromUtf16(GetWindowText(hwnd)) << "\" " << StyleNames(style, ex) << " (" << r.left << ", "
     << r.top << ", " << r.right << ", " << r.bottom << ")\n";
  for (HWND c : ChildWindows(hwnd)) DumpOne(os, c, depth + 1);
}
}  // namespace

std::string DumpWindowTree(HWND root) {
  std::ostringstream os;
  // A null root asks for the top-level windows; a handle that is no longer a window gives an empty
  // string.
  if (root) {
    if (IsWindow(root)) DumpOne(os, root, 0);
  } else {
    for (HWND h : TopLevelWindows()) DumpOne(os, h, 0);
  }
  return os.str();
}

}  // namespace zwin
