// The ink probe over a page of every kind the painters draw (each kind's own example), left
// to right and mirrored: every record is checked against the ink measured on the page, and
// every text against the pixels under its box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blocks/probe.h"
#include "blocks/render.h"
#include "painting.h"

namespace blocks {
namespace {

// The example as an item of the document's block list.
std::string item(const std::string& example) {
    std::string s = "  - ";
    for (char c : example) {
        s += c;
        if (c == '\n') s += "    ";
    }
    return s + "\n";
}

struct Survey {
    std::vector<const Kind*> painted;
    std::vector<std::string> notYet;
};

// Which kinds draw their example; a kind without a painter says so and is left out, any other
// failure is one.
const Survey& survey() {
    static const Survey s = [] {
        Survey out;
        for (const Kind* k : Kinds()) {
            try {
                Render(Parse("blocks:\n" + item(k->Example)), paper(80));
                out.painted.push_back(k);
            } catch (const Error& e) {
                if (e.Msg != "the " + k->Name + " block cannot be drawn yet") {
                    ADD_FAILURE() << k->Name << "'s example fails: " << e.Text();
                } else {
                    out.notYet.push_back(k->Name);
                }
            }
        }
        return out;
    }();
    return s;
}

bool topLevel(const ProbeBlock& b) { return b.Path.find_first_of(".(") == std::string::npos; }

bool inkAt(const pil::Image& page, int64_t x, int64_t y) { return page.row(y)[x] < 128; }

// One block placed on the page: the ink of its rows there is the ink the record says, and its
// texts lie on the pixels they name.
void checkBlock(const pil::Image& page, const Probe& p, const ProbeBlock& b) {
    SCOPED_TRACE(b.Path + " (" + b.Kind + ")");
    const InkBox ink = inkIn(page, 0, page.W, b.Y, b.Y + b.H);
    if (b.FirstInk < 0) {
        EXPECT_EQ(ink.y0, -1);
        EXPECT_EQ(b.LastInk, -1);
    } else {
        EXPECT_EQ(ink.y0, b.Y + b.FirstInk);
        EXPECT_EQ(ink.y1, b.Y + b.LastInk);
        EXPECT_GE(ink.x0, b.X);
        EXPECT_LT(ink.x1, b.X + b.W);
    }
    EXPECT_EQ(b.Overrun, 0);

    for (const TextInk& t : b.Text) {
        SCOPED_TRACE("text " + t.Text);
        ASSERT_EQ(t.Ink.size(), static_cast<size_t>((t.Box.X1 - t.Box.X0) * (t.Box.Y1 - t.Box.Y0)));
        EXPECT_EQ(t.Turn, 0);
        // The glyph is one colour on the page: dark on white, or white on black.
        int64_t glyph = 0, dark = 0;
        for (int64_t y = t.Box.Y0, i = 0; y < t.Box.Y1; ++y) {
            for (int64_t x = t.Box.X0; x < t.Box.X1; ++x, ++i) {
                const int64_t px = b.X + x, py = b.Y + y;
                if (!t.Ink[static_cast<size_t>(i)] || px < 0 || px >= page.W || py < 0 || py >= page.H) continue;
                ++glyph;
                dark += inkAt(page, px, py);
            }
        }
        ASSERT_GT(glyph, 0);
        EXPECT_TRUE(dark * 10 >= glyph * 9 || dark * 10 <= glyph) << dark << " of " << glyph << " dark";
    }

    for (const TextInk& t : b.Inner) {
        SCOPED_TRACE("inner text " + t.Text + " of " + t.Field);
        // Attributed to a block inside this one.
        const std::string field = b.Path + "." + t.Field;
        const bool child = std::any_of(p.Blocks.begin(), p.Blocks.end(), [&](const ProbeBlock& c) {
            return c.Path.starts_with(b.Path + ".") && field.starts_with(c.Path + ".");
        });
        EXPECT_TRUE(child);
        EXPECT_GE(t.Box.X0, 0);
        EXPECT_GE(t.Box.Y0, 0);
        EXPECT_LE(t.Box.X1, b.W);
        EXPECT_LE(t.Box.Y1, b.H);
        ASSERT_EQ(t.Ink.size(), static_cast<size_t>((t.Box.X1 - t.Box.X0) * (t.Box.Y1 - t.Box.Y0)));
        // The ink it lists is the page's under its box, and there is some.
        int64_t dark = 0, same = 0, seen = 0;
        for (int64_t y = t.Box.Y0, i = 0; y < t.Box.Y1; ++y) {
            for (int64_t x = t.Box.X0; x < t.Box.X1; ++x, ++i) {
                const int64_t px = b.X + x, py = b.Y + y;
                if (px < 0 || px >= page.W || py < 0 || py >= page.H) continue;
                ++seen;
                dark += inkAt(page, px, py);
                same += inkAt(page, px, py) == t.Ink[static_cast<size_t>(i)];
            }
        }
        EXPECT_EQ(same, seen);
        EXPECT_GT(dark, 0);
    }
}

void checkPage(const std::string& doc, const Options& o) {
    Probe p;
    Options po = o;
    po.Probe = &p;
    const Rendered r = Render(Parse(doc), po);
    std::vector<size_t> top;
    for (size_t i = 0; i < p.Blocks.size(); ++i) {
        if (topLevel(p.Blocks[i])) top.push_back(i);
    }
    ASSERT_EQ(top.size(), survey().painted.size());
    // The page's group lists the top-level blocks in order, stacked one below the other.
    EXPECT_NE(std::find(p.Stacks.begin(), p.Stacks.end(), top), p.Stacks.end());
    for (size_t j = 0; j < top.size(); ++j) {
        const ProbeBlock& b = p.Blocks[top[j]];
        EXPECT_EQ(b.Path, "blocks[" + std::to_string(j) + "]");
        EXPECT_EQ(b.Kind, survey().painted[j]->Name);
        if (j > 0) {
            EXPECT_GE(b.Y, p.Blocks[top[j - 1]].Y + p.Blocks[top[j - 1]].H);
        }
        checkBlock(r.Page, p, b);
    }
    // Every block's own texts are recorded, and reach the top-level block that holds it.
    for (const ProbeBlock& b : p.Blocks) {
        if (topLevel(b)) continue;
        const auto holder = std::find_if(top.begin(), top.end(), [&](size_t i) {
            return b.Path.starts_with(p.Blocks[i].Path + ".");
        });
        ASSERT_NE(holder, top.end()) << b.Path;
        const ProbeBlock& h = p.Blocks[*holder];
        for (const TextInk& t : b.Text) {
            if (t.Field.empty()) continue;
            const std::string field = b.Path.substr(h.Path.size() + 1) + "." + t.Field;
            const bool found = std::any_of(h.Inner.begin(), h.Inner.end(),
                                           [&](const TextInk& i) { return i.Field == field && i.Text == t.Text; });
            EXPECT_TRUE(found) << h.Path << " lacks " << field << " " << t.Text;
        }
    }
}

TEST(ProbePage, EveryPaintedKind) {
    const Survey& s = survey();
    std::string names;
    for (const Kind* k : s.painted) names += " " + k->Name;
    std::string later;
    for (const std::string& n : s.notYet) later += " " + n;
    std::cout << "painted:" << names << "\nnot painted yet:" << (later.empty() ? " none" : later) << "\n";
    ASSERT_FALSE(s.painted.empty());
    std::string doc = "blocks:\n";
    for (const Kind* k : s.painted) doc += item(k->Example);
    {
        SCOPED_TRACE("left to right");
        checkPage(doc, paper(80));
    }
    {
        SCOPED_TRACE("mirrored");
        checkPage("dir: rtl\n" + doc, paper(80));
    }
    {
        SCOPED_TRACE("58 mm, handwritten");
        checkPage(doc, paper(58, "handwritten"));
    }
}

}  // namespace
}  // namespace blocks
