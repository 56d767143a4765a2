// `korvandelite sweep`: grids, rows equal to single runs, threads and shards, bad options.
#include "commands/sweep.h"

#include <atomic>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "commands/scripted_run.h"
#include "io/number_format.h"
#include "model/run_error.h"
#include "parallel/cores.h"
#include "support/program_run.h"

namespace korv {
namespace {

// Checks the sweep at three levels: the reading of axis values, the planning and running of rows,
// and the whole program started in a temporary folder. Options built by sweepOf go through
// runSweep to rows and through sweepCsv to text. The lower-level tests make a plan with planSweep
// first and hand it to streamSweep, which passes each row to a callback. Program tests judge the
// exit status, the lines on the error stream and the files left behind. Runs made through runSweep
// and runScripted share the data folder named here, so their results can be compared field by
// field.
const std::filesystem::path kData = std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data";

// The answers that stay fixed in the tests that call sweepOf. The output name has to be present
// because a command line without --out is refused, as BadOptionsGetOneLine shows.
std::vector<std::string> baseArgs() {
  return {"--law", "1", "--planes", "4", "--points", "6", "--fineness", "3", "--out", "unused.csv"};
}

// Joins the fixed answers, the axes under test, the thread count and the shard into one argument
// list and parses it as the command would. The default shard "0/1" is the first of one, that is
// the whole sweep.
SweepOptions sweepOf(std::vector<std::string> grid, int threads, const char* shard = "0/1") {
  std::vector<std::string> args = baseArgs();
  args.insert(args.end(), grid.begin(), grid.end());
  args.insert(args.end(), {"--threads", std::to_string(threads), "--shard", shard});
  return parseSweepOptions(args);
}

// A range is start:end:step with the end included, and a list is separated by commas.
TEST(SweepGrid, RangesAndLists) {
  // Four steps of 0.25 lead from 1 to 2, so there are five values, written in their shortest form.
  EXPECT_EQ(parseSweepAxis("--energy", "1:2:0.25").values,
            (std::vector<std::string>{"1", "1.25", "1.5", "1.75", "2"}));
  EXPECT_EQ(parseSweepAxis("--angle", "20:90:35").values, (std::vector<std::string>{"20", "55", "90"}));
  EXPECT_EQ(parseSweepAxis("--angle", "0.1:0.3:0.1").values.size(), 3u);  // 0.3 within rounding
  // List entries keep the text as typed, so the exponent written with D is not turned into another
  // notation.
  EXPECT_EQ(parseSweepAxis("--vb", "1.2,1.5D0").values, (std::vector<std::string>{"1.2", "1.5D0"}));
  // In turn: zero step, end below start, a start or end that is no number, list entries that are
  // no numbers, a missing step, a negative step and empty text.
  for (const char* bad : {"1:8:0", "8:1:1", "1:x:1", "a,b", "1:2", "1:8:-1", ""}) {
    EXPECT_THROW(parseSweepAxis("--energy", bad), RunError) << bad;
  }
}

// A 6 x 7 x 5 = 210-combination sweep over energy, angle and time.
const std::vector<std::string> kGrid = {"--energy", "2:7:1", "--angle", "30:90:10", "--time", "3:7:1",
                                        "--vb", "1.2"};

// Computes the same grid with one and with four threads and compares the CSV text, then repeats
// each combination as a single scripted run. A change that lets the thread count alter the order
// or the digits of the rows fails the first comparison; one that lets a sweep drift from a single
// run fails the second.
TEST(Sweep, RowsEqualSingleRunsAndDoNotDependOnThreads) {
  const std::vector<SweepRow> one = runSweep(sweepOf(kGrid, 1), kData);
  const std::vector<SweepRow> four = runSweep(sweepOf(kGrid, 4), kData);
  ASSERT_EQ(one.size(), 210u);
  const SweepOptions options = sweepOf(kGrid, 1);
  EXPECT_EQ(sweepCsv(options, one), sweepCsv(options, four));
  int developed = 0;
  for (const SweepRow& row : one) {
    RunAnswers answers = options.fixed;
    // Row values come as energy, time, bulk rate, angle, whatever the order of the options: kGrid
    // names the angle second, yet it is values[3].
    answers.energy = row.values[0];
    answers.etchTime = row.values[1];
    answers.bulkRate = row.values[2];
    answers.angle = row.values[3];
    ScriptedSettings settings;
    settings.dataDir = kData;
    // The comparison below needs only the track results and the over-etched mark, so files, light
    // and appearance can stay off.
    settings.scope.writeFiles = false;
    settings.scope.traceLight = false;
    settings.scope.showAppearance = false;
    const ScriptedRun single = runScripted(answers, settings);
    // The flag has to agree before the sizes are compared, because shown() uses the row's flag to
    // decide between a number and an empty field.
    ASSERT_EQ(row.flag, single.results.track.developmentFlag) << row.index;
    // A track that did not develop has no axes and no depth: empty fields, not zeros.
    auto shown = [&](float value) { return row.flag == 1 ? formatFree(value) : std::string(); };
    EXPECT_EQ(row.major, shown(single.results.track.majorAxis)) << row.index;
    EXPECT_EQ(row.minor, shown(single.results.track.minorAxis)) << row.index;
    EXPECT_EQ(row.depth, shown(single.results.track.depth)) << row.index;
    EXPECT_EQ(row.overEtched, overEtched(single) ? "1" : "0") << row.index;
    developed += row.flag == 1;
  }
  EXPECT_GT(developed, 100);  // most of the grid etches a track
}

// Splits 4 energies x 3 angles = 12 combinations into three shards and checks that their joined
// CSV holds the same lines as the undivided sweep.
TEST(Sweep, ShardsTogetherEqualTheWholeSweep) {
  const std::vector<std::string> grid = {"--energy", "3:6:1", "--angle", "40:80:20", "--time", "7", "--vb", "1.2"};
  const SweepOptions whole = sweepOf(grid, 2);
  const std::string all = sweepCsv(whole, runSweep(whole, kData));
  std::set<std::string> rows;
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    const std::string shard = std::to_string(i) + "/3";
    const SweepOptions part = sweepOf(grid, 2, shard.c_str());
    joined += sweepCsv(part, runSweep(part, kData));
  }
  // Splits the text into its newline-terminated lines. The multiset ignores their order, which may
  // differ between joined shards and the whole sweep, but still counts repeats, so a row computed
  // by two shards is noticed.
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
      out.insert(text.substr(start, end - start));
    return out;
  };
  // Equal counts also cover the header: the whole sweep has it once, so only one shard may write
  // it.
  EXPECT_EQ(lines(all), lines(joined));
  // The header must come from shard 0, so that joining the shards in order gives a file that
  // starts with it.
  EXPECT_EQ(joined.substr(0, 6), "index,");
}

