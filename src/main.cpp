// korvandelite: the etched track of an alpha particle in a solid-state nuclear track detector.
#include <exception>
#include <iostream>

#include "driver/command_line.h"

int main(int argc, char** argv) {
  try {
    return korv::runCommandLine(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "korvandelite: " << e.what() << "\n";
    return 1;
  }
}
