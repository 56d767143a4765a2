// Record files of the run, written through one large stdio buffer.
#include "io/output_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "model/run_error.h"

namespace korv {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

std::string failure(const std::filesystem::path& path, const char* what, int error) {
  std::string message = path.string() + ": " + what;
  if (error != 0) message += std::string(": ") + std::strerror(error);
  return message;
}

// Runs of asterisks: the fixed layouts fill a field whose value does not fit with them,
// and fields are separated by blanks, so each run is one field.
long long asteriskRuns(std::string_view text) {
  long long runs = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while ((at = static_cast<const char*>(std::memchr(at, '*', static_cast<std::size_t>(end - at)))) != nullptr) {
    ++runs;
    while (at != end && *at == '*') ++at;
  }
  return runs;
}

}  // namespace

std::string overflowNotice(const OutputFile& file) {
  const long long n = file.overflowedFields();
  if (n == 0) return "";
  return file.path().string() + ": " + std::to_string(n) + (n == 1 ? " field" : " fields") +
         " did not fit the fixed layout and " + (n == 1 ? "was" : "were") + " written as asterisks";
}

OutputFile::OutputFile(std::filesystem::path path, Mode mode)
    : path_(std::move(path)), mode_(mode) {
  if (mode_ == Mode::kReplaceNow) open();
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);  // errors are reported by close(), not here
}

void OutputFile::open() {
  errno = 0;
  file_ = std::fopen(path_.c_str(), "w");
  if (file_ == nullptr) throw RunError(failure(path_, "cannot open for writing", errno));
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);  // untouched until used
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

void OutputFile::writeRecord(std::string_view record) {
  if (closed_) throw RunError(failure(path_, "written after it was closed", 0));
  if (mode_ == Mode::kDiscard) {
    ++records_;
    return;
  }
  if (file_ == nullptr) open();
  errno = 0;
  const bool ok = std::fwrite(record.data(), 1, record.size(), file_) == record.size() &&
                  std::fputc('\n', file_) != EOF;
  if (!ok) throw RunError(failure(path_, "write failed", errno));
  ++records_;
  overflowedFields_ += asteriskRuns(record);
}

void OutputFile::writeRecords(std::string_view lines, long long records) {
  if (closed_) throw RunError(failure(path_, "written after it was closed", 0));
  if (records <= 0) return;
  if (mode_ == Mode::kDiscard) {
    records_ += records;
    return;
  }
  if (file_ == nullptr) open();
  errno = 0;
  if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size()) {
    throw RunError(failure(path_, "write failed", errno));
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
  if (file_ == nullptr) return;  // nothing written: an earlier file stays as it was
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int flushError = errno;
  const bool closedOk = std::fclose(file) == 0;
  if (!flushed || !closedOk) {
    throw RunError(failure(path_, "write failed", flushed ? errno : flushError));
  }
}

}  // namespace korv
