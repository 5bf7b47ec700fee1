// The exchange stream of a geometric context: the context items and the models of every kind
// round trip through memory and files, the stream's versions, the calibration blocks, the size
// inquiry, refusals, and corrupt or truncated streams.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/geo_context.h"
#include "engine/geo_context_stream.h"
#include "engine/value_exchange.h"
#include "foundation/exceptions.h"
#include "models/cad_model.h"
#include "models/geo_model.h"
#include "models/image_model_work.h"
#include "models/model_kinds.h"
#include "numerics/object_root.h"
#include "persistence/dxf_writer.h"
#include "persistence/stream_archive.h"
#include "persistence/stream_probe.h"
#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/objects.h"

namespace {

// Stands for "default" in three roles: an argument of Define, the version given to Save, and the
// answer of an inquiry for a setting that was never changed. The tests therefore never count it as
// a real value.
constexpr double kDef = 268435456.0;
// Says that the pointer passed along is a memory block. The file tests pass 25 with a file name in
// its place.
constexpr std::int64_t kMemory = 15120;
// Used with a null block: Save then writes nothing and returns the number of bytes the stream
// would take.
constexpr std::int64_t kSizeInquiry = 5061;
// Combined by OR with either operation above. Its bit, 0x20000, lies above the bits of 15120
// (0x3B10) and 5061 (0x13C5), so it changes neither of them.
constexpr std::int64_t kWithCalibrations = 0x20000;
constexpr zor::ZorId kSystem = zor::kDefaultSystem;

// DXF text is pairs of lines, a group code and then its value. The entities are two lines and a
// circle, and none of them has a handle group (5), so the writer has to supply the handles.
const char kDxfText[] =
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n11\n80.0\n21\n0.0\n"
    "0\nLINE\n8\n0\n10\n80.0\n20\n0.0\n11\n80.0\n21\n40.0\n"
    "0\nCIRCLE\n8\n0\n10\n40.0\n20\n20.0\n40\n10.0\n"
    "0\nENDSEC\n0\nEOF\n";

// A constant time, so two writes of the same drawing can be compared byte for byte.
std::int64_t FixedClock() { return 1700000000; }

// The 31 context settings that restore applies.
const std::int64_t kContextControls[] = {1009, 116, 108, 109, 122, 368, 53,  54,  8,   111,  106,
                                         2077, 220, 121, 39,  113, 114, 119, 117, 118, 6001, 31,
                                         32,   123, 135, 400, 124, 401, 1719, 1879, 1880};

// Common model settings of the stream, as control types.
const std::int64_t kModelControls[] = {316, 318, 310, 311, 308, 309, 1009,  2048,  512,   1024, 32784, 210, 211,
                                       132, 133, 134, 136, 403, 6001, 230, 231,   16384, 100,   101,  110,   102,
                                       103, 104, 105, 13312, 17408, 35, 36, 69,   68,    200,   202,  201,   203,
                                       221, 204, 205, 228, 15,  16,  127, 128, 129, 130,   131,   162,
                                       // kind-specific parameters
                                       64, 4, 65536, 317, 239, 8192, 234, 235, 232, 233, 921};

// The value starts at 0, so an inquiry that writes nothing reads as 0. The index is kContextIndex
// for a setting of the context itself, or a model's index.
double Inquire(CGeoContext& context, std::int64_t type, std::int64_t index) {
  double value = 0.0;
  ExchangeContextValue(&context, type, index, &value, CObjectRoot::kModeInquire);
  return value;
}
// Passes on the exchange's return code. Many callers ignore it and look at the setting through
// Inquire instead, since a kind of model may refuse a control or adjust the value.
int Control(CGeoContext& context, std::int64_t type, std::int64_t index, double value) {
  return ExchangeContextValue(&context, type, index, &value, CObjectRoot::kModeControl);
}

std::vector<std::uint8_t> Pixels(zor::ZorId buffer) {
  std::vector<std::uint8_t> bytes(zor::BufferDataSize(buffer));
  // A size of 0 gives an empty vector without a read, so a mask missing on both sides compares
  // equal. Tests that need a mask to be there check its identifier separately.
  if (!bytes.empty()) {
    EXPECT_TRUE(zor::GetBuffer(buffer, bytes.data(), bytes.size()));
  }
  return bytes;
}

std::vector<std::uint8_t> DxfOf(CGeoModel* model) {
  auto* cad = dynamic_cast<CGeoCadModel*>(model);
  if (cad == nullptr) return {};
  // The first call without a destination returns the size, and the second fills a block of that
  // size. A model that is not a CAD model gives an empty text.
  const std::int64_t size = cad->WriteModelAsDxf();
  std::vector<std::uint8_t> text(static_cast<std::size_t>(size > 0 ? size : 0));
  if (size > 0) {
    EXPECT_TRUE(cad->WriteModelAsDxf(text.data(), size));
  }
  return text;
}

// The values of the handle groups (5) of a DXF text, in order.
std::vector<std::string> HandleLines(const std::vector<std::uint8_t>& text) {
  // Walks the text as alternating code and value lines. For "5\n2F\n8\n0\n" the code 5 sets the
  // flag, 2F is kept, the code 8 clears the flag and 0 is dropped. A last line without a line
  // break is not taken.
  std::vector<std::string> handles;
  std::string line;
  bool handle = false;
  bool code = true;
  for (std::uint8_t c : text) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    // The value is tested before code is flipped. A value line "5" is therefore never taken for
    // the handle code, as it might be if lines were matched without regard to their place in the
    // pair.
    if (!code && handle) handles.push_back(line);
    if (code) handle = line == "5";
    code = !code;
    line.clear();
  }
  return handles;
}

