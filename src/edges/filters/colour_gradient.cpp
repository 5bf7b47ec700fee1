/*
 * Turns the X and Y derivatives of a three-band image into one magnitude and one angle image.
 * ComputeColourGradient checks that the images fit together, cuts the derivatives into band
 * children and picks a route: a vector driver on the samples, the scalar kernel on the samples, or
 * the scalar kernel on float copies. The vector drivers pack their arguments into a record and
 * hand it, with the matching band task, to RunRowBandTasks. An output that is not wanted travels
 * as a zero id and then as a null address. The band children own the addresses that the kernels
 * read, so they must outlive the call of the chosen route.
 */
#include "edges/filters/colour_gradient.h"

#include <cmath>
#include <cstdint>

#include "edges/filters/image_filter_operator.h"
#include "edges/filters/row_band_tasks.h"
#include "foundation/code_path.h"
#include "zor/buffers.h"
#include "zor/tasks.h"

namespace {

using I64 = std::int64_t;

// 128 / pi rounded to single precision: codes per radian.
constexpr double kCodesPerRadian = 40.74366429772945;
constexpr I64 kWorkAttribute = 0x14;  // image and processing
// The vector kernels from 4 x 4 samples.
constexpr CKernelFamily kColourGradientFamily{{4, 4}, {}};

// Untyped pointers let float and 16-bit calls share one record. Nothing in it tells the sample
// type, so the driver has to pair it with the band task of the same type. The pitches stay in
// samples, not bytes, and bandCount keeps its default of 1.
ColourGradientTaskRecord MakeRecord(const void* x1, const void* x2, const void* x3, const void* y1, const void* y2,
                                    const void* y3, void* magnitude, void* angle, I64 sizeX, I64 sizeY, I64 pitchX,
                                    I64 pitchY, I64 pitchMagnitude, I64 pitchAngle, std::uint32_t optionWord) {
  ColourGradientTaskRecord record;
  record.x[0] = x1;
  record.x[1] = x2;
  record.x[2] = x3;
  record.y[0] = y1;
  record.y[1] = y2;
  record.y[2] = y3;
  record.magnitude = magnitude;
  record.angle = angle;
  record.sizeX = sizeX;
  record.sizeY = sizeY;
  record.pitchX = pitchX;
  record.pitchY = pitchY;
  record.pitchMagnitude = pitchMagnitude;
  record.pitchAngle = pitchAngle;
  record.optionWord = optionWord;
  return record;
}

I64 Inquire(zor::ZorId buffer, I64 item) { return zor::InquireBuffer(buffer, item); }

void* Address(zor::ZorId buffer) {
  // A host address of 0 becomes a null pointer, which the callers below take as "not addressable"
  // and answer with the float copies.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(Inquire(buffer, zor::kBufferHostAddress)));
}

// An output fits when it is absent or covers the derivative images.
bool OutputFits(zor::ZorId output, I64 sizeX, I64 sizeY) {
  return output == 0 || (Inquire(output, zor::kBufferSizeX) >= sizeX && Inquire(output, zor::kBufferSizeY) >= sizeY);
}

// The kernel may write the output directly: it is absent, or addressable and of the sample type
// that the kernel writes.
bool Writable(zor::ZorId output, bool floatSamples, I64 bitDepth) {
  if (output == 0) return true;
  if (Address(output) == nullptr) return false;
  const bool isFloat = Inquire(output, zor::kBufferType) == zor::kTypeFloat32;
  // For float outputs the bit depth is not looked at; integer outputs are matched by depth, 16 for
  // the magnitude and 8 for the angle.
  if (floatSamples) return isFloat;
  return !isFloat && Inquire(output, zor::kBufferBitDepth) == bitDepth;
}

// The band children of a three-band derivative image, freed with the scope.
struct CBandChildren {
  zor::ZorId child[3] = {0, 0, 0};
  const void* address[3] = {nullptr, nullptr, nullptr};
  CBandChildren() = default;
  // Copying is deleted because a second owner would free the same children again.
  CBandChildren(const CBandChildren&) = delete;
  CBandChildren& operator=(const CBandChildren&) = delete;
  // Band selectors 8, 16 and 32 name the first, second and third band.
  bool Make(zor::ZorId parent, I64 sizeX, I64 sizeY) {
    for (int k = 0; k < 3; ++k) {
      child[k] = zor::AllocateBandRegionChild(parent, I64{8} << k, 0, 0, sizeX, sizeY);
      // Children made before the failure stay in child[], where the destructor finds them; the ids
      // still 0 are skipped there.
      if (child[k] == 0) return false;
      // A null address is no failure of Make: the child can still be copied from, so Addressable
      // reports it separately.
      address[k] = Address(child[k]);
    }
    return true;
  }
  bool Addressable() const { return address[0] != nullptr && address[1] != nullptr && address[2] != nullptr; }
  ~CBandChildren() {
    for (const zor::ZorId id : child) {
      if (id != 0) zor::FreeBuffer(id);
    }
  }
};

// The scalar kernel on float copies of the six bands, the results copied into the outputs with the
// host's conversion to their types.
void ColourGradientThroughFloatImages(const CImageFilterOperator& op, const CBandChildren& x, const CBandChildren& y,
                                      zor::ZorId magnitude, zor::ZorId angle, I64 sizeX, I64 sizeY,
                                      std::int32_t mode) {
  // Images 0 to 2 hold the X bands, 3 to 5 the Y bands, 6 the magnitude and 7 the angle. Both
  // result images are allocated whatever the mode, so the kernel gets valid addresses for either.
  zor::ZorId work[8];
  for (zor::ZorId& image : work) {
    image = zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeFloat32, kWorkAttribute);
    CheckBufferAllocated(image);
  }
  for (int k = 0; k < 3; ++k) {
    // The copy converts the samples to float, which is what lets the one scalar kernel serve
    // derivatives of other types.
    zor::CopyBuffer(x.child[k], work[k]);
    zor::CopyBuffer(y.child[k], work[3 + k]);
  }
  const auto samples = [&work](int k) { return static_cast<float*>(Address(work[k])); };
  // One pitch stands for three bands: images 0 to 2 are allocated with the same size, type and
  // attribute, and so are 3 to 5.
  const I64 pitch = Inquire(work[0], zor::kBufferPitch);
  ColourGradientScalar(op, samples(0), samples(1), samples(2), samples(3), samples(4), samples(5), samples(6),
                       samples(7), sizeX, sizeY, pitch, Inquire(work[3], zor::kBufferPitch),
                       Inquire(work[6], zor::kBufferPitch), Inquire(work[7], zor::kBufferPitch), mode);
  // Only requested outputs are copied back; this second conversion, from float to the output's own
  // type, is left to the host.
  if (magnitude != 0) zor::CopyBuffer(work[6], magnitude);
  if (angle != 0) zor::CopyBuffer(work[7], angle);
  for (const zor::ZorId image : work) zor::FreeBuffer(image);
}

}  // namespace

