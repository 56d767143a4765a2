// 16-bit grey PNG files: camera images and label images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "picture/picture_stream.h"

namespace korv {

// Writes `width` x `height` 16-bit grey samples (row 0 first) as a PNG to `out` (left
// open); `significantBits` (1..16) goes into the sBIT chunk for a camera of fewer bits whose
// samples are shifted to the top. Fast deflate, no row filter. Returns false when a write
// fails (the reason in `out`).
bool writeGrey16Png(PictureStream& out, int width, int height, const std::vector<std::uint16_t>& samples,
                    int significantBits = 16);

// The same as the file `path`, written under a temporary name and renamed into place.
// Throws RunError naming the file when it cannot be written.
void saveGrey16Png(const std::filesystem::path& path, int width, int height, const std::vector<std::uint16_t>& samples,
                   int significantBits = 16);

}  // namespace korv
