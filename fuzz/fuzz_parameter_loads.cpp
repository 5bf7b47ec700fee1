// The typed value cursor and the parameter loads on hostile input. The first byte gives how many
// of the next bytes drive a cursor (its element type, values written and the reads that take them
// back); the rest is an exchange stream from which a few parameters of a small owner load, each
// then controlled through a cursor of a chosen element type.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/parameter.h"
#include "foundation/typed_value.h"
#include "foundation/validators.h"
#include "foundation/parameter_test_owner.h"
#include "fuzz_support.h"
#include "persistence/stream_archive.h"

namespace {

using zkelfuzz::Bytes;
using A = CStreamArchive;

constexpr const char* kName = "FUZZ PARAMETERS";
constexpr std::uint64_t kRWS = kParamReadable | kParamWritable | kParamResettable;
constexpr std::int64_t kElementTypes[] = {kTypeInt8,   kTypeInt16,  kTypeInt32,      kTypeFloat, kTypeDouble,
                                          kTypeInt64,  kTypeString, kTypeIdentifier, kTypeUInt8, 0};

std::int64_t ElementType(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return in.ConsumeIntegral<std::int64_t>();  // any code at all
  return kElementTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kElementTypes) - 1)];
}

void FuzzCursor(FuzzedDataProvider& in) {
  const std::int64_t type = ElementType(in);
  const std::int64_t width = ElementTypeSize(type);
  ZKEL_FUZZ_CHECK(width >= 0 && width <= 8);
  const bool integers = in.ConsumeBool();
  std::vector<double> doubles;
  std::vector<std::int64_t> int64s;
  while (in.remaining_bytes() > 0 && doubles.size() + int64s.size() < 64) {
    if (integers) {
      int64s.push_back(in.ConsumeIntegral<std::int64_t>());
    } else {
      doubles.push_back(in.ConsumeFloatingPoint<double>());
    }
  }
  const std::int64_t n = static_cast<std::int64_t>(integers ? int64s.size() : doubles.size());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n * 8 + 8));
  CTypedValueCursor cursor(buffer.data(), type);
  if (integers) {
    cursor.WriteInt64s(int64s.data(), n);
  } else {
    cursor.WriteDoubles(doubles.data(), n);
  }
  ZKEL_FUZZ_CHECK(cursor.byteSize >= 0 && static_cast<std::size_t>(cursor.byteSize) <= buffer.size());
  cursor.ToReadCursor();
  // Reads in pieces of varying size, alternating the kinds, never past the data held.
  std::vector<double> outD(static_cast<std::size_t>(n) + 2);
  std::vector<std::int64_t> outI(static_cast<std::size_t>(n) + 2);
  for (int piece = 0; piece < 8 && !cursor.AtEnd(); ++piece) {
    const std::int64_t want = 1 + piece % 3;
    const std::int64_t before = cursor.position;
    const std::int64_t used = piece % 2 == 0 ? cursor.ReadDoubles(outD.data(), want) : cursor.ReadInt64s(outI.data(), want);
    ZKEL_FUZZ_CHECK(used >= 0 && used <= want * width && cursor.position == before + used);
    ZKEL_FUZZ_CHECK(cursor.position <= cursor.byteSize && cursor.RemainingElements() >= 0);
  }
  // 64-bit integers and doubles travel exactly in their own types.
  cursor.ToReadCursor();
  if (integers && (type == kTypeInt64 || type == kTypeIdentifier)) {
    ZKEL_FUZZ_CHECK(cursor.ReadInt64s(outI.data(), n) == n * 8);
    ZKEL_FUZZ_CHECK(std::equal(int64s.begin(), int64s.end(), outI.begin()));
  } else if (!integers && type == kTypeDouble) {
    ZKEL_FUZZ_CHECK(cursor.ReadDoubles(outD.data(), n) == n * 8);
    ZKEL_FUZZ_CHECK(doubles.empty() || std::memcmp(doubles.data(), outD.data(), doubles.size() * sizeof(double)) == 0);
  }
}

