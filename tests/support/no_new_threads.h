// A scope in which no new thread can be started, for the paths that must do without.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>

namespace korv::testing {

// While it lives, new threads ask for a 16 TiB stack, more than a machine maps, so that
// starting one fails (std::thread throws std::system_error).
class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 44);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  pthread_attr_t saved_;
};

// Whether a thread can be started now.
inline bool threadsCanStart() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace korv::testing
