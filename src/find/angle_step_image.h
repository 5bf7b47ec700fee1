// The rows of an angle step's vote image: the largest cell of a 32-bit accumulator row and the
// row's 16-bit vote counts less a count shift (the negatives 0, above 65535 saturated). A scalar
// form and a 32-byte vector form give the same results; the steps choose the vector form when the
// processor runs it (HasWideVectorPath).
#pragma once

#include <cstdint>

// The largest of m and the row's cells.
std::int32_t LargestRowCellScalar(const std::int32_t* row, std::int64_t width, std::int32_t m) noexcept;
std::int32_t LargestRowCellAvx2(const std::int32_t* row, std::int64_t width, std::int32_t m) noexcept;
// out[x] = clamp(in[x] - shift, 0, 65535) for a shift of 0 or more.
void ShiftedRowCountsScalar(const std::int32_t* in, std::uint16_t* out, std::int64_t width, std::int32_t shift) noexcept;
void ShiftedRowCountsAvx2(const std::int32_t* in, std::uint16_t* out, std::int64_t width, std::int32_t shift) noexcept;
// Both in one pass for a shift of 0: out[x] = clamp(in[x], 0, 65535), answering the largest of m
// and the row's cells.
std::int32_t CountedRowLargestScalar(const std::int32_t* in, std::uint16_t* out, std::int64_t width,
                                     std::int32_t m) noexcept;
std::int32_t CountedRowLargestAvx2(const std::int32_t* in, std::uint16_t* out, std::int64_t width,
                                   std::int32_t m) noexcept;
