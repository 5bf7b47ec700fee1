// The two kinds of simple-shape context: circles (context type 0x10000, saved from version 10.1,
// with the switch 114) and ellipses (0x20000, saved from version 10.2). They differ in nothing
// else than their finder engine and their class table.
#pragma once

#include <memory>

#include "simpleshape/finder/shape_finder.h"
#include "simpleshape/shape_class_tables.h"
#include "simpleshape/shape_context_base.h"

template <class Kind>
class CShapeKindContext final : public CShapeContextBase {
 public:
  explicit CShapeKindContext(zor::ZorId ownerSystem) : CShapeContextBase(ownerSystem, Kind::kContextKind) {
    ResetSettings();
  }

  std::int64_t GetHostObjectType() override { return Kind::kHostType; }
  std::int64_t GetContextKind() override { return Kind::kContextKind; }
  void CheckSaveVersion(double version) override { CheckMinimumSaveVersion(version, Kind::kMinimumSaveVersion); }

  void BuildSearchSetup() override {
    typename Kind::Finder finder(this);
    AdoptSearchSetup(finder.CreateSearchSetup());
  }

  // The class table, made from this context's layout when it is missing.
  std::shared_ptr<CControlTypeTable> GetParameterTable() override {
    CShapeTableRecipe recipe;
    recipe.kind = CControlTypeTable::kKindControl;
    recipe.queryType = kTypeDouble;
    recipe.registerParameters = [this](CControlTypeTable* table) { RegisterParameters(table, Kind::kCircle); };
    return CShapeClassTables::Acquire(Kind::kTable, recipe);
  }

 protected:
  void RunFinder(CShapeResult* result, zor::ZorId target, std::int64_t targetType) override {
    typename Kind::Finder finder(this);
    finder.StartFind(result, target, targetType);
  }
};

struct CShapeCircleKind {
  using Finder = CSimpleShapeFinder;
  static constexpr std::int64_t kContextKind = 0x10000;
  static constexpr std::int64_t kHostType = kHostTypeCircleContext;
  static constexpr double kMinimumSaveVersion = 10.1;
  static constexpr bool kCircle = true;
  static constexpr ShapeTable kTable = ShapeTable::kCircleContext;
};

struct CShapeEllipseKind {
  using Finder = CShapeEllipseFinder;
  static constexpr std::int64_t kContextKind = 0x20000;
  static constexpr std::int64_t kHostType = kHostTypeEllipseContext;
  static constexpr double kMinimumSaveVersion = 10.2;
  static constexpr bool kCircle = false;
  static constexpr ShapeTable kTable = ShapeTable::kEllipseContext;
};

using CShapeCircleContext = CShapeKindContext<CShapeCircleKind>;
using CShapeEllipseContext = CShapeKindContext<CShapeEllipseKind>;
