// The three coordinate files of track formation: Contour.dat, TRACK_COORDINATES.DAT, 3_D.DAT.
#include "track/coordinate_files.h"

#include <algorithm>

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

namespace {

void appendFixedRecord(std::string& out, std::initializer_list<double> values) {
  out += ' ';
  bool first = true;
  for (const double v : values) {
    if (!first) out += "  ";
    appendFixed(out, v, kFieldWidth, kFieldDecimals);
    first = false;
  }
}

}  // namespace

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

// The records go to the file a block at a time. A value that cannot be written ends the
// run with the records before it in the file, as when they were written one by one.
void write3DPoints(TrackFormation& tf) {
  constexpr int kRecordsPerBlock = 4096;
  const WallPointSet& set = tf.wallPoints;
  OutputFile& file = *tf.files.points3D;
  std::string block;
  for (int first = 1; first <= set.N; first += kRecordsPerBlock) {
    const int last = std::min(set.N, first + kRecordsPerBlock - 1);
    block.clear();
    for (int n = first; n <= last; ++n) {
      const std::size_t recordStart = block.size();
      const auto i = static_cast<std::size_t>(n);
      try {
        appendFixedRecord(block, {set.X[i], set.Y[i], set.Z[i]});
      } catch (...) {
        block.resize(recordStart);
        file.writeRecords(block, n - first);
        throw;
      }
      block += '\n';
    }
    file.writeRecords(block, last - first + 1);
  }
}

}  // namespace korv
