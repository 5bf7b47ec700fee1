// Number texts of the settings combos, always in the C locale's form.
#pragma once
#include "platform/mfc/cstring.h"

// A value without fractional part as its integer ("%d" within the 32-bit range, "%.0f" beyond),
// another with six decimals less the trailing zeros (and the point when none remain).
void FormatComboNumber(zwin::CString& text, double value);
