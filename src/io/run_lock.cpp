// The advisory lock a run holds on its output folder (or the sweep on its table) while it lasts.
#include "io/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_checks.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Takes an exclusive flock on a lock file, or on its folder when the file cannot be opened for
// lack of write permission, and holds it through an open descriptor until the object is destroyed.
// The static methods build the lock file's path that the constructor expects.
constexpr const char* kFolderLockName = ".korvandelite.lock";

bool folderNotWritable(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace

RunLock::RunLock(const std::filesystem::path& lockFile) {
  std::filesystem::path locked = lockFile;
  // A symbolic link fails here with ELOOP, which does not lead to the folder fallback. O_CLOEXEC
  // keeps a program started by exec from inheriting the descriptor and with it the lock.
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd_ < 0 && folderNotWritable(errno)) {
    locked = lockFile.parent_path().empty() ? std::filesystem::path(".") : lockFile.parent_path();
    fd_ = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd_ < 0) throw RunError(fileFailure(lockFile, "cannot open the lock file", errno));
  struct stat found {};
  if (::fstat(fd_, &found) != 0 || !(S_ISREG(found.st_mode) || S_ISDIR(found.st_mode))) {
    ::close(fd_);
    // The destructor does not run when the constructor throws, so the descriptor is closed by
    // hand.
    fd_ = -1;
    throw RunError(lockFile.string() + ": the lock file is " + fileKindName(found.st_mode) + ", not a regular file");
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK) {
      throw RunError(locked.string() + ": another run holds this lock; one run at a time writes there");
    }
    throw RunError(fileFailure(locked, "cannot lock", error));
  }
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::filesystem::path RunLock::ofFolder(const std::filesystem::path& folder) { return folder / kFolderLockName; }

std::filesystem::path RunLock::ofFile(const std::filesystem::path& file) {
  checkOutputName(file);
  // "out/table.txt" gives "out/.table.txt.lock".
  return file.parent_path() / ("." + file.filename().string() + ".lock");
}

}  // namespace korv
