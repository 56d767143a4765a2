// Which build of the program is running, as a digest of its code.
#include "io/program_digest.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "io/file_digest.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr uint64_t kMostLoadedBytes = uint64_t{1} << 30;  // a larger program is taken for a damaged file

// The file mapped at `address` in this process (from /proc/self/maps); empty when none.
std::string fileMappedAt(const void* address) {
  const auto wanted = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    const size_t dash = range.find('-');
    if (dash == std::string::npos || path.empty() || path[0] != '/') continue;
    const uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (wanted >= lo && wanted < hi) return path;
  }
  return {};
}

bool readAt(int fd, void* into, uint64_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<uint64_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// The bytes of the PT_LOAD segments of the ELF file at `path`, in file order; empty when it
// is not a readable 64-bit ELF file.
std::string loadedParts(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string parts;
  struct stat found {};
  Elf64_Ehdr header{};
  if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && readAt(fd, &header, sizeof header, 0) &&
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
      header.e_phentsize == sizeof(Elf64_Phdr)) {
    const auto fileSize = static_cast<uint64_t>(found.st_size);
    for (int k = 0; k < header.e_phnum; ++k) {
      Elf64_Phdr segment{};
      if (!readAt(fd, &segment, sizeof segment, header.e_phoff + k * sizeof segment)) break;
      if (segment.p_type != PT_LOAD) continue;
      if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset ||
          parts.size() + segment.p_filesz > kMostLoadedBytes) {
        parts.clear();
        break;
      }
      const size_t before = parts.size();
      parts.resize(before + segment.p_filesz);
      if (!readAt(fd, parts.data() + before, segment.p_filesz, segment.p_offset)) {
        parts.clear();
        break;
      }
    }
  }
  ::close(fd);
  return parts;
}

std::string computeDigest() {
  const std::string path = fileMappedAt(reinterpret_cast<const void*>(&programCodeDigest));
  if (path.empty()) return kUnknownDigest;
  const std::string parts = loadedParts(path);
  if (parts.empty()) return kUnknownDigest;
  try {
    return sha256OfBytes(parts, path);
  } catch (const RunError&) {
    return kUnknownDigest;
  }
}

}  // namespace

const std::string& programCodeDigest() {
  static const std::string digest = computeDigest();
  return digest;
}

}  // namespace korv
