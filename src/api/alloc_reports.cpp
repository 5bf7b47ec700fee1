/*
 * Turns each allocation failure into one host error report, the object-type report going through
 * the general invalid-parameter one; cleaning up and returning stay with the caller.
 */
#include "api/alloc_reports.h"

#include "zor/errors.h"

void ReportInvalidAllocation(zor::ZorRecord owner, const char16_t* message) {
  zor::ReportError(owner, 30002, u"Invalid parameter.", message, 0, 0);
}

void ReportInvalidObjectType(zor::ZorRecord owner) { ReportInvalidAllocation(owner, u"Invalid object type."); }

void ReportCannotAllocate(zor::ZorRecord owner) {
  zor::ReportError(owner, 30001, u"Not enough memory.", u"Cannot allocate this geometric object.", 0,
                   0);
}
