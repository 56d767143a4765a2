// The cached forward tables: their key, a round trip, and damaged or foreign files.
#include "inversion/table_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "inversion/inversion_test_support.h"
#include "io/program_digest.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

using testing::shippedConditions;

const TableAxis kSmallEnergy = tableAxis(2, 2.2, 0.1);
const TableAxis kSmallAngle = tableAxis(40, 42, 1);

ForwardTable smallTable() {
  ForwardTable t{kSmallEnergy, kSmallAngle, {}, {}, {}};
  for (int n = 0; n < 9; ++n) t.nodes.push_back({n != 4, 10.0f + n, 5.0f + n * 0.5f, 3.25f});
  // Cell 3 (2.1 to 2.2 MeV, 41 to 42 degrees) on a finer grid.
  t.refinedCells = {3};
  t.refined.push_back({{kSmallEnergy.at(1), kSmallEnergy.at(2), kRefinedEnergySteps + 1},
                       {kSmallAngle.at(1), kSmallAngle.at(2), kRefinedAngleSteps + 1}, {}, {}, {}});
  for (int n = 0; n < 3 * (kRefinedAngleSteps + 1); ++n) t.refined[0].nodes.push_back({n > 2, 20.0f + n, 7.0f + n, 2.5f});
  return t;
}

std::filesystem::path onlyFile(const std::filesystem::path& dir) {
  std::filesystem::path found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) found = entry.path();
  return found;
}

TEST(TableKey, ChangesWithEveryCondition) {
  const TableAxis e = tableAxis(1, 6, 0.1), a = tableAxis(20, 90, 1);
  const std::string base = tableKey(shippedConditions(), e, a);
  std::vector<Conditions> changed(8, shippedConditions());
  changed[0].law = 2;
  changed[1].constants = {10, 5, 0.3f, 0.05f, 0.6f};
  changed[2].etchTime = 5.000001;
  changed[3].Vb = 1.4;
  changed[4].detector = 'M';
  changed[5].fineness = 2;
  changed[6].planes = 3;
  changed[7].points = 3;
  for (const Conditions& c : changed) EXPECT_NE(tableKey(c, e, a), base);
  EXPECT_NE(tableKey(shippedConditions(), tableAxis(1, 6.1, 0.1), a), base);
  EXPECT_NE(tableKey(shippedConditions(), e, tableAxis(21, 90, 1)), base);
  EXPECT_EQ(tableKey(shippedConditions(), e, a), base);
}

TEST(TableKey, HoldsTheRangeTablesChecksum) {
  testing::TempDir dir;
  Conditions c = shippedConditions();
  c.workDir = dir.path();
  const TableAxis e = tableAxis(1, 6, 0.1), a = tableAxis(20, 90, 1);
  const std::string shipped = tableKey(c, e, a);
  std::filesystem::copy_file(c.dataDir / "Rang_cr_srim.DAT", dir.path() / "Rang_cr_srim.DAT");
  EXPECT_EQ(tableKey(c, e, a), shipped);  // the same bytes
  std::ofstream(dir.path() / "Rang_cr_srim.DAT", std::ios::app) << "\n";
  EXPECT_NE(tableKey(c, e, a), shipped);
}

TEST(TableCache, GivesBackWhatWasStored) {
  testing::TempDir dir;
  const ForwardTable t = smallTable();
  ASSERT_TRUE(storeCachedTable(dir.path() / "sub", "key one", t));
  const std::optional<ForwardTable> back = loadCachedTable(dir.path() / "sub", "key one", kSmallEnergy, kSmallAngle);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->energy.count, 3);
  EXPECT_EQ(back->angle.last, 42);
  ASSERT_EQ(back->nodes.size(), t.nodes.size());
  for (size_t n = 0; n < t.nodes.size(); ++n) {
    EXPECT_EQ(back->nodes[n].developed, t.nodes[n].developed);
    EXPECT_EQ(back->nodes[n].majorAxis, t.nodes[n].majorAxis);
    EXPECT_EQ(back->nodes[n].minorAxis, t.nodes[n].minorAxis);
    EXPECT_EQ(back->nodes[n].depth, t.nodes[n].depth);
  }
  ASSERT_EQ(back->refinedCells, t.refinedCells);
  ASSERT_EQ(back->refined.size(), 1u);
  EXPECT_EQ(back->refined[0].angle.count, kRefinedAngleSteps + 1);
  EXPECT_EQ(back->refined[0].energy.first, 2.1);
  for (size_t n = 0; n < t.refined[0].nodes.size(); ++n) {
    EXPECT_EQ(back->refined[0].nodes[n].developed, t.refined[0].nodes[n].developed);
    EXPECT_EQ(back->refined[0].nodes[n].majorAxis, t.refined[0].nodes[n].majorAxis);
  }
  EXPECT_FALSE(loadCachedTable(dir.path() / "sub", "key two", kSmallEnergy, kSmallAngle));
  EXPECT_FALSE(loadCachedTable(dir.path() / "none", "key one", kSmallEnergy, kSmallAngle));
  // The axes the file holds must be the ones asked for.
  EXPECT_FALSE(loadCachedTable(dir.path() / "sub", "key one", tableAxis(2, 2.3, 0.1), kSmallAngle));
  EXPECT_FALSE(loadCachedTable(dir.path() / "sub", "key one", kSmallEnergy, tableAxis(40, 42.5, 1.25)));
}

