// The free-format read: separators, null values, slash, letters, numbers and input errors.
#include "io/free_format.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/run_error.h"

namespace korv {
namespace {

// The old values are exact in binary and differ by type, so an untouched field can be compared for
// equality and told from a value read.
constexpr float kOldFloat = -1.0f;
constexpr double kOldDouble = -2.0;
constexpr int kOldInt = -3;

// The fields the cases read into, all starting with a recognisable old value.
struct Values {
  char letter = '?';
  float a[5] = {kOldFloat, kOldFloat, kOldFloat, kOldFloat, kOldFloat};
  double d[5] = {kOldDouble, kOldDouble, kOldDouble, kOldDouble, kOldDouble};
  int n[2] = {kOldInt, kOldInt};
};

// The five reads of INPUT.DAT: detector, energy, etching time, bulk etch rate, angle.
void readInputDat(FreeFormatReader& r, Values& v) {
  // Each value has a read of its own, and the next read starts on a new line, so whatever follows
  // the value, such as "MeV" or a second number, is dropped.
  r.read({field(v.letter, "detector")});
  r.read({field(v.a[0], "energy")});
  r.read({field(v.d[0], "etchTime")});
  r.read({field(v.d[1], "Vb")});
  r.read({field(v.d[2], "angleDeg")});
}

// One read with three fields, unlike the separate reads of readInputDat, so it goes on to further
// lines until all three are settled or a slash ends it.
void readThreeDoubles(FreeFormatReader& r, Values& v) {
  r.read({field(v.d[0], "d1"), field(v.d[1], "d2"), field(v.d[2], "d3")});
}

// name becomes part of the gtest name, so it has to be unique and made of letters, digits and
// underscores. reads acts on fresh Values and check sees the same object afterwards.
struct Case {
  const char* name;
  const char* input;
  std::function<void(FreeFormatReader&, Values&)> reads;
  std::function<void(const Values&)> check;
};

// Exact comparison holds because the text 1.2 must convert to the same nearest double as the
// literal.
void expectInputDat(const Values& v) {
  EXPECT_EQ(v.letter, 'C');
  EXPECT_EQ(v.a[0], 5.0f);
  EXPECT_EQ(v.d[0], 7.0);
  EXPECT_EQ(v.d[1], 1.2);
  EXPECT_EQ(v.d[2], 60.0);
}

// The table is a local static, built on the first call, so it is ready whenever the parameter
// generator asks for its size or a name.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"RemarksAndUnitsAfterValues", "C CR-39 detector\n5.0 MeV\n7,\n1.2 um/h\n60\n",
       readInputDat, expectInputDat},
      {"EmptyLinesSkipped", "C\n\n   \n5.0\n7\n1.2\n60", readInputDat, expectInputDat},
      {"SecondNumberOnEnergyLineIgnored", "C\n5.0 7.0\n7\n1.2\n60\n", readInputDat,
       expectInputDat},
      {"CrLfAndTabs", "C\r\n\t5.0\r\n7\r\n1.2\t\r\n60\r\n", readInputDat, expectInputDat},
      {"ConstantsOverTwoLines", "1.5 2\n3 4e0 5\n",
       [](FreeFormatReader& r, Values& v) {
         r.read({field(v.a[0], "A1"), field(v.a[1], "A2"), field(v.a[2], "A3"),
                 field(v.a[3], "A4"), field(v.a[4], "A5")});
       },
       [](const Values& v) {
         const float want[5] = {1.5f, 2, 3, 4, 5};
         for (int i = 0; i < 5; ++i) EXPECT_EQ(v.a[i], want[i]) << "A" << i + 1;
       }},
      {"LawTwoReadLeavesA5", "1 2 3 4 5\n",
       [](FreeFormatReader& r, Values& v) {
         // Four fields take four numbers, so the 5 on the line is dropped and a[4] keeps -1.
         r.read({field(v.a[0], "A1"), field(v.a[1], "A2"), field(v.a[2], "A3"),
                 field(v.a[3], "A4")});
       },
       [](const Values& v) {
         EXPECT_EQ(v.a[3], 4.0f);
         EXPECT_EQ(v.a[4], kOldFloat);
       }},
      {"ExponentLetters", "1.2D1 -3d-2 4E+2 .5 7.\n",
       [](FreeFormatReader& r, Values& v) {
         r.read({field(v.d[0], "1"), field(v.d[1], "2"), field(v.d[2], "3"),
                 field(v.d[3], "4"), field(v.d[4], "5")});
       },
       [](const Values& v) {
         EXPECT_EQ(v.d[0], 12.0);
         EXPECT_EQ(v.d[1], -0.03);
         EXPECT_EQ(v.d[2], 400.0);
         EXPECT_EQ(v.d[3], 0.5);
         EXPECT_EQ(v.d[4], 7.0);
       }},
      {"QuotedLetterWithBlanks", "'C remark' M\n",
       [](FreeFormatReader& r, Values& v) { r.read({field(v.letter, "detector")}); },
       [](const Values& v) { EXPECT_EQ(v.letter, 'C'); }},
      {"DoubleQuotedLetter", "  \"m\"\n",
       [](FreeFormatReader& r, Values& v) { r.read({field(v.letter, "detector")}); },
       [](const Values& v) { EXPECT_EQ(v.letter, 'm'); }},
      {"LetterIsFirstCharacterOfWord", "Maybe,later\n",
       [](FreeFormatReader& r, Values& v) { r.read({field(v.letter, "answer")}); },
       [](const Values& v) { EXPECT_EQ(v.letter, 'M'); }},
      {"SlashEndsReadAndLine", "1 / 3\n4 5 6\n",
       [](FreeFormatReader& r, Values& v) {
         // The slash settles d2 and d3 with their old values and discards the 3 behind it, so the
         // next read begins on the second line and gets 4.
         readThreeDoubles(r, v);
         r.read({field(v.d[3], "next")});
       },
       [](const Values& v) {
         EXPECT_EQ(v.d[0], 1.0);
         EXPECT_EQ(v.d[1], kOldDouble);
         EXPECT_EQ(v.d[2], kOldDouble);
         EXPECT_EQ(v.d[3], 4.0);
       }},
      {"TwoCommasKeepOldValue", "1, ,3\n", readThreeDoubles,
       [](const Values& v) {
         // Nothing but a blank between two commas is a null value: it uses up the field d2 and
         // leaves it alone, so 3 goes to d3.
         EXPECT_EQ(v.d[0], 1.0);
         EXPECT_EQ(v.d[1], kOldDouble);
         EXPECT_EQ(v.d[2], 3.0);
       }},
      {"LeadingCommaKeepsOldValue", " ,2,3\n", readThreeDoubles,
       [](const Values& v) {
         // A comma before any value makes the first field null, so 2 lands in d2, not d1.
         EXPECT_EQ(v.d[0], kOldDouble);
         EXPECT_EQ(v.d[1], 2.0);
         EXPECT_EQ(v.d[2], 3.0);
       }},
      {"CommaAtLineEndIsSeparator", "1,\n2 , 3\n", readThreeDoubles,
       [](const Values& v) {
         // The comma and the line end after 1 count as one separator. Counted as two they would
         // make a null value, leaving d2 at -2 and putting 2 into d3.
         EXPECT_EQ(v.d[0], 1.0);
         EXPECT_EQ(v.d[1], 2.0);
         EXPECT_EQ(v.d[2], 3.0);
       }},
      {"CommaAfterLineEndIsSeparator", "1\n,2\n3\n", readThreeDoubles,
       [](const Values& v) {
         EXPECT_EQ(v.d[0], 1.0);
         EXPECT_EQ(v.d[1], 2.0);
         EXPECT_EQ(v.d[2], 3.0);
       }},
      {"LoneCommaAnswerKeepsOldValue", ",\nnext\n",
       [](FreeFormatReader& r, Values& v) { r.read({field(v.n[0], "law")}); },
       [](const Values& v) { EXPECT_EQ(v.n[0], kOldInt); }},
      {"SignedIntegers", "-12 +7\n",
       [](FreeFormatReader& r, Values& v) { r.read({field(v.n[0], "i"), field(v.n[1], "j")}); },
       [](const Values& v) {
         EXPECT_EQ(v.n[0], -12);
         EXPECT_EQ(v.n[1], 7);
       }},
      {"FloatFieldRoundsOnce", "0.1\n",
       [](FreeFormatReader& r, Values& v) { r.read({field(v.a[0], "energy")}); },
       [](const Values& v) { EXPECT_EQ(v.a[0], 0.1f); }},
      {"UnderflowReadsAsZero", "1e-400\n",
       [](FreeFormatReader& r, Values& v) { r.read({field(v.d[0], "tiny")}); },
       [](const Values& v) { EXPECT_EQ(v.d[0], 0.0); }},
  };
  return all;
}

