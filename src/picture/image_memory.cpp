// The pixel memory of a large image, in huge pages where the system allows them.
#include "picture/image_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace korv {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

ImageMemory::ImageMemory(std::size_t bytes) {
  // One huge page more than needed, so that the memory can start on a huge-page boundary.
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  mappedBytes_ = rounded + kHugePageBytes;
  void* mapping = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  data_ = reinterpret_cast<unsigned char*>(aligned);
  // Only advice: without huge pages the memory is the same, in small pages.
  madvise(data_, rounded, MADV_HUGEPAGE);
}

ImageMemory::~ImageMemory() {
  if (mapping_ != nullptr) munmap(mapping_, mappedBytes_);
}

}  // namespace korv
