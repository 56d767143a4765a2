// How much memory the process may still take, where a limit is set on it.
#pragma once

#include <cstddef>
#include <optional>

namespace korv {

// The bytes of address space the process may still map: its address-space and data limits
// (ulimit -v, ulimit -d) less what it holds now; none where neither limit is set.
std::optional<std::size_t> addressSpaceLeft();

// Throws std::bad_alloc unless `bytes` can be had now. cairo's rasteriser has no way back
// from a failed allocation of its own (it jumps to a place that is not set up and crashes):
// taken and given back just before cairo draws, the room is then there for it.
void requireRoom(std::size_t bytes);

}  // namespace korv
