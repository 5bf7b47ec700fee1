/*
 * Keeps a drawing's changes away from the caller's graphic context and graphic list. The context
 * holder starts on the caller's context and moves to its own clone when SetItem first meets a
 * differing value; ResolveBufferTransform writes an object's transform through that same holder.
 * CDrawTargetBuffer points the destination at a temporary list, so drawing code must take the
 * identifier from the destination after the buffer is built, and call Commit before it is
 * destroyed.
 */
#include "engine/draw_objects.h"

#include "foundation/sentinel_values.h"
#include "zor/buffers.h"
#include "zor/graphics.h"
#include "zor/objects.h"

namespace {
constexpr zor::ZorId kDefaultGraphicContext = 0x7F000002;
constexpr zor::ZorId kHostSystem = 0x7F000003;
}  // namespace

CGraphicContextHolder::CGraphicContextHolder(zor::ZorId graphicContext)
    : CHostObjectHolder(static_cast<std::uint64_t>(graphicContext == kDefaultSetting ? kDefaultGraphicContext
                                                                                    : graphicContext),
                        1) {}

CGraphicContextHolder::~CGraphicContextHolder() { Reset(0, 1); }

void CGraphicContextHolder::MakePrivate() {
  if (m_private != 0) return;
  const zor::ZorId copy = zor::CloneGraphicContext(static_cast<zor::ZorId>(GetId()));
  // After a refused clone the holder still has the caller's identifier, and the next SetItem with
  // a differing value tries again.
  if (copy == 0) return;
  Reset(static_cast<std::uint64_t>(copy), 0);
  m_private = 1;
}

bool CGraphicContextHolder::SetItem(std::int64_t item, double value) {
  if (m_private == 0) {
    // Compared only while on the caller's context, to spare a clone; on a private copy even an
    // equal value is written and returns true.
    if (GetItem(item) == value) return false;
    MakePrivate();
  }
  // Without a private copy (the host refused one) the caller's context is left alone.
  if (m_private == 0) return false;
  zor::SetGraphicItem(static_cast<zor::ZorId>(GetId()), item, value);
  return true;
}

double CGraphicContextHolder::GetItem(std::int64_t item) const {
  return zor::InquireGraphicItem(static_cast<zor::ZorId>(GetId()), item);
}

CDrawTransform CGraphicContextHolder::ReadTransform() const {
  return CDrawTransform{GetItem(zor::kGraphicOffsetX), GetItem(zor::kGraphicOffsetY), GetItem(zor::kGraphicScaleX),
                        GetItem(zor::kGraphicScaleY)};
}

void CGraphicContextHolder::RestoreTransform(const CDrawTransform& t) {
  SetItem(zor::kGraphicScaleX, t.scaleX);
  SetItem(zor::kGraphicScaleY, t.scaleY);
  SetItem(zor::kGraphicOffsetX, t.offsetX);
  SetItem(zor::kGraphicOffsetY, t.offsetY);
}

void CDrawDestination::Describe(zor::ZorId id) {
  m_id = id;
  m_type = zor::InquireObjectType(id);
  m_kind = m_type == kTypeImage ? zor::InquireBufferDescriptor(id) : 0;
}

CDrawTargetBuffer::CDrawTargetBuffer(CDrawDestination& destination, std::int64_t functionCode) {
  if (!destination.IsGraphicList()) return;
  // A list that already has a draw code is drawn into directly; m_callerList stays 0, so the
  // destructor returns at once.
  if (zor::InquireGraphicListDrawCode(destination.GetId()) != 0) return;
  const zor::ZorId temporary = zor::AllocateGraphicList(kHostSystem);
  if (temporary == 0) return;
  // Saved before Describe replaces the destination's identifier, because the destructor copies
  // into this list.
  m_callerList = destination.GetId();
  m_temporary.Reset(static_cast<std::uint64_t>(temporary), 0);
  zor::MarkGraphicListDraw(temporary, functionCode);
  destination.Describe(temporary);
}

CDrawTargetBuffer::~CDrawTargetBuffer() {
  if (m_callerList == 0) return;
  const auto temporary = static_cast<zor::ZorId>(m_temporary.GetId());
  zor::UnmarkGraphicListDraw(temporary);
  if (m_committed != 0) zor::CopyGraphicList(temporary, m_callerList);
  m_temporary.Release();
  m_callerList = 0;
}

bool ResolveBufferTransform(CDrawTransform* out, const CDrawTransform& object, CGraphicContextHolder& graphicContext,
                            const CDrawDestination& destination, int selector) {
  const CDrawTransform context = graphicContext.ReadTransform();
  // Unless the context's transform is taken over here, out keeps what it held, so the caller must
  // initialise it.
  if (object.IsIdentity()) {
    if (selector == 1 && destination.IsImage() && !context.IsIdentity()) *out = context;
    return true;
  }
  if (!context.IsIdentity()) return false;
  // An object offset of (10, 0) with scale 2 goes into the context; an image also receives it in
  // out, other destinations receive the identity.
  graphicContext.SetItem(zor::kGraphicOffsetX, object.offsetX);
  graphicContext.SetItem(zor::kGraphicOffsetY, object.offsetY);
  graphicContext.SetItem(zor::kGraphicScaleX, object.scaleX);
  graphicContext.SetItem(zor::kGraphicScaleY, object.scaleY);
  *out = destination.IsImage() ? object : CDrawTransform{};
  return true;
}
