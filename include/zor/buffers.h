// Image buffers of the host stand-in.
//
// A buffer is a grid of samples of one pixel type, in one or more bands, owned by a system. Its
// samples live in host memory: pixel (x, y) of band b is at
//   host address (item kBufferHostAddress) + (b * band stride + y * pitch + x) * sample size,
// where the pitch (item kBufferPitch) counts samples of the buffer's own type; the bands of one
// buffer are separate planes with one common pitch. New buffers start with every sample 0. A new
// top-level buffer's rows are a whole number of row-alignment units wide, with a border of pixels
// before pixel 0 and after the last pixel of each row (system items 2294 and 32769 of
// zor/settings.h answer the two; 64 bytes and no border unless zor::testing::SetBufferLayout
// changed them).
//
// Children (region, band and one-dimensional children) share their parent's samples and pitch;
// a change through either is seen by both. Freeing a buffer frees its children with it (a careful
// caller frees a child before its parent, and nothing else happens then). A child starts with
// its parent's calibration association, shifted by its offset (zor/calibration.h).
//
// A buffer allocated with kAttributeNoHostAccess keeps its samples where the caller cannot reach
// them: it answers 0 to kBufferHostAddress and kBufferMemoryOwner and has no descriptor; only the
// host's own operations (copy, fill, put/get, image processing) reach its samples.
//
// Every allocating call answers the new identifier (also written through `out` when given) and 0
// when it refuses: an unknown system or parent, an unknown pixel type, a size below 1, a region
// outside its parent, memory exhausted, or a refusal forced by zor::testing::FailNextAllocation.
//
// Sample conversions (copy, fill, image processing): a value goes into an integer sample rounded
// to the nearest integer, halves away from zero, and saturated to the sample's range (NaN gives
// 0); into a float sample as the nearest float. Integer values travel exactly.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "zor/types.h"

