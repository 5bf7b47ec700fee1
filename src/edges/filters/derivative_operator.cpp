/*
 * Drives a second-derivative computation from adopting the output images to making the measures.
 * Compute fills the three slots of m_outputImages through the virtual ComputeOutput, then passes
 * them to ComputeHessianOutputs, which calls MeasureBand once for a one-band image or once per
 * band through child buffers. m_outputGiven runs parallel to the slots and decides what may be
 * freed, while m_kernelSizes sets the width of the cleared frames. The order matters: stale images
 * are freed before new ones are adopted, derivatives exist before measures, and releasing comes
 * after both.
 */
#include "edges/filters/derivative_operator.h"

#include "edges/filters/filter_images.h"
#include "edges/filters/hessian_eigen_bands.h"
#include "edges/filters/second_derivative_measures.h"
#include "edges/filters/smoothing_operator.h"
#include "foundation/code_path.h"
#include "foundation/image_view.h"
#include "foundation/processor_features.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using filter_images::FreeWithParent;
using filter_images::IsFloatImage;

// A null identifier answers false, so outputs that were not asked for can be passed straight in.
bool HasThreeBands(zor::ZorId image) { return image != 0 && zor::InquireBuffer(image, zor::kBufferBands) == 3; }

// The view of an image that covers size X x size Y and holds samples of the type (or, with a
// type of 0, of the bit depth); false when it does not or when its samples are out of reach.
bool MakeView(zor::ZorId image, zor::ZorInt64 type, zor::ZorInt64 bitDepth, std::int64_t sizeX, std::int64_t sizeY,
              CAnyImageView* view) {
  // *view is written only on success. An image larger than asked is accepted, since callers walk
  // sizeX x sizeY samples with the view's own pitch.
  if (image == 0) return false;
  const CAnyImageView described = DescribeImage(image);
  if (type != 0 && described.type != type) return false;
  if (type == 0 && described.bitDepth != bitDepth) return false;
  if (described.width < sizeX || described.height < sizeY || described.data == nullptr) return false;
  *view = described;
  return true;
}

// The images of one band of a measure computation.
struct MeasureImages {
  // ComputeHessianOutputs fills these fields by position, so their order has to match its
  // initialiser lists; all have the same type and a swap would still compile.
  zor::ZorId a = 0;
  zor::ZorId b = 0;
  zor::ZorId c = 0;
  zor::ZorId sum = 0;
  zor::ZorId direction = 0;
  zor::ZorId eigenvalue = 0;
  zor::ZorId orientation = 0;
};

template <typename T>
T* As(const CAnyImageView& view) {
  return view.As<T>().data;
}

}  // namespace

CDerivativeOperator::CDerivativeOperator(zor::ZorId system, double smoothnessX, double smoothnessY)
    : CImageFilterOperator(system, smoothnessX, smoothnessY) {}

// The derived filter is already destroyed at this point, so nothing reached from here may rely on
// its overrides.
CDerivativeOperator::~CDerivativeOperator() { ReleaseImages(); }

bool CDerivativeOperator::ComputeOutputs(zor::ZorId, zor::ZorId, zor::ZorId, zor::ZorId, zor::ZorId, zor::ZorId,
                                         zor::ZorId, zor::ZorId, const std::uint8_t*, std::uint8_t) {
  // Compute does not refresh the processor flags itself, though its choice of pre-filter and code
  // path depends on processor features.
  return RefreshProcessorFlags();
}

bool CDerivativeOperator::ComputeOutput(zor::ZorId, zor::ZorId, zor::ZorId*, bool, bool, std::int64_t, std::uint8_t,
                                        bool) {
  // Leaves *output untouched. Without an override, a derivative that is needed only for a measure
  // stays null and ComputeHessianOutputs answers false.
  return true;
}

// One Compute can reach this more than once for the same mode, before the derivative and again for
// the measure borders, so an override has to tolerate repeated calls.
void CDerivativeOperator::PrepareOutput(std::int64_t, bool, std::uint8_t) {}

bool CDerivativeOperator::DeriveFloatMode0(zor::ZorId, zor::ZorId) { return true; }
bool CDerivativeOperator::DeriveFloatMode1(zor::ZorId, zor::ZorId) { return true; }
bool CDerivativeOperator::DeriveFloatMode2(zor::ZorId, zor::ZorId) { return true; }
bool CDerivativeOperator::DeriveByteToFloatMode0(zor::ZorId, zor::ZorId) { return true; }
bool CDerivativeOperator::DeriveByteToFloatMode1(zor::ZorId, zor::ZorId) { return true; }
bool CDerivativeOperator::DeriveByteToFloatMode2(zor::ZorId, zor::ZorId) { return true; }

