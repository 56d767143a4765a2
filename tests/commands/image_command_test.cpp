// `korvandelite image` as a user runs it: the files of a field, their truth against `run`
// and the track list, the same bytes on any number of threads, and bad options.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include <gtest/gtest.h>

#include "commands/image_command.h"
#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// The space in front lets this follow any command. ExposureTruthMatchesTheTrackList writes the
// same law, time and rate into an exposure.json and expects equal output, so the two have to
// change together.
const std::string kEtching = " --law 1 --time 6 --vb 1.34";
// A complete request but for --out. The refusal cases append one option to it, so that option is
// what the program has to object to.
const std::string kDensity = "image --density-per-cm2 40000 --energy 4 --angle 60" + kEtching;

// The arguments include the subcommand, so the same helper also starts `run` for the reference
// values.
ProgramRun image(const TempDir& dir, const std::string& arguments) { return runProgram(dir, "", arguments); }

// Splits at each comma without regard to quotes, which suits the truth files as long as no field
// holds a comma. Row 0 is the header, so loops over tracks start at 1.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // getline yields nothing after a final comma: "a,b," would give two cells instead of three.
    // Adding the empty one keeps the column count right when the last column is blank.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// For the tests that call imagesOf directly instead of starting the program: the data folder comes
// from the source tree through a macro set at build time.
CommandContext context() { return {KORVANDELITE_TEST_SOURCE_DIR "/data", {"korvandelite", "image"}}; }

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