// Adds three things to the host fixture: a fixed clock for the drawings, a list of host buffers to
// free, and helpers that save and restore through memory while checking the sizes. Contexts are
// locals of the test bodies, so they are gone before the buffers are freed.
class GeoContextStreamTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // SetClock hands back the clock it replaces. It is kept so that TearDown can put it back for
    // tests outside this fixture.
    m_clock = CDxfWriter::SetClock(&FixedClock);
  }
  void TearDown() override {
    CDxfWriter::SetClock(m_clock);
    for (zor::ZorId buffer : m_buffers) zor::FreeBuffer(buffer);
    HostTest::TearDown();
  }

  // The stream of the context saved to memory; the size inquiry must agree with it.
  std::vector<std::uint8_t> SaveToMemory(CGeoContext& context, double version = kDef, std::int64_t flags = 0) {
    // The inquiry gets the same flags and version as the save below, because both change the size.
    // The save must then return exactly the inquired number.
    const std::int64_t size = context.Save(nullptr, kSizeInquiry | flags, version);
    EXPECT_GT(size, 0);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0) {
      EXPECT_EQ(context.Save(block.data(), kMemory | flags, version), size);
    }
    return block;
  }
  std::unique_ptr<CGeoContext> Restored(const std::vector<std::uint8_t>& block, std::int64_t flags = 0,
                                        std::int64_t kind = 1) {
    // A context of another kind has to be given its kind before the restore, which is why this is
    // a parameter and not taken from the block.
    auto context = std::make_unique<CGeoContext>(kSystem);
    if (kind != 1) context->SetKind(kind);
    // Starts at -1, so a restore that never reports a size fails the comparison. The checks are
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    std::int64_t size = -1;
    EXPECT_EQ(context->Restore(block.data(), kMemory | flags, &size), 0);
    EXPECT_EQ(size, static_cast<std::int64_t>(block.size()));
    return context;
  }
  // Hands the buffer over to the fixture and returns the same identifier, so that the call can
  // wrap an allocation.
  zor::ZorId Keep(zor::ZorId buffer) {
    m_buffers.push_back(buffer);
    return buffer;
  }
  // A user mask of the model's size with a rectangle of the value in its top-left quarter.
  zor::ZorId UserMask(CGeoModel* model, zor::ZorInt64 type, std::uint8_t value, std::uint8_t background) {
    // The model allocates the buffer, so the mask has its size. The samples are one byte each, so
    // the types passed must be 8-bit ones.
    const zor::ZorId mask = Keep(model->AllocateSizedBuffer(type));
    const zor::ZorInt64 width = zor::InquireBuffer(mask, zor::kBufferSizeX);
    const zor::ZorInt64 height = zor::InquireBuffer(mask, zor::kBufferSizeY);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height), background);
    for (zor::ZorInt64 y = 0; y < height / 2; ++y)
      for (zor::ZorInt64 x = 0; x < width / 2; ++x) samples[static_cast<std::size_t>(y * width + x)] = value;
    EXPECT_TRUE(zor::PutBuffer(mask, samples.data(), samples.size()));
    return mask;
  }
  CDxfWriter::Clock m_clock = nullptr;
  std::vector<zor::ZorId> m_buffers;
};

// ---- Context items ---------------------------------------------------------------------------

TEST_F(GeoContextStreamTest, ContextSettingsRoundTripAndADefaultStaysDefault) {
  CGeoContext context(kSystem);
  // A mixed bag of values, since each control accepts a different range. The loop tries them in
  // turn until one is accepted and the inquiry shows something other than the starting value or
  // the default mark.
  const double candidates[] = {3.0,  2.0,       1.0,        4.0,     0.5,  10.0, 50.0,      75.0,
                               0.0,  1000.0,    5.0,        -9999.0, -9997.0, 16.0, 4194304.0, 65536.0,
                               16777305.0, 0.75};
  int changed = 0;
  for (std::int64_t control : kContextControls) {
    // This one shows that a setting nobody changed is restored as "default" and not as the number
    // the default stands for.
    if (control == 1880) continue;  // left at its default
    const double before = Inquire(context, control, kContextIndex);
    for (double candidate : candidates) {
      Control(context, control, kContextIndex, candidate);
      const double after = Inquire(context, control, kContextIndex);
      if (after != before && after != kDef) {
        ++changed;
        break;
      }
    }
  }
  // 30 of the 31 controls are tried. The bound keeps the round trip from passing on settings that
  // never moved.
  EXPECT_GE(changed, 25) << "most settings took a value away from their default";
  ASSERT_EQ(Inquire(context, 1880, kContextIndex), kDef);
  const auto block = SaveToMemory(context);
  EXPECT_EQ(ProbeStreamObjectType(block.data(), kMemory), 8192);
  auto restored = Restored(block);
  for (std::int64_t control : kContextControls)
    EXPECT_EQ(Inquire(*restored, control, kContextIndex), Inquire(context, control, kContextIndex))
        << "control " << control;
  EXPECT_EQ(Inquire(*restored, 1880, kContextIndex), kDef);
}

TEST_F(GeoContextStreamTest, ControlledContextsProbeAsTheirKind) {
  CGeoContext context(kSystem);
  context.SetKind(2);
  const auto block = SaveToMemory(context);
  EXPECT_EQ(ProbeStreamObjectType(block.data(), kMemory), 32768);
  // The calibration flag in the operation must not change the kind the probe finds.
  EXPECT_EQ(ProbeStreamObjectType(block.data(), kMemory | kWithCalibrations), 32768);
}

// A stream written record by record, for the rules of older streams.
std::vector<std::uint8_t> HandWritten(double version, const std::function<void(CStreamArchive&)>& records) {
  std::vector<std::uint8_t> block;
  // The first pass measures and the second writes into a block of that size. The callback
  // therefore runs twice and has to produce the same records both times, so the callers set up
  // their values inside it.
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<CMemoryStreamArchive> archive;
    if (pass == 0) {
      archive = std::make_unique<CMemoryStreamArchive>(nullptr, 0, CStreamArchive::kModeSizeOnly,
                                                       "ZORKEL EXCHANGE STREAM", nullptr, version);
    } else {
      archive = std::make_unique<CMemoryStreamArchive>(block.data(), block.size(), CStreamArchive::kModeWrite,
                                                       "ZORKEL EXCHANGE STREAM", nullptr, version);
    }
    // The name goes under record 51 ahead of the caller's records. Without it a stream is not
    // recognised by the probe, as a test below shows.
    archive->WriteLegacyString(51, "ZORKEL EXCHANGE STREAM");
    records(*archive);
    if (pass == 0) block.resize(static_cast<std::size_t>(archive->GetStreamSize()));
  }
  return block;
}

TEST_F(GeoContextStreamTest, OlderStreamsKeepTheirAspectRatioAndTheAutomaticSmoothnessRule) {
  const auto block = HandWritten(8.4, [](CStreamArchive& archive) {
    // Written as an integer item although the setting is inquired as a double, so the restore has
    // to convert it: 2 comes back as 2.0.
    std::int64_t aspect = 2;  // the context's aspect ratio lies in [0.5, 2]
    archive.ExchangeInt64(0xFFFF0039u, &aspect);
    double smoothness = -1.0;
    archive.ExchangeDouble(0xFFFF004Eu, &smoothness);
    double second = 16.0;
    archive.ExchangeDouble(0xFFFF0066u, &second);
    double mode = 4194304.0;
    archive.ExchangeDouble(0xFFFF0059u, &mode);
  });
  auto restored = Restored(block);
  EXPECT_EQ(Inquire(*restored, 6001, kContextIndex), 2.0);
  EXPECT_EQ(Inquire(*restored, 109, kContextIndex), kDef);
  EXPECT_EQ(Inquire(*restored, 368, kContextIndex), kDef);
  // What an 8.4 stream holds is not taken over as it stands: the stored 4194304 does not come
  // back, and the inquiry gives 262144.
  EXPECT_EQ(Inquire(*restored, 122, kContextIndex), 262144.0);
}

