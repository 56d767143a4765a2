// The three coordinate files of track formation: Contour.dat, TRACK_COORDINATES.DAT, 3_D.DAT.
#include "track/coordinate_files.h"

#include "window/number_format.h"

namespace korv {
namespace {

constexpr int kFieldWidth = 12;
constexpr int kFieldDecimals = 7;

}  // namespace

void openTrackFiles(TrackFiles& files, const std::filesystem::path& folder, bool write) {
  const auto kMode = write ? OutputFile::Mode::kReplaceOnFirstRecord : OutputFile::Mode::kDiscard;
  files.contour.emplace(folder / "Contour.dat", kMode);
  files.coordinates.emplace(folder / "TRACK_COORDINATES.DAT", kMode);
  files.points3D.emplace(folder / "3_D.DAT", kMode);
}

void closeTrackFiles(TrackFiles& files) {
  for (auto* file : {&files.contour, &files.coordinates, &files.points3D}) {
    if (file->has_value()) (*file)->close();
  }
}

std::string fixedRecord(std::initializer_list<double> values) {
  std::string record = " ";
  bool first = true;
  for (const double v : values) {
    if (!first) record += "  ";
    record += formatFixed(v, kFieldWidth, kFieldDecimals);
    first = false;
  }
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

void write3DPoints(TrackFormation& tf) {
  const WallPointSet& set = tf.wallPoints;
  OutputFile& file = *tf.files.points3D;
  for (int n = 1; n <= set.N; ++n) {
    const auto i = static_cast<std::size_t>(n);
    file.writeRecord(fixedRecord({set.X[i], set.Y[i], set.Z[i]}));
  }
}

}  // namespace korv
