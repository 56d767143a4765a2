// Files the run reads (INPUT.DAT, range tables, BE.DAT read back): regular files only.
#include "io/input_file.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_checks.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr std::size_t kReadBufferBytes = std::size_t{1} << 16;
constexpr std::size_t kReadChunkBytes = std::size_t{1} << 20;

[[noreturn]] void refuseKind(const std::filesystem::path& path, mode_t mode) {
  throw RunError(path.string() + ": is " + fileKindName(mode) + ", not a regular file; only a regular file can be read");
}

// The descriptor of the regular file at `path`, or -1 with `error` set when it cannot be
// opened. O_NONBLOCK makes the open of a FIFO return at once; the file's kind is then
// checked on the descriptor itself, so that nothing can be swapped in between.
int openRegular(const std::filesystem::path& path, int& error) {
  struct stat found {};
  if (::stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) refuseKind(path, found.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    ::close(fd);
    refuseKind(path, found.st_mode);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

InputFile::InputFile(int fd) {
  struct stat found {};
  if (::fstat(fd, &found) == 0) size_ = static_cast<long long>(found.st_size);
  // The buffer owns the descriptor and closes it.
  buffer_ = std::make_shared<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary, kReadBufferBytes);
  stream_ = std::make_unique<std::istream>(buffer_.get());
}

InputFile::InputFile(const std::filesystem::path& path) : InputFile([&] {
  int error = 0;
  const int fd = openRegular(path, error);
  if (fd < 0) throw RunError(fileFailure(path, "cannot open for reading", error));
  return fd;
}()) {}

std::optional<InputFile> InputFile::ifPresent(const std::filesystem::path& path) {
  int error = 0;
  const int fd = openRegular(path, error);
  if (fd < 0) return std::nullopt;
  return InputFile(fd);
}

std::string InputFile::readAll() {
  std::string text;
  // One byte more than the file held when opened shows its end in the first read.
  std::size_t want = size_ > 0 ? static_cast<std::size_t>(size_) + 1 : kReadChunkBytes;
  for (;;) {
    const std::size_t before = text.size();
    text.resize(before + want);
    const auto got = static_cast<std::size_t>(buffer_->sgetn(text.data() + before, static_cast<std::streamsize>(want)));
    text.resize(before + got);
    if (got < want) break;
    want = kReadChunkBytes;
  }
  return text;
}

std::string readInputFile(const std::filesystem::path& path) { return InputFile(path).readAll(); }

}  // namespace korv
