// One step of a walk on a fixed grid, refused once the step no longer moves the walk.
#pragma once

namespace korv {

// Throws the RunError of a walk whose step no longer moves it, naming the walk, the step
// and where it stopped (out of line: the walks' loops keep only the comparison).
[[noreturn]] void refuseStalledWalk(double x, double step, const char* walk);

// x + step. Far enough from 0 the step is below half a unit in the last place of x and the
// sum is x again: a walk waiting for x to reach a bound would then never end, so that is a
// RunError naming the walk, the step and where it stopped moving.
inline double stepWalk(double x, double step, const char* walk) {
  const double next = x + step;
  if (next == x) [[unlikely]] refuseStalledWalk(x, step, walk);
  return next;
}

}  // namespace korv
