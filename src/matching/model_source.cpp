/*
 * Holds the buffers in which image-based model sources extract edges, and fills finished chains
 * with the direction code and magnitude under each point. AllocWorkImage has to succeed first,
 * because it sets the working size and the padded work size that the edge, magnitude and angle
 * allocations use. The magnitude and angle allocations publish their pixel pointers and pitches,
 * which FinishChains reads, so chains must be finished before those pairs are freed. Sources that
 * generate their chains need no such buffers; their building calls all lead to Generate.
 */
#include "matching/model_source.h"

#include "matching/coarse_resize.h"
#include "edges/chains/chain_bands.h"
#include "foundation/kept_host_buffers.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/settings.h"

namespace {

// The order here decides which byte of processorFlags each answer lands in, so it must not be
// rearranged alone.
constexpr zor::ZorInt64 kProcessorItems[4] = {zor::kSystemHasSse3, zor::kSystemHasSse41, zor::kSystemHasSse2,
                                              zor::kSystemHasAvx2};

constexpr double kLargestSide = 2147483648.0;

// The working width raised to a multiple of 16.
std::int64_t WorkWidth(std::int64_t width) {
  // Adding 15 before the truncation rounds up: width 100 gives 115 / 16 = 7.19, so 7 and 112,
  // while 96 gives 6.94, so 6 and stays 96. Width 0 stays 0.
  return static_cast<std::int64_t>(static_cast<double>(width + 15) * 0.0625) * 16;
}

// Zeroing the caller's id makes a second call harmless.
void FreeHostBuffer(zor::ZorId& id) {
  if (id != 0) zor::FreeBuffer(id);
  id = 0;
}

}  // namespace

// ---- CRasterModelSource ----------------------------------------------------------------------------

CRasterModelSource::CRasterModelSource(zor::ZorId system) : CModelSource(system) { Reset(); }

CRasterModelSource::~CRasterModelSource() {
  FreeAll();
  // The kinds free their magnitude and angle pairs themselves; whatever is still held goes here.
  FreeMagnitudeBuffer();
  FreeAngleBuffer();
}

void CRasterModelSource::RefreshProcessorFlags() {
  for (int i = 0; i < 4; ++i) {
    processorFlags[i] = zor::InquireSystem(systemId, kProcessorItems[i]) == zor::kEnable ? 1 : 0;
  }
}

void CRasterModelSource::FinishChains(CChainList& chains) {
  // The images are read as CModelSource::GetPixel8 and GetPixel16 read them (no raster source
  // overrides those), without a call per point. Each chain writes its own arrays only, so the
  // chains go in bands; the index is the list position.
  const std::int64_t count = chains.GetCount();
  if (count <= 0) return;
  chains.BuildIndex();
  // Locals are captured by value, so the bands share plain pointers and sizes and do not go
  // through the source object.
  const std::uint8_t* const codes = pixels8;
  const std::uint16_t* const magnitudes = pixels16;
  const std::int64_t width = sizeX;
  const std::int64_t height = sizeY;
  const std::int64_t codePitch = pitch8;
  const std::int64_t magnitudePitch = pitch16;
  ForEachChainInBands(chains.GetIndexArray(), count, [=](CEdgeChain& chain, std::int64_t index) {
    const std::int64_t n = chain.intPoints.GetSize();
    chain.directionCodes.SetSize(n);
    chain.magnitudes.SetSize(n);
    // An empty chain has no element 0 to take the address of; the null pointers are never used
    // because the loop then runs zero times.
    const CChainIntPoint* points = n > 0 ? &chain.intPoints[0] : nullptr;
    std::uint8_t* codesOut = n > 0 ? &chain.directionCodes[0] : nullptr;
    std::uint16_t* magnitudesOut = n > 0 ? &chain.magnitudes[0] : nullptr;
    for (std::int64_t i = 0; i < n; ++i) {
      const CChainIntPoint& p = points[i];
      // The test uses the working size, not the padded width, so the padding columns are never
      // read.
      const bool inside = p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
      // The pitch counts elements, not bytes: with pitch 112, point (3, 2) reads element 2 * 112 +
      // 3 = 227. An image that is not allocated gives 0 for every point.
      codesOut[i] = inside && codes != nullptr ? codes[p.y * codePitch + p.x] : 0;
      magnitudesOut[i] = inside && magnitudes != nullptr ? magnitudes[p.y * magnitudePitch + p.x] : 0;
    }
    chain.chainIndex = index;
  });
}

