// The module's memory operators and its fatal-memory stop.
//
// The module's global operator new and operator new[] (memory.cpp) allocate with malloc and never
// hand back null nor throw: when the heap is exhausted they end the process through
// FatalMemoryExit(). The nothrow forms hand back malloc's answer as it is, null included. Release
// goes to free; a null pointer is ignored.
//
// A fatal stop tells the user (ShowFatalMessage, caption "Fatal memory error.", style 0) and then
// ends the process with exit code 1 in the thread that met the failure. It does not return, is
// not reported through the host's error call and does not unwind the module's objects.
#pragma once

#include "zor/types.h"

// Shows a message to the user and returns the user's answer (1, OK, here: nobody can answer the
// stand-in message). Text and caption are wide strings; style is a message-box style word.
int ShowFatalMessage(const char16_t* text, const char16_t* caption, unsigned style);

// "Not enough heap memory to process.", then exit code 1.
[[noreturn]] void FatalMemoryExit();

// The same stop with the given text in place of the heap text.
[[noreturn]] void FatalMemoryExitWithText(const char16_t* text);

// The stop of a failed host-buffer allocation: "Not enough buffer memory to process.".
[[noreturn]] void FatalBufferMemoryExit();

// Stops through FatalMemoryExit() when the pointer is null; otherwise does nothing.
void CheckNotNull(const void* pointer);

// Answers the identifier of a host-buffer allocation; stops with the buffer text when it is 0.
zor::ZorId CheckHostBufferAllocation(zor::ZorId id);