void ColourGradientScalar(const CImageFilterOperator& op, const float* x1, const float* x2, const float* x3,
                          const float* y1, const float* y2, const float* y3, float* magnitude, float* angle,
                          std::int64_t sizeX, std::int64_t sizeY, std::int64_t pitchX, std::int64_t pitchY,
                          std::int64_t pitchMagnitude, std::int64_t pitchAngle, std::int32_t mode) {
  const std::uint32_t option = op.GetOptionWord();
  const bool wantMagnitude = mode == kColourGradientMagnitude || mode == kColourGradientBoth;
  const bool wantAngle = mode == kColourGradientAngle || mode == kColourGradientBoth;
  if (!wantMagnitude && !wantAngle) return;
  // The option word selects the magnitude formula only, so the angle-only mode passes this test
  // with any value.
  if (wantMagnitude && option != 0 && option != 1) return;
  for (I64 row = 0; row < sizeY; ++row) {
    const I64 ox = row * pitchX;
    const I64 oy = row * pitchY;
    for (I64 column = 0; column < sizeX; ++column) {
      const float a1 = x1[ox + column];
      const float a2 = x2[ox + column];
      const float a3 = x3[ox + column];
      const float b1 = y1[oy + column];
      const float b2 = y2[oy + column];
      const float b3 = y3[oy + column];
      // Sums over the three bands make the tensor independent of band order, and opposite
      // gradients in two bands add up instead of cancelling.
      const float gxx = a1 * a1 + a2 * a2 + a3 * a3;
      const float gyy = b1 * b1 + b2 * b2 + b3 * b3;
      const float gxy = a1 * b1 + a2 * b2 + a3 * b3;
      const float difference = gxx - gyy;
      const float under = 4.0f * (gxy * gxy) + difference * difference;
      const float sum = gxx + gyy;
      // The root is taken in double, but lambda is rounded to float before the angle uses it. With
      // x = (3, 0, 0) and y = (4, 0, 0), gxx = 9, gyy = 16 and gxy = 12, so under = 49 + 576 = 625
      // and lambda = (25 + 25) / 2 = 25.
      const auto lambda =
          static_cast<float>((std::sqrt(static_cast<double>(under)) + static_cast<double>(sum)) * 0.5);
      if (wantAngle) {
        const double t = std::atan2(static_cast<double>(gxx - lambda), static_cast<double>(-gxy));
        // Apart from rounding, gxx - lambda is at most 0, so t is normally in [-pi, 0] and the
        // code is its negation. When the difference is +0 and -gxy is negative or -0, atan2
        // returns +pi, and 256 - 128 gives 128 instead of a negative code. In the example above,
        // atan2(-16, -12) = -2.2143 gives a code of about 90.2.
        const double code = t > 0.0 ? 256.0 - t * kCodesPerRadian : -(t * kCodesPerRadian);
        angle[row * pitchAngle + column] = static_cast<float>(code);
      }
      if (wantMagnitude) {
        // The factor 0.0078125 is exactly 1/128. For lambda = 25 the magnitude is 0.1953125 with
        // option word 1 and 5 * 16 = 80 with option word 0.
        magnitude[row * pitchMagnitude + column] =
            option == 1 ? lambda * 0.0078125f : static_cast<float>(std::sqrt(static_cast<double>(lambda)) * 16.0);
      }
    }
  }
}

