#pragma once
// The render reply of the editor: the picture of the receipt as it will print, where each
// top-level block landed and which document field each drawn text came from, the inspector
// data, the settings and the problems. Printing paints through the same step, so the studio
// prints the bits it shows.
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"
#include "blocks/probe.h"
#include "json/value.h"
#include "pil/image.h"
#include "studio/strips.h"

namespace re2 {
class RE2;
}

namespace studio {

using Box = std::array<int64_t, 4>;  // x0, y0, x1, y1 on the page

// One run of drawn text that belongs to one field.
struct StudioSpan {
    Box box{};
    std::string field;
    std::string text;
    int64_t turn = 0;  // 0, 90, 180 or 270
    json::Value JSON() const;
};

// One top-level block on the page.
struct StudioBlock {
    int64_t index = 0;
    std::string kind;
    int64_t y = 0, h = 0;
    std::vector<Box> text;
    std::vector<StudioSpan> spans;
    json::Value JSON() const;
};

// The reply of every route that renders. Boxes, blocks, settings, warnings and errors are
// always written, empty or not; the others only when set.
struct StudioResult {
    bool ok = false;
    std::string yaml;
    std::string png;  // base64
    // For a page that asked for strips: the picture as strips instead of png.
    bool stripped = false;
    std::vector<Strip> strips;
    int64_t w = 0, h = 0;
    int64_t paper = 0;
    std::string style;
    bool templ = false;
    std::vector<StudioBlock> boxes;
    json::Value blocks = json::Array();
    json::Value settings = json::Object();
    std::vector<blocks::Error> warnings;
    std::vector<blocks::Error> errors;
    json::Value JSON() const;
};

// What painting leaves besides the rows: the page's size, the probe that watched it and the
// warnings.
struct Painted {
    int64_t w = 0, h = 0;
    std::unique_ptr<blocks::Probe> probe;
    std::vector<blocks::Error> warnings;
};

// The editable text spans of a probe record, its inner blocks' texts included; neighbouring
// pieces of one field on one line are joined.
std::vector<StudioSpan> spansOf(const blocks::ProbeBlock& b);

// The index of a top-level probe path (blocks[N]); none for any other path.
std::optional<int64_t> topIndex(std::string_view path);

// Finds the line number in the message of a YAML error.
const re2::RE2& lineRe();


}  // namespace studio
