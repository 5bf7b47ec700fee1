// CStreamArchive: the module's exchange archive, a tagged-record stream that every save, restore,
// stream and size inquiry writes and reads; CMemoryStreamArchive (over a memory block, or a file
// read whole into memory) and CFileStreamArchive (over a file) carry its bytes.
//
// Stream layout (little-endian throughout, doubles IEEE 754 binary64):
//
//   magic (u32)      0x98765432 new format: 8-byte length fields, integers as 64 bits
//                    0x87654321 old format: 4-byte length fields, integers as 32 bits
//                    0x22222222 legacy form (old widths), followed by a zero-terminated byte
//                               signature of at most 511 bytes, terminator included
//   records          tag (u32), length (u32 old / u64 new) = payload bytes, payload
//   end marker       tag 0xFFFFFFFF alone
//
// The header records follow the magic: total size (-5, an integer patched at the close), the
// format mark (-3, the integer 0x22222222), the writer version (-2, a double), the signature
// (-4, the string "ZOR EXCHANGE STREAM"), the format version (-6, a double) and, when the archive
// was given one, the object-type name (-7, a string). A new-format header is 124 bytes before the
// -7 record, an old-format one 92.
//
// Using the archive (the record-level API):
//
//   CMemoryStreamArchive out(block, capacity, CStreamArchive::kModeWrite, "MY OBJECT", nullptr,
//                            CStreamArchive::kDefaultVersion);
//   std::int64_t count = 3;  double gain = 0.5;  char* label = ...;
//   out.ExchangeInt64(10, &count);          // direction -1: from the mode
//   out.ExchangeDouble(11, &gain);
//   out.ExchangeString(12, &label);
//   if (const CReportableException* e = out.GetError()) e->ThrowSelf();
//   std::int64_t bytes = out.GetStreamSize();
//   // the destructor writes the end marker and patches the total size
//
// The same calls on an archive in read mode (kModeRead) fill the variables from the stream; the
// same calls in size-only mode (kModeSizeOnly, no block) count, and GetStreamSize() then answers
// exactly the byte count of the stream that a write with the same calls produces.
//
// Reading finds records by tag through an index built when the stream opens, so an owner reads
// its values in any order. Every Exchange* call answers whether the record was exchanged: a record
// absent from the stream answers false and leaves the variable alone (the owner keeps its default);
// a record present with the wrong length for its kind sets error state 5 ("Stream is corrupt.").
// Once an error state is set every later exchange answers false and changes nothing; the owner
// asks GetError() after each step that matters and throws the object it answers. Within one
// stream a tag occurs at most once: a second write of a tag already in the stream is refused
// (false) and writes nothing. Tags 0xFFFFFFF8 to 0xFFFFFFFF (-8 to -1) belong to the archive.
//
// Bounds: a reading archive reads nothing outside its block or file. Lengths from the stream are
// checked against what remains before anything is skipped, read or allocated; a stream without an
// end marker, or whose lengths point past its data, fails with error state 2 ("Invalid stream."
// for a memory block, the file error for a file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/grow_array.h"
#include "foundation/stream_version.h"
#include "zor/types.h"

// The host's current exchange version (host ordinal 1823, application inquiry 15001): the
// version that Z_DEFAULT stands for and that writers put into their header.
double HostExchangeVersion();

class CStreamArchive {
 public:
  // Modes.
  static constexpr std::uint32_t kModeWrite = 0;
  static constexpr std::uint32_t kModeRead = 1;
  static constexpr std::uint32_t kModeSizeOnly = 2;
  static constexpr std::uint32_t kModeReadUpdate = 3;

  // Exchange directions: kDirectionMode takes the mode's (read for update reads).
  static constexpr int kDirectionMode = -1;
  static constexpr int kDirectionWrite = 0;
  static constexpr int kDirectionRead = 1;
  static constexpr int kDirectionCount = 2;

  // Error states.
  static constexpr std::int32_t kErrorNone = 0;
  static constexpr std::int32_t kErrorOpen = 1;         // open or format error
  static constexpr std::int32_t kErrorIo = 2;           // input/output error, data out of bounds
  static constexpr std::int32_t kErrorBadLength = 5;    // record of the wrong length (corrupt)
  static constexpr std::int32_t kErrorWrongType = 7;    // object-type name differs
  static constexpr std::int32_t kErrorNoMemory = 8;     // the stream did not fit in memory

