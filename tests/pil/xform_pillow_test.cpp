// Differential test against Pillow 9.4 (Debian's python3-pil under /usr/bin/python3): resizing
// with every filter, transposes, rotations and JPEG decoding must give Pillow's bytes.
// Where the two differ on purpose the case is built the other way round, so that Pillow
// computes what the imaging core does:
// - Very tall images (height above 100 times the width) shrinking in height: Pillow 9.4 runs
//   the horizontal pass first, the imaging core the vertical one; the expected bytes come from
//   Pillow resizing the height first and then the width.
// - A JPEG that lacks only its end-of-image marker: Pillow returns the picture, the imaging
//   core calls it truncated. Only files cut inside the scan data are compared.
// - Rotation matrices: Pillow takes radians as angle * (pi / 180) and rounds with Python's
//   decimal round(); the imaging core computes (-angle * pi) / 180 and rounds through 10^15.
//   For the angles below both give the same matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pil/image.h"
#include "pil/internal.h"
#include "pil/jpeg.h"
#include "pillow_run.h"
#include "support/run.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Case {
    std::string id, line;
    std::function<pil::Image()> ours;  // null for JPEG cases
    bool truncated = false;            // JPEG: both must call the file truncated
};

class Cases {
public:
    explicit Cases(fs::path dir) : dir_(std::move(dir)) {}

    std::mt19937 rng{20261216};
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::string image(const std::string& mode, int64_t w, int64_t h) {
        const std::string name = "img" + std::to_string(images_.size());
        const int64_t ps = pil::modeInfo(mode)->ps;
        Bytes px(static_cast<std::size_t>(w * h * ps));
        // Smooth ramps with noise and some hard edges, so every filter lobe matters.
        for (int64_t y = 0; y < h; y++)
            for (int64_t x = 0; x < w; x++)
                for (int64_t b = 0; b < ps; b++) {
                    int v = int((x * (7 + b * 3) + y * (5 + b)) % 256) + uniform(-20, 20);
                    if ((x / 3 + y / 4 + b) % 5 == 0) v = 255 - v;
                    px[static_cast<std::size_t>((y * w + x) * ps + b)] = uint8_t(std::clamp(v, 0, 255));
                }
        if (mode == "1" || mode == "P") {
            for (auto& v : px) v = mode == "1" ? (v < 128 ? 0 : 255) : uint8_t(v % 16);
        }
        if (mode == "LA")
            for (std::size_t i = 0; i < px.size(); i += 4) px[i + 1] = px[i + 2] = px[i];
        if (mode == "RGBA" || mode == "LA")  // fully transparent and opaque pixels too
            for (std::size_t i = 3; i < px.size(); i += 4) {
                const int r = uniform(0, 9);
                px[i] = r == 0 ? 0 : r == 1 ? 255 : px[i];
            }
        writeFile(dir_ / (name + ".raw"), px);
        images_.emplace(name, pil::FromBytes(mode, w, h, px));
        header_ << "img " << name << " " << mode << " " << w << " " << h << "\n";
        return name;
    }
    const pil::Image& operator[](const std::string& name) const { return images_.at(name); }

    std::string nextId() const { return "c" + std::to_string(cases_.size()); }

    void add(const std::string& op, const std::string& args, std::function<pil::Image()> ours,
             bool truncated = false) {
        const std::string id = "c" + std::to_string(cases_.size());
        cases_.push_back({id, op + " " + id + " " + args, std::move(ours), truncated});
    }
    // A case Pillow runs for its side effects (writing a file); nothing to compare.
    void prepare(const std::string& op, const std::string& id, const std::string& args) {
        prep_ << op << " " << id << " " << args << "\n";
    }

    void write() const {
        std::ofstream f(dir_ / "cases.txt");
        f << header_.str() << prep_.str();
        for (const auto& c : cases_) f << c.line << "\n";
    }