TEST(TableCache, TakesADamagedFileForAbsent) {
  testing::TempDir dir;
  ASSERT_TRUE(storeCachedTable(dir.path(), "key", smallTable()));
  const std::filesystem::path file = onlyFile(dir.path());
  std::string bytes = dir.read(file.filename().string());
  const std::vector<std::string> damaged = {"", bytes.substr(0, bytes.size() / 2), bytes + "x",
                                            std::string(bytes).replace(bytes.size() / 2, 1, "\x7f")};
  for (const std::string& d : damaged) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << d;
    EXPECT_FALSE(loadCachedTable(dir.path(), "key", kSmallEnergy, kSmallAngle)) << d.size() << " bytes";
  }
}

// A file with a valid checksum whose key names other axes, or whose values cannot be a
// track's, is not taken either.
TEST(TableCache, RefusesAWellFormedFileWithOtherAxesOrImpossibleValues) {
  testing::TempDir dir;
  ForwardTable other = smallTable();
  other.energy.last = 2.25;  // the same node count, another last node
  ASSERT_TRUE(storeCachedTable(dir.path(), "key", other));
  EXPECT_FALSE(loadCachedTable(dir.path(), "key", kSmallEnergy, kSmallAngle));
  for (const float bad : {-1.0f, NAN, INFINITY}) {
    ForwardTable t = smallTable();
    t.nodes[3].minorAxis = bad;
    ASSERT_TRUE(storeCachedTable(dir.path(), "key", t));
    EXPECT_FALSE(loadCachedTable(dir.path(), "key", kSmallEnergy, kSmallAngle)) << bad;
    t = smallTable();
    t.refined[0].nodes[7].depth = bad;
    ASSERT_TRUE(storeCachedTable(dir.path(), "key", t));
    EXPECT_FALSE(loadCachedTable(dir.path(), "key", kSmallEnergy, kSmallAngle)) << "finer grid " << bad;
  }
  // A finer grid that does not span its cell on one of the two finer layouts, or cells out
  // of order or outside the table.
  struct Damage {
    const char* name;
    std::function<void(ForwardTable&)> apply;
  };
  const Damage damages[] = {
      {"another cell's span", [](ForwardTable& t) { t.refinedCells = {2}; }},
      {"a cell past the table", [](ForwardTable& t) { t.refinedCells = {4}; }},
      {"another angle count", [](ForwardTable& t) {
         t.refined[0].angle.count = 4;
         t.refined[0].nodes.resize(12);
       }},
      {"another span", [](ForwardTable& t) { t.refined[0].energy.first = 2.05; }},
      {"cells out of order", [](ForwardTable& t) {
         t.refinedCells = {3, 0};
         t.refined.push_back(t.refined[0]);
       }},
  };
  for (const Damage& d : damages) {
    ForwardTable t = smallTable();
    d.apply(t);
    ASSERT_TRUE(storeCachedTable(dir.path(), "key", t));
    EXPECT_FALSE(loadCachedTable(dir.path(), "key", kSmallEnergy, kSmallAngle)) << d.name;
  }
}

// Whatever stands at the table's name that is not a regular table file of the announced
// size is passed over at once (nothing read from a FIFO or a device, no link followed) and
// the table is built and stored anew.
TEST(TableCache, PassesOverHostileFilesAtTheTablesName) {
  const TableAxis e = tableAxis(2, 2.5, 0.25), a = tableAxis(40, 44, 2);
  const ForwardTable built = buildForwardTable(shippedConditions(), e, a, 2);
  const std::string key = tableKey(shippedConditions(), e, a);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file, const std::filesystem::path& dir)> plant;
  };
  const Case cases[] = {
      {"a FIFO", [](const auto& file, const auto&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const auto& file, const auto&) { std::filesystem::create_symlink("/dev/zero", file); }},
      {"a folder", [](const auto& file, const auto&) { std::filesystem::create_directories(file / "inside"); }},
      {"a 2 GB sparse file", [](const auto& file, const auto&) {
         testing::writeText(file, "KORVANDELITE FORWARD TABLE 3\n");
         ASSERT_EQ(::truncate(file.c_str(), 2'000'000'000), 0);
       }},
      {"a link to a good table", [&](const auto& file, const auto& dir) {
         ASSERT_TRUE(storeCachedTable(dir / "elsewhere", key, built));
         std::filesystem::create_symlink(onlyFile(dir / "elsewhere"), file);
       }},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    ASSERT_TRUE(storeCachedTable(dir.path(), key, built));
    const std::filesystem::path file = onlyFile(dir.path());
    std::filesystem::remove(file);
    c.plant(file, dir.path());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loadCachedTable(dir.path(), key, e, a)) << c.name;
    // Well under the time any blocking read or a read of 2 GB would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file))) continue;  // stays: the store fails, the run goes on
    const ForwardTable read = cachedForwardTable(shippedConditions(), e, a, dir.path(), 2);
    ASSERT_EQ(read.nodes.size(), built.nodes.size()) << c.name;
    for (size_t n = 0; n < read.nodes.size(); ++n) EXPECT_EQ(read.nodes[n].majorAxis, built.nodes[n].majorAxis) << c.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << c.name;
    EXPECT_TRUE(loadCachedTable(dir.path(), key, e, a)) << c.name;
  }
}

