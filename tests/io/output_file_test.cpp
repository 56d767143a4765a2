// Output files: written under a new temporary name, put in place by a rename, never through
// an existing file or link; every failure names the file and leaves no temporary file.
#include "io/output_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/temporary_file.h"
#include "io/temporary_files.h"
#include "model/run_error.h"
#include "support/run_error_message.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(LiveTemporaryFiles::process().count(), 0u) << "a temporary file is still listed";
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the folder, sorted: a temporary file left behind shows here.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  testing::TempDir tempDir_;
  const fs::path& dir_ = tempDir_.path();
};

void expectErrorNaming(const std::function<void()>& action, const std::string& name, const std::string& what = "") {
  const std::optional<std::string> message = testing::thrownRunError(action);
  ASSERT_TRUE(message.has_value()) << "no RunError";
  EXPECT_NE(message->find(name), std::string::npos) << *message;
  EXPECT_NE(message->find(what), std::string::npos) << *message;
}

TEST_F(OutputFileTest, AnEarlierFileStaysUntilTheNewOneIsInPlace) {
  const fs::path p = dir_ / "Contour.dat";
  std::ofstream(p) << "old\n";
  {
    OutputFile file(p, OutputFile::Mode::kReplaceWhenWritten);
    file.putInPlace();
    EXPECT_FALSE(file.replaces());
  }
  EXPECT_EQ(contents(p), "old\n");  // a run that wrote nothing leaves it as it was

  OutputFile file(p, OutputFile::Mode::kReplaceWhenWritten);
  file.writeRecord("   1.0000");
  file.writeFreeRecord("2 3");
  file.close();
  EXPECT_EQ(contents(p), "old\n");  // complete, but not yet in place
  EXPECT_EQ(names().size(), 2u);
  file.putInPlace();
  EXPECT_EQ(contents(p), "   1.0000\n 2 3\n");
  EXPECT_EQ(file.recordCount(), 2);
  EXPECT_EQ(names(), std::vector<std::string>{"Contour.dat"});
}

TEST_F(OutputFileTest, AlwaysReplaceReplacesEvenWithoutRecords) {
  const fs::path p = dir_ / "BE.DAT";
  std::ofstream(p) << "old\n";
  OutputFile file(p, OutputFile::Mode::kAlwaysReplace);
  EXPECT_EQ(contents(p), "old\n");
  file.finish();
  EXPECT_EQ(contents(p), "");
}

TEST_F(OutputFileTest, AFileNeverPutInPlaceIsRemoved) {
  const fs::path p = dir_ / "3_D.DAT";
  std::ofstream(p) << "old\n";
  {
    OutputFile file(p, OutputFile::Mode::kAlwaysReplace);
    file.writeRecord("new");
    file.close();
    EXPECT_EQ(LiveTemporaryFiles::process().count(), 1u);
  }
  EXPECT_EQ(contents(p), "old\n");
  EXPECT_EQ(names(), std::vector<std::string>{"3_D.DAT"});
}

