/*
 * Clips a line segment to a cell grid by outcodes and sets up the integer error walk that the
 * header's Step carries on. Begin passes its end points through ClipToGrid, which moves each
 * outside point onto a border, then turns both into cells and fills the walking state. The end
 * points are changed in place and may already have been altered when the answer is false. Begin
 * has to succeed before the first step is taken.
 */
#include "find/cell_grid_walker.h"

#include "find/model_cell_grid.h"

// Each axis adds at most one bit, so the sum works as a bit mask. With limits 80 and 40, the point
// (-3, 45) gives 4 + 2 = 6.
std::int32_t CCellGridWalker::ComputeOutcode(std::int64_t u, std::int64_t v, std::int64_t limitU,
                                             std::int64_t limitV) noexcept {
  std::int32_t code = 0;
  if (u < 0) {
    code += kLeft;
  } else if (u >= limitU) {
    code += kRight;
  }
  if (v < 0) {
    code += kBelow;
  } else if (v >= limitV) {
    code += kAbove;
  }
  return code;
}

namespace {

// The products of coordinate differences as 64-bit integers, the quotient and the sum in double
// precision, the result converted toward zero.
bool ClipVSide(std::int32_t code, std::int64_t& u, std::int64_t& v, std::int64_t otherU, std::int64_t otherV,
               std::int64_t maxU, std::int64_t maxV) noexcept {
  // Moves the point along the line to row 0 or maxV. From (10, -8) toward (30, 32), du is 20 and
  // dv is 40, so u becomes 10 + 4 = 14. Both coordinates are written even when the answer is
  // false.
  const std::int64_t du = otherU - u;
  const std::int64_t dv = otherV - v;
  if (dv == 0) return false;
  if (code & CCellGridWalker::kBelow) {
    u = static_cast<std::int64_t>(static_cast<double>(u) - static_cast<double>(du * v) / static_cast<double>(dv));
    v = 0;
  } else {
    u = static_cast<std::int64_t>(static_cast<double>((maxV - v) * du) / static_cast<double>(dv) +
                                  static_cast<double>(u));
    v = maxV;
  }
  return u >= 0 && u <= maxU;
}

bool ClipUSide(std::int32_t code, std::int64_t& u, std::int64_t& v, std::int64_t otherU, std::int64_t otherV,
               std::int64_t maxU, std::int64_t maxV) noexcept {
  const std::int64_t du = otherU - u;
  const std::int64_t dv = otherV - v;
  if (du == 0) return false;
  if (code & CCellGridWalker::kLeft) {
    v = static_cast<std::int64_t>(static_cast<double>(v) - static_cast<double>(dv * u) / static_cast<double>(du));
    u = 0;
  } else {
    v = static_cast<std::int64_t>(static_cast<double>(dv * (maxU - u)) / static_cast<double>(du) +
                                  static_cast<double>(v));
    u = maxU;
  }
  return v >= 0 && v <= maxV;
}

}  // namespace

bool CCellGridWalker::ClipEndpoint(const CModelCellGrid& /*grid*/, std::int32_t outcode, std::int64_t& u,
                                   std::int64_t& v, std::int64_t otherU, std::int64_t otherV, std::int64_t maxU,
                                   std::int64_t maxV) noexcept {
  switch (outcode) {
    case kBelow:
    case kAbove:
      return ClipVSide(outcode, u, v, otherU, otherV, maxU, maxV);
    case kLeft:
    case kRight:
      return ClipUSide(outcode, u, v, otherU, otherV, maxU, maxV);
    case kLeft + kBelow:
    case kLeft + kAbove:
    case kRight + kBelow:
    case kRight + kAbove: {
      // A corner point may cross either border. The V side is tried on copies because a failed
      // clip still overwrites its arguments, and the U side needs the original point.
      std::int64_t cu = u;
      std::int64_t cv = v;
      if (ClipVSide(outcode, cu, cv, otherU, otherV, maxU, maxV)) {
        u = cu;
        v = cv;
        return true;
      }
      // The U side from the unclipped point.
      return ClipUSide(outcode, u, v, otherU, otherV, maxU, maxV);
    }
    default:
      return true;
  }
}

bool CCellGridWalker::ClipToGrid(const CModelCellGrid& grid, std::int64_t& u1, std::int64_t& v1, std::int64_t& u2,
                                 std::int64_t& v2) noexcept {
  const std::int64_t limitU = 8 * grid.width;
  const std::int64_t limitV = 8 * grid.height;
  const std::int32_t code1 = ComputeOutcode(u1, v1, limitU, limitV);
  const std::int32_t code2 = ComputeOutcode(u2, v2, limitU, limitV);
  // A shared bit puts both ends beyond the same border, so no part of the line can enter.
  if ((code1 & code2) != 0) return false;
  if (code1 == 0 && code2 == 0) return true;
  const std::int64_t maxU = limitU - 1;
  const std::int64_t maxV = limitV - 1;
  // The second end is clipped against the first one's new position; its own outcode still holds
  // because the first clip leaves it untouched.
  if (!ClipEndpoint(grid, code1, u1, v1, u2, v2, maxU, maxV)) return false;
  return ClipEndpoint(grid, code2, u2, v2, u1, v1, maxU, maxV);
}

bool CCellGridWalker::Begin(const CModelCellGrid& grid, std::int64_t& u1, std::int64_t& v1, std::int64_t& u2,
                            std::int64_t& v2) noexcept {
  if (grid.width <= 0 || grid.height <= 0) return false;
  if (!ClipToGrid(grid, u1, v1, u2, v2)) return false;
  const std::int64_t column = u1 >> 3;
  const std::int64_t row = v1 >> 3;
  endU = u2 >> 3;
  endV = v2 >> 3;
  const std::int64_t diffU = endU - column;
  const std::int64_t diffV = endV - row;
  doubledDeltaU = 2 * (diffU < 0 ? -diffU : diffU);
  doubledDeltaV = 2 * (diffV < 0 ? -diffV : diffV);
  stepU = diffU < 0 ? -1 : 1;
  stepV = diffV < 0 ? -1 : 1;
  majorAxisU = doubledDeltaU > doubledDeltaV ? 1 : 0;
  if (majorAxisU) {
    error = -(doubledDeltaU >> 1);
    // Starting one cell back makes the first Step land on the start cell. For deltas 4 and 1 the
    // error runs -4, -2, 0, and the row changes on the third step.
    startU = column - stepU;
    startV = row;
  } else {
    startV = row - stepV;
    startU = column;
    error = -(doubledDeltaV >> 1);
    if (doubledDeltaV == 0) {
      // Start and end in one cell.
      error = 0;
      // With error 0 the first Step also moves U, so U too must start one cell back.
      startU = column - stepU;
    }
  }
  return true;
}
