// Calibrations copied to and from memory blocks: the calibration library's stream call.
#include <cstdint>
#include <cstring>

#include "host/calibration_access.h"
#include "host/internal.h"
#include "zor/calibration.h"
#include "zor/testing.h"

namespace zor {
namespace {

// Restore compares these eight bytes before it looks at any other word of the block.
constexpr char kMagic[8] = {'Z', 'C', 'A', 'L', 'I', 'B', 'R', '1'};
// Word 0 holds the magic, 1 the block size, 2 the units item, 3 the mode, 4 to 9 the map and 10 a
// zero, so a block is 11 * 8 = 88 bytes.
constexpr std::uint64_t kWords = 11;
constexpr ZorInt64 kBlockSize = static_cast<ZorInt64>(kWords * 8);
constexpr ZorInt64 kItemUnits = 19;

// Takes a word index, not a byte offset: word 4 starts at byte 32. The shifts fix little-endian
// order whatever the machine's own order is.
void PutWord(std::uint8_t* block, std::uint64_t word, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) block[word * 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t GetWord(const std::uint8_t* block, std::uint64_t word) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(block[word * 8 + i]) << (8 * i);
  return value;
}
std::uint64_t DoubleBits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  return bits;
}
double BitsDouble(std::uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, 8);
  return value;
}

// Reads the map first, so an identifier without one fails before the block is touched. With a null
// size the room is not checked, and the caller must provide 88 bytes.
bool Save(std::uint8_t* block, ZorId calibration, ZorInt64* size) {
  double map[6];
  if (block == nullptr || !detail::ReadCalibrationMap(calibration, map)) return false;
  if (size != nullptr && *size < kBlockSize) return false;
  std::memcpy(block, kMagic, 8);
  PutWord(block, 1, static_cast<std::uint64_t>(kBlockSize));
  PutWord(block, 2, static_cast<std::uint64_t>(InquireCalibration(calibration, kItemUnits)));
  PutWord(block, 3, static_cast<std::uint64_t>(InquireCalibrationItem(calibration, kCalibrationMode)));
  for (std::uint64_t i = 0; i < 6; ++i) PutWord(block, 4 + i, DoubleBits(map[i]));
  // Restore refuses a block whose last word is not zero.
  PutWord(block, 10, 0);
  if (size != nullptr) *size = kBlockSize;
  return true;
}

// On entry size holds the bytes available and must be at least 88. Both outputs are written only
// once the new calibration exists, so a failure leaves them as they were.
bool Restore(const std::uint8_t* block, ZorId system, ZorId* calibration, ZorInt64* size) {
  if (block == nullptr || calibration == nullptr || size == nullptr || *size < kBlockSize) return false;
  if (std::memcmp(block, kMagic, 8) != 0 || GetWord(block, 1) != static_cast<std::uint64_t>(kBlockSize) ||
      GetWord(block, 10) != 0)
    return false;
  double map[6];
  for (std::uint64_t i = 0; i < 6; ++i) map[i] = BitsDouble(GetWord(block, 4 + i));
  // Checked before the allocation, so a refused map leaves no new calibration behind.
  if (!detail::IsUsableMap(map)) return false;
  CalibrationInfo info;
  info.unitsFollow = static_cast<ZorInt64>(GetWord(block, 2));
  info.mode = static_cast<ZorInt64>(GetWord(block, 3));
  info.pixelToWorld = AffineMap{map[0], map[1], map[2], map[3], map[4], map[5]};
  const ZorId made = AllocateCalibration(system, info);
  if (made == 0) return false;
  *calibration = made;
  *size = kBlockSize;
  return true;
}

}  // namespace

bool StreamCalibration(void* block, ZorId system, ZorInt64 operation, ZorInt64 streamType, double,
                       ZorId* calibration, ZorInt64* size) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorcal, 124);
  if (streamType != kCalibrationStreamMemory || calibration == nullptr) return false;
  switch (operation) {
    case kCalibrationStreamSize: {
      // The map is read only to learn whether the identifier can convert; its values are dropped.
      double map[6];
      if (size == nullptr || !detail::ReadCalibrationMap(*calibration, map)) return false;
      *size = kBlockSize;
      return true;
    }
    case kCalibrationStreamSave: return Save(static_cast<std::uint8_t*>(block), *calibration, size);
    case kCalibrationStreamRestore: return Restore(static_cast<const std::uint8_t*>(block), system, calibration, size);
    default: return false;
  }
}

}  // namespace zor
