#include "api/file_dialog.h"

#include "api/control_workers.h"
#include "api/workers.h"

namespace {

const CFileDialogText kDialogTexts[] = {
    {u"Define Geometric Kelvor model from a DXF file", u"DXF File", u"*.dxf", u"dxf", false},
    {u"Restore Geometric Kelvor context", u"Kelvor File", u"*.zkv", u"zkv", false},
    {u"Save Geometric Kelvor context", u"Kelvor File", u"*.zkv", u"zkv", true},
    {u"Save Geometric Kelvor object", u"Kelvor File", u"*.zkv", u"zkv", true},
    {u"Restore Geometric Kelvor object", u"Kelvor File", u"*.zkv", u"zkv", false},
    {u"Load Geometric Kelvor object", u"Kelvor File", u"*.zkv", u"zkv", false},
};

constexpr std::int32_t kFirstFilter = 1;

}  // namespace

const CFileDialogText& FileDialogText(CFileDialogCaller caller) {
  return kDialogTexts[static_cast<std::int32_t>(caller)];
}

bool SelectFileInteractively(CWideString&, const char16_t*, const char16_t*, const char16_t*, bool, std::int32_t) {
  if (!ReadUseInteractiveDialogs()) return false;
  ReportNotAvailable(0);
  return false;
}

bool SelectFileFor(CFileDialogCaller caller, CWideString& name) {
  const CFileDialogText& text = FileDialogText(caller);
  return SelectFileInteractively(name, text.title, text.filterName, text.filterPattern, text.save, kFirstFilter);
}
