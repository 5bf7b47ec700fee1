// The value converter of context streams: which tags and versions convert, in which direction.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "persistence/exchange_value_converter.h"

namespace {

struct ConverterCase {
  const char* name;
  std::uint32_t tag;
  double version;
  bool reading;
  double value;
  double expected;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const ConverterCase& c, std::ostream* os) { *os << c.name; }

class ExchangeValueConverterTest : public ::testing::TestWithParam<ConverterCase> {};

// 2^32 - 1, the value that -1 has as an unsigned 32-bit word, held in a double.
constexpr double kWord = 4294967295.0;

const ConverterCase kConverterCases[] = {
    {"OtherTagUnchanged", 37, 8.4, false, -1.0, -1.0},
    {"VersionNineUnchanged", 35, 9.0, false, -1.0, -1.0},
    {"WrittenUnderTag35", 35, 8.4, false, -1.0, kWord},
    {"WrittenUnderTag36", 36, 0.0, false, -1.0, kWord},
    {"WrittenUnderHighBitsAndLow104", 0x00070068u, 8.4, false, -1.0, kWord},
    {"WrittenUnderTag106AtTheLastVersion", 106, 8.9, false, -1.0, kWord},
    {"Tag107Unchanged", 107, 8.4, false, -1.0, -1.0},
    {"Tag102Unchanged", 102, 8.4, false, -1.0, -1.0},
    {"NegativeVersionUnchanged", 35, -1.0, false, -1.0, -1.0},
    {"WriterLeavesTheWord", 35, 8.4, false, kWord, kWord},
    {"ReadBackIntoMinusOne", 35, 8.4, true, kWord, -1.0},
    {"ReadBackUnderTag103", 103, 5.0, true, kWord, -1.0},
    {"ReaderLeavesMinusOne", 35, 8.4, true, -1.0, -1.0},
    {"ReaderOfANewStreamLeavesTheWord", 35, 10.2, true, kWord, kWord},
    {"OtherValuesUnchanged", 35, 8.4, false, 2.5, 2.5},
};

}  // namespace

TEST_P(ExchangeValueConverterTest, ConvertsOnlyTheUnsetWordOfOldStreams) {
  const ConverterCase& c = GetParam();
  CExchangeValueConverter converter;
  converter.SetStreamVersion(c.version);
  converter.SetReading(c.reading);
  double value = c.value;
  converter.OnDouble(c.tag, &value);
  EXPECT_EQ(value, c.expected);

  // Integers stay as they are in every case, including those in which the double of the same tag
  // converts.
  std::int64_t integer = -1;
  converter.OnInteger(c.tag, &integer);
  EXPECT_EQ(integer, -1);
}

// Uses the case names as test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ExchangeValueConverterTest, ::testing::ValuesIn(kConverterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeValueConverter, ReadingFollowsTheArchiveMode) {
  CExchangeValueConverter converter;
  converter.SetStreamVersion(8.0);
  // Mode 1 alone counts as reading. The word tells the directions apart, since under tag 35 it
  // changes in reading and stays in writing.
  for (const std::uint32_t mode : {0u, 1u, 2u, 3u}) {
    converter.SetMode(mode);
    double value = kWord;
    converter.OnDouble(35, &value);
    EXPECT_EQ(value, mode == 1 ? -1.0 : kWord) << mode;
  }
}