TEST(ImageCommand, WritesTheFilesOfEachFieldWithTheTruthOfRun) {
  TempDir dir;
  const ProgramRun run = image(dir, kDensity + " --fields 2 --field-um 100x80 --out set");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"field_000.png", "field_000_labels.png", "field_000.csv", "field_001.png",
                           "field_001_labels.png", "field_001.csv", "annotations.json", "images.json"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "set" / name)) << name;
  }
  const auto rows = csvRows(dir.read("set/field_000.csv"));
  // The header and at least two tracks, so that the loop below has something to compare. On
  // average 40000 per cm2 over 100 x 80 um gives 3.2 tracks, so another default seed could fall
  // short.
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "x_um", "y_um", "azimuth_deg", "major_axis_um", "minor_axis_um",
                                               "depth_um", "energy_MeV", "angle_deg", "nuclide", "origin",
                                               "touches_border", "overlaps", "cluster"}));
  // The axes are `run`'s for the same particle, etching and counts, digit for digit.
  const ProgramRun single = image(dir, "run --energy 4 --angle 60 --planes 20 --points 16 --fineness 3 --pictures none "
                                       "--out single" + kEtching);
  ASSERT_EQ(single.status, 0) << single.err;
  const std::vector<std::string> result = words(single.out);  // flag=1 major_um=.. minor_um=.. depth_um=..
  ASSERT_EQ(result.size(), 4u) << single.out;
  // One energy and one angle for the whole field mean that each track has the same axes and depth.
  // They are compared as text, so a change of number format in either command fails here too.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ("major_um=" + rows[r][4], result[1]);
    EXPECT_EQ("minor_um=" + rows[r][5], result[2]);
    EXPECT_EQ("depth_um=" + rows[r][6], result[3]);
  }
  const nlohmann::json made = nlohmann::json::parse(dir.read("set/images.json"));
  EXPECT_EQ(made["program"], "korvandelite");
  EXPECT_EQ(made["pixel_um"], 0.326);
  // The size is rounded to whole pixels: 100 / 0.326 = 306.7 gives 307 and 80 / 0.326 = 245.4
  // gives 245.
  EXPECT_EQ(made["field_px"], nlohmann::json::array({307, 245}));
  // No --seed was given, so this is the default, which has to be recorded for the set to be made
  // again.
  EXPECT_EQ(made["seed"], 1);
  EXPECT_EQ(made["inputs"]["density_per_cm2"], 40000.0);
  EXPECT_EQ(made["range_tables"][0]["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(made["fields"][1]["truth"], "field_001.csv");
  // Common tools read the COCO file as it is.
  const std::string load = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                           "assert d['images'] and d['annotations'] and d['categories']\" '" +
                           (dir.path() / "set/annotations.json").string() + "'";
  // Python ends with a nonzero status when the file does not parse or one of the three lists is
  // empty. The test needs python3 on the path.
  EXPECT_EQ(std::system(load.c_str()), 0);
}

TEST(ImageCommand, CocoAreasAreTheLabelsPixels) {
  const ImageSet set = imagesOf({"--density-per-cm2", "300000", "--energy", "3", "--angle", "45", "--law", "1",
                                 "--time", "6", "--vb", "1.34", "--field-um", "80x60", "--fields", "2"},
                                context());
  // Has to repeat the --field-um given above, because the annotations are made from the set and
  // this request together.
  ImageRequest request;
  request.settings.field.widthUm = 80;
  request.settings.field.heightUm = 60;
  const nlohmann::ordered_json coco = cocoAnnotations(set, request);
  // Written out and parsed again, so the checks see what a reader of the file would see.
  const std::string text = coco.dump();
  const nlohmann::json loaded = nlohmann::json::parse(text);
  ASSERT_EQ(loaded["images"].size(), 2u);
  std::size_t overlapping = 0;
  for (const auto& a : loaded["annotations"]) {
    // image_id counts from 1 while the fields count from 0, so image 1 is fields[0].
    const MadeField& field = set.fields[a["image_id"].get<std::size_t>() - 1];
    const auto id = a["track_id"].get<std::uint16_t>();
    // Each label pixel holds the id of one track, so where openings overlap the pixel counts for
    // one of them, and area means the visible part.
    const auto pixels = std::count(field.image.labels.begin(), field.image.labels.end(), id);
    EXPECT_EQ(a["area"].get<long long>(), pixels);
    const auto& box = a["bbox"];
    EXPECT_GE(box[0].get<double>(), 0);
    // A COCO box is x, y, width, height, so this sum is its right edge; the 0.01 leaves room for
    // rounding.
    EXPECT_LE(box[0].get<double>() + box[2].get<double>(), field.image.width + 0.01);
    // Six numbers are three x, y points, the fewest that make a polygon.
    EXPECT_GE(a["segmentation"][0].size(), 6u);
  }
  for (const MadeField& f : set.fields) {
    const auto rows = csvRows(f.truthCsv);
    // Column 12 is overlaps; it is empty for a track that overlaps no other.
    for (std::size_t r = 1; r < rows.size(); ++r) overlapping += rows[r][12].empty() ? 0 : 1;
  }
  EXPECT_GT(overlapping, 0u);  // the density makes overlaps, so the test sees covered pixels
}

TEST(ImageCommand, DensitySeriesTruthHasThePoissonNumberOfTracks) {
  // Tracks whose opening's middle lies in the field: Poisson of mean density x area, over
  // many fields, mean within 3 standard errors.
  constexpr int kFields = 300;
  constexpr double kDensityPerCm2 = 50000;  // per cm2
  constexpr double kSideUm = 40;
  // The density, the side of the field and the number of fields repeat the constants above, from
  // which the expected mean is worked out; change them together.
  const ImageSet set = imagesOf({"--density-per-cm2", "50000", "--energy", "4", "--angle", "90", "--law", "1",
                                 "--time", "6", "--vb", "1.34", "--field-um", "40x40", "--pixel-um", "0.5",
                                 "--fields", std::to_string(kFields), "--seed", "5", "--threads", "1"},
                                context());
  ASSERT_EQ(set.fields.size(), static_cast<std::size_t>(kFields));
  // There are 1e8 um2 in a cm2, so the mean is 50000 x 40 x 40 / 1e8 = 0.8 tracks per field.
  const double mean = kDensityPerCm2 * kSideUm * kSideUm / 1e8;
  double sum = 0;
  for (const MadeField& f : set.fields) {
    const auto rows = csvRows(f.truthCsv);
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const double x = std::stod(rows[r][1]), y = std::stod(rows[r][2]);
      // An opening that reaches in from outside may be listed though its middle lies beyond the
      // edge; counting it would raise the mean. The upper limits are excluded, so adjoining fields
      // would not both claim a middle on their shared edge.
      sum += x >= 0 && x < kSideUm && y >= 0 && y < kSideUm ? 1 : 0;
    }
  }
  // The standard error is sqrt(0.8 / 300) = 0.052, so the average has to lie within about 0.155 of
  // 0.8. The fixed seed makes the outcome repeatable.
  EXPECT_NEAR(sum / kFields, mean, 3 * std::sqrt(mean / kFields));
}

TEST(ImageCommand, SameBytesOnOneAndEightThreads) {
  TempDir dir;
  // Spelled out instead of built on kDensity, which would give the density twice. A field of 120 x
  // 90 um then holds about 43 tracks, enough work to share among threads.
  const std::string dense = "image --density-per-cm2 400000 --energy 4 --angle 60" + kEtching;
  const std::string options = dense + " --field-um 120x90 --fields 2 --seed 9";
  ASSERT_EQ(image(dir, options + " --threads 1 --out one").status, 0);
  ASSERT_EQ(image(dir, options + " --threads 8 --out eight").status, 0);
  for (const char* name : {"field_000.png", "field_000_labels.png", "field_000.csv", "field_001.png",
                           "field_001_labels.png", "field_001.csv", "annotations.json"}) {
    const std::string one = dir.read(std::string("one/") + name);
    // Two empty files would pass the comparison that follows.
    EXPECT_FALSE(one.empty()) << name;
    EXPECT_EQ(one, dir.read(std::string("eight/") + name)) << name;
  }
  // Another seed, other noise.
  ASSERT_EQ(image(dir, dense + " --field-um 120x90 --fields 2 --seed 10 --out other").status, 0);
  EXPECT_NE(dir.read("one/field_000.png"), dir.read("other/field_000.png"));
}

