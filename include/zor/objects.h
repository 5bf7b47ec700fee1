// Object registry of the host stand-in: identifiers, their types and the objects behind them.
#pragma once
#include "zor/types.h"

namespace zor {

// Called when the host releases an identifier through its generic release (ReleaseHostObject).
using ObjectDestroyer = void (*)(void* object);

// Registers an object on a system (kDefault: the default system) and returns its new identifier;
// 0 when the type is 0, when the system is not a live system, or when the host refuses the
// allocation.
ZorId RegisterObject(ZorId system, ZorId owner, ZorInt64 type, void* object,
                     ObjectDestroyer destroy = nullptr);  // host ordinal 1755

// Object type of an identifier; 0 for an unknown identifier.
ZorInt64 InquireObjectType(ZorId id);  // host ordinal 1301, item 29

// Where the object or system behind an identifier lives: kObjectLocal in this process, or
// kObjectRemote (only when a test marked it so); kObjectLocal for an unknown identifier. kDefault
// names the default system.
inline constexpr ZorInt64 kObjectLocal = 0x1000000;
inline constexpr ZorInt64 kObjectRemote = 0x2000000;
ZorInt64 InquireObjectLocation(ZorId id);  // host ordinal 1301, item 1048

// Object pointer behind an identifier; null for an unknown identifier.
void* InquireObjectPointer(ZorId id);            // host ordinal 1301, item 10
void* ObjectPointer(ZorRecord owner, ZorId id);  // host ordinal 179

// Owning system of an identifier; 0 for an unknown identifier.
ZorId InquireObjectSystem(ZorId id);

// Replaces the object behind a live identifier; false when the identifier is unknown.
bool ReplaceObject(ZorRecord owner, ZorId id, void* object);  // host ordinal 181

// Changes the type of a live identifier; false when the identifier is unknown.
bool ChangeObjectType(ZorId id, ZorInt64 type);  // host ordinal 1717, operation 29

// Releases an identifier; false when it is unknown or built in (nothing happens then but a report
// through the error owner, "Invalid argument."): the built-in default system and graphic context
// cannot be released. A host-owned object (one registered
// with a destroyer: buffers, calibrations, edge results, ...) is destroyed with it, as by the
// generic release; the object of an identifier registered without a destroyer is its owner's.
bool ReleaseIdentifier(ZorRecord owner, ZorId id);  // host ordinal 175

// Generic release of a host object: runs the object's destroyer, then releases the identifier.
// False for an unknown identifier.
bool ReleaseHostObject(ZorId id);  // host ordinal 210

// Number of live identifiers, the built-in ones included.
long LiveObjectCount();

// Names the file an object was restored from (kept for inquiry; a null name clears it).
void NameRestoreSource(ZorId id, const char16_t* fileName);  // host ordinal 2067, item 48
const char16_t* RestoreSourceName(ZorId id);

}  // namespace zor
