// The clipboard as the window tests see it. A window's copy gives up when the clipboard is open
// elsewhere, so a test never polls it while a copy may run: it empties the clipboard before the
// copy, waits (without opening it) until text is there, and only then reads it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ui/message_box.h"
#include "support/ui_driver.h"

namespace zkeltest {

// The clipboard's text; empty when there is none or the clipboard is open elsewhere.
inline std::u16string ClipboardText() {
  std::u16string t;
  if (!zwin::OpenClipboard(nullptr)) return t;
  if (zwin::HANDLE h = zwin::GetClipboardData(zwin::CF_UNICODETEXT)) {
    t = static_cast<const char16_t*>(zwin::GlobalLock(h));
    zwin::GlobalUnlock(h);
  }
  zwin::CloseClipboard();
  return t;
}

inline void PutClipboard(const std::u16string& t) {
  ASSERT_TRUE(zwin::OpenClipboard(nullptr));
  zwin::EmptyClipboard();
  zwin::HGLOBAL block = zwin::GlobalAlloc(zwin::GMEM_MOVEABLE, (t.size() + 1) * sizeof(char16_t));
  auto* p = static_cast<char16_t*>(zwin::GlobalLock(block));
  std::copy(t.begin(), t.end(), p);
  p[t.size()] = 0;
  zwin::GlobalUnlock(block);
  zwin::SetClipboardData(zwin::CF_UNICODETEXT, block);
  zwin::CloseClipboard();
}

// Empties the clipboard before a copy is started (nothing copies while the test runs this).
inline void EmptyClipboardBeforeCopy() {
  ASSERT_TRUE(zwin::OpenClipboard(nullptr));
  zwin::EmptyClipboard();
  zwin::CloseClipboard();
}

// The text of the copy started after EmptyClipboardBeforeCopy: waits for text to appear without
// opening the clipboard, then for the copy to close it; empty when no copy came.
inline std::u16string CopiedText() {
  if (!UiDriver::WaitUntil([] { return zwin::IsClipboardFormatAvailable(zwin::CF_UNICODETEXT) != 0; })) return {};
  std::u16string t;
  UiDriver::WaitUntil([&] {
    if (!zwin::OpenClipboard(nullptr)) return false;  // the copy still holds it
    if (zwin::HANDLE h = zwin::GetClipboardData(zwin::CF_UNICODETEXT)) {
      t = static_cast<const char16_t*>(zwin::GlobalLock(h));
      zwin::GlobalUnlock(h);
    }
    zwin::CloseClipboard();
    return true;
  });
  return t;
}

}  // namespace zkeltest
