// Independent pieces of one step shared out over threads.
#include "parallel/parallel_chunks.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace korv {

void runChunks(int chunks, int threads, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  auto take = [&] {
    for (int c = next++; c < chunks; c = next++) work(c);
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < std::min(threads, chunks); ++t) helpers.emplace_back(take);
  take();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace korv