// Integer items at the ends of the 64-bit range (a damaged stream) are read as integers: a model
// type or calibration reference no double can hold names no model and no calibration.
TEST_F(GeoContextStreamTest, IntegerItemsAtTheEndsOfTheRangeNameNothing) {
  // Neither end may pass through a double on the way. INT64_MAX, for one, rounds up to 2^63 as a
  // double, which no longer fits the 64-bit integer it came from.
  for (std::int64_t value : {INT64_MAX, INT64_MIN}) {
    SCOPED_TRACE(value);
    const auto block = HandWritten(8.4, [value](CStreamArchive& archive) {
      // Two models are announced. The first has the impossible type and the second is an image
      // model with an impossible calibration reference and no image record.
      std::int64_t count = 2;
      archive.ExchangeInt64(0xFFFF0002u, &count);
      std::int64_t type = value;
      archive.ExchangeInt64(geo_stream::ModelTag(0, geo_stream::kItemTypeCode), &type);
      std::int64_t image = 4;
      archive.ExchangeInt64(geo_stream::ModelTag(1, geo_stream::kItemTypeCode), &image);
      std::int64_t reference = value;
      archive.ExchangeInt64(geo_stream::ModelTag(1, geo_stream::kItemCalibrationReference), &reference);
    });
    auto context = std::make_unique<CGeoContext>(kSystem);
    std::int64_t size = -1;
    // The return code is left open on purpose. What counts is that the restore comes back and that
    // the impossible type has not become a model.
    context->Restore(block.data(), kMemory | kWithCalibrations, &size);
    EXPECT_LE(context->GetModelCount(), 1);
  }
}

TEST_F(GeoContextStreamTest, VersionSevenWritesTheLegacyFormThatProbesAndRestores) {
  CGeoContext context(kSystem);
  context.Define(8, kDef, 25.0, 0, 0, 0);
  const auto block = SaveToMemory(context, 7.0);
  ASSERT_GT(block.size(), 30u);
  // The first 4 bytes are skipped, and the next 24 are exactly the length of the legacy name. The
  // size check above keeps both iterators inside the block.
  const std::string head(block.begin() + 4, block.begin() + 28);
  EXPECT_EQ(head, "ZORKEL 7.0 EXCHANGE FILE");
  // Given both names, the archive accepts the legacy heading while record 51 still holds the
  // current one. The two are checked separately.
  CMemoryStreamArchive reader(const_cast<std::uint8_t*>(block.data()), block.size(), CStreamArchive::kModeRead,
                              "ZORKEL EXCHANGE STREAM", "ZORKEL 7.0 EXCHANGE FILE", kDef);
  char* name = nullptr;
  ASSERT_TRUE(reader.ExchangeString(51, &name));
  EXPECT_STREQ(name, "ZORKEL EXCHANGE STREAM");
  // The archive allocated the string with new[], so the caller has to release it.
  delete[] name;
  EXPECT_EQ(ProbeStreamObjectType(block.data(), kMemory), 8192);
  auto restored = Restored(block);
  ASSERT_EQ(restored->GetModelCount(), 1);
  EXPECT_EQ(Inquire(*restored, 64, 0), 25.0);
}

// The stream is built by hand and not with HandWritten, because that helper would add the name.
// The kind record alone says 8192, yet the probe must answer 0.
TEST_F(GeoContextStreamTest, AnOlderStreamWithoutItsNameUnderRecord51ProbesAsNothing) {
  std::vector<std::uint8_t> block;
  for (int pass = 0; pass < 2; ++pass) {
    // In the first pass the block is still empty, so the archive gets a null pointer and a size of
    // 0 and merely counts.
    CMemoryStreamArchive archive(pass == 0 ? nullptr : block.data(), block.size(),
                                 pass == 0 ? CStreamArchive::kModeSizeOnly : CStreamArchive::kModeWrite,
                                 "ZORKEL EXCHANGE STREAM", nullptr, 8.4);
    std::int64_t kind = 8192;
    archive.ExchangeInt64(0xFFFF0053u, &kind);
    if (pass == 0) block.resize(static_cast<std::size_t>(archive.GetStreamSize()));
  }
  EXPECT_EQ(ProbeStreamObjectType(block.data(), kMemory), 0);
}

// Below version 9 a delta of -1 is stored as 2^32 - 1 = 4294967295, and the restore has to turn it
// back into -1. The current version stores -1 itself.
TEST_F(GeoContextStreamTest, PositionDeltasOfMinusOneTravelAsTheUnsignedWordBelowNine) {
  CGeoContext context(kSystem);
  context.Define(8, kDef, 25.0, 0, 0, 0);
  ASSERT_EQ(Control(context, 128, 0, -1.0) <= 1, true);
  ASSERT_EQ(Inquire(context, 128, 0), -1.0);
  Control(context, 35, 0, -1.0);
  // Taken from an inquiry and not assumed to be -1, since the control may adjust the value.
  // Whatever it is must appear unchanged in the stream at both versions.
  const double separation = Inquire(context, 35, 0);
  struct Case {
    const char* name;
    double version;
    double stored;
  };
  for (const Case& c : {Case{"8.4", 8.4, 4294967295.0}, Case{"current", kDef, -1.0}}) {
    SCOPED_TRACE(c.name);
    const auto block = SaveToMemory(context, c.version);
    CMemoryStreamArchive reader(const_cast<std::uint8_t*>(block.data()), block.size(), CStreamArchive::kModeRead,
                                "ZORKEL EXCHANGE STREAM", nullptr, kDef);
    double stored = 0.0;
    // A model item's tag has the model index in the upper 16 bits and the item in the lower 16.
    // For model 0 the tag is just the item, hence the plain 37 further down.
    ASSERT_TRUE(reader.ExchangeDouble((0u << 16) | 104u, &stored));
    EXPECT_EQ(stored, c.stored);
    double under37 = 0.0;
    ASSERT_TRUE(reader.ExchangeDouble(37u, &under37));
    EXPECT_EQ(under37, separation) << "item 37 is never converted";
    auto restored = Restored(block);
    ASSERT_EQ(restored->GetModelCount(), 1);
    EXPECT_EQ(Inquire(*restored, 128, 0), -1.0);
  }
}

