#include "render/canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "text/format.h"

namespace render {

Para P() { return Para{}; }

LineOpts L(double size) {
    LineOpts o;
    o.Size = size;
    return o;
}

Canvas::Canvas(int64_t w, int64_t m, int64_t rows, double k)
    : W(w), M(m), Img(pil::New("L", w, rows, 255)), K(k) {
    D = pil::NewDraw(Img);
}

Canvas::Canvas(Canvas&& other) noexcept
    : W(other.W), M(other.M), Img(std::move(other.Img)), D(std::move(other.D)), Y(other.Y),
      LastLineWidths(std::move(other.LastLineWidths)), Type(std::move(other.Type)), K(other.K) {
    D.Im = &Img;
}

Canvas& Canvas::operator=(Canvas&& other) noexcept {
    if (this == &other) return *this;
    W = other.W;
    M = other.M;
    Img = std::move(other.Img);
    D = std::move(other.D);
    D.Im = &Img;
    Y = other.Y;
    LastLineWidths = std::move(other.LastLineWidths);
    Type = std::move(other.Type);
    K = other.K;
    return *this;
}

double Canvas::k() const { return std::max(1.0, K); }

FaceSize Canvas::Typed(std::string_view face, double size, int ink) const {
    if (Type) return Type(face, size, ink);
    return {std::string(face), size};
}

void Canvas::Ensure(double h) {
    const double need = std::trunc(h + Y + 50 * k());
    if (!std::isfinite(need))
        throw pil::Error(text::Format("the block asks for room of %v rows below row %v", h, Y));
    if (need <= static_cast<double>(Img.H)) return;
    const double most = std::min(std::trunc(kMaxCanvasDots * k()), 1e9);
    if (need > most)
        throw pil::Error(text::Format("the block would be %d rows tall, more than 6 m of paper (%d rows)",
                                      static_cast<int64_t>(std::min(need, 9e18)), static_cast<int64_t>(most)));
    // Doubling keeps line-by-line growth to a few copies; the limit caps the doubling too.
    const double rows = std::min(std::max(need, 2.0 * static_cast<double>(Img.H)), most);
    pil::Image grown = pil::New("L", W, static_cast<int64_t>(rows), 255);
    grown.Paste(Img, 0, 0);
    // The pixels move; Img and D stay where they are, so nobody holds a stale reference.
    Img = std::move(grown);
    D.Im = &Img;
}

void Canvas::Space(double h) {
    Ensure(h);
    Y += h;
}

pil::Image Canvas::Finish(double pad) {
    Ensure(pad);
    return Img.Crop(0, 0, W, static_cast<int64_t>(std::trunc(Y + pad)));
}

}  // namespace render
