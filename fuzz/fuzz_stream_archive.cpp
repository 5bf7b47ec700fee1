// The exchange archive on hostile bytes. An input whose first byte is even is a stream: it is read
// through the memory back end, the file back end, a file read whole into memory and (when the
// stream declares a size that the bytes hold) a block of unknown size, and the four transcripts
// of what they read must agree; a stream that opens cleanly is then updated through the file and
// memory back ends, and must read back with the appended record. An odd first byte makes the rest
// a script of records that is counted, written to memory and to a file and read back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "persistence/stream_archive.h"

namespace {

using zkelfuzz::Bytes;
using A = CStreamArchive;

constexpr const char* kTypeName = "ZORKEL FUZZ OBJECT";
constexpr const char* kLegacySignature = "ZORKEL 7.0 FUZZ FILE";
// A tag that the appended record takes; a stream that already holds it is not updated.
constexpr std::uint32_t kAppendedTag = 0x7A6B0001u;
// The tag under which a script writes the legacy name string; the script's own records avoid it.
constexpr std::uint32_t kLegacyNameTag = 0x7A6B0002u;

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t DoubleBits(double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  return bits;
}

// What a reading archive answers, as text: the open, the header, then a probe of every record
// kind under each of the tags.
std::string Transcript(CStreamArchive& a, const std::vector<std::uint32_t>& tags, bool withHeader) {
  std::string t;
  const auto add = [&t](const std::string& s) { t += s + ";"; };
  const auto state = [&a] {
    const std::int32_t s = a.GetErrorState();
    return std::to_string(s == A::kErrorIo ? A::kErrorOpen : s);  // the back ends differ there only
  };
  if (withHeader) add("open " + state());
  if (a.GetErrorState() != A::kErrorNone) return t;
  if (withHeader) add(std::to_string(DoubleBits(a.GetStreamVersion())) + " " + std::to_string(DoubleBits(a.GetFormatVersion())) +
      " " + std::to_string(a.IsOldFormat()) + std::to_string(a.IsLegacyForm()) + " " +
      std::to_string(a.GetStreamSize()));
  if (withHeader) {
    for (const char* name : {a.GetObjectTypeName(), a.GetSecondName(), a.GetLegacySignature()})
      add(name == nullptr ? "-" : name);
  }
  for (std::uint32_t tag : tags) {
    std::int64_t i = 0;
    double d = 0.0;
    char* s = nullptr;
    const bool hasInt = a.ExchangeInt64(tag, &i);
    add("i" + std::to_string(hasInt) + " " + std::to_string(i) + " " + state());
    const bool hasDouble = a.ExchangeDouble(tag, &d);
    add("d" + std::to_string(hasDouble) + " " + std::to_string(DoubleBits(d)) + " " + state());
    const bool hasString = a.ExchangeString(tag, &s);
    add("s" + std::to_string(hasString) + " " + (s != nullptr ? s : "-") + " " + state());
    delete[] s;
    add("m" + std::to_string(a.MatchLegacyString(tag, kTypeName)));
  }
  return t;
}

// For a block of unknown size: the bytes that the archive trusts the block to hold before it
// knows its size (magic, legacy signature, first record), and the size that the first record
// declares; false when the stream is not one the archive would bound.
bool DeclaredSize(const Bytes& b, std::uint64_t* prefix, std::uint64_t* total) {
  if (b.size() < 4) return false;
  const std::uint32_t magic = U32(b.data());
  std::uint64_t at = 4, width = 4;
  if (magic == A::kMagicNew) {
    width = 8;
  } else if (magic != A::kMagicOld) {
    if (magic < 0x11111111u || magic > 0x77777777u || magic % 0x11111111u != 0) return false;
    std::uint64_t n = 0;
    while (n < 511 && at + n < b.size() && b[at + n] != 0) ++n;
    if (n == 511 || at + n >= b.size()) return false;
    at += n + 1;
  }
  *prefix = at + 4 + 2 * width;
  if (*prefix > b.size()) return false;
  // The first record must be the total size, an integer of the stream's width.
  if (U32(b.data() + at) != A::kTagTotalSize || U32(b.data() + at + 4) != width) return false;
  if (width == 8 && U32(b.data() + at + 8) != 0) return false;
  const std::uint8_t* value = b.data() + at + 4 + width;
  const std::int64_t declared = width == 4 ? static_cast<std::int32_t>(U32(value))
                                           : static_cast<std::int64_t>(U32(value) | std::uint64_t{U32(value + 4)} << 32);
  if (declared <= 0) return false;
  *total = static_cast<std::uint64_t>(declared);
  return true;
}

std::u16string Wide(const std::string& narrow) { return std::u16string(narrow.begin(), narrow.end()); }

// Appends one record to an archive opened for update, then spoils it with a read of the wrong
// kind (an integer record read as a string); answers whether the record went in.
bool AppendAndSpoil(CStreamArchive& up) {
  std::int64_t probe = 0;
  if (up.GetErrorState() != A::kErrorNone || up.ExchangeInt64(kAppendedTag, &probe)) return false;
  std::int64_t value = 1234;
  if (!up.ExchangeInt64(kAppendedTag, &value, A::kDirectionWrite)) return false;
  char* text = nullptr;
  ZKEL_FUZZ_CHECK(!up.ExchangeString(kAppendedTag, &text));
  ZKEL_FUZZ_CHECK(up.GetErrorState() == A::kErrorBadLength);
  return true;
}

// The updated stream: it opens, holds the appended record, and answers the probes as before (the
// probes leave out record -5, which the update makes the stream's new size).
void CheckUpdated(CStreamArchive& in, const std::vector<std::uint32_t>& tags, const std::string& probesBefore) {
  ZKEL_FUZZ_CHECK(in.GetErrorState() == A::kErrorNone);
  std::int64_t value = 0;
  ZKEL_FUZZ_CHECK(in.ExchangeInt64(kAppendedTag, &value) && value == 1234);
  ZKEL_FUZZ_CHECK(Transcript(in, tags, false) == probesBefore);
}

void ReadStream(std::uint8_t selector, const std::uint8_t* data, std::size_t size) {
  const char* name = (selector & 2) != 0 ? kTypeName : nullptr;
  const char* legacy = (selector & 4) != 0 ? kLegacySignature : nullptr;
  const double version = A::kDefaultVersion;
  const Bytes stream(data, data + size);  // exactly the input's bytes, so that a read past them shows
  // The probed tags: a few fixed ones, the header's own, and tags taken from the stream.
  std::vector<std::uint32_t> tags = {0, 1, 2, 3, 7, A::kTagTotalSize, A::kTagSecondName};
  for (std::size_t at = 4; at + 4 <= size && tags.size() < 24; at += 4) {
    const std::uint32_t tag = U32(data + at);
    // The end marker is indexed by where it stands, which an update moves.
    if (tag != kAppendedTag && tag != A::kTagEnd) tags.push_back(tag);
  }

  std::string memoryHead;
  {
    Bytes block = stream;
    CMemoryStreamArchive in(block.data(), block.size(), A::kModeRead, name, legacy, version);
    memoryHead = Transcript(in, tags, true);
  }
  const std::string path = zkelfuzz::ScratchFolder() + "/stream.zkv";
  const std::u16string wide = Wide(path);
  if (!zkelfuzz::WriteFileBytes(path, data, size)) zkelfuzz::Fail("cannot write the scratch file");
  std::string probes;
  bool clean = false;
  {
    CFileStreamArchive in(wide.c_str(), A::kModeRead, name, legacy, version);
    clean = in.GetErrorState() == A::kErrorNone;
    ZKEL_FUZZ_CHECK(Transcript(in, tags, true) == memoryHead);
  }
  {
    CMemoryStreamArchive in(wide.c_str(), A::kModeRead, name, legacy, version);
    ZKEL_FUZZ_CHECK(Transcript(in, tags, true) == memoryHead);
  }
  std::uint64_t prefix = 0, total = 0;
  if (DeclaredSize(stream, &prefix, &total) && total <= size) {
    // The block holds what the archive trusts it to hold, and no byte more.
    Bytes block(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(total > prefix ? total : prefix));
    CMemoryStreamArchive in(block.data(), CMemoryStreamArchive::kUnknownSize, A::kModeRead, name, legacy, version);
    const std::string unknown = Transcript(in, tags, true);
    if (total >= prefix) {
      Bytes exact(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(total));
      CMemoryStreamArchive known(exact.data(), exact.size(), A::kModeRead, name, legacy, version);
      ZKEL_FUZZ_CHECK(unknown == Transcript(known, tags, true));
    }
  }
  if (!clean) return;

  std::erase(tags, A::kTagTotalSize);
  {
    CFileStreamArchive in(wide.c_str(), A::kModeRead, name, legacy, version);
    probes = Transcript(in, tags, false);
  }
  bool appended = false;
  {
    CFileStreamArchive up(wide.c_str(), A::kModeReadUpdate, name, legacy, version);
    appended = AppendAndSpoil(up);
  }
  if (appended) {
    CFileStreamArchive in(wide.c_str(), A::kModeRead, name, legacy, version);
    CheckUpdated(in, tags, probes);
  }
  Bytes block = stream;
  block.resize(size + 64);
  appended = false;
  {
    CMemoryStreamArchive up(block.data(), block.size(), A::kModeReadUpdate, name, legacy, version);
    appended = AppendAndSpoil(up);
  }
  if (appended) {
    CMemoryStreamArchive in(block.data(), block.size(), A::kModeRead, name, legacy, version);
    CheckUpdated(in, tags, probes);
  }
}

// ---- Scripts of records --------------------------------------------------------------------------

struct Op {
  int kind;  // 0 integer, 1 double, 2 string
  std::uint32_t tag;
  std::int64_t integer;
  double real;
  std::string text;
};

struct Script {
  double version;
  const char* name;
  const char* legacy;
  std::vector<Op> ops;
};

Script ParseScript(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Script s;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: s.version = A::kDefaultVersion; break;
    case 1: s.version = 9.0; break;
    case 2: s.version = 8.4; break;
    case 3: s.version = 8.0; break;
    default: s.version = 7.0; break;
  }
  s.legacy = s.version == 7.0 ? kLegacySignature : nullptr;
  s.name = in.ConsumeBool() ? kTypeName : nullptr;
  while (in.remaining_bytes() > 0 && s.ops.size() < 64) {
    Op op;
    op.kind = in.ConsumeIntegralInRange<int>(0, 2);
    // Small tags meet each other often; the archive's own tags (-8 to -1) are not an owner's.
    op.tag = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 15)
                              : in.ConsumeIntegralInRange<std::uint32_t>(0, 0xFFFFFFF7u);
    op.integer = in.ConsumeIntegral<std::int64_t>();
    if (in.ConsumeBool()) op.integer = static_cast<std::int32_t>(op.integer);
    op.real = in.ConsumeFloatingPoint<double>();
    op.text = in.ConsumeRandomLengthString(64).c_str();  // what a zero-terminated string holds
    if (op.tag == kLegacyNameTag) op.tag ^= 1;
    s.ops.push_back(std::move(op));
  }
  return s;
}

