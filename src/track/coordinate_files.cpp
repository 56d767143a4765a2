// The coordinate files of track formation: opening and closing them, Contour.dat and
// TRACK_COORDINATES.DAT.
#include "track/coordinate_files.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "io/number_format.h"
#include "parallel/parallel_chunks.h"

namespace korv {

// Opens the three coordinate files, formats their records and closes them or puts them in place.
// Large outputs go through recordsFor, which either formats blocks of records on several threads
// or only counts them, and then writeFormatted, which hands text and count to the file and
// rethrows a stored exception. Single points are written directly. The optionals in TrackFiles are
// the shared state: the functions that write or save need them filled first, while closing and
// collecting notices pass over empty ones.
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
  // All three optionals are dereferenced unchecked, so openTrackFiles must have filled them before
  // this call.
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

FormattedRecords formatRecords(int from, int to, int threads,
                               const std::function<void(std::string& line, int i)>& append) {
  // A block's records up to its first failure; the blocks together are the records in order.
  std::vector<FormattedRecords> blocks(static_cast<std::size_t>(std::max(to - from + 1, 0)));
  runBlocks(from, to, threads, [&](int first, int last) {
    // A block is stored at the offset of its first record, so threads write to separate elements
    // however the range is split. With from 1, a block starting at record 6 uses element 5;
    // elements where no block starts stay empty and add nothing when joined.
    FormattedRecords& block = blocks[static_cast<std::size_t>(first - from)];
    for (int i = first; i <= last; ++i) {
      const std::size_t start = block.text.size();
      try {
        append(block.text, i);
        block.text += '\n';
      } catch (...) {
        // Cuts off whatever the failed record had already appended, so the text holds exactly the
        // records counted.
        block.text.resize(start);
        block.failure = std::current_exception();
        return;
      }
      ++block.count;
    }
  });
  FormattedRecords joined;
  for (FormattedRecords& block : blocks) {
    joined.text += block.text;
    joined.count += block.count;
    if (block.failure) {
      joined.failure = block.failure;
      // Later blocks may have been formatted too, but their records follow the failed one and must
      // not be output.
      break;
    }
  }
  return joined;
}

FormattedRecords recordsFor(const OutputFile& file, bool allFinite, int from, int to, int threads,
                            const std::function<void(std::string& line, int i)>& append) {
  // Values that are not all finite are formatted even for a discarding file, so that a formatting
  // failure still shows.
  if (!file.discards() || !allFinite) return formatRecords(from, to, threads, append);
  FormattedRecords counted;
  counted.count = std::max(to - from + 1, 0);
  return counted;
}

void writeFormatted(OutputFile& file, const FormattedRecords& records) {
  file.writeRecords(records.text, records.count);
  // Rethrown only after the write, so the records before the failure reach the file first.
  if (records.failure) std::rethrow_exception(records.failure);
}

void appendProfilePoint(std::string& line, double x, double y) {
  line += ' ';  // the control blank of a free-format record
  line += (FreeLine() << x << y).str();
}

void writeProfilePoint(TrackFiles& files, double x, double y) {
  files.coordinates->writeFreeRecord((FreeLine() << x << y).str());
}

void writeCirclePoint(TrackFiles& files, float x, float y) {
  files.contour->writeFreeRecord((FreeLine() << x << y).str());
}

void writeOutline(TrackFormation& tf, int threads) {
  const OpeningOutline& o = tf.outline;
  const int n = o.outlineCount;
  // Records 1..n go along the +y half of the outline, n + 1..2n back along the -y half.
  bool allFinite = std::isfinite(o.outlineCentre);
  for (int j = 1; j <= n; ++j) allFinite = allFinite && std::isfinite(o.outlineX[j]) && std::isfinite(o.outlineHalfWidth[j]);
  const FormattedRecords records = recordsFor(*tf.files.contour, allFinite, 1, 2 * n, threads, [&o, n](std::string& line, int i) {
    // With n = 3, records 1 to 6 take points 1, 2, 3, 3, 2, 1, the last three with the half width
    // negated.
    const int j = i <= n ? i : 2 * n + 1 - i;
    const float halfWidth = i <= n ? o.outlineHalfWidth[j] : -o.outlineHalfWidth[j];
    appendFixedRecord(line, {o.outlineX[j] + o.outlineCentre, halfWidth});
  });
  writeFormatted(*tf.files.contour, records);
}

}  // namespace korv