  // Magics.
  static constexpr std::uint32_t kMagicNew = 0x98765432u;
  static constexpr std::uint32_t kMagicOld = 0x87654321u;
  static constexpr std::uint32_t kMagicLegacy = 0x22222222u;

  // Reserved tags (the archive's own records).
  static constexpr std::uint32_t kTagEnd = 0xFFFFFFFFu;
  static constexpr std::uint32_t kTagWriterVersion = 0xFFFFFFFEu;  // -2
  static constexpr std::uint32_t kTagFormatMark = 0xFFFFFFFDu;     // -3
  static constexpr std::uint32_t kTagSignature = 0xFFFFFFFCu;      // -4
  static constexpr std::uint32_t kTagTotalSize = 0xFFFFFFFBu;      // -5
  static constexpr std::uint32_t kTagFormatVersion = 0xFFFFFFFAu;  // -6
  static constexpr std::uint32_t kTagObjectType = 0xFFFFFFF9u;     // -7
  static constexpr std::uint32_t kTagSecondName = 0xFFFFFFF8u;     // -8

  // Z_DEFAULT as a requested version: the host's current one.
  static constexpr double kDefaultVersion = 268435456.0;
  // Versions below this one use the old format.
  static constexpr double kNewFormatVersion = 9.0;

  virtual ~CStreamArchive();

  CStreamArchive(const CStreamArchive&) = delete;
  CStreamArchive& operator=(const CStreamArchive&) = delete;

  // ---- Back-end operations -------------------------------------------------------------------

  // The input/output error object of this back end.
  virtual const CReportableException* GetIoError() const = 0;
  // Moves size bytes at the current position (direction 0 write, 1 read, other: advance only) and
  // advances the position. Answers false, with error state 2, when the bytes are not there or
  // cannot be moved.
  virtual bool Transfer(void* buffer, std::uint64_t size, int direction) = 0;
  // The address of the current position in a memory block; null for a file.
  virtual void GetCurrentPointer(std::uint8_t** pointer) = 0;
  // Back to the first byte; false when it fails.
  virtual bool Rewind() = 0;
  // Advances n bytes; false when that would leave the stream's data.
  virtual bool Skip(std::uint64_t n) = 0;
  // Whether the tag just read ends the stream.
  virtual bool IsEnd(std::uint32_t tag) = 0;
  // Bytes of data after the current position (what may still be read or skipped).
  virtual std::uint64_t RemainingBytes() const = 0;

  // ---- Record exchange -----------------------------------------------------------------------

  // A 64-bit integer record. Direction 0 writes *value, 1 reads into it, 2 counts, -1 takes the
  // mode. In the old format the value travels as 32 bits: a value outside -2147483648 ..
  // 4294967295 is not written (false, no error state; HasOverflow() turns true), and reading
  // sign-extends (4294967295 reads back as -1).
  bool ExchangeInt64(std::uint32_t tag, std::int64_t* value, int direction = kDirectionMode);
  // A double record, in the direction of the mode.
  bool ExchangeDouble(std::uint32_t tag, double* value);
  // A zero-terminated byte string. Writing and counting take *text (null: nothing, false).
  // Reading stores in *text a new string allocated with new[] that the caller frees with
  // delete[]; whatever *text held before is overwritten, not freed.
  bool ExchangeString(std::uint32_t tag, char** text, int direction = kDirectionMode);

  // ---- Arrays, host buffers and calibration states (stream_archive_records.cpp) -------------
  // Arrays: count (W bytes, signed), then the elements, little-endian; length W + n x s. A read
  // empties the destination first; a negative count, or a length other than W + n x s, is corrupt
  // (error state 5) and allocates nothing. Old-format 64-bit elements travel as 32 bits: writing
  // refuses (false, HasOverflow()) an element outside -2147483648 .. 4294967295, reading
  // sign-extends. ExchangeArray reads into a new[] block that the caller frees with delete[].
  bool ExchangeArray(std::uint32_t tag, std::uint8_t** data, std::int64_t* count);
  bool ExchangeVector(std::uint32_t tag, CGrowArray<std::uint8_t>* array, int direction = kDirectionMode);
  bool ExchangeDoubleVector(std::uint32_t tag, CGrowArray<double>* array);
  bool ExchangeInt64Vector(std::uint32_t tag, CGrowArray<std::int64_t>* array, int direction = kDirectionMode);
  // A host image buffer: marker (4, or 0 for the null identifier), size X, size Y, bands, bits,
  // type flags, attribute, data size D (W bytes each), then D bytes of data. Reading makes a new
  // buffer on the default system that the caller frees (0 for a record without one); a record
  // that does not describe a buffer is corrupt (5), a buffer the host refuses sets error state 8.
  bool ExchangeBuffer(std::uint32_t tag, zor::ZorId* buffer);
  // The calibration state of an image buffer or edge result: marker kCalibrationStateMarker, then
  // the host's block for the format version. Reading applies it to the given calibration
  // (useGiven) or to the object's own, then to the object; a record with another marker is
  // ignored (false, no error state).
  bool ExchangeCalibrationState(zor::ZorId object, std::uint32_t tag, bool useGiven, zor::ZorId calibration);
  static constexpr std::uint32_t kCalibrationStateMarker = 0x20400000u;
  // D of a buffer record: ((X Y + 7) >> 3) bands for 1 bit, else ((bits X Y) >> 3) bands, in
  // 32-bit signed arithmetic for the old format and 64-bit for the new; false when it overflows.
  static bool BufferDataBytes(std::int64_t sizeX, std::int64_t sizeY, std::int64_t bands, std::int64_t bits,
                              bool oldFormat, std::int64_t* bytes);

