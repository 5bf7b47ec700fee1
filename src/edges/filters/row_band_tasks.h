// Runs one band body over bands of whole rows, for the measure kernels of the gradient and
// derivative operators (colour gradient, eigenvalue and orientation).
//
// The body receives band indices 0 .. n - 1 and finds its rows from the band count that this
// runner writes into the caller's record before the first call. The bands run as tasks of the
// host's parallel library when both sides of the image exceed `minimumSide` and the band runner
// grants at least one band of the size Y / 16 wanted (n is then the granted count); a submission
// that the library refuses runs the same n bands one after the other on the calling thread. In
// every other case the band count is 1 and the body runs once, on the calling thread. The runner
// returns when every band has returned.
#pragma once

#include <cstdint>

#include "foundation/band_runner.h"

// Rows of image per band wanted.
inline constexpr std::int64_t kRowsPerMeasureBand = 16;

template <typename Record>
void RunRowBandTasks(std::int64_t& bandCount, std::int64_t sizeX, std::int64_t sizeY, std::int64_t minimumSide,
                     void (*body)(const Record& record, std::int64_t band), const Record& record) {
  if (sizeX > minimumSide && sizeY > minimumSide) {
    CBandRunner<const Record> runner(CRefusedSubmission::kRunBandsHere);
    const std::int64_t granted = runner.Start(sizeY / kRowsPerMeasureBand);
    if (granted >= 1) {
      bandCount = granted;
      runner.Run(body, record);
      return;
    }
  }
  bandCount = 1;
  body(record, 0);
}
