// Independent pieces of one step shared out over threads, with what failed in them.
#pragma once

#include <exception>
#include <functional>

namespace korv {

// The first chunk, in chunk order, that failed, and what it threw.
struct ChunkFailure {
  int chunk = -1;  // -1: no chunk failed
  std::exception_ptr error;
  explicit operator bool() const { return error != nullptr; }
};

// Calls work(c) for the chunks c = 0..chunks-1 on `threads` threads counting the calling one
// (fewer when the system will not start more), handing the chunks out in increasing order.
// A work(c) that throws is a failure of chunk c: no chunk after the first failure is handed
// out any more, every chunk before it has been done, and chunks after it that had already
// started are finished before the call returns.
// Each work(c) starts with the invalid-operation, division-by-zero and overflow flags clear.
// What the chunks up to and including the first failure (all of them when none fails) raised
// of these flags is raised in the calling thread, as if the work had run there, so that the
// caller's checkFloatingPoint sees it; the caller's own flags are kept.
// Returns the first failure (none: chunk -1).
ChunkFailure tryChunks(int chunks, int threads, const std::function<void(int)>& work);

// tryChunks, then the first failure's exception rethrown in the calling thread.
void runChunks(int chunks, int threads, const std::function<void(int)>& work);

// runChunks that also calls deliver(c) on the calling thread for every chunk in order, as
// soon as work(c) and the deliveries before it are done. work(c) does not start before
// deliver(c - window) has returned, so at most `window` chunks (at least 1) are in flight or
// done and not yet delivered: results can be kept in `window` slots, chunk c in slot
// c % window. A delivery that throws is a failure of its chunk; after a failure no chunk is
// delivered any more.
void runChunksInOrder(int chunks, int threads, int window, const std::function<void(int)>& work,
                      const std::function<void(int)>& deliver);

// A loop over the items first..last (inclusive) whose items do not depend on each other:
// runChunks over contiguous blocks of them, work(from, to) for items from..to, the blocks
// covering every item once and handed out in increasing order. One block on one thread (the
// loop as written); on more, a few blocks per thread, so that a thread slowed by other load
// holds up little. The first failure, in item order, reaches the caller as in runChunks.
void runBlocks(int first, int last, int threads, const std::function<void(int from, int to)>& work);

}  // namespace korv
