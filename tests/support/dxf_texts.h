// Small DXF drawings for the tests of models defined from drawings.
#pragma once

namespace zkeltest {

// Two lines and a circle, lines ending in CR LF.
inline constexpr char kDxfLinesAndCircle[] =
    "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n0.0\r\n20\r\n0.0\r\n11\r\n80.0\r\n21\r\n0.0\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n80.0\r\n20\r\n0.0\r\n11\r\n80.0\r\n21\r\n40.0\r\n"
    "0\r\nCIRCLE\r\n8\r\n0\r\n10\r\n40.0\r\n20\r\n20.0\r\n40\r\n10.0\r\n"
    "0\r\nENDSEC\r\n0\r\nEOF\r\n";

}  // namespace zkeltest