// Holds no arithmetic of its own: ColourGradientFloatBandTask does the work and reads the untyped
// pointers of the record as float samples. No mode is passed either; a null output pointer is what
// tells the task to leave that output out.
void ColourGradientFloatSse2(const float* x1, const float* x2, const float* x3, const float* y1, const float* y2,
                             const float* y3, float* magnitude, float* angle, std::int64_t sizeX, std::int64_t sizeY,
                             std::int64_t pitchX, std::int64_t pitchY, std::int64_t pitchMagnitude,
                             std::int64_t pitchAngle, std::uint32_t optionWord) {
  ColourGradientTaskRecord record = MakeRecord(x1, x2, x3, y1, y2, y3, magnitude, angle, sizeX, sizeY, pitchX, pitchY,
                                               pitchMagnitude, pitchAngle, optionWord);
  RunRowBandTasks(record.bandCount, sizeX, sizeY, zor::mp::ColourGradientMinimumSide, ColourGradientFloatBandTask,
                  record);
}

// Same scheme for 16-bit bands. The two outputs differ in sample width, 16 bits for the magnitude
// and 8 for the angle, so their pitches count units of different size.
void ColourGradientS16Sse2(const std::int16_t* x1, const std::int16_t* x2, const std::int16_t* x3,
                           const std::int16_t* y1, const std::int16_t* y2, const std::int16_t* y3,
                           std::int16_t* magnitude, std::uint8_t* angle, std::int64_t sizeX, std::int64_t sizeY,
                           std::int64_t pitchX, std::int64_t pitchY, std::int64_t pitchMagnitude,
                           std::int64_t pitchAngle, std::uint32_t optionWord) {
  ColourGradientTaskRecord record = MakeRecord(x1, x2, x3, y1, y2, y3, magnitude, angle, sizeX, sizeY, pitchX, pitchY,
                                               pitchMagnitude, pitchAngle, optionWord);
  RunRowBandTasks(record.bandCount, sizeX, sizeY, zor::mp::ColourGradientMinimumSide, ColourGradientS16BandTask,
                  record);
}