// Overwrites the ids without freeing anything, so buffers still held must be released before this
// is called.
void CRasterModelSource::Reset() {
  workImageParent = magnitudeImage = angleImage = workImage = 0;
  magnitudeChild = angleChild = magnitudeOwner = angleOwner = 0;
  workSizeX = workSizeY = 0;
  edgeWorkBuffer = edgeWorkChild = 0;
  edgePoints.SetSize(0);
  edgePoints.SetGrowMultiplier(2);
  seedList.SetSize(0);
  seedList.SetGrowMultiplier(2);
  RefreshProcessorFlags();
}

// Leaves the magnitude and angle pairs alone; they have their own free methods.
void CRasterModelSource::FreeAll() {
  FreeEdgeWorkBuffer();
  FreeWorkImage();
}

void CRasterModelSource::FreeWorkBuffer(zor::ZorId& id) {
  if (id == 0) return;
  if (bufferPool.IsPooled(id)) {
    bufferPool.Free(id);
  } else {
    zor::FreeBuffer(id);
  }
  id = 0;
}

bool CRasterModelSource::AllocWorkImage() {
  // A given view supplies only the sizes here; the work image is still taken or resized from
  // sourceId.
  const bool given = !sourceView.IsEmpty();
  const std::int64_t sourceX = given ? sourceView.width : zor::InquireBuffer(sourceId, zor::kBufferSizeX);
  const std::int64_t sourceY = given ? sourceView.height : zor::InquireBuffer(sourceId, zor::kBufferSizeY);
  if (scale == 1.0) {
    sizeX = sourceX;
    sizeY = sourceY;
    workSizeY = sizeY;
    workSizeX = WorkWidth(sizeX);
    workImageParent = 0;
    // The work image is now the source itself, not a buffer of this object, which is why
    // FreeWorkImage compares the ids before freeing.
    workImage = sourceId;
    return true;
  }
  // A scale that is not a number, or sizes beyond any buffer, make no work image.
  const double scaledX = static_cast<double>(sourceX) * scale;
  const double scaledY = static_cast<double>(sourceY) * scale;
  // Written as a negated conjunction because every comparison with a NaN is false. It also has to
  // precede the casts, since converting an out-of-range double to an integer is undefined.
  if (!(scaledX >= 0.0 && scaledX < kLargestSide && scaledY >= 0.0 && scaledY < kLargestSide)) return false;
  // Truncates: a source width of 101 at scale 0.5 gives 50, and the work width becomes 64.
  sizeX = static_cast<std::int64_t>(scaledX);
  sizeY = static_cast<std::int64_t>(scaledY);
  workSizeY = sizeY;
  workSizeX = WorkWidth(sizeX);
  if (workSizeX > 0 && workSizeY > 0) {
    // Kept from one find to the next while a find keeps its target's buffers.
    workImageParent = CKeptHostBuffers::AllocatePlain(zor::kDefaultSystem, workSizeX, workSizeY, zor::kTypeUnsigned8,
                                                      kWorkBufferAttribute);
  }
  if (workImageParent == 0) return false;
  workImage = zor::AllocateRegionChild(workImageParent, 0, 0, sizeX, sizeY);
  if (workImage == 0) return false;
  // The module's typed resize writes what the host's would; other sample types take the host's.
  if (!ResizeBilinearU8(sourceId, workImage, scale, scale) &&
      zor::im::Resize(sourceId, workImage, scale, scale, zor::im::kResizeBilinear) == 0) {
    // Neither resize succeeded, so the child and its parent are released and no unwritten image
    // stays behind in workImage.
    FreeWorkImage();
    return false;
  }
  return true;
}

void CRasterModelSource::FreeWorkImage() {
  // The child goes before the parent whose memory it uses.
  if (workImage != 0 && workImage != sourceId) zor::FreeBuffer(workImage);
  workImage = 0;
  CKeptHostBuffers::FreePlain(workImageParent);
  workImageParent = 0;
}

