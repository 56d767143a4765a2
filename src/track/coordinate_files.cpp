// The three coordinate files of track formation: Contour.dat, TRACK_COORDINATES.DAT, 3_D.DAT.
#include "track/coordinate_files.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "window/number_format.h"
#include "window/parallel_chunks.h"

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

// The records are formatted in blocks on `threads` threads and written in order. A value
// that cannot be written ends the run with the records before it in the file, as when they
// were written one by one.
void write3DPoints(TrackFormation& tf, int threads) {
  constexpr int kRecordsPerBlock = 4096;
  struct Block {
    std::string text;
    int records = 0;
    std::exception_ptr failure;
  };
  const WallPointSet& set = tf.wallPoints;
  const int blocks = (set.N + kRecordsPerBlock - 1) / kRecordsPerBlock;
  std::vector<Block> formatted(static_cast<std::size_t>(std::max(blocks, 0)));
  runChunks(blocks, threads, [&](int b) {
    Block& block = formatted[static_cast<std::size_t>(b)];
    const int first = 1 + b * kRecordsPerBlock;
    const int last = std::min(set.N, first + kRecordsPerBlock - 1);
    for (int n = first; n <= last; ++n) {
      const std::size_t recordStart = block.text.size();
      const auto i = static_cast<std::size_t>(n);
      try {
        appendFixedRecord(block.text, {set.X[i], set.Y[i], set.Z[i]});
      } catch (...) {
        block.text.resize(recordStart);
        block.failure = std::current_exception();
        return;
      }
      block.text += '\n';
      ++block.records;
    }
  });
  OutputFile& file = *tf.files.points3D;
  for (const Block& block : formatted) {
    file.writeRecords(block.text, block.records);
    if (block.failure) std::rethrow_exception(block.failure);
  }
}

}  // namespace korv