std::uint64_t CDerivativeOperator::GetMaxKernelSize() const noexcept {
  // Compute does not reset the sizes, so the value left for a mode that is not needed this time
  // still counts: sizes 5, 5 and 7 give 7 even if mode 2 is skipped.
  std::uint64_t largest = m_kernelSizes[0];
  if (m_kernelSizes[1] > largest) largest = m_kernelSizes[1];
  if (m_kernelSizes[2] > largest) largest = m_kernelSizes[2];
  return largest;
}

bool CDerivativeOperator::NeedsBorderClear(std::int64_t mode, bool floatMode, std::uint8_t flag) {
  // Comes first because an override may set the kernel size that the last test reads.
  PrepareOutput(mode, floatMode, flag);
  if (m_borderClearing != 0 && flag == 0) return true;
  const bool clearingMode = m_borderMode == kBorderModeFrame || m_borderMode == kBorderModeWhole;
  // With flag 1 and the border-clearing flag off, an integer output is never cleared, whatever the
  // border mode; a float output is, if the mode is one of the two and a kernel size is set.
  return clearingMode && (m_borderClearing != 0 || floatMode) && GetMaxKernelSize() != 0;
}

void CDerivativeOperator::FreeOutputImages() {
  for (int mode = 0; mode < 3; ++mode) {
    // Only an image made for this operator is freed; a caller's image is just forgotten. Nulling
    // the slot makes a second call harmless.
    if (m_outputGiven[mode] == 0 && m_outputImages[mode] != 0) FreeWithParent(m_outputImages[mode]);
    m_outputImages[mode] = 0;
  }
}

void CDerivativeOperator::ReleaseImages() {
  FreeOutputImages();
  ReleaseSourceCopy();
}

void CDerivativeOperator::FreePreFiltered(bool allocated) {
  // Without a copy, m_preFiltered is merely another name for the source image, so freeing it
  // regardless of the flag would destroy the source.
  if (allocated && m_preFiltered != 0) FreeWithParent(m_preFiltered);
  m_preFiltered = 0;
}

void CDerivativeOperator::NotifyOutputsModified(zor::ZorId output0, zor::ZorId output1, zor::ZorId output2,
                                                zor::ZorId sum, zor::ZorId direction, zor::ZorId eigenvalue,
                                                zor::ZorId orientation) {
  MarkImageModified(output0);
  MarkImageModified(output1);
  MarkImageModified(output2);
  MarkImageModified(sum);
  MarkImageModified(eigenvalue);
  MarkImageModified(direction);
  MarkImageModified(orientation);
}

// An owned image still in a slot would lose its only record here, so owned images have to be freed
// beforehand.
std::int64_t CDerivativeOperator::ResetOutputs() {
  for (int mode = 0; mode < 3; ++mode) {
    m_outputImages[mode] = 0;
    m_outputGiven[mode] = 1;
    m_kernelSizes[mode] = 0;
  }
  return 0;
}

void CDerivativeOperator::AdoptOutput(zor::ZorId output, int mode) {
  zor::ZorId& image = m_outputImages[mode];
  std::uint8_t& given = m_outputGiven[mode];
  if (output != 0) {
    // A caller's image replaces an owned one left from an earlier call, which must be freed before
    // its identifier is overwritten.
    if (image != 0 && given == 0) FreeWithParent(image);
    image = output;
    given = 1;
    return;
  }
  // Not asked for: a caller's image of the previous call is forgotten; an owned one is kept for
  // reuse.
  if (given == 1) image = 0;
  // Together with a null slot, this tells the derivative step to allocate, and lets
  // FreeOutputImages free the result.
  given = 0;
}

