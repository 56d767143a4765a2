// Input files: regular files are read whole; anything else is refused at once, naming it.
#include "io/input_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

namespace fs = std::filesystem;

TEST(InputFile, ARegularFileOrALinkToOneIsReadWhole) {
  testing::TempDir dir;
  const std::string text = "C\n5\n7\n1.2\n60\n";
  dir.write("INPUT.DAT", text);
  fs::create_symlink(dir.path() / "INPUT.DAT", dir.path() / "link");
  EXPECT_EQ(readInputFile(dir.path() / "INPUT.DAT"), text);
  EXPECT_EQ(readInputFile(dir.path() / "link"), text);
  InputFile file(dir.path() / "INPUT.DAT");
  std::string first;
  // getline takes "C" with its line end, and readAll continues from there, so it returns what is
  // left of the file rather than the whole text.
  std::getline(file.stream(), first);
  EXPECT_EQ(first, "C");
  EXPECT_EQ(file.readAll(), "5\n7\n1.2\n60\n");
}

TEST(InputFile, AMissingFileIsNotPresent) {
  testing::TempDir dir;
  // A missing file is an ordinary empty result for ifPresent, but an error for the constructor.
  EXPECT_FALSE(InputFile::ifPresent(dir.path() / "INPUT.DAT").has_value());
  try {
    InputFile file(dir.path() / "INPUT.DAT");
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find("INPUT.DAT: cannot open for reading: No such file"), std::string::npos)
        << e.what();
  }
}

// make prepares the object inside the given folder and returns the path to open; kind is the
// wording expected in the message.
struct KindCase {
  const char* name;
  std::function<fs::path(const fs::path&)> make;
  const char* kind;
};

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// KindCase; without it the parameter would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class NotARegularFile : public ::testing::TestWithParam<KindCase> {};

// Neither form opens it for a read that would block (a FIFO without a writer) or not end.
TEST_P(NotARegularFile, IsRefusedNamingItAndItsKind) {
  testing::TempDir dir;
  const fs::path path = GetParam().make(dir.path());
  // ifPresent has to throw here too: an empty result stands for a missing path, not for one of the
  // wrong kind.
  for (const bool ifPresent : {false, true}) {
    try {
      if (ifPresent) {
        InputFile::ifPresent(path);
      } else {
        InputFile file(path);
      }
      FAIL() << "no error";
    } catch (const RunError& e) {
      // The path is compared exactly as it was passed in, so for a link the message shows the
      // link, not its target.
      EXPECT_EQ(std::string(e.what()),
                path.string() + ": is " + GetParam().kind + ", not a regular file; only a regular file can be read");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    ::testing::Values(KindCase{"Fifo",
                               [](const fs::path& d) {
                                 mkfifo((d / "INPUT.DAT").c_str(), 0600);
                                 return d / "INPUT.DAT";
                               },
                               "a FIFO"},
                      KindCase{"LinkToAFifo",
                               [](const fs::path& d) {
                                 mkfifo((d / "fifo").c_str(), 0600);
                                 // The expected kind stays a FIFO: the check has to follow the
                                 // link and judge what it leads to.
                                 fs::create_symlink(d / "fifo", d / "INPUT.DAT");
                                 return d / "INPUT.DAT";
                               },
                               "a FIFO"},
                      KindCase{"DevZero", [](const fs::path&) { return fs::path("/dev/zero"); }, "a character device"},
                      KindCase{"Folder", [](const fs::path& d) { return d; }, "a folder"}),
    [](const ::testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korv