bool ComputeColourGradient(CImageFilterOperator& op, zor::ZorId derivativeX, zor::ZorId derivativeY,
                           zor::ZorId magnitude, zor::ZorId angle) {
  if (derivativeX == 0 || derivativeY == 0 || (magnitude == 0 && angle == 0)) return false;
  std::int32_t mode = kColourGradientMagnitude;
  // With only a magnitude the initial mode stands; the case of neither output has already been
  // refused above.
  if (angle != 0) mode = magnitude == 0 ? kColourGradientAngle : kColourGradientBoth;

  const I64 sizeX = Inquire(derivativeX, zor::kBufferSizeX);
  const I64 sizeY = Inquire(derivativeX, zor::kBufferSizeY);
  const I64 pitchX = Inquire(derivativeX, zor::kBufferPitch);
  const I64 pitchY = Inquire(derivativeY, zor::kBufferPitch);
  const I64 type = Inquire(derivativeX, zor::kBufferType);
  // The kernels read three bands of both images over the X image's size and write the outputs over
  // it: images that do not cover it are refused before anything is touched.
  if (Inquire(derivativeX, zor::kBufferBands) != 3 || Inquire(derivativeY, zor::kBufferBands) != 3 ||
      Inquire(derivativeY, zor::kBufferType) != type || Inquire(derivativeY, zor::kBufferSizeX) != sizeX ||
      Inquire(derivativeY, zor::kBufferSizeY) != sizeY || !OutputFits(magnitude, sizeX, sizeY) ||
      !OutputFits(angle, sizeX, sizeY)) {
    return false;
  }
  // Has to come before ChooseCodePath, which is given these flags.
  op.RefreshProcessorFlags();

  CBandChildren x;
  CBandChildren y;
  // If the Y children cannot be made, leaving the scope still frees the X children; no output has
  // been written yet.
  if (!x.Make(derivativeX, sizeX, sizeY) || !y.Make(derivativeY, sizeX, sizeY)) return false;

  // The family sets the lower limit of 4 x 4 samples, so smaller images take the scalar kernel
  // even where the processor has the vector instructions.
  const bool vector = ChooseCodePath(op.GetProcessorFlags(), kColourGradientFamily, sizeX, sizeY) == CCodePath::kSse2;
  const bool addressable = x.Addressable() && y.Addressable();
  void* const magnitudeSamples = magnitude != 0 ? Address(magnitude) : nullptr;
  void* const angleSamples = angle != 0 ? Address(angle) : nullptr;
  const I64 pitchMagnitude = magnitude != 0 ? Inquire(magnitude, zor::kBufferPitch) : 0;
  const I64 pitchAngle = angle != 0 ? Inquire(angle, zor::kBufferPitch) : 0;

  // An absent output counts as writable, so a missing magnitude or angle does not force the detour
  // through float copies.
  if (type == zor::kTypeFloat32 && addressable && Writable(magnitude, true, 32) && Writable(angle, true, 32)) {
    const auto band = [](const CBandChildren& c, int k) { return static_cast<const float*>(c.address[k]); };
    auto* const m = static_cast<float*>(magnitudeSamples);
    auto* const a = static_cast<float*>(angleSamples);
    if (vector) {
      // Declared ahead of the driver call so that it masks the exceptions before the first vector
      // instruction and restores the masks after the driver returns. The scalar branch runs
      // without it.
      const CMxcsrGuard guard;
      ColourGradientFloatSse2(band(x, 0), band(x, 1), band(x, 2), band(y, 0), band(y, 1), band(y, 2), m, a, sizeX,
                              sizeY, pitchX, pitchY, pitchMagnitude, pitchAngle, op.GetOptionWord());
    } else {
      // The scalar kernel needs the mode to know which output to write, whereas the vector driver
      // goes by the null pointers.
      ColourGradientScalar(op, band(x, 0), band(x, 1), band(x, 2), band(y, 0), band(y, 1), band(y, 2), m, a, sizeX,
                           sizeY, pitchX, pitchY, pitchMagnitude, pitchAngle, mode);
    }
    return true;
  }
  // The vector kernel is a condition here because the scalar kernel reads float samples only;
  // without it, 16-bit derivatives fall through to the float copies.
  if (type == zor::kTypeSigned16 && vector && addressable && Writable(magnitude, false, 16) &&
      Writable(angle, false, 8)) {
    const auto band = [](const CBandChildren& c, int k) { return static_cast<const std::int16_t*>(c.address[k]); };
    const CMxcsrGuard guard;
    ColourGradientS16Sse2(band(x, 0), band(x, 1), band(x, 2), band(y, 0), band(y, 1), band(y, 2),
                          static_cast<std::int16_t*>(magnitudeSamples), static_cast<std::uint8_t*>(angleSamples),
                          sizeX, sizeY, pitchX, pitchY, pitchMagnitude, pitchAngle, op.GetOptionWord());
    return true;
  }
  // Signed 16-bit derivatives without the vector kernel, and every pairing of types or images that
  // the kernels cannot write directly.
  ColourGradientThroughFloatImages(op, x, y, magnitude, angle, sizeX, sizeY, mode);
  return true;
}
