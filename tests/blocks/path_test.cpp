// The path language of draw shapes.
#include "blocks/path.h"

#include <gtest/gtest.h>

#include <string>

#include "blocks/document.h"
#include "text/format.h"

namespace blocks {
namespace {

// "open 0,0 10,0 | closed ..." for the subpaths, or the error message.
std::string parsed(std::string_view d) {
    std::vector<subpath> subs;
    try {
        subs = parsePath(d);
    } catch (const Error& e) {
        return "error: " + e.Msg;
    }
    std::string s;
    for (const subpath& sp : subs) {
        if (!s.empty()) s += " | ";
        s += sp.closed ? "closed" : "open";
        for (const pil::Point& p : sp.pts) s += text::Format(" %g,%g", p.X, p.Y);
    }
    return s;
}

TEST(Path, Lines) {
    struct Row {
        const char* d;
        const char* want;
    };
    const Row rows[] = {
        {"M 0 0 10 0 10 10", "open 0,0 10,0 10,10"},
        {"m 10 10 5 0", "open 10,10 15,10"},
        {"M 0 0 M 5 5 L 6 6", "open 5,5 6,6"},
        {"M 0 0 L 10 0 L 0 0 Z", "closed 0,0 10,0 0,0 0,0"},
        {"M 5 5 Z", "closed 5,5 5,5"},
        {"M 0 0 L 10 0 Z L 5 5", "closed 0,0 10,0 0,0 | open 0,0 5,5"},
        {"L 10 10 L 20 20", "open 10,10 20,20"},
        {"M0 0L10-10", "open 0,0 10,-10"},
        {"M 0 0 L 1.2.3", "open 0,0 1.2,0.3"},
        {"M1e1,0 L 1e5.5", "open 10,0 100000,0.5"},
        {"M0,0\tL\n5\r5", "open 0,0 5,5"},
        {"M 1 2 h 5 v 5 H 0 V 0", "open 1,2 6,2 6,7 0,7 0,0"},
        {"M 1 1 l 2 0 0 2 z", "closed 1,1 3,1 3,3 1,1"},
        // After z the pen is back at the start, and a relative move goes from there.
        {"m 1 1 l 1 0 z m 2 2 l 1 0", "closed 1,1 2,1 1,1 | open 3,3 4,3"},
        {"M 0 0 L 1 1 M 5 5 L 6 6 M 9 9", "open 0,0 1,1 | open 5,5 6,6"},
        {"+1", "error: path must start with M"},
        {"M 0 0 L +.5 -.5e1", "open 0,0 0.5,-5"},
        {"M 0 0 L 1e-400 0", "open 0,0 0,0"},
        {"M 0 0", "error: draws nothing"},
        {"", "error: draws nothing"},
        {"  , ", "error: draws nothing"},
        {"Z", "error: draws nothing"},
        {"10 10", "error: path must start with M"},
        {"M 0 0 L 5", "error: missing a number after L"},
        {"M 0", "error: missing a number after M"},
        {"M 0 0 10", "error: missing a number after L"},
        {"M 0 0 C 1 1 2 2 3", "error: missing a number after C"},
        {"M 0 0 h", "error: missing a number after H"},
        {"M 0 0 L 1 L 2 2", "error: missing a number after L"},
        {"M 0 0 A 5 5 0 0 1 10 10", "error: unknown command A (arcs aren't supported; use C or Q)"},
        {"M 0 0 a 5 5 0 0 1 10 10", "error: unknown command a (arcs aren't supported; use C or Q)"},
        {"M 1e", "error: can't read \"1e\""},
        {"M 0 0 L x 1", "error: can't read \"x 1\""},
        {"M 0 0 L 1e+abcdefghij", "error: can't read \"1e+abcde\""},
        {"M 0 0 L 1 - 2", "error: can't read \"- 2\""},
        {"M 0 0 L . 2", "error: can't read \". 2\""},
        {"M 0 0\f", "error: can't read \"\\f\""},
        {"M 0 0 L 1 1\xc2\xa0", "error: can't read \"\\u00a0\""},
        {"M 1e999 0", "error: can't read \"1e999 0\""},
        {"M 0 0 L 1 1 Z 5 5", "error: Z takes no numbers; start the next piece with M"},
        {"M 0 0 L 1 1 z 5", "error: Z takes no numbers; start the next piece with M"},
        {"M 1e16 0 L 0 0", "error: \"1e16\" is too large"},
        {"M -1e15 0 L 1e15 0", "open -1e+15,0 1e+15,0"},
    };
    for (const Row& r : rows) EXPECT_EQ(parsed(r.d), r.want) << r.d;
}

// Exact curve points worked out by hand at t = 1/16 and t = 1/2.
TEST(Path, Curves) {
    struct Row {
        const char* d;
        size_t at;  // index into the only subpath
        double x, y;
    };
    const Row rows[] = {
        {"M 0 0 Q 10 10 20 0", 1, 1.25, 1.171875},
        {"M 0 0 Q 10 10 20 0", 8, 10, 5},
        {"M 0 0 Q 10 10 20 0", 16, 20, 0},
        // The T control point is (10, 10) reflected through (20, 0): (30, -10).
        {"M 0 0 Q 10 10 20 0 T 40 0", 24, 30, -5},
        {"M 0 0 Q 10 10 20 0 t 20 0", 24, 30, -5},
        {"M 0 0 Q 10 10 20 0 T 40 0", 32, 40, 0},
        // After a line T does not reflect: its control point is the current point.
        {"M 0 0 L 20 0 T 40 0", 9, 25, 0},
        {"M 0 0 T 20 0", 8, 5, 0},
        {"M 0 0 C 0 10 20 10 20 0", 8, 10, 7.5},
        {"M 10 10 c 0 10 10 10 10 0", 16, 20, 10},
        {"M 10 10 c 0 10 10 10 10 0", 8, 15, 17.5},
        // S reflects the second control point (10, 10) through (10, 0) to (10, -10).
        {"M 0 0 C 0 10 10 10 10 0 S 20 -10 20 0", 24, 15, -7.5},
        {"M 0 0 C 0 10 10 10 10 0 s 10 -10 10 0", 24, 15, -7.5},
        // Without a curve before it, S starts from the current point.
        {"M 10 0 S 20 -10 20 0", 8, 15, -3.75},
        {"M 0 0 Q 10 10 20 0 S 30 -10 40 0", 24, 26.25, -3.75},
    };
    for (const Row& r : rows) {
        const std::vector<subpath> s = parsePath(r.d);
        ASSERT_EQ(s.size(), 1u) << r.d;
        ASSERT_LT(r.at, s[0].pts.size()) << r.d;
        EXPECT_EQ(s[0].pts[r.at].X, r.x) << r.d << " @" << r.at;
        EXPECT_EQ(s[0].pts[r.at].Y, r.y) << r.d << " @" << r.at;
    }
    // Every curve is 16 segments.
    EXPECT_EQ(parsePath("M 0 0 Q 10 10 20 0")[0].pts.size(), 17u);
    EXPECT_EQ(parsePath("M 0 0 T 20 0")[0].pts.size(), 17u);
    EXPECT_EQ(parsePath("M 0 0 C 1 1 2 2 3 3 S 4 4 5 5 Z")[0].pts.size(), 34u);
    EXPECT_EQ(parsePath("C 1 1 2 2 3 3")[0].pts.size(), 16u);
}

TEST(Path, Tokens) {
    const std::vector<pathTok> t = pathTokens("M10-20e1.5.5zA");
    const std::vector<std::pair<char, double>> want = {{'M', 0}, {0, 10}, {0, -200}, {0, 0.5}, {0, 0.5}, {'z', 0}, {'A', 0}};
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].cmd, want[i].first) << i;
        EXPECT_EQ(t[i].v, want[i].second) << i;
    }
}

