#pragma once
// The path language of draw shapes: SVG path data with M L H V C S Q T Z (upper case absolute,
// lower case relative), no arcs, turned into polylines with the curves flattened.
#include <string_view>
#include <vector>

#include "pil/draw.h"

namespace blocks {

// Hostile path data stays small: its text, and the points it may produce.
inline constexpr size_t kMaxPathBytes = 256 * 1024;
inline constexpr size_t kMaxPathPoints = 20000;
// Points of all the paths of one document, counted after aliases: one path used a few hundred
// times through an alias is small to write but long to flatten, check and draw.
inline constexpr size_t kMaxDocumentPathPoints = 100000;

struct pathTok {
    char cmd = 0;  // the command letter as written; 0 for a number
    double v = 0;  // the number; 0 for a letter
};

struct subpath {
    std::vector<pil::Point> pts;  // in path coordinates
    bool closed = false;          // ended by Z or z; the last point is then the first again
};

// The letters and numbers of path data. Raises blocks::Error holding only the message.
std::vector<pathTok> pathTokens(std::string_view d);
// The subpaths in the order they were finished. Raises blocks::Error holding only the message
// at the first problem. *added, when given, is set to the points made, kept or not.
std::vector<subpath> parsePath(std::string_view d, size_t* added = nullptr);

}  // namespace blocks
