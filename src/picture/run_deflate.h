// Deflate data for images of flat colour: repeats of the pixel before and of the row above
// found directly, written with deflate's fixed codes.
#pragma once

#include <cstddef>
#include <vector>

namespace korv {

// Appends `size` bytes at `data`, rows of `rowBytes` bytes of 3-byte pixels, to `out` as
// one deflate block with the fixed codes. A run that repeats the pixel before (three bytes
// back) or the row above goes as matches at those distances, other bytes as literals; on
// drawings of flat colour with a few lines and letters this is several times faster than a
// general deflate and about as small. The block ends on a byte boundary: when not `last`
// with an empty stored block after it (as a sync flush ends), so that blocks written apart
// follow one another in one stream; when `last`, it ends the stream.
void deflateRuns(const unsigned char* data, std::size_t size, std::size_t rowBytes, bool last,
                 std::vector<unsigned char>& out);

}  // namespace korv
