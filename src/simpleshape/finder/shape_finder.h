// The finder engines of the circle and ellipse contexts. An engine is built on the stack for one
// preprocess (to make the search setup) or one find, and reads its context's settings, models and
// stop word. The circle engine makes its search setup; the ellipse engine's setup and both
// engines' finds are built with the finder passes and raise "This operation is not available
// yet." until then.
#pragma once

#include <cstdint>
#include <memory>

#include "simpleshape/shape_search_setup.h"
#include "zor/types.h"

class CShapeContextBase;
class CShapeResult;

class CSimpleShapeFinder {
 public:
  explicit CSimpleShapeFinder(CShapeContextBase* context) noexcept : m_context(context) {}
  virtual ~CSimpleShapeFinder() = default;
  CSimpleShapeFinder(const CSimpleShapeFinder&) = delete;
  CSimpleShapeFinder& operator=(const CSimpleShapeFinder&) = delete;

  // A new search setup for the context, owned by the caller.
  virtual std::unique_ptr<CShapeSetupBase> CreateSearchSetup();
  // Runs the find of the context into the result.
  virtual void StartFind(CShapeResult* result, zor::ZorId target, std::int64_t targetType);

  CShapeContextBase* GetContext() const noexcept { return m_context; }
  // The finder's type identifier, which its setups carry.
  static constexpr std::int64_t GetTypeId() noexcept { return kShapeFinderKind; }

 private:
  CShapeContextBase* m_context;
};

class CShapeEllipseFinder : public CSimpleShapeFinder {
 public:
  explicit CShapeEllipseFinder(CShapeContextBase* context) noexcept : CSimpleShapeFinder(context) {}
  std::unique_ptr<CShapeSetupBase> CreateSearchSetup() override;
  void StartFind(CShapeResult* result, zor::ZorId target, std::int64_t targetType) override;
};
