// The three coordinate files of track formation: Contour.dat, TRACK_COORDINATES.DAT, 3_D.DAT.
#include "track/coordinate_files.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "io/number_format.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr int kFieldWidth = 12;
constexpr int kFieldDecimals = 7;

}  // namespace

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

namespace {

constexpr int kRecordsPerBlock = 4096;
constexpr std::size_t kYField = 1 + kFieldWidth + 2;  // where a record's Y field starts
constexpr std::size_t kRecordWidth = kYField + 2 * kFieldWidth + 2;

struct PointBlock {
  std::string text;  // the block's whole records
  std::vector<std::size_t> starts;  // where each record begins in text
  int records = 0;
};

// Positions P + 1 .. 2P - 2 of a ring repeat positions P - 1 .. 2 with Y negated: such a
// point's record is its mirror's with the Y field negated, when the mirror lies in the same
// block and the values are indeed the same. Returns false when it must be formatted.
bool appendMirrored(PointBlock& block, const WallPointSet& set, int first, int n) {
  const int P = set.pointsPerIntersection;
  const int K = 2 * P - 2;
  if (P < 2 || K <= 0) return false;
  const int k = (n - 1) % K + 1;
  if (k <= P) return false;
  const int mirror = n - k + (2 * P - k);
  if (mirror < first) return false;
  const auto i = static_cast<std::size_t>(n), m = static_cast<std::size_t>(mirror);
  if (!(set.X[i] == set.X[m] && set.Z[i] == set.Z[m] && set.Y[i] == -set.Y[m])) return false;
  const std::size_t start = block.starts[m - static_cast<std::size_t>(first)];
  char record[kRecordWidth];
  block.text.copy(record, kRecordWidth, start);
  const auto y = negatedField(std::string_view(record + kYField, kFieldWidth));
  if (!y || y->size() != kFieldWidth) return false;
  y->copy(record + kYField, kFieldWidth);
  block.text.append(record, kRecordWidth);
  return true;
}

// A record that cannot be formatted (a value that cannot be written, no memory) ends the
// block with the records before it, and its exception goes on to the runner.
void formatPoints(PointBlock& block, const WallPointSet& set, int first, int last) {
  for (int n = first; n <= last; ++n) {
    const std::size_t recordStart = block.text.size();
    try {
      block.starts.push_back(recordStart);
      const auto i = static_cast<std::size_t>(n);
      if (!appendMirrored(block, set, first, n)) appendFixedRecord(block.text, {set.X[i], set.Y[i], set.Z[i]});
      block.text += '\n';
    } catch (...) {
      block.text.resize(recordStart);
      throw;
    }
    ++block.records;
  }
}

}  // namespace

void write3DPointsOneByOne(TrackFormation& tf) {
  const WallPointSet& set = tf.wallPoints;
  for (int n = 1; n <= set.N; ++n) {
    const auto i = static_cast<std::size_t>(n);
    tf.files.points3D->writeRecord(fixedRecord({set.X[i], set.Y[i], set.Z[i]}));
  }
}

// The records are formatted in blocks on `threads` threads and written in order. A value
// that cannot be written ends the write with the records before it in the file, as when
// they were written one by one.
void write3DPoints(TrackFormation& tf, int threads) {
  const WallPointSet& set = tf.wallPoints;
  const int blocks = (set.N + kRecordsPerBlock - 1) / kRecordsPerBlock;
  std::vector<PointBlock> formatted(static_cast<std::size_t>(std::max(blocks, 0)));
  const ChunkFailure failure = tryChunks(blocks, threads, [&](int b) {
    const int first = 1 + b * kRecordsPerBlock;
    formatPoints(formatted[static_cast<std::size_t>(b)], set, first, std::min(set.N, first + kRecordsPerBlock - 1));
  });
  // The blocks before the failed one, and the failed one's records before its failure.
  const int written = failure ? failure.chunk + 1 : blocks;
  OutputFile& file = *tf.files.points3D;
  for (int b = 0; b < written; ++b) {
    const PointBlock& block = formatted[static_cast<std::size_t>(b)];
    file.writeRecords(block.text, block.records);
  }
  if (failure) std::rethrow_exception(failure.error);
}

}  // namespace korv