  // For streams whose format version is below 9.0 the object-type name is also carried as an
  // ordinary string record under an owner's tag. WriteLegacyString writes it in write and size
  // modes (nothing for 9.0 and above). MatchLegacyString answers true for 9.0 and above; else
  // whether the record equals text, an absent record counting as a match only in a legacy-form
  // stream.
  bool WriteLegacyString(std::uint32_t tag, const char* text);
  bool MatchLegacyString(std::uint32_t tag, const char* text);

  // Replaces the second name (record -8) by a copy of name (null: none) and exchanges the copy as
  // a string record under tag -8 in the direction of the mode; a reading archive keeps the name
  // that the stream holds, when it holds one.
  void SetObjectTypeName(const char* name);

  // Rewinds and skips to just after the tag field of the tag's record (to the end position when
  // the tag is absent); answers whether the tag is present.
  bool SeekToTag(std::uint32_t tag);
  // Indexes a new tag at the end position and adds size + 4 (size counts the length field and the
  // payload) to the end position and the total size; a tag already indexed changes nothing.
  void RegisterRecord(std::uint32_t tag, std::uint64_t size);

  // ---- Value observer ------------------------------------------------------------------------

  // The archive owns its observer: the previous one is deleted. A new observer takes the
  // archive's stream version and its mode (reading exactly in mode 1).
  void SetValueObserver(CStreamVersion* observer);
  // Sets the held observer's stream version; answers the observer, or null.
  CStreamVersion* SetObserverVersion(double version);
  CStreamVersion* GetValueObserver() const noexcept { return m_observer; }

  // ---- State ---------------------------------------------------------------------------------

  // The error object for the error state, or null: 1 and 2 the back end's GetIoError(), 7
  // xGeneric::CWrongStreamType, 8 xGeneric::CNoMemory, any other xGeneric::CCorruptStream.
  const CReportableException* GetError() const;
  std::int32_t GetErrorState() const noexcept { return m_errorState; }
  // The total size; in modes 0, 2 and 3 with the 4 bytes of the end marker still to be written.
  std::int64_t GetStreamSize() const noexcept;

  std::uint32_t GetMode() const noexcept { return m_mode; }
  // The writer version: read from record -2 (1.0 for a legacy-form stream); when writing, the
  // version that goes there.
  double GetStreamVersion() const noexcept { return m_streamVersion; }
  // The format version of record -6.
  double GetFormatVersion() const noexcept { return m_formatVersion; }
  bool IsOldFormat() const noexcept { return m_oldFormat != 0; }
  bool IsLegacyForm() const noexcept { return m_legacyForm; }
  // An old-format integer did not fit in 32 bits and was not written.
  bool HasOverflow() const noexcept { return m_overflow; }
  // Width of the length fields: 4 in the old format and the legacy form, 8 in the new format.
  std::uint64_t LengthFieldWidth() const noexcept { return m_oldFormat ? 4 : 8; }
  const char* GetSignature() const noexcept { return m_signature.get(); }
  // The expected object-type name, or (reading without one) the name found in record -7.
  const char* GetObjectTypeName() const noexcept { return m_objectTypeName.get(); }
  // The name of record -8, when the stream holds one or SetObjectTypeName gave one.
  const char* GetSecondName() const noexcept { return m_secondName.get(); }
  // The signature read after a legacy-form magic.
  const char* GetLegacySignature() const noexcept { return m_legacySignatureRead.get(); }
  std::uint64_t GetPosition() const noexcept { return m_position; }
  std::uint64_t GetEndPosition() const noexcept { return m_endPosition; }

