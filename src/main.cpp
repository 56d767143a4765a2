// korvandelite: the etched track of an alpha particle in a solid-state nuclear track detector.
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <malloc.h>
#include <new>

#include "commands/command_line.h"
#include "io/temporary_files.h"
#include "model/printable_text.h"
#include "picture/memory_room.h"

namespace {

// A run whose results were written to standard output has not succeeded until they all
// arrived there (a full disk, a closed pipe).
int finishStandardOutput(int status) {
  errno = 0;
  std::cout.flush();
  // A run that failed has said why already (its own message may be this very failure).
  if (std::cout || status != 0) return status;
  const int error = errno;
  std::cerr << "korvandelite: standard output: write failed" << (error != 0 ? ": " : "")
            << (error != 0 ? std::strerror(error) : "") << "\n";
  return 1;
}

// The heap's memory is kept and used again within a run: a large block taken from the
// system by mmap and given back when freed has its pages faulted in anew each time, and a
// heavy run's steps take and free tens of megabytes one after another (page faults and
// unmapping were a tenth of such a run). The peak grows by a few megabytes (the heavy run:
// 48 MB instead of 43) for a fifth fewer page faults. Under a limit on the address space
// the heap keeps the system's own ways, with which the runs near the limit were made sure
// of (the pictures' room is measured by what can be allocated).
constexpr int kMmapThresholdBytes = 64 << 20;
constexpr int kTrimThresholdBytes = 256 << 20;
constexpr int kTopPadBytes = 16 << 20;

}  // namespace

int main(int argc, char** argv) {
  if (!korv::addressSpaceLeft()) {
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    mallopt(M_TOP_PAD, kTopPadBytes);
  }
  korv::LiveTemporaryFiles::installSignalHandlers();
  try {
    return finishStandardOutput(korv::runCommandLine(argc, argv));
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "korvandelite: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "korvandelite: " << korv::printableText(e.what()) << "\n";
    return 1;
  }
}