    void check() const {
        for (const auto& c : cases_) {
            const fs::path out = dir_ / (c.id + ".out"), err = dir_ / (c.id + ".err");
            if (!c.ours) {
                checkJPEG(c, out, err);
                continue;
            }
            if (!fs::exists(out)) {
                ADD_FAILURE() << c.line << ": Pillow failed: " << std::string(readBytes(err));
                continue;
            }
            pil::Image mine;
            try {
                mine = c.ours();
            } catch (const pil::Error& e) {
                ADD_FAILURE() << c.line << ": " << e.what();
                continue;
            }
            compare(c, out, mine);
        }
    }

private:
    static std::string readBytes(const fs::path& p) {
        const Bytes b = readFile(p);
        return std::string(b.begin(), b.end());
    }

    static void compare(const Case& c, const fs::path& out, const pil::Image& mine) {
        const Bytes got = readFile(out);
        const auto nl = std::find(got.begin(), got.end(), '\n');
        ASSERT_NE(nl, got.end());
        const std::string mode(got.begin(), nl);
        const Bytes px(nl + 1, got.end());
        EXPECT_EQ(mine.Mode, mode) << c.line;
        const Bytes ours = mine.Bytes();
        if (ours == px) return;
        std::size_t i = 0;
        while (i < ours.size() && i < px.size() && ours[i] == px[i]) i++;
        ADD_FAILURE() << c.line << ": " << mine.W << "x" << mine.H << ", " << ours.size() << " bytes against "
                      << px.size() << ", first difference at byte " << i;
    }

    void checkJPEG(const Case& c, const fs::path& out, const fs::path& err) const {
        const Bytes file = readFile(dir_ / (c.id + ".jpg"));
        ASSERT_FALSE(file.empty()) << c.line;
        const pil::JPEGResult r = pil::DecodeJPEG(file);
        if (c.truncated) {
            ASSERT_TRUE(fs::exists(err)) << c.line << ": Pillow decoded a cut file";
            EXPECT_EQ(readBytes(err).rfind("image file is truncated", 0), 0u) << readBytes(err);
            ASSERT_TRUE(r.Err.has_value()) << c.line;
            EXPECT_STREQ(r.Err->what(), "image file is truncated") << c.line;
            return;
        }
        ASSERT_TRUE(fs::exists(out)) << c.line << ": Pillow failed: " << readBytes(err);
        ASSERT_TRUE(r.Ok) << c.line << ": " << (r.Err ? r.Err->what() : "declined");
        compare(c, out, *r.Im);
    }

    fs::path dir_;
    std::map<std::string, pil::Image> images_;
    std::ostringstream header_, prep_;
    std::vector<Case> cases_;
};

std::string str(const std::string& a, auto... rest) {
    std::ostringstream s;
    s << a;
    ((s << " " << rest), ...);
    return s.str();
}