struct Parameters {
  explicit Parameters(const CTestOwner& owner)
      : range(-1.0, 1.0, &xExch::CInvalidValue::Prototype(), 0),
        smoothness(4, kRWS, CAccessCall::None(), &range, 0.5, MemberOffset(&owner, &owner.smoothness),
                   CChangeCall<double>::None()),
        level(6, kRWS, CAccessCall::None(), AllowedValueLists(7), 2, MemberOffset(&owner, &owner.level),
              CChangeCall<std::int64_t>::None()),
        field(83, kParamReadable | kParamWritable, CAccessCall::None(), nullptr, 0, MemberOffset(&owner, &owner.field),
              CChangeCall<std::int64_t>::None()) {}
  CParameter* Each(int k) {
    if (k == 0) return &smoothness;
    if (k == 1) return &level;
    return &field;
  }
  static constexpr std::uint32_t kTags[3] = {4, 6, 83};

  CDoubleRange range;
  CDoubleMemberParameter smoothness;
  CInt64MemberParameter level;
  CInt64FieldParameter field;
};

void FuzzLoads(const std::uint8_t* data, std::size_t size, FuzzedDataProvider& controls) {
  Bytes block(data, data + size);
  CTestOwner owner;
  Parameters p(owner);
  CMemoryStreamArchive in(block.data(), block.size(), A::kModeRead, kName, nullptr, A::kDefaultVersion);
  for (int k = 0; k < 3; ++k) {
    CParameter* parameter = p.Each(k);
    parameter->ResetIfResettable(&owner);
    const CReportableException* error = parameter->Load(&owner, &in, Parameters::kTags[k], 0);
    if (in.GetError() != nullptr) ZKEL_FUZZ_CHECK(error == in.GetError());
    // A value loaded (or kept) reads back through a cursor.
    double value = 0.0;
    CTypedValueCursor out(&value, kTypeDouble);
    parameter->InquireValue(&owner, 0, &out);
    // And a control of any element type with any values is checked, not trusted.
    std::uint8_t bytes[16] = {};
    const std::vector<std::uint8_t> given = controls.ConsumeBytes<std::uint8_t>(16);
    if (!given.empty()) std::memcpy(bytes, given.data(), given.size());
    CTypedValueCursor control(bytes, ElementType(controls));
    control.byteSize = static_cast<std::int64_t>(given.size());
    parameter->Control(&owner, control.elementType, &control);
  }
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  // Streams that the parameters themselves save, after controls that set each of them.
  for (int variant = 0; variant < 3; ++variant) {
    CTestOwner owner;
    Parameters p(owner);
    Bytes block(1024);
    std::int64_t size = 0;
    {
      CMemoryStreamArchive out(block.data(), block.size(), A::kModeWrite, kName, nullptr,
                               variant == 2 ? 8.4 : A::kDefaultVersion);
      for (int k = 0; k < 3; ++k) {
        CParameter* parameter = p.Each(k);
        parameter->ResetIfResettable(&owner);
        double value = variant == 0 ? 0.25 : 3.0;
        CTypedValueCursor cursor;
        cursor.InitDouble(&value);
        parameter->Control(&owner, kTypeDouble, &cursor);
        parameter->Save(&owner, &out, Parameters::kTags[k], 0);
      }
      size = out.GetStreamSize();
    }
    block.resize(static_cast<std::size_t>(size));
    Bytes seed = {12, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x05};
    seed.insert(seed.end(), block.begin(), block.end());
    zkelfuzz::WriteSeed("parameters-" + std::to_string(variant), seed);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cursorBytes = data[0] < size - 1 ? data[0] : size - 1;
  FuzzedDataProvider cursorInput(data + 1, cursorBytes);
  FuzzCursor(cursorInput);
  FuzzedDataProvider controls(data + 1, cursorBytes);
  FuzzLoads(data + 1 + cursorBytes, size - 1 - cursorBytes, controls);
  return 0;
}
