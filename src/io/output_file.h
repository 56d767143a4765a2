// A text file of records that the run writes (coordinate files, BE.DAT).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace korv {

// Owns one output file. With kReplaceOnFirstRecord an earlier file of the same name is
// kept until the first record is written (a run that ends early leaves it as it was);
// kReplaceNow empties it at once (BE.DAT); kDiscard counts the records and writes nothing
// (sweeps, which keep no per-run files). Every failed open, write or close throws
// RunError naming the file. Records end with '\n'.
class OutputFile {
 public:
  enum class Mode { kReplaceOnFirstRecord, kReplaceNow, kDiscard };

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
  // Flushes and closes; throws when the data did not all reach the file.
  void close();

  const std::filesystem::path& path() const { return path_; }
  long long recordCount() const { return records_; }
  // Fields written as asterisks because their value did not fit the layout (each a run of
  // '*', which no other field holds); 0 for a discarded file.
  long long overflowedFields() const { return overflowedFields_; }

 private:
  void open();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  long long records_ = 0;
  long long overflowedFields_ = 0;
  Mode mode_;
  bool closed_ = false;
  std::unique_ptr<char[]> buffer_;  // large stdio buffer: records are never flushed one by one
};

// The line that tells a user the file holds overflowed fields ("FILE: N fields ..."), or
// empty when every value fitted its field.
std::string overflowNotice(const OutputFile& file);

}  // namespace korv