void addResizes(Cases& cs) {
    const char* modes[] = {"L", "RGB", "RGBA", "LA"};
    for (const char* mode : modes)
        for (int filter = 0; filter <= 5; filter++)
            for (int k = 0; k < 6; k++) {
                // Down, up, and one axis each way, at random sizes.
                const int w = cs.uniform(1, 40), h = cs.uniform(1, 40);
                int nw = k % 2 ? cs.uniform(w, 3 * w + 2) : cs.uniform(1, w);
                int nh = k / 2 % 2 ? cs.uniform(h, 3 * h + 2) : cs.uniform(1, h);
                if (k == 4) nw = cs.uniform(1, w), nh = cs.uniform(h, 2 * h + 3);
                const std::string im = cs.image(mode, w, h);
                const bool tall = h > 100 * w && nh < h;
                ASSERT_FALSE(tall);
                cs.add("resize", str(im, nw, nh, filter), [&cs, im, nw, nh, filter] {
                    return cs[im].Resize(nw, nh, filter);
                });
            }
    // Large reductions exercise wide windows.
    for (int filter = 1; filter <= 5; filter++) {
        const std::string im = cs.image("L", 300, 7);
        cs.add("resize", str(im, 13, 3, filter), [&cs, im, filter] { return cs[im].Resize(13, 3, filter); });
    }
    // "1" and "P" always scale by nearest neighbour.
    for (const char* mode : {"1", "P"}) {
        const std::string im = cs.image(mode, 9, 5);
        cs.add("resize", str(im, 17, 3, 1), [&cs, im] { return cs[im].Resize(17, 3, 1); });
    }
    // Boxes of the source, fractional and whole, in the modes without premultiplying.
    for (const char* mode : {"L", "RGB"})
        for (int filter = 0; filter <= 5; filter++)
            for (int k = 0; k < 4; k++) {
                const int w = cs.uniform(4, 30), h = cs.uniform(4, 30);
                const double l = cs.uniform(0, w * 4 / 2) / 4.0, t = cs.uniform(0, h * 4 / 2) / 4.0;
                const double r = l + cs.uniform(4, (w - l) * 4) / 4.0, b = t + cs.uniform(4, (h - t) * 4) / 4.0;
                const int nw = k == 3 ? int(r - l) : cs.uniform(1, 2 * w), nh = k == 3 ? int(b - t) : cs.uniform(1, 2 * h);
                const std::string im = cs.image(mode, w, h);
                cs.add("resize_box", str(im, nw, nh, filter, l, t, r, b), [&cs, im, nw, nh, filter, l, t, r, b] {
                    const double box[4] = {l, t, r, b};
                    return pil::rawResize(cs[im], nw, nh, filter, box);
                });
            }
    // Tall pictures: Pillow is asked for the height first, then the width.
    for (int filter : {1, 2, 3}) {
        const std::string im = cs.image("L", 3, 400);
        cs.add("resize_tall", str(im, 2, 37, filter), [&cs, im, filter] { return cs[im].Resize(2, 37, filter); });
    }
}

void addTransposes(Cases& cs) {
    for (const char* mode : {"L", "RGB", "RGBA", "1"})
        for (int op = 0; op <= 6; op++) {
            const std::string im = cs.image(mode, cs.uniform(1, 9), cs.uniform(1, 9));
            cs.add("transpose", str(im, op), [&cs, im, op] { return cs[im].TransposeOp(op); });
        }
}

void addRotations(Cases& cs) {
    const double angles[] = {90, 270, 180, 30, 45, 12.5, -77.25, 123.4, 200, 359.5, 0.75, 315, 60};
    for (const char* mode : {"L", "RGBA"})
        for (double a : angles)
            for (int expand : {0, 1}) {
                const std::string im = cs.image(mode, cs.uniform(2, 23), cs.uniform(2, 17));
                cs.add("rotate", str(im, a, expand), [&cs, im, a, expand] { return cs[im].Rotate(a, expand != 0); });
            }
}

void addJPEGs(Cases& cs) {
    struct Kind {
        const char* kind;
        int quality, sub;
    };
    const Kind kinds[] = {
        {"L", 90, 0},   {"RGB", 90, 2}, {"RGB", 75, 1}, {"RGB", 95, 0}, {"RGB", 30, 2},
        {"RGB-progressive", 85, 2}, {"L-progressive", 85, 0}, {"RGB-optimize", 80, 1}, {"CMYK", 90, 0},
    };
    for (const auto& k : kinds) {
        const std::string id = cs.nextId();
        cs.prepare("makejpeg", id, str(k.kind, k.quality, k.sub));
        cs.add("jpeg", "", nullptr);
        // The same file cut inside its scan data.
        cs.prepare("cut", cs.nextId(), str(id, 0.6));
        cs.add("jpeg", "", nullptr, true);
    }
}

}  // namespace

TEST(XformPillow, SameBytesAsPillow) {
    if (!support::havePython("PIL"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import PIL (Debian package python3-pil)";
    support::TempDir tmp("xform");
    Cases cs(tmp.root);
    addResizes(cs);
    addTransposes(cs);
    addRotations(cs);
    addJPEGs(cs);
    piltest::runPillow("xform_pillow.py", cs, tmp);
}
