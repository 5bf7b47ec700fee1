// Image files read into an existing buffer, and the sizes of an image file.
#include <cmath>
#include <string>
#include <vector>

#include "host/buffer_access.h"
#include "host/internal.h"
#include "zor/buffers.h"
#include "zor/errors.h"

namespace zor {
namespace {

// A loaded file as a buffer of its own, freed at the end of the call.
struct LoadedFile {
  std::string error;  // before the identifier: the load writes it
  ZorId id = 0;
  explicit LoadedFile(const std::string& path) : id(LoadImageFile(path, kDefaultSystem, &error)) {}
  ~LoadedFile() {
    if (id != 0) FreeBuffer(id);
  }
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;
};

void FileError(const char16_t* function, const std::string& path, const std::string& reason) {
  const std::string text = "The image file " + path + " cannot be read: " + reason + ".";
  std::u16string message(text.begin(), text.end());
  ReportFunctionError(function, 2, u"File error.", message.c_str());
}

// The mean of a colour source's three bands into one band, rounded half away from zero, over the
// common size.
void WriteChannelMean(const detail::BufferImage& source, const detail::BufferImage& destination) {
  const ZorInt64 w = std::min(source.sizeX, destination.sizeX);
  const ZorInt64 h = std::min(source.sizeY, destination.sizeY);
  std::vector<double> r(static_cast<std::size_t>(w)), g(r.size()), b(r.size()), mean(r.size());
  for (ZorInt64 y = 0; y < h; ++y) {
    detail::ReadRow(source, 0, y, 0, w, r.data());
    detail::ReadRow(source, 1, y, 0, w, g.data());
    detail::ReadRow(source, 2, y, 0, w, b.data());
    for (std::size_t x = 0; x < r.size(); ++x) mean[x] = std::round((r[x] + g[x] + b[x]) / 3.0);
    for (ZorInt64 band = 0; band < destination.bands; ++band) detail::WriteRow(destination, band, y, 0, w, mean.data());
  }
  detail::MarkModified(destination);
}

}  // namespace

bool LoadImageInto(const std::string& path, ZorId buffer) {
  ZOR_COUNT_CALL(1677);
  const auto destination = detail::LookUpBuffer(buffer);
  if (destination == nullptr) {
    ReportFunctionError(u"LoadImageInto", 1, u"Invalid argument.", u"The identifier is not an image buffer.");
    return false;
  }
  LoadedFile file(path);
  if (file.id == 0) {
    FileError(u"LoadImageInto", path, file.error);
    return false;
  }
  const auto source = detail::LookUpBuffer(file.id);
  if (source->bands >= 3 && destination->bands < 3) {
    WriteChannelMean(*source, *destination);
    return true;
  }
  return CopyBuffer(file.id, buffer);
}

ZorInt64 InquireImageFile(const std::string& path, ZorInt64 item, ZorInt64* out) {
  ZOR_COUNT_CALL(1680);
  ZorInt64 answer = 0;
  if (item != kBufferSizeX && item != kBufferSizeY && item != kBufferBands) {
    ReportFunctionError(u"InquireImageFile", 1, u"Invalid argument.", u"The item is not known for a file.");
  } else {
    LoadedFile file(path);
    if (file.id == 0) {
      FileError(u"InquireImageFile", path, file.error);
    } else {
      answer = InquireBuffer(file.id, item);
    }
  }
  if (out != nullptr) *out = answer;
  return answer;
}

}  // namespace zor
