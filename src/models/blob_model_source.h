// CBlobModelSource: the image-based source whose chains follow the contours of the blobs of the
// binarized model image (the search settings' image source when their image-source kind is the
// blob kind, 2).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/obj_array.h"
#include "models/model_source.h"

class CBlobModelSource final : public CRasterModelSource {
 public:
  // The raster part, the per-blob arrays emptied, both blob objects 0. The creator sets the
  // threshold with SetThreshold.
  explicit CBlobModelSource(zor::ZorId system);
  ~CBlobModelSource() override;

  // A new blob source with the clone settings and the threshold handed to SetThreshold.
  std::unique_ptr<CModelSource> Clone() const override;
  // Binarizes the work image and runs the blob analysis (not available yet: raises the
  // invalid-operation error "This operation is not available yet.").
  bool ExtractEdges() override;
  // One chain per contour run of the blobs (not available yet, as ExtractEdges).
  bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) override;

  bool ExtractEdgesAgain() { return ExtractEdges(); }
  double GetThreshold() const noexcept { return threshold; }
  void SetThreshold(double value) noexcept { threshold = value; }
  // Releases the blob result, then the feature list; both become 0.
  void FreeBlobObjects();

  double threshold = 0.0;       // selects the number of cleaning passes
  zor::ZorId blobFeatureList = 0;
  zor::ZorId blobResult = 0;
  // Per blob, for each contour pixel in the analysis' order: its chain index, x and y.
  CObjArray<CGrowArray<std::int64_t>> blobChainIndices;
  CObjArray<CGrowArray<std::int64_t>> blobPointsX;
  CObjArray<CGrowArray<std::int64_t>> blobPointsY;
};