bool CDerivativeOperator::Compute(zor::ZorId /*source*/, zor::ZorId output0, zor::ZorId output1, zor::ZorId output2,
                                  zor::ZorId sum, zor::ZorId eigenvalue, zor::ZorId direction,
                                  zor::ZorId orientation, const std::uint8_t* abortFlag, std::uint8_t alignedRows) {
  // Note the parameter order: eigenvalue comes before direction here, but after it in
  // ComputeOutputs and ComputeHessianOutputs. All are identifiers of one type, so the compiler
  // does not catch a mix-up.
  m_alignedRows = alignedRows;
  m_preFiltered = 0;
  if (m_sizeX < 3 || m_sizeY < 3) return true;

  // Each measure needs A and B, while C serves only the eigenvalue and the orientation. Asking for
  // the sum alone derives A and B into owned images and skips C.
  const bool anyMeasure = sum != 0 || direction != 0 || eigenvalue != 0 || orientation != 0;
  const bool needA = output0 != 0 || anyMeasure;
  const bool needB = output1 != 0 || anyMeasure;
  const bool needC = output2 != 0 || eigenvalue != 0 || orientation != 0;

  // One float output switches the whole call to float, which also skips the pre-filter. The
  // measures then have to be float too, since MeasureBand refuses other types next to a float A.
  const bool floatMode = IsFloatImage(output0) || IsFloatImage(output1) || IsFloatImage(output2) ||
                         IsFloatImage(sum) || IsFloatImage(eigenvalue) || IsFloatImage(direction) ||
                         IsFloatImage(orientation);
  // Only the derivative outputs are looked at; a three-band measure image does not turn on colour
  // by itself.
  const bool colour = HasThreeBands(output0) || HasThreeBands(output1) || HasThreeBands(output2);
  // Three-band outputs are derived band by band from the source's bands: a source without them
  // cannot serve.
  if (colour && !HasThreeBands(m_sourceImage)) return false;

  // Images kept for reuse have the old size. This has to precede AdoptOutput, because afterwards
  // it would also wipe the identifiers just adopted.
  if (m_sizeChanged != 0) FreeOutputImages();

  AdoptOutput(output0, 0);
  AdoptOutput(output1, 1);
  AdoptOutput(output2, 2);

  // Pre-filter: integer sources are derived from a shifted signed 16-bit copy when the filter asks
  // for one.
  m_preFiltered = m_sourceImage;
  bool preFilterAllocated = false;
  if (!floatMode) {
    // The processor flag selects one of the two exponents and there is no fallback to the other:
    // if the selected one is 0, no copy is made even when the other is not.
    std::int64_t operation = 0;
    const bool flag0 = HasProcessorFlag(kFeatureFlagSse3);
    if (PreFilterOperation() != 0 && !flag0) {
      operation = PreFilterOperation();
    } else if (PreFilterOperationAlt() != 0 && flag0) {
      operation = PreFilterOperationAlt();
    }
    if (operation != 0) {
      m_preFiltered = 0;
      const zor::ZorId last = colour ? AllocWorkBufferBands(&m_preFiltered, 3, m_sizeX, m_sizeY, zor::kTypeSigned16)
                                     : AllocWorkBuffer(&m_preFiltered, m_sizeX, m_sizeY, zor::kTypeSigned16);
      if (last == 0) {
        m_preFiltered = 0;
        return false;
      }
      preFilterAllocated = true;
      zor::im::ShiftedCopy(m_sourceImage, m_preFiltered, operation);
    }
  }

  // The byte is read again on each call, so it can be raised while Compute runs. It is tested
  // after each mode, so a derivative that has started is finished. An abort skips the remaining
  // modes and the measures but still goes through the clean-up below.
  const auto aborted = [abortFlag] { return abortFlag != nullptr && *abortFlag != 0; };
  const bool needed[3] = {needA, needB, needC};
  bool finished = false;
  for (int mode = 0; mode < 3 && !finished; ++mode) {
    if (needed[mode]) {
      const bool clear = NeedsBorderClear(mode, floatMode, 1);
      // The slot is passed by address so that the step can leave the image it allocates there,
      // where the measures and FreeOutputImages find it.
      if (!ComputeOutput(m_sourceImage, m_preFiltered, &m_outputImages[mode], colour, floatMode, mode,
                         m_outputGiven[mode], clear)) {
        // The adopted outputs stay adopted; only the work image of this call goes.
        FreePreFiltered(preFilterAllocated);
        return false;
      }
    }
    if (aborted()) finished = true;
  }

  bool measured = true;
  if (!finished && anyMeasure) {
    // Read after the derivative steps, so that kernel sizes set by them are included.
    const std::uint64_t frame = GetMaxKernelSize();
    // A measure's border is cleared when that of any derivative it is built from would be: A and B
    // for the sum and direction, C as well for the eigen measures. Clearing comes before the
    // measures are written, so it cannot erase their results.
    const bool clearAB = NeedsBorderClear(0, floatMode, 1) || NeedsBorderClear(1, floatMode, 1);
    const bool clearABC = clearAB || NeedsBorderClear(2, floatMode, 1);
    if (sum != 0 && clearAB) ClearBorder(sum, frame);
    if (direction != 0 && clearAB) ClearBorder(direction, frame);
    if (eigenvalue != 0 && clearABC) ClearBorder(eigenvalue, frame);
    if (orientation != 0 && clearABC) ClearBorder(orientation, frame);
    measured = ComputeHessianOutputs(m_outputImages[0], m_outputImages[1], m_outputImages[2], sum, direction,
                                     eigenvalue, orientation);
  }

  // The slots are null after this, which is why the notices below use the parameters instead.
  if (m_releaseFlag != 0) ReleaseImages();
  // The pre-filtered image is a work image of this call in every case.
  FreePreFiltered(preFilterAllocated);
  NotifyOutputsModified(output0, output1, output2, sum, direction, eigenvalue, orientation);
  return measured;
}

