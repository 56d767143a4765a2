// The temporary files of a run that are still open, so that no way of ending leaves one behind.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>

namespace korv {

// A table of the paths of the temporary files being written. A failed run removes its files
// through their owners (TemporaryFile's destructor); a run ended by a signal
// (kEndingSignals) or by exit() from a library (Xlib when the display connection is lost)
// removes them through this table, from a handler that does nothing but unlink the listed
// paths (and raise the signal again). The table is the process's one piece of shared state:
// a signal handler can reach nothing else.
//
// The table grows in blocks of kSlotsPerBlock as writers need them (many threads of one
// process may each write a run), up to kMostBlocks; a block, once linked, is never freed,
// so that a handler can walk the blocks without taking a lock or allocating.
class LiveTemporaryFiles {
 public:
  static constexpr std::size_t kSlotsPerBlock = 64;  // a run needs about 8
  static constexpr std::size_t kMostBlocks = 256;    // 16 384 files open at one time
  static constexpr std::size_t kLongestPath = 4096;  // bytes, the terminating NUL included
  // Ctrl-C, kill, a closed terminal, Ctrl-\, a closed pipe on standard output, the soft CPU
  // limit a batch system sets.
  static constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU};

  // The process's table.
  static LiveTemporaryFiles& process();

  // Lists `path`, a file just created; returns its slot. Throws RunError when the path is
  // too long for a slot or every slot of every block is taken.
  std::size_t add(const std::string& path);
  // Takes a file off the list (it was renamed into place or removed).
  void release(std::size_t slot) noexcept;
  // A file is about to be created and listed (`beginCreating`), or that is done or given
  // up (`endCreating`). The ending signals are held back only in the creating thread; one
  // delivered to another thread in between would find the file not yet listed, so the
  // removal waits for creations under way. False from beginCreating: the process is
  // ending, create nothing (endCreating is still called).
  bool beginCreating() noexcept;
  void endCreating() noexcept;
  // Unlinks every listed file, after the creations under way are listed; no creation
  // starts after it began. Async-signal-safe: atomic operations and unlink(2) only.
  void removeAll() noexcept;
  // The number of files listed (for tests).
  std::size_t count() const noexcept;

  // Each of kEndingSignals removes the listed files and then ends the process by the same
  // signal (a signal already ignored stays ignored); SIGXFSZ is ignored, so that a
  // write beyond the file-size limit fails with EFBIG and the run ends with a message
  // naming the file instead of a core dump. An exit() while files are listed removes them.
  static void installSignalHandlers();
  // The same removal for a process that has handlers of its own (the Python interpreter's
  // Ctrl-C and closed pipe): only the ending signals still at their default action get it.
  static void installDefaultSignalHandlers();

 private:
  LiveTemporaryFiles() = default;

  enum State : int { kFree = 0, kFilling = 1, kListed = 2 };
  struct Slot {
    std::atomic<int> state{kFree};
    char path[kLongestPath] = {};
  };
  struct Block {
    Slot slots[kSlotsPerBlock];
  };
  Slot* slot(std::size_t index) const noexcept;

  std::atomic<Block*> blocks_[kMostBlocks] = {};
  std::atomic<int> creating_{0};   // creations between beginCreating and endCreating
  std::atomic<bool> ending_{false};  // removeAll has begun
};

}  // namespace korv
