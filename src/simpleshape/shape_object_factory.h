// The factories of the simple-shape objects: circle and ellipse contexts and the results of their
// finds, their models (defined or restored) and the occurrences a find creates.
#pragma once

#include <cstdint>
#include <memory>

#include "zor/types.h"

class CShapeContextBase;
class CShapeModel;
class CShapeObjectBase;
class CShapeOccurrence;
class CShapeResult;
class CStreamArchive;

// Object types and control flags of the simple-shape allocations.
inline constexpr std::int64_t kShapeCircle = 0x10000;
inline constexpr std::int64_t kShapeEllipse = 0x20000;
inline constexpr std::int64_t kShapeResultObject = 4096;

// Whether the value names one of the two shapes.
inline bool IsShapeKind(std::int64_t value) noexcept { return value == kShapeCircle || value == kShapeEllipse; }

// A new simple-shape object, owned by the caller: a circle context for object type 0x10000, an
// ellipse context for 0x20000, the result of that shape for object type 4096 with control flag
// 0x10000 or 0x20000. With the checking flag, an object type other than these raises
// "Invalid context type." and a control flag that does not suit the type raises
// "Invalid ControlFlag."; when no object is built it raises the no-memory error. The caller
// registers the object with the host and stores the identifier in it.
CShapeObjectBase* CreateShapeObject(zor::ZorId system, std::int64_t objectType, std::int64_t controlFlag,
                                    bool checking);

// A new model of the context, defined from the five values: type 8 a circle model (circle
// contexts), 16 an ellipse model (ellipse contexts), Z_DEFAULT the context's own kind. A model
// whose definition fails is destroyed.
std::unique_ptr<CShapeModel> CreateShapeModel(std::int64_t modelType, CShapeContextBase* context, double foreground,
                                              double firstSize, double secondSize, double thirdValue,
                                              double fourthValue, bool check);

// The model saved at the index of the archive, reset into the context and loaded.
std::unique_ptr<CShapeModel> RestoreShapeModel(CShapeContextBase* context, CStreamArchive* archive,
                                               std::int64_t modelIndex, std::int64_t loadFlag);

// An occurrence of a model type (8 circle, 16 ellipse) for the model index, owned by the result
// once appended; any other type raises the no-memory error.
std::unique_ptr<CShapeOccurrence> CreateShapeOccurrence(std::int64_t modelType, std::int64_t modelIndex,
                                                        CShapeResult* owner);
