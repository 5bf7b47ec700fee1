/*
 * Prepares the gradient, smoothing and edge-point operations with their filters and destination
 * images, so that a run holds little beyond the calls being timed. The work classes keep only the
 * ids of the images they read, so the owners of those images must outlive them. EdgePointWork
 * fixes its code form in the constructor, and a path forced afterwards does not change it.
 * FollowSceneChains strings the steps together once, from scene to numbered chains, with buffers
 * that live only for the call.
 */
#include "support/bench_workloads.h"

#include "edges/points/edge_band_driver.h"
#include "edges/points/gradient_edge_points.h"
#include "foundation/processor_features.h"
#include "matching/model_source.h"
#include "zor/buffers.h"

namespace bench {

namespace {

std::int64_t SizeOf(zor::ZorId image, zor::ZorInt64 item) {
  return zor::InquireBuffer(image, item);  // host ordinal 129
}

}  // namespace

// ---- Gradient --------------------------------------------------------------------------------------

GradientWork::GradientWork(const HostImage& source)
    : m_source(source.id()),
      m_width(SizeOf(source.id(), zor::kBufferSizeX)),
      m_height(SizeOf(source.id(), zor::kBufferSizeY)),
      m_filter(zor::kDefaultSystem, kSmoothness, -1.0),
      m_x(m_width, m_height, zor::kTypeSigned16),
      m_y(m_width, m_height, zor::kTypeSigned16) {
  // As a model defined from an image configures its filter before deriving.
  m_filter.SetSmoothness(kSmoothness, kSmoothness, 1.0);
  m_filter.SetOptionWord(1);
  m_filter.RefreshProcessorFlags();
}

void GradientWork::Run() {
  // Derive takes the destination id by pointer, so the ids need named locals. The last argument
  // goes with the axis: 0 for the X image, 1 for the Y image.
  const zor::ZorId x = m_x.id();
  const zor::ZorId y = m_y.id();
  m_filter.Derive(m_source, &x, false, 0);
  m_filter.Derive(m_source, &y, false, 1);
}

// ---- Smoothing -------------------------------------------------------------------------------------

SmoothingWork::SmoothingWork(const HostImage& source)
    : m_source(source.id()),
      m_destination(SizeOf(source.id(), zor::kBufferSizeX), SizeOf(source.id(), zor::kBufferSizeY),
                    zor::kTypeUnsigned8),
      m_filter(zor::kDefaultSystem, kSmoothness, -1.0) {}

void SmoothingWork::Run() { m_filter.Smooth(m_source, m_destination.id(), nullptr, 0); }

// ---- Edge points -----------------------------------------------------------------------------------

const char* FamilyName(Family family) { return family == Family::General ? "general" : "unit-scale"; }

// Width and height must be those of the derivative images, whose ids are only borrowed; the three
// output images are made in that size.
EdgePointWork::EdgePointWork(Family family, zor::ZorId derivativeX, zor::ZorId derivativeY, std::int64_t width,
                             std::int64_t height)
    : m_family(family),
      m_dx(derivativeX),
      m_dy(derivativeY),
      m_magnitude(width, height, zor::kTypeUnsigned16),
      m_angle(width, height, zor::kTypeUnsigned8),
      m_mask(width, height, zor::kTypeUnsigned8) {
  // The form as the image model chooses it from its processor flags (no border).
  std::uint8_t flags[4] = {};
  FillProcessorFeatureFlags(flags, zor::kDefaultSystem);
  if (family == Family::General) {
    m_form = ChooseCodePath(flags, kEdgePointsGeneralFamily, width, height);
  } else {
    // The unit-scale family has no AVX2 form.
    constexpr CKernelFamily kUnitScaleFamily{{12, 5}, {}};
    // Run relies on kAvx2 not coming out here: its unit-scale part tests for kSse2 alone and sends
    // any other form to the scalar call.
    m_form = ChooseCodePath(flags, kUnitScaleFamily, width, height);
  }
}

const char* EdgePointWork::FormName() const {
  return PathName(m_form);
}

std::int64_t EdgePointWork::Run() {
  const zor::ZorId magnitude = m_magnitude.id();
  const zor::ZorId angle = m_angle.id();
  const zor::ZorId mask = m_mask.id();
  if (m_family == Family::General) {
    // The image model's fixed options: sub-pixel codes, no border, magnitude not cleared, angle cleared.
    switch (m_form) {
      // All three cases must pass the same thresholds and options, or the paths would be timed on
      // different work. The vector forms are free functions that take the extractor as an
      // argument; the scalar form is its member.
      case Path::kAvx2:
        return ExtractEdgePointsAvx2(m_extractor, m_dx, m_dy, &magnitude, &angle, &mask, m_seeds, kLowThreshold,
                                     kHighThreshold, 1, 0, 0, 1);
      case Path::kSse2:
        return ExtractEdgePointsSse2(m_extractor, m_dx, m_dy, &magnitude, &angle, &mask, m_seeds, kLowThreshold,
                                     kHighThreshold, 1, 0, 0, 1);
      case Path::kScalar:
        return m_extractor.ExtractEdgePoints(m_dx, m_dy, &magnitude, &angle, &mask, m_seeds, kLowThreshold,
                                             kHighThreshold, 1, 0, 0, 1);
    }
    return 0;
  }
  // Unit scale, the image model's options: no sector suppression, sector codes written, magnitude
  // computed, magnitude not cleared, angle cleared.
  if (m_form == Path::kSse2) {
    return m_extractor.ExtractEdgePointsUnitScaleSse2(m_dx, m_dy, &magnitude, &angle, &mask, m_seeds, kLowThreshold,
                                                      kHighThreshold, 0, 1, 1, 0, 1);
  }
  return m_extractor.ExtractEdgePointsUnitScale(m_dx, m_dy, &magnitude, &angle, &mask, m_seeds, kLowThreshold,
                                                kHighThreshold, 0, 1, 1, 0, 1);
}

// Writes the gradient into m_dx and m_dy, replacing what the caller's derivative images held, so a
// later Run extracts from this source's gradient. Build the object with Family::General, because
// m_form is handed on as the constructor chose it.
std::int64_t EdgePointWork::RunAfterGradient(CRecursiveGradientFilter& filter, zor::ZorId source) {
  const zor::ZorId magnitude = m_magnitude.id();
  const zor::ZorId angle = m_angle.id();
  const zor::ZorId mask = m_mask.id();
  // The pipeline gets its thresholds from a callback. This one ignores its context pointer, hence
  // the nullptr, and returns the fixed pair 64 and 256 that Run also uses.
  const CEdgeThresholdStep thresholds{[](void*) { return CEdgeThresholds{kLowThreshold, kHighThreshold}; }, nullptr};
  return DeriveXYAndExtractEdgePoints(filter, source, m_dx, m_dy, thresholds, m_form, m_extractor, &magnitude, &angle,
                                      &mask, m_seeds, 1, 0, 0, 1)
      .marked;
}

void FollowSceneChains(std::int64_t width, std::int64_t height, CChainList& chains) {
  HostImage scene = MakeSceneImage(width, height);
  GradientWork gradient(scene);
  gradient.Run();
  HostImage magnitude(width, height, zor::kTypeUnsigned16);
  HostImage angle(width, height, zor::kTypeUnsigned8);
  HostImage mask(width, height, zor::kTypeUnsigned8);
  CEdgePointExtractor extractor;
  CEdgeSeedList seeds;
  const zor::ZorId magnitudeId = magnitude.id(), angleId = angle.id(), maskId = mask.id();
  // This member is the scalar form, so the extraction does not follow a forced path, although the
  // gradient's filter reads the host's answers. Unlike in EdgePointWork, the third option is 1, so
  // the magnitude is cleared as well.
  const std::int64_t marked = extractor.ExtractEdgePoints(gradient.derivativeX(), gradient.derivativeY(), &magnitudeId,
                                                          &angleId, &maskId, seeds, kLowThreshold, kHighThreshold, 1,
                                                          0, 1, 1);
  // Needs the seeds, mask, angles and count from the extraction just above. Numbering comes last,
  // once the list holds the chains.
  CChainFollower().FollowSubpixel(seeds, mask.id(), angle.id(), marked, chains);
  CModelSource::NumberChains(chains);
}

}  // namespace bench
