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

// Runs the program with nothing typed on standard input. The cache folder is set inside the test's
// own folder, so no test reads a cache left by another or writes into the user's. The path stands
// in single quotes so that blanks in it survive the shell.
ProgramRun program(const TempDir& dir, const std::string& arguments) {
  return runProgram(dir, "", arguments, "env XDG_CACHE_HOME='" + dir.path().string() + "/cache'");
}

// The law tables a record lists: one, the file given, with the digest of its bytes.
void expectLawTable(const nlohmann::json& tables, const TempDir& dir) {
  // A failed ASSERT leaves only this helper, not the test that called it. These two guard the
  // index 0 below.
  ASSERT_TRUE(tables.is_array());
  ASSERT_EQ(tables.size(), 1u);
  // The record holds the folder's path joined with the file name, while the callers check that
  // inputs.law keeps the text as it was typed, table:law.csv.
  EXPECT_EQ(tables[0]["path"], (dir.path() / "law.csv").string());
  // The digest is taken from the file at the time of this check, so a test must not rewrite
  // law.csv between the program run and this call.
  EXPECT_EQ(tables[0]["sha256"], sha256OfFile(dir.path() / "law.csv"));
}

TEST(LawTableCommands, RunAndSweepRecordTheTableWithItsDigest) {
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  const ProgramRun run = program(dir, "run --law table:law.csv --energy 5 --time 7 --vb 1.2 --angle 60 --pictures none --out r");
  ASSERT_EQ(run.status, 0) << run.err;
  // The same track with the built-in law 1 is the counterpart: it shows that the table entry comes
  // from the table law and not from every run.
  const ProgramRun law1 = program(dir, "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --pictures none --out l");
  ASSERT_EQ(law1.status, 0) << law1.err;
  EXPECT_EQ(run.out.substr(0, 7), "flag=1 ");
  const nlohmann::json j = nlohmann::json::parse(dir.read("r/korvandelite-run.json"));
  EXPECT_EQ(j["inputs"]["law"], "table:law.csv");
  expectLawTable(j["law_tables"], dir);
  // With a numbered law the key is absent altogether; an empty list would fail here.
  EXPECT_FALSE(nlohmann::json::parse(dir.read("l/korvandelite-run.json")).contains("law_tables"));

  // A sweep has no output folder of its own: its record is written beside the CSV, under the CSV's
  // name with .json added.
  const ProgramRun sweep = program(dir, "sweep --law table:law.csv --energy 3,5 --time 7 --vb 1.2 --angle 60 --out s.csv");
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const nlohmann::json s = nlohmann::json::parse(dir.read("s.csv.json"));
  EXPECT_EQ(s["inputs"]["law"], "table:law.csv");
  expectLawTable(s["law_tables"], dir);
}

// A round trip: run computes the axes of a known particle, and invert must find that particle
// again from the axes alone. Table, etching time and bulk etch rate have to be the same in all the
// calls, and the energy and angle ranges have to enclose 4 MeV and 60 degrees.
TEST(LawTableCommands, InvertFindsTheRunsParticleAndRecordsTheTable) {
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  const ProgramRun run = program(dir, "run --law table:law.csv --energy 4 --time 5 --vb 1.5 --angle 60 --fineness 3 "
                                      "--pictures none --json --out r");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json track = nlohmann::json::parse(run.out);
  // dump() writes a number with enough digits to read back the same double, so no rounding comes
  // between the run's axes and the measurement given to invert.
  const std::string measured = "major_axis_um,minor_axis_um\n" + track["major_axis_um"].dump() + "," +
                               track["minor_axis_um"].dump() + "\n";
  dir.write("m.csv", measured);
  const ProgramRun inv = program(dir, "invert --law table:law.csv --time 5 --vb 1.5 --energy-range 3:5 "
                                      "--angle-range 40:80 --measurements m.csv --out out.csv");
  ASSERT_EQ(inv.status, 0) << inv.err;
  const std::string rows = dir.read("out.csv");
  // The line break in front ties the match to the start of a row, so the same characters in the
  // middle of a line do not count. It also rules out the first line of the file.
  EXPECT_NE(rows.find("\n0,0,"), std::string::npos) << rows;
  const nlohmann::json side = nlohmann::json::parse(dir.read("out.csv.json"));
  EXPECT_EQ(side["inputs"]["law"], "table:law.csv");
  expectLawTable(side["law_tables"], dir);
  // The particle: 4 MeV at 60 degrees, within the 68 % bounds of a branch.
  const ProgramRun one = program(dir, "invert --law table:law.csv --time 5 --vb 1.5 --energy-range 3:5 --angle-range 40:80 "
                                      "--major " + track["major_axis_um"].dump() + " --minor " +
                                      track["minor_axis_um"].dump() + " --json");
  ASSERT_EQ(one.status, 0) << one.err;
  // The same measurement, given by --major and --minor instead of a file, returns its branches as
  // a JSON list, which can be searched without knowing the CSV's columns.
  const nlohmann::json solutions = nlohmann::json::parse(one.out)["solutions"];
  bool found = false;
  for (const nlohmann::json& s : solutions) {
    // All four bounds must hold in the same branch. Bounds of 3.9 to 4.1 MeV with 58 to 61 degrees
    // would pass; one branch holding the energy and another holding the angle would not.
    found = found || (s["energy_lower_MeV"] <= 4.0 && s["energy_upper_MeV"] >= 4.0 && s["angle_lower_deg"] <= 60.0 &&
                      s["angle_upper_deg"] >= 60.0);
  }
  EXPECT_TRUE(found) << one.out;
}

