// Differential test against Pillow (Debian's python3-pil 9.4 under /usr/bin/python3): random
// images in every mode, random masks and offsets; the same operations through Pillow's core
// must give the same bytes, all four bytes of a pixel included (pillow_diff.py reads Pillow's
// own pixel buffers).
//
// Where Pillow 9.4 differs on purpose, our behaviour holds and the case is not compared:
// - Pillow attaches palettes and so converts to and from "P" and "PA"; we have no palettes,
//   so every conversion that leads to or from them raises.
// - Pillow 9.4 has no converter for "1" to "LA", "RGB" to "La" and "RGB" to "RGBa"; the script
//   takes Pillow's two-step road there ("1" to "L" to "LA"; "RGB" to "LA" to "La" and "RGB" to
//   "RGBA" to "RGBa", both at alpha 255), which gives the same bytes.
// - Pillow 9.4 composites only "RGBA"; "LA" is compared through "RGBA" (same four bytes).
// - Pillow 9.4 accepts "RGBA" and "RGBa" images as masks of an ink fill; we accept only
//   "1" and "L" and raise "bad transparency mask".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"
#include "pillow_run.h"
#include "support/run.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const char* const kModes[] = {"1", "L", "P", "LA", "La", "PA", "RGB", "RGBA", "RGBa", "RGBX"};

bool isPalette(const std::string& m) { return m == "P" || m == "PA"; }

// Our result of one case: an image or the error message.
struct Result {
    std::optional<pil::Image> image;
    std::string error;
};

Result attempt(const std::function<pil::Image()>& fn) {
    Result r;
    try {
        r.image = fn();
    } catch (const pil::Error& e) {
        r.error = e.what();
    }
    return r;
}

struct Case {
    std::string line;  // the manifest line, for messages
    Result ours;
    // When ours raises, Pillow's result is not compared (see the list above).
    bool pillowMayDiffer = false;
};

class Cases {
public:
    explicit Cases(fs::path dir) : dir_(std::move(dir)) {}

    std::mt19937 rng{20240611};