namespace {

// Measures of one band (or of a one-band image) with the codes chosen; see ComputeHessianOutputs.
bool MeasureBand(const CDerivativeOperator& op, const MeasureImages& im, std::int64_t sizeX, std::int64_t sizeY,
                 bool floatData, std::int32_t sumDirectionCode, std::int32_t eigenCode) {
  CAnyImageView a;
  CAnyImageView b;
  CAnyImageView c;
  CAnyImageView first;
  CAnyImageView second;
  if (floatData) {
    // Sum and direction run first, so they may already be written when the eigen part below fails.
    if (sumDirectionCode != 0) {
      if (!MakeView(im.a, zor::kTypeFloat32, 0, sizeX, sizeY, &a) ||
          !MakeView(im.b, zor::kTypeFloat32, 0, sizeX, sizeY, &b)) {
        return false;
      }
      if (im.sum != 0 && !MakeView(im.sum, zor::kTypeFloat32, 0, sizeX, sizeY, &first)) return false;
      if (im.direction != 0 && !MakeView(im.direction, zor::kTypeFloat32, 0, sizeX, sizeY, &second)) return false;
      HessianSumDirectionFloat(op, As<float>(a), As<float>(b), As<float>(first), As<float>(second), sizeX, sizeY,
                               a.pitch, b.pitch, first.pitch, second.pitch, sumDirectionCode);
    }
    if (eigenCode != 0) {
      if (im.c == 0) return false;
      if (!MakeView(im.a, zor::kTypeFloat32, 0, sizeX, sizeY, &a) ||
          !MakeView(im.b, zor::kTypeFloat32, 0, sizeX, sizeY, &b) ||
          !MakeView(im.c, zor::kTypeFloat32, 0, sizeX, sizeY, &c)) {
        return false;
      }
      // The two views still describe the sum and direction images. Left as they are, a call for
      // sum and orientation would pass the sum image to the eigen kernel as its eigenvalue output.
      first = CAnyImageView{};
      second = CAnyImageView{};
      if (im.eigenvalue != 0 && !MakeView(im.eigenvalue, zor::kTypeFloat32, 0, sizeX, sizeY, &first)) return false;
      if (im.orientation != 0 && !MakeView(im.orientation, zor::kTypeFloat32, 0, sizeX, sizeY, &second)) {
        return false;
      }
      HessianEigenFloat(op, As<float>(a), As<float>(b), As<float>(c), As<float>(first), As<float>(second), sizeX,
                        sizeY, a.pitch, b.pitch, c.pitch, first.pitch, second.pitch, eigenCode);
    }
    return true;
  }

  // Signed 16-bit data: no direction measure.
  if (sumDirectionCode != 0 && sumDirectionCode != CDerivativeOperator::kCodeSum) return false;
  if (sumDirectionCode == CDerivativeOperator::kCodeSum) {

    // The host adds the two images itself. Its operands are doubles, so the identifiers are
    // converted, which is exact up to 2^53.
    if (zor::im::Arithmetic(static_cast<double>(im.a), static_cast<double>(im.b), im.sum, zor::im::kAdd) == 0) {
      return false;
    }
  }
  if (eigenCode != 0) {
    if (im.c == 0) return false;
    if (!MakeView(im.a, zor::kTypeSigned16, 0, sizeX, sizeY, &a) ||
        !MakeView(im.b, zor::kTypeSigned16, 0, sizeX, sizeY, &b) ||
        !MakeView(im.c, zor::kTypeSigned16, 0, sizeX, sizeY, &c)) {
      return false;
    }
    // Type 0 makes MakeView compare the bit depth only, so signed and unsigned images are both
    // accepted; the eigenvalue is then written as signed and the orientation as unsigned samples.
    if (im.eigenvalue != 0 && !MakeView(im.eigenvalue, 0, 16, sizeX, sizeY, &first)) return false;
    if (im.orientation != 0 && !MakeView(im.orientation, 0, 8, sizeX, sizeY, &second)) return false;
    // Both branches take the same arguments and differ only in the kernel, chosen from the
    // processor flags and the image size.
    if (ChooseCodePath(op.GetProcessorFlags(), kHessianEigenFamily, sizeX, sizeY) == CCodePath::kSse2) {
      HessianEigenSse2(op, As<std::int16_t>(a), As<std::int16_t>(b), As<std::int16_t>(c), As<std::int16_t>(first),
                       As<std::uint8_t>(second), sizeX, sizeY, a.pitch, b.pitch, c.pitch, first.pitch, second.pitch,
                       eigenCode);
    } else {
      HessianEigenS16(op, As<std::int16_t>(a), As<std::int16_t>(b), As<std::int16_t>(c), As<std::int16_t>(first),
                      As<std::uint8_t>(second), sizeX, sizeY, a.pitch, b.pitch, c.pitch, first.pitch, second.pitch,
                      eigenCode);
    }
  }
  return true;
}

}  // namespace

