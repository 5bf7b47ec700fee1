/*
 * Keeps the last error of each thread and a count of the errors since it was last cleared. Both
 * reporting functions build an ErrorReport and pass it to Keep, which prints it if printing is on,
 * then stores it and raises the count. The report and the count belong to the calling thread,
 * while the print switch is shared by the whole process.
 */
#include "zor/errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/internal.h"

namespace zor {
namespace {

thread_local std::optional<ErrorReport> t_lastError;
thread_local long t_errorCount = 0;

// The environment is read once, at the first use, and only the exact value "1" turns printing on.
// SetPrintErrors passes through here too, so its value replaces the one from the environment.
std::atomic<int>& PrintErrors() {
  static std::atomic<int> print{[] {
    const char* env = std::getenv("ZOR_PRINT_ERRORS");
    return env != nullptr && std::strcmp(env, "1") == 0 ? 1 : 0;
  }()};
  return print;
}

}  // namespace

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // an unpaired surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example, E9 becomes the two bytes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

void Keep(ErrorReport report) {
  if (PrintErrors().load() != 0) {
    const std::string function = report.function.empty() ? std::string() : " in " + ToUtf8(report.function);
    std::fprintf(stderr, "zor error %lld%s: %s %s\n", static_cast<long long>(report.code), function.c_str(),
                 ToUtf8(report.category).c_str(), ToUtf8(report.message).c_str());
  }
  // The report is moved from here, so printing has to come first.
  t_lastError = std::move(report);
  ++t_errorCount;
}

}  // namespace

void ReportError(ZorRecord owner, ZorInt64 code, const char16_t* category, const char16_t* message,
                 ZorInt64 extra1, ZorInt64 extra2) {
  ZOR_COUNT_CALL(1721);
  ErrorReport report;
  report.owner = owner;
  report.code = code;
  report.category = category != nullptr ? category : u"";
  // Keeps a null message apart from an empty one, since both are stored as empty text.
  report.hasMessage = message != nullptr;
  report.message = message != nullptr ? message : u"";
  report.extra1 = extra1;
  report.extra2 = extra2;
  report.function = detail::RecordFunctionName(owner);
  Keep(std::move(report));
}

void ReportFunctionError(const char16_t* function, ZorInt64 code, const char16_t* category,
                         const char16_t* message) {
  ErrorReport report;
  report.code = code;
  report.category = category != nullptr ? category : u"";
  report.hasMessage = message != nullptr;
  report.message = message != nullptr ? message : u"";
  report.function = function != nullptr ? function : u"";
  Keep(std::move(report));
}

// Returns a copy, which later errors do not change.
std::optional<ErrorReport> LastError() { return t_lastError; }

void ClearLastError() {
  t_lastError.reset();
  t_errorCount = 0;
}

long ErrorCount() { return t_errorCount; }

void SetPrintErrors(bool on) { PrintErrors().store(on ? 1 : 0); }

}  // namespace zor
