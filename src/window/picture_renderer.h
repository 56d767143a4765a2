// Rendering of the window's content through cairo (private to the window layer).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "window/window.h"

namespace korv {

using TextGrid = Window::TextGrid;

// Width of a graphics text in device pixels, the same estimate the pen moves by.
double graphicsTextWidthPx(std::string_view text);

// The colour the picture starts from: the colour of the last clear, else `background`.
Rgb currentGround(const std::vector<DrawOp>& ops, Rgb background);

// Draws the content onto `surface`: the picture files and the live window show the same
// drawing. Returns cairo's status.
cairo_status_t drawContent(cairo_surface_t* surface, const WindowOptions& options,
                           const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground);

// Writes one picture ("png", "svg" or "pdf") to a temporary name beside `path` and renames
// it into place; throws RunError naming `path` when cairo or the rename fails.
void writePicture(const std::filesystem::path& path, const std::string& format,
                  const WindowOptions& options, const std::vector<DrawOp>& ops,
                  const TextGrid& grid, Rgb ground);

}  // namespace korv
