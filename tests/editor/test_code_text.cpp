// Code-text lines and tooltip copies, and the number texts of the settings combos.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/core/code_text.h"
#include "editor/core/combo_values.h"

namespace {

// Checks how a call's code text is built and looked up by control id, how a text is copied into
// tip buffers of wide and narrow characters, and how a combo's number is written. An empty
// argument name is left out of the code line together with its comma, and an id that was not added
// gives null from Find. The number cases run through one parameterized test that formats into a
// CString and compares its UTF-8 form.
TEST(CodeText, LinesNameTheCallWithTheArgumentsGiven) {
  CCodeTextList list;
  list.AddCodeLine(1050, u"ZkelControl", u"Z_CONTEXT", u"Z_NUMBER");
  list.AddCodeLine(1078, u"ZkelPreprocess", u"", u"");
  list.AddCodeLine(1051, u"ZkelInquire", u"", u"Z_SPEED");
  EXPECT_EQ(list.GetCount(), 3);
  ASSERT_NE(list.Find(1050), nullptr);
  EXPECT_EQ(list.Find(1050)->Utf8(), "ZkelControl (..., Z_CONTEXT..., Z_NUMBER...)");
  ASSERT_NE(list.Find(1078), nullptr);
  EXPECT_EQ(list.Find(1078)->Utf8(), "ZkelPreprocess (...)");
  ASSERT_NE(list.Find(1051), nullptr);
  EXPECT_EQ(list.Find(1051)->Utf8(), "ZkelInquire (..., Z_SPEED...)");
  EXPECT_EQ(list.Find(1077), nullptr);  // no line, no tip
}

// The 100 characters come back as 79 in either width, so the terminator fits inside
// kTipTextLength.
TEST(CodeText, LongTipsAreCutToTheirBuffers) {
  const zwin::CString longText(std::u16string(100, u'x'));
  char16_t wide[kTipTextLength];
  CopyTipText(longText, wide);
  EXPECT_EQ(std::u16string(wide), std::u16string(79, u'x'));

  char narrow[kTipTextLength];
  CopyTipText(longText, narrow);
  EXPECT_EQ(std::strlen(narrow), 79u);

  // A two-byte character across the cut is left out whole.
  const zwin::CString accented(std::u16string(78, u'a') + u"\u00e9z");
  // The 78 letters take 78 bytes and the accented one needs two more in UTF-8, which makes 80
  // where 79 fit. The copy ends there: the z behind it is dropped too, although one byte is still
  // free.
  CopyTipText(accented, narrow);
  EXPECT_EQ(std::string(narrow), std::string(78, 'a'));

  const zwin::CString shortText(u"ZkelFind (...)");
  CopyTipText(shortText, wide);
  CopyTipText(shortText, narrow);
  EXPECT_EQ(std::u16string(wide), u"ZkelFind (...)");
  EXPECT_EQ(std::string(narrow), "ZkelFind (...)");
}

struct NumberCase {
  const char* name;
  double value;
  const char* text;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class ComboNumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ComboNumberText, Formats) {
  zwin::CString text;
  FormatComboNumber(text, GetParam().value);
  EXPECT_EQ(text.Utf8(), GetParam().text);
}

// At most six decimals are kept and trailing zeros go, so 2.5 has no padding and 0.0000001 becomes
// 0. The name given by the lambda becomes part of the test's name, so it must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Values, ComboNumberText,
    ::testing::Values(NumberCase{"Half", 2.5, "2.5"}, NumberCase{"Whole", 3.0, "3"},
                      NumberCase{"Negative", -7.0, "-7"}, NumberCase{"NegativeFraction", -0.125, "-0.125"},
                      NumberCase{"Int32Max", 2147483647.0, "2147483647"},
                      NumberCase{"Int32Min", -2147483648.0, "-2147483648"},
                      NumberCase{"BeyondInt32", 4294967296.0, "4294967296"},
                      NumberCase{"Huge", 1e20, "100000000000000000000"},
                      NumberCase{"Default", 268435456.0, "268435456"},
                      NumberCase{"BelowSixDecimals", 0.0000001, "0"}, NumberCase{"SixDecimals", 1.000001, "1.000001"}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

}  // namespace
