// Independent pieces of one step shared out over threads.
#pragma once

#include <functional>

namespace korv {

// Calls work(c) once for every chunk c in 0..chunks-1, on `threads` threads counting the
// calling one; returns when every chunk is done. `work` must not throw.
void runChunks(int chunks, int threads, const std::function<void(int)>& work);

}  // namespace korv
