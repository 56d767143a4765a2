// The processor cores this process may run on.
#pragma once

namespace korv {

// The cores of the process's affinity mask (taskset, a batch scheduler's allocation), at
// least 1; where the mask cannot be read, the cores of the machine.
int availableCores();

}  // namespace korv