bool CDerivativeOperator::ComputeHessianOutputs(zor::ZorId a, zor::ZorId b, zor::ZorId c, zor::ZorId sum,
                                                zor::ZorId direction, zor::ZorId eigenvalue,
                                                zor::ZorId orientation) {
  if (a == 0 || b == 0) return false;
  // A sets the band count, size and sample type for the whole computation; the other images are
  // measured against it.
  const zor::ZorInt64 bands = zor::InquireBuffer(a, zor::kBufferBands);
  const std::int64_t sizeX = zor::InquireBuffer(a, zor::kBufferSizeX);
  const std::int64_t sizeY = zor::InquireBuffer(a, zor::kBufferSizeY);
  const zor::ZorInt64 type = zor::InquireBuffer(a, zor::kBufferType);
  if (type != zor::kTypeFloat32 && type != zor::kTypeSigned16) return false;
  const bool floatData = type == zor::kTypeFloat32;

  std::int32_t sumDirectionCode = 0;
  if (sum != 0 && direction != 0) {
    sumDirectionCode = kCodeSumDirection;
  } else if (sum != 0) {
    sumDirectionCode = kCodeSum;
  } else if (direction != 0) {
    sumDirectionCode = kCodeDirection;
  }
  // The codes are not bits to be combined: 5 | 6 would give 7, which is kCodeSumDirection, so the
  // pair has its own code 8.
  std::int32_t eigenCode = 0;
  if (eigenvalue != 0 && orientation != 0) {
    eigenCode = kCodeEigenOrientation;
  } else if (eigenvalue != 0) {
    eigenCode = kCodeEigenvalue;
  } else if (orientation != 0) {
    eigenCode = kCodeOrientation;
  }

  const MeasureImages whole{a, b, c, sum, direction, eigenvalue, orientation};
  if (bands == 1) return MeasureBand(*this, whole, sizeX, sizeY, floatData, sumDirectionCode, eigenCode);

  // Signed 16-bit data has no direction measure: refused before the first band.
  if (!floatData && sumDirectionCode != 0 && sumDirectionCode != kCodeSum) return false;
  for (zor::ZorInt64 band = 0; band < bands; ++band) {
    const zor::ZorId parents[7] = {a, b, c, sum, direction, eigenvalue, orientation};
    zor::ZorId children[7] = {0, 0, 0, 0, 0, 0, 0};
    bool complete = true;
    for (int i = 0; i < 7; ++i) {
      // A null parent leaves a null child, which MeasureBand takes as not asked for.
      if (parents[i] == 0) continue;

      children[i] = zor::AllocateBandRegionChild(parents[i], band, 0, 0, sizeX, sizeY);
      // The loop goes on after a failure; children already made are freed below, and the band is
      // not measured.
      if (children[i] == 0) complete = false;
    }
    const MeasureImages part{children[0], children[1], children[2], children[3],
                             children[4], children[5], children[6]};
    // An image without this band (or smaller than A) cannot take part: the measures stop.
    const bool done = complete && MeasureBand(*this, part, sizeX, sizeY, floatData, sumDirectionCode, eigenCode);
    // Runs before the result is looked at, so the children are freed on failure too. Bands
    // finished earlier keep their results.
    for (const zor::ZorId child : children) {
      if (child != 0) zor::FreeBuffer(child);
    }
    if (!done) return false;
  }
  return true;
}
