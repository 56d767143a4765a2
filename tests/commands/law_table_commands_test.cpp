// A law given as a table as a user gives it: run, sweep, invert and expose take table:FILE,
// their records name the table with its SHA-256, and a bad table is refused in one line.
#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "io/file_digest.h"
#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// Law 1's defaults at a calibration's rows (rounded to 7 digits).
const char* const kLaw1Rows =
    "residual_range_um,V\n0,1\n0.5,4.418015\n1,6.274944\n1.5,7.176847\n2,7.505008\n3,7.30445\n4,6.6854\n"
    "6,5.428903\n8,4.538934\n10,3.953142\n15,3.137912\n20,2.672127\n30,2.06898\n40,1.688194\n60,1.285445\n"
    "100,1.049109\n";

ProgramRun program(const TempDir& dir, const std::string& arguments) {
  return runProgram(dir, "", arguments, "env XDG_CACHE_HOME='" + dir.path().string() + "/cache'");
}

// The law tables a record lists: one, the file given, with the digest of its bytes.
void expectLawTable(const nlohmann::json& tables, const TempDir& dir) {
  ASSERT_TRUE(tables.is_array());
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]["path"], (dir.path() / "law.csv").string());
  EXPECT_EQ(tables[0]["sha256"], sha256OfFile(dir.path() / "law.csv"));
}

TEST(LawTableCommands, RunAndSweepRecordTheTableWithItsDigest) {
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  const ProgramRun run = program(dir, "run --law table:law.csv --energy 5 --time 7 --vb 1.2 --angle 60 --pictures none --out r");
  ASSERT_EQ(run.status, 0) << run.err;
  const ProgramRun law1 = program(dir, "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --pictures none --out l");
  ASSERT_EQ(law1.status, 0) << law1.err;
  EXPECT_EQ(run.out.substr(0, 7), "flag=1 ");
  const nlohmann::json j = nlohmann::json::parse(dir.read("r/korvandelite-run.json"));
  EXPECT_EQ(j["inputs"]["law"], "table:law.csv");
  expectLawTable(j["law_tables"], dir);
  EXPECT_FALSE(nlohmann::json::parse(dir.read("l/korvandelite-run.json")).contains("law_tables"));

  const ProgramRun sweep = program(dir, "sweep --law table:law.csv --energy 3,5 --time 7 --vb 1.2 --angle 60 --out s.csv");
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const nlohmann::json s = nlohmann::json::parse(dir.read("s.csv.json"));
  EXPECT_EQ(s["inputs"]["law"], "table:law.csv");
  expectLawTable(s["law_tables"], dir);
}

TEST(LawTableCommands, InvertFindsTheRunsParticleAndRecordsTheTable) {
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  const ProgramRun run = program(dir, "run --law table:law.csv --energy 4 --time 5 --vb 1.5 --angle 60 --fineness 3 "
                                      "--pictures none --json --out r");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json track = nlohmann::json::parse(run.out);
  const std::string measured = "major_axis_um,minor_axis_um\n" + track["major_axis_um"].dump() + "," +
                               track["minor_axis_um"].dump() + "\n";
  dir.write("m.csv", measured);
  const ProgramRun inv = program(dir, "invert --law table:law.csv --time 5 --vb 1.5 --energy-range 3:5 "
                                      "--angle-range 40:80 --measurements m.csv --out out.csv");
  ASSERT_EQ(inv.status, 0) << inv.err;
  const std::string rows = dir.read("out.csv");
  EXPECT_NE(rows.find("\n0,0,"), std::string::npos) << rows;
  const nlohmann::json side = nlohmann::json::parse(dir.read("out.csv.json"));
  EXPECT_EQ(side["inputs"]["law"], "table:law.csv");
  expectLawTable(side["law_tables"], dir);
  // The particle: 4 MeV at 60 degrees, within the 68 % bounds of a branch.
  const ProgramRun one = program(dir, "invert --law table:law.csv --time 5 --vb 1.5 --energy-range 3:5 --angle-range 40:80 "
                                      "--major " + track["major_axis_um"].dump() + " --minor " +
                                      track["minor_axis_um"].dump() + " --json");
  ASSERT_EQ(one.status, 0) << one.err;
  const nlohmann::json solutions = nlohmann::json::parse(one.out)["solutions"];
  bool found = false;
  for (const nlohmann::json& s : solutions) {
    found = found || (s["energy_lower_MeV"] <= 4.0 && s["energy_upper_MeV"] >= 4.0 && s["angle_lower_deg"] <= 60.0 &&
                      s["angle_upper_deg"] >= 60.0);
  }
  EXPECT_TRUE(found) << one.out;
}