TEST(LawTableCommands, ExposeTakesTheTableBesideItsConfiguration) {
  TempDir dir;
  // The table lies only in cfg, while the program is given cfg/chamber.toml. The law's
  // "table:law.csv" can therefore be found only if it is looked up from the configuration's
  // folder.
  std::filesystem::create_directories(dir.path() / "cfg");
  dir.write("cfg/law.csv", kLaw1Rows);
  const std::string chamber =
      "[etching]\ntime_h = 7.0\nbulk_etch_rate_um_per_h = 1.2\nlaw = \"table:law.csv\"\n"
      // Every alpha counted: no forward table to build (the table law's tracks are invert's).
      "[counting]\nrule = \"all\"\n"
      "[geometry]\nkind = \"cylinder\"\nradius_cm = 1.5\nheight_cm = 2.0\n"
      "[[source]]\nnuclide = \"Rn-222\"\norigin = \"gas\"\n"
      "[exposure]\nconcentration_Bq_per_m3 = 500.0\ntime_h = 100.0\n";
  dir.write("cfg/chamber.toml", chamber);
  const ProgramRun run = program(dir, "expose cfg/chamber.toml --histories 20000 --out e");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(dir.read("e/exposure.json"));
  EXPECT_EQ(j["inputs"]["etching"]["law"], "table:law.csv");
  // The list is searched rather than indexed, so other tables may stand in it in any order. Path
  // and digest must match in one and the same entry.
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

// 4 MeV at 90 degrees, 1.73 um/h: an opening radius of 2.8 +- 0.3 um after 3 h and
// 6.8 +- 0.3 um after 6 h (both axes the diameter), which law 1 and law 2 do not reproduce.
const char* const kPublishedOpenings =
    "energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,minor_axis_um,sigma_major_um,sigma_minor_um\n"
    "4,90,3,1.73,5.6,5.6,0.6,0.6\n4,90,6,1.73,13.6,13.6,0.6,0.6\n";

TEST(LawTableCommands, FitWritesATableThatRunTakes) {
  // One opening and two nodes keep the fit short (the published case's fit itself:
  // inversion/law_table_fit_test).
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  const std::string openings = kPublishedOpenings;
  // Cuts the text where the 6 h row begins. The header and the 3 h row remain, with the line break
  // that ends them.
  dir.write("openings.csv", openings.substr(0, openings.rfind("4,90,6")));
  const ProgramRun fit = program(dir, "fit --law table:law.csv --table-nodes 0,30 --measurements openings.csv "
                                      "--table-out fitted.csv --out residuals.csv --json");
  ASSERT_EQ(fit.status, 0) << fit.err;
  const nlohmann::json j = nlohmann::json::parse(fit.out);
  EXPECT_EQ(j["law"], "table:law.csv");
  // One fitted value per node: the nodes 0 and 30 give two, whatever the number of rows in the
  // starting table.
  EXPECT_EQ(j["values"], 2);
  for (const char* key : {"smoothness", "penalty", "chi2", "effective_parameters", "dof", "chi2_per_dof", "residuals"}) {
    EXPECT_TRUE(j.contains(key)) << key;
  }
  ASSERT_EQ(j["table"].size(), 2u);
  for (const nlohmann::json& row : j["table"]) {
    // A fitted V may not fall below 1, the same limit at which a table read from a file is refused
    // (see low.csv in the refusal test). Otherwise fit could write a table that run does not take.
    EXPECT_GE(row["V"].get<double>(), 1.0);
    // One opening (its two axes one diameter) fixes one number of two: no sigma is given.
    EXPECT_TRUE(row["V_sigma"].is_null());
  }
  // The fitted table is a law table: run gives the fit's own axis with it.
  EXPECT_EQ(dir.read("fitted.csv").substr(0, 20), "residual_range_um,V\n");
  // Both records name law.csv, the table the fit started from, and not fitted.csv, which is its
  // result.
  expectLawTable(nlohmann::json::parse(dir.read("fitted.csv.json"))["law_tables"], dir);
  expectLawTable(nlohmann::json::parse(dir.read("residuals.csv.json"))["law_tables"], dir);
  // Energy, angle, time and bulk etch rate repeat the one row left in openings.csv. They must
  // change together with it, or the two axes compared below belong to different tracks.
  const ProgramRun run = program(dir, "run --law table:fitted.csv --energy 4 --time 3 --vb 1.73 --angle 90 --fineness 3 "
                                      "--planes 2 --points 2 --pictures none --json --out r");
  ASSERT_EQ(run.status, 0) << run.err;
  const double fitted = j["residuals"][0]["major_fitted_um"].get<double>();
  // The fitted table goes through a text file on its way to run, so the axes are compared within
  // 1e-5 um and not for equality.
  EXPECT_NEAR(nlohmann::json::parse(run.out)["major_axis_um"].get<double>(), fitted, 1e-5);
}

TEST(LawTableCommands, ImageTakesTheTableToo) {
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  const ProgramRun image = program(dir, "image --density-per-cm2 20000 --energy 4 --angle 60 --law table:law.csv "
                                        "--time 6 --vb 1.34 --out img");
  ASSERT_EQ(image.status, 0) << image.err;
  // The image command keeps its record inside the output folder, as images.json, with the same
  // law_tables list as run and sweep.
  const nlohmann::json j = nlohmann::json::parse(dir.read("img/images.json"));
  EXPECT_EQ(j["inputs"]["law"], "table:law.csv");
  expectLawTable(j["law_tables"], dir);
}

// One refused command line: the exit status and a piece of the message are checked for each.
struct RefusedLaw {
  const char* arguments;
  int status;
  const char* message;  // part of the one line on standard error
};

TEST(LawTableCommands, RefusesABadTableOrALawThatIsNone) {
  TempDir dir;
  dir.write("law.csv", kLaw1Rows);
  dir.write("low.csv", "residual_range_um,V\n0,1\n2,0.9\n");
  // A readable measurement file, so that the fit cases are refused for their law or option and not
  // for missing openings.
  dir.write("openings.csv", kPublishedOpenings);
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
      {"fit --law 1 --table-nodes 0,5 --measurements openings.csv", 1, "--table-nodes: only with --law table:FILE"},
      {"fit --law 1 --smoothness 3 --measurements openings.csv", 1, "--smoothness: only with --law table:FILE"},
      {"fit --law table:law.csv --table-nodes 5,2 --measurements openings.csv", 1,
       "--table-nodes: 2 does not rise above the node before"},
      {"fit --law table:law.csv --table-nodes 5 --measurements openings.csv", 1,
       "--table-nodes: at least two residual ranges are needed"},
      {"fit --law table:law.csv --table-nodes 0,x --measurements openings.csv", 1, "--table-nodes: \"x\" is not a number"},
      {"fit --law table:law.csv --smoothness -1 --measurements openings.csv", 1,
       "--smoothness: not a finite number of 0 or more"},
      {"fit --law table:law.csv --start 1,2,3,4,5 --measurements openings.csv", 1,
       "--start: not with --law table:FILE (the table's rows are the start)"},
      {"fit --law table:law.csv --profile --measurements openings.csv", 1,
       "--profile: not with --law table:FILE (its values have their sigma)"},
      {"fit --law table:low.csv --measurements openings.csv", 1, "low.csv: line 3, column V"},
  };
  // The cases share one folder. This works because each of them is meant to stop before it writes
  // anything.
  for (const RefusedLaw& c : cases) {
    const ProgramRun r = program(dir, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    // Exactly one line break means one finished line: a second message, a usage text or a missing
    // break at the end would all fail.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << "\n" << r.err;
  }
  // The sweep over missing.csv names s.csv as its output. The refusal has to come before that file
  // is created, so not even an empty one is left.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "s.csv"));
}

}  // namespace
}  // namespace korv
