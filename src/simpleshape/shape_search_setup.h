// The search setup: what a simple-shape preprocess leaves in its context for the finds that
// follow. The context owns it and deletes it when a change concerns it, at the next preprocess
// with the discard flag and with the context.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CShapeContextBase;
class CShapeModel;

// The common part of every search setup: the stamp (the context's host identifier when the
// setup was built) and the finder's type identifier.
class CShapeSetupBase {
 public:
  virtual ~CShapeSetupBase() = default;
  // Whether a change of the control type makes the setup stale; the two values are not looked at.
  virtual bool IsInvalidatedBy(std::int64_t controlType, double oldValue, double newValue) = 0;

  std::int64_t GetStamp() const noexcept { return m_stamp; }
  void SetStamp(std::int64_t stamp) noexcept { m_stamp = stamp; }
  std::int64_t GetKind() const noexcept { return m_kind; }

 protected:
  explicit CShapeSetupBase(std::int64_t kind) noexcept : m_kind(kind) {}
  CShapeSetupBase(const CShapeSetupBase&) = delete;
  CShapeSetupBase& operator=(const CShapeSetupBase&) = delete;

 private:
  std::int64_t m_stamp = 0;
  std::int64_t m_kind;
};

// The finder's type identifier that its setups carry.
inline constexpr std::int64_t kShapeFinderKind = 6452;

// The limits of one model that the finder keeps while it searches for it.
struct CShapeModelLimits {
  double xMax = 0.0;
  double yMax = 0.0;
  double xMin = 0.0;
  double yMin = 0.0;
  double nominalRadius = 0.0;
  double referenceDistance = 0.0;
  double referenceDirectionX = 0.0;
  double referenceDirectionY = 0.0;
  double angleMin = 0.0;
  double angleMax = 0.0;
  double radiusMax = 0.0;
  double radiusMin = 0.0;
  double ratioMax = 0.0;
  double ratioMin = 0.0;
  std::uint8_t flag = 0;
};

// A box of limits: X min, Y min, X max, Y max.
struct CShapeBox {
  double xMin = 0.0;
  double yMin = 0.0;
  double xMax = 0.0;
  double yMax = 0.0;
};

// The setup of the circle finder, from which the ellipse finder's derives: the edge-extraction
// context and the limits that every find of the context shares. A limit is open when it is the
// largest double (a minimum: its negative).
class CShapeSearchSetup : public CShapeSetupBase {
 public:
  static constexpr double kOpen = 1.7976931348623157e308;

  CShapeSearchSetup() noexcept : CShapeSetupBase(kShapeFinderKind) {}
  ~CShapeSearchSetup() override;

  // Yes for the settings the setup was built from; the reference point and the computed
  // values 143 and 145 only while the setup is bounded, the scale factors only with the
  // scale-range switch on.
  bool IsInvalidatedBy(std::int64_t controlType, double oldValue, double newValue) override;
  virtual void ReadContextSwitches(CShapeContextBase* context);
  virtual void ComputeTolerances(double largestSagitta, double radiusMin, double radiusMax);
  virtual void FillModelLimits(CShapeModel& model, CShapeModelLimits* limits) const;

  // The steps of the construction, in this order.
  void CreateEdgeContext(CShapeContextBase* context);
  void ComputePolarityKind(CShapeContextBase* context);
  void ComputeLimits(CShapeContextBase* context);
  void ComputeBoxes(double radiusMin, double radiusMax);

  // ---- The parameter block that the graph building reads ----
  double sagittaFraction = 0.0;
  double lengthChangeLimit = 0.0;
  double arcLengthMin = 0.0;
  double arcLengthMax = 0.0;
  double segmentLengthMax = 0.0;
  double turnMin = 0.0;
  double turnMax = 0.0;
  std::int64_t polarityKind = 0;
  std::int64_t segmentsPerArcMin = 0;
  double accumulatedTurnMax = 0.0;
  double turnSpreadMax = 0.0;
  double turnChangeMax = 0.0;
  double ratioMax = 0.0;
  double ratioMin = 0.0;
  CShapeBox outerBox;  // where circle edges can lie
  CShapeBox innerBox;  // an excluded region (X max - h, Y max - h, X min + h, Y min + h); all 0: none
  std::uint8_t bounded = 0;
  std::int64_t shapeKind = 0;
  // ---- End of the parameter block ----
  zor::ZorId edgeContext = 0;  // owned
  std::uint8_t scaleRangeSwitch = 0;
};
