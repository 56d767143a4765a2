// The measurement tables of invert and fit: the forms a lab's files come in, and files that
// are no tables at all.
#include "commands/measurement_csv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/free_format.h"
#include "model/run_error.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

using testing::TempDir;

// The names that must be in the header. kOptional may be absent; its names are given to require()
// as well, so that the message about a missing column can list them.
const std::vector<std::string> kRequired = {"major_axis_um", "minor_axis_um"};
const std::vector<std::string> kOptional = {"depth_um", "sigma_major_um"};

// Returns the message of a RunError, or an empty text if nothing was thrown, which then fails the
// comparison with an expected message. An exception of another type is not caught and fails the
// test.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

// Tables as spreadsheets of several countries save them: each reads 15.6 x 10.3 on row 2.
TEST(MeasurementTable, ReadsTheFormsOfALabsFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"plain", "major_axis_um,minor_axis_um\n15.6,10.3\n", {}},
      {"a byte-order mark and CRLF line ends", "\xEF\xBB\xBFmajor_axis_um,minor_axis_um\r\n15.6,10.3\r\n", {}},
      {"quoted names, blanks", "\"major_axis_um\" , \"minor_axis_um\"\n 15.6 , 10.3 \n", {}},
      {"tabs", "major_axis_um\tminor_axis_um\n15.6\t10.3\n",
       {"t.csv: the fields are separated by tabs, not commas; read so"}},
      {"semicolons", "major_axis_um;minor_axis_um\n15.6;10.3\n",
       {"t.csv: the fields are separated by semicolons, not commas; read so"}},
      {"semicolons and decimal commas", "major_axis_um;minor_axis_um\n15,6;10,3\n",
       {"t.csv: the fields are separated by semicolons, not commas; read so",
        "t.csv: numbers with a decimal comma (15,6) read as 15.6"}},
      {"tabs and decimal commas", "major_axis_um\tminor_axis_um\n15,6\t10.3\n",
       {"t.csv: the fields are separated by tabs, not commas; read so",
        "t.csv: numbers with a decimal comma (15,6) read as 15.6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name only labels the messages and notes; the text is given directly and no t.csv has to
    // exist.
    const MeasurementTable t = MeasurementTable::fromText("t.csv", c.text);
    t.require(kRequired, kOptional);
    ASSERT_EQ(t.rows(), 1u);
    // Data rows are counted from 0 here but from the header in messages: index 0 is the file's row
    // 2. The comparison is exact, so 15,6 must give the same double as 15.6.
    EXPECT_EQ(t.number(0, "major_axis_um", true, true), 15.6);
    EXPECT_EQ(t.number(0, "minor_axis_um", true, true), 10.3);
    // The order counts: the separator is noted before the decimal comma. The comma is noted once,
    // with the first such number, even where 10,3 follows 15,6.
    EXPECT_EQ(t.notes(), c.notes);
  }
}

TEST(MeasurementTable, AMissingColumnListsTheColumnsFoundAndTheNamesExpected) {
  // "Major" is not taken for major_axis_um: the column name has to match.
  const MeasurementTable t = MeasurementTable::fromText("t.csv", "Major,minor_axis_um,id\n15.6,10.3,7\n");
  EXPECT_EQ(errorOf([&] { t.require(kRequired, kOptional); }),
            "t.csv: row 1, column major_axis_um: the column is missing; the columns found: \"Major\", "
            "\"minor_axis_um\", \"id\"; the names expected: major_axis_um, minor_axis_um, and optionally depth_um, "
            "sigma_major_um");
  // A header of a thousand columns is listed by its first ones and a count.
  std::string wide;
  // Builds c0,c1,...,c999, with a comma before each name but the first.
  for (int k = 0; k < 1000; ++k) wide += (k ? "," : "") + std::string("c") + std::to_string(k);
  // The data row has one field against a thousand names, yet the missing column is what must be
  // reported, since require() is about the header.
  const MeasurementTable many = MeasurementTable::fromText("t.csv", wide + "\n1\n");
  const std::string message = errorOf([&] { many.require(kRequired); });
  // The first twelve names are listed, c0 to c11, which leaves 1000 - 12 = 988.
  EXPECT_NE(message.find("\"c11\" and 988 more; the names expected"), std::string::npos) << message;
}

// One line each, naming the file, the row and the column, and never a whole long field.
TEST(MeasurementTable, BadFieldsAreNamedShortly) {
  // With the x or the minus sign in front, the field has 500001 characters. Messages quote the
  // first 40 of them, for instance the minus and 39 sevens, and then give the length.
  const std::string huge(500'000, '7');  // under the line cap
  struct Case {
    const char* what;
    std::string text;
    const char* column;
    std::string message;
  };
  const Case cases[] = {
      {"a word", "major_axis_um,minor_axis_um\n15.6,ten\n", "minor_axis_um",
       "t.csv: row 2, column minor_axis_um: \"ten\" is not a number"},
      {"a long word", "major_axis_um,minor_axis_um\n15.6,x" + huge + "\n", "minor_axis_um",
       "t.csv: row 2, column minor_axis_um: \"x777777777777777777777777777777777777777...\" (500001 characters) "
       "is not a number"},
      {"a long number not above 0", "major_axis_um,minor_axis_um\n15.6,-" + huge + "\n", "minor_axis_um",
       "t.csv: row 2, column minor_axis_um: \"-" + std::string(39, '7') +
           "...\" (500001 characters) is not a number"},
      {"a decimal comma where commas separate", "major_axis_um,minor_axis_um\n15,6,10,3\n", "major_axis_um",
       "t.csv: row 2: 4 fields, the header names 2 (a decimal comma in a comma-separated file?)"},
      {"a control byte", "major_axis_um,minor_axis_um\n15.6,\x1b[2J\n", "minor_axis_um",
       "t.csv: row 2, column minor_axis_um: \"\\x1b[2J\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built outside errorOf, so a bad field or a wrong number of fields must not throw yet. The
    // error is expected only when number() asks for the row.
    const MeasurementTable t = MeasurementTable::fromText("t.csv", c.text);
    const std::string message = errorOf([&] { t.number(0, c.column, true, true); });
    EXPECT_EQ(message, c.message);
    EXPECT_LT(message.size(), 200u);
  }
}

// What is not a regular file is refused at once: nothing waits on a FIFO, nothing grows on
// /dev/zero, a folder is no "empty file".
TEST(MeasurementTable, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here.
  ASSERT_EQ(::mkfifo(dir.file("fifo.csv").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.csv"));
  // The link is followed: the message expected is about the device behind it, whose bytes never
  // end.
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.csv"));
  std::string longLine = "major_axis_um,minor_axis_um\n";
  // Ten bytes above the cap, in the second line, without a line break at its end.
  longLine += std::string(kLongestLineBytes + 10, '1');
  dir.write("long.csv", longLine);
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"fifo.csv", "fifo.csv: is a FIFO, not a regular file"},
      {"folder.csv", "folder.csv: is a folder, not a regular file"},
      {"zero.csv", "zero.csv: is a character device, not a regular file"},
      {"missing.csv", "missing.csv: cannot open for reading"},
      {"long.csv", "long.csv: line 2 is longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name).string();
    // The read runs in its own thread, so that the test can stop waiting for it. Without
    // launch::async it might be deferred until get(), and wait_for would never report it ready.
    auto reading = std::async(std::launch::async, [path] { return errorOf([&] { MeasurementTable t(path); }); });
    // This has to stand before get(), which waits without a limit.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the read hangs";
    const std::string message = reading.get();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace korv
