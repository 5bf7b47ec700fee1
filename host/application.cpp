// The C interface for applications: thin wrappers over the host's C++ API that check their
// arguments and report what fails, naming the function.
#include "zor/zor.h"

#include <string>
#include <vector>

#include "host/internal.h"
#include "zor/buffers.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/objects.h"
#include "zor/tasks.h"

namespace {

// Every buffer made by ZorBufferAlloc gets this pair of attributes; the C caller has no say in
// them.
constexpr ZorInt64 kAttributeApplicationImage = zor::kAttributeImage | zor::kAttributeProcessing;

// The constants of the C header go to the C++ functions unconverted, as ZorBufferInquire does with
// its item, so a value that differs between the two headers has to stop the build here.
static_assert(ZOR_DEFAULT_SYSTEM == zor::kDefaultSystem);
static_assert(ZOR_DEFAULT_GRAPHIC_CONTEXT == zor::kDefaultGraphicContext);
static_assert(ZOR_GRAPHIC_UNITS == zor::kGraphicUnits && ZOR_GRAPHIC_SCALE_X == zor::kGraphicScaleX &&
              ZOR_GRAPHIC_SCALE_Y == zor::kGraphicScaleY && ZOR_GRAPHIC_OFFSET_X == zor::kGraphicOffsetX &&
              ZOR_GRAPHIC_OFFSET_Y == zor::kGraphicOffsetY && ZOR_UNITS_PIXEL == zor::kUnitsPixel &&
              ZOR_UNITS_WORLD == zor::kUnitsWorld);
static_assert(ZOR_UNSIGNED8 == zor::kTypeUnsigned8 && ZOR_UNSIGNED16 == zor::kTypeUnsigned16 &&
              ZOR_FLOAT32 == zor::kTypeFloat32);
static_assert(ZOR_BANDS == zor::kBufferBands && ZOR_TYPE == zor::kBufferType && ZOR_SIZE_X == zor::kBufferSizeX &&
              ZOR_SIZE_Y == zor::kBufferSizeY && ZOR_PITCH == zor::kBufferPitch &&
              ZOR_PITCH_BYTE == zor::kBufferPitchBytes);

void ArgumentError(const char16_t* function, const char16_t* message) {
  zor::ReportFunctionError(function, ZOR_ERROR_ARGUMENT, u"Invalid argument.", message);
}

// Decodes UTF-8 by hand for the error reports, which take UTF-16. Malformed input never fails the
// call: it turns into replacement characters, so a message with a damaged file name in it still
// reaches the user.
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length of the sequence; 0 marks a byte that cannot
    // start one, such as a stray continuation byte.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    std::uint32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past the last byte.
    bool valid = length != 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Only one byte is skipped, whatever length the lead promised, so a good character right after
    // a broken lead is still decoded. For example, the bytes E2 41 give one replacement character
    // and then "A".
    if (!valid) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(length);
    // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction; its upper bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The system an allocating call works on (Z_DEFAULT names the default system); 0, reported,
// for what is not a system.
ZorId CheckSystem(const char16_t* function, ZorId system) {
  // The default is replaced before the type is looked up, so the default system passes the same
  // test as an identifier given by the caller.
  if (system == zor::kDefault) system = zor::kDefaultSystem;
  if (zor::detail::PeekType(system) == zor::kTypeSystem) return system;
  ArgumentError(function, u"The identifier is not a system.");
  return 0;
}

void MemoryError(const char16_t* function) {
  zor::ReportFunctionError(function, ZOR_ERROR_MEMORY, u"Not enough memory.", u"The host refused the allocation.");
}

// Reports the host's last report again under the name of the C interface's function.
void ReportAs(const char16_t* function) {
  // Used after host functions that report their own failures. Without a report there is nothing to
  // rename, and the caller of the C function sees just its 0.
  const auto report = zor::LastError();
  if (!report) return;
  // The texts are copied first, so the new report does not depend on strings belonging to the
  // report it may replace.
  const std::u16string category = report->category, message = report->message;
  zor::ReportFunctionError(function, report->code, category.c_str(), message.c_str());
}

bool IsBuffer(ZorId id) { return zor::detail::PeekType(id) == zor::kTypeImageBuffer; }

// Checks a pixel transfer; reports what is wrong.
bool CheckTransfer(const char16_t* function, ZorId buffer, const void* data, std::size_t bytes) {
  // The identifier is tested before the size, because the expected size can be asked only of a
  // real buffer.
  if (!IsBuffer(buffer)) {
    ArgumentError(function, u"The identifier is not an image buffer.");
    return false;
  }
  if (data == nullptr) {
    ArgumentError(function, u"The data pointer is null.");
    return false;
  }
  // The size must match exactly: a larger block is refused as well as a smaller one, so a caller
  // with the wrong idea of the layout is told before any pixel moves.
  if (bytes != zor::BufferDataSize(buffer)) {
    ArgumentError(function, u"The data size is not the buffer's (ZorBufferDataSize).");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

ZorId ZorDefaultSystem(void) { return zor::kDefaultSystem; }

ZorId ZorBufferAlloc(ZorId SystemId, ZorInt64 Bands, ZorInt64 SizeX, ZorInt64 SizeY, ZorInt64 Type,
                     ZorId* BufferIdPtr) {
  constexpr const char16_t* kFunction = u"ZorBufferAlloc";
  // Cleared before any check, so every failing path leaves 0 in the caller's variable and not an
  // old identifier. The other allocating functions here do the same.
  if (BufferIdPtr != nullptr) *BufferIdPtr = 0;
  const ZorId system = CheckSystem(kFunction, SystemId);
  if (system == 0) return 0;
  if (Bands != 1 && Bands != 3) {
    ArgumentError(kFunction, u"A buffer has 1 or 3 bands.");
    return 0;
  }
  if (Type != ZOR_UNSIGNED8 && Type != ZOR_UNSIGNED16 && Type != ZOR_FLOAT32) {
    ArgumentError(kFunction, u"The type is not ZOR_UNSIGNED8, ZOR_UNSIGNED16 or ZOR_FLOAT32.");
    return 0;
  }
  if (SizeX < 1 || SizeY < 1) {
    ArgumentError(kFunction, u"The sizes must be 1 or more.");
    return 0;
  }
  const ZorId buffer = zor::AllocateBandBuffer(system, Bands, SizeX, SizeY, Type, kAttributeApplicationImage);
  // The arguments have passed their checks by now, so whatever makes the host answer 0 is reported
  // as a lack of memory.
  if (buffer == 0) {
    MemoryError(kFunction);
    return 0;
  }
  if (BufferIdPtr != nullptr) *BufferIdPtr = buffer;
  return buffer;
}

// The host's answer serves as the type check, so the identifier is not looked up here beforehand.
void ZorBufferFree(ZorId BufferId) {
  if (!zor::FreeBuffer(BufferId)) ArgumentError(u"ZorBufferFree", u"The identifier is not an image buffer.");
}

ZorInt64 ZorBufferInquire(ZorId BufferId, ZorInt64 Item) {
  if (!IsBuffer(BufferId)) {
    ArgumentError(u"ZorBufferInquire", u"The identifier is not an image buffer.");
    return 0;
  }
  // Only the items listed are passed on; any other is reported and answers 0, so the error code
  // tells a refused inquiry apart.
  switch (Item) {
    case ZOR_BANDS:
    case ZOR_TYPE:
    case ZOR_SIZE_X:
    case ZOR_SIZE_Y:
    case ZOR_PITCH:
    case ZOR_PITCH_BYTE:
      return zor::InquireBuffer(BufferId, Item);
    default:
      ArgumentError(u"ZorBufferInquire", u"Unknown inquiry item.");
      return 0;
  }
}

size_t ZorBufferDataSize(ZorId BufferId) {
  if (!IsBuffer(BufferId)) {
    ArgumentError(u"ZorBufferDataSize", u"The identifier is not an image buffer.");
    return 0;
  }
  return zor::BufferDataSize(BufferId);
}

int ZorBufferPut(ZorId BufferId, const void* DataPtr, size_t SizeBytes) {
  if (!CheckTransfer(u"ZorBufferPut", BufferId, DataPtr, SizeBytes)) return 0;
  // When the host itself refuses the transfer after the checks, the 0 is passed on without a
  // further report from this function. ZorBufferGet works the same way.
  return zor::PutBuffer(BufferId, DataPtr, SizeBytes) ? 1 : 0;
}

int ZorBufferGet(ZorId BufferId, void* DataPtr, size_t SizeBytes) {
  if (!CheckTransfer(u"ZorBufferGet", BufferId, DataPtr, SizeBytes)) return 0;
  return zor::GetBuffer(BufferId, DataPtr, SizeBytes) ? 1 : 0;
}

ZorId ZorImageLoad(const char* FileName, ZorId SystemId, ZorId* BufferIdPtr) {
  constexpr const char16_t* kFunction = u"ZorImageLoad";
  if (BufferIdPtr != nullptr) *BufferIdPtr = 0;
  if (FileName == nullptr) {
    ArgumentError(kFunction, u"The file name is null.");
    return 0;
  }
  const ZorId system = CheckSystem(kFunction, SystemId);
  if (system == 0) return 0;
  std::string error;
  // The host explains a failure in the error string and not through the last report, so the text
  // is converted and reported here under this function's name.
  const ZorId buffer = zor::LoadImageFile(FileName, system, &error);
  if (buffer == 0) {
    zor::ReportFunctionError(kFunction, ZOR_ERROR_FILE, u"File error.", Utf16(error).c_str());
    return 0;
  }
  if (BufferIdPtr != nullptr) *BufferIdPtr = buffer;
  return buffer;
}

int ZorImageSave(ZorId BufferId, const char* FileName) {
  constexpr const char16_t* kFunction = u"ZorImageSave";
  if (!IsBuffer(BufferId)) {
    ArgumentError(kFunction, u"The identifier is not an image buffer.");
    return 0;
  }
  if (FileName == nullptr) {
    ArgumentError(kFunction, u"The file name is null.");
    return 0;
  }
  std::string error;
  // The report below is reached only on failure; the converted text is a temporary that lives
  // until the reporting call returns.
  if (zor::SaveImageFile(BufferId, FileName, &error)) return 1;
  zor::ReportFunctionError(kFunction, ZOR_ERROR_FILE, u"File error.", Utf16(error).c_str());
  return 0;
}

ZorInt64 ZorImageFileInquire(const char* FileName, ZorInt64 Item) {
  if (FileName == nullptr) {
    ArgumentError(u"ZorImageFileInquire", u"The file name is null.");
    return 0;
  }
  // An answer of 0 is taken as failure, whether the file or the item is at fault; the item is not
  // checked here, and the host's own report is repeated under this function's name.
  const ZorInt64 answer = zor::InquireImageFile(FileName, Item);
  if (answer == 0) ReportAs(u"ZorImageFileInquire");
  return answer;
}

int ZorImageLoadInto(const char* FileName, ZorId BufferId) {
  if (FileName == nullptr) {
    ArgumentError(u"ZorImageLoadInto", u"The file name is null.");
    return 0;
  }
  // Just the file name is checked above. The buffer identifier goes to the host as it is, and what
  // the host reports about it is renamed for the caller.
  if (zor::LoadImageInto(FileName, BufferId)) return 1;
  ReportAs(u"ZorImageLoadInto");
  return 0;
}

int ZorBufferCopy(ZorId SourceBufferId, ZorId DestinationBufferId) {
  // Both identifiers are checked, but a difference in size, type or bands is not looked at here;
  // that is left to the host's copy, whose refusal comes back as 0.
  if (!IsBuffer(SourceBufferId) || !IsBuffer(DestinationBufferId)) {
    ArgumentError(u"ZorBufferCopy", u"The identifier is not an image buffer.");
    return 0;
  }
  return zor::CopyBuffer(SourceBufferId, DestinationBufferId) ? 1 : 0;
}

int ZorMPControl(ZorInt64 Item, ZorInt64 Value) {
  if (Item == ZOR_MP_USE && (Value == ZOR_ENABLE || Value == ZOR_DISABLE || Value == ZOR_DEFAULT)) {
    // Only ZOR_DISABLE turns multi-processing off, so ZOR_DEFAULT has the same effect as
    // ZOR_ENABLE.
    zor::mp::SetMultiProcessingUse(Value != ZOR_DISABLE);
    return 1;
  }
  // The default is handed on as a worker count of 0, which the next test would refuse as a plain
  // value. It returns at once, so a failure here answers 0 without an argument report.
  if (Item == ZOR_MP_THREADS && Value == ZOR_DEFAULT) return zor::mp::SetApplicationWorkerCount(0) ? 1 : 0;
  // A count the host refuses falls through to the error below, just like a count under 1. With 4,
  // the call returns 1 if the host accepts four workers and is otherwise reported.
  if (Item == ZOR_MP_THREADS && Value >= 1 && zor::mp::SetApplicationWorkerCount(Value)) return 1;
  // The message depends on whether the item was known: a known item that got this far had a bad
  // value.
  ArgumentError(u"ZorMPControl", Item == ZOR_MP_USE || Item == ZOR_MP_THREADS
                                     ? u"The value is not one the item takes."
                                     : u"The item is not ZOR_MP_USE or ZOR_MP_THREADS.");
  return 0;
}

ZorInt64 ZorMPInquire(ZorInt64 Item) {
  if (Item == ZOR_MP_USE) return zor::mp::MultiProcessingUse() ? ZOR_ENABLE : ZOR_DISABLE;
  if (Item == ZOR_MP_THREADS) return zor::mp::WorkerCount();
  ArgumentError(u"ZorMPInquire", u"The item is not ZOR_MP_USE or ZOR_MP_THREADS.");
  return 0;
}

ZorInt64 ZorErrorCode(void) {
  const auto report = zor::LastError();
  return report ? report->code : ZOR_ERROR_NONE;
}

const char* ZorErrorText(ZorInt64 Item) {
  // One string per item and thread keeps the returned pointer valid until the same thread asks for
  // the same item again. A caller can thus fetch function, category and message and print them in
  // one statement.
  thread_local std::string texts[3];
  // An unknown item gives an empty text without reporting an error, so a wrong question does not
  // disturb the report being read. The check also keeps the index below within the three strings,
  // from 0 for ZOR_ERROR_FUNCTION upwards.
  if (Item < ZOR_ERROR_FUNCTION || Item > ZOR_ERROR_MESSAGE) return "";
  std::string& text = texts[Item - ZOR_ERROR_FUNCTION];
  const auto report = zor::LastError();
  if (!report) {
    text.clear();
  } else {
    const std::u16string& source = Item == ZOR_ERROR_FUNCTION   ? report->function
                                   : Item == ZOR_ERROR_CATEGORY ? report->category
                                                                : report->message;
    text = zor::ToUtf8(source);
  }
  return text.c_str();
}

void ZorErrorClear(void) { zor::ClearLastError(); }

void ZorErrorPrint(int On) { zor::SetPrintErrors(On != 0); }

void ZorCallMode(ZorInt64 Mode) {
  // An unknown mode is reported and leaves the current mode as it was.
  if (Mode != ZOR_CALL_RECORDED && Mode != ZOR_CALL_DIRECT) {
    ArgumentError(u"ZorCallMode", u"The mode is not ZOR_CALL_RECORDED or ZOR_CALL_DIRECT.");
    return;
  }
  zor::SetCallMode(Mode == ZOR_CALL_DIRECT ? zor::CallMode::Direct : zor::CallMode::Recorded);
}

void ZorParameterChecking(int On) { zor::SetParameterChecking(On != 0); }

ZorId ZorGraphicAlloc(ZorId SystemId, ZorId* GraphicContextIdPtr) {
  if (GraphicContextIdPtr != nullptr) *GraphicContextIdPtr = 0;
  const ZorId system = CheckSystem(u"ZorGraphicAlloc", SystemId);
  if (system == 0) return 0;
  // The host receives the caller's pointer and so can store the identifier itself; ZorBufferAlloc,
  // in contrast, stores it after the call. ZorGraphicListAlloc follows the pattern used here.
  const ZorId id = zor::AllocateGraphicContext(system, GraphicContextIdPtr);
  if (id == 0) MemoryError(u"ZorGraphicAlloc");
  return id;
}

void ZorGraphicFree(ZorId GraphicContextId) {
  if (!zor::FreeGraphicContext(GraphicContextId))
    ArgumentError(u"ZorGraphicFree", u"The identifier is not a graphic context that can be freed.");
}

void ZorGraphicColor(ZorId GraphicContextId, ZorDouble Color) {
  if (!zor::SetGraphicColour(GraphicContextId, Color))
    ArgumentError(u"ZorGraphicColor", u"The identifier is not a graphic context.");
}

ZorDouble ZorGraphicInquireColor(ZorId GraphicContextId) {
  // The type is tested first because the colour getter returns a plain number; the 0.0 given on
  // failure needs the error code to be told from a colour.
  if (zor::detail::PeekType(GraphicContextId) != zor::kTypeGraphicContext) {
    ArgumentError(u"ZorGraphicInquireColor", u"The identifier is not a graphic context.");
    return 0.0;
  }
  return zor::GraphicColour(GraphicContextId);
}

void ZorGraphicClear(ZorId GraphicContextId, ZorId DestinationId) {
  if (!zor::ClearGraphic(GraphicContextId, DestinationId))
    ArgumentError(u"ZorGraphicClear",
                  u"The identifiers are not a graphic context and an image buffer or graphic list.");
}

ZorId ZorGraphicListAlloc(ZorId SystemId, ZorId* GraphicListIdPtr) {
  if (GraphicListIdPtr != nullptr) *GraphicListIdPtr = 0;
  const ZorId system = CheckSystem(u"ZorGraphicListAlloc", SystemId);
  if (system == 0) return 0;
  const ZorId id = zor::AllocateGraphicList(system, GraphicListIdPtr);
  if (id == 0) MemoryError(u"ZorGraphicListAlloc");
  return id;
}

void ZorGraphicListFree(ZorId GraphicListId) {
  if (!zor::FreeGraphicList(GraphicListId))
    ArgumentError(u"ZorGraphicListFree", u"The identifier is not a graphic list.");
}

ZorInt64 ZorGraphicListCount(ZorId GraphicListId) {
  const ZorInt64 count = zor::GraphicListCount(GraphicListId);
  // The host marks an identifier that is not a list with a negative count. The caller gets 0 in
  // that case, the same as for an empty list, so only the report separates the two.
  if (count < 0) {
    ArgumentError(u"ZorGraphicListCount", u"The identifier is not a graphic list.");
    return 0;
  }
  return count;
}

void ZorGraphicControl(ZorId GraphicContextId, ZorInt64 Item, ZorDouble Value) {
  // One false answer covers a wrong context, item or value, which is why the message names all
  // three.
  if (!zor::SetGraphicItem(GraphicContextId, Item, Value))
    ArgumentError(u"ZorGraphicControl", u"The identifier is not a graphic context, or the item or value is not valid.");
}

ZorDouble ZorGraphicInquire(ZorId GraphicContextId, ZorInt64 Item) {
  if (zor::detail::PeekType(GraphicContextId) != zor::kTypeGraphicContext) {
    ArgumentError(u"ZorGraphicInquire", u"The identifier is not a graphic context.");
    return 0.0;
  }
  return zor::InquireGraphicItem(GraphicContextId, Item);
}

void ZorGraphicLine(ZorId GraphicContextId, ZorId DestinationId, ZorDouble X1, ZorDouble Y1, ZorDouble X2,
                    ZorDouble Y2) {
  // Both identifiers are checked up front, since the result of the drawing call is not looked at.
  // The destination may be a buffer or a list.
  const ZorInt64 destination = zor::detail::PeekType(DestinationId);
  if (zor::detail::PeekType(GraphicContextId) != zor::kTypeGraphicContext ||
      (destination != zor::kTypeImageBuffer && destination != zor::kTypeGraphicList)) {
    ArgumentError(u"ZorGraphicLine", u"The identifiers are not a graphic context and an image buffer or graphic list.");
    return;
  }
  // A single line is drawn as a batch of one: the addresses of the parameters stand for arrays
  // with one element each.
  zor::DrawSegments(GraphicContextId, DestinationId, 1, &X1, &Y1, &X2, &Y2, zor::kDefault);
}

int ZorGraphicListRecord(ZorId GraphicListId, ZorInt64 Index, ZorDouble* ColorPtr, ZorInt64* Ends) {
  if (zor::GraphicListCount(GraphicListId) < 0) {
    ArgumentError(u"ZorGraphicListRecord", u"The identifier is not a graphic list.");
    return 0;
  }
  // The records are fetched into a local vector on every call, so walking a list of n records this
  // way fetches the whole list n times.
  const std::vector<zor::GraphicRecord> records = zor::GraphicListRecords(GraphicListId);
  // An index out of range answers 0 without a report, so a caller can count up from 0 and stop at
  // the first 0.
  if (Index < 0 || Index >= static_cast<ZorInt64>(records.size())) return 0;
  const zor::GraphicRecord& record = records[static_cast<std::size_t>(Index)];
  if (ColorPtr != nullptr) *ColorPtr = record.colour;
  // The caller's array must have room for four values, start point before end point. Either output
  // may be null when it is not wanted.
  if (Ends != nullptr) {
    Ends[0] = record.x0;
    Ends[1] = record.y0;
    Ends[2] = record.x1;
    Ends[3] = record.y1;
  }
  return 1;
}

void ZorGraphicListDraw(ZorId GraphicListId, ZorId ImageBufId) {
  if (!zor::RenderGraphicList(GraphicListId, ImageBufId))
    ArgumentError(u"ZorGraphicListDraw", u"The identifiers are not a graphic list and an image buffer.");
}

}  // extern "C"
