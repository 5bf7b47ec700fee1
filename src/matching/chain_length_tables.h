// CChainLengthTables: the models' chain-length tables as the target chain selection reads them
// (CTargetEdgeSet::SelectChainsByLength): the combined chain-length histogram of a find with its
// bin markers and per-model feature counts, the scale pairs searched, and the list of the target
// lengths the selection defers. The models' preparation data of a context implements it; the
// engine binds it to the target edge set of a find (CTargetEdgeSet::BindLengthTables).
//
// A model is addressed by its index in the model list. The selection runs on the thread of the
// find.
#pragma once

#include <cstdint>

#include "foundation/bin_grid.h"
#include "foundation/linked_list.h"

class CGeoModel;

class CChainLengthTables {
 public:
  CChainLengthTables() = default;
  CChainLengthTables(const CChainLengthTables&) = delete;
  CChainLengthTables& operator=(const CChainLengthTables&) = delete;

  // Rebuilds the combined chain-length histogram of the models, each weighted by its number of
  // occurrences, with the no-limit flag and the low-limit index.
  virtual void FillSegmentTable(CLinkedList<CGeoModel*>& models) = 0;
  // Empties the deferred-length list and makes room for n lengths.
  virtual void SetTableCapacity(std::int64_t n) = 0;
  // Appends a length to the deferred-length list.
  virtual void AddDeferredLength(double length) = 0;

  // The number of models the tables were built for.
  virtual std::int64_t GetModelCount() const noexcept = 0;
  // The model's number of score-phase features; 0 outside the table.
  virtual std::int64_t ModelChainTotal(std::int64_t model) const noexcept = 0;
  // The combined chain-length histogram of the find.
  virtual const CValueBins& CombinedHistogram() const noexcept = 0;
  // The bin's marker; 0 for a bin outside the table.
  virtual std::uint32_t LengthBinMarker(std::int64_t bin) const noexcept = 0;
  // The model's number of score-phase features over the bin; 0 outside the table.
  virtual std::int64_t ModelCountInLengthBin(std::int64_t bin, std::int64_t model) const noexcept = 0;
  // The width of a length bin, the low-limit index and whether some model asks for every
  // occurrence (which lifts the density limit of marked bins).
  virtual double GetLengthBinWidth() const noexcept = 0;
  virtual std::int64_t GetLowLimitIndex() const noexcept = 0;
  virtual bool GetNoLimit() const noexcept = 0;
  // The ranges of the ratio between a target length and a model length with a scale search and
  // without one.
  virtual double GetScaleSearchLow() const noexcept = 0;
  virtual double GetScaleSearchHigh() const noexcept = 0;
  virtual double GetFixedScaleLow() const noexcept = 0;
  virtual double GetFixedScaleHigh() const noexcept = 0;

 protected:
  ~CChainLengthTables() = default;
};