TEST_F(OutputFileTest, ManyRecordsAllArrive) {
  const fs::path p = dir_ / "3_D.DAT";
  constexpr int kRecords = 40000;
  {
    OutputFile file(p, OutputFile::Mode::kAlwaysReplace);
    for (int i = 0; i < kRecords; ++i) file.writeRecord(std::to_string(i));
    file.finish();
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

// A link at the final name is replaced by the file; what it points to is never written,
// nor created when it is missing.
TEST_F(OutputFileTest, ALinkAtTheFinalNameIsReplacedNotFollowed) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "victim\n";
  for (const bool dangling : {false, true}) {
    const fs::path p = dir_ / (dangling ? "Contour.dat" : "BE.DAT");
    fs::create_symlink(dangling ? dir_ / "missing" : victim, p);
    OutputFile file(p, OutputFile::Mode::kAlwaysReplace);
    file.writeRecord("new");
    file.finish();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
    EXPECT_EQ(contents(p), "new\n");
  }
  EXPECT_EQ(contents(victim), "victim\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A name that is taken (here by a planted link) is passed over for another; the link and
// its target stay as they were.
TEST_F(OutputFileTest, ATakenTemporaryNameIsPassedOver) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "victim\n";
  const fs::path p = dir_ / "BE.DAT";
  const fs::path planted = dir_ / ".BE.DAT.planted.tmp";
  fs::create_symlink(victim, planted);
  std::vector<std::string> drawn = {"planted", "free"};
  std::size_t next = 0;
  {
    TemporaryFile file(p, [&] { return drawn[next++]; });
    EXPECT_EQ(file.path(), dir_ / ".BE.DAT.free.tmp");
    std::fputs("new\n", file.stream());
    file.putInPlace();
  }
  EXPECT_EQ(contents(p), "new\n");
  EXPECT_EQ(contents(victim), "victim\n");
  EXPECT_TRUE(fs::is_symlink(planted));
}

TEST_F(OutputFileTest, TheFileHasTheModeOfANewFileLessTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t before = ::umask(mask);
    const fs::path p = dir_ / ("x" + std::to_string(mask));
    OutputFile file(p, OutputFile::Mode::kAlwaysReplace);
    file.finish();
    ::umask(before);
    struct stat found {};
    ASSERT_EQ(::stat(p.c_str(), &found), 0);
    EXPECT_EQ(found.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

struct NameCase {
  const char* name;
  std::function<fs::path(const fs::path&)> make;  // the final name, with what it needs made in the folder
  const char* message;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class UnusableOutputName : public OutputFileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(UnusableOutputName, IsRefusedNamingIt) {
  const fs::path p = GetParam().make(dir_);
  expectErrorNaming([&] { OutputFile file(p, OutputFile::Mode::kAlwaysReplace); }, p.string(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnusableOutputName,
    ::testing::Values(
        NameCase{"TheFolderItself", [](const fs::path& d) { return d / "."; }, "names a folder"},
        NameCase{"TrailingSlash", [](const fs::path& d) { return fs::path(d.string() + "/"); }, "names a folder"},
        NameCase{"AFolderThere",
                 [](const fs::path& d) {
                   fs::create_directories(d / "table.csv");
                   return d / "table.csv";
                 },
                 "is a folder"},
        NameCase{"AFifoThere",
                 [](const fs::path& d) {
                   ::mkfifo((d / "BE.DAT").c_str(), 0600);
                   return d / "BE.DAT";
                 },
                 "is a FIFO"},
        NameCase{"ADevice", [](const fs::path&) { return fs::path("/dev/null"); }, "is a character device"},
        NameCase{"MissingFolder", [](const fs::path& d) { return d / "no_such_folder" / "BE.DAT"; },
                 "cannot open for writing"}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

TEST_F(OutputFileTest, AReadOnlyFolderThrowsNamingTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path p = dir_ / "BE.DAT";
  expectErrorNaming([&] { OutputFile file(p, OutputFile::Mode::kAlwaysReplace); }, p.string());
  expectErrorNaming(
      [&] {
        OutputFile file(p, OutputFile::Mode::kReplaceWhenWritten);
        file.writeRecord("x");
      },
      p.string());
}

// The file-size limit of the process, lowered for one test: a write past it fails (EFBIG)
// instead of raising SIGXFSZ, as in the program, which ignores that signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = before_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit before_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(OutputFileTest, AFileOverTheSizeLimitThrowsNamingItAndLeavesTheEarlierFile) {
  const fs::path p = dir_ / "3_D.DAT";
  std::ofstream(p) << "old\n";
  for (const bool inBlocks : {false, true}) {
    expectErrorNaming(
        [&] {
          const FileSizeLimit limit(64 << 10);
          OutputFile file(p, OutputFile::Mode::kAlwaysReplace);
          if (inBlocks) {
            file.writeRecords(std::string(3 << 20, 'x') + "\n", 1);
          } else {
            for (int i = 0; i < 100000; ++i) file.writeRecord("one record that never reaches the disk");
          }
          file.finish();
        },
        p.string(), "File too large");
    EXPECT_EQ(contents(p), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"3_D.DAT"});
  }
}

TEST_F(OutputFileTest, WriteAfterCloseIsRefused) {
  OutputFile file(dir_ / "x.dat", OutputFile::Mode::kAlwaysReplace);
  file.close();
  EXPECT_THROW(file.writeRecord("late"), RunError);
  EXPECT_THROW(file.writeRecords("late\n", 1), RunError);
}

TEST_F(OutputFileTest, BlocksOfRecordsArriveAsRecordByRecord) {
  const fs::path p = dir_ / "3_D.DAT";
  OutputFile file(p, OutputFile::Mode::kReplaceWhenWritten);
  file.writeRecord("first");
  file.writeRecords("second\nthird\n", 2);
  file.writeRecords("", 0);
  file.writeRecord("fourth");
  EXPECT_EQ(file.recordCount(), 4);
  file.finish();
  EXPECT_EQ(contents(p), "first\nsecond\nthird\nfourth\n");
}

TEST_F(OutputFileTest, AnEmptyBlockKeepsTheEarlierFile) {
  const fs::path p = dir_ / "3_D.DAT";
  std::ofstream(p) << "old\n";
  OutputFile file(p, OutputFile::Mode::kReplaceWhenWritten);
  file.writeRecords("", 0);
  file.finish();
  EXPECT_EQ(contents(p), "old\n");
}

TEST_F(OutputFileTest, DiscardedBlocksAreCounted) {
  const fs::path p = dir_ / "BE.DAT";
  OutputFile file(p, OutputFile::Mode::kDiscard);
  file.writeRecords("a\nb\nc\n", 3);
  EXPECT_EQ(file.recordCount(), 3);
  file.finish();
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(names().empty());
}

// Files that belong together appear together; when one cannot be put in place the message
// says which are new and which were left from an earlier run.
TEST_F(OutputFileTest, FilesPutInPlaceTogetherTellWhichAreNew) {
  const char* const kNames[] = {"Contour.dat", "TRACK_COORDINATES.DAT", "3_D.DAT", "BE.DAT"};
  for (const char* name : kNames) std::ofstream(dir_ / name) << "old\n";
  OutputFile a(dir_ / kNames[0], OutputFile::Mode::kAlwaysReplace);
  OutputFile b(dir_ / kNames[1], OutputFile::Mode::kAlwaysReplace);
  OutputFile c(dir_ / kNames[2], OutputFile::Mode::kAlwaysReplace);
  OutputFile d(dir_ / kNames[3], OutputFile::Mode::kAlwaysReplace);
  for (OutputFile* f : {&a, &b, &c, &d}) f->writeRecord("new");
  // Something takes the third name's place while the run writes: the rename fails there.
  fs::remove(dir_ / kNames[2]);
  fs::create_directories(dir_ / kNames[2] / "in the way");
  expectErrorNaming([&] { putInPlaceTogether({&a, &b, &c, &d}); }, (dir_ / kNames[2]).string() + ": cannot be put in place",
                    "; new: Contour.dat, TRACK_COORDINATES.DAT; left from an earlier run: 3_D.DAT, BE.DAT");
  EXPECT_EQ(contents(dir_ / kNames[0]), "new\n");
  EXPECT_EQ(contents(dir_ / kNames[1]), "new\n");
  EXPECT_EQ(contents(dir_ / kNames[3]), "old\n");
}

// SIGTERM while a temporary file is open: the handler removes it and the process ends by
// the signal.
TEST_F(OutputFileTest, ASignalRemovesTheTemporaryFilesAndEndsTheProcess) {
  const fs::path p = dir_ / "BE.DAT";
  std::ofstream(p) << "old\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LiveTemporaryFiles::installSignalHandlers();
    OutputFile file(p, OutputFile::Mode::kAlwaysReplace);
    file.writeRecord("new");
    raise(SIGTERM);
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(names(), std::vector<std::string>{"BE.DAT"});
  EXPECT_EQ(contents(p), "old\n");
}

// Fields of asterisks are counted per file, one per run of asterisks (fields are separated
// by blanks), in single records and in blocks; a file with none has no notice.
TEST_F(OutputFileTest, OverflowedFieldsAreCountedAndNamedWithTheFile) {
  const fs::path p = dir_ / "3_D.DAT";
  OutputFile file(p, OutputFile::Mode::kReplaceWhenWritten);
  EXPECT_EQ(overflowNotice(file), "");
  file.writeRecord("     1.0000000      .5000000     -.2500000");
  EXPECT_EQ(file.overflowedFields(), 0);
  EXPECT_EQ(overflowNotice(file), "");
  file.writeRecord(" ************      .0000000      .0000000");
  EXPECT_EQ(file.overflowedFields(), 1);
  EXPECT_EQ(overflowNotice(file), p.string() + ": 1 field did not fit the fixed layout and was written as asterisks");
  file.writeRecords(" ************  ************      .0000000\n     1.0000000      .0000000  ************\n", 2);
  EXPECT_EQ(file.overflowedFields(), 4);
  file.finish();
  EXPECT_EQ(overflowNotice(file), p.string() + ": 4 fields did not fit the fixed layout and were written as asterisks");

  OutputFile discarded(dir_ / "BE.DAT", OutputFile::Mode::kDiscard);
  discarded.writeRecords(" ************\n", 1);
  EXPECT_EQ(discarded.overflowedFields(), 0);  // nothing reached a file
}

}  // namespace
}  // namespace korv
