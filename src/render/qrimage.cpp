/*
 * Encodes text into a grid of modules, then hands it to the grid overload, which paints each dark
 * module as a black square on a white picture.
 */
#include "render/qrimage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qr/qr.h"

namespace render {
namespace {

struct levelEntry {
    std::string_view letter;
    int level;
};

constexpr levelEntry kQRLevels[] = {
    {"L", qr::kLevelL},
    {"M", qr::kLevelM},
    {"Q", qr::kLevelQ},
    {"H", qr::kLevelH},
};

}  // namespace

int QRLevel(std::string_view letter) {
    for (const auto& e : kQRLevels)
        if (e.letter == letter) return e.level;
    return qr::kLevelM;
}

pil::Image QRImage(std::string_view text, int64_t side, std::string_view level) {
    std::vector<std::vector<bool>> grid;
    try {
        grid = qr::Matrix(text, QRLevel(level));
    } catch (const qr::Error& e) {
        throw pil::Error(e.what());
    }
    return QRImage(grid, side);
}

pil::Image QRImage(const std::vector<std::vector<bool>>& grid, int64_t side) {
    // An empty grid would make the division by n below divide by zero.
    if (grid.empty()) throw pil::Error("a QR code has no modules");
    const auto n = static_cast<int64_t>(grid.size());
    // The division rounds down: side 100 with 21 modules gives m = 4 and 84 pixels; side 30 gives
    // 1, raised to 2, so 42 pixels.
    const int64_t m = std::max<int64_t>(2, side / n);
    // m * n <= max(side, 2n), so the product cannot overflow; pil refuses oversized pictures.
    pil::Image img = pil::New("L", m * n, m * n, 255);
    for (int64_t r = 0; r < n; r++) {
        uint8_t* first = img.row(r * m);
        for (int64_t c = 0; c < n; c++)
            if (grid[r][c]) std::memset(first + c * m, 0, static_cast<std::size_t>(m));
        // The other m - 1 pixel rows of these modules equal the first, so they are copied whole.
        for (int64_t k = 1; k < m; k++) std::memcpy(img.row(r * m + k), first, static_cast<std::size_t>(img.Linesize()));
    }
    return img;
}

}  // namespace render
