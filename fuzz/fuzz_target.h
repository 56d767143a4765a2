// One fuzz target: a function that takes one input and returns only when the code under test
// behaved (a RunError is behaving); anything else aborts. libFuzzer calls it through
// LLVMFuzzerTestOneInput, the replay test calls it on the kept corpus and regression inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace korv::fuzz {

using Target = void (*)(const std::uint8_t* data, std::size_t size);

inline std::string textOf(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A broken promise of the code under test: reported and aborted, so the fuzzer keeps the input.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz target: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace korv::fuzz

#ifdef KORVANDELITE_LIBFUZZER
#define KORV_FUZZ_ENTRY(target)                                                  \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    target(data, size);                                                          \
    return 0;                                                                    \
  }
#else
#define KORV_FUZZ_ENTRY(target)
#endif
