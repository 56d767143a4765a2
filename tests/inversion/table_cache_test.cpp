// The cached forward tables: their key, a round trip, and damaged or foreign files.
#include "inversion/table_cache.h"

#include <fstream>

#include <gtest/gtest.h>

#include "inversion/inversion_test_support.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

using testing::shippedConditions;

ForwardTable smallTable() {
  ForwardTable t{tableAxis(2, 2.2, 0.1), tableAxis(40, 42, 1), {}, {}, {}};
  for (int n = 0; n < 9; ++n) t.nodes.push_back({n != 4, 10.0f + n, 5.0f + n * 0.5f, 3.25f});
  // Cell 3 (2.1 to 2.2 MeV, 41 to 42 degrees) on a finer grid.
  t.refinedCells = {3};
  t.refined.push_back({tableAxis(2.1, 2.2, 0.05), tableAxis(41, 42, 0.5), {}, {}, {}});
  for (int n = 0; n < 9; ++n) t.refined[0].nodes.push_back({n > 2, 20.0f + n, 7.0f + n, 2.5f});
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
  const std::optional<ForwardTable> back = loadCachedTable(dir.path() / "sub", "key one");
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
  EXPECT_EQ(back->refined[0].angle.count, 3);
  EXPECT_EQ(back->refined[0].energy.first, 2.1);
  for (size_t n = 0; n < 9; ++n) {
    EXPECT_EQ(back->refined[0].nodes[n].developed, t.refined[0].nodes[n].developed);
    EXPECT_EQ(back->refined[0].nodes[n].majorAxis, t.refined[0].nodes[n].majorAxis);
  }
  EXPECT_FALSE(loadCachedTable(dir.path() / "sub", "key two"));
  EXPECT_FALSE(loadCachedTable(dir.path() / "none", "key one"));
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
    EXPECT_FALSE(loadCachedTable(dir.path(), "key")) << d.size() << " bytes";
  }
}

TEST(TableCache, BuildsOnceAndThenReads) {
  testing::TempDir dir;
  const TableAxis e = tableAxis(2, 2.5, 0.25), a = tableAxis(40, 44, 2);
  const ForwardTable built = cachedForwardTable(shippedConditions(), e, a, dir.path(), 2);
  ASSERT_FALSE(onlyFile(dir.path()).empty());
  const ForwardTable read = cachedForwardTable(shippedConditions(), e, a, dir.path(), 2);
  ASSERT_EQ(read.nodes.size(), 9u);
  for (size_t n = 0; n < 9; ++n) EXPECT_EQ(read.nodes[n].majorAxis, built.nodes[n].majorAxis);
  EXPECT_EQ(built.node(1, 2).majorAxis, forwardTrack(shippedConditions(), 2.25f, 44).majorAxis);
}

}  // namespace
}  // namespace korv