// ---- Models of every kind ----------------------------------------------------------------------

struct ModelCase {
  const char* name;
  std::int64_t type;
  // The arguments of Define after the type, in order. Unused ones stay 0.
  double p[5];
};

// The first argument is the default mark for every shape, and the dimensions follow it. For image
// models the same place holds a buffer identifier.
const ModelCase kSyntheticCases[] = {
    {"Circle", 8, {kDef, 30.0, 0, 0, 0}},        {"Ellipse", 16, {kDef, 60.0, 30.0, 0, 0}},
    {"Square", 32, {kDef, 40.0, 0, 0, 0}},       {"Rectangle", 64, {kDef, 60.0, 30.0, 0, 0}},
    {"Diamond", 32768, {kDef, 50.0, 30.0, 0, 0}}, {"Triangle", 65536, {kDef, 50.0, 40.0, 0, 0}},
    {"Segment", 128, {kDef, 70.0, 0, 0, 0}},     {"Ring", 256, {kDef, 20.0, 35.0, 0, 0}},
    {"Cross", 8192, {kDef, 60.0, 50.0, 12.0, 8.0}},
};

// Common settings set away from their defaults on each model.
void SetCommonSettings(CGeoContext& context, std::int64_t index) {
  // Return codes are ignored, because a kind may not take every setting. The tests compare the
  // restored context with what this one really holds, not with the numbers here.
  Control(context, 1009, index, 3.0);
  Control(context, 2048, index, 70.0);
  Control(context, 512, index, 80.0);
  Control(context, 100, index, 5.0);
  Control(context, 101, index, 6.0);
  Control(context, 110, index, 15.0);
  Control(context, 35, index, 20.0);
  Control(context, 228, index, 42.0);
  Control(context, 127, index, 10.0);
  Control(context, 128, index, 12.0);
}

// Adds the set of models used by the whole-stream tests. Those tests address models by their
// position in it.
class GeoContextModelStreamTest : public GeoContextStreamTest {
 protected:
  // Adds one model of each kind the landed classes can define: the synthetic shapes, an image
  // model, a CAD model, two image-source models and an empty automatic definition.
  void DefineEveryKind(CGeoContext& context) {
    // The order fixes the indices the tests rely on: 0 to 8 are the shapes, 9 the image model, 10
    // the CAD model, 11 and 12 the image-source models and 13 the empty automatic one. Insert a
    // new kind in the middle and those numbers must change too.
    for (const ModelCase& c : kSyntheticCases) context.Define(c.type, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4]);
    const zor::ZorId image = Keep(zkeltest::MakeNoise(48, 40));
    // The identifier travels as a double like every other argument. The region starts at (4, 2)
    // and is 32 by 24, so it lies inside the 48 by 40 image and the model is a true part of it.
    context.Define(4, static_cast<double>(image), 4.0, 2.0, 32.0, 24.0);
    context.DefineCadModel(512, kDxfText, kMemory);
    const std::int64_t labels[] = {1, 1, 2};
    const double x[] = {1.5, 2.5, 7.0};
    const double y[] = {3.0, 3.5, 9.0};
    const std::uint8_t codes[] = {10, 20, 200};
    for (std::int64_t type : {std::int64_t{0x20000}, std::int64_t{0x24000004}}) {
      CImageModelWorkArrays arrays;
      // The count is the length of the four arrays below. A change to one of them has to be made
      // to all four and here.
      arrays.count = 3;
      arrays.labels = labels;
      arrays.x = x;
      arrays.y = y;
      arrays.codes = codes;
      context.RestoreImageModel(type, arrays);
    }
    context.AppendModel(new CGeoAutoDefineModel(&context));
  }
};

TEST_F(GeoContextModelStreamTest, EveryKindRoundTripsWithItsSettingsMasksAndDrawing) {
  CGeoContext context(kSystem);
  DefineEveryKind(context);
  const std::int64_t count = context.GetModelCount();
  ASSERT_EQ(count, 14);
  for (std::int64_t i = 0; i < count; ++i) SetCommonSettings(context, i);
  // Weights on two synthetic shapes (they take no binary masks), every mask on the image model.
  for (std::int64_t i : {0, 3, 9}) {
    // Index 9 is the image model, the one that gets all three masks. Indices 0 and 3, a circle and
    // a rectangle, get weights alone.
    CGeoModel* model = context.GetModel(i);
    if (i == 9) {
      Control(context, 32768, i, static_cast<double>(UserMask(model, zor::kTypeUnsigned8, 255, 0)));
      // Marked the other way round from the mask above, 0 in the quarter and 255 around it, so a
      // restore that swapped the two masks would be noticed.
      Control(context, 501, i, static_cast<double>(UserMask(model, zor::kTypeUnsigned8, 0, 255)));
      ASSERT_NE(model->GetDontCareMask(), 0u);
      ASSERT_NE(model->GetFlatRegionMask(), 0u);
    }
    Control(context, 502, i, static_cast<double>(UserMask(model, zor::kTypeUnsigned8, 50, 127)));
    // Proves that the mask was accepted. Without this check a refused mask would be empty on both
    // sides and the comparison below would pass without testing anything.
    ASSERT_NE(model->GetWeightMask(), 0u) << i;
  }
  const auto block = SaveToMemory(context);
  auto restored = Restored(block);
  ASSERT_EQ(restored->GetModelCount(), count);
  for (std::int64_t i = 0; i < count; ++i) {
    CGeoModel* before = context.GetModel(i);
    CGeoModel* after = restored->GetModel(i);
    SCOPED_TRACE(testing::Message() << "model " << i << " type " << before->GetType());
    ASSERT_EQ(after->GetType(), before->GetType());
    // Compared exactly and not within a tolerance, since a stored double has to come back with the
    // same value. A control that means nothing to a kind must give the same answer on both sides.
    for (std::int64_t control : kModelControls)
      EXPECT_EQ(Inquire(*restored, control, i), Inquire(context, control, i)) << "control " << control;
    EXPECT_EQ(Pixels(after->GetDontCareMask()), Pixels(before->GetDontCareMask()));
    EXPECT_EQ(Pixels(after->GetFlatRegionMask()), Pixels(before->GetFlatRegionMask()));
    EXPECT_EQ(Pixels(after->GetWeightMask()), Pixels(before->GetWeightMask()));
    EXPECT_EQ(Pixels(after->GetModelImage()), Pixels(before->GetModelImage()));
    EXPECT_EQ(DxfOf(after), DxfOf(before));
    if (auto* source = dynamic_cast<CGeoImageSourceModel*>(before)) {
      auto* copy = dynamic_cast<CGeoImageSourceModel*>(after);
      ASSERT_NE(copy, nullptr);
      // An ASSERT, because the loop below indexes the copy with the source's length.
      ASSERT_EQ(copy->GetPointX().GetSize(), source->GetPointX().GetSize());
      for (std::int64_t k = 0; k < source->GetPointX().GetSize(); ++k) {
        EXPECT_EQ(copy->GetPointLabels()[k], source->GetPointLabels()[k]);
        EXPECT_EQ(copy->GetPointX()[k], source->GetPointX()[k]);
        EXPECT_EQ(copy->GetPointY()[k], source->GetPointY()[k]);
        EXPECT_EQ(copy->GetPointCodes()[k], source->GetPointCodes()[k]);
      }
      EXPECT_EQ(copy->HasKnownPolarity(), source->HasKnownPolarity());
    }
  }
  EXPECT_TRUE(restored->GetModel(count - 1)->IsEmptyAutoDefineModel()) << "an empty automatic model stays empty";
  // Index 10 is the CAD model. This rules out that its drawings compared equal above only because
  // both were empty.
  EXPECT_FALSE(DxfOf(restored->GetModel(10)).empty());
}

