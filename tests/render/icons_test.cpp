/*
 * Checks that built-in icon pictures decode as expected and that render::Icon turns them into
 * square single-channel masks. A mask is the picture's alpha channel resized to the size asked
 * for, and it is handed out by reference from a shared cache, so tests compare addresses as well
 * as pixels. The last test runs Pillow on the same picture and expects identical bytes.
 */
#include "render/icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "render/decode.h"
#include "support/run.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const char* kIcons[] = {
    "activity", "badge-check", "bell", "bike", "calendar", "chef-hat", "circle-check-big",
    "circle-question-mark", "clipboard-list", "clock", "coffee", "dumbbell", "flame", "footprints",
    "hand-heart", "heart", "house", "info", "lightbulb", "list-checks", "map-pin", "message-square",
    "notebook-pen", "package", "pill", "quote", "refrigerator", "repeat", "scissors", "shopping-cart",
    "sparkles", "star", "stethoscope", "sticky-note", "timer", "triangle-alert", "truck", "user",
    "users", "weight", "zap",
};

// A missing asset throws here, so a test stops with the asset's name instead of decoding nothing.
// The cast just views the stored chars as the unsigned bytes Decode takes.
render::Source decodeAsset(const std::string& name) {
    const auto bytes = assets::Find(name);
    if (!bytes) throw std::runtime_error("no asset " + name);
    return render::Decode(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

TEST(Icons, EveryIconIsAnRGBAPicture) {
    for (const char* name : kIcons) {
        const render::Source s = decodeAsset(std::string("icons/") + name + ".png");
        EXPECT_EQ(s.Mode, "RGBA") << name;
        EXPECT_EQ(s.Im.W, 192) << name;
        EXPECT_EQ(s.Im.H, 192) << name;
        const pil::Image& mask = render::Icon(name, 16);
        EXPECT_EQ(mask.Mode, "L");
        EXPECT_EQ(mask.W, 16);
        EXPECT_EQ(mask.H, 16);
        // An icon has ink somewhere and no ink somewhere else.
        const Bytes px = mask.Bytes();
        // The bound is well below 255 because shrinking from 192 to 16 averages thin strokes with
        // the empty space around them.
        EXPECT_GT(*std::max_element(px.begin(), px.end()), 100) << name;
        EXPECT_EQ(*std::min_element(px.begin(), px.end()), 0) << name;
    }
}

TEST(Icons, CachedAndShared) {
    const pil::Image& a = render::Icon("star", 24);
    const pil::Image& b = render::Icon("star", 24);
    // Comparing addresses, not pixels, proves that the second call returned the cached mask. A
    // size one larger is a separate entry.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.W, 24);
    const pil::Image& c = render::Icon("star", 25);
    EXPECT_NE(&a, &c);
    EXPECT_EQ(c.W, 25);

    // Many threads asking at once all get the one mask.
    std::vector<const pil::Image*> got(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is already full size, so no lock is
    // needed.
    for (std::size_t i = 0; i < got.size(); i++)
        threads.emplace_back([&got, i] { got[i] = &render::Icon("bell", 31); });
    for (auto& t : threads) t.join();
    for (const pil::Image* p : got) EXPECT_EQ(p, got[0]);
}

TEST(Icons, FullSizeIsTheAlphaChannel) {
    // 192 is the pictures' own size, so the resize must leave the alpha channel, band 3 of RGBA,
    // untouched.
    const pil::Image& mask = render::Icon("zap", 192);
    const pil::Image alpha = decodeAsset("icons/zap.png").RGBA().GetBand(3);
    EXPECT_EQ(mask.Bytes(), alpha.Bytes());
}

TEST(Icons, Failures) {
    // The second round shows that a failure isn't cached as a result: asking again raises the same
    // error.
    for (int round = 0; round < 2; round++) {
        try {
            render::Icon("no-such-icon", 24);
            ADD_FAILURE() << "no error";
        } catch (const pil::Error& e) {
            EXPECT_STREQ(e.what(), "missing built-in image icons/no-such-icon.png");
        }
    }
    for (int round = 0; round < 2; round++) {
        try {
            render::Icon("heart", 0);
            ADD_FAILURE() << "no error";
        } catch (const pil::Error& e) {
            EXPECT_STREQ(e.what(), "height and width must be > 0");
        }
    }
    // The failed size 0 must not spoil the same icon at other sizes.
    EXPECT_EQ(render::Icon("heart", 1).W, 1);
}

TEST(Icons, SameMaskAsPillow) {
    if (!support::havePython("PIL"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import PIL (Debian package python3-pil)";
    support::TempDir tmp("icons");
    const fs::path dir = tmp.root;
    const auto png = assets::Find("icons/shopping-cart.png");
    ASSERT_TRUE(png.has_value());
    {
        std::ofstream f(dir / "icon.png", std::ios::binary);
        f.write(png->data(), static_cast<std::streamsize>(png->size()));
    }
    // Pillow: the alpha channel, resized with Lanczos.
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; import sys; d=sys.argv[1]; "
                            "[open(f'{d}/{n}.raw','wb').write(Image.open(f'{d}/icon.png').getchannel('A')"
                            ".resize((n,n), Image.LANCZOS).tobytes()) for n in (13, 24, 57, 300)]\" '" +
                            dir.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Three sizes shrink the 192-pixel picture and 300 enlarges it, so both directions of the
    // filter are compared byte for byte.
    for (int n : {13, 24, 57, 300}) {
        std::ifstream f(dir / (std::to_string(n) + ".raw"), std::ios::binary);
        const Bytes want{std::istreambuf_iterator<char>(f), {}};
        EXPECT_EQ(render::Icon("shopping-cart", n).Bytes(), want) << n;
    }
    // Keeps the folder with the input and Pillow's output when a check has failed, so they can be
    // looked at.
    tmp.keep = HasFailure();
}

}  // namespace
