// Error reports of the host stand-in.
//
// A module reports an error through ReportError and goes on. The host keeps the last report of
// every thread, which an application or a test reads back, and can print every report to standard
// error (SetPrintErrors, or the environment variable ZOR_PRINT_ERRORS=1).
#pragma once
#include <optional>
#include <string>
#include "zor/types.h"

namespace zor {

struct ErrorReport {
  ZorRecord owner = 0;
  ZorInt64 code = 0;
  std::u16string category;
  bool hasMessage = false;
  std::u16string message;
  ZorInt64 extra1 = 0;
  ZorInt64 extra2 = 0;
  std::u16string function;  // the function that failed: a recorded call's name, or the host's own
                            // function; empty on the direct path, where the host is not told
};

void ReportError(ZorRecord owner, ZorInt64 code, const char16_t* category, const char16_t* message,
                 ZorInt64 extra1, ZorInt64 extra2);  // host ordinal 1721

// A report of the host's own C interface, naming the function that failed (owner 0).
void ReportFunctionError(const char16_t* function, ZorInt64 code, const char16_t* category,
                         const char16_t* message);

// The last report of the calling thread, if any since the last clear.
std::optional<ErrorReport> LastError();
void ClearLastError();
// Number of reports made by the calling thread since the last clear.
long ErrorCount();

void SetPrintErrors(bool on);

// UTF-8 form of a 16-bit text, for messages and tests.
std::string ToUtf8(const std::u16string& text);

}  // namespace zor
