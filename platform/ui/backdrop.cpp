// The registry of backdrop painters, one per window, kept apart from the window records.
#include "platform/ui/backdrop.h"

#include <mutex>
#include <unordered_map>

namespace zwin {
namespace {

// Keeps at most one painter and its context for a window handle, in a mutex-guarded map that
// services fill and empty and that PaintBackdrop looks up while a window is painting.
struct Entry {
  BackdropPainter painter = nullptr;
  void* context = nullptr;
};

struct Painters {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, Entry> entries;
};

Painters& ThePainters() {
  static Painters* painters = new Painters();  // lives as long as the process
  return *painters;
}

}  // namespace

BOOL SetBackdropPainter(HWND hwnd, BackdropPainter painter, void* context) {
  if (!IsWindow(hwnd)) return FALSE;
  Painters& p = ThePainters();
  std::lock_guard lock(p.mutex);
  if (painter == nullptr) {
    // Erasing a handle that has no entry does nothing, so removing a painter twice still answers
    // TRUE.
    p.entries.erase(HandleValue(hwnd));
  } else {
    p.entries[HandleValue(hwnd)] = Entry{painter, context};
  }
  return TRUE;
}

bool ClearBackdropPainter(HWND hwnd, BackdropPainter painter, void* context) {
  Painters& p = ThePainters();
  std::lock_guard lock(p.mutex);
  auto it = p.entries.find(HandleValue(hwnd));
  if (it == p.entries.end() || it->second.painter != painter || it->second.context != context) return false;
  p.entries.erase(it);
  return true;
}

namespace detail {

void PaintBackdrop(HWND hwnd, HDC dc, const RECT& paint) {
  if (dc == nullptr) return;
  // The entry is copied out so that the painter runs without the mutex, which is not recursive: a
  // painter that sets or clears a backdrop would otherwise deadlock.
  Entry entry;
  {
    Painters& p = ThePainters();
    std::lock_guard lock(p.mutex);
    auto it = p.entries.find(HandleValue(hwnd));
    if (it == p.entries.end()) return;
    entry = it->second;
  }
  entry.painter(hwnd, dc, paint, entry.context);
}

}  // namespace detail
}  // namespace zwin
