// Output files: when an earlier file is replaced, and that every failure names the file.
#include "io/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "model/run_error.h"
#include "support/run_error_message.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  static std::string contents(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::TempDir tempDir_;
  const fs::path& dir_ = tempDir_.path();
};

// What becomes of an earlier file when the new one is opened and closed again without a
// record: kept until the first record, or emptied at once.
TEST_F(OutputFileTest, AnEarlierFileUntilTheFirstRecord) {
  struct Case {
    const char* what;
    OutputFile::Mode mode;
    bool emptyBlock;          // an empty block written before the close
    const char* whileOpen;    // the file's content while it is open
    const char* afterClose;
  };
  const Case cases[] = {
      {"replace on the first record", OutputFile::Mode::kReplaceOnFirstRecord, false, "old\n", "old\n"},
      {"replace on the first record, an empty block", OutputFile::Mode::kReplaceOnFirstRecord, true, "old\n",
       "old\n"},
      {"replace now", OutputFile::Mode::kReplaceNow, false, "", ""},
  };
  for (const Case& c : cases) {
    const fs::path p = dir_ / "Contour.dat";
    std::ofstream(p) << "old\n";
    OutputFile file(p, c.mode);
    EXPECT_EQ(contents(p), c.whileOpen) << c.what;
    if (c.emptyBlock) file.writeRecords("", 0);
    file.close();
    EXPECT_EQ(contents(p), c.afterClose) << c.what;  // a run that wrote nothing
  }
}

TEST_F(OutputFileTest, TheFirstRecordReplacesTheEarlierFile) {
  const fs::path p = dir_ / "Contour.dat";
  std::ofstream(p) << "old\n";
  OutputFile file(p, OutputFile::Mode::kReplaceOnFirstRecord);
  file.writeRecord("   1.0000");
  file.writeFreeRecord("2 3");
  file.close();
  EXPECT_EQ(contents(p), "   1.0000\n 2 3\n");
  EXPECT_EQ(file.recordCount(), 2);
}

TEST_F(OutputFileTest, ManyRecordsAllArrive) {
  const fs::path p = dir_ / "3_D.DAT";
  constexpr int kRecords = 40000;
  {
    OutputFile file(p, OutputFile::Mode::kReplaceNow);
    for (int i = 0; i < kRecords; ++i) file.writeRecord(std::to_string(i));
    file.close();
  }
  std::ifstream in(p);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line, std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, kRecords);
}

void expectErrorNaming(const std::function<void()>& action, const std::string& name) {
  EXPECT_TRUE(testing::throwsRunErrorWith(action, name));
}

TEST_F(OutputFileTest, OpenInReadOnlyFolderThrowsNamingFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path p = dir_ / "BE.DAT";
  expectErrorNaming([&] { OutputFile file(p, OutputFile::Mode::kReplaceNow); }, p.string());
  expectErrorNaming(
      [&] {
        OutputFile file(p, OutputFile::Mode::kReplaceOnFirstRecord);
        file.writeRecord("x");
      },
      p.string());
}

TEST_F(OutputFileTest, MissingFolderThrowsNamingFile) {
  const fs::path p = dir_ / "no_such_folder" / "BE.DAT";
  expectErrorNaming([&] { OutputFile file(p, OutputFile::Mode::kReplaceNow); }, p.string());
}

TEST_F(OutputFileTest, FullDeviceThrowsNamingFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  expectErrorNaming(
      [] {
        OutputFile file("/dev/full", OutputFile::Mode::kReplaceNow);
        file.writeRecord("one record that never reaches the disk");
        file.close();
      },
      "/dev/full");
}

TEST_F(OutputFileTest, WriteAfterCloseIsRefused) {
  OutputFile file(dir_ / "x.dat", OutputFile::Mode::kReplaceNow);
  file.close();
  EXPECT_THROW(file.writeRecord("late"), RunError);
  EXPECT_THROW(file.writeRecords("late\n", 1), RunError);
}

TEST_F(OutputFileTest, BlocksOfRecordsArriveAsRecordByRecord) {
  const fs::path p = dir_ / "3_D.DAT";
  OutputFile file(p, OutputFile::Mode::kReplaceOnFirstRecord);
  file.writeRecord("first");
  file.writeRecords("second\nthird\n", 2);
  file.writeRecords("", 0);
  file.writeRecord("fourth");
  EXPECT_EQ(file.recordCount(), 4);
  file.close();
  EXPECT_EQ(contents(p), "first\nsecond\nthird\nfourth\n");
}

TEST_F(OutputFileTest, DiscardedBlocksAreCounted) {
  const fs::path p = dir_ / "BE.DAT";
  OutputFile file(p, OutputFile::Mode::kDiscard);
  file.writeRecords("a\nb\nc\n", 3);
  EXPECT_EQ(file.recordCount(), 3);
  file.close();
  EXPECT_FALSE(fs::exists(p));
}

TEST_F(OutputFileTest, ABlockOnAFullDeviceThrowsNamingFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  expectErrorNaming(
      [] {
        OutputFile file("/dev/full", OutputFile::Mode::kReplaceNow);
        file.writeRecords(std::string(3 << 20, 'x') + "\n", 1);
        file.close();
      },
      "/dev/full");
}

// Fields of asterisks are counted per file, one per run of asterisks (fields are separated
// by blanks), in single records and in blocks; a file with none has no notice.
TEST_F(OutputFileTest, OverflowedFieldsAreCountedAndNamedWithTheFile) {
  const fs::path p = dir_ / "3_D.DAT";
  OutputFile file(p, OutputFile::Mode::kReplaceOnFirstRecord);
  EXPECT_EQ(overflowNotice(file), "");
  file.writeRecord("     1.0000000      .5000000     -.2500000");
  EXPECT_EQ(file.overflowedFields(), 0);
  EXPECT_EQ(overflowNotice(file), "");
  file.writeRecord(" ************      .0000000      .0000000");
  EXPECT_EQ(file.overflowedFields(), 1);
  EXPECT_EQ(overflowNotice(file), p.string() + ": 1 field did not fit the fixed layout and was written as asterisks");
  file.writeRecords(" ************  ************      .0000000\n     1.0000000      .0000000  ************\n", 2);
  EXPECT_EQ(file.overflowedFields(), 4);
  file.close();
  EXPECT_EQ(overflowNotice(file), p.string() + ": 4 fields did not fit the fixed layout and were written as asterisks");

  OutputFile discarded(dir_ / "BE.DAT", OutputFile::Mode::kDiscard);
  discarded.writeRecords(" ************\n", 1);
  EXPECT_EQ(discarded.overflowedFields(), 0);  // nothing reached a file
}

}  // namespace
}  // namespace korv