// The last axis varies fastest, so the four rows are 5 MeV at 5 and 60 degrees, then 25 MeV at 5
// and 60 degrees. Flag -1 stands for a track that was not admitted, 1 for a developed one and 0
// for a combination that failed.
TEST(Sweep, FailedCombinationsGetTheirRowAndTheSweepGoesOn) {
  const SweepOptions o = sweepOf({"--energy", "5,25", "--angle", "5,60", "--time", "7", "--vb", "1.2"}, 2);
  const std::vector<SweepRow> rows = runSweep(o, kData);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].flag, -1);  // 5 degrees: below the critical angle
  EXPECT_NE(rows[0].reason.find("not admitted"), std::string::npos);
  EXPECT_EQ(rows[1].flag, 1);
  EXPECT_EQ(rows[3].flag, 0);  // 25 MeV lies above the range table
  // The reason must contain the energy that was refused, so that the row explains itself.
  EXPECT_NE(rows[3].reason.find("25"), std::string::npos) << rows[3].reason;
  const std::string csv = sweepCsv(o, rows);
  // Neither the track that was not admitted nor the failed combination has a size.
  EXPECT_NE(csv.find("\n0,5,7,1.2,5,-1,,,,"), std::string::npos) << csv;
  // After index, four values and flag come four commas in a row: major axis, minor axis and depth
  // are empty, and the last comma opens the range column, which is left unchecked.
  EXPECT_NE(csv.find("\n3,25,7,1.2,60,0,,,,"), std::string::npos) << csv;
}

