#pragma once
// The pictures group: barcode, logo, image and qr. Each record describes its fields once
// (Describe) and names its defaults once (the k constants), for the decoder, the reference
// and its painter alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/document.h"
#include "blocks/fields.h"
#include "blocks/values.h"
#include "pil/image.h"

namespace blocks {

struct Barcode : Record, checker {
    static constexpr std::string_view kTypeName = "blocks.Barcode";
    // Defaults of fields left out.
    static constexpr std::string_view kKind = "code128";
    static constexpr double kHeight = 90;
    static constexpr bool kText = true;
    std::string Data, Kind;
    double Height = 0, Module = 0;
    std::optional<bool> Text;
    static void Describe(Fields<Barcode>& f);
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Logo : Record, fileBlock, bleeder {
    static constexpr std::string_view kTypeName = "blocks.Logo";
    // Defaults of fields left out.
    static constexpr std::string_view kShow = "logo";
    static constexpr double kWidth = 300;
    std::string Brand, Src, Show;
    double Width = 0;
    std::string Text;
    std::vector<std::string> dirs;  // search folders of the x- blocks around it
    static void Describe(Fields<Logo>& f);
    void addDirs(const std::vector<std::string>& d) override { dirs.insert(dirs.end(), d.begin(), d.end()); }
    // The kit's logo drawn for this paper's width (STEM-576.png), when the block asks for
    // nothing else; else empty.
    std::string paperLogo(Ctx& ctx) const;
    // All the side margin when a paper logo applies, so that it can run edge to edge.
    double wantBleed(Ctx& ctx) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct Image : Record, fileBlock, bleeder, checker {
    static constexpr std::string_view kTypeName = "blocks.Image";
    // Defaults of fields left out.
    static constexpr std::string_view kWidth = "full";
    static constexpr std::string_view kDither = "auto";
    static constexpr int64_t kThreshold = 150;
    std::string Src;
    blocks::Width Width;
    std::string Dither;
    int64_t Threshold = 0;
    bool Invert = false;
    std::string Caption;
    bool Edge = false;
    std::vector<std::string> dirs;  // search folders of the x- blocks around it
    static void Describe(Fields<Image>& f);
    void addDirs(const std::vector<std::string>& d) override { dirs.insert(dirs.end(), d.begin(), d.end()); }
    // All the side margin the engine grants with edge, else none.
    double wantBleed(Ctx& ctx) override;
    void check(decoder& d, const yaml::Node* node) override;
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
};

struct QR : Record {
    static constexpr std::string_view kTypeName = "blocks.QR";
    // Defaults of fields left out.
    static constexpr double kSize = 220;
    static constexpr std::string_view kEC = "M";
    static constexpr std::string_view kLayout = "below";
    std::string Data;
    double Size = 0;
    std::string Caption, EC, Title, Layout;
    static void Describe(Fields<QR>& f);
    void Paint(Ctx& ctx, render::Canvas& canvas) override;
    // The code at the left margin with the title and caption in a column to its right.
    void paintSide(Ctx& ctx, render::Canvas& canvas, const pil::Image& code);
};

}  // namespace blocks
