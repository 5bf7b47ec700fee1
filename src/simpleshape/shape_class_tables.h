// The class-wide settings tables of the simple-shape classes: one table per class, built on first
// use and shared by every object of the class.
//
// All eight tables live in one holder under one creation lock. A user takes a counted reference
// for the length of its operation, so a release never deletes a table that a concurrent user
// still reads: the release (at the host's shutdown event or at process exit, whichever comes
// first) drops only the holder's own references, and the next use builds the table again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/control_type_table.h"

enum class ShapeTable : std::int32_t {
  kCircleContext,
  kEllipseContext,
  kResultSettings,
  kResultGeneral,
  kCircleModel,
  kEllipseModel,
  kCircleOccurrence,
  kEllipseOccurrence,
  kCount
};

// How a table is made: its kind, its query data type, and the registrations into it.
struct CShapeTableRecipe {
  std::uint32_t kind = CControlTypeTable::kKindControl;
  std::int64_t queryType = 0;
  std::function<void(CControlTypeTable*)> registerParameters;
};

class CShapeClassTables {
 public:
  // The table of the class; when it does not exist, it is made from the recipe (registered,
  // finalised) under the creation lock, the release is hooked to the host's shutdown event and,
  // once per process, to the process exit.
  static std::shared_ptr<CControlTypeTable> Acquire(ShapeTable which, const CShapeTableRecipe& recipe);
  // Drops every table of the holder and unhooks the release from the host.
  static void ReleaseAll();
  // Number of times the class's table has been made in this process.
  static std::int64_t CreationCount(ShapeTable which);
  // Whether the class's table is held now.
  static bool IsHeld(ShapeTable which);
};
