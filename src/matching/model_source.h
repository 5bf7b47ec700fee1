// Model sources: the objects from which the edge chains of a model (or of an image or edge-result
// target) are built at the working scale. Their common part, CModelSource, is in
// matching/model_source_base.h. CRasterModelSource is the intermediate of the image-based kinds, with their work buffers (the work image at the working scale, the edge mask,
// the magnitude and angle-code pairs). CSyntheticModelSource is the intermediate of the kinds
// that generate their chains (shapes and drawings); CDefaultModelSource, the search settings'
// template source, generates nothing.
//
// A source is used by one thread at a time and holds no lock. Its operations report failures as
// false or 0; heap exhaustion ends the process.
#pragma once

#include <cstdint>
#include <memory>

#include "edges/points/edge_band_points.h"
#include "foundation/grow_array.h"
#include "foundation/typed_value.h"
#include "matching/model_source_base.h"
#include "numerics/geometry.h"
#include "persistence/dxf_entities.h"
#include "zor/types.h"

class CCadEntityHandler;

// Shape polarities of the synthetic and drawing models: every edge direction turned towards the
// shape's centre, away from it, or left as the primitives give it (any other value acts as the
// last).
inline constexpr std::int64_t kShapePolarityTowardsCentre = 128;
inline constexpr std::int64_t kShapePolarityAwayFromCentre = 256;
inline constexpr std::int64_t kShapePolarityAny = 0x11000000;

// Generated coordinates become integers rounded half away from zero (saturated).
inline std::int64_t RoundHalfAway(double v) noexcept { return DoubleToInt64(v >= 0.0 ? v + 0.5 : v - 0.5); }

// The intermediate of the image-based kinds: the work image, the edge work buffer and the
// magnitude and angle pairs, and the point and seed arrays of the extraction. The destructor frees
// every work buffer still held.
class CRasterModelSource : public CModelSource {
 public:
  explicit CRasterModelSource(zor::ZorId system);
  ~CRasterModelSource() override;

  // Byte i of the flags is 1 exactly when the host answers Z_ENABLE for item 10274, 10276, 10278
  // or 10283 of the system.
  void RefreshProcessorFlags() override;
  // For each chain at list position i: its direction codes, then its magnitudes, read from the
  // 8-bit and 16-bit images at its integer points (0 for a point outside the working size); its
  // index becomes i.
  void FinishChains(CChainList& chains) override;

  // Every work-buffer field 0, both arrays emptied (grow multiplier 2), then the flags refreshed.
  void Reset();
  // The edge work buffer, then the work image.
  void FreeAll();

  // The source image at the working scale: at scale 1 the source itself (no buffer); otherwise
  // a new 8-bit image resized from the source. Sets the working sizes; false (nothing kept) when
  // a buffer or the resize fails.
  bool AllocWorkImage();
  void FreeWorkImage();
  // The work buffers below come from the source's pool, 0 throughout when the host makes them
  // anew. One that a find kept from the last (CKeptHostBuffers) is cleared to 0 only with
  // `clear`: a caller passes false only where the buffer's consumer writes every pixel that
  // anything reads before it is read.
  // The pooled 8-bit edge mask of the work size and its child over the working size.
  bool AllocEdgeWorkBuffer(bool clear = true);
  void FreeEdgeWorkBuffer();
  // The pooled 16-bit magnitude buffer and its child; pixels16 and pitch16 describe the child.
  bool AllocMagnitudeBuffer(bool clear = true);
  void FreeMagnitudeBuffer();
  // The pooled 8-bit angle-code buffer and its child; pixels8 and pitch8 describe the child.
  bool AllocAngleBuffer(bool clear = true);
  void FreeAngleBuffer();

