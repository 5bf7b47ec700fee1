/*
 * Maps one reference segment through candidate poses and compares the copies end point by end
 * point, to find earlier candidates that land in the same place. The queries read the stored list
 * alone, so an entry added through AddPoseSegment stays invisible to them until MergeResults moves
 * it over. Entries are mapped when added: a later change of the reference affects new entries and
 * queries, not those already held.
 */
#include "find/segment_set.h"

#include "numerics/occurrence_record.h"

namespace {

// Polarity words of the matching: an undetermined, either or any query considers every entry.
constexpr std::int64_t kPolaritySame = 0;
constexpr std::int64_t kPolarityReverse = 1;

// Only the pairs 0 with 1 and 1 with 0 exclude each other. A query of -1 passes against an entry
// of 1, and so does any other word on either side.
bool PolarityExcludes(std::int64_t query, std::int64_t entry) noexcept {
  return (query == kPolaritySame && entry == kPolarityReverse) ||
         (query == kPolarityReverse && entry == kPolaritySame);
}

double SquaredDistance(double ax, double ay, double bx, double by) noexcept {
  const double dx = ax - bx;
  const double dy = ay - by;
  return dx * dx + dy * dy;
}

// Sizes a scratch array without giving its storage back.
template <typename T>
void SizeScratch(CGrowArray<T>& array, std::int64_t count) {
  array.SetSize(count, true, false);
}

}  // namespace

void CSegmentSet::SetReferenceSegment(double x0, double y0, double x1, double y1) noexcept {
  m_reference[0] = x0;
  m_reference[1] = y0;
  m_reference[2] = x1;
  m_reference[3] = y1;
}

CMappedSegment CSegmentSet::MapReference(const COccurrenceRecord& pose, std::int64_t polarity,
                                         COccurrenceRecord* owner) const {
  // The second row's linear part is taken as (-b, a) and never read, so the pose must be a
  // similarity. With a = 0, b = 1, tx = 10, ty = 5, the point (2, 3) maps to (13, 3).
  const double* row0 = pose.m_forward.Row(0);
  const double a = row0[0];
  const double b = row0[1];
  const double tx = row0[2];
  const double ty = pose.m_forward.Row(1)[2];
  CMappedSegment mapped;
  mapped.x0 = a * m_reference[0] + b * m_reference[1] + tx;
  mapped.y0 = a * m_reference[1] - b * m_reference[0] + ty;
  mapped.x1 = a * m_reference[2] + b * m_reference[3] + tx;
  mapped.y1 = a * m_reference[3] - b * m_reference[2] + ty;
  mapped.polarity = polarity;
  mapped.owner = owner;
  return mapped;
}

bool CSegmentSet::Matches(const CMappedSegment& entry, const CMappedSegment& query) const noexcept {
  if (PolarityExcludes(query.polarity, entry.polarity)) return false;
  // Each end must pass by itself, start against start, so the same segment run backwards does not
  // match. With a tolerance of 4, an offset of (1, 1) gives 2 and passes, (2, 1) gives 5 and
  // fails. The initial tolerance of -1 matches nothing.
  return SquaredDistance(entry.x0, entry.y0, query.x0, query.y0) <= m_tolerance &&
         SquaredDistance(entry.x1, entry.y1, query.x1, query.y1) <= m_tolerance;
}

void CSegmentSet::AddTransformedSegment(const COccurrenceRecord& pose, std::int64_t polarity,
                                        COccurrenceRecord* owner) {
  m_stored.AppendPayload(MapReference(pose, polarity, owner));
}

void CSegmentSet::AddPoseSegment(const COccurrenceRecord& pose, std::int64_t polarity, COccurrenceRecord* owner) {
  m_results.AppendPayload(MapReference(pose, polarity, owner));
}

void CSegmentSet::MergeResults() {
  for (CNodeList::Node* node = m_results.GetFirst(); node != m_results.GetSentinel(); node = node->next) {
    m_stored.AppendPayload(node->payload);
  }
  m_results.RemoveAll();
}

void CSegmentSet::ComputeSegmentDistances(const COccurrenceRecord& pose, CGrowArray<COccurrenceRecord*>& owners,
                                          CGrowArray<double>& distances) {
  // The polarity given here has no effect, since the distance ignores it. An owner with several
  // entries appears once for each.
  const CMappedSegment query = MapReference(pose, -1, nullptr);
  const std::int64_t count = m_stored.GetCount();
  SizeScratch(owners, count);
  SizeScratch(distances, count);
  std::int64_t i = 0;
  for (CNodeList::Node* node = m_stored.GetFirst(); node != m_stored.GetSentinel(); node = node->next, ++i) {
    const CMappedSegment& entry = node->payload;
    owners[i] = entry.owner;
    distances[i] = NormalisedDistance(entry, query);
  }
}

double CSegmentSet::NormalisedDistance(const CMappedSegment& entry, const CMappedSegment& query) const noexcept {
  // A value up to 1 does not imply a match: with a tolerance of 4, squared distances 6 and 0 give
  // 0.75, yet Matches rejects the first end.
  return (SquaredDistance(entry.x0, entry.y0, query.x0, query.y0) +
          SquaredDistance(entry.x1, entry.y1, query.x1, query.y1)) /
         (2.0 * m_tolerance);
}

std::int64_t CSegmentSet::FindMatchingSegments(const COccurrenceRecord& pose, std::int64_t polarity,
                                               CGrowArray<COccurrenceRecord*>& owners) {
  const CMappedSegment query = MapReference(pose, polarity, nullptr);
  // Room for the worst case, a different owner in every entry; the array is cut to the number
  // found at the end.
  SizeScratch(owners, m_stored.GetCount());
  std::int64_t found = 0;
  for (CNodeList::Node* node = m_stored.GetFirst(); node != m_stored.GetSentinel(); node = node->next) {
    const CMappedSegment& entry = node->payload;
    if (!Matches(entry, query)) continue;
    bool known = false;
    for (std::int64_t k = 0; k < found && !known; ++k) known = owners[k] == entry.owner;
    if (!known) owners[found++] = entry.owner;
  }
  SizeScratch(owners, found);
  return found;
}

bool CSegmentSet::HasMatchingSegment(const COccurrenceRecord& pose, std::int64_t polarity) const {
  const CMappedSegment query = MapReference(pose, polarity, nullptr);
  for (CNodeList::Node* node = m_stored.GetFirst(); node != m_stored.GetSentinel(); node = node->next) {
    if (Matches(node->payload, query)) return true;
  }
  return false;
}

void CSegmentSet::ClearAll() noexcept {
  m_stored.RemoveAll();
  m_results.RemoveAll();
}

// Entries already merged into the stored list keep their polarity, so this has to run before
// MergeResults to have an effect.
void CSegmentSet::SetResultPolarity(const COccurrenceRecord* owner, std::int64_t polarity) noexcept {
  for (CNodeList::Node* node = m_results.GetFirst(); node != m_results.GetSentinel(); node = node->next) {
    if (node->payload.owner == owner) {
      node->payload.polarity = polarity;
      return;
    }
  }
}
