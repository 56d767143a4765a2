// The coordinate files of track formation: Contour.dat, TRACK_COORDINATES.DAT and 3_D.DAT
// (whose records points_3d_file writes).
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "track/track_formation.h"

namespace korv {

// Opens the three files in `folder`, each written under a temporary name from its first
// record on; an earlier file of the same name stays until the file is put in place. With
// `write` false the records are counted only.
void openTrackFiles(TrackFiles& files, const std::filesystem::path& folder, bool write = true);
// Flushes and closes the files under their temporary names (throws RunError naming a file
// whose data did not all arrive); the driver puts them in place together with BE.DAT.
void closeTrackFiles(TrackFiles& files);
// Closes the files and puts them in place (a track formation that ends here).
void saveTrackFiles(TrackFiles& files);

// The overflowNotice of each coordinate file that holds fields of asterisks.
std::vector<std::string> overflowNotices(const TrackFiles& files);

// The fixed layout: one blank, then each value in F12.7, two blanks between fields.
inline constexpr int kFixedFieldWidth = 12;
inline constexpr int kFixedFieldDecimals = 7;
std::string fixedRecord(std::initializer_list<double> values);
// The same record appended to `out` (no line end).
void appendFixedRecord(std::string& out, std::initializer_list<double> values);

// Records from..to of a file, record i being what `append` adds to an empty line for i,
// then '\n': formatted in blocks on `threads` threads and joined in record order. Holds the
// records before the first whose formatting threw, their count, and what it threw.
struct FormattedRecords {
  std::string text;
  int count = 0;
  std::exception_ptr failure;
};
FormattedRecords formatRecords(int from, int to, int threads,
                               const std::function<void(std::string& line, int i)>& append);
// The records of formatRecords written to `file`, then its failure rethrown.
void writeFormatted(OutputFile& file, const FormattedRecords& records);
// The records from..to for `file`: formatRecords, or for a file that only counts them and
// values that are all finite (no record can then fail to format) their count alone.
FormattedRecords recordsFor(const OutputFile& file, bool allFinite, int from, int to, int threads,
                            const std::function<void(std::string& line, int i)>& append);

// One profile point (surface frame) to TRACK_COORDINATES.DAT, free format.
void writeProfilePoint(TrackFiles& files, double x, double y);
// That record, without its line end, appended to `line`.
void appendProfilePoint(std::string& line, double x, double y);
// One point of plane 1's circle to Contour.dat (perpendicular incidence), free format.
void writeCirclePoint(TrackFiles& files, float x, float y);
// The closed opening outline to Contour.dat (oblique incidence), fixed layout, positions
// measured from where the path crosses the post-etched surface.
// The records are formatted on `threads` threads.
void writeOutline(TrackFormation& tf, int threads = 1);

}  // namespace korv
