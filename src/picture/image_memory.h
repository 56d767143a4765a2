// The pixel memory of a large image, in huge pages where the system allows them.
#pragma once

#include <cstddef>

namespace korv {

// Anonymous memory of at least `bytes`, zero-filled by the system. A 4 KiB page costs a
// fault of microseconds when first written; where transparent huge pages are enabled for
// the asking, the memory is asked for in 2 MiB pages, 512 times fewer faults. Empty (data()
// null) when the memory cannot be had.
class ImageMemory {
 public:
  explicit ImageMemory(std::size_t bytes);
  ~ImageMemory();
  ImageMemory(const ImageMemory&) = delete;
  ImageMemory& operator=(const ImageMemory&) = delete;

  unsigned char* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mappedBytes_ = 0;
  unsigned char* data_ = nullptr;
};

}  // namespace korv
