// The temporary files of a run that are still open, so that no way of ending leaves one behind.
#include "io/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "model/run_error.h"

namespace korv {
namespace {

extern "C" void removeTemporaryFilesAndRaise(int signalNumber) {
  LiveTemporaryFiles::process().removeAll();
  // SA_RESETHAND restored the default action; the signal, blocked while the handler runs,
  // ends the process as soon as the handler returns, with the status a shell expects.
  raise(signalNumber);
}

}  // namespace

LiveTemporaryFiles& LiveTemporaryFiles::process() {
  static LiveTemporaryFiles table;
  return table;
}

std::size_t LiveTemporaryFiles::add(const std::string& path) {
  if (path.size() >= kLongestPath) throw RunError(path + ": the path is too long for a temporary file");
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots_[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots_[i].path, path.c_str(), path.size() + 1);
    slots_[i].state.store(kListed, std::memory_order_release);
    return i;
  }
  throw RunError(path + ": too many temporary files open at once");
}

void LiveTemporaryFiles::release(std::size_t slot) noexcept {
  if (slot < kSlots) slots_[slot].state.store(kFree, std::memory_order_release);
}

void LiveTemporaryFiles::removeAll() noexcept {
  for (Slot& slot : slots_) {
    if (slot.state.load(std::memory_order_acquire) == kListed) ::unlink(slot.path);
  }
}

std::size_t LiveTemporaryFiles::count() const noexcept {
  std::size_t n = 0;
  for (const Slot& slot : slots_) n += slot.state.load(std::memory_order_acquire) == kListed;
  return n;
}

void LiveTemporaryFiles::installSignalHandlers() {
  process();  // the table exists before a handler can look for it
  for (const int signalNumber : kEndingSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndRaise;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(signalNumber, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace korv
