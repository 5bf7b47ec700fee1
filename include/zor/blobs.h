// The blob-analysis library of the host stand-in: feature lists, blob results and the calls that
// label the connected components of a binary image and trace their contours. Its calls are
// numbered apart from the host's own (zor::testing::Library::Zorblob).
//
// Calculating a result on a binary image labels its blobs (the connected components of its blob
// pixels, in the result's connectivity) 1 to n in the raster order of their first pixels. With
// the contour features selected in the feature list, it then traces the outer boundary of every
// blob and the boundary of each of its holes (the components of the other pixels, in the other
// connectivity, that do not reach the image's border; pixels outside the image are not blob
// pixels). A trace is a boundary following of the blob's pixels in the result's connectivity:
// each contour runs clockwise on the image (x to the right, y down) from its first pixel in
// raster order and lists that pixel again at the end, so a contour of m pixel visits lists m + 1
// pixels. A pixel that the boundary passes more than once is listed each time. The contours carry
// chain indices 0, 1, ... over the whole result, in blob order, the outer boundary of a blob
// before its holes and the holes in the raster order of their first pixels.
//
// A feature list or a result is used by one thread at a time.
#pragma once
#include "zor/types.h"

namespace zor::blob {

// Host object types of the feature lists and results.
inline constexpr ZorInt64 kTypeFeatureList = 0x40000001;
inline constexpr ZorInt64 kTypeResult = 0x40000002;

// Features. kFeatureLabel is always answered; the contour features only when the feature list
// that the result was calculated with selected kFeatureContours.
inline constexpr ZorInt64 kFeatureContours = 209;      // selects the four contour features
inline constexpr ZorInt64 kFeatureLabel = 1;           // per blob: its label
inline constexpr ZorInt64 kFeatureContourCount = 0x38; // per blob: its listed contour pixels
inline constexpr ZorInt64 kFeatureChainIndex = 0x43;   // per listed contour pixel: its contour's chain index
inline constexpr ZorInt64 kFeatureContourX = 0x41;     // per listed contour pixel: x
inline constexpr ZorInt64 kFeatureContourY = 0x90;     // per listed contour pixel: y

// Result controls and their values.
inline constexpr ZorInt64 kControlConnectivity = 3;
inline constexpr ZorInt64 kConnectivity8 = 32;  // the default
inline constexpr ZorInt64 kConnectivity4 = 16;
inline constexpr ZorInt64 kControlForeground = 4;
inline constexpr ZorInt64 kForegroundNonZero = 256;  // the non-zero pixels are the blob pixels (the default)

// Drawing operation: every listed contour pixel of the result.
inline constexpr ZorInt64 kDrawContours = 0x8000800;

// A feature list on a system, with nothing selected; 0 when refused.
ZorId AllocateFeatureList(ZorId system, ZorId* out = nullptr);  // ordinal 100
// A result on a system; both sizes are kDefault (anything else is refused).
ZorId AllocateResult(ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorId* out = nullptr);  // ordinal 130
// Selects a feature; false for an unknown list or a feature other than kFeatureContours.
bool SelectFeature(ZorId featureList, ZorInt64 feature);  // ordinal 115
// Sets a result control; false for an unknown result, control or value.
bool ControlResult(ZorId result, ZorInt64 control, ZorInt64 value);  // ordinal 120
// Labels (and, as the feature list selects, traces) the blobs of a binary image (of any pixel
// type: a non-zero sample is a blob pixel) into the result. The grey-level image must be 0.
// False, with the result left as it was, for an unknown identifier or a grey-level image.
bool Calculate(ZorId binaryImage, ZorId greyImage, ZorId featureList, ZorId result);  // ordinal 102
// The number of blobs of the last calculation (0 before the first); -1 for an unknown result.
ZorInt64 GetBlobCount(ZorId result);  // ordinal 107
// A per-blob feature of every blob, in label order, into values[0 .. capacity - 1]. Answers the
// number of values the feature has (only the first `capacity` are written), 0 for a feature that
// the result does not answer and -1 for an unknown result.
ZorInt64 GetAllLabels(ZorId result, ZorInt64 feature, ZorInt64* values, ZorInt64 capacity);  // ordinal 131
// A per-pixel feature of the listed contour pixels of one blob (label 1 .. n), as GetAllLabels;
// 0 for a label without a blob.
ZorInt64 GetLabel(ZorId result, ZorInt64 label, ZorInt64 feature, ZorInt64* values,
                  ZorInt64 capacity);  // ordinal 109
// Sets every listed contour pixel of the result that lies inside the image to the value
// (converted as zor/buffers.h converts). False for an unknown identifier or operation.
bool Draw(ZorId result, ZorId image, ZorInt64 operation, double value);  // ordinal 104
// Frees a feature list or a result; false for any other identifier.
bool Free(ZorId object);  // ordinal 105

}  // namespace zor::blob
