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

// Forces the answer of a double-valued application inquiry (host ordinal 1823); a value of 0
// or below restores the host's own answer.
void ForceApplicationDouble(ZorInt64 item, double answer);

// Makes the next host allocation (buffers and other host objects) fail with identifier 0.
void FailNextAllocation();
// Makes the allocation after the next `successes` ones fail (0: the next one); a negative
// count withdraws a refusal still pending.
void FailAllocationAfter(int successes);
// Consumed by the host's allocating calls: true once after FailNextAllocation.
bool TakeAllocationFailure();

// The log of freed identifiers: while started, every request to free an identifier (buffers,
// host objects, image-processing results) is logged with its identifier, live or not, so that a
// test can count the frees of each identifier. Taking the log empties it; the host's reset stops
// and empties it.
void StartFreeLog();
std::vector<ZorId> TakeFreeLog();

// Puts every host setting and control back to its start value.
void ResetHostState();

}  // namespace zor::testing
