// The coordinate files of track formation: opening and closing them, Contour.dat and
// TRACK_COORDINATES.DAT.
#include "track/coordinate_files.h"

#include <string>
#include <utility>
#include <vector>

#include "io/number_format.h"

namespace korv {

void openTrackFiles(TrackFiles& files, const std::filesystem::path& folder, bool write) {
  const auto kMode = write ? OutputFile::Mode::kReplaceWhenWritten : OutputFile::Mode::kDiscard;
  files.contour.emplace(folder / "Contour.dat", kMode);
  files.coordinates.emplace(folder / "TRACK_COORDINATES.DAT", kMode);
  files.points3D.emplace(folder / "3_D.DAT", kMode);
}

void closeTrackFiles(TrackFiles& files) {
  for (auto* file : {&files.contour, &files.coordinates, &files.points3D}) {
    if (file->has_value()) (*file)->close();
  }
}

void saveTrackFiles(TrackFiles& files) {
  putInPlaceTogether({&*files.contour, &*files.coordinates, &*files.points3D});
}

std::vector<std::string> overflowNotices(const TrackFiles& files) {
  std::vector<std::string> notices;
  for (const auto* file : {&files.contour, &files.coordinates, &files.points3D}) {
    if (!file->has_value()) continue;
    std::string notice = overflowNotice(**file);
    if (!notice.empty()) notices.push_back(std::move(notice));
  }
  return notices;
}

void appendFixedRecord(std::string& out, std::initializer_list<double> values) {
  out += ' ';
  bool first = true;
  for (const double v : values) {
    if (!first) out += "  ";
    appendFixed(out, v, kFixedFieldWidth, kFixedFieldDecimals);
    first = false;
  }
}

std::string fixedRecord(std::initializer_list<double> values) {
  std::string record;
  appendFixedRecord(record, values);
  return record;
}

void writeProfilePoint(TrackFiles& files, double x, double y) {
  files.coordinates->writeFreeRecord((FreeLine() << x << y).str());
}

void writeCirclePoint(TrackFiles& files, float x, float y) {
  files.contour->writeFreeRecord((FreeLine() << x << y).str());
}

void writeOutline(TrackFormation& tf) {
  const OpeningOutline& o = tf.outline;
  OutputFile& file = *tf.files.contour;
  for (int j = 1; j <= o.outlineCount; ++j) {
    file.writeRecord(fixedRecord({o.outlineX[j] + o.outlineCentre, o.outlineHalfWidth[j]}));
  }
  for (int j = o.outlineCount; j >= 1; --j) {
    file.writeRecord(fixedRecord({o.outlineX[j] + o.outlineCentre, -o.outlineHalfWidth[j]}));
  }
}

}  // namespace korv