class FreeFormatCase : public testing::TestWithParam<std::size_t> {};

TEST_P(FreeFormatCase, ReadsExpectedValues) {
  const Case& c = cases()[GetParam()];
  std::istringstream in(c.input);
  FreeFormatReader reader(in, "INPUT.DAT");
  Values v;
  c.reads(reader, v);
  c.check(v);
}

// Range leaves out its end, so the indexes run from 0 to size - 1 and a row added to cases()
// becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, FreeFormatCase, testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& c) { return std::string(cases()[c.param].name); });

struct ErrorCase {
  const char* name;
  const char* input;
  ReadField::Kind kind;
  const char* message;
};

// The kind matters to some rows: "1D40" is a finite double but lies above the largest float, about
// 3.4e38, and 3000000000 exceeds the 32-bit limit 2147483647. Quotes are gone from the text in the
// message, so '5' is reported as "5".
const ErrorCase kErrors[] = {
    {"WordForNumber", "abc\n", ReadField::Kind::kFloat, "INPUT.DAT: energy: \"abc\" is not a number"},
    {"QuotedNumber", "'5'\n", ReadField::Kind::kDouble, "INPUT.DAT: energy: \"5\" is not a number"},
    {"NumberWithJunk", "5.0.1\n", ReadField::Kind::kDouble,
     "INPUT.DAT: energy: \"5.0.1\" is not a number"},
    {"ExponentWithoutDigits", "1e\n", ReadField::Kind::kDouble,
     "INPUT.DAT: energy: \"1e\" is not a number"},
    {"NaN", "NaN\n", ReadField::Kind::kDouble, "INPUT.DAT: energy: \"NaN\" is not a finite number"},
    {"Inf", "-inf\n", ReadField::Kind::kDouble, "INPUT.DAT: energy: \"-inf\" is not a finite number"},
    {"DoubleOverflow", "1e400\n", ReadField::Kind::kDouble,
     "INPUT.DAT: energy: \"1e400\" is not a finite number"},
    {"FloatOverflow", "1D40\n", ReadField::Kind::kFloat,
     "INPUT.DAT: energy: \"1D40\" is not a finite number"},
    {"FractionForInteger", "1.5\n", ReadField::Kind::kInt,
     "INPUT.DAT: energy: \"1.5\" is not an integer"},
    {"IntegerOutOfRange", "3000000000\n", ReadField::Kind::kInt,
     "INPUT.DAT: energy: \"3000000000\" is out of the integer range"},
    {"EmptyInput", "", ReadField::Kind::kFloat, "INPUT.DAT: end of input while reading energy"},
    {"OnlyBlankLines", "\n  \n", ReadField::Kind::kFloat,
     "INPUT.DAT: end of input while reading energy"},
};