// Hostile paths are refused before they grow: the text, and the points it makes.
TEST(Path, Bounds) {
    std::string lines = "M 0 0";
    for (size_t i = 0; i + 1 < kMaxPathPoints; ++i) lines += " 1 1";
    EXPECT_EQ(parsePath(lines)[0].pts.size(), kMaxPathPoints);
    EXPECT_EQ(parsed(lines + " 2 2"), text::Format("error: more than %d points", kMaxPathPoints));

    std::string curves = "M 0 0";
    for (size_t i = 0; i < kMaxPathPoints / 16 + 1; ++i) curves += "q1 1 2 2";
    EXPECT_EQ(parsed(curves), text::Format("error: more than %d points", kMaxPathPoints));

    // Closing over and over makes points too.
    EXPECT_EQ(parsed("M 0 0 L 1 1" + std::string(kMaxPathPoints, 'Z')),
              text::Format("error: more than %d points", kMaxPathPoints));

    std::string big(kMaxPathBytes + 1, ' ');
    big.replace(0, 11, "M 0 0 L 1 1");
    EXPECT_EQ(parsed(big), text::Format("error: longer than %d bytes", kMaxPathBytes));
    big.pop_back();
    EXPECT_EQ(parsed(big), "open 0,0 1,1");

    // The points made are counted even when the path is refused for them.
    size_t added = 0;
    EXPECT_EQ(parsePath("M 0 0 L 1 1 2 2 M 5 5", &added).size(), 1u);
    EXPECT_EQ(added, 4u);  // the lone last point too
    try {
        parsePath(lines + " 2 2", &added);
    } catch (const Error&) {
    }
    EXPECT_EQ(added, kMaxPathPoints + 1);

    // Relative steps at the largest number stay finite.
    std::string far = "M 1e15 1e15";
    for (int i = 0; i < 1000; ++i) far += " c 1e15 1e15 -1e15 -1e15 1e15 1e15";
    const std::vector<subpath> s = parsePath(far);
    EXPECT_EQ(s[0].pts.back().X, 1001e15);
}

}  // namespace
}  // namespace blocks
