#include "persistence/dxf_stream.h"

char16_t CDxfStream::ReadChar() {
  const char16_t c = Peek();
  if (c == kDxfEndOfInput) return c;
  Advance();
  return c;
}
