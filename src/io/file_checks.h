// What the run checks of a path before it reads or writes there, and how a failure is told.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace korv {

// "a FIFO", "a character device", "a block device", "a socket", "a folder", "a link" or
// "a regular file": the kind of file of a st_mode.
const char* fileKindName(mode_t mode);

// Throws RunError when `finalPath` cannot become an output file: it names a folder ("."
// or "..", or a path ending in a slash), a folder is there, or something that is neither
// a regular file nor a link is there (a device or a FIFO, which a rename would replace).
void checkOutputName(const std::filesystem::path& finalPath);

// The text of a failure of `path`: "PATH: what: the system's reason" (without the reason
// when `error` is 0).
std::string fileFailure(const std::filesystem::path& path, const std::string& what, int error);

}  // namespace korv
