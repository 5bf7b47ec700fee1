// The host's C interface for applications: buffers, pixels, image files, the last error, call
// modes and graphic contexts, seen as a C program sees them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "zor/tasks.h"
#include "zor/zor.h"
#include "zorkel/zorkel.h"

namespace {

class ApplicationTest : public zkeltest::HostTest {
 protected:
  // The process id in the name keeps test processes that run at the same time in one temporary
  // directory from overwriting each other's files.
  static std::string PathOf(const std::string& name) { return ::testing::TempDir() + "zor_application_" + std::to_string(::getpid()) + "_" + name; }

  // The last report is of `function`, with `code`.
  static void ExpectError(const char* function, ZorInt64 code) {
    // The texts of category and message need only be present, while code and function must match
    // exactly. The clearing at the end matters: without it, a later call that fails without a
    // report could pass on this old one.
    EXPECT_EQ(ZorErrorCode(), code);
    EXPECT_STREQ(ZorErrorText(ZOR_ERROR_FUNCTION), function);
    EXPECT_STRNE(ZorErrorText(ZOR_ERROR_CATEGORY), "");
    EXPECT_STRNE(ZorErrorText(ZOR_ERROR_MESSAGE), "");
    ZorErrorClear();
  }
};

// sampleBytes has to agree with type, because the test computes the expected byte pitch and data
// size from it.
struct BufferCase {
  const char* name;
  ZorInt64 bands;
  ZorInt64 type;
  std::size_t sampleBytes;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class ApplicationBufferTest : public ApplicationTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(ApplicationBufferTest, AllocatesInquiresAndMovesPixels) {
  const BufferCase& c = GetParam();
  // The id starts as a number the test did not get from the host. The calls below use it instead
  // of the return value, so they also show that the allocation wrote it.
  ZorId id = 77;
  ASSERT_NE(ZorBufferAlloc(ZorDefaultSystem(), c.bands, 13, 5, c.type, &id), Z_NULL);
  EXPECT_EQ(ZorBufferInquire(id, ZOR_SIZE_X), 13);
  EXPECT_EQ(ZorBufferInquire(id, ZOR_SIZE_Y), 5);
  EXPECT_EQ(ZorBufferInquire(id, ZOR_BANDS), c.bands);
  EXPECT_EQ(ZorBufferInquire(id, ZOR_TYPE), c.type);
  // The pitch counts samples from row to row and may exceed the width of 13, whereas the data size
  // has no row padding: three float bands give 3 * 13 * 5 * 4 = 780 bytes.
  EXPECT_GE(ZorBufferInquire(id, ZOR_PITCH), 13);
  EXPECT_EQ(ZorBufferInquire(id, ZOR_PITCH_BYTE), ZorBufferInquire(id, ZOR_PITCH) * static_cast<ZorInt64>(c.sampleBytes));
  const std::size_t size = ZorBufferDataSize(id);
  ASSERT_EQ(size, static_cast<std::size_t>(c.bands) * 13 * 5 * c.sampleBytes);

  // Filled with something other than 0, so that a read which writes nothing cannot pass for a
  // cleared buffer.
  std::vector<std::uint8_t> zeros(size, 0xEE);
  ASSERT_EQ(ZorBufferGet(id, zeros.data(), size), 1);
  EXPECT_EQ(zeros, std::vector<std::uint8_t>(size, 0)) << "a new buffer is all 0";

  // Byte patterns that are valid samples of every type (no NaN for the float buffers).
  std::vector<std::uint8_t> in(size), out(size);
  // 61 is prime and divides no distance between two rows or bands here, so swapped rows or bands
  // would change the bytes read back.
  for (std::size_t i = 0; i < size; ++i) in[i] = static_cast<std::uint8_t>(i % 61);
  ASSERT_EQ(ZorBufferPut(id, in.data(), size), 1);
  ASSERT_EQ(ZorBufferGet(id, out.data(), size), 1);
  EXPECT_EQ(in, out);
  ZorBufferFree(id);
  EXPECT_EQ(ZorErrorCode(), ZOR_ERROR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Types, ApplicationBufferTest,
                         ::testing::Values(BufferCase{"Grey8", 1, ZOR_UNSIGNED8, 1},
                                           BufferCase{"Grey16", 1, ZOR_UNSIGNED16, 2},
                                           BufferCase{"GreyFloat", 1, ZOR_FLOAT32, 4},
                                           BufferCase{"Colour8", 3, ZOR_UNSIGNED8, 1},
                                           BufferCase{"ColourFloat", 3, ZOR_FLOAT32, 4}),
                         [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, RefusedAllocationsAnswerZeroAndSayWhy) {
  struct Case {
    const char* what;
    ZorId system;
    ZorInt64 bands, sizeX, sizeY, type;
  };
  // Each row has one wrong argument and is otherwise valid, so a refusal can be put down to that
  // argument.
  const Case cases[] = {
      {"not a system", 12345, 1, 8, 8, ZOR_UNSIGNED8}, {"two bands", ZorDefaultSystem(), 2, 8, 8, ZOR_UNSIGNED8},
      {"signed type", ZorDefaultSystem(), 1, 8, 8, 0x8000010}, {"size 0", ZorDefaultSystem(), 1, 0, 8, ZOR_UNSIGNED8},
      {"negative size", ZorDefaultSystem(), 1, 8, -3, ZOR_UNSIGNED16},
  };
  // Counted before the refused calls and compared after the last one, so an attempt that fails
  // halfway must give back what it took.
  const long buffers = zor::LiveBufferCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A nonzero start value shows that a refused allocation sets the id to Z_NULL and does not
    // just leave it alone.
    ZorId id = 77;
    EXPECT_EQ(ZorBufferAlloc(c.system, c.bands, c.sizeX, c.sizeY, c.type, &id), Z_NULL);
    EXPECT_EQ(id, Z_NULL);
    ExpectError("ZorBufferAlloc", ZOR_ERROR_ARGUMENT);
  }
  // The request that follows is valid in itself, so the memory code can come only from this forced
  // failure.
  zor::testing::FailNextAllocation();
  ZorId id = 77;
  EXPECT_EQ(ZorBufferAlloc(Z_DEFAULT, 1, 8, 8, ZOR_UNSIGNED8, &id), Z_NULL) << "Z_DEFAULT names the default system";
  EXPECT_EQ(id, Z_NULL);
  ExpectError("ZorBufferAlloc", ZOR_ERROR_MEMORY);
  EXPECT_EQ(zor::LiveBufferCount(), buffers);
}

TEST_F(ApplicationTest, TransfersOfTheWrongShapeAreRefused) {
  // The id parameter may be null; the id is then taken from the return value. The buffer holds 4 *
  // 4 samples of one byte, so only transfers of exactly 16 bytes fit, and 17 and 15 miss by one on
  // either side.
  const ZorId id = ZorBufferAlloc(ZorDefaultSystem(), 1, 4, 4, ZOR_UNSIGNED8, nullptr);
  std::vector<std::uint8_t> data(17, 9);
  EXPECT_EQ(ZorBufferPut(id, data.data(), 17), 0);
  ExpectError("ZorBufferPut", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(ZorBufferGet(id, data.data(), 15), 0);
  ExpectError("ZorBufferGet", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(data, std::vector<std::uint8_t>(17, 9)) << "nothing written on refusal";
  EXPECT_EQ(ZorBufferPut(id, nullptr, 16), 0);
  ExpectError("ZorBufferPut", ZOR_ERROR_ARGUMENT);
  // The system is an id the host knows, but not a buffer, so existing is not enough for an id to
  // be accepted here.
  EXPECT_EQ(ZorBufferGet(ZOR_DEFAULT_SYSTEM, data.data(), 16), 0);
  ExpectError("ZorBufferGet", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(ZorBufferInquire(id, 4242), 0);
  ExpectError("ZorBufferInquire", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(ZorBufferDataSize(999), 0u);
  ExpectError("ZorBufferDataSize", ZOR_ERROR_ARGUMENT);
  ZorBufferFree(id);
  // After the first free the id names nothing any more, and a second free is reported as a wrong
  // argument.
  ZorBufferFree(id);
  ExpectError("ZorBufferFree", ZOR_ERROR_ARGUMENT);
}

TEST_F(ApplicationTest, ImageFilesRoundTripAndFailuresAreReported) {
  for (const auto& [bands, type, name] : {std::tuple{1, ZOR_UNSIGNED8, "grey.png"}, std::tuple{3, ZOR_UNSIGNED16, "colour.png"},
                                          std::tuple{1, ZOR_UNSIGNED16, "grey.pgm"}}) {
    SCOPED_TRACE(name);
    const ZorId image = ZorBufferAlloc(ZorDefaultSystem(), bands, 7, 3, type, nullptr);
    std::vector<std::uint8_t> in(ZorBufferDataSize(image)), out(in.size());
    // 37 is odd, so the values repeat only after 256 bytes. The largest image has 3 * 7 * 3 * 2 =
    // 126 bytes, so all its bytes differ and any mix-up shows.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37);
    ASSERT_EQ(ZorBufferPut(image, in.data(), in.size()), 1);
    ASSERT_EQ(ZorImageSave(image, PathOf(name).c_str()), 1);
    ZorId loaded = 0;
    ASSERT_NE(ZorImageLoad(PathOf(name).c_str(), Z_DEFAULT, &loaded), Z_NULL);
    EXPECT_EQ(ZorBufferInquire(loaded, ZOR_BANDS), bands);
    EXPECT_EQ(ZorBufferInquire(loaded, ZOR_TYPE), type);
    ASSERT_EQ(ZorBufferDataSize(loaded), in.size());
    ASSERT_EQ(ZorBufferGet(loaded, out.data(), out.size()), 1);
    EXPECT_EQ(in, out);
    ZorBufferFree(loaded);
    ZorBufferFree(image);
    std::remove(PathOf(name).c_str());
  }
  ZorId loaded = 77;
  EXPECT_EQ(ZorImageLoad(PathOf("missing.png").c_str(), ZorDefaultSystem(), &loaded), Z_NULL);
  EXPECT_EQ(loaded, Z_NULL);
  // The message has to be read before ExpectError, which clears the report.
  EXPECT_NE(std::string(ZorErrorText(ZOR_ERROR_MESSAGE)).find("missing.png"), std::string::npos);
  ExpectError("ZorImageLoad", ZOR_ERROR_FILE);
  EXPECT_EQ(ZorImageLoad(nullptr, ZorDefaultSystem(), nullptr), Z_NULL);
  ExpectError("ZorImageLoad", ZOR_ERROR_ARGUMENT);

  const ZorId floats = ZorBufferAlloc(ZorDefaultSystem(), 1, 4, 4, ZOR_FLOAT32, nullptr);
  // The path is usable but the float image cannot be written, which counts as a file error. The
  // null path further down is an argument error instead.
  EXPECT_EQ(ZorImageSave(floats, PathOf("float.png").c_str()), 0);
  ExpectError("ZorImageSave", ZOR_ERROR_FILE);
  EXPECT_EQ(ZorImageSave(floats, nullptr), 0);
  ExpectError("ZorImageSave", ZOR_ERROR_ARGUMENT);
  ZorBufferFree(floats);
}

// A module's report names its function when the call was recorded; the direct path does not
// tell the host which function runs.
TEST_F(ApplicationTest, ModuleReportsReadThroughTheCInterface) {
  EXPECT_EQ(ZorErrorCode(), ZOR_ERROR_NONE);
  EXPECT_STREQ(ZorErrorText(ZOR_ERROR_MESSAGE), "");
  for (const auto& [mode, function] : {std::pair{ZOR_CALL_RECORDED, "ZkelFind"}, std::pair{ZOR_CALL_DIRECT, ""}}) {
    ZorCallMode(mode);
    const ZorId context = ZkelAlloc(ZorDefaultSystem(), 0x20000, Z_DEFAULT, nullptr);
    ZkelDefineDouble(context, Z_DEFAULT, Z_DEFAULT, 40.0, 20.0, Z_DEFAULT, Z_DEFAULT);
    // Clearing right before the find makes sure that the report read below stems from ZkelFind and
    // not from setting up the context.
    ZorErrorClear();
    ZkelFind(context, 0, 0);  // not preprocessed
    ZkelFree(context);
    // The report is read after the context is gone, so it must not depend on the context, and the
    // successful free must not replace it.
    EXPECT_EQ(ZorErrorCode(), 30003);
    EXPECT_STREQ(ZorErrorText(ZOR_ERROR_FUNCTION), function);
    EXPECT_STREQ(ZorErrorText(ZOR_ERROR_CATEGORY), "Operation error.");
    EXPECT_STREQ(ZorErrorText(ZOR_ERROR_MESSAGE), "Context is not preprocessed.");
    EXPECT_STREQ(ZorErrorText(99), "");
    ZorErrorClear();
    EXPECT_EQ(ZorErrorCode(), ZOR_ERROR_NONE);
    EXPECT_STREQ(ZorErrorText(ZOR_ERROR_FUNCTION), "");
  }
  // The loop leaves direct mode on. Going back to recorded gives the refused mode 7 below a known
  // state to leave unchanged.
  ZorCallMode(ZOR_CALL_RECORDED);
  EXPECT_EQ(zor::GetCallMode(), zor::CallMode::Recorded);
  ZorCallMode(7);
  ExpectError("ZorCallMode", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(zor::GetCallMode(), zor::CallMode::Recorded) << "a wrong mode changes nothing";
  ZorParameterChecking(0);
  EXPECT_FALSE(zor::GetParameterChecking());
  // The setting belongs to the host and not to an object of this test, so it is turned on again.
  ZorParameterChecking(1);
}

TEST_F(ApplicationTest, PrintedReportsNameTheFunction) {
  // Neither 4711 nor 5 names an object of the right kind, so both calls fail. One is a function of
  // the host and one of the module, and the printed lines must name each with its own code.
  ZorErrorPrint(1);
  ::testing::internal::CaptureStderr();
  ZorBufferFree(4711);
  ZkelPreprocess(5, Z_DEFAULT);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Printing goes off before the results are checked. The same failing call is then captured once
  // more and must print nothing.
  ZorErrorPrint(0);
  EXPECT_NE(printed.find("zor error 1 in ZorBufferFree: Invalid argument."), std::string::npos) << printed;
  EXPECT_NE(printed.find("zor error 30002 in ZkelPreprocess: Invalid parameter."), std::string::npos) << printed;
  ::testing::internal::CaptureStderr();
  ZorBufferFree(4711);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "printing is off again";
}

TEST_F(ApplicationTest, LinesAreDrawnIntoImagesAndListsAndListsAreReadBack) {
  const ZorId context = ZorGraphicAlloc(ZorDefaultSystem(), nullptr);
  // Scale and offset act on x as (x - 1) * 2, so the line from x 1 to x 3 becomes 0 to 4, while y
  // stays 2.
  ZorGraphicControl(context, ZOR_GRAPHIC_SCALE_X, 2.0);
  ZorGraphicControl(context, ZOR_GRAPHIC_OFFSET_X, 1.0);
  EXPECT_EQ(ZorGraphicInquire(context, ZOR_GRAPHIC_SCALE_X), 2.0);
  EXPECT_EQ(ZorGraphicInquire(context, ZOR_GRAPHIC_UNITS), static_cast<double>(ZOR_UNITS_PIXEL));
  const ZorId list = ZorGraphicListAlloc(ZorDefaultSystem(), nullptr);
  ZorGraphicLine(context, list, 1.0, 2.0, 3.0, 2.0);
  ASSERT_EQ(ZorGraphicListCount(list), 1);
  ZorDouble colour = 0.0;
  ZorInt64 ends[4] = {};
  // The list holds ends already turned into pixels, and the colour the context had. Index 1 is
  // past the only record and answers 0.
  ASSERT_EQ(ZorGraphicListRecord(list, 0, &colour, ends), 1);
  EXPECT_EQ(colour, 255.0);
  EXPECT_EQ(std::vector<ZorInt64>(ends, ends + 4), (std::vector<ZorInt64>{0, 2, 4, 2}));
  EXPECT_EQ(ZorGraphicListRecord(list, 1, &colour, ends), 0);

  const ZorId image = ZorBufferAlloc(ZorDefaultSystem(), 1, 5, 3, ZOR_UNSIGNED8, nullptr);
  // No context is passed, as the record carries all that is needed. Both ends are drawn, so the
  // line covers all 5 pixels of the last row.
  ZorGraphicListDraw(list, image);
  std::vector<std::uint8_t> pixels(ZorBufferDataSize(image));
  ASSERT_EQ(ZorBufferGet(image, pixels.data(), pixels.size()), 1);
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255}));
  EXPECT_EQ(ZorErrorCode(), ZOR_ERROR_NONE);

  // A target must be an image or a list, so a context in its place is refused, as are the swapped
  // arguments of the next call.
  ZorGraphicLine(context, context, 0, 0, 1, 1);
  ExpectError("ZorGraphicLine", ZOR_ERROR_ARGUMENT);
  ZorGraphicListDraw(image, list);
  ExpectError("ZorGraphicListDraw", ZOR_ERROR_ARGUMENT);
  ZorGraphicControl(context, ZOR_GRAPHIC_UNITS, 5.0);
  ExpectError("ZorGraphicControl", ZOR_ERROR_ARGUMENT);
  ZorGraphicListFree(list);
  ZorGraphicFree(context);
  ZorBufferFree(image);
}

TEST_F(ApplicationTest, GraphicContextsClearImagesAndLists) {
  // Taken before the first allocation; after the three frees the count must be back at this
  // number.
  const long objects = zor::LiveObjectCount();
  ZorId context = 77;
  ASSERT_NE(ZorGraphicAlloc(Z_DEFAULT, &context), Z_NULL);
  EXPECT_EQ(ZorGraphicInquireColor(context), 255.0);
  // 300 does not fit 8 bits. The fill must stop at 255 and not wrap round to 300 - 256 = 44.
  ZorGraphicColor(context, 300.0);
  const ZorId image = ZorBufferAlloc(ZorDefaultSystem(), 3, 5, 2, ZOR_UNSIGNED8, nullptr);
  ZorGraphicClear(context, image);
  std::vector<std::uint8_t> pixels(ZorBufferDataSize(image));
  ASSERT_EQ(ZorBufferGet(image, pixels.data(), pixels.size()), 1);
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(30, 255)) << "every band, the colour saturated to the type";
  // 255 is also the colour of a new context, so only this second fill shows that the colour set
  // here is really used.
  ZorGraphicColor(context, 7.0);
  ZorGraphicClear(context, image);
  ASSERT_EQ(ZorBufferGet(image, pixels.data(), pixels.size()), 1);
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(30, 7));

  const ZorId list = ZorGraphicListAlloc(ZorDefaultSystem(), nullptr);
  ASSERT_NE(list, Z_NULL);
  EXPECT_EQ(ZorGraphicListCount(list), 0);
  ZorGraphicClear(ZOR_DEFAULT_GRAPHIC_CONTEXT, list);
  EXPECT_EQ(ZorErrorCode(), ZOR_ERROR_NONE);
  // The colours set on the allocated context must not have reached the default one, which still
  // has its starting value.
  EXPECT_EQ(ZorGraphicInquireColor(ZOR_DEFAULT_GRAPHIC_CONTEXT), 255.0);

  ZorGraphicClear(image, list);
  ExpectError("ZorGraphicClear", ZOR_ERROR_ARGUMENT);
  ZorGraphicClear(context, context);
  ExpectError("ZorGraphicClear", ZOR_ERROR_ARGUMENT);
  ZorGraphicColor(list, 1.0);
  ExpectError("ZorGraphicColor", ZOR_ERROR_ARGUMENT);
  // 0 is also the right answer for an empty list, as seen above, so only the error report tells
  // the two apart.
  EXPECT_EQ(ZorGraphicListCount(context), 0);
  ExpectError("ZorGraphicListCount", ZOR_ERROR_ARGUMENT);
  // The default context can be used for drawing but is not the application's to free.
  ZorGraphicFree(ZOR_DEFAULT_GRAPHIC_CONTEXT);
  ExpectError("ZorGraphicFree", ZOR_ERROR_ARGUMENT);
  ZorGraphicListFree(context);
  ExpectError("ZorGraphicListFree", ZOR_ERROR_ARGUMENT);

  ZorGraphicListFree(list);
  ZorGraphicFree(context);
  ZorBufferFree(image);
  EXPECT_EQ(ZorErrorCode(), ZOR_ERROR_NONE);
  EXPECT_EQ(zor::LiveObjectCount(), objects);

  ZorId refused = 77;
  EXPECT_EQ(ZorGraphicAlloc(12345, &refused), Z_NULL);
  EXPECT_EQ(refused, Z_NULL);
  ExpectError("ZorGraphicAlloc", ZOR_ERROR_ARGUMENT);
  zor::testing::FailNextAllocation();
  refused = 77;
  EXPECT_EQ(ZorGraphicListAlloc(ZorDefaultSystem(), &refused), Z_NULL);
  EXPECT_EQ(refused, Z_NULL);
  ExpectError("ZorGraphicListAlloc", ZOR_ERROR_MEMORY);
}

// A picture read as the find's grey, whatever its bands, and a grey buffer copied into a colour
// one to draw on.
TEST_F(ApplicationTest, PicturesLoadAsGreyAndGreyCopiesIntoColour) {
  const ZorId colour = ZorBufferAlloc(ZorDefaultSystem(), 3, 4, 2, ZOR_UNSIGNED8, nullptr);
  // Bands after bands: red, green, blue of 8 pixels; the means are 10, 11 (32 / 3 = 10.67),
  // 12 and 86 (257 / 3 = 85.67).
  const std::vector<std::uint8_t> rgb = {10, 10, 12, 1,   0, 0, 0, 0,  10, 11, 12, 1,  0, 0, 0, 0,
                                         10, 11, 12, 255, 0, 0, 0, 0};
  ASSERT_EQ(ZorBufferPut(colour, rgb.data(), rgb.size()), 1);
  const std::string path = PathOf("colour_grey.png");
  ASSERT_EQ(ZorImageSave(colour, path.c_str()), 1);
  EXPECT_EQ(ZorImageFileInquire(path.c_str(), ZOR_SIZE_X), 4);
  EXPECT_EQ(ZorImageFileInquire(path.c_str(), ZOR_SIZE_Y), 2);
  EXPECT_EQ(ZorImageFileInquire(path.c_str(), ZOR_BANDS), 3);

  const ZorId grey = ZorBufferAlloc(ZorDefaultSystem(), 1, 4, 2, ZOR_UNSIGNED8, nullptr);
  // The three bands of the file are averaged into the single band of an existing buffer and
  // rounded to the nearest value; cutting off the fraction would give 10 and 85 in place of 11 and
  // 86.
  ASSERT_EQ(ZorImageLoadInto(path.c_str(), grey), 1);
  std::vector<std::uint8_t> means(8);
  ASSERT_EQ(ZorBufferGet(grey, means.data(), means.size()), 1);
  EXPECT_EQ(means, (std::vector<std::uint8_t>{10, 11, 12, 86, 0, 0, 0, 0}));

  const ZorId drawing = ZorBufferAlloc(ZorDefaultSystem(), 3, 4, 2, ZOR_UNSIGNED8, nullptr);
  ASSERT_EQ(ZorBufferCopy(grey, drawing), 1);
  std::vector<std::uint8_t> bands(24);
  ASSERT_EQ(ZorBufferGet(drawing, bands.data(), bands.size()), 1);
  // The grey band must appear in each of the three colour bands, which lie one after the other at
  // 8 samples each.
  for (int b = 0; b < 3; ++b) EXPECT_EQ(std::vector<std::uint8_t>(bands.begin() + 8 * b, bands.begin() + 8 * b + 8), means);

  EXPECT_EQ(ZorImageLoadInto(PathOf("missing.png").c_str(), grey), 0);
  ExpectError("ZorImageLoadInto", ZOR_ERROR_FILE);
  EXPECT_EQ(ZorImageLoadInto(path.c_str(), 12345), 0);
  ExpectError("ZorImageLoadInto", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(ZorImageLoadInto(nullptr, grey), 0);
  ExpectError("ZorImageLoadInto", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(ZorImageFileInquire(PathOf("missing.png").c_str(), ZOR_SIZE_X), 0);
  ExpectError("ZorImageFileInquire", ZOR_ERROR_FILE);
  // The file can be read here, but the type is not among the items a file answers, so this is an
  // argument error and not a file error.
  EXPECT_EQ(ZorImageFileInquire(path.c_str(), ZOR_TYPE), 0);
  ExpectError("ZorImageFileInquire", ZOR_ERROR_ARGUMENT);
  EXPECT_EQ(ZorBufferCopy(grey, 12345), 0);
  ExpectError("ZorBufferCopy", ZOR_ERROR_ARGUMENT);
  ZorBufferFree(drawing);
  ZorBufferFree(grey);
  ZorBufferFree(colour);
  std::remove(path.c_str());
}

// The application's thread settings: what the parallel parts plan for, and what is refused.
TEST_F(ApplicationTest, MultiProcessingTakesTheThreadCountAndTurnsOff) {
  // Read before anything is changed, because the 0 entries of the table stand for this number.
  const ZorInt64 machine = ZorMPInquire(ZOR_MP_THREADS);
  EXPECT_GE(machine, 1);
  EXPECT_EQ(ZorMPInquire(ZOR_MP_USE), ZOR_ENABLE);
  // The rows build on each other and must stay in order. A refused value leaves the count alone,
  // as 0 and 1025 do after 1024. With use disabled the count reads 1, yet the 5 set meanwhile is
  // kept and shows once use is enabled again. The last accepted rows put both settings back to
  // their defaults.
  const struct {
    ZorInt64 item, value;
    int done;
    ZorInt64 threads;  // ZorMPInquire(ZOR_MP_THREADS) after it (0: the machine's)
  } cases[] = {
      {ZOR_MP_THREADS, 3, 1, 3},           {ZOR_MP_THREADS, 1024, 1, 1024}, {ZOR_MP_THREADS, 0, 0, 1024},
      {ZOR_MP_THREADS, 1025, 0, 1024},     {ZOR_MP_USE, ZOR_DISABLE, 1, 1}, {ZOR_MP_THREADS, 5, 1, 1},
      {ZOR_MP_USE, 7, 0, 1},               {ZOR_MP_USE, ZOR_ENABLE, 1, 5},  {ZOR_MP_THREADS, ZOR_DEFAULT, 1, 0},
      {ZOR_MP_USE, ZOR_DISABLE, 1, 1},     {ZOR_MP_USE, ZOR_DEFAULT, 1, 0}, {99, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.item << " " << c.value);
    EXPECT_EQ(ZorMPControl(c.item, c.value), c.done);
    if (c.done == 0) ExpectError("ZorMPControl", ZOR_ERROR_ARGUMENT);
    EXPECT_EQ(ZorMPInquire(ZOR_MP_THREADS), c.threads == 0 ? machine : c.threads);
    // The count the parallel code plans with must follow the C setting, not just the number that
    // ZorMPInquire answers.
    EXPECT_EQ(zor::mp::WorkerCount(), c.threads == 0 ? machine : c.threads);
  }
  // A real thread count is at least 1, so 0 cannot be mistaken for one.
  EXPECT_EQ(ZorMPInquire(99), 0);
  ExpectError("ZorMPInquire", ZOR_ERROR_ARGUMENT);
}

}  // namespace
