// A text file of records that the run writes (coordinate files, BE.DAT, the sweep's table).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/temporary_file.h"

namespace korv {

// Owns one output file, written to a TemporaryFile beside its final name through one large
// buffer. close() completes the data; putInPlace() then renames it over the final name, so
// that the final name only ever holds an earlier complete file or this complete one. With
// kReplaceWhenWritten the temporary file is made with the first record, and a file that
// got none leaves an earlier file as it was; kAlwaysReplace makes it at once (BE.DAT, which
// a run replaces even when empty); kDiscard counts the records and writes nothing (sweeps,
// which keep no per-run files). A file destroyed before putInPlace is removed. Every
// failed create, write or rename throws RunError naming the final name. Records end with '\n'.
class OutputFile {
 public:
  enum class Mode { kReplaceWhenWritten, kAlwaysReplace, kDiscard };

  OutputFile(std::filesystem::path path, Mode mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes `record` as one line, exactly as given.
  void writeRecord(std::string_view record);
  // `records` whole records at once, each already ending with '\n'.
  void writeRecords(std::string_view lines, long long records);
  // A free-format record: the control blank, then the line (see FreeLine).
  void writeFreeRecord(std::string_view freeLine);
  // Flushes and closes the temporary file; throws when the data did not all reach it.
  void close();
  // Renames the closed file over the final name (closing it first when still open).
  // Nothing happens for a file that replaces nothing (see replaces()).
  void putInPlace();
  // close() and putInPlace().
  void finish() { putInPlace(); }

  const std::filesystem::path& path() const { return path_; }
  // True when the records are only counted (kDiscard): their text is not needed.
  bool discards() const { return mode_ == Mode::kDiscard; }
  long long recordCount() const { return records_; }
  // True when putInPlace renames a file over the final name.
  bool replaces() const { return file_.has_value(); }
  bool inPlace() const { return file_.has_value() && file_->inPlace(); }
  // Fields written as asterisks because their value did not fit the layout (each a run of
  // '*', which no other field holds); 0 for a discarded file.
  long long overflowedFields() const { return overflowedFields_; }

 private:
  void open();
  void checkOpen() const;

  std::filesystem::path path_;
  std::optional<TemporaryFile> file_;
  long long records_ = 0;
  long long overflowedFields_ = 0;
  Mode mode_;
  bool closed_ = false;
  std::unique_ptr<char[]> buffer_;  // large stdio buffer: records are never flushed one by one
};

// Puts `files` in place one after another, each closed first, after all were closed: files
// that belong together (the data files of one run) appear together. When a rename fails,
// the RunError names that file and says which files are new and which were left as they
// were.
void putInPlaceTogether(const std::vector<OutputFile*>& files);

// The line that tells a user the file holds overflowed fields ("FILE: N fields ..."), or
// empty when every value fitted its field.
std::string overflowNotice(const OutputFile& file);

}  // namespace korv