// Restoring a drawing and writing it again must not renumber its entities. Otherwise handles would
// drift with every save, and a file would differ from its predecessor without any change to the
// model.
TEST_F(GeoContextStreamTest, DrawingHandlesStayTheSameOverRepeatedSavesAndRestores) {
  const char text[] =
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n5\n2F\n8\n0\n10\n0.0\n20\n0.0\n11\n80.0\n21\n0.0\n"
      "0\nLINE\n5\n1A0\n8\n0\n10\n80.0\n20\n0.0\n11\n80.0\n21\n40.0\n"
      "0\nCIRCLE\n8\n0\n10\n40.0\n20\n20.0\n40\n10.0\n"
      "0\nENDSEC\n0\nEOF\n";
  CGeoContext context(kSystem);
  context.DefineCadModel(512, text, kMemory);
  ASSERT_EQ(context.GetModelCount(), 1);
  const std::vector<std::uint8_t> drawing = DxfOf(context.GetModel(0));
  // The entities keep the handles they were read with ("1A0" stays as read too); the circle,
  // without one, has its handle number.
  const std::vector<std::string> handles = HandleLines(drawing);
  const std::vector<std::string> entityHandles = {"2F", "1A0", "0"};
  // The three handles have to stand next to each other and in this order. A search is used because
  // the written drawing may hold other handles before and after those of the entities.
  ASSERT_NE(std::search(handles.begin(), handles.end(), entityHandles.begin(), entityHandles.end()), handles.end());
  const auto firstSave = SaveToMemory(context);
  auto once = Restored(firstSave);
  ASSERT_EQ(once->GetModelCount(), 1);
  EXPECT_EQ(DxfOf(once->GetModel(0)), drawing);
  const auto secondSave = SaveToMemory(*once);
  // Compares the whole streams byte for byte. This depends on the fixed clock set by the fixture.
  EXPECT_EQ(secondSave, firstSave);
  auto twice = Restored(secondSave);
  ASSERT_EQ(twice->GetModelCount(), 1);
  EXPECT_EQ(HandleLines(DxfOf(twice->GetModel(0))), HandleLines(drawing));
  EXPECT_EQ(DxfOf(twice->GetModel(0)), drawing);
}

TEST_F(GeoContextModelStreamTest, TheSizeInquiryIsTheSaveAtEveryVersion) {
  CGeoContext context(kSystem);
  DefineEveryKind(context);
  // Covers the current form, two older versions and the legacy form of 7.0, each with and without
  // calibrations, since every one of them can change which records are written and how long they
  // are.
  for (double version : {kDef, 10.2, 8.4, 7.0}) {
    SCOPED_TRACE(version);
    for (std::int64_t flags : {std::int64_t{0}, kWithCalibrations}) {
      const std::int64_t size = context.Save(nullptr, kSizeInquiry | flags, version);
      ASSERT_GT(size, 0);
      std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
      EXPECT_EQ(context.Save(block.data(), kMemory | flags, version), size);
      // Restored also compares the size it read with the block, so save, inquiry and restore must
      // agree on one number.
      auto restored = Restored(block, flags);
      EXPECT_EQ(restored->GetModelCount(), context.GetModelCount());
    }
  }
}

TEST_F(GeoContextModelStreamTest, EdgeResultModelsCarryTheirResult) {
  const zor::ZorId edges = zor::edge::AllocateResult(kSystem);
  ASSERT_NE(edges, 0u);
  // The result gets a source size and one chain but no image. That is enough to be streamed, and
  // the last part of the test depends on the image being absent.
  zor::edge::ResultContents contents;
  contents.sourceSizeX = 16;
  contents.sourceSizeY = 16;
  contents.chains.push_back(zkeltest::MakeChain({1.0, 1.0, 2.0, 1.0, 3.0, 1.0, 4.0, 2.0}));
  ASSERT_TRUE(zor::edge::PutResultContents(edges, contents));
  CGeoContext context(kSystem);
  auto* model = new CGeoEdgeResultModel();
  model->SetEdgeResult(edges);  // owned by the model from here on
  context.AppendModel(model);
  const auto block = SaveToMemory(context);

  // The result is also measured directly through the edge library. The model's size record (80)
  // must hold that number, and its byte record (79) that many bytes.
  zor::ZorId copy = edges;
  zor::ZorInt64 expectedSize = 0;
  ASSERT_TRUE(zor::edge::StreamResult(nullptr, kSystem, zor::edge::kStreamSize, zor::edge::kStreamMemory, kDef,
                                      zor::kTypeEdgeResult, &copy, &expectedSize));
  CMemoryStreamArchive reader(const_cast<std::uint8_t*>(block.data()), block.size(), CStreamArchive::kModeRead,
                              "ZORKEL EXCHANGE STREAM", nullptr, kDef);
  std::int64_t size = 0;
  ASSERT_TRUE(reader.ExchangeInt64(80, &size));
  EXPECT_EQ(size, expectedSize);
  std::uint8_t* bytes = nullptr;
  std::int64_t count = 0;
  ASSERT_TRUE(reader.ExchangeArray(79, &bytes, &count));
  // The archive allocated the array. It is taken over at once, so a failing ASSERT further down
  // cannot leak it.
  std::unique_ptr<std::uint8_t[]> held(bytes);
  EXPECT_EQ(count, size);
  zor::ZorId back = 0;
  // Passed by address as the number of bytes available, so it is a copy and count keeps its value.
  zor::ZorInt64 readSize = count;
  ASSERT_TRUE(zor::edge::StreamResult(bytes, kSystem, zor::edge::kStreamCreate, zor::edge::kStreamMemory, kDef,
                                      zor::kTypeEdgeResult, &back, &readSize));
  EXPECT_EQ(zkeltest::ChainPoints(back, 0), zkeltest::ChainPoints(edges, 0));
  zor::edge::Free(back);

  // A result that holds no image defines no model: the restore passes over it.
  CGeoContext fresh(kSystem);
  // Passing over the model is not an error: the code is 0 and the context simply ends up empty.
  // The size argument may be null when the caller has no use for it.
  EXPECT_EQ(fresh.Restore(block.data(), kMemory, nullptr), 0);
  EXPECT_EQ(fresh.GetModelCount(), 0);
}

