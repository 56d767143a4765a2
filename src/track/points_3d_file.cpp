// 3_D.DAT, every wall point X, Y, Z in the fixed layout: record by record, or in blocks.
#include "track/points_3d_file.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "io/number_format.h"
#include "parallel/parallel_chunks.h"
#include "track/coordinate_files.h"
#include "track/ring_layout.h"

namespace korv {

void write3DPointsReference(TrackFormation& tf) {
  const WallPointSet& set = tf.wallPoints;
  for (int n = 1; n <= set.N; ++n) {
    const auto i = static_cast<std::size_t>(n);
    tf.files.points3D->writeRecord(fixedRecord({set.X[i], set.Y[i], set.Z[i]}));
  }
}

// Why the blocks give the reference's file.
//
// Each record is still fixedRecord of its point's X, Y, Z, character for character: a
// block appends exactly that text, and the blocks are written in point order. A mirrored
// ring position (P + 1 .. 2P - 2) holds the point of its mirror with Y negated; when the
// values are indeed X, -Y, Z of the mirror's, its record is the mirror's with the Y field
// negated (negatedField gives the F12.7 field of -y from that of y, a zero staying
// unsigned), and any other point is formatted. Formatting is the only work on the
// threads, and it depends on nothing but the point. A value that cannot be formatted
// stops its block there; the blocks before it and its records before the value are
// written, then the error ends the run, as the reference leaves the file.
namespace {

// About this many records per block, in whole rings, so that every mirror lies in its block.
constexpr int kRecordsPerBlock = 2048;
constexpr int kBlocksInFlightPerThread = 4;
constexpr std::size_t kYField = 1 + kFixedFieldWidth + 2;  // where a record's Y field starts
constexpr std::size_t kRecordWidth = kYField + 2 * kFixedFieldWidth + 2;

struct PointBlock {
  std::string text;  // the block's whole records
  std::vector<std::size_t> starts;  // where each record begins in text
  int records = 0;
  std::exception_ptr failure;  // what ended the block before its last record
};

// Point n's record from its mirror's, when the mirror lies in the same block and the values
// are indeed the mirror's with Y negated. Returns false when it must be formatted.
bool appendMirrored(PointBlock& block, const WallPointSet& set, const RingLayout& layout, int first, int n) {
  if (layout.K <= 0) return false;
  const int mirror = layout.mirrorOf(n);
  if (mirror < first) return false;  // also 0: n is not mirrored
  const auto i = static_cast<std::size_t>(n), m = static_cast<std::size_t>(mirror);
  if (!(set.X[i] == set.X[m] && set.Z[i] == set.Z[m] && set.Y[i] == -set.Y[m])) return false;
  const std::size_t start = block.starts[m - static_cast<std::size_t>(first)];
  char record[kRecordWidth];
  block.text.copy(record, kRecordWidth, start);
  const auto y = negatedField(std::string_view(record + kYField, kFixedFieldWidth));
  if (!y || y->size() != kFixedFieldWidth) return false;
  y->copy(record + kYField, kFixedFieldWidth);
  block.text.append(record, kRecordWidth);
  return true;
}

// A record that cannot be formatted (a value that cannot be written, no memory) ends the
// block with the records before it, and its exception goes on to the runner.
void formatPoints(PointBlock& block, const WallPointSet& set, const RingLayout& layout, int first, int last) {
  for (int n = first; n <= last; ++n) {
    const std::size_t recordStart = block.text.size();
    try {
      block.starts.push_back(recordStart);
      const auto i = static_cast<std::size_t>(n);
      if (!appendMirrored(block, set, layout, first, n)) appendFixedRecord(block.text, {set.X[i], set.Y[i], set.Z[i]});
      block.text += '\n';
    } catch (...) {
      block.text.resize(recordStart);
      throw;
    }
    ++block.records;
  }
}

}  // namespace

void write3DPoints(TrackFormation& tf, int threads) {
  const WallPointSet& set = tf.wallPoints;
  const RingLayout layout = ringLayout(set);
  const int perBlock = layout.K > 0 ? layout.K * std::max(1, kRecordsPerBlock / layout.K) : kRecordsPerBlock;
  const int blocks = static_cast<int>((static_cast<long long>(set.N) + perBlock - 1) / perBlock);
  // Block b is formatted into slot b % window and written as soon as the blocks before it
  // are, while later blocks are still being formatted.
  const int window = std::max(1, kBlocksInFlightPerThread * threads);
  std::vector<PointBlock> slots(static_cast<std::size_t>(window));
  OutputFile& file = *tf.files.points3D;
  runChunksInOrder(
      blocks, threads, window,
      [&](int b) {
        PointBlock& block = slots[static_cast<std::size_t>(b % window)];
        block = PointBlock{};
        const int first = 1 + b * perBlock;
        try {
          formatPoints(block, set, layout, first, std::min(set.N, first + perBlock - 1));
        } catch (...) {
          block.failure = std::current_exception();
        }
      },
      [&](int b) {
        // A failed block's records before its failure are written, then its error ends the run.
        const PointBlock& block = slots[static_cast<std::size_t>(b % window)];
        file.writeRecords(block.text, block.records);
        if (block.failure) std::rethrow_exception(block.failure);
      });
}

}  // namespace korv