 protected:
  // Sets the mode, the signature, a copy of the object-type name and the versions chosen by the
  // requested version (kDefaultVersion for the current one).
  CStreamArchive(std::uint32_t mode, const char* objectTypeName, double requestedVersion);

  // Reading modes: the magic (an unknown one sets unknownMagicState), the record index and the
  // header checks.
  void OpenForReading(const char* legacySignature, std::int32_t unknownMagicState);
  // Writing and size modes: the writer version (1.0 and the old format when a legacy signature is
  // given, else the host's current one), then the magic and the header.
  void OpenForWriting(const char* legacySignature);
  // The close of a writing or updating archive: the end marker at the end position and the total
  // size (the stream's bytes up to the end marker's end) into record -5.
  void WriteEndMarker();
  // Whether the close of a writing or updating archive writes the end marker: when no error is
  // set; in update mode also after any error once an append has overwritten the old end marker
  // (an error in a read leaves the records written sound); never after a failed write.
  bool EndMarkerDue() const noexcept;
  // Every write transfer of a back end reports here whether it moved its bytes.
  void NoteWrite(bool done) noexcept;

  // Reads the first 4 bytes and sets the format from them.
  bool ReadMagic(std::int32_t unknownMagicState);
  void ExchangeMagic(const char* legacySignature);
  void IndexRecords(const char* legacySignature);
  void ExchangeHeader(const char* legacySignature);

  // Record primitives, for the typed exchanges built on the archive.
  enum class RecordRead { Absent, Malformed, Present };
  // Reads size bytes at the position (counted in the bytes read).
  bool ReadBytes(void* buffer, std::uint64_t size);
  // Reads a length field of the stream's width.
  bool ReadLength(std::uint64_t* length);
  // Positions after the tag's length field; Present with its value in *length.
  RecordRead OpenRecord(std::uint32_t tag, std::uint64_t* length);
  // Writes tag, length (first + second bytes) and the two parts of the payload at the end
  // position, then registers the record; false for a tag already in the stream.
  bool PutRecord(std::uint32_t tag, const void* first, std::uint64_t firstSize, const void* second,
                 std::uint64_t secondSize);
  // Counts a record of size bytes after its tag; false for a tag already in the stream.
  bool CountRecord(std::uint32_t tag, std::uint64_t size);
  // Positions at an absolute offset.
  bool SeekTo(std::uint64_t position);
  // The direction a call means: -1 takes the mode's.
  int ResolveDirection(int direction) const noexcept;

  // Reads an integer record (32-bit in the old format, 64-bit in the new) without the observer.
  RecordRead ReadIntegerRecord(std::uint32_t tag, std::int64_t* value);
  // Reads a string record into a new string.
  RecordRead ReadStringRecord(std::uint32_t tag, std::unique_ptr<char[]>* text);
  // Array, buffer and calibration-state records (stream_archive_records.cpp). Array elements are
  // elementSize bytes in the stream: 4 for old-format 64-bit elements, narrowed on writing.
  template <typename T>
  bool ExchangeElements(std::uint32_t tag, CGrowArray<T>* array, int direction);
  bool PutArray(std::uint32_t tag, const void* elements, std::int64_t count, std::uint64_t elementSize,
                int direction);
  RecordRead OpenArray(std::uint32_t tag, std::uint64_t elementSize, std::int64_t* count);
  bool PutBuffer(std::uint32_t tag, zor::ZorId buffer, int direction);
  bool ReadBuffer(std::uint32_t tag, zor::ZorId* buffer);
  bool PutCalibrationState(zor::ZorId object, std::uint32_t tag, int direction);
  bool ReadCalibrationState(zor::ZorId object, std::uint32_t tag, bool useGiven, zor::ZorId calibration);
  // A read that met a malformed record: error state 5 unless one is set; answers false.
  bool FailRead();