TEST(Sweep, MarksTheOverEtchedTracks) {
  // TIMEC of 5 MeV in CR-39 with law 1 at 1.2 um/h is 7.5 h: 420 h is minutes typed as hours.
  const SweepOptions o = sweepOf({"--energy", "5", "--angle", "60", "--time", "7,7.6,420", "--vb", "1.2"}, 2);
  const std::vector<SweepRow> rows = runSweep(o, kData);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].overEtched, "0");
  EXPECT_EQ(rows[1].overEtched, "1");
  EXPECT_EQ(rows[2].overEtched, "1");
  // Being over-etched is a mark beside the result, not a failure: the track still counts as
  // developed.
  EXPECT_EQ(rows[2].flag, 1);
}

TEST(Sweep, WritesTheCsvFile) {
  testing::TempDir dir;
  const auto run = testing::runProgram(
      dir, "", "sweep --law 1 --energy 4,5 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --optics --out t.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string csv = dir.read("t.csv");
  // The header is compared as a whole, so renaming, adding or moving a column fails here.
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "index,energy_MeV,etch_time_h,bulk_etch_rate_um_per_h,angle_deg,flag,major_axis_um,minor_axis_um,"
            "depth_um,range_um,critical_angle_deg,etched_length_um,starts_below_original_surface,over_etched,mean_brightness,"
            "reason");
  // One header and two rows, one for each energy, each ended by a newline.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
  // A sweep must not leave the data files of a single run next to its CSV.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "3_D.DAT"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "BE.DAT"));
}

