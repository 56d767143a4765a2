// The advisory lock a run holds on its output folder (or the sweep on its table) while it lasts.
#pragma once

#include <filesystem>

namespace korv {

// An exclusive flock(2) on a lock file, taken at once or not at all, and held until the
// object goes (or the process ends, however it ends). Two runs that write one folder would
// leave files of both in it: the second stops before it does anything. The lock file is
// created when missing (never through a link) and stays: removing it would let a third run
// lock a new file while the second still waits on the old one. In a folder where no file
// can be created the folder itself is locked; a run there cannot write anyway.
class RunLock {
 public:
  // Throws RunError naming the lock file when another run holds it or it cannot be opened.
  explicit RunLock(const std::filesystem::path& lockFile);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // The lock file of an output folder.
  static std::filesystem::path ofFolder(const std::filesystem::path& folder);
  // The lock file of one output file (a sweep's table): ".NAME.lock" beside it. Throws
  // RunError when `file` cannot be an output file (see checkOutputName).
  static std::filesystem::path ofFile(const std::filesystem::path& file);

 private:
  int fd_ = -1;
};

}  // namespace korv
