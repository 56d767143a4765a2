// A request that the computations of the process stop at their next chunk.
#pragma once

namespace korv {

// The message of the RunError a chunk that was not started because of the request throws.
inline constexpr const char* kStoppedOnRequest = "stopped on request (an interrupt)";

// Set from a signal handler (the Python module's Ctrl-C): lock-free, async-signal-safe. Every
// chunk handed out by the chunked runner after it fails with RunError(kStoppedOnRequest),
// so that a long computation ends within one chunk, its temporary files removed as after
// any failure. Like the temporary-file table, the request is process-wide: a signal
// handler can reach nothing else.
void requestStop() noexcept;
// Takes the request back (the interrupt has been answered).
void withdrawStopRequest() noexcept;
bool stopRequested() noexcept;

}  // namespace korv
