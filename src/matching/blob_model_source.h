// CBlobModelSource: the image-based source whose chains follow the contours of the blobs of the
// binarized model image (the search settings' image source when their image-source kind is the
// blob kind, 2).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/obj_array.h"
#include "matching/model_source.h"

class CBlobModelSource final : public CRasterModelSource {
 public:
  // The raster part, the per-blob arrays emptied, both blob objects 0. The creator sets the
  // threshold with SetThreshold.
  explicit CBlobModelSource(zor::ZorId system);
  ~CBlobModelSource() override;

  // A new blob source with the clone settings and the threshold handed to SetThreshold.
  std::unique_ptr<CModelSource> Clone() const override;
  // Binarizes the work image with the host's automatic threshold (which becomes highThreshold and
  // currentThreshold; lowThreshold and thresholdStep become 0), cleans it with k erosions and
  // then k dilations (k = 4, 3, 2, 1 for a threshold of at least 90, 80, 70, 60; else none), runs
  // the blob analysis in the neighbourhood mode's connectivity (8-connected when it is 0), reads
  // every blob's contour pixels into the per-blob arrays, draws them with 255 into the cleared
  // magnitude image and clears the angle-code image. Every temporary is freed. False, with
  // everything it made freed and the per-blob arrays emptied, when a host object cannot be made
  // or the binarization is refused.
  bool ExtractEdges() override;
  // With fresh edges: clears the list and edgesFresh and appends, blob after blob, one chain per
  // run of at least 4 equal chain indices: its first r - 1 pixels (the last of a contour's run is
  // its start listed again). With a mask, a point whose full-size position falls on a zero mask
  // pixel or outside the mask is dropped and cuts its chain; pieces of at least 2 points stay (a
  // mask that is not one band of one byte per pixel, or whose pixels cannot be reached, masks
  // every point; an identifier that is not a buffer is no mask).
  // The sub-pixel points are the integer points; FinishChains then gives codes, magnitudes and
  // positions. True when a chain was added. Without fresh edges: the list is left as it is and
  // the answer is false.
  bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) override;

  bool ExtractEdgesAgain() { return ExtractEdges(); }
  double GetThreshold() const noexcept { return threshold; }
  void SetThreshold(double value) noexcept { threshold = value; }
  // Releases the blob result, then the feature list; both become 0 (nothing for ids already 0).
  void FreeBlobObjects();

  double threshold = 0.0;       // selects the number of cleaning passes
  zor::ZorId blobFeatureList = 0;
  zor::ZorId blobResult = 0;
  // Per blob, for each contour pixel in the analysis' order: its chain index, x and y.
  CObjArray<CGrowArray<std::int64_t>> blobChainIndices;
  CObjArray<CGrowArray<std::int64_t>> blobPointsX;
  CObjArray<CGrowArray<std::int64_t>> blobPointsY;

  // The mask of the last BuildChains: its parent (or itself, when top level), the address and pitch
  // (in pixels) of its bytes, its size, and the copy of a top-level mask's pixels that
  // BuildChains owns while it runs. maskPixels is null when there is no mask to read.
  zor::ZorId maskParent = 0;
  const std::uint8_t* maskPixels = nullptr;
  std::int64_t maskPitch = 0;
  std::int64_t maskSizeX = 0;
  std::int64_t maskSizeY = 0;
  std::uint8_t maskCopyOwned = 0;
  CGrowArray<std::uint8_t> maskCopy;

 private:
  // Frees the host objects of an extraction that went wrong and empties the per-blob arrays.
  void AbandonExtraction(zor::ZorId& binaryImage);
  // Reads the blob contours of the calculated result into the per-blob arrays.
  void ReadBlobContours();
  // Records the mask image (0: none); true when a mask is in force.
  bool RecordMask(zor::ZorId maskImage);
  void ReleaseMaskCopy();
  // Whether a point at the working scale may be used under the recorded mask.
  bool PassesMask(double x, double y) const;
  // Appends the chains of one run (points first .. first + count - 1 of blob b); answers how many.
  std::int64_t AppendRunChains(CChainList& chains, std::int64_t b, std::int64_t first, std::int64_t count,
                               bool masked) const;
};
