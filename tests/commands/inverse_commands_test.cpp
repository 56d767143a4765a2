// `korvandelite invert` and `fit` as a user runs them: CSV in and out, and bad input files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// A small search region keeps the table quick; the cache goes to the test's folder.
ProgramRun invert(const TempDir& dir, const std::string& arguments) {
  return runProgram(dir, "", "invert --time 5 --vb 1.5 --law 1 --energy-range 1:6 --angle-range 20:90 " + arguments,
                    "env XDG_CACHE_HOME='" + dir.path().string() + "/cache'");
}

TEST(InvertCommand, WritesOneRowPerSolutionInInputOrder) {
  TempDir dir;
  // 3 MeV at 45 degrees (two branches), an opening nothing makes and a noisy negative depth,
  // each with the lab's own track id and sample name.
  dir.write("tracks.csv",
            "track,sample,major_axis_um,minor_axis_um,depth_um,chi2\n"
            "7,\"A, left\",15.573205,10.331952,,x\n8,B,40,35,,\n9,C,15.6,10.3,-0.4,\n");
  const ProgramRun run = invert(dir, "--measurements tracks.csv --out results.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "korvandelite invert: note: 1 of 3 rows could not be inverted (the reason column says why; --strict "
            "refuses the file instead)\n");
  std::istringstream rows(dir.read("results.csv"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(rows, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  // The input's columns follow the results' (one named like a result column is input_NAME).
  EXPECT_EQ(lines[0], "index,branch,energy_MeV,angle_deg,energy_sigma_MeV,angle_sigma_deg,correlation,"
                      "energy_lower_MeV,energy_upper_MeV,angle_lower_deg,angle_upper_deg,model_major_axis_um,"
                      "model_minor_axis_um,model_depth_um,chi2,at_bound,reason,track,sample,major_axis_um,"
                      "minor_axis_um,depth_um,input_chi2");
  EXPECT_EQ(lines[1].substr(0, 4), "0,0,");
  EXPECT_EQ(lines[2].substr(0, 4), "0,1,");
  for (int k : {1, 2}) {
    EXPECT_TRUE(lines[k].ends_with(",0,,7,\"A, left\",15.573205,10.331952,,x")) << lines[k];
  }
  EXPECT_EQ(lines[3].substr(0, 42), "1,,,,,,,,,,,,,,,,no solution; nearest chi2");
  EXPECT_TRUE(lines[3].ends_with(",8,B,40,35,,")) << lines[3];
  EXPECT_EQ(lines[4], "2,,,,,,,,,,,,,,,,\"tracks.csv: row 4, column depth_um: -0.4 is not above 0\",9,C,15.6,10.3,-0.4,");
  // The correlation of the JSON is a column too.
  const nlohmann::json one = nlohmann::json::parse(invert(dir, "--major 15.573205 --minor 10.331952 --json").out);
  std::istringstream second(lines[2]);
  std::vector<std::string> fields;
  for (std::string f; std::getline(second, f, ',');) fields.push_back(f);
  EXPECT_NEAR(std::stod(fields[6]), one["solutions"][1]["correlation"].get<double>(), 1e-6);
  // --strict: the bad row refuses the file, and nothing is written.
  const ProgramRun strict = invert(dir, "--measurements tracks.csv --out strict.csv --strict");
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "korvandelite invert: tracks.csv: row 4, column depth_um: -0.4 is not above 0\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "strict.csv"));
  // How it was made, beside it.
  const nlohmann::json made = nlohmann::json::parse(dir.read("results.csv.json"));
  EXPECT_EQ(made["inputs"]["law"], 1);
  EXPECT_EQ(made["range_tables"][0]["sha256"].get<std::string>().size(), 64u);
  // The same input gives the same bytes, from the cache too.
  const std::string first = dir.read("results.csv");
  ASSERT_EQ(invert(dir, "--measurements tracks.csv --out results.csv").status, 0);
  EXPECT_EQ(dir.read("results.csv"), first);
}

// A spreadsheet saved with semicolons and decimal commas (and a byte-order mark) gives the
// plain file's results, and standard error says how it was read.
TEST(InvertCommand, ReadsASemicolonFileWithDecimalCommas) {
  TempDir dir;
  dir.write("plain.csv", "major_axis_um,minor_axis_um\n15.573205,10.331952\n");
  dir.write("excel.csv", "\xEF\xBB\xBFmajor_axis_um;minor_axis_um\r\n15,573205;10,331952\r\n");
  const ProgramRun plain = invert(dir, "--measurements plain.csv --out plain_results.csv");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const ProgramRun excel = invert(dir, "--measurements excel.csv --out excel_results.csv");
  ASSERT_EQ(excel.status, 0) << excel.err;
  EXPECT_EQ(dir.read("excel_results.csv"), dir.read("plain_results.csv"));
  EXPECT_EQ(excel.err,
            "korvandelite invert: note: excel.csv: the fields are separated by semicolons, not commas; read so\n"
            "korvandelite invert: note: excel.csv: numbers with a decimal comma (15,6) read as 15.6\n");
}

TEST(InvertCommand, GivesEveryBranchOfOneTrackAsJson) {
  TempDir dir;
  // `run` gives 15.573205 x 10.331952 um for 3 MeV at 45 degrees.
  const ProgramRun run = invert(dir, "--major 15.573205 --minor 10.331952 --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["program"], "korvandelite");
  ASSERT_EQ(j["solutions"].size(), 2u);
  const nlohmann::json& s = j["solutions"][1];
  EXPECT_NEAR(s["energy_MeV"].get<double>(), 3, 0.01);
  EXPECT_NEAR(s["angle_deg"].get<double>(), 45, 0.1);
  for (const char* key : {"energy_sigma_MeV", "angle_sigma_deg", "correlation", "energy_lower_MeV", "energy_upper_MeV",
                          "angle_lower_deg", "angle_upper_deg", "at_bound", "notes", "major_axis_um", "minor_axis_um",
                          "depth_um", "chi2"}) {
    EXPECT_TRUE(s.contains(key)) << key;
  }
  EXPECT_EQ(j["inputs"]["major_axis_um"], 15.573205);
  EXPECT_FALSE(j.contains("nearest"));
  // Nothing fits: an empty list and the nearest point.
  const nlohmann::json none = nlohmann::json::parse(invert(dir, "--major 40 --minor 35 --json").out);
  EXPECT_TRUE(none["solutions"].empty());
  EXPECT_GT(none["nearest"]["chi2"].get<double>(), 9);
}

TEST(InvertCommand, TakesAMinorAxisAboveTheMajorAsTheMeasurementItIs) {
  TempDir dir;
  // 5 MeV at 90 degrees opens 9.295004 um round: noise makes either axis the larger.
  struct Case {
    const char* minor;
    bool noted;  // beyond the major by more than 3 sigma (0.42 um)
  };
  for (const Case& k : {Case{"9.4", false}, Case{"9.8", true}}) {
    SCOPED_TRACE(k.minor);
    const ProgramRun run = invert(dir, std::string("--major 9.295004 --minor ") + k.minor + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    // Beyond 3 sigma chi2 exceeds 9 at any angle: nothing fits, and the nearest point is given.
    EXPECT_EQ(j["solutions"].empty(), k.noted);
    EXPECT_EQ(j.contains("nearest"), k.noted);
    EXPECT_EQ(j["notes"].size(), k.noted ? 1u : 0u);
    if (k.noted) {
      EXPECT_EQ(j["notes"][0], "the minor axis exceeds the major axis by more than 3 sigma");
    }
  }
}

// Most publications give the depth below the original surface; the program compares the
// depth below the post-etched one. Either is taken, converted with the removed layer
// (1.5 um/h x 5 h = 7.5 um), and a minor axis left out is not measured.
TEST(InvertCommand, TakesTheDepthBelowTheOriginalSurfaceAndAMissingMinorAxis) {
  TempDir dir;
  // 3 MeV at 45 degrees: 15.573205 x 10.331952 um, depth 6.9 um below the etched surface.
  const auto solutions = [&](const std::string& options) {
    const ProgramRun run = invert(dir, "--major 15.573205 " + options + " --json");
    EXPECT_EQ(run.status, 0) << options << ": " << run.err;
    return nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
  };
  const nlohmann::json below = solutions("--minor 10.331952 --depth 6.9");
  const nlohmann::json original = solutions("--minor 10.331952 --depth-below-original 14.4");
  ASSERT_EQ(below["solutions"].size(), 1u);
  ASSERT_EQ(original["solutions"].size(), 1u);
  EXPECT_NEAR(original["solutions"][0]["energy_MeV"].get<double>(), below["solutions"][0]["energy_MeV"].get<double>(), 1e-9);
  EXPECT_EQ(original["inputs"]["depth_below_original_surface_um"], 14.4);
  EXPECT_NEAR(original["inputs"]["depth_um"].get<double>(), 6.9, 1e-12);
  // Only the major axis: the inputs say the minor was not given, and its branches still fit.
  const nlohmann::json major = solutions("--depth 6.9");
  EXPECT_TRUE(major["inputs"]["minor_axis_um"].is_null());
  ASSERT_FALSE(major["solutions"].empty());
  EXPECT_LT(major["solutions"][0]["chi2"].get<double>(), 1);
  // Both depths, or a depth within the removed layer: one line, status 1.
  struct Case {
    const char* options;
    const char* message;
  };
  for (const Case& k : {Case{"--minor 10.3 --depth 6.9 --depth-below-original 14.4",
                             "--depth-below-original: not with --depth"},
                        Case{"--minor 10.3 --depth-below-original 7",
                             "--depth-below-original: 7 um below the original surface lies within the removed layer of 7.5 um"}}) {
    const ProgramRun run = invert(dir, std::string("--major 15.573205 ") + k.options);
    EXPECT_EQ(run.status, 1) << k.options;
    EXPECT_NE(run.err.find(k.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(InvertCommand, RefusesAMeasurementWhoseChi2CannotBeComputed) {
  TempDir dir;
  for (const char* options : {"--major 9.3 --minor 9.2 --sigma 1e-300", "--major 1e200 --minor 9.2",
                              "--major 9.3 --minor 9.2 --sigma 1e300"}) {
    SCOPED_TRACE(options);
    const ProgramRun run = invert(dir, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--major: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("chi2 cannot be computed"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(InvertCommand, RefusesBadFilesWithOneLineAndWritesNothing) {
  struct Case {
    const char* what;
    const char* csv;
    const char* extra;     // further options
    const char* message;   // what the line must hold
  };
  const Case cases[] = {
      {"a missing column", "major_axis_um\n12\n", "", "tracks.csv: row 1, column minor_axis_um: the column is missing"},
      {"a non-number, strict", "major_axis_um,minor_axis_um\n12,10\n12,ten\n", "--strict",
       "tracks.csv: row 3, column minor_axis_um: \"ten\" is not a number"},
      {"a negative axis", "major_axis_um,minor_axis_um\n-12,10\n", "",
       "tracks.csv: row 2, column major_axis_um: -12 is not above 0"},
      {"a zero axis", "major_axis_um,minor_axis_um\n12,0\n", "", "tracks.csv: row 2, column minor_axis_um: 0 is not above 0"},
      {"a sigma too small for chi2", "major_axis_um,minor_axis_um,sigma_minor_um\n12,10,1e-300\n", "",
       "tracks.csv: row 2, column minor_axis_um: 10 um with sigma 1e-300 um: chi2 cannot be computed"},
      {"an axis too large for chi2", "major_axis_um,minor_axis_um\n1e200,10\n", "",
       "tracks.csv: row 2, column major_axis_um: 1e+200 um with sigma 0.1 um: chi2 cannot be computed"},
      {"a sigma too large for chi2", "major_axis_um,minor_axis_um\n12,10\n", "--sigma 1e300",
       "tracks.csv: row 2, column major_axis_um: 12 um with sigma 1e+300 um: chi2 cannot be computed"},
      {"an empty file", "", "", "tracks.csv: row 1: the file is empty"},
      {"a header alone", "major_axis_um,minor_axis_um\n", "", "tracks.csv: row 2: no measurements"},
      {"a bad sigma", "major_axis_um,minor_axis_um,sigma_major_um\n12,10,x\n", "",
       "tracks.csv: row 2, column sigma_major_um: \"x\" is not a number"},
      {"too few constants", "major_axis_um,minor_axis_um\n12,10\n", "--constants 1,2,3",
       "--constants: law 1 takes 5 constants, not 3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.write("tracks.csv", k.csv);
    const ProgramRun run = invert(dir, std::string("--measurements tracks.csv --out results.csv ") + k.extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(k.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.csv.json"));
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(FitCommand, ReportsConstantsResidualsAndTheLaw) {
  TempDir dir;
  // Tracks of law 1 with its default constants, as `run` gives them: the fit starts there.
  dir.write("cal.csv",
            "energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,minor_axis_um\n"
            "3,45,5,1.5,15.573205,10.331952\n4,60,5,1.5,11.641923,9.7526455\n"
            "5,90,5,1.5,9.295004,9.295004\n2,70,5,1.5,13.134104,12.435475\n");
  const ProgramRun run = runProgram(dir, "", "fit --law 1 --measurements cal.csv --out res.csv --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["law"], 1);
  ASSERT_EQ(j["constants"].size(), 5u);
  EXPECT_LT(j["chi2_per_dof"].get<double>(), 0.01);
  ASSERT_EQ(j["residuals"].size(), 4u);
  EXPECT_LT(std::abs(j["residuals"][0]["major_residual_um"].get<double>()), 0.01);
  // V(y) from 0 to the 5 MeV range.
  EXPECT_EQ(j["law_table"].front()["y_um"], 0.0);
  EXPECT_GT(j["law_table"].back()["y_um"].get<double>(), 20);
  // The global search: its local runs and the other minima within chi2 + 4 of the best.
  EXPECT_GT(j["local_runs"].get<int>(), 1);
  EXPECT_EQ(j["other_minima_delta_chi2"], 4.0);
  ASSERT_TRUE(j["other_minima"].is_array());
  for (const nlohmann::json& m : j["other_minima"]) {
    EXPECT_EQ(m["constants"].size(), 5u);
    EXPECT_LE(m["chi2"].get<double>(), j["chi2"].get<double>() + 4);
    EXPECT_TRUE(m["law_differs"].is_boolean());
  }
  EXPECT_TRUE(j["minima_laws_differ"].is_boolean());
  std::istringstream rows(dir.read("res.csv"));
  std::string header;
  std::getline(rows, header);
  EXPECT_EQ(header.substr(0, 56), "index,energy_MeV,angle_deg,developed,major_measured_um,m");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "res.csv.json"));
}

TEST(FitCommand, RefusesBadFilesWithOneLine) {
  const char* header = "energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,minor_axis_um\n";
  struct Case {
    const char* what;
    std::string csv;
    const char* extra;
    const char* message;
  };
  const Case cases[] = {
      {"a missing column", "energy_MeV,angle_deg\n3,45\n", "", "row 1, column etch_time_h: the column is missing"},
      {"a non-number", std::string(header) + "3,45,5,1.5,15.5,abc\n", "", "row 2, column minor_axis_um: \"abc\" is not a number"},
      {"a sigma chi2 cannot take", std::string(header) + "3,45,5,1.5,15.5,10.3\n", "--sigma 1e-300",
       "row 2, column major_axis_um: 15.5 um with sigma 1e-300 um: chi2 cannot be computed"},
      {"a start no track develops with", std::string(header) + "3,45,5,1.5,15.5,10.3\n", "--start 0,0,0,0,0.001",
       "--start: this law cannot etch a track"},
      {"a law without constants alone", std::string(header) + "3,45,5,1.5,15.5,10.3\n", "--law 3",
       "--law: law 3 has no constants to fit: add --fit-vb"},
      {"held constants without the rate", std::string(header) + "3,45,5,1.5,15.5,10.3\n", "--constants 9,5,0.3,0.05,0.7",
       "--constants: held constants leave only the bulk etch rate: add --fit-vb"},
      {"an empty file", "", "", "cal.csv: row 1: the file is empty"},
      {"a start of the wrong count", std::string(header) + "3,45,5,1.5,15.5,10.3\n", "--start 1,2,3,4",
       "--start: law 1 takes 5 constants, not 4"},
      // Law 2 with A1 below A2 runs below 1: once, its fit printed constants run refuses.
      {"a start law 2 cannot etch with", std::string(header) + "3,45,5,1.5,15.5,10.3\n",
       "--law 2 --start 0.05,0.5,1.0,1.2", "--start: this law cannot etch a track"},
      {"a depth in both columns", "energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,minor_axis_um,"
       "depth_um,depth_below_original_surface_um\n3,45,5,1.5,15.5,10.3,6.9,14.4\n", "",
       "row 2, column depth_below_original_surface_um: give the depth in one column, not both"},
      {"a depth within the removed layer", "energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,"
       "minor_axis_um,depth_below_original_surface_um\n3,45,5,1.5,15.5,10.3,7\n", "",
       "lies within the removed layer of 7.5 um"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.write("cal.csv", k.csv);
    const std::string law = std::string(k.extra).find("--law") == std::string::npos ? "--law 1 " : "";
    const ProgramRun run = runProgram(dir, "", "fit " + law + "--measurements cal.csv --out res.csv " + k.extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(k.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "res.csv"));
  }
}

// Law 4 has no constants: the bulk rate is fitted alone. Axes far below any the rate can
// make stop it at its lowest bound, which the results mark; a minor axis left empty is not
// counted, and a depth below the original surface is compared less the removed layer.
TEST(FitCommand, FitsTheRateAloneMarksABoundAndCountsOnlyWhatWasMeasured) {
  TempDir dir;
  const char* header = "energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,minor_axis_um";
  // Both at 90 degrees: at 60 the minor axis of so shallow a track vanishes near 0.011 um/h,
  // which reproduces a 0.01 um minor axis better than the bound does.
  dir.write("tiny.csv", std::string(header) + "\n4,90,5,1.5,0.01,0.01\n5,90,5,1.5,0.01,0.01\n");
  // With --profile its interval is one-sided: from the bound to where chi2 rises by 1.
  const ProgramRun tiny = runProgram(dir, "", "fit --law 4 --fit-vb --profile --measurements tiny.csv --json");
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  const nlohmann::json t = nlohmann::json::parse(tiny.out);
  EXPECT_TRUE(t["bulk_etch_rate_at_bound"].get<bool>());
  EXPECT_EQ(t["bulk_etch_rate_um_per_h"], 0.01);
  EXPECT_TRUE(t["constants"].empty());
  EXPECT_TRUE(t["constants_lower"].empty() && t["constants_upper"].empty());
  EXPECT_EQ(t["bulk_etch_rate_lower_um_per_h"], 0.01);
  EXPECT_GT(t["bulk_etch_rate_upper_um_per_h"].get<double>(), 0.01);
  const ProgramRun text = runProgram(dir, "", "fit --law 4 --fit-vb --measurements tiny.csv");
  EXPECT_NE(text.out.find("note: the bulk etch rate lies at its bound: its uncertainty describes only the inner side"),
            std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nglobal search: "), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("intervals from the profile"), std::string::npos) << text.out;
  const ProgramRun profiled = runProgram(dir, "", "fit --law 4 --fit-vb --profile --measurements tiny.csv");
  EXPECT_NE(profiled.out.find("intervals from the profile of chi2 (where it rises by 1 above its least):\n"
                              "  bulk etch rate: 0.01 (at its bound) to "),
            std::string::npos) << profiled.out;

  // 4 MeV at 90 degrees, law 4, 1.6 um/h for 3 h: removed layer 4.8 um; the rows guess
  // 1.3 um/h, so the removed layer follows the rate as it is fitted.
  const ProgramRun made = runProgram(dir, "", "run --law 4 --energy 4 --time 3 --vb 1.6 --angle 90 --planes 10 --points 20 --fineness 3");
  ASSERT_EQ(made.status, 0) << made.err;
  const auto value = [&](const std::string& name) {
    const size_t at = made.out.find(name + "=");
    return std::stod(made.out.substr(at + name.size() + 1));
  };
  const double major = value("major_um"), depth = value("depth_um");
  std::ostringstream csv;
  csv.precision(9);
  csv << header << ",depth_below_original_surface_um\n"
      << "4,90,3,1.3," << major << ",," << depth + 4.8 << "\n"
      << "4,90,3,1.3," << major << "," << major << ",\n";
  dir.write("cal.csv", csv.str());
  const ProgramRun run = runProgram(dir, "", "fit --law 4 --fit-vb --measurements cal.csv --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_NEAR(j["bulk_etch_rate_um_per_h"].get<double>(), 1.6, 0.01);
  EXPECT_FALSE(j["bulk_etch_rate_at_bound"].get<bool>());
  // Four values measured (two majors, the second row's minor, the first row's depth) less
  // the one fitted: 3 degrees of freedom.
  EXPECT_NEAR(j["chi2"].get<double>() / j["chi2_per_dof"].get<double>(), 3, 1e-9) << run.out;
  EXPECT_FALSE(j["residuals"][0].contains("minor_measured_um"));
  // The depth compared is the one below the etched surface with the fitted rate's removed layer.
  EXPECT_NEAR(j["residuals"][0]["depth_measured_um"].get<double>(), depth, 0.05);
}

}  // namespace
}  // namespace korv
