// The one error that ends a run: bad input, a failed file operation, a non-number in the model.
#pragma once

#include <stdexcept>
#include <string>

namespace korv {

// Thrown where the run cannot go on; main() catches it, writes its message as one
// line on standard error and exits with a non-zero status. The message names what
// was being read or written (the question or file, the field, the text found).
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace korv