TEST(ImageCommand, ExposureTruthMatchesTheTrackList) {
  TempDir dir;
  const std::string header = "nuclide,origin,x_cm,y_cm,energy_MeV,angle_deg,azimuth_deg,major_axis_um,minor_axis_um,depth_um\n";
  // Positions are in cm from the middle, and a field of 200 x 150 um reaches 100 and 75 um from
  // it. The first two tracks lie 150 um off in x and so outside; the third is at the centre; the
  // fourth is inside but has no opening to draw.
  dir.write("tracks.csv", header +
                              "Rn-222,gas,-0.0150,0.0100,3.1,55.3,10,13.9,11.2,11.5\n"
                              "Po-218,face,0.0150,-0.0100,4.2,80.1,200,12.8,12.1,13.2\n"
                              "Po-214,walls,0.0000,0.0000,5.5,35.7,300,16.1,10.4,9.8\n"
                              "Po-218,gas,0.0001,0.0001,2.0,40,90,0,0,0\n");
  const ProgramRun run = image(dir, "image --tracks tracks.csv --field-um 200x150 --out set" + kEtching);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(dir.read("set/field_000.csv"));
  ASSERT_EQ(rows.size(), 2u);  // the field in the middle holds the track at the centre only
  const std::vector<std::string>& t = rows[1];
  EXPECT_EQ(t[9], "Po-214");
  EXPECT_EQ(t[10], "walls");
  // The axes and depth are those of the list, digit for digit, and not worked out again from the
  // energy, the angle and the etching options.
  EXPECT_EQ(t[4], "16.1");
  EXPECT_EQ(t[5], "10.4");
  EXPECT_EQ(t[6], "9.8");
  EXPECT_EQ(t[7], "5.5");
  EXPECT_EQ(t[8], "35.7");
  EXPECT_EQ(t[3], "300.0000");
  // The opening's middle lies ahead of the arrival point (the field's middle) along the travel.
  const double dx = std::stod(t[1]) - 100, dy = std::stod(t[2]) - 75;
  // The dot product of the offset and the direction of travel, positive when the offset points
  // ahead. The minus sign is there because y in the field runs down while the azimuth is taken
  // with y up.
  EXPECT_GT(dx * std::cos(300 * M_PI / 180) - dy * std::sin(300 * M_PI / 180), 0);
  const nlohmann::json made = nlohmann::json::parse(dir.read("set/images.json"));
  // This is the fourth track, with its zero axes; the two that lie outside the field are not
  // counted here.
  EXPECT_EQ(made["tracks_not_drawn"], 1);
  EXPECT_EQ(made["inputs"]["tracks"], "tracks.csv");
  // The etching from the exposure's own record beside the list, when the options leave it out.
  std::filesystem::create_directory(dir.path() / "exposure");
  // The copy gets a folder of its own, so the record written next lies beside this list and not
  // beside the one used above.
  std::filesystem::copy_file(dir.path() / "tracks.csv", dir.path() / "exposure" / "tracks.csv");
  dir.write("exposure/exposure.json",
            R"({"program": "korvandelite", "inputs": {"detector": {"material": "C"},
                "etching": {"time_h": 6.0, "bulk_etch_rate_um_per_h": 1.34, "law": 1}}})");
  const ProgramRun told = image(dir, "image --tracks exposure/tracks.csv --field-um 200x150 --out told");
  ASSERT_EQ(told.status, 0) << told.err;
  // The record holds the same law, time and rate as kEtching, so the truth has to come out byte
  // for byte the same.
  EXPECT_EQ(dir.read("told/field_000.csv"), dir.read("set/field_000.csv"));
  const nlohmann::json toldMade = nlohmann::json::parse(dir.read("told/images.json"));
  EXPECT_EQ(toldMade["inputs"]["etching_from"], "exposure/exposure.json");
  EXPECT_EQ(toldMade["inputs"]["time_h"], 6.0);
}