TEST(LawTableCommands, ExposeTakesTheTableBesideItsConfiguration) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "cfg");
  dir.write("cfg/law.csv", kLaw1Rows);
  const std::string chamber =
      "[etching]\ntime_h = 7.0\nbulk_etch_rate_um_per_h = 1.2\nlaw = \"table:law.csv\"\n"
      "[geometry]\nkind = \"cylinder\"\nradius_cm = 1.5\nheight_cm = 2.0\n"
      "[[source]]\nnuclide = \"Rn-222\"\norigin = \"gas\"\n"
      "[exposure]\nconcentration_Bq_per_m3 = 500.0\ntime_h = 100.0\n";
  dir.write("cfg/chamber.toml", chamber);
  const ProgramRun run = program(dir, "expose cfg/chamber.toml --histories 20000 --out e");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(dir.read("e/exposure.json"));
  EXPECT_EQ(j["inputs"]["etching"]["law"], "table:law.csv");
  bool listed = false;
  for (const nlohmann::json& t : j["tables"]) {
    listed = listed || (t["path"] == (dir.path() / "cfg/law.csv").string() &&
                        t["sha256"] == sha256OfFile(dir.path() / "cfg/law.csv"));
  }
  EXPECT_TRUE(listed) << j["tables"].dump();
  dir.write("cfg/bad.toml", "[etching]\ntime_h = 7.0\nbulk_etch_rate_um_per_h = 1.2\nlaw = \"table:none.csv\"\n");
  const ProgramRun bad = program(dir, "expose cfg/bad.toml --out b");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("cfg/bad.toml: line 4: [etching] law: cfg/none.csv: cannot open"), std::string::npos) << bad.err;
}

struct RefusedLaw {
  const char* arguments;
  int status;
  const char* message;  // part of the one line on standard error
};

TEST(LawTableCommands, RefusesABadTableOrALawThatIsNone) {
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  dir.write("low.csv", "residual_range_um,V\n0,1\n2,0.9\n");
  const RefusedLaw cases[] = {
      {"run --law table:low.csv --energy 5 --time 7 --vb 1.2 --angle 60", 1, "low.csv: line 3, column V: \"0.9\" is below 1"},
      {"run --law table: --energy 5 --time 7 --vb 1.2 --angle 60", 1, "--law: \"table:\" names no file (table:FILE)"},
      {"run --law table:law.csv --constants 1,2,3,4,5 --energy 5 --time 7 --vb 1.2 --angle 60", 1,
       "--constants: only laws 1 and 2 take own constants"},
      {"run --law tables:law.csv --energy 5 --time 7 --vb 1.2 --angle 60", 1, "--law: \"tables:law.csv\" is not a whole number"},
      {"sweep --law table:missing.csv --energy 3,5 --time 7 --vb 1.2 --angle 60 --out s.csv", 1, "missing.csv: cannot open"},
      {"invert --law table:low.csv --major 10 --minor 8 --time 5 --vb 1.5", 1, "low.csv: line 3, column V"},
      {"invert --law table:law.csv --constants 1,2,3,4,5 --major 10 --minor 8 --time 5 --vb 1.5", 1,
       "--constants: only laws 1 and 2 take own constants"},
      {"invert --law 7 --major 10 --minor 8 --time 5 --vb 1.5", 2, "--law: not a law: 1 to 5, or table:FILE"},
  };
  for (const RefusedLaw& c : cases) {
    const ProgramRun r = program(dir, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << "\n" << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "s.csv"));
}

}  // namespace
}  // namespace korv
