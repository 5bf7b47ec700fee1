// The image file readers of the host stand-in (PNG, PGM, TIFF, JPEG, BMP) on hostile files, under
// the product's raster limit. The chunk CRCs of a PNG input are repaired first, so that mutations
// reach the reader's own checks rather than the CRC test. An image that loads is saved as PNG
// (and, with one band, as PGM) and must load back the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/jpeg_bytes.h"
#include "support/png_bytes.h"
#include "zor/buffers.h"

namespace {

using zkelfuzz::Bytes;

std::uint32_t Big32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Rewrites the CRC of every whole chunk after the signature.
void RepairChunkCrcs(Bytes* file) {
  const std::string& signature = zkeltest::PngSignature();
  if (file->size() < signature.size() || !std::equal(signature.begin(), signature.end(), file->begin())) return;
  std::size_t at = signature.size();
  while (at + 12 <= file->size()) {
    const std::uint64_t length = Big32(file->data() + at);
    if (length > file->size() - at - 12) break;
    const std::string named(reinterpret_cast<const char*>(file->data() + at + 4), static_cast<std::size_t>(length) + 4);
    const std::uint32_t crc = zkeltest::Crc32(named);
    const std::string big = zkeltest::BigEndian32(crc);
    std::copy(big.begin(), big.end(), file->begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + static_cast<std::size_t>(length);
  }
}

std::vector<std::uint8_t> Samples(zor::ZorId id) {
  std::vector<std::uint8_t> samples(zor::BufferDataSize(id));
  if (!zor::GetBuffer(id, samples.data(), samples.size())) zkelfuzz::Fail("cannot read a loaded buffer");
  return samples;
}

void CheckReload(zor::ZorId image, const std::string& path) {
  std::string error;
  ZKEL_FUZZ_CHECK(zor::SaveImageFile(image, path, &error));
  const zor::ZorId back = zor::LoadImageFile(path, zor::kDefaultSystem, &error);
  ZKEL_FUZZ_CHECK(back != 0);
  for (zor::ZorInt64 item : {zor::kBufferType, zor::kBufferBands, zor::kBufferSizeX, zor::kBufferSizeY})
    ZKEL_FUZZ_CHECK(zor::InquireBuffer(back, item) == zor::InquireBuffer(image, item));
  ZKEL_FUZZ_CHECK(Samples(back) == Samples(image));
  zor::FreeBuffer(back);
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  // Files that the stand-in writes: each depth and band count, in both formats.
  const std::string path = zkelfuzz::ScratchFolder() + "/seed";
  for (zor::ZorInt64 type : {zor::kTypeUnsigned8, zor::kTypeUnsigned16}) {
    for (zor::ZorInt64 bands : {1, 3}) {
      const zor::ZorId id = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, 5, 3, type, zor::kAttributeImage);
      std::vector<std::uint8_t> samples(zor::BufferDataSize(id));
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 41 + 3);
      zor::PutBuffer(id, samples.data(), samples.size());
      for (const char* extension : {".png", ".pgm", ".tif", ".jpg", ".bmp"}) {
        const std::string format(extension);
        if ((bands == 3 && format == ".pgm") ||
            (type == zor::kTypeUnsigned16 && (format == ".jpg" || format == ".bmp")))
          continue;
        if (!zor::SaveImageFile(id, path + extension)) zkelfuzz::Fail("cannot write a seed image");
        zkelfuzz::WriteSeed("saved-" + std::to_string(type) + "-" + std::to_string(bands) + extension,
                            zkelfuzz::ReadFileBytes(path + extension));
      }
      zor::FreeBuffer(id);
    }
  }
  // Files that it does not write: interlaced, palette, grey with alpha, low depths.
  std::string pixels(9 * 7 * 2, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 23);
  zkelfuzz::WriteSeed("grey-alpha.png", zkeltest::PngFile(9, 7, 8, 4, false, zkeltest::Scanlines(pixels, 9, 7, 2, false)));
  zkelfuzz::WriteSeed("interlaced.png", zkeltest::PngFile(9, 7, 16, 0, true, zkeltest::Scanlines(pixels, 9, 7, 2, true)));
  const std::string palette = zkeltest::PngSignature() + zkeltest::PngHeader(8, 2, 1, 3, false) +
                              zkeltest::PngChunk("PLTE", std::string("\x10\x20\x30\xf0\xe0\xd0", 6)) +
                              zkeltest::PngChunk("tRNS", std::string("\x80", 1)) +
                              zkeltest::PngChunk("IDAT", zkeltest::StoredZlib(std::string("\0\xa5\0\x5a", 4))) +
                              zkeltest::PngChunk("IEND", "");
  zkelfuzz::WriteSeed("palette.png", palette);
  zkelfuzz::WriteSeed("comments.pgm", std::string("P5 # c\n2 # w\n2\n65535\n") + std::string(8, '\x7f'));
  // JPEG files whose frame claims more than their data holds, which decoded to the claimed size.
  for (zor::ZorInt64 bands : {1, 3}) {
    const zor::ZorId id = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, 23, 17, zor::kTypeUnsigned8,
                                                  zor::kAttributeImage);
    if (!zor::SaveImageFile(id, path + ".jpg")) zkelfuzz::Fail("cannot write a seed image");
    zor::FreeBuffer(id);
    const Bytes saved = zkelfuzz::ReadFileBytes(path + ".jpg");
    const std::string jpeg(saved.begin(), saved.end());
    const std::string name = bands == 1 ? "grey" : "colour";
    zkelfuzz::WriteSeed(name + "-claims-32768.jpg", zkeltest::JpegClaiming(jpeg, 32768, 32768));
    zkelfuzz::WriteSeed(name + "-claims-more-rows.jpg", zkeltest::JpegClaiming(jpeg, 23, 2000));
    zkelfuzz::WriteSeed(name + "-ended-early.jpg", zkeltest::JpegEndedEarly(jpeg));
    zkelfuzz::WriteSeed(name + "-cut.jpg", jpeg.substr(0, jpeg.size() - 40));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes file(data, data + size);
  RepairChunkCrcs(&file);
  const std::string& folder = zkelfuzz::ScratchFolder();
  if (!zkelfuzz::WriteFileBytes(folder + "/input", file.data(), file.size())) zkelfuzz::Fail("cannot write the input");
  std::string error;
  const zor::ZorId image = zor::LoadImageFile(folder + "/input", zor::kDefaultSystem, &error);
  if (image == 0) {
    ZKEL_FUZZ_CHECK(!error.empty());
    return 0;
  }
  // No reader decodes more bytes per file byte than PNG's deflate and palette expansion allow.
  ZKEL_FUZZ_CHECK(zor::BufferDataSize(image) <= static_cast<std::uint64_t>(size) * 1032 * 24);
  CheckReload(image, folder + "/again.png");
  if (zor::InquireBuffer(image, zor::kBufferBands) == 1) CheckReload(image, folder + "/again.pgm");
  zor::FreeBuffer(image);
  return 0;
}