bool CRasterModelSource::AllocEdgeWorkBuffer(bool clear) {
  if (workSizeX > 0 && workSizeY > 0) {
    edgeWorkBuffer = bufferPool.Alloc(zor::kDefaultSystem, workSizeX, workSizeY, zor::kTypeUnsigned8,
                                      kWorkBufferAttribute, &edgeWorkBuffer, clear);
  }
  if (edgeWorkBuffer == 0) return false;
  edgeWorkChild = zor::AllocateRegionChild(edgeWorkBuffer, 0, 0, sizeX, sizeY);
  // False can leave the parent buffer held; FreeEdgeWorkBuffer copes with either id being 0.
  return edgeWorkChild != 0;
}

void CRasterModelSource::FreeEdgeWorkBuffer() {
  FreeHostBuffer(edgeWorkChild);
  FreeWorkBuffer(edgeWorkBuffer);
}

bool CRasterModelSource::AllocPooledPair(std::int64_t type, zor::ZorId& buffer, zor::ZorId& child,
                                         zor::ZorId& owner, void*& pixels, std::int64_t& pitch, bool clear) {
  buffer = bufferPool.Alloc(zor::kDefaultSystem, workSizeX, workSizeY, type, kWorkBufferAttribute, nullptr, clear);
  if (buffer == 0) return false;
  child = zor::AllocateRegionChild(buffer, 0, 0, sizeX, sizeY);
  if (child == 0) return false;
  owner = zor::InquireBuffer(child, zor::kBufferMemoryOwner);
  // The address comes from the memory's owner and the pitch from the child. No offset is added, as
  // the child starts at (0, 0) of its buffer.
  pixels = reinterpret_cast<void*>(zor::InquireBuffer(owner, zor::kBufferHostAddress));
  pitch = zor::InquireBuffer(child, zor::kBufferPitch);
  return true;
}

void CRasterModelSource::FreePooledPair(zor::ZorId& buffer, zor::ZorId& child) {
  FreeHostBuffer(child);
  FreeWorkBuffer(buffer);
}

bool CRasterModelSource::AllocMagnitudeBuffer(bool clear) {
  void* pixels = nullptr;
  const bool done = AllocPooledPair(zor::kTypeUnsigned16, magnitudeImage, magnitudeChild, magnitudeOwner, pixels,
                                    pitch16, clear);
  // After a failed allocation this stores null, so FinishChains writes zero magnitudes.
  pixels16 = static_cast<std::uint16_t*>(pixels);
  return done;
}

void CRasterModelSource::FreeMagnitudeBuffer() {
  // The pointer is dropped before the memory is released, so nothing can read through it
  // afterwards.
  if (magnitudeChild != 0) {
    pixels16 = nullptr;
    pitch16 = 0;
  }
  FreePooledPair(magnitudeImage, magnitudeChild);
}

bool CRasterModelSource::AllocAngleBuffer(bool clear) {
  void* pixels = nullptr;
  const bool done = AllocPooledPair(zor::kTypeUnsigned8, angleImage, angleChild, angleOwner, pixels, pitch8, clear);
  pixels8 = static_cast<std::uint8_t*>(pixels);
  return done;
}

void CRasterModelSource::FreeAngleBuffer() {
  if (angleChild != 0) {
    pixels8 = nullptr;
    pitch8 = 0;
  }
  FreePooledPair(angleImage, angleChild);
}

// ---- CSyntheticModelSource -------------------------------------------------------------------------

CSyntheticModelSource::CSyntheticModelSource(zor::ZorId system) : CModelSource(system) { lowThreshold = 32766; }

bool CSyntheticModelSource::BuildChains(CChainList& chains, zor::ZorId maskBufferId) {
  return Generate(chains, maskBufferId);
}

// The nominal scale, pixel scale and corner radius are not copied and keep their present values.
void CSyntheticModelSource::CopySettingsFrom(const CModelSource& other) {
  scale = other.scale;
  thresholdMode = other.thresholdMode;
  neighbourhoodMode = other.neighbourhoodMode;
  bridgeGaps = other.bridgeGaps;
}

// Does not empty the list first; chains already in it are passed on to Generate.
bool CSyntheticModelSource::Rebuild(CChainList& chains, zor::ZorId maskBufferId) {
  return BuildChains(chains, maskBufferId);
}
