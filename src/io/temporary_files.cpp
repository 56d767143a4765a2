// The temporary files of a run that are still open, so that no way of ending leaves one behind.
#include "io/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/run_error.h"

namespace korv {
namespace {

extern "C" void removeTemporaryFilesAndRaise(int signalNumber) {
  LiveTemporaryFiles::process().removeAll();
  // SA_RESETHAND restored the default action; the signal, blocked while the handler runs,
  // ends the process as soon as the handler returns, with the status a shell expects.
  raise(signalNumber);
}

extern "C" void removeTemporaryFilesAtExit() { LiveTemporaryFiles::process().removeAll(); }

void installHandler(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = removeTemporaryFilesAndRaise;
  sigemptyset(&action.sa_mask);
  for (const int other : LiveTemporaryFiles::kEndingSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESETHAND;
  sigaction(signalNumber, &action, nullptr);
}

// A library that ends the process with exit() (Xlib's handler of a lost display connection
// does) leaves no temporary file either.
void removeAtExit() {
  static const bool registered = std::atexit(removeTemporaryFilesAtExit) == 0;
  (void)registered;
}

}  // namespace

LiveTemporaryFiles& LiveTemporaryFiles::process() {
  static LiveTemporaryFiles table;
  return table;
}

LiveTemporaryFiles::Slot* LiveTemporaryFiles::slot(std::size_t index) const noexcept {
  Block* block = blocks_[index / kSlotsPerBlock].load(std::memory_order_acquire);
  return block == nullptr ? nullptr : &block->slots[index % kSlotsPerBlock];
}

std::size_t LiveTemporaryFiles::add(const std::string& path) {
  if (path.size() >= kLongestPath) throw RunError(path + ": the path is too long for a temporary file");
  for (std::size_t b = 0; b < kMostBlocks; ++b) {
    Block* block = blocks_[b].load(std::memory_order_acquire);
    if (block == nullptr) {
      // Every slot before was taken: a new block, linked by whichever writer comes first.
      auto fresh = std::make_unique<Block>();
      if (blocks_[b].compare_exchange_strong(block, fresh.get(), std::memory_order_acq_rel)) {
        block = fresh.release();
      }
    }
    for (std::size_t i = 0; i < kSlotsPerBlock; ++i) {
      Slot& s = block->slots[i];
      int expected = kFree;
      if (!s.state.compare_exchange_strong(expected, kFilling)) continue;
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      s.state.store(kListed, std::memory_order_release);
      return b * kSlotsPerBlock + i;
    }
  }
  throw RunError(path + ": too many temporary files open at once");
}

void LiveTemporaryFiles::release(std::size_t index) noexcept {
  if (index >= kSlotsPerBlock * kMostBlocks) return;
  if (Slot* s = slot(index)) s->state.store(kFree, std::memory_order_release);
}

bool LiveTemporaryFiles::beginCreating() noexcept {
  creating_.fetch_add(1);
  return !ending_.load();
}

void LiveTemporaryFiles::endCreating() noexcept { creating_.fetch_sub(1); }

void LiveTemporaryFiles::removeAll() noexcept {
  // Sequentially consistent: either a creator sees the end and creates nothing, or this
  // sees it counted and waits until its file is listed (the creator's thread holds the
  // signals back, so it is not this one).
  ending_.store(true);
  while (creating_.load() > 0) {
  }
  for (const std::atomic<Block*>& link : blocks_) {
    Block* block = link.load(std::memory_order_acquire);
    if (block == nullptr) return;
    for (Slot& s : block->slots) {
      if (s.state.load(std::memory_order_acquire) == kListed) ::unlink(s.path);
    }
  }
}

std::size_t LiveTemporaryFiles::count() const noexcept {
  std::size_t n = 0;
  for (const std::atomic<Block*>& link : blocks_) {
    const Block* block = link.load(std::memory_order_acquire);
    if (block == nullptr) break;
    for (const Slot& s : block->slots) n += s.state.load(std::memory_order_acquire) == kListed;
  }
  return n;
}

void LiveTemporaryFiles::installSignalHandlers() {
  process();  // the table exists before a handler can look for it
  for (const int signalNumber : kEndingSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    installHandler(signalNumber);
  }
  signal(SIGXFSZ, SIG_IGN);
  removeAtExit();
}

void LiveTemporaryFiles::installDefaultSignalHandlers() {
  process();
  for (const int signalNumber : kEndingSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    installHandler(signalNumber);
  }
  removeAtExit();
}

}  // namespace korv
