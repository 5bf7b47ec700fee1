// What the host's other services tell the displays, and the lock that keeps the samples a display
// shows from being read while a drawing call writes them. Not part of the public interface.
#pragma once
#include <mutex>

#include "host/buffer_access.h"

namespace zor::detail {

// Held by the host's drawing calls while they write samples (segments, text, fills) and by the
// composition of a display while it reads the buffers it shows. Nothing else is locked under it.
std::mutex& DisplaySampleMutex();

// The samples of a storage changed (called by MarkModified): every display that shows a buffer or
// overlay on that storage repaints, unless its updates are off. Takes only the displays' own lock.
void NotifySamplesChanged(const BufferStorage* storage);
// A graphic list changed: every display it is attached to repaints, unless its updates are off.
void NotifyGraphicListChanged(ZorId list);

}  // namespace zor::detail
