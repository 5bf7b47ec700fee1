// Host settings and inquiries that a module reads.
#pragma once
#include "zor/types.h"

namespace zor {

// Host controls (1607 is the multi-processing switch: kEnable or kDisable).
inline constexpr ZorInt64 kControlMultiProcessing = 1607;
// Returns the value of a host control; 0 for a control the host does not know.
ZorInt64 InquireHostControl(ZorInt64 control);           // host ordinal 1787
// Sets a host control; false for an unknown control or a refused value.
bool SetHostControl(ZorInt64 control, ZorInt64 value);   // host ordinal 1786

// The code-path report: a module tells the host which code path its last preprocess or find ran
// (control kControlCodePath on the system, kDefault for the default one). The host keeps the
// last value and counts the reports; other controls are ignored.
inline constexpr ZorInt64 kControlCodePath = 15007;
void ReportModuleControl(ZorId system, ZorInt64 control, ZorInt64 value);  // host ordinal 1819

// Zero when editor windows may open (item 2).
ZorInt64 InquireDisplayGuard(ZorInt64 item);  // host ordinal 1820
void SetDisplayGuard(ZorInt64 value);

// Monotonic clock in seconds.
double ClockSeconds();  // host ordinal 1824 (kDefault, 0x30000, address)

// Application inquiry (15006: the application's platform code, 0 here).
ZorInt64 InquireApplication(ZorInt64 item);  // host ordinal 1823
// The same inquiry for items that answer a double: 15001 is the host's exchange version (10.2).
// 0.0 for an unknown item.
inline constexpr ZorInt64 kApplicationExchangeVersion = 15001;
double InquireApplicationDouble(ZorInt64 item);  // host ordinal 1823

// System inquiry. Items: 2009 system type (1000 for the host system); 2294 the row alignment of
// new buffers in bytes and 32769 the border of their rows in pixels (the layout of
// zor/buffers.h; the same items with the kDefault flag answer the same); processor items answer
// kEnable when the processor has the feature and kDisable when not:
//   10274 SSE3, 10276 SSE4.1, 10278 SSE2, 10283 AVX2.
// 0 for an unknown item, and for the system type of an unknown system; the processor items
// answer by the processor whatever system is named.
inline constexpr ZorInt64 kSystemType = 2009;
inline constexpr ZorInt64 kSystemRowAlignment = 2294;
inline constexpr ZorInt64 kSystemRowBorder = 32769;
inline constexpr ZorInt64 kSystemHasSse3 = 10274;
inline constexpr ZorInt64 kSystemHasSse41 = 10276;
inline constexpr ZorInt64 kSystemHasSse2 = 10278;
inline constexpr ZorInt64 kSystemHasAvx2 = 10283;
ZorInt64 InquireSystem(ZorId system, ZorInt64 item);  // host ordinal 276

// Host configuration settings by name ("UseInteractiveDialogs", ...), 0 when unset.
ZorInt64 InquireNamedSetting(const char* name);
void SetNamedSetting(const char* name, ZorInt64 value);

}  // namespace zor

// ---- The thread's timer --------------------------------------------------------------------------
namespace zor {

inline constexpr ZorInt64 kTimerReset = 0x20000;
inline constexpr ZorInt64 kTimerRead = 0x30000;
inline constexpr ZorInt64 kTimerReadSeconds = 213248;  // answers as kTimerRead
// (kDefault, kTimerReset, null) starts the calling thread's timer from now; (kDefault, kTimerRead,
// &seconds) writes (and answers) the seconds since the thread's last reset, or since the session's
// start when the thread never reset it (ClockSeconds). The test clock of zor::testing drives it.
// Another mode is refused with an error report and answers 0, writing nothing.
double HostTimer(ZorInt64 control, ZorInt64 mode, double* seconds);  // host ordinal 1824

}  // namespace zor
