// Demonstration of the module as an application sees it. It lists the module's operations as
// the host obtains them, then asks for a geometric context on both call paths and shows what
// the module answers.
#include <cstdio>
#include <string>

#include "zor/zor.h"
#include "zorkel/zorkel.h"

namespace {

void ShowLastError(const char* what) {
  const auto report = zor::LastError();
  if (!report) {
    std::printf("  %s: done\n", what);
    return;
  }
  std::printf("  %s: error %lld, %s %s\n", what, static_cast<long long>(report->code),
              zor::ToUtf8(report->category).c_str(), zor::ToUtf8(report->message).c_str());
  zor::ClearLastError();
}

}  // namespace

int main() {
  const ZkelUnpackFunction* entries = nullptr;
  const char16_t* const* names = nullptr;
  ZorInt64 count = 0;
  ZkelUnpackInquire(&entries, &names, &count);
  std::printf("ZORKEL operations known to the host (%lld entries):\n", static_cast<long long>(count));
  for (ZorInt64 i = 1; i < count; ++i)
    std::printf("  %2lld %s\n", static_cast<long long>(i), zor::ToUtf8(names[i]).c_str());

  for (zor::CallMode mode : {zor::CallMode::Recorded, zor::CallMode::Direct}) {
    zor::SetCallMode(mode);
    std::printf("\n%s path:\n", mode == zor::CallMode::Direct ? "Direct" : "Recorded (checked)");
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    ShowLastError("allocate a geometric context");
    std::printf("  context identifier: %lld\n", static_cast<long long>(context));
  }
  return 0;
}
