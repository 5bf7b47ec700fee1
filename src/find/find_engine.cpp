/*
 * Makes each of these CParallelFindEngine calls throw CNotAvailableYet; the helper is marked
 * noreturn, so the bool methods need no return value.
 */
#include "find/find_engine.h"

#include "foundation/exceptions.h"
#include "numerics/occurrence_record.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

bool CParallelFindEngine::Initialise() { RaiseNotAvailable(); }
bool CParallelFindEngine::Find(zor::ZorId, CTargetEdgeSet*, CObjArray<COccurrenceRecord>&, double*) {
  RaiseNotAvailable();
}
void CParallelFindEngine::PrepareTarget(CTargetEdgeSet&) { RaiseNotAvailable(); }
void CParallelFindEngine::BeginFind() { RaiseNotAvailable(); }
