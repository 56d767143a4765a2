// The file a picture is written to, with the first failure's reason kept for the message.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace korv {

// cairo and libpng report a failed write only as "a write error": the stream keeps the
// system's reason (EFBIG, ENOSPC ...) so that the message can name it.
struct PictureStream {
  std::FILE* file = nullptr;
  int error = 0;  // errno of the first failed write, 0 while none failed

  // Writes `size` bytes; false (and `error` set) when they did not all go.
  bool write(const void* data, std::size_t size) {
    if (error != 0) return false;
    errno = 0;
    if (std::fwrite(data, 1, size, file) == size) return true;
    error = errno != 0 ? errno : EIO;
    return false;
  }
  bool flush() {
    if (error != 0) return false;
    errno = 0;
    if (std::fflush(file) == 0) return true;
    error = errno != 0 ? errno : EIO;
    return false;
  }
};

}  // namespace korv
