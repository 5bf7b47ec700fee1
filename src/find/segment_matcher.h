// CSegmentMatcher: the level-search object of the first search mode, built by the preprocessing
// and kept by the context until its next reset, which deletes it through its virtual destructor.
#pragma once

class CSegmentMatcher {
 public:
  CSegmentMatcher() = default;
  CSegmentMatcher(const CSegmentMatcher&) = delete;
  CSegmentMatcher& operator=(const CSegmentMatcher&) = delete;
  virtual ~CSegmentMatcher() = default;
};
