// The small objects of a drawing that keep the caller's graphic context and graphic list as they
// were: a holder that moves to a private copy of the graphic context before the first change, the
// descriptor of the destination, and the temporary graphic list that a drawing fills and copies
// into the caller's list only when it completes.
#pragma once

#include <cstdint>

#include "foundation/host_id_holder.h"
#include "zor/types.h"

// A draw transform: offsets and scales; the identity is (0, 0, 1, 1).
struct CDrawTransform {
  double offsetX = 0.0;
  double offsetY = 0.0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  bool IsIdentity() const noexcept { return offsetX == 0.0 && offsetY == 0.0 && scaleX == 1.0 && scaleY == 1.0; }
};

class CGraphicContextHolder : public CHostObjectHolder {
 public:
  // Holds the caller's graphic context (the host's default one for Z_DEFAULT), not owned.
  explicit CGraphicContextHolder(zor::ZorId graphicContext);
  ~CGraphicContextHolder() override;
  // Sets an item of the held graphic context; a change is made on a private copy. False when the
  // item already has the value on the caller's context (nothing changes then).
  bool SetItem(std::int64_t item, double value);
  // Takes a private copy of the caller's graphic context (once).
  void MakePrivate();
  double GetItem(std::int64_t item) const;
  // The transform of the held graphic context (items 1205, 1206, 1203, 1204).
  CDrawTransform ReadTransform() const;
  // Sets the four items, scales first.
  void RestoreTransform(const CDrawTransform& transform);
  bool IsPrivate() const noexcept { return m_private != 0; }

 private:
  std::uint8_t m_private = 0;
};

class CDrawDestination {
 public:
  explicit CDrawDestination(zor::ZorId id) { Describe(id); }
  // Takes the identifier and inquires its kind and type again.
  void Describe(zor::ZorId id);
  bool IsImage() const noexcept { return m_type == kTypeImage; }
  bool IsGraphicList() const noexcept { return m_type == kTypeGraphicList; }
  zor::ZorId GetId() const noexcept { return m_id; }
  std::int64_t GetKind() const noexcept { return m_kind; }

  static constexpr std::int64_t kTypeImage = 4;
  static constexpr std::int64_t kTypeGraphicList = 0x200000000LL;

 private:
  std::int64_t m_kind = 0;
  zor::ZorId m_id = 0;
  std::int64_t m_type = 0;
};

class CDrawTargetBuffer {
 public:
  // Redirects a graphic-list destination into a temporary list marked with the function code.
  CDrawTargetBuffer(CDrawDestination& destination, std::int64_t functionCode);
  // Unmarks the temporary list; a committed drawing is copied into the caller's list; the
  // temporary list is released.
  ~CDrawTargetBuffer();
  CDrawTargetBuffer(const CDrawTargetBuffer&) = delete;
  CDrawTargetBuffer& operator=(const CDrawTargetBuffer&) = delete;
  void Commit() noexcept { m_committed = 1; }

 private:
  zor::ZorId m_callerList = 0;
  CHostObjectHolder m_temporary;
  std::uint8_t m_committed = 0;
};

// Reconciles an object's draw transform with the graphic context's (see the source file); false
// when both carry one.
bool ResolveBufferTransform(CDrawTransform* out, const CDrawTransform& object, CGraphicContextHolder& graphicContext,
                            const CDrawDestination& destination, int selector);
