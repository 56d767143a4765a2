// Text from the input in messages: every byte a terminal would act on is shown as \xNN.
#include "model/printable_text.h"

#include <string>

#include <gtest/gtest.h>

#include "model/run_error.h"

namespace korv {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PrintableText : public ::testing::TestWithParam<Case> {};

TEST_P(PrintableText, EscapesWhatATerminalWouldActOn) { EXPECT_EQ(printableText(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Bytes, PrintableText,
    ::testing::Values(Case{"PlainText", "energy: \"five\" is not a number", "energy: \"five\" is not a number"},
                      Case{"Nul", std::string("5\0abc", 5), "5\\x00abc"},
                      Case{"EscapeSequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
                      Case{"LineEndsAndTab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
                      Case{"Delete", "x\x7f", "x\\x7f"},
                      Case{"Utf8Kept", "\xc2\xb5m 90\xc2\xb0 \xe2\x82\xac \xf0\x9f\x94\xac", "\xc2\xb5m 90\xc2\xb0 \xe2\x82\xac \xf0\x9f\x94\xac"},
                      Case{"C1ControlInUtf8", "\xc2\x9b" "31m", "\\xc2\\x9b31m"},
                      Case{"LoneC1Byte", "\x9b" "31m", "\\x9b31m"},
                      Case{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
                      Case{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      Case{"CutSequenceAtTheEnd", "ok\xe2\x82", "ok\\xe2\\x82"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A RunError keeps its whole message, a NUL in the input included, escaped.
TEST(PrintableText, ARunErrorShowsItsMessageEscaped) {
  const RunError e(std::string("keyboard: energy: \"5") + '\0' + "\x1b[31m\" is not a number");
  EXPECT_EQ(std::string(e.what()), "keyboard: energy: \"5\\x00\\x1b[31m\" is not a number");
}

}  // namespace
}  // namespace korv
