// CModelPrepData: the search data that the preprocessing of the first search mode builds for all
// models of a context. The context owns it and deletes it through its virtual destructor.
#pragma once

class CModelPrepData {
 public:
  CModelPrepData() = default;
  CModelPrepData(const CModelPrepData&) = delete;
  CModelPrepData& operator=(const CModelPrepData&) = delete;
  virtual ~CModelPrepData() = default;
};
