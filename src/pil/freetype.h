#pragma once
// Owners of FreeType objects, for the font code only. Each wrapper frees its object once,
// also when the code that made it raises.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SIZES_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <utility>

namespace pil::ft {

template <typename T, FT_Error (*Done)(T)>
class Owned {
public:
    Owned() = default;
    explicit Owned(T p) : p_(p) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Owned& operator=(Owned&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Owned() { reset(); }

    T get() const { return p_; }
    T operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For FreeType's output parameters: frees what is held first.
    T* out() {
        reset();
        return &p_;
    }
    T release() { return std::exchange(p_, nullptr); }
    void reset() {
        if (p_) Done(std::exchange(p_, nullptr));
    }

private:
    T p_ = nullptr;
};

inline FT_Error doneGlyph(FT_Glyph g) {
    FT_Done_Glyph(g);
    return 0;
}
inline FT_Error doneStroker(FT_Stroker s) {
    FT_Stroker_Done(s);
    return 0;
}

using Library = Owned<FT_Library, FT_Done_FreeType>;
using Size = Owned<FT_Size, FT_Done_Size>;
using Face = Owned<FT_Face, FT_Done_Face>;
using Glyph = Owned<FT_Glyph, doneGlyph>;
using Stroker = Owned<FT_Stroker, doneStroker>;

}  // namespace pil::ft
