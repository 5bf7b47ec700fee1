// CObjectRoot: the root of the module's inquirable objects (contexts, results, occurrence
// records). It holds one 64-bit word (the object's status word) and answers every inquiry with
// "type not supported".
#pragma once

#include <cstdint>

class CObjectRoot {
 public:
  // Statuses of the exchange of one value.
  enum : int {
    kDone = 0,
    kDoneChanged = 1,
    kNotSupported = 2,
    kInvalidValue = 3,
    kReadOnly = 5,
    kWriteOnly = 6,
  };
  // Exchange modes (a byte; the inquiry and the control are single bits).
  enum : std::int32_t {
    kModeSupportedQuery = 1,
    kModeCheck = 3,
    kModeInquireDefault = 16,
    kModeInquire = 64,
    kModeControl = 128,
  };

  CObjectRoot() noexcept = default;
  CObjectRoot(const CObjectRoot&) noexcept = default;
  CObjectRoot& operator=(const CObjectRoot&) noexcept = default;
  virtual ~CObjectRoot() = default;

  // Answers one value of the given type into *value; the root supports no type.
  virtual int Inquire(std::int64_t /*type*/, double* /*value*/, std::int32_t /*mode*/) {
    return kNotSupported;
  }

  std::int64_t m_statusWord = 0;
};
