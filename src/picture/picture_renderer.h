// Rendering of the window's content through cairo (private to the window layer).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "picture/cairo_drawing.h"
#include "picture/drawing.h"

namespace korv {

// The colour the picture starts from: the colour of the last clear, else `background`.
Rgb currentGround(const std::vector<DrawOp>& ops, Rgb background);

// Draws the content onto an image `surface` as a PNG picture is drawn: the live window
// shows what the picture files show. Returns cairo's status.
cairo_status_t drawContent(cairo_surface_t* surface, const WindowOptions& options,
                           const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground);

// Whether the memory the process may still take (where a limit is set) is short of what
// writing the pictures of `ops` on `threads` threads may take.
bool memoryIsShort(const WindowOptions& options, const std::vector<DrawOp>& ops, int threads);

// Writes one picture ("png", "svg" or "pdf") to a temporary name beside `path` and renames
// it into place; throws RunError naming `path` when cairo or the rename fails.
void writePicture(const std::filesystem::path& path, const std::string& format,
                  const WindowOptions& options, const std::vector<DrawOp>& ops,
                  const TextGrid& grid, Rgb ground);

// Writes NAME.<format> in the picture folder for every format of `options` at the same
// time: each vector format on a thread of its own, which then helps draw the bands of the
// PNG, as the thread that writes the PNG does and, with cores to spare, threads of their
// own (with fewer threads to be had, the same files one after another). Where memory is
// short (memoryIsShort), the files one after another on the calling thread. The first
// failure in the order of the formats is thrown, after every format has ended; a picture
// that ran out of memory is "PATH: cannot write picture: out of memory".
void writePictures(std::string_view name, const WindowOptions& options, const std::vector<DrawOp>& ops,
                   const TextGrid& grid, Rgb ground);

}  // namespace korv