    int uniform(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); }

    // Bytes biased toward the values where the arithmetic has its edges.
    uint8_t byte() {
        switch (rng() % 8) {
            case 0: return 0;
            case 1: return 255;
            case 2: return static_cast<uint8_t>(127 + rng() % 3);
            default: return static_cast<uint8_t>(rng());
        }
    }

    // A random image of a mode, named and written for the script.
    std::string image(const std::string& mode, int64_t w, int64_t h) {
        const int64_t ps = pil::modeInfo(mode)->ps;
        Bytes b(static_cast<std::size_t>(w * h * ps));
        for (std::size_t i = 0; i < b.size(); i += static_cast<std::size_t>(ps)) {
            if (mode == "1") {
                // Any non-zero byte reads as white; mostly the 0 and 255 that we write.
                b[i] = rng() % 4 == 0 ? byte() : (rng() % 2 ? 255 : 0);
            } else if (ps == 1) {
                b[i] = byte();
            } else if (mode == "LA" || mode == "La") {
                b[i] = b[i + 1] = b[i + 2] = byte();  // the grey level three times
                b[i + 3] = byte();
            } else {
                for (int c = 0; c < 4; c++) b[i + c] = byte();
            }
        }
        const std::string name = "i" + std::to_string(images_.size());
        std::ofstream(dir_ / (name + ".raw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        manifest_ << "img " << name << " " << mode << " " << w << " " << h << "\n";
        images_.emplace(name, pil::FromBytes(mode, w, h, b));
        return name;
    }
    std::string image(const std::string& mode) { return image(mode, uniform(0, 9), uniform(1, 7)); }

    const pil::Image& operator[](const std::string& name) const { return images_.at(name); }

    void add(const std::string& op, const std::string& args, const std::function<pil::Image()>& ours,
             bool pillowMayDiffer = false) {
        const std::string id = "c" + std::to_string(cases_.size());
        const std::string line = op + " " + id + " " + args;
        manifest_ << line << "\n";
        cases_.push_back({line, attempt(ours), pillowMayDiffer});
    }

    void write() const { std::ofstream(dir_ / "cases.txt") << manifest_.str(); }

    // Compares every case with the script's output.
    void check() const {
        int compared = 0;
        for (std::size_t i = 0; i < cases_.size(); i++) {
            const Case& c = cases_[i];
            const fs::path base = dir_ / ("c" + std::to_string(i));
            const std::string out = slurp(base.string() + ".out");
            const std::string err = slurp(base.string() + ".err");
            if (!c.ours.image && c.pillowMayDiffer) continue;
            compared++;
            if (!c.ours.image) {
                EXPECT_EQ(c.ours.error, err.empty() ? "(Pillow raised nothing)" : err) << c.line;
                continue;
            }
            if (!err.empty()) {
                ADD_FAILURE() << c.line << ": Pillow raised " << err;
                continue;
            }
            const auto nl = out.find('\n');
            ASSERT_NE(nl, std::string::npos) << c.line << ": no output";
            const std::string mode = out.substr(0, nl);
            const Bytes want(out.begin() + static_cast<std::ptrdiff_t>(nl) + 1, out.end());
            const Bytes got = c.ours.image->Bytes();
            EXPECT_EQ(c.ours.image->Mode, mode) << c.line;
            if (got != want) {
                std::size_t k = 0;
                while (k < got.size() && k < want.size() && got[k] == want[k]) k++;
                ADD_FAILURE() << c.line << ": bytes differ from byte " << k << " (ours "
                              << (k < got.size() ? int(got[k]) : -1) << ", Pillow "
                              << (k < want.size() ? int(want[k]) : -1) << "; sizes " << got.size() << ", "
                              << want.size() << ")";
            }
        }
        EXPECT_GT(compared, static_cast<int>(cases_.size() * 3 / 4)) << "too few cases compared";
    }

private:
    static std::string slurp(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return f ? std::string(std::istreambuf_iterator<char>(f), {}) : std::string();
    }

    fs::path dir_;
    std::ostringstream manifest_;
    std::map<std::string, pil::Image> images_;
    std::vector<Case> cases_;
};

std::string str(auto... parts) {
    std::ostringstream s;
    ((s << parts << " "), ...);
    return s.str();
}

void addConversions(Cases& cs) {
    for (const std::string from : kModes) {
        for (const std::string to : kModes) {
            for (int dither : {0, 3}) {
                // Wide enough for the 16-pixel blocks and a tail.
                const std::string im = cs.image(from, cs.uniform(0, 40), cs.uniform(1, 4));
                const bool palette = isPalette(from) != isPalette(to) || (isPalette(from) && from != to);
                cs.add("convert", str(im, to, dither),
                       [&cs, im, to, dither] { return cs[im].ConvertDither(to, dither); }, palette);
            }
        }
    }
    // Larger images, so that the dithering's errors travel far.
    for (int i = 0; i < 6; i++) {
        const std::string mode = i % 2 ? "RGB" : "L";
        const std::string im = cs.image(mode, cs.uniform(1, 97), cs.uniform(1, 41));
        cs.add("convert", str(im, "1", 3), [&cs, im] { return cs[im].Convert("1"); });
        cs.add("convert", str(im, "1", 0), [&cs, im] { return cs[im].ConvertDither("1", 0); });
    }
}

void addPastes(Cases& cs) {
    for (int i = 0; i < 300; i++) {
        const std::string dm = kModes[cs.rng() % 10];
        // Half the pastes keep the mode, so that copying is covered in every mode.
        const std::string sm = i % 2 ? dm : kModes[cs.rng() % 10];
        const std::string dst = cs.image(dm), src = cs.image(sm);
        const int x = cs.uniform(-10, 10), y = cs.uniform(-8, 8);
        cs.add("paste", str(dst, src, x, y),
               [&cs, dst, src, x, y] {
                   pil::Image out = cs[dst].Copy();
                   out.Paste(cs[src], x, y);
                   return out;
               },
               isPalette(dm) != isPalette(sm) || (isPalette(dm) && dm != sm));
    }
}

void addFills(Cases& cs) {
    for (int i = 0; i < 400; i++) {
        const std::string tm = kModes[cs.rng() % 10];
        const uint32_t pick = cs.rng() % 10;
        const std::string mm = pick < 5 ? "L" : pick < 9 ? "1" : kModes[cs.rng() % 10];
        const std::string dst = cs.image(tm, cs.uniform(0, 40), cs.uniform(1, 7));
        const std::string mask = cs.image(mm, cs.uniform(0, 40), cs.uniform(1, 7));
        const uint32_t ink = pil::modeInfo(tm)->ps == 1 ? cs.byte() : static_cast<uint32_t>(cs.rng());
        const int x = cs.uniform(-20, 20), y = cs.uniform(-8, 8);
        cs.add("fill", str(dst, ink, mask, x, y),
               [&cs, dst, ink, mask, x, y] {
                   pil::Image out = cs[dst].Copy();
                   pil::fill2(out, ink, cs[mask], x, y);
                   return out;
               },
               mm == "RGBA" || mm == "RGBa");
    }
}

void addComposites(Cases& cs) {
    for (int i = 0; i < 60; i++) {
        const std::string mode = i % 3 ? "RGBA" : "LA";
        const int64_t w = cs.uniform(0, 40), h = cs.uniform(1, 5);
        const std::string a = cs.image(mode, w, h), b = cs.image(mode, w, h);
        cs.add("composite", str(a, b), [&cs, a, b] { return pil::AlphaComposite(cs[a], cs[b]); });
    }
    const std::string rgb = cs.image("RGB", 2, 2), rgba = cs.image("RGBA", 2, 3), la = cs.image("LA", 2, 3);
    cs.add("composite", str(rgb, rgb), [&cs, rgb] { return pil::AlphaComposite(cs[rgb], cs[rgb]); });
    cs.add("composite", str(rgba, la), [&cs, rgba, la] { return pil::AlphaComposite(cs[rgba], cs[la]); });
}

void addCropsBandsDarken(Cases& cs) {
    for (int i = 0; i < 100; i++) {
        const std::string im = cs.image(kModes[cs.rng() % 10]);
        const int l = cs.uniform(-5, 10), u = cs.uniform(-5, 8);
        const int r = l + cs.uniform(0, 12), b = u + cs.uniform(0, 10);
        cs.add("crop", str(im, l, u, r, b), [&cs, im, l, u, r, b] { return cs[im].Crop(l, u, r, b); });
    }
    for (const std::string mode : kModes) {
        const std::string im = cs.image(mode);
        for (int band = 0; band < pil::modeInfo(mode)->bands; band++)
            cs.add("getband", str(im, band), [&cs, im, band] { return cs[im].GetBand(band); });
    }
    for (int i = 0; i < 60; i++) {
        const std::string rm = i % 3 == 0 ? "1" : "L";
        const std::string om = kModes[cs.rng() % 10];
        if (isPalette(om)) continue;
        const std::string dst = cs.image(rm), other = cs.image(om);
        const int x = cs.uniform(-8, 8), y = cs.uniform(-6, 6);
        cs.add("darken", str(dst, other, x, y), [&cs, dst, other, x, y] {
            pil::Image out = cs[dst].Copy();
            out.Darken(cs[other], x, y);
            return out;
        });
    }
}

TEST(PillowDiff, SameBytesAsPillow) {
    if (!support::havePython("PIL"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import PIL (Debian package python3-pil)";
    support::TempDir tmp("pildiff");
    Cases cs(tmp.root);
    addConversions(cs);
    addPastes(cs);
    addFills(cs);
    addComposites(cs);
    addCropsBandsDarken(cs);
    piltest::runPillow("pillow_diff.py", cs, tmp);
}

}  // namespace
