// A file written under a temporary name beside its final name and renamed into place when complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace korv {

// The random part of a temporary name (the default draws 12 hexadecimal digits from the
// system's random source; tests give their own sequence).
using TemporaryNameSource = std::function<std::string()>;

// A new file `.NAME.<random>.tmp` in the folder of the final name NAME, created
// exclusively (O_CREAT | O_EXCL | O_NOFOLLOW: never an existing file, nor through a link;
// a taken name is passed over for another) with mode 0666 less the umask, and listed in
// LiveTemporaryFiles while it exists. Nothing opens the final name: putInPlace renames the
// complete file over it, which replaces a link there instead of following it. A file that
// is never put in place is removed by the destructor. Every failure throws RunError naming
// the final name.
//
// Flushing: close() hands the data to the system (fflush, then close(2)) and checks that
// all of it arrived; it does not fsync. The rename then makes a complete file appear at once
// to every reader and after any end of the process (error, signal, full disk); only a
// crash of the machine itself before the system writes its caches back may lose it, which
// the runs here do not guard against: an fsync per file would cost more than a small run.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path finalPath, const TemporaryNameSource& names = {});
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The file as a stdio stream for writing (binary; owned by this object).
  std::FILE* stream() { return stream_; }
  // Flushes and closes the file; throws when its data did not all arrive.
  void close();
  // Renames the closed file over the final name.
  void putInPlace();
  // Closes and removes the file at once, whatever was written (no error is reported).
  void remove() noexcept;

  const std::filesystem::path& finalPath() const { return finalPath_; }
  const std::filesystem::path& path() const { return path_; }
  bool inPlace() const { return inPlace_; }

 private:
  void unlist() noexcept;

  std::filesystem::path finalPath_;
  std::filesystem::path path_;
  std::FILE* stream_ = nullptr;
  std::size_t slot_ = 0;
  bool listed_ = false;
  bool inPlace_ = false;
};

}  // namespace korv
