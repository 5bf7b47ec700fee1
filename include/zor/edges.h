// The edge-extraction library of the host stand-in: edge contexts, edge results and the calls
// that compute, read, mask and copy them. It is a sibling library of the host (libzoredge.so),
// with its own call numbering (zor::testing::Library::Zoredge).
//
// An edge context holds the settings of an extraction; calculating it on an 8-bit image fills an
// edge result (host object type kTypeEdgeResult) with the chains of the image's edges, computed
// with the project's own edge pipeline: the recursive gradient filter with the context's
// smoothness, the edge-point extraction with its two thresholds, and the sub-pixel chain
// follower. A multi-band image gives the edges of its first band.
//
// A chain is an ordered run of points: a sub-pixel point (x, y), an integer point (normally
// trunc(x + 0.5), trunc(y + 0.5)), and, when the result keeps them, a signed magnitude and an
// angle code (256 codes per turn, counter-clockwise with the y axis up) per point. A result keeps
// what its context asked for: the per-point magnitudes, the magnitude and angle-code images (at
// the image factor f times the size of the source, nearest-neighbour), and its own copy of the
// source image.
//
// Kinds: kKindGradient gives unsigned magnitudes (the squared gradient >> 6, as the edge-point
// extraction measures it), the direction of the gradient as angle code, and an unsigned 16-bit
// magnitude image. kKindOrientation folds every angle code onto half a turn (0 .. 127) and gives
// the magnitude the sign of the fold: positive where the gradient points along the code,
// negative where it points the opposite way; its magnitude image is signed 16-bit. The polarity
// setting travels with the result for its readers (0 keeps positive magnitudes, 1 the negative
// ones, any other value both); the calculation itself keeps every edge.
//
// Every call that fails answers false, 0 or -1 as stated and changes nothing. A context or a
// result is used by one thread at a time; results may be read by several threads at once.
#pragma once
#include <cstdint>
#include <vector>

#include "zor/types.h"

