// Warnings, their names, and the exchange of one double setting with default tracking.
#pragma once

#include <cstdint>

#include "foundation/control_id_list.h"
#include "foundation/obj_array.h"
#include "foundation/wide_string.h"

// Warning codes 1 to 13 (0 is no warning).
inline constexpr std::int64_t kWarningNameCount = 14;
inline constexpr std::int64_t kWarningPoorTarget = 9;
inline constexpr std::int64_t kWarningTimeOut = 10;
inline constexpr std::int64_t kWarningUserFirstLevel = 13;

// The name of a warning code 0 to 13; null for any other code.
const char16_t* WarningName(std::int64_t code) noexcept;

// Sizes a context's name array to the 14 names (the array's own growth rule) and assigns them in
// code order.
void InitWarningNames(CObjArray<CWideString>* names);

// Request bits of the mode word of ExchangeDoubleSetting.
inline constexpr std::int32_t kExchangeSupported = 0x01;
inline constexpr std::int32_t kExchangeValidate = 0x02;
inline constexpr std::int32_t kExchangeInquireDefault = 0x10;
inline constexpr std::int32_t kExchangeInquire = 0x40;
inline constexpr std::int32_t kExchangeControl = 0x80;

// Statuses of ExchangeDoubleSetting.
inline constexpr int kExchangeDone = 0;
inline constexpr int kExchangeChanged = 1;
inline constexpr int kExchangeInvalidValue = 3;
inline constexpr int kExchangeReadOnly = 5;  // answered by the exchanges of read-only values
inline constexpr int kExchangeNotSupported = 7;

// Exchanges one double setting with default tracking. `current` is the caller's working copy,
// `value` the value in or out, `valid` the caller's verdict on the value, `explicitSettings` the
// object's list of explicitly set types. An inquiry of a type not in the list answers Z_DEFAULT;
// a control with Z_DEFAULT restores the default and takes the type out of the list; any other
// control puts the type in the list. Answers 0 done, 1 changed (the caller then stores *current
// into its field), 3 value refused, 7 request not supported. Comparisons are exact.
int ExchangeDoubleSetting(void* object, double* current, double* value, bool valid,
                          CControlIdList* explicitSettings, std::int32_t mode, std::int64_t controlType,
                          double defaultValue) noexcept;