TEST_F(GeoContextModelStreamTest, EdgeResultModelsComeBackWithTheirRegion) {
  const zor::ZorId image = Keep(zkeltest::MakeNoise(100, 80));
  const zor::ZorId edgeContext = zor::edge::AllocateContext(kSystem, zor::edge::kKindGradient);
  const zor::ZorId edges = zor::edge::AllocateResult(kSystem);
  // The edges are computed from a real image here, unlike in the test above, so the models have an
  // image and can be restored.
  ASSERT_TRUE(zor::edge::Calculate(edgeContext, image, 0, 0, 0, edges, 0));
  zor::edge::Free(edgeContext);
  CGeoContext context(kSystem);
  // The first model takes a region that starts at (10, 20), the second starts at the origin. The
  // default mark leaves the size of both to the definition.
  context.Define(0x28000004, static_cast<double>(edges), 10.0, 20.0, kDef, kDef);
  context.Define(0x28000004, static_cast<double>(edges), 0.0, 0.0, kDef, kDef);
  // The caller's result is released before the save, so everything compared below has to come from
  // what the models themselves hold.
  zor::edge::Free(edges);
  ASSERT_EQ(context.GetModelCount(), 2);
  for (std::int64_t flags : {std::int64_t{0}, kWithCalibrations}) {
    SCOPED_TRACE(flags);
    auto restored = Restored(SaveToMemory(context, kDef, flags), flags);
    ASSERT_EQ(restored->GetModelCount(), 2);
    for (std::int64_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      // The source's type is known from its definition, so a static cast will do. The restored
      // model's type is part of what is tested, so that one is cast dynamically and checked.
      auto& source = static_cast<CGeoEdgeResultModel&>(*context.GetModel(i));
      auto* copy = dynamic_cast<CGeoEdgeResultModel*>(restored->GetModel(i));
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->GetBoxWidth(), source.GetBoxWidth());
      EXPECT_EQ(copy->GetBoxHeight(), source.GetBoxHeight());
      EXPECT_EQ(copy->GetSourceOffsetX(), source.GetSourceOffsetX());
      EXPECT_EQ(copy->GetSourceOffsetY(), source.GetSourceOffsetY());
      EXPECT_EQ(copy->GetReferenceX(), source.GetReferenceX());
      EXPECT_EQ(copy->GetReferenceY(), source.GetReferenceY());
      EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(copy->GetModelImage()),
                zkeltest::ReadSamples<std::uint8_t>(source.GetModelImage()));
      EXPECT_EQ(zkeltest::ChainPoints(copy->GetEdgeResult(), 0), zkeltest::ChainPoints(source.GetEdgeResult(), 0));
    }
  }
}

// ---- Calibrations -------------------------------------------------------------------------------

TEST_F(GeoContextModelStreamTest, SharedCalibrationsTravelAsOneBlock) {
  zor::SetCalibrationsInUse(true);
  const zor::ZorId image = Keep(zkeltest::MakeNoise(64, 48));
  // Both image models are cut from this calibrated image and so refer to one calibration. The
  // circle has none, which gives the stream a case of each.
  const zor::ZorId calibration = zor::CalibrateUniform(image, 10.0, 20.0, 0.5, 0.25, 30.0, zor::kDefault);
  ASSERT_NE(calibration, 0u);
  CGeoContext context(kSystem);
  context.Define(4, static_cast<double>(image), 0.0, 0.0, 32.0, 24.0);
  context.Define(4, static_cast<double>(image), 16.0, 8.0, 32.0, 24.0);
  context.Define(8, kDef, 20.0, 0, 0, 0);
  ASSERT_EQ(context.GetModelCount(), 3);
  for (std::int64_t i = 0; i < 2; ++i) ASSERT_TRUE(context.GetModel(i)->GetHostCalibrationLink()) << i;

  const auto block = SaveToMemory(context, kDef, kWithCalibrations);
  {
    CMemoryStreamArchive reader(const_cast<std::uint8_t*>(block.data()), block.size(), CStreamArchive::kModeRead,
                                "ZORKEL EXCHANGE STREAM", nullptr, kDef);
    // -9 is neither a count nor a reference that can occur here (-1, 0 and 1 can), so a read that
    // leaves the variable alone shows up.
    std::int64_t blocks = -9;
    ASSERT_TRUE(reader.ExchangeInt64(0xFFFF0080u, &blocks));
    EXPECT_EQ(blocks, 1);
    std::int64_t reference = -9;
    for (std::uint32_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(reader.ExchangeInt64((i << 16) | 126u, &reference));
      // References are positions in the list of blocks. Both models give 0, the one shared block,
      // and the circle gives -1 for no calibration.
      EXPECT_EQ(reference, 0) << i;
    }
    ASSERT_TRUE(reader.ExchangeInt64((2u << 16) | 126u, &reference));
    EXPECT_EQ(reference, -1);
  }
  auto restored = Restored(block, kWithCalibrations);
  ASSERT_EQ(restored->GetModelCount(), 3);
  ASSERT_EQ(restored->GetRestoredCalibrations().GetCount(), 1);
  for (std::int64_t i = 0; i < 2; ++i) {
    const zor::ZorId before = context.GetModel(i)->GetModelImage();
    const zor::ZorId after = restored->GetModel(i)->GetModelImage();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Identifiers may differ after a restore, so the calibrations are compared by their effect:
    // pixel (3, 5) must land on the same world point through both model images.
    ASSERT_TRUE(zor::ConvertPoint(before, zor::kPixelToWorld, 3.0, 5.0, &x0, &y0));
    ASSERT_TRUE(zor::ConvertPoint(after, zor::kPixelToWorld, 3.0, 5.0, &x1, &y1)) << i;
    EXPECT_DOUBLE_EQ(x1, x0);
    EXPECT_DOUBLE_EQ(y1, y0);
  }

  // Without the flag: no block, every reference -1, a count of 0.
  const auto plain = SaveToMemory(context);
  CMemoryStreamArchive reader(const_cast<std::uint8_t*>(plain.data()), plain.size(), CStreamArchive::kModeRead,
                              "ZORKEL EXCHANGE STREAM", nullptr, kDef);
  std::int64_t blocks = -9;
  ASSERT_TRUE(reader.ExchangeInt64(0xFFFF0080u, &blocks));
  EXPECT_EQ(blocks, 0);
  std::uint8_t* bytes = nullptr;
  std::int64_t n = 0;
  // The block record itself must be absent, not present and empty, so the read by its tag has to
  // fail.
  EXPECT_FALSE(reader.ExchangeArray(127u, &bytes, &n));
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::int64_t reference = -9;
    ASSERT_TRUE(reader.ExchangeInt64((i << 16) | 126u, &reference));
    EXPECT_EQ(reference, -1) << i;
  }
}

