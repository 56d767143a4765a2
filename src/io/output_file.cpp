// Record files of the run, written through one large stdio buffer and renamed into place.
#include "io/output_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "io/file_checks.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Counts records and sends them through a stdio stream to a temporary file that is later renamed
// to its final name. The write methods refuse a closed file, then either only count (discarding
// mode) or open the temporary file if there is none yet, write, and scan the text for overflowed
// fields. Calls run in the order write, close, put in place; a group of files is closed as a whole
// before the first rename.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// Runs of asterisks: the fixed layouts fill a field whose value does not fit with them,
// and fields are separated by blanks, so each run is one field.
long long asteriskRuns(std::string_view text) {
  long long runs = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  // The length passed is what is left of the view, so no terminating null is needed; "*** 1.50
  // ****" counts 2.
  while ((at = static_cast<const char*>(std::memchr(at, '*', static_cast<std::size_t>(end - at)))) != nullptr) {
    ++runs;
    while (at != end && *at == '*') ++at;
  }
  return runs;
}

std::string namesOf(const std::vector<const OutputFile*>& files) {
  std::string names;
  for (const OutputFile* f : files) names += (names.empty() ? "" : ", ") + f->path().filename().string();
  return names;
}

}  // namespace

std::string overflowNotice(const OutputFile& file) {
  const long long n = file.overflowedFields();
  if (n == 0) return "";
  return file.path().string() + ": " + std::to_string(n) + (n == 1 ? " field" : " fields") +
         " did not fit the fixed layout and " + (n == 1 ? "was" : "were") + " written as asterisks";
}

OutputFile::OutputFile(std::filesystem::path path, Mode mode) : path_(std::move(path)), mode_(mode) {
  if (mode_ == Mode::kAlwaysReplace) open();
}

OutputFile::~OutputFile() = default;  // a file never put in place is removed with its TemporaryFile

void OutputFile::open() {
  file_.emplace(path_);
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);  // untouched until used
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(file_->stream(), buffer_.get(), _IOFBF, kBufferBytes);
}

void OutputFile::checkOpen() const {
  if (closed_) throw RunError(fileFailure(path_, "written after it was closed", 0));
}

void OutputFile::writeRecord(std::string_view record) {
  checkOpen();
  if (mode_ == Mode::kDiscard) {
    ++records_;
    return;
  }
  if (!file_) open();
  std::FILE* stream = file_->stream();
  // Cleared so that a failure that sets no errno is not reported with the number of an older
  // error.
  errno = 0;
  const bool ok = std::fwrite(record.data(), 1, record.size(), stream) == record.size() &&
                  std::fputc('\n', stream) != EOF;
  if (!ok) throw RunError(fileFailure(path_, "write failed", errno));
  ++records_;
  overflowedFields_ += asteriskRuns(record);
}

// The text is not checked against `records`: a wrong count or a missing last '\n' would go
// unnoticed.
void OutputFile::writeRecords(std::string_view lines, long long records) {
  checkOpen();
  if (records <= 0) return;
  if (mode_ == Mode::kDiscard) {
    records_ += records;
    return;
  }
  if (!file_) open();
  errno = 0;
  if (std::fwrite(lines.data(), 1, lines.size(), file_->stream()) != lines.size()) {
    throw RunError(fileFailure(path_, "write failed", errno));
  }
  records_ += records;
  overflowedFields_ += asteriskRuns(lines);
}

void OutputFile::writeFreeRecord(std::string_view freeLine) {
  std::string record;
  record.reserve(freeLine.size() + 1);
  record += ' ';
  record += freeLine;
  writeRecord(record);
}

void OutputFile::close() {
  if (closed_) return;
  closed_ = true;
  if (file_) file_->close();
}

void OutputFile::putInPlace() {
  close();
  if (file_) file_->putInPlace();
}

void putInPlaceTogether(const std::vector<OutputFile*>& files) {
  // A close that throws, as on a full disk, ends the call before any file of the group is renamed
  // here.
  for (OutputFile* f : files) f->close();
  std::vector<const OutputFile*> renamed;
  for (auto it = files.begin(); it != files.end(); ++it) {
    try {
      (*it)->putInPlace();
    } catch (const RunError& e) {
      std::vector<const OutputFile*> earlier;
      // Renaming stops at the first failure: if the second of A, B, C fails, A is new while B and
      // C are listed as left.
      for (auto rest = it; rest != files.end(); ++rest) earlier.push_back(*rest);
      std::string message = e.what();
      if (!renamed.empty()) message += "; new: " + namesOf(renamed);
      message += "; left from an earlier run: " + namesOf(earlier);
      throw RunError(message);
    }
    // A file that never opened a temporary file renamed nothing, so it is not named as new.
    if ((*it)->replaces()) renamed.push_back(*it);
  }
}

}  // namespace korv
