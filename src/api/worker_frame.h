// The frame every worker runs in: rounding to nearest for the work and the caller's rounding on
// every way out, and the conversion of exceptions into host error reports.
#pragma once
#include <new>

#include "foundation/exceptions.h"
#include "platform/fp_control.h"
#include "zor/types.h"

// Rounds to nearest for its lifetime and puts the caller's rounding control back on every way
// out; no other field of the control word changes.
class CRoundingControlFrame {
 public:
  CRoundingControlFrame() : m_saved(platform::ReadRoundingControl() & platform::kRoundingMask) {
    platform::WriteRoundingControl(platform::kRoundNearest);
  }
  ~CRoundingControlFrame() { platform::WriteRoundingControl(m_saved); }
  CRoundingControlFrame(const CRoundingControlFrame&) = delete;
  CRoundingControlFrame& operator=(const CRoundingControlFrame&) = delete;

 private:
  unsigned m_saved;
};

// Reports an error object through the host: one that carries only numbers is reported as an
// unexpected internal error.
void ReportCaughtException(const CReportableException* error, zor::ZorRecord owner);

// Runs a worker's body inside the rounding frame and the exception frame. An error object or any
// other exception becomes a host error report and the worker answers `failed`; the standard
// allocation failure goes on to the caller on the direct path (owner 0) and is reported as
// "Not enough memory." on the recorded path.
template <class Result, class Body>
Result RunWorkerFrame(zor::ZorRecord owner, Result failed, Body&& body) {
  CRoundingControlFrame rounding;
  try {
    return body();
  } catch (CReportableException* error) {
    ReportCaughtException(error, owner);
  } catch (const std::bad_alloc&) {
    if (owner == 0) throw;
    ReportCaughtException(&xGeneric::CNoMemory::Prototype(), owner);
  } catch (...) {
    ReportCaughtException(&xGeneric::CUnexpectedError::Prototype(), owner);
  }
  return failed;
}
