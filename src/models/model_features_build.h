// The feature build of a model edge set in the first search mode: the set's segment table, the
// corner features selected over it, the match segments, and the record's verdict on them.
#pragma once

class CModelEdgeSet;
class CModelSearchRecord;

// Clears the set's feature part, rebuilds and numbers its segment table, selects the corner
// features for the record (SelectCornerFeatures) and hands them to the record in
// selected-list order (each feature's owner becomes the record), copies the set's bounding box
// into the record, selects the match segments (SelectModelMatchSegments) and, when there are any,
// gives every feature the position in the match segments of the piece its start vertex belongs
// to (-1 when that piece is not one of them). Ends with the record's validation and answers its
// verdict: false when the record is not usable (its error code tells why: 3 when no match segment
// is positively weighted).
bool BuildModelFeatures(CModelEdgeSet& set, CModelSearchRecord& record);
