// MakeIdentityMatrix: the n x n identity as a value.
#pragma once

#include <cstdint>

#include "numerics/matrix.h"

// n x n doubles, 1.0 on the diagonal and 0.0 elsewhere (the empty matrix for n below 1).
inline CMatrix MakeIdentityMatrix(std::int64_t n) { return CMatrix(CMatrix::IdentityTag{}, n < 0 ? 0 : n); }
