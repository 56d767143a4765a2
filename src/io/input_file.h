// Files the run reads (INPUT.DAT, range tables, BE.DAT read back): regular files only.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace korv {

// A regular file (or a link to one) open for reading. A FIFO, a device, a socket or a
// folder is refused before anything is read from it, since a read would wait forever or
// never end: open never blocks.
class InputFile {
 public:
  // Throws RunError naming `path` when it cannot be opened or is not a regular file.
  explicit InputFile(const std::filesystem::path& path);
  // Nothing when `path` cannot be opened (missing, not readable); throws RunError naming it
  // when it opens but is not a regular file.
  static std::optional<InputFile> ifPresent(const std::filesystem::path& path);

  std::istream& stream() { return *stream_; }
  // The whole rest of the file.
  std::string readAll();

 private:
  explicit InputFile(int fd);

  std::shared_ptr<std::streambuf> buffer_;
  std::unique_ptr<std::istream> stream_;
  long long size_ = 0;  // bytes when opened
};

// The whole text of the regular file `path` (throws as InputFile does).
std::string readInputFile(const std::filesystem::path& path);

}  // namespace korv