namespace zor {

// ---- Pixel types and attributes ----------------------------------------------------------------

inline constexpr ZorInt64 kTypeSignedFlag = 0x8000000;
inline constexpr ZorInt64 kTypeFloatFlag = 0x40000000;
inline constexpr ZorInt64 kTypeUnsigned8 = 8;
inline constexpr ZorInt64 kTypeSigned8 = 0x8000008;
inline constexpr ZorInt64 kTypeUnsigned16 = 16;
inline constexpr ZorInt64 kTypeSigned16 = 0x8000010;
inline constexpr ZorInt64 kTypeUnsigned32 = 32;
inline constexpr ZorInt64 kTypeSigned32 = 0x8000020;
inline constexpr ZorInt64 kTypeFloat32 = 0x48000020;
// Binary: one byte per sample holding 0 or 1 (any non-zero value is stored as 1); bit depth 1.
inline constexpr ZorInt64 kTypeBinary = 1;

// Allocation attributes: any combination is kept and answered; only kAttributeNoHostAccess
// changes how the buffer behaves.
inline constexpr ZorInt64 kAttributeImage = 4;
inline constexpr ZorInt64 kAttributeProcessing = 0x10;
inline constexpr ZorInt64 kAttributeKernel = 0x400000;
inline constexpr ZorInt64 kAttributeNoHostAccess = 0x1000000;

// Bit of the attribute word (item kBufferAttributeWord): the bands are separate planes. It is
// set for every buffer; the bit 0x4000 (interleaved bands) never is.
inline constexpr ZorInt64 kAttributeWordPlanar = 0x40000;

// Control flags of the buffers over existing memory: the address is a host address (required),
// and the pitch counts samples (the default) or bytes.
inline constexpr ZorInt64 kCreateHostAddress = 0x10000;
inline constexpr ZorInt64 kCreatePitchSamples = 0x20000000;
inline constexpr ZorInt64 kCreatePitchBytes = 0x8000000;

// ---- Allocation --------------------------------------------------------------------------------

// A one-row buffer of size X samples.
ZorId AllocateBuffer1d(ZorId system, ZorInt64 sizeX, ZorInt64 type, ZorInt64 attribute,
                       ZorId* out = nullptr);  // host ordinal 108
// A one-band buffer.
ZorId AllocateBuffer(ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 attribute,
                     ZorId* out = nullptr);  // host ordinal 109
// A buffer of 1 to 32 bands.
ZorId AllocateBandBuffer(ZorId system, ZorInt64 bands, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                         ZorInt64 attribute, ZorId* out = nullptr);  // host ordinal 110
// A child over sizeX samples of the parent's first row, from column offsetX, all bands.
ZorId AllocateChild1d(ZorId parent, ZorInt64 offsetX, ZorInt64 sizeX, ZorId* out = nullptr);  // host ordinal 111
// A child over a region of the parent, all bands.
ZorId AllocateRegionChild(ZorId parent, ZorInt64 offsetX, ZorInt64 offsetY, ZorInt64 sizeX, ZorInt64 sizeY,
                          ZorId* out = nullptr);  // host ordinal 112
// Moves a child to another region of its parent (its bands stay): the child keeps its identifier
// and its descriptor, whose size, offsets and address follow in place, so that holders of the
// descriptor's address read the new region. False, with nothing changed, for an identifier that is
// not a child buffer or a region that is empty or leaves the parent. `reserved` is not read (callers
// pass kDefault).
bool MoveChildBuffer(ZorId child, ZorInt64 offsetX, ZorInt64 offsetY, ZorInt64 sizeX, ZorInt64 sizeY,
                     ZorInt64 reserved);  // host ordinal 1510
// A child over one band (band index 0 .. bands - 1), the whole size.
ZorId AllocateBandChild(ZorId parent, ZorInt64 band, ZorId* out = nullptr);  // host ordinal 113
// A new top-level buffer shaped like `source` (same band count); kDefault for any of system,
// sizes, type and attribute takes the source's. The samples are not copied.
ZorId AllocateBufferLike(ZorId source, ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                         ZorInt64 attribute, ZorId* out = nullptr);  // host ordinal 904
// A child over a region of one band. The band is named by its index (0, 1, 2, ...) or by its
// band code (8, 16, 32, ...: 8 << index); an index below the band count is always an index.
ZorId AllocateBandRegionChild(ZorId parent, ZorInt64 band, ZorInt64 offsetX, ZorInt64 offsetY, ZorInt64 sizeX,
                              ZorInt64 sizeY, ZorId* out = nullptr);  // host ordinal 926
// A one-band buffer over memory that the caller owns and keeps alive until the buffer is freed:
// pixel (0, 0) at `address` (aligned to the sample size), rows `pitch` apart (at least size X
// samples; counted as the control flags say).
ZorId CreateBufferOnMemory(ZorId system, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 attribute,
                           ZorInt64 controlFlags, ZorInt64 pitch, void* address,
                           ZorId* out = nullptr);  // host ordinal 938
// The same with several bands, band b at bandAddresses[b], all with the one pitch.
ZorId CreateBandBufferOnMemory(ZorId system, ZorInt64 bands, ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type,
                               ZorInt64 attribute, ZorInt64 controlFlags, ZorInt64 pitch,
                               void* const* bandAddresses, ZorId* out = nullptr);  // host ordinal 1835

// Frees a buffer and its children; false for an identifier that is not a buffer.
bool FreeBuffer(ZorId buffer);  // host ordinal 123

// ---- Inquiry -----------------------------------------------------------------------------------

inline constexpr ZorInt64 kBufferBands = 1005;
inline constexpr ZorInt64 kBufferBitDepth = 1007;         // 1 (binary), 8, 16 or 32
inline constexpr ZorInt64 kBufferType = 1008;             // pixel type, with its sign and float flags
inline constexpr ZorInt64 kBufferTypeFlags = 1014;        // pixel type without its bit count: kTypeSignedFlag
                                                          // for signed, 0x48000000 for float, 0 for unsigned
inline constexpr ZorInt64 kBufferAttribute = 1013;        // the allocation attribute
inline constexpr ZorInt64 kBufferSystem = 1101;           // owner system
inline constexpr ZorInt64 kBufferParent = 1103;           // the parent of a child; a top-level buffer itself
inline constexpr ZorInt64 kBufferMemoryOwner = 1105;      // the top-level buffer that holds the samples in
                                                          // host memory; 0 without host access
inline constexpr ZorInt64 kBufferSizeX = 1536;
inline constexpr ZorInt64 kBufferSizeY = 1537;
inline constexpr ZorInt64 kBufferDisplayValue = 1110;      // kDefault until set with ControlBuffer
inline constexpr ZorInt64 kBufferModificationStamp = 5010;  // changes whenever the samples change
inline constexpr ZorInt64 kBufferAttributeWord = 6702;    // attribute | kAttributeWordPlanar
inline constexpr ZorInt64 kBufferHostAddress = 0x10000;   // address of pixel (0, 0) of band 0
inline constexpr ZorInt64 kBufferPitchBytes = 0x8000000;
inline constexpr ZorInt64 kBufferPitch = 0x20000000;      // in samples of the buffer's type

// The value of an item (also written through `out` when given). Items set through ControlBuffer
// answer the value set (the kernel attributes 52 to 56 answer kDefault until set); an unknown
// item, or an identifier that is not a buffer, answers 0.
ZorInt64 InquireBuffer(ZorId buffer, ZorInt64 item, ZorInt64* out = nullptr);  // host ordinal 129

// The host's descriptor of a buffer. It lives as long as the buffer and never changes.
struct BufferDescriptor {
  ZorId id;
  ZorId system;
  ZorInt64 type;
  ZorInt64 bands;
  ZorInt64 sizeX;
  ZorInt64 sizeY;
  ZorInt64 bitDepth;
  ZorInt64 attribute;
  ZorInt64 pitch;        // in samples
  ZorInt64 pitchBytes;
  ZorInt64 offsetX;      // of a child inside its top-level buffer; 0 otherwise
  ZorInt64 offsetY;
  ZorId parent;          // as item kBufferParent
  ZorId memoryOwner;     // as item kBufferMemoryOwner
  ZorInt64 reserved[15];
  ZorInt64 hostAddress;  // address of pixel (0, 0) of band 0
};
// Callers that read the descriptor as raw memory rely on these four places.
static_assert(offsetof(BufferDescriptor, sizeX) == 32);
static_assert(offsetof(BufferDescriptor, sizeY) == 40);
static_assert(offsetof(BufferDescriptor, pitch) == 64);
static_assert(offsetof(BufferDescriptor, hostAddress) == 232);

// Address of the descriptor of a buffer; 0 for an identifier that is not a buffer and for a
// buffer without host access.
ZorInt64 InquireBufferDescriptor(ZorId buffer);  // host ordinal 1301, item 5280

// ---- Samples -----------------------------------------------------------------------------------

// Copies the samples of `source` into `destination`, converted to the destination's type, over
// the smaller of the two sizes. Band b of the destination takes band b of the source, or band 0
// when the source has fewer bands. Overlapping children of one buffer are copied as if through
// a temporary. False when either identifier is not a buffer.
bool CopyBuffer(ZorId source, ZorId destination);  // host ordinal 116
// The same with source pixel (x, y) going to destination pixel (x + offsetX, y + offsetY);
// what falls outside the destination is left out. Offsets may be negative.
bool CopyBufferAt(ZorId source, ZorId destination, ZorInt64 offsetX, ZorInt64 offsetY);  // host ordinal 117

// Sets every sample of every band to the value, converted to the buffer's type.
bool FillBuffer(ZorId buffer, double value);  // host ordinal 1980

// Buffer control. Item kBufferChangeNotice tells the host that the samples changed (the
// modification stamp moves on); any other item is stored with the buffer and answered by
// InquireBuffer (the kernel attributes of the image-processing calls are set this way). Every
// call is logged for TakeBufferControlLog. False for an identifier that is not a buffer.
inline constexpr ZorInt64 kBufferChangeNotice = 4096;
bool ControlBuffer(ZorId buffer, ZorInt64 item, ZorInt64 value);  // host ordinal 1709

struct BufferControl {
  ZorId buffer = 0;
  ZorInt64 item = 0;
  ZorInt64 value = 0;
};
// The buffer controls made since the last call, oldest first (kept for all threads, bounded).
std::vector<BufferControl> TakeBufferControlLog();

// ---- Pixels in and out (for applications) ------------------------------------------------------

// Number of bytes of the whole buffer as PutBuffer and GetBuffer lay it out: band after band,
// row after row, size X samples of the buffer's type per row. 0 for an unknown identifier.
std::size_t BufferDataSize(ZorId buffer);
// Writes or reads the whole buffer in that layout; false unless `bytes` is BufferDataSize.
bool PutBuffer(ZorId buffer, const void* data, std::size_t bytes);
bool GetBuffer(ZorId buffer, void* data, std::size_t bytes);
// GetBuffer through the host's own read of a buffer's pixels into caller memory.
bool ReadBufferPixels(ZorId buffer, void* data, std::size_t bytes);  // host ordinal 126

// Writes the whole buffer from caller memory holding the samples in the buffer's own type, in the
// PutBuffer layout (BufferDataSize bytes). False for an identifier that is not a buffer.
bool WriteBufferValues(ZorId buffer, const void* data);  // host ordinal 133
// The same bytes through the host's own transfer calls: kTransferPacked moves the samples in the
// PutBuffer/GetBuffer layout, of every band (band kAllBands) or of one band (0 .. bands - 1);
// `bytes` must be exactly that layout's size. False for anything else.
inline constexpr ZorInt64 kTransferPacked = 0x40000;
inline constexpr ZorInt64 kAllBands = -1;
bool GetBufferData(ZorId buffer, ZorInt64 control, ZorInt64 band, void* data, std::size_t bytes);  // host ordinal 127
bool PutBufferData(ZorId buffer, ZorInt64 control, ZorInt64 band, const void* data,
                   std::size_t bytes);  // host ordinal 134

// Reads or writes a rectangle of band 0 of an 8-bit buffer: sizeX by sizeY samples from column x0
// and row y0, row after row, sizeX bytes per row in memory. A rectangle not wholly inside the
// buffer, an empty one, and a buffer of another depth are refused: nothing is read or written.
// No ordinal given.
bool ReadBufferRect(ZorId buffer, ZorInt64 x0, ZorInt64 y0, ZorInt64 sizeX, ZorInt64 sizeY, void* memory);
bool WriteBufferRect(ZorId buffer, ZorInt64 x0, ZorInt64 y0, ZorInt64 sizeX, ZorInt64 sizeY, const void* memory);

// Number of live buffers, children included.
long LiveBufferCount();

// ---- Image files -------------------------------------------------------------------------------

// Loads a PGM file (binary "P5", maximum value up to 255 for 8 bits or up to 65535 for 16 bits)
// or a PNG file (grey or grey with alpha into one band, colour or palette into three bands,
// alpha dropped; 8 or 16 bits, lower depths widened to 8) into a new unsigned buffer on the
// system. The format is recognised by the file's first bytes. 0 on failure, with the reason in
// *error when given. Only a regular file is read: a directory, FIFO, socket or device fails at
// once ("cannot open ..."). A header whose raster (width x height x bands x sample bytes) exceeds
// ImageRasterLimit() is refused before anything is allocated for it, and the raster grows only
// as the file's data decodes, so a short file claiming a huge image costs little memory.
ZorId LoadImageFile(const std::string& path, ZorId system = kDefaultSystem, std::string* error = nullptr);
// The largest raster, in bytes, that LoadImageFile accepts: 1 GiB unless set; 0 restores it.
inline constexpr std::uint64_t kDefaultImageRasterLimit = std::uint64_t{1} << 30;
void SetImageRasterLimit(std::uint64_t bytes);
std::uint64_t ImageRasterLimit();
// Saves an unsigned 8-bit or 16-bit buffer: by the extension ".pgm" (one band) or ".png" (one or
// three bands), into a regular file only (a FIFO, device or directory fails at once). False on
// failure, with the reason in *error when given.
bool SaveImageFile(ZorId buffer, const std::string& path, std::string* error = nullptr);

}  // namespace zor

