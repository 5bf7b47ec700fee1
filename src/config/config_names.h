// Comparison of the configuration store's fixed names (root names, hive names, the special
// environment names): equal when their ASCII letters are lowered.
#pragma once

#include "foundation/wide_string.h"

inline bool EqualsIgnoringCase(const CWideString& text, const char16_t* name) {
  CWideString left(text);
  CWideString right(name);
  left.MakeLower();
  right.MakeLower();
  return left.GetLength() == right.GetLength() && left.Find(right.GetText()) == 0;
}
