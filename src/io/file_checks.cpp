// What the run checks of a path before it reads or writes there, and how a failure is told.
#include "io/file_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "model/run_error.h"

namespace korv {

const char* fileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

void checkOutputName(const std::filesystem::path& finalPath) {
  const std::filesystem::path name = finalPath.filename();
  if (name.empty() || name == "." || name == "..") {
    throw RunError(finalPath.string() + ": names a folder, not a file");
  }
  struct stat found {};
  if (::lstat(finalPath.c_str(), &found) != 0) return;  // nothing there yet (or not visible): the create tells
  if (S_ISREG(found.st_mode) || S_ISLNK(found.st_mode)) return;
  throw RunError(finalPath.string() + ": is " + fileKindName(found.st_mode) +
                 (S_ISDIR(found.st_mode) ? "" : ", not a regular file") + "; an output file cannot take its place");
}

std::string fileFailure(const std::filesystem::path& path, const std::string& what, int error) {
  std::string message = path.string() + ": " + what;
  if (error != 0) message += std::string(": ") + std::strerror(error);
  return message;
}

}  // namespace korv