// ---- Regions of samples, ramps, colour triples, image files into a buffer --------------------------
namespace zor {

// Reads sizeX x sizeY samples of band 0 from column x and row y into caller memory, row after
// row, in the buffer's own type. Refused (false, nothing read) for what is not a buffer, a null
// pointer, an empty area, and an area not wholly inside the buffer.
bool GetBufferRegion(ZorId buffer, ZorInt64 x, ZorInt64 y, ZorInt64 sizeX, ZorInt64 sizeY,
                     void* data);  // host ordinal 125

// Fills entries startIndex .. endIndex of every row and band with the line from startValue to
// endValue (entry i: startValue + (endValue - startValue) (i - startIndex) / (endIndex -
// startIndex), converted), a colour table's ramp being (table, 0, 0.0, 255, 255.0). False for what
// is not a buffer, indices outside the buffer's width or in the wrong order, and values that are
// not finite.
bool GenerateRamp(ZorId buffer, ZorInt64 startIndex, double startValue, ZorInt64 endIndex,
                  double endValue);  // host ordinal 195

// PutBufferData with this control writes 8-bit red, green, blue triples, pixel after pixel, row
// after row (3 x size X x size Y bytes), into bands 0, 1 and 2 of a buffer of three bands or more;
// the band argument must be kAllBands.
inline constexpr ZorInt64 kTransferRgbTriples = 0x20800;

// Loads an image file into an existing buffer over the common size, converted to the buffer's
// type and bands: a colour file into one band gives the mean of red, green and blue (rounded half
// away from zero), a grey file into three bands the grey in each. The formats are those of
// LoadImageFile. A file that cannot be read leaves the buffer as it was, with an error report.
bool LoadImageInto(const std::string& path, ZorId buffer);  // host ordinal 1677
// An item of an image file: kBufferSizeX, kBufferSizeY or kBufferBands (also through `out`); 0,
// with an error report, for a file that cannot be read or another item.
ZorInt64 InquireImageFile(const std::string& path, ZorInt64 item, ZorInt64* out = nullptr);  // host ordinal 1680

}  // namespace zor
