// The DXF records of the entities: until the DXF reader and writer are in place, every record
// operation reports that it is not available yet.
#include "foundation/exceptions.h"
#include "persistence/dxf_entities.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

void CDxfLine::Write(CDxfStream&) { RaiseNotAvailable(); }
void CDxfLine::ReadGroup(CDxfStream&) { RaiseNotAvailable(); }

void CDxfPolyline::Write(CDxfStream&) { RaiseNotAvailable(); }
void CDxfPolyline::Read(CDxfStream&) { RaiseNotAvailable(); }

void CDxfCircle::Write(CDxfStream&) { RaiseNotAvailable(); }
void CDxfCircle::ReadGroup(CDxfStream&) { RaiseNotAvailable(); }

void CDxfArc::Write(CDxfStream&) { RaiseNotAvailable(); }
void CDxfArc::ReadGroup(CDxfStream&) { RaiseNotAvailable(); }

void CDxfEllipse::Write(CDxfStream&) { RaiseNotAvailable(); }
void CDxfEllipse::ReadGroup(CDxfStream&) { RaiseNotAvailable(); }
