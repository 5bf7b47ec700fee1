// Shared by the host stand-in's services; not part of its public interface.
#pragma once
#include <cstdint>
#include <string>

namespace zor::detail {

// Counts one call of an ordinal of a library (read back through zor::testing::CallCount).
// library: 0 host, 1 image processing, 2 calibration, 3 parallel tasks, 4 edges, 5 blobs,
// 6 cache information (the numbering of zor::testing::Library).
void CountCall(int library, int ordinal);

// An image-processing call notes whether the calling thread has a caller descriptor installed.
void NoteImageCallCaller();

// Looks an identifier up without counting a host call. False for an unknown identifier.
bool PeekObject(std::int64_t id, std::int64_t* type, void** object, std::int64_t* system);
// Type of an identifier without counting a host call; 0 for an unknown identifier.
std::int64_t PeekType(std::int64_t id);

// Puts the calibration attachments and switches back to their start state.
void ResetCalibrationState();
// A new child starts with its parent's calibration association, shifted by its offset in the parent.
void InheritCalibration(std::int64_t child, std::int64_t parent, std::int64_t offsetX, std::int64_t offsetY);
// Drops the calibration association of an identifier that is gone.
void ForgetCalibrationAssociation(std::int64_t object);

// Takes an identifier out of the registry without running its destroyer, handing the destroyer
// and the object back when asked; false for an unknown or built-in identifier.
bool ForgetIdentifier(std::int64_t id, void (**destroy)(void*), void** object);
// The pending refusal of zor::testing::RefuseNextRegistration: set or cleared, and taken (true
// once) by the next registration.
void SetRegistrationRefusal(bool pending);
bool TakeRegistrationRefusal();

// Logs a request to free an identifier (zor::testing::TakeFreeLog), whether or not it is live.
void LogFreeRequest(std::int64_t id);
void ResetFreeLog();

// The host clock in seconds since the session's start (the test clock when one is set), without
// counting a call.
double SessionSeconds();

// Name of the call a live record holds; empty for 0 or an unknown record.
std::u16string RecordFunctionName(std::int64_t record);

// The layout of new top-level buffers (zor::testing::SetBufferLayout): row alignment in bytes and
// border in pixels on each side of a row.
std::int64_t BufferRowAlignment();
std::int64_t BufferRowBorder();
// Back to the start layout (64-byte rows, no border, 64-byte blocks).
void ResetBufferLayout();

}  // namespace zor::detail

// Counts a call of the host library itself.
#define ZOR_COUNT_CALL(ordinal) ::zor::detail::CountCall(0, ordinal)
// Counts a call of a sibling library, e.g. ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::ZorMP, 212).
#define ZOR_COUNT_LIBRARY_CALL(library, ordinal) ::zor::detail::CountCall(static_cast<int>(library), ordinal)