  std::uint32_t m_mode;
  std::int32_t m_errorState = kErrorNone;
  double m_streamVersion;
  double m_formatVersion;
  std::uint8_t m_oldFormat = 0;
  bool m_legacyForm = false;
  bool m_overflow = false;
  bool m_internalRecord = false;  // raised while the archive exchanges one of its own records
  bool m_endOverwritten = false;  // update mode: an append has written over the old end marker
  bool m_writeFailed = false;     // a write transfer failed
  std::unique_ptr<char[]> m_signature;
  std::unique_ptr<char[]> m_objectTypeName;
  std::unique_ptr<char[]> m_secondName;
  std::unique_ptr<char[]> m_legacySignatureRead;
  std::int64_t m_totalSize = 0;
  std::uint64_t m_bytesRead = 0;
  std::uint64_t m_position = 0;
  std::uint64_t m_endPosition = 0;
  std::uint32_t m_magic = 0;  // the magic read or written
  std::map<std::uint32_t, std::uint64_t> m_index;  // tag -> position of its tag field
  CStreamVersion* m_observer = nullptr;             // owned
};

// The archive over a memory block. The block's size bounds every read and write; a block of
// unknown size (kUnknownSize) is trusted, when read, to hold its magic, a legacy signature and
// its first record, which must be the total-size record: the size it declares then bounds the
// rest; written, such a block is trusted to hold the whole stream (a size inquiry sized it).
// In read mode every back end bounds a stream the same way: by the block's or the file's size, or
// by the total its first record declares when that is smaller (an update reads it all and makes
// the total true).
class CMemoryStreamArchive final : public CStreamArchive {
 public:
  static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

  // An archive over the caller's block of blockSize bytes (no block in size-only mode), opened at
  // once: reading modes check the magic, index the records and check the header; writing and size
  // modes write the header. The block stays the caller's.
  CMemoryStreamArchive(void* block, std::uint64_t blockSize, std::uint32_t mode,
                       const char* objectTypeName, const char* legacySignature,
                       double requestedVersion);
  // Read mode: reads the named regular file whole into an owned block (a failed open, a file that
  // is not regular (opened without blocking, then refused) or a short read sets
  // error state 1, a file too large for memory state 8) and parses the block. Any other mode opens
  // nothing and has no block.
  CMemoryStreamArchive(const char16_t* fileName, std::uint32_t mode, const char* objectTypeName,
                       const char* legacySignature, double requestedVersion);
  // In write mode: the end marker and the total size into record -5; in update mode, once an
  // append has overwritten the old end marker, both as EndMarkerDue() says. An owned block is
  // freed.
  ~CMemoryStreamArchive() override;

  const CReportableException* GetIoError() const override;
  bool Transfer(void* buffer, std::uint64_t size, int direction) override;
  void GetCurrentPointer(std::uint8_t** pointer) override;
  bool Rewind() override;
  bool Skip(std::uint64_t n) override;
  bool IsEnd(std::uint32_t tag) override;
  std::uint64_t RemainingBytes() const override;

  const std::uint8_t* GetBlock() const noexcept { return m_block; }

 private:
  void Open(const char* legacySignature);
  // For a block of unknown size: takes the bound from the total-size record.
  bool BoundUnknownBlock();

  std::uint8_t* m_block = nullptr;
  std::uint64_t m_capacity = 0;
  std::unique_ptr<std::uint8_t[]> m_ownedBlock;
};

// The archive over a file, opened by its 16-bit name: mode 1 "rb", mode 0 "w+b", mode 3 "r+b"
// (size-only mode opens nothing), without blocking and only when it is a regular file. A file that
// cannot be opened, and a directory, FIFO, socket or device, leave error state 1.
class CFileStreamArchive final : public CStreamArchive {
 public:
  CFileStreamArchive(const char16_t* fileName, std::uint32_t mode, const char* objectTypeName,
                     const char* legacySignature, double requestedVersion);
  // In write and update modes, as EndMarkerDue() says: the end marker and the total size into
  // record -5. Then the file is closed.
  ~CFileStreamArchive() override;

  bool OpenFile(const char16_t* fileName);

  const CReportableException* GetIoError() const override;
  bool Transfer(void* buffer, std::uint64_t size, int direction) override;
  void GetCurrentPointer(std::uint8_t** pointer) override;
  bool Rewind() override;
  bool Skip(std::uint64_t n) override;
  bool IsEnd(std::uint32_t tag) override;
  std::uint64_t RemainingBytes() const override;

 private:
  enum class LastOp { None, Read, Write };
  // Between a read and a write the stream must be positioned anew.
  bool Reposition(LastOp next);

  std::FILE* m_file = nullptr;
  std::uint64_t m_fileLength = 0;  // bytes in the file: what may be read or skipped
  LastOp m_lastOp = LastOp::None;
};