std::vector<bool> Play(const Script& s, CStreamArchive& a) {
  std::vector<bool> done;
  for (const Op& op : s.ops) {
    std::int64_t i = op.integer;
    double d = op.real;
    char* text = const_cast<char*>(op.text.c_str());
    switch (op.kind) {
      case 0: done.push_back(a.ExchangeInt64(op.tag, &i)); break;
      case 1: done.push_back(a.ExchangeDouble(op.tag, &d)); break;
      default: done.push_back(a.ExchangeString(op.tag, &text)); break;
    }
  }
  a.WriteLegacyString(kLegacyNameTag, kTypeName);
  return done;
}

void WriteScript(const std::uint8_t* data, std::size_t size) {
  const Script s = ParseScript(data, size);
  std::int64_t counted = 0;
  std::vector<bool> countedDone;
  {
    CMemoryStreamArchive counter(nullptr, 0, A::kModeSizeOnly, s.name, s.legacy, s.version);
    countedDone = Play(s, counter);
    ZKEL_FUZZ_CHECK(counter.GetErrorState() == A::kErrorNone);
    counted = counter.GetStreamSize();
  }
  Bytes block(static_cast<std::size_t>(counted));
  std::vector<bool> written;
  {
    CMemoryStreamArchive out(block.data(), block.size(), A::kModeWrite, s.name, s.legacy, s.version);
    written = Play(s, out);
    ZKEL_FUZZ_CHECK(out.GetErrorState() == A::kErrorNone);
    ZKEL_FUZZ_CHECK(out.GetStreamSize() == counted);
  }
  ZKEL_FUZZ_CHECK(written == countedDone);
  const std::string path = zkelfuzz::ScratchFolder() + "/script.zkv";
  const std::u16string wide = Wide(path);
  {
    CFileStreamArchive out(wide.c_str(), A::kModeWrite, s.name, s.legacy, s.version);
    ZKEL_FUZZ_CHECK(Play(s, out) == written);
    ZKEL_FUZZ_CHECK(out.GetErrorState() == A::kErrorNone);
  }
  ZKEL_FUZZ_CHECK(zkelfuzz::ReadFileBytes(path) == block);

  CMemoryStreamArchive in(block.data(), block.size(), A::kModeRead, s.name, s.legacy, A::kDefaultVersion);
  ZKEL_FUZZ_CHECK(in.GetErrorState() == A::kErrorNone);
  ZKEL_FUZZ_CHECK(in.IsOldFormat() == (s.version < 9.0));
  ZKEL_FUZZ_CHECK(in.MatchLegacyString(kLegacyNameTag, kTypeName));
  for (std::size_t k = 0; k < s.ops.size(); ++k) {
    if (!written[k]) continue;
    const Op& op = s.ops[k];
    if (op.kind == 0) {
      std::int64_t i = 0;
      ZKEL_FUZZ_CHECK(in.ExchangeInt64(op.tag, &i));
      ZKEL_FUZZ_CHECK(i == (in.IsOldFormat() ? static_cast<std::int32_t>(op.integer) : op.integer));
    } else if (op.kind == 1) {
      double d = 0.0;
      ZKEL_FUZZ_CHECK(in.ExchangeDouble(op.tag, &d));
      ZKEL_FUZZ_CHECK(DoubleBits(d) == DoubleBits(op.real));
    } else {
      char* text = nullptr;
      ZKEL_FUZZ_CHECK(in.ExchangeString(op.tag, &text));
      const bool same = op.text == text;
      delete[] text;
      ZKEL_FUZZ_CHECK(same);
    }
  }
  ZKEL_FUZZ_CHECK(in.GetErrorState() == A::kErrorNone);
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  // Streams as the archive writes them, in each format, with every record kind.
  const auto stream = [](double version, const char* name, const char* legacy) {
    Bytes block(4096);
    std::int64_t size = 0;
    {
      CMemoryStreamArchive out(block.data(), block.size(), A::kModeWrite, name, legacy, version);
      std::int64_t i = -5;
      double d = 0.25;
      char text[] = "text";
      char* p = text;
      out.ExchangeInt64(1, &i);
      out.ExchangeDouble(2, &d);
      out.ExchangeString(3, &p);
      out.WriteLegacyString(7, kTypeName);
      out.SetObjectTypeName("SECOND");
      size = out.GetStreamSize();
    }
    block.resize(static_cast<std::size_t>(size));
    return block;
  };
  int n = 0;
  for (double version : {A::kDefaultVersion, 8.4, 8.0}) {
    for (const char* name : {static_cast<const char*>(nullptr), kTypeName}) {
      Bytes seed = stream(version, name, nullptr);
      seed.insert(seed.begin(), static_cast<std::uint8_t>(name != nullptr ? 2 : 0));
      zkelfuzz::WriteSeed("stream-" + std::to_string(n++), seed);
    }
  }
  Bytes legacy = stream(7.0, kTypeName, kLegacySignature);
  legacy.insert(legacy.begin(), 6);
  zkelfuzz::WriteSeed("stream-legacy", legacy);
  // Scripts: each version, a few records of each kind.
  for (std::uint8_t version = 0; version < 5; ++version) {
    Bytes script = {1, version, 1};
    for (std::uint8_t k = 0; k < 6; ++k) {
      script.insert(script.end(), {static_cast<std::uint8_t>(k % 3), 1, k, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1,
                                   0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'});
    }
    zkelfuzz::WriteSeed("script-" + std::to_string(version), script);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    ReadStream(data[0], data + 1, size - 1);
  } else {
    WriteScript(data + 1, size - 1);
  }
  return 0;
}
