// The picture as strips: assembled, they are the one-picture render pixel for pixel (Pillow
// checks); a strip the page holds comes without its picture; an edit sends the strips it
// touches and no other; the unit itself cuts at block tops and names a strip by its pixels.
#include <gtest/gtest.h>

#include <set>

#include "harness.h"
#include "studio/strips.h"
#include "support/run.h"

namespace {

using namespace studiotest;

// A receipt of many blocks of several kinds, some of them the same, about 1.5 m long.
std::string longDoc(const std::string& changed = "Milk and bread") {
    std::string d = "version: 1\nblocks:\n  - {type: heading, text: Groceries}\n";
    for (int i = 0; i < 24; ++i) {
        d += "  - {type: text, text: \"Line " + std::to_string(i) + " of the list\"}\n";
        d += "  - {type: checklist, items: [Milk, Eggs, Bread]}\n";
        if (i == 12) d += "  - {type: text, text: \"" + changed + "\"}\n";
        d += "  - divider\n";
    }
    return d + "  - {type: text, text: The end}\n";
}

class Strips : public StudioTest {
protected:
    void SetUp() override { start(); }
    json::Value call(const std::string& path, const std::string& body) {
        const Reply r = s.call("POST", path, body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    static std::string haveOf(const std::vector<std::string>& ids) {
        std::string out = "[";
        for (const std::string& id : ids) out += (out.size() > 1 ? "," : "") + quoted(id);
        return out + "]";
    }
    static std::vector<std::string> ids(const json::Value& v) {
        std::vector<std::string> out;
        for (const json::Value& x : v.At("strips").Items()) out.push_back(x.At("id").AsString());
        return out;
    }
};

TEST_F(Strips, AssembledTheyAreTheOnePicture) {
    if (!support::havePython("PIL.Image")) GTEST_SKIP() << "needs Debian's python3-pil";
    const std::string doc = longDoc();
    const json::Value one = call("/api/render", "{\"yaml\": " + quoted(doc) + "}");
    const json::Value cut = call("/api/render", "{\"yaml\": " + quoted(doc) + ", \"have\": []}");
    ASSERT_TRUE(one.At("ok").AsBool() && cut.At("ok").AsBool()) << compact(cut.At("errors"));
    EXPECT_EQ(cut.Find("png"), nullptr);
    EXPECT_EQ(one.Find("strips"), nullptr);
    EXPECT_EQ(cut.At("h"), one.At("h"));
    EXPECT_EQ(cut.At("boxes"), one.At("boxes"));
    const json::Value& strips = cut.At("strips");
    ASSERT_GT(strips.Size(), 3u);
    // Top to bottom without a gap, each cut at a block's top.
    std::set<int64_t> tops;
    for (const json::Value& b : one.At("boxes").Items()) tops.insert(b.At("y").AsInt());
    int64_t y = 0;
    for (const json::Value& x : strips.Items()) {
        EXPECT_EQ(x.At("y").AsInt(), y);
        EXPECT_TRUE(y == 0 || tops.contains(y)) << y;
        EXPECT_GE(x.At("h").AsInt(), y + x.At("h").AsInt() == one.At("h").AsInt() ? 1 : studio::stripMinRows);
        EXPECT_LE(x.At("h").AsInt(), studio::stripMaxRows);
        y += x.At("h").AsInt();
    }
    EXPECT_EQ(y, one.At("h").AsInt());

    h.put("one.json", compact(one));
    h.put("cut.json", compact(cut));
    const support::Ran r = support::python(R"(
import base64, io, json, sys
from PIL import Image
one = json.load(open(sys.argv[1])); cut = json.load(open(sys.argv[2]))
whole = Image.open(io.BytesIO(base64.b64decode(one["png"])))
made = Image.new("L", whole.size, 128)
for s in cut["strips"]:
    im = Image.open(io.BytesIO(base64.b64decode(s["png"])))
    assert im.mode == "L" and im.size == (whole.width, s["h"]), (im.mode, im.size)
    made.paste(im, (0, s["y"]))
print(whole.mode, "same" if made.tobytes() == whole.tobytes() else "differs")
)",
                                           {h.p("one.json"), h.p("cut.json")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "L same\n");
}

TEST_F(Strips, HeldStripsComeWithoutTheirPicture) {
    const std::string doc = longDoc();
    const json::Value first = call("/api/render", "{\"yaml\": " + quoted(doc) + ", \"have\": []}");
    for (const json::Value& x : first.At("strips").Items()) EXPECT_NE(x.Find("png"), nullptr);
    const json::Value again = call("/api/render", "{\"yaml\": " + quoted(doc) + ", \"have\": " + haveOf(ids(first)) + "}");
    EXPECT_EQ(ids(again), ids(first));
    for (const json::Value& x : again.At("strips").Items()) EXPECT_EQ(x.Find("png"), nullptr) << compact(x);
    // Names the page made up are no help: every strip comes.
    const json::Value other = call("/api/render", "{\"yaml\": " + quoted(doc) + ", \"have\": [\"x\", \"\"]}");
    for (const json::Value& x : other.At("strips").Items()) EXPECT_NE(x.Find("png"), nullptr);
}

// A longer text in one block moves every block below it; only its own strip is new.
TEST_F(Strips, AnEditSendsOnlyTheStripsItTouches) {
    const std::string doc = longDoc();
    const json::Value before = call("/api/render", "{\"yaml\": " + quoted(doc) + ", \"have\": []}");
    const std::string ops =
        R"([{"op": "set", "index": 50, "path": "text", "value": "Milk and bread, and a bag of ripe oranges for Sunday, and more besides that"}])";
    const json::Value after = call("/api/edit", "{\"yaml\": " + quoted(doc) + ", \"ops\": " + ops + ", \"have\": " +
                                                    haveOf(ids(before)) + "}");
    ASSERT_TRUE(after.At("ok").AsBool()) << compact(after.At("errors"));
    ASSERT_GT(after.At("h").AsInt(), before.At("h").AsInt());
    int64_t y0 = -1, y1 = -1;
    for (const json::Value& b : after.At("boxes").Items())
        if (b.At("index").AsInt() == 50) y0 = b.At("y").AsInt(), y1 = y0 + b.At("h").AsInt();
    ASSERT_GE(y0, 0);
    // Sent: the strip with the block, and the one above it when the cut at the block's top
    // came or went with its pixels.
    std::vector<std::string> kept, sent;
    for (const json::Value& x : after.At("strips").Items()) {
        const int64_t top = x.At("y").AsInt(), bottom = top + x.At("h").AsInt();
        if (x.Find("png") == nullptr) {
            kept.push_back(x.At("id").AsString());
            continue;
        }
        sent.push_back(compact(x.At("y")));
        EXPECT_TRUE((top <= y0 && bottom >= y1) || bottom == y0) << top << ".." << bottom << " for " << y0 << ".." << y1;
    }
    EXPECT_GE(sent.size(), 1u);
    EXPECT_LE(sent.size(), 2u) << "strips sent at " << testing::PrintToString(sent);
    // The rest are strips of before.
    const std::vector<std::string> old = ids(before);
    EXPECT_GE(kept.size() + 3, old.size());
    for (const std::string& id : kept) EXPECT_NE(std::find(old.begin(), old.end(), id), old.end());
}

TEST_F(Strips, HaveIsAListOfNames) {
    for (const char* have : {"\"all\"", "[1]", "{}", "[null]"}) {
        const Reply r = s.call("POST", "/api/render", std::string("{\"yaml\": \"version: 1\\nblocks: [Hi]\\n\", \"have\": ") + have + "}");
        EXPECT_EQ(r.status, 400) << have;
        EXPECT_EQ(r.json().At("error").AsString(), "have: a list of picture strips") << have;
    }
    // null is as if the key were missing: the one picture.
    const json::Value v = call("/api/render", "{\"yaml\": \"version: 1\\nblocks: [Hi]\\n\", \"have\": null}");
    EXPECT_NE(v.Find("png"), nullptr);
    EXPECT_EQ(v.Find("strips"), nullptr);
    // A failed render carries no strips.
    const json::Value bad = call("/api/render", "{\"yaml\": \"version: 1\\nblocks: [{type: nosuch}]\\n\", \"have\": []}");
    EXPECT_FALSE(bad.At("ok").AsBool());
    EXPECT_EQ(bad.Find("strips"), nullptr);
}

// The unit: cut where a strip would be at least minRows high, the same pixels named alike
// wherever they lie, and the picture of a held strip left out.
TEST(StripRows, CutsAtTopsAndNamesByPixels) {
    studio::StripRows rows(150);
    const int64_t w = 13;  // not a whole number of bytes
    rows.Begin(w);
    std::vector<uint8_t> row(w);
    // Rows 0-9 white, 10-19 a pattern, 20-29 white, 30-39 the same pattern; 149 is below the
    // threshold (black), 150 at it (white).
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < w; ++x) row[x] = ((y / 10) % 2 == 1 && x % 3 == 0) ? 149 : 150;
        rows.Row(row.data());
    }
    // With every top cut at (the longest strip is 10 rows), the same pixels are named alike.
    const std::vector<studio::Strip> s = rows.cut({30, 20, 10, 35, 0, 40}, {}, 10, 10);
    ASSERT_EQ(s.size(), 4u);
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].y, int64_t(i) * 10);
        EXPECT_EQ(s[i].h, 10);
        EXPECT_FALSE(s[i].png.empty());
    }
    EXPECT_NE(s[0].id, s[1].id);
    EXPECT_EQ(s[0].id, s[2].id);
    EXPECT_EQ(s[1].id, s[3].id);

    // Too close a top is passed over (15, 5 rows after 10); held strips come without their picture.
    const std::vector<studio::Strip> t = rows.cut({5, 10, 15, 30}, {s[1].id}, 10, 10);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].y, 10);
    EXPECT_EQ(t[1].h, 20);
    EXPECT_FALSE(t[0].png.empty());
    EXPECT_TRUE(t[2].png.empty());
    EXPECT_EQ(t[2].id, s[1].id);
    // No top: one strip.
    EXPECT_EQ(rows.cut({}, {}, 10, 20).size(), 1u);
}

}  // namespace
