// How much memory the process may still take, where a limit is set on it.
#include "picture/memory_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace korv {
namespace {

// The process's mapped and data bytes, from /proc/self/statm (pages: size, resident,
// shared, text, library, data + stack, dirty).
struct MappedBytes {
  std::size_t total = 0;
  std::size_t data = 0;
};

std::optional<MappedBytes> mappedBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return std::nullopt;
  unsigned long pages[7] = {};
  const int read = std::fscanf(statm, "%lu %lu %lu %lu %lu %lu %lu", &pages[0], &pages[1], &pages[2], &pages[3],
                               &pages[4], &pages[5], &pages[6]);
  std::fclose(statm);
  if (read != 7) return std::nullopt;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return MappedBytes{pages[0] * page, pages[5] * page};
}

std::optional<std::size_t> limitOf(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

std::optional<std::size_t> addressSpaceLeft() {
  const std::optional<std::size_t> space = limitOf(RLIMIT_AS);
  const std::optional<std::size_t> data = limitOf(RLIMIT_DATA);
  if (!space && !data) return std::nullopt;
  // Unreadable: as if nothing were left, so that the careful way is taken.
  const std::optional<MappedBytes> held = mappedBytes();
  if (!held) return 0;
  std::size_t left = static_cast<std::size_t>(-1);
  if (space) left = std::min(left, *space > held->total ? *space - held->total : 0);
  if (data) left = std::min(left, *data > held->data ? *data - held->data : 0);
  return left;
}

void requireRoom(std::size_t bytes) {
  if (bytes == 0) return;
  void* room = std::malloc(bytes);
  if (room == nullptr) throw std::bad_alloc();
  // Written to, so that the block is not left out as unused.
  static_cast<volatile char*>(room)[bytes - 1] = 0;
  std::free(room);
}

}  // namespace korv
