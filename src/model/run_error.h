// The one error that ends a run: bad input, a failed file operation, a non-number in the model.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/printable_text.h"

namespace korv {

// Thrown where the run cannot go on; main() catches it, writes its message as one
// line on standard error and exits with a non-zero status. The message names what
// was being read or written (the question or file, the field, the text found). Text from
// the input in it is shown with its control bytes escaped (see printableText), so that a
// NUL cannot cut the message short nor an escape sequence reach the terminal.
struct RunError : std::runtime_error {
  explicit RunError(const std::string& message) : std::runtime_error(printableText(message)) {}
};

// work(), with the memory running out while it is done (std::bad_alloc) said as a RunError
// "out of memory WHAT" (WHAT: "building the forward table of 9100 nodes").
template <typename Work>
decltype(auto) reportingOutOfMemory(const std::string& what, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    throw RunError("out of memory " + what);
  }
}

}  // namespace korv