class FreeFormatError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FreeFormatError, ThrowsNamingSourceFieldAndText) {
  const ErrorCase& c = GetParam();
  std::istringstream in(c.input);
  FreeFormatReader reader(in, "INPUT.DAT");
  float f = kOldFloat;
  double d = kOldDouble;
  int n = kOldInt;
  // All three targets carry the name energy, since the expected messages contain it; only the type
  // changes with the row.
  const ReadField target = c.kind == ReadField::Kind::kFloat    ? field(f, "energy")
                           : c.kind == ReadField::Kind::kDouble ? field(d, "energy")
                                                                : field(n, "energy");
  try {
    reader.read({target});
    // FAIL returns from the test body at once, so the checks below run only when an error was
    // thrown.
    FAIL() << "no error for \"" << c.input << "\"";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  // A refused text must not leave a partial value behind: "5.0.1" may not store the 5.0 it starts
  // with.
  EXPECT_EQ(f, kOldFloat);
  EXPECT_EQ(d, kOldDouble);
  EXPECT_EQ(n, kOldInt);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeFormatError, testing::ValuesIn(kErrors),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(FreeFormatReader, FourLineInputFailsAtFifthRead) {
  std::istringstream in("C\n5.0\n7\n1.2\n");
  FreeFormatReader reader(in, "INPUT.DAT");
  Values v;
  try {
    readInputDat(reader, v);
    FAIL() << "four lines gave five values";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "INPUT.DAT: end of input while reading angleDeg");
  }
  // The failing read does not undo those before it: Vb keeps 1.2, and the angle still has its old
  // value.
  EXPECT_EQ(v.d[1], 1.2);
  EXPECT_EQ(v.d[2], kOldDouble);
}

TEST(FreeFormatReader, RunsOutInTheMiddleOfARead) {
  std::istringstream in("1 2\n");
  FreeFormatReader reader(in, "keyboard");
  Values v;
  EXPECT_THROW(readThreeDoubles(reader, v), RunError);
  // A read is not all or nothing: values converted before the input ran out stay stored, so a
  // caller that catches RunError finds 2 in d2.
  EXPECT_EQ(v.d[1], 2.0);
}

TEST(FreeFormatReader, EchoesEveryLineTaken) {
  std::istringstream in("\n5 MeV\r\n7\n");
  FreeFormatReader reader(in, "keyboard");
  std::vector<std::string> echoed;
  reader.setEcho([&](const std::string& line) { echoed.push_back(line); });
  double energy = 0;
  reader.read({field(energy, "energy")});
  // The empty line is skipped as data but still echoed, the carriage return is gone, and the third
  // line is missing because no read has asked for it.
  EXPECT_EQ(echoed, (std::vector<std::string>{"", "5 MeV"}));
}

// The rest of a line is dropped by design; a number glued by a comma to digits is what a
// decimal comma looks like, and only that is noted.
TEST(FreeFormatReader, NotesWhatLooksLikeADecimalComma) {
  struct NoteCase {
    const char* text;
    int fields;        // numbers read at once
    const char* note;  // "" none
  };
  const NoteCase cases[] = {
      {"\n5,49\n", 1, "INPUT.DAT line 2: read 5 from \"5,49\"; a decimal comma?"},
      {"1,25 um/h\n", 1, "INPUT.DAT line 1: read 1 from \"1,25\"; a decimal comma?"},
      {"1,2,5\n", 2, "INPUT.DAT line 1: read 2 from \"2,5\"; a decimal comma?"},
      {"-0.5,75e1/x\n", 1, "INPUT.DAT line 1: read -0.5 from \"-0.5,75e1\"; a decimal comma?"},
      {"1,2\n", 2, ""},       // both values taken
      {"5, 49\n", 1, ""},     // a blank after the comma: a list, not a decimal
      {"5 ,49\n", 1, ""},     // a blank before it
      {"5,x\n", 1, ""},       // no digit after it
      {"5 MeV\n", 1, ""},
      {"5/,49\n", 1, ""},     // the slash ended the read
      {"5\n,49\n", 1, ""},   // the comma on the next line is not read
  };
  for (const NoteCase& c : cases) {
    std::istringstream in(c.text);
    FreeFormatReader reader(in, "INPUT.DAT");
    std::vector<std::string> notes;
    reader.setNote([&](const std::string& note) { notes.push_back(note); });
    double a = 0, b = 0;
    if (c.fields == 1) {
      reader.read({field(a, "energy")});
    } else {
      reader.read({field(a, "first"), field(b, "second")});
    }
    EXPECT_EQ(notes, std::string(c.note).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
        << c.text;
  }
  std::istringstream in("10,20\n");
  FreeFormatReader reader(in, "keyboard");
  std::vector<std::string> notes;
  reader.setNote([&](const std::string& note) { notes.push_back(note); });
  int planes = 0;
  reader.read({field(planes, "planes")});
  // The note is no error: the read completes and stores 10.
  EXPECT_EQ(planes, 10);
  EXPECT_EQ(notes, std::vector<std::string>{"keyboard line 1: read 10 from \"10,20\"; a decimal comma?"});
}

TEST(FreeFormatReader, RewindStartsAgain) {
  std::istringstream in("10 1\n20 2\n");
  FreeFormatReader reader(in, "Rang_cr_srim.DAT");
  double e = 0;
  double r = 0;
  reader.read({field(e, "energy"), field(r, "range")});
  reader.read({field(e, "energy"), field(r, "range")});
  EXPECT_THROW(reader.read({field(e, "energy")}), RunError);
  // The read before has run into the end of the input, so rewind has to clear that state as well
  // as go back; e then changes from 20 to 10.
  reader.rewind();
  reader.read({field(e, "energy"), field(r, "range")});
  EXPECT_EQ(e, 10.0);
}

TEST(FreeFormatReader, SkipLineThrowsNamingWhatWasAwaited) {
  std::istringstream in("anything at all\n");
  FreeFormatReader reader(in, "keyboard");
  // The first call takes the line whatever it holds; the second finds none left.
  reader.skipLine("PRESS ENTER");
  try {
    reader.skipLine("PRESS ENTER");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "keyboard: end of input while waiting for PRESS ENTER");
  }
}

// A line of exactly the limit is read; one byte more is refused naming the source and the
// line, before the rest of it is taken (a device or a binary has no line ends).
TEST(FreeFormatReader, ALineLongerThanTheLimitIsRefused) {
  // The line end is not counted: "5" and limit - 1 blanks make a line of exactly the limit, and
  // the "9" appended below makes it one byte longer.
  const std::string atLimit = "5" + std::string(kLongestLineBytes - 1, ' ');
  for (const bool lastLineEnds : {true, false}) {
    std::istringstream in("1\n" + atLimit + "\n" + atLimit + "9" + (lastLineEnds ? "\n" : ""));
    FreeFormatReader reader(in, "INPUT.DAT");
    double a = 0;
    reader.read({field(a, "detector")});
    reader.read({field(a, "energy")});
    EXPECT_EQ(a, 5.0);
    try {
      reader.read({field(a, "etching time")});
      FAIL() << "no error";
    } catch (const RunError& e) {
      // The limit is spelled out here, so a change of kLongestLineBytes needs a change of this
      // text too.
      EXPECT_EQ(std::string(e.what()),
                "INPUT.DAT: line 3 is longer than 1048576 bytes; not a text input of this program");
    }
  }
}

// The last line counts without its line end, and nothing after it, as with std::getline.
TEST(FreeFormatReader, TheLastLineNeedsNoLineEnd) {
  std::istringstream in("7");
  FreeFormatReader reader(in, "keyboard");
  double v = 0;
  reader.read({field(v, "time")});
  EXPECT_EQ(v, 7.0);
  EXPECT_THROW(reader.read({field(v, "time")}), RunError);
}

TEST(ParseFreeNumber, AcceptsTheFreeFormatAndRefusesTheRest) {
  double v = 0;
  EXPECT_TRUE(parseFreeNumber("+1.25d+1", v));
  EXPECT_EQ(v, 12.5);
  EXPECT_TRUE(parseFreeNumber("-.5", v));
  EXPECT_EQ(v, -0.5);
  // strtod would take "0x10", "inf" and "nan", and the front part of "1.2.3", "1e" and "1,5"; here
  // the whole text has to be a finite decimal number.
  for (const char* bad : {"", "+", ".", "e5", "1.2.3", "1e", "0x10", "inf", "nan", "1e999", "1,5"}) {
    EXPECT_FALSE(parseFreeNumber(bad, v)) << bad;
  }
}

}  // namespace
}  // namespace korv
