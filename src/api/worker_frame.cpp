/*
 * Turns a caught error object into one host error report; a null pointer or a kind with bit 0
 * clear gets the generic 21000 report.
 */
#include "api/worker_frame.h"

#include "zor/errors.h"

void ReportCaughtException(const CReportableException* error, zor::ZorRecord owner) {
  if (error == nullptr || (error->Kind() & 1) == 0) {
    zor::ReportError(owner, 21000, u"Unexpected error.", u"An internal error occurred.", 0, 0);
    return;
  }
  zor::ReportError(owner, error->Code(), error->Category(), error->Message(), static_cast<zor::ZorInt64>(error->Extra1()),
                   static_cast<zor::ZorInt64>(error->Extra2()));
}
