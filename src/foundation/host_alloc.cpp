/*
 * Wraps the host's buffer creation calls so that a caller either receives a nonzero identifier or
 * does not get control back. Each wrapper makes one zor call and sends the result through
 * StopOnZero. Nothing is stored between calls, so releasing the buffers stays with the callers.
 * CHostBufferPool does not use these wrappers: it calls zor directly and handles a 0 itself,
 * freeing what it had already created.
 */
#include "foundation/host_alloc.h"

#include "foundation/memory.h"
#include "zor/buffers.h"

namespace {

// The one place where a refusal becomes an exit, so a new wrapper must pass its result through
// here to behave like the others. The test is for exactly 0; other values are handed on as they
// are.
zor::ZorId StopOnZero(zor::ZorId id) {
  if (id == 0) FatalMemoryExit();
  return id;
}

}  // namespace

zor::ZorId AllocBuffer1dOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 type, zor::ZorInt64 attribute,
                               zor::ZorId* out) {
  // The host call is evaluated before StopOnZero runs, so anything the host writes through out is
  // written before the result is tested. The same holds for the other wrappers.
  return StopOnZero(zor::AllocateBuffer1d(system, sizeX, type, attribute, out));
}

zor::ZorId AllocBufferOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type,
                             zor::ZorInt64 attribute, zor::ZorId* out) {
  return StopOnZero(zor::AllocateBuffer(system, sizeX, sizeY, type, attribute, out));
}

zor::ZorId AllocBandBufferOrStop(zor::ZorId system, zor::ZorInt64 bands, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                 zor::ZorInt64 type, zor::ZorInt64 attribute, zor::ZorId* out) {
  return StopOnZero(zor::AllocateBandBuffer(system, bands, sizeX, sizeY, type, attribute, out));
}

zor::ZorId AllocChild1dOrStop(zor::ZorId parent, zor::ZorInt64 offsetX, zor::ZorInt64 sizeX, zor::ZorId* out) {
  return StopOnZero(zor::AllocateChild1d(parent, offsetX, sizeX, out));
}

zor::ZorId AllocRegionChildOrStop(zor::ZorId parent, zor::ZorInt64 offsetX, zor::ZorInt64 offsetY, zor::ZorInt64 sizeX,
                                  zor::ZorInt64 sizeY, zor::ZorId* out) {
  return StopOnZero(zor::AllocateRegionChild(parent, offsetX, offsetY, sizeX, sizeY, out));
}

zor::ZorId AllocBandChildOrStop(zor::ZorId parent, zor::ZorInt64 band, zor::ZorId* out) {
  return StopOnZero(zor::AllocateBandChild(parent, band, out));
}

zor::ZorId AllocBufferLikeOrStop(zor::ZorId source, zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                 zor::ZorInt64 type, zor::ZorInt64 attribute, zor::ZorId* out) {
  return StopOnZero(zor::AllocateBufferLike(source, system, sizeX, sizeY, type, attribute, out));
}

zor::ZorId AllocBandRegionChildOrStop(zor::ZorId parent, zor::ZorInt64 band, zor::ZorInt64 offsetX,
                                      zor::ZorInt64 offsetY, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                      zor::ZorId* out) {
  return StopOnZero(zor::AllocateBandRegionChild(parent, band, offsetX, offsetY, sizeX, sizeY, out));
}

zor::ZorId CreateBufferOnMemoryOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type,
                                      zor::ZorInt64 attribute, zor::ZorInt64 controlFlags, zor::ZorInt64 pitch,
                                      void* address, zor::ZorId* out) {
  // The address goes to the host as it stands. This wrapper keeps no hold on the memory, so
  // nothing here ties its lifetime to that of the buffer.
  return StopOnZero(
      zor::CreateBufferOnMemory(system, sizeX, sizeY, type, attribute, controlFlags, pitch, address, out));
}

zor::ZorId CreateBandBufferOnMemoryOrStop(zor::ZorId system, zor::ZorInt64 bands, zor::ZorInt64 sizeX,
                                          zor::ZorInt64 sizeY, zor::ZorInt64 type, zor::ZorInt64 attribute,
                                          zor::ZorInt64 controlFlags, zor::ZorInt64 pitch, void* const* bandAddresses,
                                          zor::ZorId* out) {
  return StopOnZero(zor::CreateBandBufferOnMemory(system, bands, sizeX, sizeY, type, attribute, controlFlags, pitch,
                                                  bandAddresses, out));
}
