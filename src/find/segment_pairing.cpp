/*
 * Every call throws the not-available exception, so no partner list is filled.
 */
#include "find/segment_pairing.h"

#include "foundation/exceptions.h"

void PairSegments(CChainMatcher&, const CEdgeSegmentList&, CSegmentPartners&) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