// A table stored under the right key (a valid checksum) whose values are not the forward
// model's: the few nodes checked on every read catch a table of another model, and the nodes
// around a solution catch a change anywhere else.
TEST(TableCache, ATableTheForwardModelContradictsIsBuiltAnew) {
  testing::TempDir dir;
  const TableAxis e = tableAxis(2, 3, 0.25), a = tableAxis(40, 48, 2);
  const Conditions c = shippedConditions();
  const ForwardTable built = buildForwardTable(c, e, a, 2);
  const std::string key = tableKey(c, e, a);
  ForwardTable everywhere = built;
  for (TrackAxes& n : everywhere.nodes) n.majorAxis += 0.5f;
  ASSERT_TRUE(storeCachedTable(dir.path(), key, everywhere));
  bool fromCache = true;
  const ForwardTable read = cachedForwardTable(c, e, a, dir.path(), 2, {}, &fromCache);
  EXPECT_FALSE(fromCache);
  EXPECT_EQ(read.node(1, 1).majorAxis, built.node(1, 1).majorAxis);

  ForwardTable oneNode = built;
  oneNode.nodes[static_cast<size_t>(1 * a.count + 1)].minorAxis += 0.02f;  // not a checked node
  ASSERT_TRUE(storeCachedTable(dir.path(), key, oneNode));
  const ForwardTable trusted = cachedForwardTable(c, e, a, dir.path(), 2, {}, &fromCache);
  EXPECT_TRUE(fromCache);
  const std::pair<double, double> inItsCell{2.3, 43}, elsewhere{2.8, 47};
  EXPECT_FALSE(tableAgreesWithModel(c, trusted, {inItsCell}, 0.01, 2));
  EXPECT_TRUE(tableAgreesWithModel(c, trusted, {inItsCell}, 0.03, 2));  // within a looser tolerance
  EXPECT_TRUE(tableAgreesWithModel(c, trusted, {elsewhere}, 0.01, 2));
  EXPECT_TRUE(tableAgreesWithModel(c, built, {inItsCell, elsewhere}, 0, 2));
  dropCachedTable(dir.path(), key);
  EXPECT_FALSE(loadCachedTable(dir.path(), key, e, a));
}

// Two builds of one commit do not share a table: the key holds the digest of the code.
TEST(TableKey, HoldsTheDigestOfTheProgramsCode) {
  const TableAxis e = tableAxis(1, 6, 0.1), a = tableAxis(20, 90, 1);
  const std::string key = tableKey(shippedConditions(), e, a);
  ASSERT_NE(programCodeDigest(), kUnknownDigest);
  EXPECT_EQ(programCodeDigest().size(), 64u);
  EXPECT_NE(key.find(";code=" + programCodeDigest()), std::string::npos) << key;
}

TEST(TableCache, BuildsOnceAndThenReads) {
  testing::TempDir dir;
  const TableAxis e = tableAxis(2, 2.5, 0.25), a = tableAxis(40, 44, 2);
  const ForwardTable built = cachedForwardTable(shippedConditions(), e, a, dir.path(), 2);
  ASSERT_FALSE(onlyFile(dir.path()).empty());
  const ForwardTable read = cachedForwardTable(shippedConditions(), e, a, dir.path(), 2);
  ASSERT_EQ(read.nodes.size(), 9u);
  for (size_t n = 0; n < 9; ++n) EXPECT_EQ(read.nodes[n].majorAxis, built.nodes[n].majorAxis);
  // The nodes are the approximate formation's, bit for bit.
  Conditions approximate = shippedConditions();
  approximate.sampledTimes = true;
  EXPECT_EQ(built.node(1, 2).majorAxis, forwardTrack(approximate, 2.25f, 44).majorAxis);
}

}  // namespace
}  // namespace korv
