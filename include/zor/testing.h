// Test hooks of the host stand-in: call counts and forced answers.
#pragma once
#include <cstdint>
#include <vector>

#include "zor/types.h"

namespace zor::testing {

// The host and its sibling libraries number their calls separately.
enum class Library { Zor = 0, Zorim = 1, Zorcal = 2, ZorMP = 3, Zoredge = 4, Zorblob = 5, ZorCacheInfo = 6 };

// Number of calls made to an ordinal since the last reset (all threads).
std::uint64_t CallCount(int ordinal);  // of the host library itself
std::uint64_t CallCount(Library library, int ordinal);
void ResetCallCounts();

// Forces the answer of the system inquiry (host ordinal 276) for one item, for every system.
void ForceSystemAnswer(ZorInt64 item, ZorInt64 answer);
void ClearForcedSystemAnswers();

// Marks the object or system behind a live identifier as living elsewhere (or back as local) for
// the location inquiry (host ordinal 1301, item 1048); false for an unknown identifier.
bool MarkNotLocal(ZorId id, bool notLocal);

// Forces the answer of a double-valued application inquiry (host ordinal 1823); a value of 0
// or below restores the host's own answer.
void ForceApplicationDouble(ZorInt64 item, double answer);

// The host timer (host ordinal 1824): SetClock makes it answer the given time in seconds from now
// on, AdvanceClock moves that time on, and ReleaseClock gives the real timer back.
void SetClock(double seconds);
void AdvanceClock(double seconds);
void ReleaseClock();
// While the clock is set, every read of it moves it on by the step (seconds) after answering, so
// that a test can place a time-out at a chosen read; 0 stops the steps. Cleared with the clock.
void SetClockStepPerRead(double seconds);

// Forces the answer of the application inquiry (host ordinal 1823) for one item; cleared by the
// host's reset.
void ForceApplicationAnswer(ZorInt64 item, ZorInt64 answer);

// Makes the next object registration (host ordinal 1755) refuse with identifier 0, whatever
// else is allocated before it; cleared by the host's reset.
void RefuseNextRegistration();

// Makes the next host allocation (buffers and other host objects) fail with identifier 0.
void FailNextAllocation();
// Lets `successes` more host allocations succeed and makes the one after them fail; a negative
// count cancels a pending failure.
void FailAllocationAfter(ZorInt64 successes);
// Consumed by the host's allocating calls: true once for the allocation chosen above.
bool TakeAllocationFailure();

// The layout of top-level buffers allocated from now on: each row takes
// ceil((2 border + width) x sample bytes / rowAlignment) x rowAlignment bytes, pixel (0, 0) lies
// `border` pixels into its row, and the memory block starts at a multiple of blockAlignment
// bytes. The system inquiry answers rowAlignment for item 2294 and border for item 32769. The
// start layout is (64, 0, 64). False, with nothing changed, unless rowAlignment is a multiple of
// 4 from 4 to 65536, border is 0 to 4096 and blockAlignment a power of two from 16 to 2^20.
bool SetBufferLayout(ZorInt64 rowAlignment, ZorInt64 border, ZorInt64 blockAlignment);

// The log of freed identifiers: while started, every request to free an identifier (buffers,
// host objects, image-processing results) is logged with its identifier, live or not, so that a
// test can count the frees of each identifier. Taking the log empties it; the host's reset stops
// and empties it.
void StartFreeLog();
std::vector<ZorId> TakeFreeLog();

// The log of drawing colours: while started, every colour set with host ordinal 1987 is logged
// in order. Taking the log empties and stops it.
void StartColourLog();
std::vector<double> TakeColourLog();

// The code-path reports (host ordinal 1819, control 15007) since the last reset: the last value
// reported (0 before any) and their number.
struct CodePathReports {
  ZorInt64 lastValue = 0;
  ZorInt64 count = 0;
};
CodePathReports TakeCodePathReports();

// Puts every host setting and control back to its start value.
void ResetHostState();

}  // namespace zor::testing

namespace zor {

// The sibling libraries built apart from the host (the edge library) count their calls here; the
// counts are read back with zor::testing::CallCount.
void CountSiblingCall(testing::Library library, int ordinal);

}  // namespace zor
