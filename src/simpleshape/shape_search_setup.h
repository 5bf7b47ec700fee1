// The search setup: what a simple-shape preprocess leaves in its context for the finds that
// follow. The context owns it and deletes it when a change concerns it, at the next preprocess
// with the discard flag and with the context.
#pragma once

#include <cstdint>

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

// The setup of the circle finder, from which the ellipse finder's derives. Its edge context and
// limits are built with the finder; until then each of its operations raises "This operation is
// not available yet.".
class CShapeSearchSetup : public CShapeSetupBase {
 public:
  CShapeSearchSetup() noexcept : CShapeSetupBase(kShapeFinderKind) {}
  bool IsInvalidatedBy(std::int64_t controlType, double oldValue, double newValue) override;
};
