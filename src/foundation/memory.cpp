/*
 * Every out-of-memory stop funnels into FatalMemoryExitWithText, which shows the text before it
 * ends the process, as nothing after the exit call would run.
 */
#include "foundation/memory.h"

#include <cstdlib>

#include "platform/fatal_message.h"

namespace {

constexpr const char16_t* kFatalMemoryCaption = u"Fatal memory error.";
constexpr const char16_t* kHeapMemoryText = u"Not enough heap memory to process.";
constexpr const char16_t* kBufferMemoryText = u"Not enough buffer memory to process.";

}  // namespace

int ShowFatalMessage(const char16_t* text, const char16_t* caption, unsigned style) {
  return platform::ShowFatalMessage(text, caption, style);
}

void FatalMemoryExitWithText(const char16_t* text) {
  ShowFatalMessage(text, kFatalMemoryCaption, 0);
  // std::exit still runs static destructors and atexit handlers, but not the destructors of
  // objects on the stack.
  std::exit(1);
}

void FatalMemoryExit() { FatalMemoryExitWithText(kHeapMemoryText); }

void FatalBufferMemoryExit() { FatalMemoryExitWithText(kBufferMemoryText); }

void CheckNotNull(const void* pointer) {
  if (pointer == nullptr) FatalMemoryExit();
}

// Hands a nonzero id straight back, so the check can wrap the allocation call.
zor::ZorId CheckHostBufferAllocation(zor::ZorId id) {
  if (id == 0) FatalBufferMemoryExit();
  return id;
}
