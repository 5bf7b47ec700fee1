// JPEG files made hostile from good ones: a frame claiming another size, padding, a scan cut short.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zkeltest {

// The offset of the frame header (SOF0 to SOF2) of a JPEG file; 0 when it has none.
inline std::size_t JpegFrameHeader(const std::string& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (static_cast<unsigned char>(jpeg[i + 1]) & 0xFC) == 0xC0) return i;
  return 0;  // none
}

// The file with its frame claiming another size, and padded to at least `bytes` with comment
// segments after its start marker. A file without a frame header is left as it is.
inline std::string JpegClaiming(std::string jpeg, std::uint16_t width, std::uint16_t height, std::size_t bytes = 0) {
  const std::size_t frame = JpegFrameHeader(jpeg);
  if (frame == 0) return jpeg;
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width);
  std::string comments;
  while (jpeg.size() + comments.size() < bytes) {
    comments += std::string("\xFF\xFE\xFF\xFF", 4);
    comments += std::string(0xFFFD, 'c');
  }
  return jpeg.insert(2, comments);
}

// The scan's data cut at its middle and the end marker put there: the data ends before the frame
// is complete though the file ends as a JPEG file does.
inline std::string JpegEndedEarly(const std::string& jpeg) {
  const std::size_t scan = jpeg.find("\xFF\xDA");
  return jpeg.substr(0, scan + (jpeg.size() - scan) / 2) + "\xFF\xD9";
}

}  // namespace zkeltest