TEST_F(GeoContextStreamTest, TheSpecialCalibrationComesBackAsItsIdentifierAndOtherReferencesAsNone) {
  struct Case {
    const char* name;
    std::int64_t reference;
    zor::ZorId expected;
  };
  // The stream holds no calibration blocks, so 3 points past the end of the list and must act like
  // -1. The -2 needs no block, as it stands for a fixed identifier.
  for (const Case& c : {Case{"special", -2, 0x800008}, Case{"past the list", 3, 0}, Case{"none", -1, 0}}) {
    SCOPED_TRACE(c.name);
    const auto block = HandWritten(kDef, [&](CStreamArchive& archive) {
      std::int64_t models = 1;
      archive.ExchangeInt64(0xFFFF0002u, &models);
      std::int64_t type = 8;
      // Tags 48, 49 and 126 belong to model 0, whose index adds nothing to the upper half of the
      // tag.
      archive.ExchangeInt64(48u, &type);
      double radius = 20.0;
      archive.ExchangeDouble(49u, &radius);
      std::int64_t reference = c.reference;
      archive.ExchangeInt64(126u, &reference);
    });
    auto restored = Restored(block, kWithCalibrations);
    ASSERT_EQ(restored->GetModelCount(), 1);
    // The radius shows that a reference leading nowhere costs the model its calibration and
    // nothing else.
    EXPECT_EQ(Inquire(*restored, 64, 0), 20.0);
    EXPECT_EQ(restored->GetModel(0)->GetAssociatedCalibration(), c.expected);
    EXPECT_EQ(restored->GetModel(0)->GetHostCalibrationLink(), c.expected != 0);
  }
}

TEST_F(GeoContextStreamTest, CalibrationsStreamThroughMemoryWithTheirMap) {
  const zor::ZorId image = Keep(zkeltest::MakeNoise(8, 8));
  const zor::ZorId calibration = zor::CalibrateUniform(image, 1.0, 2.0, 0.5, 0.75, 20.0, zor::kDefault);
  zor::ZorId held = calibration;
  zor::ZorInt64 size = 0;
  // The same three steps as for a context: inquire the size, save into a block of that size, then
  // restore. The size is passed by address throughout, as a result of the inquiry and as the bytes
  // available to the restore.
  ASSERT_TRUE(zor::StreamCalibration(nullptr, kSystem, zor::kCalibrationStreamSize, kMemory, kDef, &held, &size));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  ASSERT_TRUE(zor::StreamCalibration(block.data(), kSystem, zor::kCalibrationStreamSave, kMemory, kDef, &held, &size));
  // Every shorter length tried, from 0 upwards in steps of 8, must be refused without leaving an
  // identifier behind. A copy of the length is passed so that the loop variable stays untouched.
  for (zor::ZorInt64 shorter = 0; shorter < size; shorter += 8) {
    zor::ZorId none = 0;
    zor::ZorInt64 given = shorter;
    EXPECT_FALSE(zor::StreamCalibration(block.data(), kSystem, zor::kCalibrationStreamRestore, kMemory, kDef, &none,
                                        &given));
    EXPECT_EQ(none, 0u);
  }
  zor::ZorId back = 0;
  ASSERT_TRUE(zor::StreamCalibration(block.data(), kSystem, zor::kCalibrationStreamRestore, kMemory, kDef, &back,
                                     &size));
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(zor::ConvertPoint(calibration, zor::kPixelToWorld, 3.0, 4.0, &x0, &y0));
  ASSERT_TRUE(zor::ConvertPoint(back, zor::kPixelToWorld, 3.0, 4.0, &x1, &y1));
  // Exact equality, because the map's numbers are stored and not computed again from rounded
  // values.
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  EXPECT_TRUE(zor::ReleaseCalibration(back));
}

// ---- Refusals and files -------------------------------------------------------------------------

std::u16string WideName(const std::string& name) { return std::u16string(name.begin(), name.end()); }

