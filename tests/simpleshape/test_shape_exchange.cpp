/*
 * Saves and loads circle and ellipse contexts through their own methods, without the exported
 * functions, and checks both the bytes written and the state that comes back. SaveToBlock produces
 * real streams and BlockTags walks their bytes without the archive, while CraftedBlock uses the
 * archive to write streams with wrong or missing records. Loads that should fail run inside
 * RaisedBy, whose text is compared with the expected message; an empty text means that nothing was
 * raised. A refused load still costs a context the models it had, so the tests expect a count of 0
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "persistence/stream_archive.h"
#include "shape_test_doubles.h"
#include "support/host_fixture.h"
#include "zorkel/zorkel.h"

using namespace shapetest;

namespace {

class ShapeExchangeTest : public zkeltest::HostTest {};

using Block = std::vector<std::uint8_t>;

// The context saved into a block as large as the size inquiry says.
Block SaveToBlock(CShapeContextBase& context) {
  // Two calls are needed: 5061 with a null block only returns the size, and 15120 then writes. The
  // second must return the same number, or the inquiry could not be used to size a block.
  const std::int64_t size = context.StreamSave(nullptr, 5061, Z_DEFAULT, kDefault, true);
  // Sixteen spare bytes follow the stream, and the 0xCD fill makes bytes that the save leaves
  // alone differ from zeros.
  Block block(static_cast<std::size_t>(size) + 16, 0xCD);
  EXPECT_EQ(context.StreamSave(block.data(), 15120, Z_DEFAULT, kDefault, true), size);
  return block;
}

std::uint32_t U32(const Block& b, std::size_t at) {
  std::uint32_t v = 0;
  // Records start at any byte offset, so the value is copied out instead of read through a cast
  // pointer, which could be misaligned. The caller keeps at + 4 within the block.
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The record tags of a new-format stream after its magic, up to the end tag, without the
// archive's own header records (-7 to -2).
std::vector<std::uint32_t> BlockTags(const Block& block) {
  std::vector<std::uint32_t> tags;
  EXPECT_EQ(U32(block, 0), 0x98765432u);
  std::size_t at = 4;
  // A record is a 4-byte tag, an 8-byte length and then the payload. One at offset 4 with 8 bytes
  // of payload puts the next at 4 + 12 + 8 = 24. The end tag is tested before the length is read,
  // because the walk stops there.
  while (at + 4 <= block.size()) {
    const std::uint32_t tag = U32(block, at);
    if (tag == 0xFFFFFFFFu) {
      tags.push_back(tag);
      break;
    }
    std::uint64_t length = 0;
    std::memcpy(&length, block.data() + at + 4, 8);
    // Unsigned 0xFFFFFFF9 to 0xFFFFFFFE are -7 to -2. 0xFFFFFFF8, which is -8, lies just outside
    // and is kept, so it leads the expected lists.
    if (tag < 0xFFFFFFF9u || tag > 0xFFFFFFFEu) tags.push_back(tag);
    at += 12 + length;
  }
  return tags;
}

// A stream written record by record: the context kind, then what `write` adds.
template <class Write>
Block CraftedBlock(Write&& write) {
  Block block(4096, 0);
  {
    // The inner scope destroys the archive, which works on the block's memory, before the block is
    // returned.
    CMemoryStreamArchive archive(block.data(), block.size(), CStreamArchive::kModeWrite, "ZORKEL EXCHANGE STREAM",
                                 nullptr, CStreamArchive::kDefaultVersion);
    // The exchange methods take a pointer because the same call reads the variable when writing
    // and fills it when reading, so even a constant needs a variable.
    std::int64_t kind = 0x10000;
    archive.ExchangeInt64(0xFFFF0053u, &kind);
    write(archive);
  }
  return block;
}

// Widens char by char, which gives the right text for ASCII only; a path with other characters
// would name a different file.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

TEST_F(ShapeExchangeTest, ADefaultContextWritesItsSettingsAsDefaultsAndNoModel) {
  struct Case {
    bool circle;
    std::vector<std::uint32_t> tags;
  };
  // The lists are compared as a whole, so order counts too. A circle context adds 0xFFFF001F
  // before the model count, which makes 11 tags against 10 for an ellipse context.
  const std::vector<std::uint32_t> common = {0xFFFFFFF8u, 0xFFFF0053u, 0xFFFF0006u, 0xFFFF0087u, 0xFFFF004Cu,
                                             0xFFFF0004u, 0xFFFF0020u, 0xFFFF0003u};
  for (bool circle : {true, false}) {
    SCOPED_TRACE(circle ? "circle" : "ellipse");
    std::unique_ptr<CShapeContextBase> context;
    if (circle) {
      context = std::make_unique<CShapeCircleContext>(zor::kDefaultSystem);
    } else {
      context = std::make_unique<CShapeEllipseContext>(zor::kDefaultSystem);
    }
    const Block block = SaveToBlock(*context);
    std::vector<std::uint32_t> expected = common;
    if (circle) expected.push_back(0xFFFF001Fu);
    expected.push_back(0xFFFF0002u);
    expected.push_back(0xFFFFFFFFu);
    EXPECT_EQ(BlockTags(block), expected);

    // The archive takes a writable pointer even in read mode, hence the cast on a block that is
    // const here.
    CMemoryStreamArchive in(const_cast<std::uint8_t*>(block.data()), block.size(), CStreamArchive::kModeRead,
                            nullptr, nullptr, CStreamArchive::kDefaultVersion);
    ASSERT_EQ(in.GetError(), nullptr);
    EXPECT_STREQ(in.GetSecondName(), "ZORKEL SHAPE CONTEXT");
    std::int64_t value = 0;
    ASSERT_TRUE(in.ExchangeInt64(0xFFFF0053u, &value));
    EXPECT_EQ(value, circle ? 0x10000 : 0x20000);
    // The integers are read first and the doubles after them, although the stream mixes the two.
    // 0xFFFF0087 comes before 0xFFFF0003 in the stream but is asked for later, so reading has to
    // find records by tag, not by position.
    for (std::uint32_t tag : {0xFFFF0006u, 0xFFFF004Cu, 0xFFFF0003u}) {
      ASSERT_TRUE(in.ExchangeInt64(tag, &value));
      EXPECT_EQ(value, Z_DEFAULT) << std::hex << tag;
    }
    double number = 0.0;
    for (std::uint32_t tag : {0xFFFF0087u, 0xFFFF0004u, 0xFFFF0020u}) {
      ASSERT_TRUE(in.ExchangeDouble(tag, &number));
      EXPECT_EQ(number, kDefault) << std::hex << tag;
    }
    ASSERT_TRUE(in.ExchangeInt64(0xFFFF0002u, &value));
    EXPECT_EQ(value, 0);
  }
}

TEST_F(ShapeExchangeTest, SettingsComeBackThroughMemoryAndFiles) {
  CShapeCircleContext saved(zor::kDefaultSystem);
  saved.Control(kContext, 2077, 150.0, 1);
  saved.Control(kContext, 111, 3.0, 1);
  saved.Control(kContext, 114, -9999.0, 1);
  const Block block = SaveToBlock(saved);

  const std::string path =
      (std::filesystem::temp_directory_path() / ("shape_exchange_" + std::to_string(::getpid()) + ".zkv")).string();
  const std::u16string name = Wide(path);
  // The file is saved with flag 0x20000 and version 10.1, while the block above uses the defaults,
  // so the same settings must survive both forms.
  EXPECT_GT(saved.SaveToFile(name.c_str(), 0x20000, 10.1, true), 0);

  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "memory");
    CShapeCircleContext restored(zor::kDefaultSystem);
    // The target starts with a model and a search setup so that the load has something to discard;
    // the setup's counter must go from 0 to 1.
    restored.AppendModel(std::make_unique<CTestModel>(&restored, 100.0));
    int deletions = 0;
    restored.AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{}, &deletions));
    std::int64_t read = -1;
    if (file) {
      EXPECT_TRUE(restored.RestoreFromFile(name.c_str(), Z_DEFAULT, &read, true));
    } else {
      EXPECT_TRUE(restored.StreamLoad(block.data(), 15120, Z_DEFAULT, &read, true));
      // The count read is the stream's own size and leaves out the sixteen spare bytes of the
      // block.
      EXPECT_EQ(read, saved.StreamSave(nullptr, 5061, Z_DEFAULT, kDefault, true));
    }
    EXPECT_EQ(Ask(restored, kContext, 2077), 150.0);
    EXPECT_EQ(Ask(restored, kContext, 111), 3.0);
    EXPECT_EQ(Ask(restored, kContext, 114), -9999.0);
    EXPECT_EQ(Ask(restored, kContext, 108), kDefault) << "a defaulted setting comes back in default state";
    EXPECT_EQ(Ask(restored, kContext, 1009), kDefault);
    EXPECT_EQ(restored.GetModelCount(), 0) << "a load replaces the models";
    EXPECT_EQ(Ask(restored, kContext, 14), 0.0);
    EXPECT_EQ(deletions, 1);
  }
  std::remove(path.c_str());
}

TEST_F(ShapeExchangeTest, StoredBlocksThatCannotBeAContextAreRefused) {
  const struct {
    const char* what;
    Block block;
    std::u16string message;
  } cases[] = {
      {"too many models", CraftedBlock([](CStreamArchive& a) {
         // Neither block with a bad count holds a model record. A missing type gives another
         // message, so the corrupt-stream message shows that the count itself was refused.
         std::int64_t count = 70000;
         a.ExchangeInt64(0xFFFF0002u, &count);
       }),
       u"Stream is corrupt."},
      {"negative count", CraftedBlock([](CStreamArchive& a) {
         std::int64_t count = -1;
         a.ExchangeInt64(0xFFFF0002u, &count);
       }),
       u"Stream is corrupt."},
      {"model of type 32", CraftedBlock([](CStreamArchive& a) {
         std::int64_t count = 1, type = 32;
         a.ExchangeInt64(0xFFFF0002u, &count);
         a.ExchangeInt64(115, &type);
       }),
       u"Invalid context type."},
      {"model without its type", CraftedBlock([](CStreamArchive& a) {
         // A type record that is absent is reported just like an unknown type, not as a corrupt
         // stream.
         std::int64_t count = 1;
         a.ExchangeInt64(0xFFFF0002u, &count);
       }),
       u"Invalid context type."},
      {"a second model of type 32", CraftedBlock([](CStreamArchive& a) {
         // Each model's tags are shifted by 65536 times its index, so the second model's type is
         // under 65536 + 115 = 65651. The first model is complete, which lets the load get as far
         // as the second.
         std::int64_t count = 2, circle = 8, other = 32;
         double radius = 10.0;
         a.ExchangeInt64(0xFFFF0002u, &count);
         a.ExchangeInt64(115, &circle);
         a.ExchangeDouble(49, &radius);
         a.ExchangeInt64(65536 + 115, &other);
       }),
       u"Invalid context type."},
      // A model without its size would restore as size 0 and then fail its next restore.
      {"a circle without its radius", CraftedBlock([](CStreamArchive& a) {
         std::int64_t count = 1, circle = 8;
         a.ExchangeInt64(0xFFFF0002u, &count);
         a.ExchangeInt64(115, &circle);
       }),
       u"Stream is corrupt."},
      {"an ellipse without its height", CraftedBlock([](CStreamArchive& a) {
         std::int64_t count = 1, ellipse = 16;
         double width = 40.0;
         a.ExchangeInt64(0xFFFF0002u, &count);
         a.ExchangeInt64(115, &ellipse);
         a.ExchangeDouble(133, &width);
       }),
       u"Stream is corrupt."},
      {"a refused level", CraftedBlock([](CStreamArchive& a) {
         std::int64_t level = 7;
         a.ExchangeInt64(0xFFFF0006u, &level);
       }),
       u"Invalid control value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CShapeCircleContext context(zor::kDefaultSystem);
    context.AppendModel(std::make_unique<CTestModel>(&context, 100.0));
    // The message alone is not enough: the count after it must be 0, so neither the model appended
    // above nor a good first model from the stream stays in the context.
    EXPECT_EQ(RaisedBy([&] { context.StreamLoad(c.block.data(), 15120, Z_DEFAULT, nullptr, true); }), c.message);
    EXPECT_EQ(context.GetModelCount(), 0);
  }
}

TEST_F(ShapeExchangeTest, DamagedBlocksFailWithTheArchiveError) {
  CShapeEllipseContext saved(zor::kDefaultSystem);
  const Block good = SaveToBlock(saved);
  const std::int64_t size = saved.StreamSave(nullptr, 5061, Z_DEFAULT, kDefault, true);
  // Half of the stream's size, not of the block's, so that the damage falls inside the stream and
  // not in the spare bytes.
  const std::size_t half = static_cast<std::size_t>(size) / 2;
  Block zeroed = good;
  for (std::size_t i = half; i < zeroed.size(); ++i) zeroed[i] = 0;
  Block magic = good;
  // Changes one byte of the leading 0x98765432. On a little-endian machine that is 0x32, which
  // becomes 0xCD.
  magic[0] ^= 0xFF;
  Block flipped = good;
  for (std::size_t i = half; i < half + 8; ++i) flipped[i] ^= 0xFF;
  for (const Block* block : {&zeroed, &magic, &flipped}) {
    CShapeEllipseContext context(zor::kDefaultSystem);
    // The three kinds of damage may be noticed at different points, so only the presence of an
    // error is required, not its text.
    EXPECT_NE(RaisedBy([&] { context.StreamLoad(block->data(), 15120, Z_DEFAULT, nullptr, true); }), u"");
    EXPECT_EQ(context.GetModelCount(), 0);
  }
  // Version 10.1 is refused here, with the default flag and a memory size inquiry, whereas the
  // file save with flag 0x20000 in the settings test accepts it.
  EXPECT_EQ(RaisedBy([&] { saved.StreamSave(nullptr, 5061, Z_DEFAULT, 10.1, true); }), u"Invalid Version.");
  const std::u16string missing = u"/nonexistent-folder/x.zkv";
  EXPECT_EQ(RaisedBy([&] { saved.SaveToFile(missing.c_str(), Z_DEFAULT, kDefault, true); }),
            u"Unable to open or access file, or file contains an invalid stream.");
  EXPECT_NE(RaisedBy([&] { saved.RestoreFromFile(missing.c_str(), Z_DEFAULT, nullptr, true); }), u"");
}

TEST_F(ShapeExchangeTest, AnotherObjectsStreamIsRefused) {
  Block block(1024, 0);
  {
    // The archive itself is well formed and differs from CraftedBlock's in its first name, and it
    // holds no records. The load must stop at the name, before it looks for a context kind.
    CMemoryStreamArchive archive(block.data(), block.size(), CStreamArchive::kModeWrite, "SOMETHING ELSE", nullptr,
                                 CStreamArchive::kDefaultVersion);
  }
  CShapeCircleContext context(zor::kDefaultSystem);
  EXPECT_EQ(RaisedBy([&] { context.StreamLoad(block.data(), 15120, Z_DEFAULT, nullptr, true); }),
            u"Stream does not contain an object of the expected type.");
}

TEST_F(ShapeExchangeTest, TheStreamFlagOfTheSaveIsTheDefaultForTheModelsToo) {
  CShapeCircleContext saved(zor::kDefaultSystem);
  saved.AddModel(Z_DEFAULT, kDefault, 12.5, kDefault, kDefault, kDefault, true);
  // The inquiry gets the same flag as the save, since the block has no spare bytes and the size
  // must be the one for that form of stream.
  const std::int64_t size = saved.StreamSave(nullptr, 5061, 0x20000, kDefault, true);
  Block block(static_cast<std::size_t>(size));
  // Fatal, because a save of another length would make the load below meaningless.
  ASSERT_EQ(saved.StreamSave(block.data(), 15120, 0x20000, kDefault, true), size);
  CShapeCircleContext restored(zor::kDefaultSystem);
  EXPECT_EQ(RaisedBy([&] { restored.StreamLoad(block.data(), 15120, 0x20000, nullptr, true); }), u"");
  ASSERT_EQ(restored.GetModelCount(), 1);
  EXPECT_EQ(Ask(restored, 0, 64), 12.5);
  // The last argument turns the context's checks off, so the refusal of flag 5 has to come from
  // further down, while the one model is being saved.
  EXPECT_EQ(RaisedBy([&] { saved.StreamSave(block.data(), 15120, 5, kDefault, false); }), u"Invalid ControlFlag.")
      << "without the checks the models still refuse another flag";
}