TEST(ImageCommand, RefusesBadOptionsWithOneLineAndWritesNothing) {
  struct Case {
    const char* what;
    std::string arguments;
    const char* message;
  };
  const std::string header = "nuclide,origin,x_cm,y_cm,energy_MeV,angle_deg,azimuth_deg,major_axis_um,minor_axis_um,depth_um\n";
  // Each message is a fragment to be found in the error line. Cases that name an option alone
  // leave the rest of the wording free.
  const Case cases[] = {
      {"no kind of field", "image" + kEtching, "--tracks or --density-per-cm2: give one of them"},
      {"both kinds", kDensity + " --tracks tracks.csv", "--tracks or --density-per-cm2: give one of them"},
      {"no energy", "image --density-per-cm2 100 --angle 60" + kEtching, "missing options: --energy and --angle"},
      {"a density of 0", "image --density-per-cm2 0 --energy 4 --angle 60" + kEtching, "--density-per-cm2: 0 is not above 0"},
      {"an angle beyond 90", "image --density-per-cm2 100 --energy 4 --angle 100" + kEtching, "--angle"},
      {"an unknown law", "image --density-per-cm2 100 --energy 4 --angle 60 --law 9 --time 6 --vb 1.34", "--law"},
      {"no etching time", "image --density-per-cm2 100 --energy 4 --angle 60 --law 1 --vb 1.34", "missing options: --time"},
      {"a numerical aperture of 1.2", kDensity + " --na 1.2", "--na: 1.2 is not below 1"},
      {"a pixel of 0", kDensity + " --pixel-um 0", "--pixel-um: 0 is not above 0"},
      {"a field without its height", kDensity + " --field-um 100", "--field-um: \"100\" is not WIDTHxHEIGHT"},
      {"a field too large", kDensity + " --field-um 100000x10", "--field-um"},
      {"20 bits", kDensity + " --bit-depth 20", "--bit-depth: \"20\" is not a whole number from 8 to 16"},
      {"a negative seed", kDensity + " --seed -1", "--seed"},
      {"a background above full scale", kDensity + " --background-fraction 1.5", "--background-fraction: 1.5 is above 1"},
      {"a negative read noise", kDensity + " --read-noise-e -2", "--read-noise-e: -2 is below 0"},
      {"0 fields", kDensity + " --fields 0", "--fields"},
      {"a density no field holds", "image --density-per-cm2 1e12 --energy 4 --angle 60" + kEtching, "--density-per-cm2"},
      {"an energy for an exposure", "image --tracks tracks.csv --energy 4" + kEtching, "--energy: only with --density-per-cm2"},
      {"an empty track list", "image --tracks empty.csv" + kEtching, "--tracks: empty.csv: row 2"},
      {"a track list without a column", "image --tracks short.csv" + kEtching, "short.csv: row 1, column depth_um: the column is missing"},
      {"no opening to draw", "image --tracks none.csv" + kEtching, "--tracks: none.csv: no track with an opening to draw"},
      {"an exposure record that is not JSON", "image --tracks bad/tracks.csv", "--tracks: bad/exposure.json: not a JSON object"},
      {"more fields than the tracks cover", "image --tracks tracks.csv --fields 50" + kEtching, "--fields: the tracks cover"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new folder for each case, so a set left behind by one cannot make the next one fail.
    TempDir dir;
    // The two tracks lie 0.05 cm, or 500 um, apart in both x and y, and the last case asks for
    // more fields than they cover.
    dir.write("tracks.csv", header + "Rn-222,gas,0,0,3,60,10,13,11,11\nRn-222,gas,0.05,0.05,3,60,10,13,11,11\n");
    dir.write("empty.csv", header);
    // Header and row both lack the tenth column, so the fault is the missing column and not a row
    // of the wrong length.
    dir.write("short.csv", "nuclide,origin,x_cm,y_cm,energy_MeV,angle_deg,azimuth_deg,major_axis_um,minor_axis_um\n"
                          "Rn-222,gas,0,0,3,60,10,13,11\n");
    dir.write("none.csv", header + "Rn-222,gas,0,0,3,60,10,0,0,0\n");
    // The list in this folder is sound and the JSON beside it breaks off. Its case gives no
    // etching options, so the program has to turn to that record.
    std::filesystem::create_directory(dir.path() / "bad");
    dir.write("bad/tracks.csv", header + "Rn-222,gas,0,0,3,60,10,13,11,11\n");
    dir.write("bad/exposure.json", "{\"inputs\": ");
    const ProgramRun run = image(dir, k.arguments + " --out set");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(k.message), std::string::npos) << run.err;
    // One newline means one line: neither a usage text nor a second message may follow.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "set"));
  }
  // Without --out nothing can be written either.
  TempDir dir;
  const ProgramRun run = image(dir, kDensity);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("missing options: --out"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace korv