  zor::ZorId workImageParent = 0;  // the buffer of the scaled work image, or 0
  zor::ZorId magnitudeImage = 0;   // pooled 16-bit buffer
  zor::ZorId angleImage = 0;       // pooled 8-bit buffer
  zor::ZorId workImage = 0;        // child of workImageParent, or sourceId at scale 1, or 0
  zor::ZorId magnitudeChild = 0;   // children over the working size
  zor::ZorId angleChild = 0;
  zor::ZorId magnitudeOwner = 0;   // the buffers that own the children's memory
  zor::ZorId angleOwner = 0;
  std::int64_t workSizeX = 0;      // the working width raised to a multiple of 16
  std::int64_t workSizeY = 0;
  zor::ZorId edgeWorkBuffer = 0;   // pooled 8-bit edge mask
  zor::ZorId edgeWorkChild = 0;    // its child over the working size
  CPointArray edgePoints;
  CEdgeSeedList seedList;

 protected:
  // Frees a buffer through the pool when it is pooled, else through the host; the id becomes 0.
  void FreeWorkBuffer(zor::ZorId& id);
  // A pooled buffer of the work size and its child over the working size, with the child's
  // owner, address and pitch (a kept buffer cleared only with `clear`).
  bool AllocPooledPair(std::int64_t type, zor::ZorId& buffer, zor::ZorId& child, zor::ZorId& owner, void*& pixels,
                       std::int64_t& pitch, bool clear);
  void FreePooledPair(zor::ZorId& buffer, zor::ZorId& child);
};

// The intermediate of the kinds that generate their chains: BuildChains forwards to Generate.
class CSyntheticModelSource : public CModelSource {
 public:
  // lowThreshold 32766: one below the magnitude 32767 that generated chains carry.
  explicit CSyntheticModelSource(zor::ZorId system);

  bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) override;
  // Copies scale, thresholdMode, neighbourhoodMode and bridgeGaps from the other source.
  virtual void CopySettingsFrom(const CModelSource& other);
  // BuildChains with the same arguments.
  virtual bool Rebuild(CChainList& chains, zor::ZorId maskBufferId);
  // Generates the chains into the list; the answer of BuildChains.
  virtual bool Generate(CChainList& chains, zor::ZorId maskBufferId) = 0;

  // Samples the handler at the density scale x nominalScale / pixelScaleInverse and appends one
  // chain per part that yields a sample (none when the handler is not valid at nominalScale or not
  // usable). Each sample direction is turned by pi when the polarity and the centre (null: none)
  // ask for it, repeated samples are dropped, directions become angle codes of the negated angle,
  // every magnitude is 0x7fff, and the points are converted to the working level and rounded half
  // away from zero into the integer points. Each chain carries its index (count - 1), the nominal
  // scale, the handler's closed answer and closed fixed 1; its arrays are shrunk to their sizes.
  void AppendEntityChains(CChainList& chains, CCadEntityHandler& handler, const CPoint2D* centre,
                          std::int64_t polarity) const;
  // The closed polygon of the vertices: with cornerRadius exactly 0, one closed chain along its
  // sides; otherwise one fillet arc of that radius per corner (corners v[1], v[2], ..., v[0]),
  // then one open chain per side between the fillets' tangent points. The fillets are constructed
  // with y reversed. A corner between parallel sides, or beside a side of length 0, gets no arc and
  // its two sides meet at the vertex.
  void AppendPolygonChains(const CDxfVertexArray& vertices, CChainList& chains, const CPoint2D* centre,
                           std::int64_t polarity) const;

  // Written by the search settings' factory of model sources.
  double nominalScale = 1.0;       // the model's nominal scale
  double pixelScaleInverse = 1.0;  // 1 / the pixel scale of the model
  double cornerRadius = 0.0;       // the model's corner radius
};

// The search settings' template source: no copy, no edges, no chains.
class CDefaultModelSource final : public CSyntheticModelSource {
 public:
  explicit CDefaultModelSource(zor::ZorId system) : CSyntheticModelSource(system) {}
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override { return false; }
  bool Generate(CChainList&, zor::ZorId) override { return false; }
};
