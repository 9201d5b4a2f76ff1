// The built-in pictures: names, forms and exact lookup.
#include <gtest/gtest.h>

#include "render/decode.h"
#include "scrivart/scrivart.h"

namespace scrivart {
namespace {

// Joins four bytes into one number with the first byte highest, the order PNG uses for its
// integers. The cast to uint8_t comes first because char may be signed: 0xFF would otherwise widen
// to 0xFFFFFFFF and overwrite the higher bytes. The caller must ensure that at + 3 lies inside the
// string.
uint32_t be32(std::string_view s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

TEST(Scrivart, Names) { EXPECT_EQ(Names(), (std::vector<std::string>{"mascot", "photo"})); }

TEST(Scrivart, Pictures) {
    struct Case {
        const char* name;
        uint32_t w, h;
        int depth;
    };
    const Case cases[] = {{"mascot", 256, 256, 1}, {"photo", 480, 300, 8}};
    for (const Case& c : cases) {
        const auto png = Get(c.name);
        ASSERT_TRUE(png) << c.name;
        // The PNG signature takes 8 bytes and the IHDR chunk 25, so a longer string guarantees
        // that the fixed offsets 16 to 25 read below exist.
        ASSERT_GT(png->size(), 33u);
        EXPECT_EQ(png->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(be32(*png, 16), c.w);
        EXPECT_EQ(be32(*png, 20), c.h);
        EXPECT_EQ((*png)[24], c.depth);
        EXPECT_EQ((*png)[25], 0);  // greyscale
        const render::Source s =
            render::Decode(std::span(reinterpret_cast<const uint8_t*>(png->data()), png->size()));
        EXPECT_EQ(s.Im.W, c.w);
        EXPECT_EQ(s.Im.H, c.h);
        // Real pictures: both black and white, and the photo has its middle tones.
        int dark = 0, light = 0, mid = 0;
        const pil::Image grey = s.ToL();
        for (uint8_t v : grey.Bytes()) {
            dark += v < 64;
            light += v > 192;
            mid += v >= 64 && v <= 192;
        }
        EXPECT_GT(dark, 1000) << c.name;
        EXPECT_GT(light, 1000) << c.name;
        if (c.depth == 8) {
            EXPECT_GT(mid, 40000);
        }
    }
}

TEST(Scrivart, ExactNames) {
    // Case, an extension, a folder prefix and a trailing slash each spoil a match, so names are
    // never normalised.
    for (const char* name : {"MASCOT", "mascot.png", "art/mascot", "../art/mascot", "", "nosuch", "photo/"}) {
        EXPECT_FALSE(Get(name)) << name;
    }
}

}  // namespace
}  // namespace scrivart
