// Every kept fuzz input, seeds and found faults alike, through its target: a fault fixed
// once stays fixed.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_target.h"

namespace korv::fuzz {
// Runs stored input files through the fuzz targets as ordinary GoogleTest cases. The targets are
// declared here, outside the unnamed namespace, so that they link to definitions in other source
// files. Each table row pairs a target with a folder name; the test gathers that folder's files
// and hands their bytes over one by one. A target passes by returning, while a broken promise
// aborts the whole test program.
void freeFormat(const std::uint8_t* data, std::size_t size);
void inputDat(const std::uint8_t* data, std::size_t size);
void rangeTable(const std::uint8_t* data, std::size_t size);
void beDat(const std::uint8_t* data, std::size_t size);
void measurementCsv(const std::uint8_t* data, std::size_t size);
void tableCache(const std::uint8_t* data, std::size_t size);
void lawTable(const std::uint8_t* data, std::size_t size);

namespace {

struct Case {
  const char* name;  // the folder under fuzz/corpus and fuzz/regressions
  Target target;
};

const Case kCases[] = {{"free_format", freeFormat},
                       {"input_dat", inputDat},
                       {"range_table", rangeTable},
                       {"be_dat", beDat},
                       {"measurement_csv", measurementCsv},
                       {"table_cache", tableCache},
                       {"law_table", lawTable}};

// Merges both folders' files into one list, without descending into subfolders; the order is
// whatever the file system gives.
std::vector<std::filesystem::path> keptInputs(const char* name) {
  const std::filesystem::path root = std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "fuzz";
  std::vector<std::filesystem::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const std::filesystem::path dir = root / kind / name;
    // Either folder may be absent, and iterating a missing one would throw.
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().filename() != "README") {
        files.push_back(entry.path());
      }
    }
  }
  return files;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Replay : public ::testing::TestWithParam<Case> {};

TEST_P(Replay, EveryKeptInputRunsThrough) {
  const std::vector<std::filesystem::path> files = keptInputs(GetParam().name);
  // Without this check a misspelled name would pass, as the loop would run nothing.
  ASSERT_FALSE(files.empty()) << "no seed corpus for " << GetParam().name;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GetParam().target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           // The name becomes the test's suffix, as in
                           // Fuzz/Replay.EveryKeptInputRunsThrough/law_table, so it must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace korv::fuzz
