// Reading an exposure's configuration: what it takes, its defaults, and every bad file with its message.
#include "exposure/exposure_file.h"

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

// The macro must expand to a quoted string, since the compiler joins it with the literal beside
// it.
const std::filesystem::path kData = KORVANDELITE_TEST_SOURCE_DIR "/data";

// The bad TOML files below are edits of this text, so its line numbers are part of their expected
// messages: a line added here moves every number after it.
const std::string kGood =
    "[etching]\n"                       // line 1
    "time_h = 7.0\n"                    // 2
    "bulk_etch_rate_um_per_h = 1.2\n"   // 3
    "[geometry]\n"                      // 4
    "kind = \"cylinder\"\n"             // 5
    "radius_cm = 3.0\n"                 // 6
    "height_cm = 4.0\n"                 // 7
    "[[source]]\n"                      // 8
    "nuclide = \"Rn-222\"\n"            // 9
    "origin = \"gas\"\n"                // 10
    "[exposure]\n"                      // 11
    "concentration_Bq_per_m3 = 1000.0\n"  // 12
    "time_h = 720\n";                   // 13

// Changes the first occurrence only, in a copy, so the shared text stays whole. A from that is not
// there throws; otherwise a later edit of kGood could leave a case running on the unchanged file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from);
  return text.replace(at, from.size(), to);
}

// Catches RunError alone; any other exception escapes and fails the test that called.
std::string messageOf(const std::string& text) {
  try {
    readExposureText(text, "x.toml", ".", kData);
  } catch (const RunError& e) {
    return e.what();
  }
  // Matches no expected message, so a bad file that is taken shows up as a mismatch.
  return "(accepted)";
}

TEST(ExposureFile, TakesTheKeysAndGivesTheDefaults) {
  const ExposureConfig c = readExposureText(kGood, "x.toml", ".", kData);
  // kGood has no [detector], [counting] or [air] table and no law key, so the values from here to
  // the pressure are defaults.
  EXPECT_EQ(c.material, 'C');
  EXPECT_EQ(c.faceWidth, 1.0);
  EXPECT_EQ(c.law, 1);
  EXPECT_EQ(c.rule, CountingRule::kDeveloped);
  EXPECT_EQ(c.temperature, 20.0);
  EXPECT_EQ(c.pressure, 101.325);
  EXPECT_EQ(c.geometry, GeometryKind::kCylinder);
  ASSERT_EQ(c.sources.size(), 1u);
  // The text names only Rn-222; the energy comes from the nuclide's entry.
  EXPECT_EQ(c.sources[0].lines[0].energy, 5.4895);
  EXPECT_EQ(c.sources[0].activityRatio, 1.0);
  EXPECT_EQ(c.exposureTime, 720.0);  // a whole number where a number is wanted
}

TEST(ExposureFile, ReadsTheShippedEmittersWithSeveralLines) {
  const ExposureConfig c = readExposureText(replaced(kGood, "Rn-222", "Am-241"), "x.toml", ".", kData);
  ASSERT_EQ(c.sources[0].lines.size(), 3u);
  EXPECT_EQ(c.sources[0].lines[0].energy, 5.48556);
  EXPECT_EQ(c.sources[0].lines[0].yield, 0.848);
  // halfLife is in seconds: 432.6 years of 365.25 days are about 1.365e10 s. The tolerance is in
  // years and absorbs the rounding of the conversion.
  EXPECT_NEAR(c.sources[0].halfLife / (365.25 * 86400), 432.6, 1e-9);
}

