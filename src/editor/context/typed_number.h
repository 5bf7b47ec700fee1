// The number a text starts with, read as the C runtime's wide-text conversion reads it (0.0 when
// it starts with none).
#pragma once
#include "platform/mfc/cstring.h"

double LeadingNumber(const zwin::CString& text);