std::vector<char> ReadFile(const std::string& name) {
  // A file that does not exist gives an empty vector, just like an empty one. The tests below use
  // this to show that nothing was written.
  std::ifstream in(name, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(GeoContextStreamTest, FilesRoundTripAndAFailedWriteLeavesTheOldFile) {
  const std::string name = testing::TempDir() + "geo_context_stream.zkv";
  // Each character becomes one 16-bit unit, so the name has to be plain ASCII.
  const std::u16string wide = WideName(name);
  CGeoContext context(kSystem);
  context.Define(8, kDef, 25.0, 0, 0, 0);
  // For a file, too, Save returns the number of bytes written, and 0 means that it failed.
  const std::int64_t size = context.Save(wide.c_str(), 25, kDef);
  ASSERT_GT(size, 0);
  const std::vector<char> first = ReadFile(name);
  EXPECT_EQ(static_cast<std::int64_t>(first.size()), size);
  EXPECT_EQ(ProbeStreamObjectType(wide.c_str(), 25), 8192);
  CGeoContext restored(kSystem);
  std::int64_t read = 0;
  EXPECT_EQ(restored.Restore(wide.c_str(), 25, &read), 0);
  EXPECT_EQ(read, size);
  EXPECT_EQ(restored.GetModelCount(), 1);

  // A destination that stops taking bytes part-way: the file-size limit of the process.
  for (int i = 0; i < 40; ++i) context.Define(8, kDef, 10.0 + i, 0, 0, 0);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write itself fails, and Save has to cope with that.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  // 64 bytes more than the one-circle stream. The 40 circles added above need far more than that,
  // so the write starts well and breaks off part-way. The hard limit is untouched, so the old soft
  // limit can be set again.
  limited.rlim_cur = static_cast<rlim_t>(size + 64);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::int64_t failed = context.Save(wide.c_str(), 25, kDef);
  // Limit and signal are put back before any check, so that later file output of the test program,
  // a failure message included, is not cut off.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ReadFile(name), first) << "the existing file stays as it was";
  // The new content goes to a file with this suffix first, which is why the old one survives.
  // After a failure that file must be gone as well.
  EXPECT_TRUE(ReadFile(name + ".part~").empty()) << "nothing is left beside it";
  std::remove(name.c_str());
}

TEST_F(GeoContextStreamTest, AMemoryBlockTooSmallIsNoSave) {
  CGeoContext context(kSystem);
  context.Define(8, kDef, 25.0, 0, 0, 0);
  const std::int64_t size = context.StreamSize();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  // One byte short is already a failure, and the exact size is enough: the bound is neither
  // rounded nor padded.
  EXPECT_FALSE(context.SaveToMemory(block.data(), size - 1));
  EXPECT_TRUE(context.SaveToMemory(block.data(), size));
  CGeoContext restored(kSystem);
  EXPECT_TRUE(restored.RestoreFromMemory(block.data(), size));
  // A block cut by 5 bytes ends inside the stream, and the restore has to report that instead of
  // accepting the models read so far.
  EXPECT_FALSE(CGeoContext(kSystem).RestoreFromMemory(block.data(), size - 5));
}

TEST_F(GeoContextStreamTest, MoreModelsThanTheTagsCanTellApartAreRefusedBeforeAnythingIsWritten) {
  CGeoContext context(kSystem);
  context.Define(128, kDef, 20.0, 0, 0, 0);
  CGeoModel* model = context.GetModel(0);
  // 65536 models would need the index 65535 = 0xFFFF in the upper half of a tag, which is where
  // the context's own items are, such as 0xFFFF0002. The largest index that can be told apart is
  // therefore 65534.
  for (int i = 1; i < 65536; ++i) context.AppendModel(model->Clone());
  ASSERT_EQ(context.GetModelCount(), 65536);
  // The size inquiry is refused as well, so a caller that allocates by it learns of the failure
  // before it provides a block.
  EXPECT_EQ(context.Save(nullptr, kSizeInquiry, kDef), 0);
  const std::string name = testing::TempDir() + "geo_context_refused.zkv";
  const std::u16string wide = WideName(name);
  EXPECT_EQ(context.Save(wide.c_str(), 25, kDef), 0);
  EXPECT_TRUE(ReadFile(name).empty());
  EXPECT_TRUE(ReadFile(name + ".part~").empty());
}

// ---- Corrupt streams ----------------------------------------------------------------------------

TEST_F(GeoContextModelStreamTest, ACorruptRecordMakesTheRestoreFail) {
  CGeoContext context(kSystem);
  context.Define(8, kDef, 25.0, 0, 0, 0);
  const zor::ZorId image = Keep(zkeltest::MakeNoise(40, 30));
  context.Define(4, static_cast<double>(image), 0.0, 0.0, 32.0, 24.0);
  auto block = SaveToMemory(context);
  std::uint64_t position = 0;
  {
    CMemoryStreamArchive reader(block.data(), block.size(), CStreamArchive::kModeRead, "ZORKEL EXCHANGE STREAM",
                                nullptr, kDef);
    // The upper half selects model 1, the image model, and 8 is the item that holds its buffer.
    // The reader is used just to find the place and is closed before the block is changed.
    ASSERT_TRUE(reader.SeekToTag((1u << 16) | 8u));
    position = reader.GetPosition();
  }
  block[static_cast<std::size_t>(position + 8)] = 7;  // the buffer record's marker: not a buffer
  // Counted before the failing restore and again after its context is gone. Buffers made before
  // the corrupt record was met must have been freed, on the error path or with the context.
  const long live = zor::LiveObjectCount();
  {
    CGeoContext restored(kSystem);
    EXPECT_NE(restored.Restore(block.data(), kMemory, nullptr), 0);
  }
  EXPECT_EQ(zor::LiveObjectCount(), live);
}

TEST_F(GeoContextModelStreamTest, TruncatedAndDamagedStreamsAreRefusedWithoutHarm) {
  CGeoContext context(kSystem);
  DefineEveryKind(context);
  Control(context, 32768, 9, static_cast<double>(UserMask(context.GetModel(9), zor::kTypeUnsigned8, 255, 0)));
  Control(context, 502, 0, static_cast<double>(UserMask(context.GetModel(0), zor::kTypeUnsigned8, 200, 127)));
  const auto block = SaveToMemory(context);
  const long live = zor::LiveObjectCount();
  const std::string name = testing::TempDir() + "geo_context_damaged.zkv";
  const std::u16string wide = WideName(name);
  // Runs one damaged block through both readers: the probe by way of a file and the restore
  // directly from memory. The probe may answer 0 or one of the two kinds, but no other number.
  auto attempt = [&](const std::vector<std::uint8_t>& bytes) {
    {  // the probe of a file: the file read whole bounds what it reads
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::int64_t kind = ProbeStreamObjectType(wide.c_str(), 25);
    EXPECT_TRUE(kind == 0 || kind == 8192 || kind == 32768) << kind;
    CGeoContext fresh(kSystem);
    // The archive accepts the current and the legacy heading, so damage to the first bytes can
    // lead into either way of reading.
    CMemoryStreamArchive archive(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), CStreamArchive::kModeRead,
                                 "ZORKEL EXCHANGE STREAM", "ZORKEL 7.0 EXCHANGE FILE", kDef);
    // The result is not checked, because a changed byte may hit a plain setting and leave a stream
    // that still restores. The test asks that the call returns and that fresh can be destroyed
    // normally.
    fresh.RestoreFromArchive(archive, true);
  };
  // Truncated at every 7th byte (every record boundary falls among them over the runs below).
  for (std::size_t cut = 1; cut < block.size(); cut += 7)
    attempt(std::vector<std::uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut)));
  // The seed is fixed, and the standard prescribes the numbers mt19937 produces, so every run
  // damages the same bytes and a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> damaged = block;
    // One to four bytes per round. A byte may be hit twice or get its old value again, so a round
    // can do less damage than this number says.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    attempt(damaged);
  }
  // A single comparison after all the attempts: one leaked object in any of them shows here,
  // though not which attempt it came from.
  EXPECT_EQ(zor::LiveObjectCount(), live) << "no host buffer, edge result or calibration is left behind";
  std::remove(name.c_str());
}

}  // namespace
