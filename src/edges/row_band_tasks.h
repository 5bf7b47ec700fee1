// Runs one task body over bands of whole rows, for the measure kernels of the gradient and
// derivative operators (colour gradient, eigenvalue and orientation).
//
// The body receives band indices 0 .. n - 1 and finds its rows from the band count that this
// runner writes into the caller's record before the first call. The bands run as tasks of the
// host's parallel library when both sides of the image exceed `minimumSide` and the library has
// at least two workers, size Y / 16 is at least 1, the host allows new tasks and the group grants
// at least one task (n is then the granted count, at most size Y / 16); a submission that the
// library refuses runs the same n bands one after the other on the calling thread. In every other
// case the band count is 1 and the body runs once, on the calling thread. The runner returns when
// every band has returned.
#pragma once

#include <cstdint>

#include "zor/tasks.h"

void RunRowBandTasks(std::int64_t& bandCount, std::int64_t sizeX, std::int64_t sizeY, std::int64_t minimumSide,
                     zor::mp::TaskEntry task, void* record);
