// The match segments of a model: the pieces (or, with a weight image, the weight runs of the
// pieces) that the level search of the first search mode matches target segments against, chosen
// by the summed strength of their points.
#pragma once

#include <cstdint>

class CEdgeChain;
class CModelEdgeSet;
class CModelSearchRecord;

// At most this many pieces are taken as match segments of a model without a weight image.
inline constexpr std::int64_t kMostMatchPieces = 150;
// At most this many weight runs are taken as match segments of a model with one.
inline constexpr std::int64_t kMostMatchRuns = 256;

// The strength of a run of chain points: over the indices first to last (both included; when
// first > last the run wraps: 0 to last, then first to the last point), the sum of
// floor(T[v / 2] / 256), v the point's 16-bit magnitude and T the shared square-root table
// (256 sqrt(i) rounded; indices past the table read its last entry). Indices outside the chain's
// points, or without a magnitude, add nothing.
double SumPointStrength(const CEdgeChain& chain, std::int64_t first, std::int64_t last);

// A sort order of records that start with a double: decreasing by it (negative when a's double is
// the larger, positive when b's is, 0 otherwise, unordered values included).
int CompareFirstDoubleDesc(const void* a, const void* b);

// Scores every piece of the set by SumPointStrength over its full range (three times that when
// its chain is closed with a line-fit measure below 20) and orders them by score, highest first
// (equal scores keep the piece order). Without a weight image the record's match segments are the
// first min(pieces, 150). With one: T counts the weight runs of the best min(pieces, 150) pieces
// up to 256; with p positive and q negative chain points, N = min(T, 256) runs are taken over all
// the ordered pieces, P = ceil(N p / (p + q)) of positive weight and N - P of negative weight (none
// when p + q is 0), never a run of weight 0.
void SelectModelMatchSegments(CModelEdgeSet& set, CModelSearchRecord& record);
