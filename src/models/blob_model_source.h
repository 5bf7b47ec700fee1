// The blob kind of model source: edges from the contours of the blobs of a model image.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "models/model_source.h"

class CBlobModelSource final : public CRasterModelSource {
 public:
  explicit CBlobModelSource(zor::ZorId system);
  ~CBlobModelSource() override = default;

  // A new blob source on the same system with the common settings and the threshold of this one.
  CModelSource* Clone() const override;
  bool ExtractEdges() override;
  bool BuildChains(CChainList* chainList, zor::ZorId maskBuffer) override;

  // ExtractEdges once more.
  bool ExtractEdgesAgain() { return ExtractEdges(); }
  // The blob threshold; the search settings hand their smoothness to it.
  double GetThreshold() const noexcept { return m_threshold; }
  void SetThreshold(double value) noexcept { m_threshold = value; }

 protected:
  double m_threshold = 0.0;  // set by the creator
  zor::ZorId m_blobContext = 0;
  zor::ZorId m_blobResult = 0;
  CObjArray<CGrowArray<std::uint64_t>> m_blobRuns[3];
};
