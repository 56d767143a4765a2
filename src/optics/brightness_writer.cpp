// BE.DAT's records of the traced cells: each formatted on its own, or in blocks of rings.
#include "optics/brightness_writer.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "optics/brightness_file.h"
#include "parallel/parallel_chunks.h"
#include "track/ring_layout.h"

namespace korv {

void writeBrightnessRecordsReference(OutputFile& file, std::vector<WallCell>& cells,
                                     const std::vector<TracedCell>& traces, int lastGood, OpticsSummary& summary) {
  for (int i = 1; i <= lastGood; ++i) {
    const CellTrace& trace = traces[static_cast<std::size_t>(i)].trace;
    if (!trace.traced) continue;
    WallCell& cell = cells[static_cast<std::size_t>(i)];
    cell.brightness = trace.brightness;
    file.writeRecord(formatBrightnessRecord({cell.p1.x, cell.p1.y, cell.p2.x, cell.p2.y, cell.p3.x, cell.p3.y,
                                             cell.p4.x, cell.p4.y, cell.brightness}));
    ++summary.records;
    summary.brightnessSum += cell.brightness;
  }
}

// Why the blocks give the reference's file.
//
// The records are those of the traced cells 1..lastGood in cell order, as in the
// reference. BrightnessRecordWriter appends, for each, the text of formatBrightnessRecord
// character for character: a wall point is a corner of up to four cells, and its field is
// formatted the first time a record of the block needs it and copied after, which gives
// the same characters as formatting it again (a mirrored ring position's field comes from
// its mirror's with the sign turned, where the values are indeed the mirror's). The
// blocks are whole rings, formatted on threads and written in order; the count and the sum
// of the brightness are taken in cell order as the reference takes them. A record that
// cannot be written stops its block there: what comes before it is written and the error
// ends the run, as the reference leaves the file.
namespace {

// Fewer records than this per thread are formatted faster on one.
constexpr long long kFewestRecordsPerThread = 4096;
constexpr int kRecordBlocksPerThread = 4;

struct RecordBlock {
  int firstCell = 1;
  int lastCell = 0;
  std::size_t firstRecord = 0;  // its records' place among all records
  std::string text;
  int records = 0;
  bool readable = true;
  std::exception_ptr failure;  // the record after the block's last one could not be written
  int failedCell = 0;
};

// Cells 1..lastGood in blocks of whole rings, so that each block keeps the corner fields
// of its own rings; `records` receives the number of traced cells among them.
std::vector<RecordBlock> recordBlocks(const RingLayout& layout, const std::vector<TracedCell>& traces,
                                      int lastGood, int threads, std::size_t& records) {
  const int K = std::max(layout.K, 1);
  const int rings = lastGood > 0 ? layout.ringOfCell(lastGood) : 0;  // the rings that start a cell
  const int blocks = std::max(1, std::min(rings, threads > 1 ? threads * kRecordBlocksPerThread : 1));
  const int ringsPerBlock = (rings + blocks - 1) / blocks;
  std::vector<RecordBlock> result;
  records = 0;
  for (int first = 1; first <= lastGood; first += ringsPerBlock * K) {
    RecordBlock block;
    block.firstCell = first;
    block.lastCell = std::min(lastGood, first + ringsPerBlock * K - 1);
    block.firstRecord = records;
    for (int i = block.firstCell; i <= block.lastCell; ++i) records += traces[static_cast<std::size_t>(i)].trace.traced;
    result.push_back(std::move(block));
  }
  return result;
}

void formatBlock(RecordBlock& block, const WallPointSet& points, const RingLayout& layout,
                 std::vector<WallCell>& cells, const std::vector<TracedCell>& traces,
                 std::vector<BrightnessRecord>& readBack) {
  BrightnessRecordWriter records(points, layout, block.firstCell, block.lastCell);
  block.text.reserve(static_cast<std::size_t>(block.lastCell - block.firstCell + 1) * kBrightnessRecordBytes);
  for (int i = block.firstCell; i <= block.lastCell; ++i) {
    const CellTrace& trace = traces[static_cast<std::size_t>(i)].trace;
    if (!trace.traced) continue;
    WallCell& cell = cells[static_cast<std::size_t>(i)];
    cell.brightness = trace.brightness;
    BrightnessRecord& record = readBack[block.firstRecord + static_cast<std::size_t>(block.records)];
    try {
      if (!records.append(block.text, record, cell, i, cell.brightness)) block.readable = false;
    } catch (...) {
      block.failure = std::current_exception();
      block.failedCell = i;
      return;
    }
    ++block.records;
  }
}

}  // namespace

void writeBrightnessRecords(OutputFile& file, const WallPointSet& points, std::vector<WallCell>& cells,
                            const std::vector<TracedCell>& traces, int lastGood, const RunScope& scope,
                            OpticsSummary& summary) {
  const RingLayout layout = ringLayout(points);
  const int threads = scope.workers(lastGood, kFewestRecordsPerThread);
  std::size_t records = 0;
  std::vector<RecordBlock> blocks = recordBlocks(layout, traces, lastGood, threads, records);
  auto written = std::make_shared<WrittenBrightness>();
  written->records.resize(records);
  runChunks(static_cast<int>(blocks.size()), threads, [&](int b) {
    formatBlock(blocks[static_cast<std::size_t>(b)], points, layout, cells, traces, written->records);
  });
  for (RecordBlock& block : blocks) {
    file.writeRecords(block.text, block.records);
    written->readable = written->readable && block.readable;
    const int lastWritten = block.failure ? block.failedCell - 1 : block.lastCell;
    for (int i = block.firstCell; i <= lastWritten; ++i) {
      const CellTrace& trace = traces[static_cast<std::size_t>(i)].trace;
      if (!trace.traced) continue;
      ++summary.records;
      summary.brightnessSum += trace.brightness;
    }
    if (block.failure) std::rethrow_exception(block.failure);
    written->parts.push_back(std::move(block.text));
  }
  summary.written = std::move(written);
}

}  // namespace korv
