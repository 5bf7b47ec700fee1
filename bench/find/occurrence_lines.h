// One occurrence of a find's result as a line of hexadecimal floats (position, angle, scale, score):
// the form in which the reference files keep what the find reports, to the bit.
#pragma once

#include <cstdio>
#include <string>

#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace findbench {

inline std::string OccurrenceHexLine(zor::ZorId result, ZorInt64 index) {
  double x = 0.0, y = 0.0, angle = 0.0, scale = 0.0, score = 0.0;
  ZkelGetResult(result, index, Z_POSITION_X, &x);
  ZkelGetResult(result, index, Z_POSITION_Y, &y);
  ZkelGetResult(result, index, Z_ANGLE, &angle);
  ZkelGetResult(result, index, Z_SCALE, &scale);
  ZkelGetResult(result, index, Z_SCORE, &score);
  char line[256];
  std::snprintf(line, sizeof line, "  %a %a %a %a %a", x, y, angle, scale, score);
  return line;
}

}  // namespace findbench
