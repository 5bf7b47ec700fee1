// Stand-in for the session-aware fatal message box: the message goes to standard error and, when a
// system log is listening, to the system log. Nobody answers it, so it always returns IDOK.
#pragma once

namespace platform {

inline constexpr int kMessageAnswerOk = 1;  // IDOK

// Writes "caption: text" in UTF-8 and a newline to standard error, and the same line to the system
// log (LOG_USER | LOG_ERR) when /dev/log exists. Null texts count as empty. Allocates nothing
// through operator new, so it can run when the heap is exhausted. Returns kMessageAnswerOk; the
// style word (a message-box style) is accepted and has no effect here.
int ShowFatalMessage(const char16_t* text, const char16_t* caption, unsigned style);

}  // namespace platform
