// A file written under a temporary name beside its final name and renamed into place when complete.
#include "io/temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "io/file_checks.h"
#include "io/temporary_files.h"
#include "model/run_error.h"

namespace korv {
namespace {

// A name taken by another file is passed over; this many in a row mean something else is wrong.
constexpr int kNameAttempts = 100;
// The final name is cut to this many bytes in the temporary name (a name has at most 255).
constexpr std::size_t kLongestNamePart = 200;  // [bytes]
constexpr int kHexDigits = 12;  // 48 random bits: no two runs meet by chance


std::string randomHex() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;
  std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32) | source();
  std::string digits(kHexDigits, '0');
  for (char& d : digits) {
    d = kHex[bits & 0xF];
    bits >>= 4;
  }
  return digits;
}

std::filesystem::path temporaryName(const std::filesystem::path& finalPath, const std::string& random) {
  const std::string name = finalPath.filename().string().substr(0, kLongestNamePart);
  return finalPath.parent_path() / ("." + name + "." + random + ".tmp");
}

// The signals that remove the temporary files are held back while a file is created and
// listed: one arriving in between would leave the file behind.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : LiveTemporaryFiles::kEndingSignals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A creation under way, counted for the removal of the listed files (see beginCreating).
struct CreationCounted {
  CreationCounted() : allowed(LiveTemporaryFiles::process().beginCreating()) {}
  ~CreationCounted() { LiveTemporaryFiles::process().endCreating(); }
  CreationCounted(const CreationCounted&) = delete;
  CreationCounted& operator=(const CreationCounted&) = delete;
  const bool allowed;
};

}  // namespace

TemporaryFile::TemporaryFile(std::filesystem::path finalPath, const TemporaryNameSource& names)
    : finalPath_(std::move(finalPath)) {
  checkOutputName(finalPath_);
  const EndingSignalsHeld held;
  const CreationCounted counted;
  if (!counted.allowed) throw RunError(fileFailure(finalPath_, "not created: the process is ending", 0));
  int error = 0;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path_ = temporaryName(finalPath_, names ? names() : randomHex());
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    try {
      slot_ = LiveTemporaryFiles::process().add(path_.string());
    } catch (...) {
      ::close(fd);
      ::unlink(path_.c_str());
      throw;
    }
    listed_ = true;
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
      error = errno;
      ::close(fd);
      remove();
      break;
    }
    return;
  }
  throw RunError(fileFailure(finalPath_, "cannot open for writing", error));
}

TemporaryFile::~TemporaryFile() {
  if (!inPlace_) remove();
}

void TemporaryFile::close() {
  if (stream_ == nullptr) return;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
  const int flushError = errno;
  errno = 0;
  const bool closed = std::fclose(stream) == 0;
  if (!flushed || !closed) throw RunError(fileFailure(finalPath_, "write failed", flushed ? errno : flushError));
}

void TemporaryFile::putInPlace() {
  if (inPlace_) return;
  if (stream_ != nullptr) close();
  if (!listed_) throw RunError(fileFailure(finalPath_, "cannot be put in place: its temporary file is gone", 0));
  if (std::rename(path_.c_str(), finalPath_.c_str()) != 0) {
    throw RunError(fileFailure(finalPath_, "cannot be put in place", errno));
  }
  inPlace_ = true;
  unlist();
}

void TemporaryFile::remove() noexcept {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!listed_) return;
  ::unlink(path_.c_str());
  unlist();
}

void TemporaryFile::unlist() noexcept {
  if (!listed_) return;
  LiveTemporaryFiles::process().release(slot_);
  listed_ = false;
}

}  // namespace korv
