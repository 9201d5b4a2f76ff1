// The ink probe's side of composed images: the texts an image carries follow it through the
// crops and turns a container makes, and land on the canvas it is pasted on.
#include "blocks/probe.h"

#include <algorithm>
#include <tuple>

#include "pil/image.h"
#include "pil/upright.h"
#include "render/canvas.h"

namespace blocks {

const void* Probe::key(const pil::Image& im) { return im.data(); }

void Probe::land(const render::Canvas& canvas, const std::vector<TextInk>& texts, int64_t x, int64_t y) {
    std::vector<TextInk>& to = onCanvas[&canvas];
    for (const TextInk& t : texts) {
        TextInk c = t;
        c.X0 += x;
        c.X1 += x;
        c.Y0 += y;
        c.Y1 += y;
        c.Ink.clear();
        to.push_back(std::move(c));
    }
}

void Probe::put(const render::Canvas& canvas, const pil::Image& im, int64_t x, int64_t y, int64_t left,
                int64_t right) {
    auto it = inImg.find(key(im));
    if (it == inImg.end() || key(im) == nullptr) return;
    // A mirrored canvas draws the image later at the place that mirrors its column.
    if (canvas.D.Up != nullptr && canvas.D.Up->Mirror) x += canvas.W - left - right;
    const std::vector<TextInk> texts = it->second;  // land may add to the map
    land(canvas, texts, x, y);
}

void Probe::derived(const pil::Image& from, const pil::Image& to, int64_t dx, int64_t dy, int64_t turn) {
    if (key(from) == key(to) || key(from) == nullptr || key(to) == nullptr) return;
    auto it = inImg.find(key(from));
    if (it == inImg.end()) return;
    const std::vector<TextInk> texts = it->second;
    std::vector<TextInk>& out = inImg[key(to)];
    const int64_t W = from.W, H = from.H;
    for (TextInk t : texts) {
        int64_t x0 = t.X0 - dx, y0 = t.Y0 - dy, x1 = t.X1 - dx, y1 = t.Y1 - dy;
        switch (turn) {
            case 90:
                std::tie(x0, y0, x1, y1) = std::make_tuple(y0, W - x1, y1, W - x0);
                break;
            case 180:
                std::tie(x0, y0, x1, y1) = std::make_tuple(W - x1, H - y1, W - x0, H - y0);
                break;
            case 270:
                std::tie(x0, y0, x1, y1) = std::make_tuple(H - y1, x0, H - y0, x1);
                break;
            default:
                break;
        }
        x0 = std::max<int64_t>(x0, 0);
        y0 = std::max<int64_t>(y0, 0);
        x1 = std::min(x1, to.W);
        y1 = std::min(y1, to.H);
        if (x1 <= x0 || y1 <= y0) continue;
        t.X0 = x0;
        t.Y0 = y0;
        t.X1 = x1;
        t.Y1 = y1;
        t.Turn = ((t.Turn + turn) % 360 + 360) % 360;
        out.push_back(std::move(t));
    }
}

}  // namespace blocks