namespace zor::edge {

// Host object type of an edge context (an edge result is zor::kTypeEdgeResult).
inline constexpr ZorInt64 kTypeEdgeContext = 0x28000002;

// Kinds of extraction.
inline constexpr ZorInt64 kKindGradient = 2048;
inline constexpr ZorInt64 kKindOrientation = 2049;

// Polarity settings.
inline constexpr ZorInt64 kPolarityPositive = 0;
inline constexpr ZorInt64 kPolarityNegative = 1;
inline constexpr ZorInt64 kPolarityAny = 0x11000000;

// What a result keeps (bits of kControlKeep).
inline constexpr ZorInt64 kKeepMagnitudes = 1;   // per-point magnitudes and angle codes
inline constexpr ZorInt64 kKeepImages = 2;       // the magnitude and angle-code images
inline constexpr ZorInt64 kKeepSourceImage = 4;  // a copy of the source image
inline constexpr ZorInt64 kKeepAll = 7;

// Controls (InquireControl, Control, ControlDouble). Of a context: every one but kControlUnits;
// of a result: kControlUnits (read and set) and the others read only.
inline constexpr ZorInt64 kControlPolarity = 4;          // default kPolarityAny
inline constexpr ZorInt64 kControlImageFactor = 0x5E;    // f, above 0 and at most 1; default 1
inline constexpr ZorInt64 kControlKind = 162;            // default kKindGradient
inline constexpr ZorInt64 kControlSmoothness = 300;      // 0 to 100; default 50
inline constexpr ZorInt64 kControlKeep = 301;            // kKeep... bits; default kKeepAll
inline constexpr ZorInt64 kControlUnits = 0x514;         // a result's coordinate units; default pixels
inline constexpr ZorInt64 kControlLowThreshold = 3001;   // default 40 (candidates need m > low)
inline constexpr ZorInt64 kControlHighThreshold = 3002;  // default 120 (seeds need m > high)
inline constexpr ZorInt64 kUnitsPixel = 0x1000;
inline constexpr ZorInt64 kUnitsWorld = 0x2000;  // sub-pixel points through the result's calibration

// ---- Objects -----------------------------------------------------------------------------------

// A new context of a kind on a system; 0 when the kind or the system is unknown or the host
// refuses. No ordinal given.
ZorId AllocateContext(ZorId system, ZorInt64 kind, ZorId* out = nullptr);
// A new, empty result on a system (no chains, kind kKindGradient). No ordinal given.
ZorId AllocateResult(ZorId system, ZorId* out = nullptr);
// Appends a chain of count points (x[i], y[i]) to a result, its integer points the points rounded
// half away from zero; false (nothing added) for an unknown result, fewer than one point or null
// arrays.
bool PutChain(ZorId result, ZorInt64 count, const double* x, const double* y);  // edge library ordinal 113
// Frees a context, or a result with every buffer it owns; false for anything else.
bool Free(ZorId object);  // edge library ordinal 102

// ---- Controls ----------------------------------------------------------------------------------

// The value of a control of a context or a result (also written through `out`); 0 when the
// object or the control is unknown.
double InquireControl(ZorId object, ZorInt64 control, double* out = nullptr);  // edge library ordinal 104
// Sets a control; false for an unknown object or control, a value out of range, or a control
// that the object only reads.
bool Control(ZorId object, ZorInt64 control, ZorInt64 value);      // edge library ordinal 171
bool ControlDouble(ZorId object, ZorInt64 control, double value);  // edge library ordinal 172

// ---- Calculation and masking -------------------------------------------------------------------

// Calculates the context on the image into the result (the three words between are not read;
// neither is the flag). With context and image 0 the result is processed again in place: every
// point whose integer point lies on a non-zero pixel of the result's mask (ApplyMask) goes, and
// its chain is cut there; runs of fewer than 2 points go. A result calculated with a mask set is
// masked the same way. False (the result unchanged) for objects of the wrong types, an image
// that is not an 8-bit unsigned host-addressable buffer, or a refused host buffer.
bool Calculate(ZorId context, ZorId image, ZorInt64 unused1, ZorInt64 unused2, ZorInt64 unused3, ZorId result,
               ZorInt64 flag);  // edge library ordinal 110
// Gives the result a mask: the result keeps a copy of band 0 of the 8-bit unsigned buffer (pixel
// (x, y) of the mask covers the result's pixel (x, y); points outside it are not masked). A mask
// of 0 removes the mask. `target` must be kTypeEdgeResult or kDefault. Given to a context, the
// context keeps the copy, and every result it calculates from an image is masked with it (and
// keeps it) in place of the result's own mask.
bool ApplyMask(ZorId result, ZorId mask, ZorInt64 target);  // edge library ordinal 111

// ---- Reading a result --------------------------------------------------------------------------

// An item word is a base item, plus an element code in bits 36 to 39 (kElementInt64 or
// kElementIdentifier: the values are written as 64-bit integers; no code: as doubles), plus
// kAvailable to ask instead whether the item is there (one value, 1 or 0).
inline constexpr ZorInt64 kElementInt64 = ZorInt64{6} << 36;
inline constexpr ZorInt64 kElementIdentifier = ZorInt64{8} << 36;
inline constexpr ZorInt64 kElementMask = ZorInt64{15} << 36;
inline constexpr ZorInt64 kAvailable = ZorInt64{1} << 46;
// Index of the result as a whole; items of one chain take the chain's index, 0 .. count - 1.
inline constexpr ZorInt64 kWholeResult = 0x10000000;

// Items of the whole result (values per address):
inline constexpr ZorInt64 kItemPolarity = 4;               // 1: the polarity setting
inline constexpr ZorInt64 kItemKind = 0xA2;                // 1
inline constexpr ZorInt64 kItemSourceBands = 0x3ED;        // 1: bands of the source image
inline constexpr ZorInt64 kItemSourceSizeX = 0x600;        // 1: size of the source image
inline constexpr ZorInt64 kItemSourceSizeY = 0x601;        // 1
inline constexpr ZorInt64 kItemChainCount = 0x769;         // 1
inline constexpr ZorInt64 kItemThresholds = 0xBBB;         // 1 each: low into out1, high into out2
inline constexpr ZorInt64 kItemSourceImage = 0x4000000;    // 1: the result's copy of the source, or 0
                                                           // (available: the copy exists)
inline constexpr ZorInt64 kItemImages = 0x20008800;        // 1 each: magnitude image into out1, angle
                                                           // image into out2, 0 when absent (available:
                                                           // either exists)
// The extent of the result's sub-pixel points over every chain, in pixels (1 each; 0 without a
// point). With kElementDouble: 0x5002000041, 0x5002000090, 0x5004000041, 0x5004000090.
inline constexpr ZorInt64 kItemSmallestX = 0x2000041;
inline constexpr ZorInt64 kItemSmallestY = 0x2000090;
inline constexpr ZorInt64 kItemLargestX = 0x4000041;
inline constexpr ZorInt64 kItemLargestY = 0x4000090;
// With kElementIdentifier and kAvailable, kItemSourceImage is 0x408004000000: whether the result
// knows the size of the image it was computed from; kItemSourceSizeX and Y (0x8000000600 and
// 0x8000000601) are that size, kItemSourceBands (0x80000003ed) its band count (1 for a
// single-band image), kItemKind (0x80000000a2) the result's kind.
// Items of one chain:
inline constexpr ZorInt64 kItemPointCount = 0x38;          // 1: m
inline constexpr ZorInt64 kItemPoints = 0x200D1;           // 2m into out1, (x, y) pairs: the sub-pixel
                                                           // points as doubles (in world units under
                                                           // kUnitsWorld), the integer points as integers
inline constexpr ZorInt64 kItemMagnitudes = 0x126;         // m each: magnitudes into out1, angle codes
                                                           // into out2 (available: the chain has them)

// Reads an item of the result (out2 only for the items that name it; either may be null, and
// nothing is written through a null address). Answers the number of values per address, also
// when nothing is written; -1 for an unknown result, item, element code or index, and for world
// units that the result's calibration cannot give.
ZorInt64 GetResult(ZorId result, ZorInt64 index, ZorInt64 item, void* out1,
                   void* out2);  // edge library ordinal 108

// ---- Copies through memory blocks --------------------------------------------------------------

// Operations of StreamResult.
inline constexpr ZorInt64 kStreamLoad = 1;       // block into the existing result *object
inline constexpr ZorInt64 kStreamSize = 2;       // *size = the bytes the result *object needs
inline constexpr ZorInt64 kStreamCreate = 0x10;  // a new result on the system from the block, into *object
inline constexpr ZorInt64 kStreamWrite = 0x100;  // the result *object into the block
// The stream code of memory blocks, the only one known.
inline constexpr ZorInt64 kStreamMemory = 0x3B10;
// The block format's version; the version argument is kDefault (as a double), 1 or this. Blocks
// of version 1 (without the polygon section) are still read.
inline constexpr ZorInt64 kStreamFormatVersion = 2;

// Copies a result to or from a memory block. objectType must be kTypeEdgeResult. For kStreamWrite
// *size (when size is given) is the block's size in bytes, which must hold the result; for
// kStreamLoad and kStreamCreate it is the number of bytes the block holds (null: the size that
// the block states is taken as it is). After a success *size is the size of the copy. False for
// a bad argument, and for a block that is not a complete, consistent copy: then nothing is made
// and no result changes.
//
// The block, little-endian, in 8-byte words:
//   word 0      the magic "ZEDGERES"
//   word 1      the block's size in bytes (a multiple of 8)
//   word 2      the format version (1)
//   words 3-12  kind, low and high thresholds, polarity, keep bits, units, source bands, size X,
//               size Y, number of chains n
//   word 13     image factor f (a double)
//   word 14     contents: 1 magnitude image, 2 angle image, 4 source image, 8 mask
//   n chains    point count m, magnitudes present (0 or 1); 2m doubles (x, y); 2m integers
//               (x, y); when present m 32-bit magnitudes and m angle-code bytes, padded to a word
//   images      in the order of the contents bits: type, bands, size X, size Y, then the samples
//               band after band, row after row (zor::PutBuffer's layout), padded to a word
//   mask        size X, size Y, then the bytes row after row, padded to a word
//   polygons    (version 2) the time-limit flag, the angles-saved flag, then per chain: closed
//               (0 or 1), vertex count k, k integers
// The reader checks every count against the block before it allocates anything.
bool StreamResult(void* block, ZorId system, ZorInt64 operation, ZorInt64 streamCode, double version,
                  ZorInt64 objectType, ZorId* object, ZorInt64* size);  // edge library ordinal 167

// ---- Chain polygons, detail levels and time limits ----------------------------------------------
//
// A context also carries the settings of a detailed extraction, and a result the outcome of one.
// Context controls (integer or double values; each is answered back by InquireControl):
inline constexpr ZorInt64 kControlFilterSmoothness = 26;   // the same setting as kControlSmoothness
inline constexpr ZorInt64 kControlThresholdLevel = 33;     // 3 (default), 2 or 1: base thresholds
                                                            // (40, 120), (20, 60) or (10, 30)
inline constexpr ZorInt64 kControlThresholdValue = 108;    // 0 to 100 (default 50): the level's base
                                                            // thresholds times value / 50, rounded
inline constexpr ZorInt64 kControlPolygonTolerance = 45;   // 1 to 1000 (default 90): every point of a
                                                            // chain lies within value / 100 pixels of
                                                            // its polygon side
inline constexpr ZorInt64 kControlPolygons = 77;           // kEnable: chains get polygon vertices;
                                                            // kDisable (default): none
inline constexpr ZorInt64 kControlShortestChain = 44;      // chains of fewer points go (default 1)
inline constexpr ZorInt64 kControlKeepAngles = 60;         // kEnable (default) or kDisable: whether the
                                                            // result answers kItemAnglesSaved with 1.0
inline constexpr ZorInt64 kControlResultFlags = 66048;     // flag word; kFlagCalibrated gives the result
                                                            // the image's calibration (default 0x80)
inline constexpr ZorInt64 kControlTimeLimit = 2077;        // milliseconds, 0 or more; negative: no limit
                                                            // (default -1)
inline constexpr ZorInt64 kControlAccuracy = 38;           // stored and answered back (default 100.0)
inline constexpr ZorInt64 kControlChainFilter = 46;        // stored and answered back (default -1)
inline constexpr ZorInt64 kFlagCalibrated = 0x800;
// Result controls: kControlUnits also takes kUnitsByCalibration (world units while the result
// carries a calibration, pixels otherwise). Asked of a result, kControlCompatibility answers kEnable.
inline constexpr ZorInt64 kUnitsByCalibration = 1301;
inline constexpr ZorInt64 kControlCompatibility = 0x13;
// InquireControl ignores the element code bits (kElementMask) of the control word.

// Calculate's flags: kCalculateChains computes the image's chains, with closed flags, polygons
// (kControlPolygons) and the shortest-chain rule. kCalculateRecompute, with a context and no image,
// recomputes the closed flag and the polygon of every chain of the result from its points with
// the context's controls. Under a time limit the calculation reads the host clock (ClockSeconds)
// between its stages and between chains and stops once the time is used up: the result keeps the
// chains finished so far and answers kItemTimedOut with 1 (a limit of 0 keeps no chain).
// A chain is closed when it has more than 3 points and its first and last integer points are
// 8-neighbours or equal. Its polygon vertices are point indices counted from the chain's first
// point, ascending; an open chain's run from its first point to its last; a closed chain's first
// vertex is its point 0 and is not repeated at the end. The polygon splits the chain into runs of
// equal point counts (within one) that keep every point within the tolerance of its side: the
// fewest such runs up to 64, above that a count found by a doubling and halving search.
inline constexpr ZorInt64 kCalculateChains = 19;
inline constexpr ZorInt64 kCalculateRecompute = 0x880;

// Indices of GetResult: every chain in order, or chain i as kChainIndex + i (plain indices
// 0 .. count - 1 also name chain i). Items of a chain over kAllChains give the chains' values one
// after another, except the counts kItemPointCount and kItemVertexCount: their totals.
inline constexpr ZorInt64 kAllChains = 0x40000000;
inline constexpr ZorInt64 kChainIndex = 0x2000000;
// Element code of values written as doubles (as with no code).
inline constexpr ZorInt64 kElementDouble = ZorInt64{5} << 36;
// Items of a chain (values as doubles unless an integer element code is given):
inline constexpr ZorInt64 kItemX = 65;             // m: x of the sub-pixel points, in the result's units
inline constexpr ZorInt64 kItemY = 144;            // m: y
inline constexpr ZorInt64 kItemAngleCodes = 258;   // m: angle codes 0 .. 255 (-1 without them)
inline constexpr ZorInt64 kItemClosed = 77;        // 1: 1 closed, 0 open
inline constexpr ZorInt64 kItemVertexCount = 73;   // 1
inline constexpr ZorInt64 kItemVertices = 79;      // vertex count: point indices
// Items of the whole result (also over kAllChains):
inline constexpr ZorInt64 kItemTimedOut = 10;      // 1: 1 when the time limit stopped the calculation
inline constexpr ZorInt64 kItemAnglesSaved = 2048; // 1: 1 when angles were kept, else 0

// Hook of tests: called each time the calculation reads the clock (null: none).
void SetClockReadHook(void (*hook)());

// ---- Explicit contents (applications and tests) ------------------------------------------------

struct ChainContents {
  std::vector<double> points;       // (x, y) pairs
  std::vector<ZorInt64> intPoints;  // (x, y) pairs; empty: trunc(x + 0.5), trunc(y + 0.5)
  bool hasMagnitudes = false;
  std::vector<ZorInt64> magnitudes;  // one per point when hasMagnitudes
  std::vector<ZorInt64> codes;       // one per point when hasMagnitudes (low 8 bits kept)
  bool closed = false;
  std::vector<ZorInt64> vertices;    // polygon vertices: point indices below the count, in any order
};

struct ResultContents {
  ZorInt64 kind = kKindGradient;
  ZorInt64 lowThreshold = 0;
  ZorInt64 highThreshold = 0;
  ZorInt64 polarity = kPolarityAny;
  ZorInt64 sourceBands = 1;
  ZorInt64 sourceSizeX = 0;
  ZorInt64 sourceSizeY = 0;
  double imageFactor = 1.0;
  bool anglesSaved = true;
  std::vector<ChainContents> chains;
  // Copied into buffers the result owns (0: none).
  ZorId magnitudeImage = 0;
  ZorId angleImage = 0;
  ZorId sourceImage = 0;
};

// Replaces the whole contents of a result. False (nothing changed) for an unknown result,
// inconsistent arrays, or an image that cannot be copied. No ordinal given.
bool PutResultContents(ZorId result, const ResultContents& contents);

}  // namespace zor::edge