TEST(ExposureFile, RefusesEachBadFileWithOneLineNamingTheKey) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {replaced(kGood, "time_h = 7.0\n", "time_h = 7.0\ntime_hours = 2\n"),
       "x.toml: line 3: [etching] time_hours: unknown key (known: bulk_etch_rate_um_per_h, constants, law, time_h)"},
      {replaced(kGood, "time_h = 7.0\n", ""), "x.toml: [etching] time_h: missing"},
      {replaced(kGood, "time_h = 7.0", "time_h = \"7\""), "x.toml: line 2: [etching] time_h: \"7\" is a string, not a number"},
      {replaced(kGood, "time_h = 7.0", "time_h = -1.0"), "x.toml: line 2: [etching] time_h: -1 is not above 0"},
      {replaced(kGood, "radius_cm = 3.0", "radius_cm = 0.5"),
       "x.toml: line 6: [geometry] radius_cm: 0.5 cm is smaller than the half diagonal 0.707107 cm of the detector's face, "
       "which lies on the bottom"},
      {replaced(kGood, "kind = \"cylinder\"", "kind = \"sphere\""),
       "x.toml: line 5: [geometry] kind: \"sphere\" is not one of \"half-space\", \"cylinder\", \"point-source\""},
      {replaced(kGood, "Rn-222", "Rn-219"),
       "x.toml: line 9: [source 1] nuclide: \"Rn-219\" is not a shipped emitter (Am-241, Bi-212, Po-210, Po-212, Po-214, "
       "Po-216, Po-218, Rn-220, Rn-222; or give energy_MeV)"},
      {replaced(kGood, "origin = \"gas\"", "origin = \"point\""),
       "x.toml: line 10: [source 1] origin: \"point\" needs kind = \"point-source\""},
      {replaced(kGood, "origin = \"gas\"", "origin = \"walls\""),
       "x.toml: [source 1] surface_activity_per_concentration_cm: missing"},
      {replaced(kGood, "[exposure]\nconcentration_Bq_per_m3 = 1000.0\n", "[exposure]\n"),
       "x.toml: [exposure] concentration_Bq_per_m3: missing"},
      {replaced(kGood, "bulk_etch_rate_um_per_h = 1.2\n", "bulk_etch_rate_um_per_h = 1.2\nlaw = 9\n"),
       "x.toml: line 4: [etching] law: 9 is not 1 to 5"},
      {replaced(kGood, "bulk_etch_rate_um_per_h = 1.2\n", "bulk_etch_rate_um_per_h = 1.2\nconstants = [1.0, 2.0]\n"),
       "x.toml: line 4: [etching] constants: law 1 takes 5 constants, not 2"},
      {replaced(kGood, "[geometry]\n", "[counting]\nrule = \"all\"\nmin_major_axis_um = 1.0\n[geometry]\n"),
       "x.toml: line 6: [counting] min_major_axis_um: only with rule = \"developed\" (\"all\" uses no track model)"},
      {replaced(kGood, "[geometry]\n", "[counting]\nenergy_window_MeV = [4.0, 2.0]\n[geometry]\n"),
       "x.toml: line 5: [counting] energy_window_MeV: the high end must be above the low end"},
      {replaced(kGood, "[geometry]\n", "[air]\ntemperature_C = -300.0\n[geometry]\n"),
       "x.toml: line 5: [air] temperature_C: -300 is not above -273.15"},
      {replaced(kGood, "[[source]]\nnuclide = \"Rn-222\"\norigin = \"gas\"\n", ""),
       "x.toml: [[source]]: missing: at least one source is needed"},
      {kGood + "[lid]\nx = 1\n", "x.toml: line 14: [top level] lid: unknown table (known: detector, etching, counting, air, geometry, "
                                 "source, exposure)"},
      {replaced(kGood, "time_h = 7.0", "time_h = "),
       "x.toml: line 2: missing value after key-value separator '=' (expected value, but got nothing)"},
      {replaced(kGood, "kind = \"cylinder\"\nradius_cm = 3.0\nheight_cm = 4.0\n",
                "kind = \"point-source\"\ndistance_cm = 1.0\n[[geometry.foils]]\nthickness_um = 20000.0\n"
                "range_table = \"Rang_MF_srim.DAT\"\n"),
       "x.toml: line 7: [geometry] foils: the foils are thicker than the distance from the source to the face"},
  };
  // Whole strings are compared, so a change of wording in the reader needs the same change here.
  for (const Case& c : cases) EXPECT_EQ(messageOf(c.text), c.message);
}

TEST(ExposureFile, ReadsTheSameShapeFromJson) {
  const std::string json =
      R"({"etching": {"time_h": 7, "bulk_etch_rate_um_per_h": 1.2}, "geometry": {"kind": "half-space"},
          "source": [{"energy_MeV": 5.0, "yield": 0.5, "origin": "gas"}],
          "exposure": {"concentration_Bq_per_m3": 100.0, "time_h": 24}})";
  const ExposureConfig c = readExposureJson(json, "config", ".", kData);
  // With energy_MeV in place of a nuclide, the source is named after its energy, and 5.0 is
  // printed as 5.
  EXPECT_EQ(c.sources[0].nuclide, "5 MeV");
  EXPECT_EQ(c.sources[0].lines[0].yield, 0.5);
  try {
    // This text has no source and no concentration either, yet the bad value is what gets
    // reported.
    readExposureJson(R"({"etching": {"time_h": -7}})", "config", ".", kData);
    // Reached only if nothing was thrown, so an accepted -7 cannot pass unnoticed.
    FAIL();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "config: [etching] time_h: -7 is not above 0");  // no line in a dict
  }
}

}  // namespace
}  // namespace korv