// Each bad command line must end with the expected status and exactly one line on the error
// stream. Shard 3/3 is refused because shards count from 0, so the last of three is 2/3.
TEST(Sweep, BadOptionsGetOneLine) {
  const struct {
    const char* args;
    int status;  // 1 a value that does not fit, 2 a line that cannot be parsed
  } cases[] = {
      {"sweep --law 1 --energy 1:8:0 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 1 --energy 8:1:1 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 7 --energy 1:8:1 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 1 --energy x --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3", 2},
      {"sweep --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv --shard 3/3", 1},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto run = testing::runProgram(dir, "", c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
  }
}

// A grid of axes with these numbers of values (the values themselves are not used).
SweepOptions gridOf(std::vector<long> sizes, int shardCount = 1) {
  SweepOptions o;
  // Planning depends on the number of values, so the same name and value can be repeated. With no
  // sizes there are no axes, and the empty product is one combination.
  for (const long n : sizes) o.axes.push_back(SweepAxis{"--energy", std::vector<std::string>(static_cast<size_t>(n), "5")});
  o.shardCount = shardCount;
  return o;
}

// The limit applies to the rows of one shard, not to the whole grid: 10000 x 20000 is twice the
// limit, but passes when shared between two shards. A share is rounded up, so 210 rows in 4 shards
// plan 53.
TEST(SweepPlan, CountsTheCombinationsWithoutOverflowAndRefusesTooMany) {
  struct Case {
    const char* name;
    std::vector<long> sizes;
    int shards;
    long rows;  // -1: refused
  };
  // 65536 to the fourth power is 2^64, which wraps to 0 in 64 bits. A plain product would
  // therefore look like an empty sweep and be accepted. Even divided among 1000000 shards, about
  // 1.8e13 rows remain for each, far above the limit.
  const Case cases[] = {
      {"one value", {}, 1, 1},
      {"three axes", {6, 7, 5}, 1, 210},
      {"shared out", {6, 7, 5}, 4, 53},
      {"at the limit", {10000, 10000}, 1, kMostSweepRows},
      {"above the limit", {10000, 10001}, 1, -1},
      {"above the limit, shared out", {10000, 20000}, 2, kMostSweepRows},
      {"the issue's energy and angle grid", {90001, 89001}, 1, -1},
      {"four axes of 65536: more than a long holds", {65536, 65536, 65536, 65536}, 1, -1},
      {"four axes of 65536 in many shards", {65536, 65536, 65536, 65536}, 1000000, -1},
  };
  for (const Case& c : cases) {
    const SweepOptions o = gridOf(c.sizes, c.shards);
    std::ostringstream notes;
    if (c.rows < 0) {
      try {
        planSweep(o, notes);
        // Reached only when planSweep returns without throwing. It records the failure and lets
        // the remaining cases run.
        ADD_FAILURE() << c.name << ": not refused";
      } catch (const RunError& e) {
        EXPECT_NE(std::string(e.what()).find("at most 100000000"), std::string::npos) << c.name << ": " << e.what();
      }
    } else {
      EXPECT_EQ(planSweep(o, notes).rows, c.rows) << c.name;
    }
  }
}

// Zero asks for one thread per available core. A count up to kMostThreadsPerCore times the cores
// is kept without a note, and a larger one is lowered to that limit with a note. The grid has only
// three rows, which does not lower the thread count.
TEST(SweepPlan, CapsTheThreadsWithANote) {
  const int cores = availableCores();
  struct Case {
    int asked;
    int threads;
    bool note;
  };
  for (const Case& c : {Case{0, cores, false}, Case{2, 2, false}, Case{kMostThreadsPerCore * cores, kMostThreadsPerCore * cores, false},
                        Case{100000, kMostThreadsPerCore * cores, true}}) {
    SweepOptions o = gridOf({3});
    o.threads = c.asked;
    std::ostringstream notes;
    EXPECT_EQ(planSweep(o, notes).threads, c.threads) << c.asked;
    // Checks both directions: a capped count must be reported, and an accepted one must leave the
    // notes empty.
    EXPECT_EQ(notes.str().empty(), !c.note) << c.asked << ": " << notes.str();
    if (c.note) {
      EXPECT_NE(notes.str().find("--threads 100000"), std::string::npos) << notes.str();
    }
  }
}

// The row function throws for indexes 2 to 5, each time another kind of exception. streamSweep has
// to turn each into a row with flag 0 and a reason, and still deliver all eight rows in index
// order.
TEST(SweepRows, AnyErrorOfARowIsAFailedRowAndTheSweepGoesOn) {
  SweepOptions o;
  o.axes = {parseSweepAxis("--energy", "1:8:1")};
  o.threads = 3;
  const SweepPlan plan = planSweep(o, std::cerr);
  std::vector<SweepRow> rows;
  streamSweep(
      o, plan,
      [](long index) -> SweepRow {
        if (index == 2) throw RunError("refused input");
        if (index == 3) throw std::logic_error("a fault");
        if (index == 4) throw std::bad_alloc();
        // An int is not a std::exception, so only a handler for everything can stop it.
        if (index == 5) throw 5;
        SweepRow row;
        row.index = index;
        row.flag = 1;
        return row;
      },
      [&](const SweepRow& row) { rows.push_back(row); });
  ASSERT_EQ(rows.size(), 8u);
  // A RunError keeps its own text, while other failures start with "internal error:" so that the
  // reader can tell them from refused input.
  const char* const reasons[] = {"", "", "refused input", "internal error: a fault", "internal error: out of memory computing the combination",
                                 "internal error: an exception of unknown type", "", ""};
  for (size_t i = 0; i < rows.size(); ++i) {
    // The failing calls throw before they return a row, so their index has to be filled in by
    // streamSweep.
    EXPECT_EQ(rows[i].index, static_cast<long>(i));
    EXPECT_EQ(rows[i].reason, reasons[i]) << i;
    EXPECT_EQ(rows[i].flag, reasons[i][0] == '\0' ? 1 : 0) << i;
    // The refused input is the combination's own; the others are faults of the program or the machine.
    EXPECT_EQ(rows[i].notTheInputs, i >= 3 && i <= 5) << i;
  }
  // A failed row keeps its combination's values, so that its CSV row has every column.
  EXPECT_EQ(rows[3].values, (std::vector<std::string>{"4"}));
}

// Guards against collecting the whole sweep in memory before the first row is handed on.
TEST(SweepRows, RowsAreHandedOnWhileOthersAreStillToCompute) {
  SweepOptions o;
  o.axes = {parseSweepAxis("--energy", "1:1000:1")};
  o.threads = 2;
  const SweepPlan plan = planSweep(o, std::cerr);
  // The row function runs on several threads at once, so its counter is atomic. The first count
  // and the next index are touched only by the receiving callback, which gets one row at a time.
  std::atomic<long> computed{0};
  long computedAtFirst = -1;
  long next = 0;
  streamSweep(
      o, plan,
      [&](long index) {
        ++computed;
        SweepRow row;
        row.index = index;
        return row;
      },
      [&](const SweepRow& row) {
        if (computedAtFirst < 0) computedAtFirst = computed;
        // Rows arrive in index order although the threads may finish them in another order.
        EXPECT_EQ(row.index, next++);
      });
  EXPECT_EQ(next, 1000);
  // When the first row arrives, no more rows may have been computed than the plan allows in
  // flight. This says something only while threads times kRowsInFlightPerThread stays below the
  // 1000 rows.
  EXPECT_LE(computedAtFirst, plan.threads * kRowsInFlightPerThread);
}

TEST(Sweep, LimitsAndOutputPathsGetOneLine) {
  const std::string fixed = " --law 1 --time 7 --vb 1.2 --planes 4 --points 6 --fineness 3";
  struct Case {
    const char* args;
    const char* message;  // a part of the one line
  };
  // The second case has 90001 energies and 89001 angles, whose product 8010179001 must appear in
  // full in the message.
  const Case cases[] = {
      {"--energy 0:65535:1 --time 0:65535:1 --vb 0:65535:1 --angle 0:65535:1 --planes 4 --points 6 --fineness 3 --law 1 --out t.csv",
       "combinations"},
      {"--energy 1:10:0.0001 --angle 1:90:0.001 --law 1 --time 7 --vb 1.2 --planes 4 --points 6 --fineness 3 --out t.csv",
       "8010179001 combinations"},
      {"--energy 5 --angle 60 --law 1 --time 7 --vb 1.2 --planes 4 --points 6 --fineness 3 --out .", "is a folder"},
      {"--energy 5 --angle 60 --law 1 --time 7 --vb 1.2 --planes 4 --points 6 --fineness 3 --out .file/t.csv",
       "--out: the folder .file cannot be made"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    // A plain file where a folder would be needed makes the folder of .file/t.csv impossible to
    // create.
    dir.write(".file", "not a folder\n");
    const auto run = testing::runProgram(dir, "", std::string("sweep ") + c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    // The raw text of a std::filesystem exception must not reach the user.
    EXPECT_EQ(run.err.find("filesystem error"), std::string::npos) << run.err;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string()[0], '.') << c.args << ": left " << entry.path();
      // This name starts with a dot too, so the check above would let it pass as an expected
      // entry.
      EXPECT_NE(entry.path().filename(), "..part") << c.args;
    }
  }
}

// Asking for too many threads is not an error: the program reports it in one line, ends with
// status 0 and writes the header and both rows.
TEST(Sweep, TooManyThreadsAreCappedWithANote) {
  testing::TempDir dir;
  const auto run = testing::runProgram(
      dir, "", "sweep --law 1 --energy 4,5 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --threads 100000 --out t.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("--threads 100000 is more than"), std::string::npos) << run.err;
  const std::string csv = dir.read("t.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

}  // namespace
}  // namespace korv
