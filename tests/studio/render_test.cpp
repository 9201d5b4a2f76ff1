// The render reply: text spans joined from the probe's pieces, top-level indices, and the
// render route on the running program (its keys, its problems, templates, the picture that
// matches the preview command's bit for bit).
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "json/write.h"
#include "pil/budget.h"
#include "studio/render.h"
#include "support/env.h"
#include "support/run.h"
#include "support/strings.h"
#include "support/usage.h"
#include "text/base64.h"

namespace {

using namespace studiotest;

// A small black PNG made by Pillow at the path.
void picture(const std::string& path, int w = 8, int h = 8) {
    // The path and the two sizes reach the script as sys.argv[1] to sys.argv[3]. Pillow does not
    // make missing folders, so the folder of the path has to exist before the call.
    const support::Ran r = support::python(
        "import sys\nfrom PIL import Image\nImage.new('L', (int(sys.argv[2]), int(sys.argv[3])), 0).save(sys.argv[1])\n",
        {path, std::to_string(w), std::to_string(h)});
    // A failed ASSERT leaves only this helper; the calling test runs on without its picture and
    // fails later at the render that needs it.
    ASSERT_EQ(r.status, 0);
}

// The whole path must be blocks[digits]. Leading zeros are fine, so 007 is 7, but a sign, a space,
// or anything after the bracket gives no index. The twenty-digit number does not fit in an int64_t
// and gives none either, instead of a wrapped value.
TEST(TopIndex, OnlyTopLevelPaths) {
    struct Case {
        std::string path;
        std::optional<int64_t> want;
    } cases[] = {
        {"blocks[10]", 10},
        {"blocks[0]", 0},
        {"blocks[007]", 7},
        {"blocks[1].items[0]", std::nullopt},
        {"blocks[2].cols[0][1]", std::nullopt},
        {"blocks[]", std::nullopt},
        {"block[1]", std::nullopt},
        {"blocks[-1]", std::nullopt},
        {"blocks[+1]", std::nullopt},
        {"blocks[1 ]", std::nullopt},
        {"blocks[99999999999999999999]", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(studio::topIndex(c.path), c.want) << c.path;
}

// Builds one probe piece. The box is left, top, right, bottom, measured from the block's corner,
// since the expected spans are shifted by the block's position.
blocks::TextInk ink(std::string text, std::string field, blocks::PixelBox box, int64_t turn = 0) {
    blocks::TextInk t;
    t.Text = std::move(text);
    t.Field = std::move(field);
    t.Box = box;
    t.Turn = turn;
    return t;
}

// The cases pin the joining limits from both sides. Boxes 20 high share a line when they overlap
// by 10 but not by 5. They join over a gap of 79 but not 80, four times the height; a height under
// 8 counts as 8, so boxes 4 high join at 31 and not at 32. A single letter is attached without a
// space up to 8 dots away and gets one at 9, while a longer piece gets one at 2 already.
TEST(SpansOf, JoinsPiecesOfOneFieldOnOneLine) {
    struct Case {
        std::string name;
        std::vector<blocks::TextInk> own, inner;
        std::string want;  // each span as "field|text|x0,y0,x1,y1|turn", joined by "; "
    } cases[] = {
        {"side by side", {ink("Hello", "text", {0, 0, 40, 20}), ink("world", "text", {50, 0, 90, 20})}, {},
         "text|Hello world|100,200,190,220|0"},
        {"two lines overlapping by less than half",
         {ink("one", "text", {0, 0, 40, 20}), ink("two", "text", {0, 15, 40, 35})}, {},
         "text|one|100,200,140,220|0; text|two|100,215,140,235|0"},
        {"two lines overlapping by half", {ink("one", "text", {0, 0, 40, 20}), ink("two", "text", {50, 10, 90, 30})},
         {}, "text|one two|100,200,190,230|0"},
        {"a letter 2 dots on", {ink("Hell", "t", {0, 0, 40, 20}), ink("o", "t", {42, 0, 50, 20})}, {},
         "t|Hello|100,200,150,220|0"},
        {"a letter 8 dots on", {ink("Hell", "t", {0, 0, 40, 20}), ink("o", "t", {48, 0, 56, 20})}, {},
         "t|Hello|100,200,156,220|0"},
        {"a letter 9 dots on", {ink("Hell", "t", {0, 0, 40, 20}), ink("o", "t", {49, 0, 57, 20})}, {},
         "t|Hell o|100,200,157,220|0"},
        {"a word 2 dots on", {ink("Hell", "t", {0, 0, 40, 20}), ink("oh", "t", {42, 0, 50, 20})}, {},
         "t|Hell oh|100,200,150,220|0"},
        {"too far apart", {ink("a", "t", {0, 0, 40, 20}), ink("b", "t", {120, 0, 160, 20})}, {},
         "t|a|100,200,140,220|0; t|b|220,200,260,220|0"},
        {"just close enough", {ink("ab", "t", {0, 0, 40, 20}), ink("cd", "t", {119, 0, 160, 20})}, {},
         "t|ab cd|100,200,260,220|0"},
        {"small text measured against 8", {ink("ab", "t", {0, 0, 10, 4}), ink("cd", "t", {42, 0, 50, 4})}, {},
         "t|ab|100,200,110,204|0; t|cd|142,200,150,204|0"},
        {"small text just close enough", {ink("ab", "t", {0, 0, 10, 4}), ink("cd", "t", {41, 0, 50, 4})}, {},
         "t|ab cd|100,200,150,204|0"},
        {"another field", {ink("a", "x", {0, 0, 40, 20}), ink("b", "y", {42, 0, 80, 20})}, {},
         "x|a|100,200,140,220|0; y|b|142,200,180,220|0"},
        {"turned 90 joins down the page",
         {ink("up", "t", {0, 0, 20, 40}, 90), ink("down", "t", {0, 50, 20, 90}, 90)}, {},
         "t|up down|100,200,120,290|90"},
        {"not turned, the same boxes are two lines", {ink("up", "t", {0, 0, 20, 40}), ink("down", "t", {0, 50, 20, 90})},
         {}, "t|up|100,200,120,240|0; t|down|100,250,120,290|0"},
        {"another turn", {ink("a", "t", {0, 0, 40, 20}, 180), ink("b", "t", {42, 0, 80, 20})}, {},
         "t|a|100,200,140,220|180; t|b|142,200,180,220|0"},
        {"inner texts after the own ones",
         {ink("own", "title", {0, 0, 40, 20})}, {ink("col", "cols[0][0].text", {0, 30, 40, 50})},
         "title|own|100,200,140,220|0; cols[0][0].text|col|100,230,140,250|0"},
        {"no text", {}, {}, ""},
    };
    for (const Case& c : cases) {
        blocks::ProbeBlock b;
        // The two offsets differ, so mixing up the axes would show: a piece at 0,0,40,20 has to
        // come out as 100,200,140,220.
        b.X = 100;
        b.Y = 200;
        b.Text = c.own;
        b.Inner = c.inner;
        std::string got;
        // Flattens the spans into one line in the order they are returned, so a case checks order,
        // count, joined text and merged box at once. A block without text leaves the line empty.
        for (const studio::StudioSpan& s : studio::spansOf(b)) {
            if (!got.empty()) got += "; ";
            got += s.field + "|" + s.text + "|" + std::to_string(s.box[0]) + "," + std::to_string(s.box[1]) + "," +
                   std::to_string(s.box[2]) + "," + std::to_string(s.box[3]) + "|" + std::to_string(s.turn);
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// A turn of 0 is left out of the JSON, so a reader must take a missing key as not turned. An empty
// field name is still written.
TEST(SpanJSON, TurnOnlyWhenTurned) {
    EXPECT_EQ(compact(studio::StudioSpan{{1, 2, 3, 4}, "f", "t", 0}.JSON()), R"({"box":[1,2,3,4],"field":"f","text":"t"})");
    EXPECT_EQ(compact(studio::StudioSpan{{1, 2, 3, 4}, "", "t", 270}.JSON()),
              R"({"box":[1,2,3,4],"field":"","text":"t","turn":270})");
}

class RenderRoute : public StudioTest {
protected:
    // Posts a document as the page would and returns the parsed reply. The status has to be 200
    // even for a document that can't be rendered: its problems are told by ok and errors in the
    // body. The file header is sent only when a name is given, which is how a test stands for an
    // untitled tab.
    json::Value render(const std::string& yaml, const std::string& file = "") {
        std::vector<std::pair<std::string, std::string>> extra;
        if (!file.empty()) extra.emplace_back("X-Studio-File", file);
        const Reply r = s.call("POST", "/api/render", "{\"yaml\": " + quoted(yaml) + "}", extra);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
};

// The keys that every reply has, and those only a rendered one has.
void expectKeys(const json::Value& v, bool rendered) {
    // These keys are there whatever happened, so a reader of the reply need not test for them.
    for (const char* k : {"ok", "yaml", "boxes", "blocks", "settings", "warnings", "errors"})
        EXPECT_NE(v.Find(k), nullptr) << k;
    // Compares presence with the flag, so a failed render must also lack the picture keys, not
    // merely be allowed to.
    for (const char* k : {"png", "w", "h", "paper", "style"}) EXPECT_EQ(v.Find(k) != nullptr, rendered) << k;
}

TEST_F(RenderRoute, ADocumentAndItsBlocks) {
    start();
    const std::string doc =
        "version: 1\nblocks:\n  - {type: heading, text: Hello world}\n"
        "  - type: row\n    cols:\n      - [Left]\n      - [Right]\n";
    const json::Value v = render(doc);
    expectKeys(v, true);
    EXPECT_TRUE(v.At("ok").AsBool());
    EXPECT_EQ(v.At("yaml").AsString(), doc);
    // With nothing set anywhere, a receipt gets 80 mm paper, which is 576 dots wide, and the
    // modern style.
    EXPECT_EQ(v.At("w").AsInt(), 576);
    EXPECT_EQ(v.At("paper").AsInt(), 80);
    EXPECT_EQ(v.At("style").AsString(), "modern");
    EXPECT_EQ(v.Find("template"), nullptr);
    EXPECT_EQ(compact(v.At("errors")), "[]");
    // Settings hold what the document itself sets, not the defaults in force, so they are empty
    // here although paper and style have values.
    EXPECT_EQ(compact(v.At("settings")), "{}");
    EXPECT_EQ(v.At("blocks").Size(), 2u);

    // One entry for the row; its columns' texts are spans with their paths, not its own texts.
    const json::Value& boxes = v.At("boxes");
    ASSERT_EQ(boxes.Size(), 2u) << compact(boxes);
    EXPECT_EQ(boxes.At(0).At("index").AsInt(), 0);
    EXPECT_EQ(boxes.At(0).At("kind").AsString(), "heading");
    EXPECT_EQ(compact(boxes.At(0).At("spans").At(0).At("text")), "\"Hello world\"");
    EXPECT_EQ(boxes.At(0).At("spans").At(0).At("field").AsString(), "text");
    const json::Value& row = boxes.At(1);
    EXPECT_EQ(row.At("index").AsInt(), 1);
    EXPECT_EQ(row.At("kind").AsString(), "row");
    EXPECT_EQ(compact(row.At("text")), "[]");
    ASSERT_EQ(row.At("spans").Size(), 2u) << compact(row);
    EXPECT_EQ(row.At("spans").At(0).At("text").AsString(), "Left");
    EXPECT_EQ(row.At("spans").At(0).At("field").AsString(), "cols[0][0].text");
    EXPECT_EQ(row.At("spans").At(1).At("text").AsString(), "Right");
    // The row starts below the heading; its spans lie within it on the page.
    const int64_t y = row.At("y").AsInt(), hgt = row.At("h").AsInt();
    // At least, not equal: the page may leave space between two blocks.
    EXPECT_GE(y, boxes.At(0).At("y").AsInt() + boxes.At(0).At("h").AsInt());
    for (const json::Value& sp : row.At("spans").Items()) {
        // A span's box is left, top, right, bottom in page dots, so its entries 1 and 3 can be
        // held against the row's y and h directly.
        EXPECT_GE(sp.At("box").At(1).AsInt(), y);
        EXPECT_LE(sp.At("box").At(3).AsInt(), y + hgt);
    }
}

// An empty errors text means that only the number of errors is checked in the loop; some of those
// cases are looked at more closely after it. blocksFilled tells whether the document was read far
// enough to list its blocks, which holds for a bad size and a missing picture but not for broken
// YAML.
TEST_F(RenderRoute, Problems) {
    start();
    struct Case {
        std::string name, yaml;
        std::string errors;  // compact JSON
        bool blocksFilled;
    } cases[] = {
        {"a syntax error on line 3", "version: 1\nblocks:\n  - [a\n", "", false},
        {"no line in the message", "- a\n---\n- b\n", R"([{"message":"expected one YAML document"}])", false},
        {"a top level of another kind", "hello\n", R"([{"message":"a document is a mapping with blocks:, not !!str"}])",
         false},
        {"a decoding problem", "version: 1\nblocks:\n  - {type: spacer, size: 24000}\n",
         R"([{"hint":"use at most 20000 dots","line":3,"message":"\"24000\" is too large","path":"blocks[0].size"}])",
         true},
        {"a painter that can't draw", "version: 1\nblocks:\n  - {type: image, src: missing.png}\n", "", true},
    };
    for (const Case& c : cases) {
        const json::Value v = render(c.yaml);
        expectKeys(v, false);
        EXPECT_FALSE(v.At("ok").AsBool()) << c.name;
        EXPECT_EQ(compact(v.At("boxes")), "[]") << c.name;
        EXPECT_EQ(compact(v.At("warnings")), "[]") << c.name;
        EXPECT_EQ(v.At("blocks").Size() > 0, c.blocksFilled) << c.name;
        if (!c.blocksFilled) {
            EXPECT_EQ(compact(v.At("settings")), "{}") << c.name;
        }
        ASSERT_EQ(v.At("errors").Size(), 1u) << c.name;
        if (!c.errors.empty()) {
            EXPECT_EQ(compact(v.At("errors")), c.errors) << c.name;
        }
    }
    const json::Value syntax = render("version: 1\nblocks:\n  - [a\n");
    EXPECT_EQ(syntax.At("errors").At(0).At("line").AsInt(), 4) << compact(syntax);
    EXPECT_NE(syntax.At("errors").At(0).At("message").AsString().find("line 4"), std::string::npos);
    // The expected text contains a parenthesis followed by a quote, which would end a plain raw
    // string early; hence the x in the delimiters.
    const json::Value three = render("version: 1\nblocks:\n  - a: b: c\n");
    EXPECT_EQ(compact(three.At("errors")),
              R"x([{"line":3,"message":"not valid YAML: line 3: mapping values are not allowed in this context )x"
              R"x((a text holding ': ' needs quotes)"}])x");
    // YAML allows no tabs as indentation, and the error must point at the line with the tab.
    const json::Value tab = render("version: 1\nblocks:\n\t- a\n");
    EXPECT_EQ(tab.At("errors").At(0).At("line").AsInt(), 3) << compact(tab);
    // An error met while painting has to name the block it belongs to, so that the page can mark
    // it; the wording is left open here.
    const json::Value image = render("version: 1\nblocks:\n  - {type: image, src: missing.png}\n");
    EXPECT_EQ(image.At("errors").At(0).At("path").AsString(), "blocks[0]") << compact(image);
}

// An empty text is no problem to report but a receipt without blocks. The yaml comes back as empty
// as it was sent, with no starting text filled in.
TEST_F(RenderRoute, EmptyTextIsTheBlankDocument) {
    start();
    const json::Value v = render("");
    EXPECT_TRUE(v.At("ok").AsBool()) << compact(v);
    EXPECT_EQ(compact(v.At("boxes")), "[]");
    EXPECT_EQ(compact(v.At("blocks")), "[]");
    EXPECT_EQ(v.At("yaml").AsString(), "");
}

TEST_F(RenderRoute, TheStudiosStyleFlagsAndEnvironmentDontChangeAReceipt) {
    // Has to come before start, since the environment of a running process can't be changed from
    // outside. Both the variables and the flags ask for something other than the defaults, so
    // either one leaking into the render would show.
    h.extraEnv = {"SCRIVLET_STYLE=handwritten", "SCRIVLET_PAPER=58"};
    start({"studio", "--no-open", "--style", "hand", "--paper", "58"});
    const json::Value v = render("version: 1\nblocks: [Hi]\n");
    EXPECT_EQ(v.At("style").AsString(), "modern");
    EXPECT_EQ(v.At("paper").AsInt(), 80);
    EXPECT_EQ(v.At("w").AsInt(), 576);
    // The same two settings written in the document do count: 58 mm paper is 384 dots wide, and
    // both keys turn up in settings.
    const json::Value own = render("version: 1\nstyle: handwritten\npaper: 58\nblocks: [Hi]\n");
    EXPECT_EQ(own.At("style").AsString(), "handwritten");
    EXPECT_EQ(own.At("w").AsInt(), 384);
    EXPECT_EQ(compact(own.At("settings")), R"({"paper":58,"style":"handwritten"})");
}

TEST_F(RenderRoute, TheConfigurationFillsWhatTheReceiptLeavesOut) {
    // The configuration file, unlike the flags and the environment, does reach a receipt that
    // leaves these settings out.
    h.put("config/scrivlet/config.yaml", "paper: 58\nstyle: handwritten\n");
    start();
    const json::Value v = render("version: 1\nblocks: [Hi]\n");
    EXPECT_EQ(v.At("style").AsString(), "handwritten");
    EXPECT_EQ(v.At("paper").AsInt(), 58);
    EXPECT_EQ(v.At("w").AsInt(), 384);
}

TEST_F(RenderRoute, Templates) {
    start();
    const std::string tmpl =
        "version: 1\nkind: template\nname: greet\ndescription: Hello.\n"
        "params:\n  who: {type: string, required: true}\n"
        "blocks:\n  - {type: heading, text: \"Hi {{who}}\"}\n";
    // The two examples fill in different names, so the picture tells which one was used.
    const json::Value v = render(tmpl + "examples:\n  first: {who: Ann}\n  second: {who: Bob}\n");
    EXPECT_TRUE(v.At("ok").AsBool()) << compact(v);
    EXPECT_TRUE(v.At("template").AsBool());
    EXPECT_EQ(compact(v.At("boxes")), "[]");
    EXPECT_GT(v.At("h").AsInt(), 0);
    // The first example is the one shown: the same picture as the receipt it makes.
    const json::Value ann = render("version: 1\nblocks:\n  - {type: heading, text: Hi Ann}\n");
    // Equal base64 means an equal PNG file, so this compares the whole picture without decoding
    // it.
    EXPECT_EQ(v.At("png").AsString(), ann.At("png").AsString());

    // Without examples nothing fills the required parameter.
    const json::Value bare = render(tmpl);
    // The template itself was read, so its one block is still listed and the reply still says it
    // is a template; only the missing who keeps it from being drawn.
    EXPECT_FALSE(bare.At("ok").AsBool());
    EXPECT_TRUE(bare.At("template").AsBool());
    EXPECT_GE(bare.At("errors").Size(), 1u);
    EXPECT_NE(compact(bare.At("errors")).find("who"), std::string::npos) << compact(bare);
    EXPECT_EQ(bare.At("blocks").Size(), 1u);

    // A template that does not parse.
    const json::Value broken = render("version: 1\nkind: template\nname: x\nbogus: 1\nblocks: []\n");
    EXPECT_FALSE(broken.At("ok").AsBool());
    EXPECT_TRUE(broken.At("template").AsBool());
    EXPECT_GE(broken.At("errors").Size(), 1u);
}

TEST_F(RenderRoute, PicturesRelativeToTheTabsFile) {
    // The small file is there to bring the folder into being before Pillow saves into it.
    h.put("work/notes/keep", "");
    picture(h.p("work/notes/pic.png"));
    start();
    const std::string doc = "version: 1\nblocks:\n  - {type: image, src: pic.png, width: 40}\n";
    // Only the folder of the tab's name matters: notes/a.yaml was never written, and pic.png is
    // still found beside it.
    EXPECT_TRUE(render(doc, "notes/a.yaml").At("ok").AsBool());
    // Untitled, the studio folder is where the picture is looked for.
    EXPECT_FALSE(render(doc).At("ok").AsBool());
    EXPECT_TRUE(render("version: 1\nblocks:\n  - {type: image, src: notes/pic.png, width: 40}\n").At("ok").AsBool());
}

TEST_F(RenderRoute, LengthWarningComesLast) {
    start();
    // 992 dots of space make a page of 1000 dots (125 mm); 8000 more pass 1000 mm.
    const json::Value shortPage = render("version: 1\nblocks:\n  - {type: spacer, size: 992}\n");
    EXPECT_EQ(shortPage.At("h").AsInt(), 1000);
    EXPECT_EQ(compact(shortPage.At("warnings")), "[]");
    // Two spacers are needed because one may have at most 20000 dots. Together they are 24000
    // dots, or 3000 mm, which gives the 3.0 m of the message. Besides them the document has only
    // the unusual lang, and the test needs a second warning to tell the last place from the first.
    const json::Value v = render(
        "version: 1\nlang: xx\nblocks:\n  - {type: spacer, size: 12000}\n  - {type: spacer, size: 12000}\n");
    ASSERT_TRUE(v.At("ok").AsBool()) << compact(v.At("errors"));
    const json::Value& w = v.At("warnings");
    ASSERT_GE(w.Size(), 2u) << compact(w);
    EXPECT_EQ(compact(w.At(w.Size() - 1)),
              R"({"message":"this receipt is about 3.0 m long; check the preview before printing"})");
}

TEST_F(RenderRoute, ThePictureIsThePreviewsBitForBit) {
    const std::string doc =
        "version: 1\nblocks:\n  - {type: header, kicker: Weekly, title: Week 44}\n"
        "  - {type: checklist, items: [Milk, Eggs]}\n  - {type: qr, data: hello}\n"
        "  - {type: logo, src: \"scrivlet:mascot\", width: 120}\n  - {type: divider, style: dotted}\n";
    // The command reads the same text from the file that the studio gets in the request, and both
    // resolve names from the same folder.
    h.put("work/doc.yaml", doc);
    start();
    const json::Value v = render(doc, "doc.yaml");
    ASSERT_TRUE(v.At("ok").AsBool()) << compact(v.At("errors"));
    h.put("studio.png", text::Base64Decode(v.At("png").AsString()));
    const studiotest::Ran pre = h.run({"preview", "doc.yaml", "-o", "preview.png"});
    ASSERT_EQ(pre.code, 0) << pre.err;
    // Prints one line: mode and size of the studio's picture, mode of the preview's, whether the
    // pixels agree, and the distinct pixel values. The last part must be [0, 255], so the picture
    // is pure black and white although its mode is grey. The size also checks w and h of the reply
    // against the PNG itself.
    const support::Ran py = support::python(
        "import sys\nfrom PIL import Image\n"
        "a = Image.open(sys.argv[1]); b = Image.open(sys.argv[2])\n"
        "print(a.mode, a.size[0], a.size[1], b.mode, a.tobytes() == b.convert(a.mode).tobytes(),"
        " sorted(set(a.tobytes())))\n",
        {h.p("studio.png"), h.p("work/preview.png")});
    ASSERT_EQ(py.status, 0);
    EXPECT_EQ(py.out, "L " + std::to_string(v.At("w").AsInt()) + " " + std::to_string(v.At("h").AsInt()) +
                          " L True [0, 255]\n");
}

}  // namespace

namespace {

// Reads the resident size from Linux's /proc. stoll skips the blanks after the label and stops at
// the unit, so the result is in kB. A process that is gone gives an empty text and so -1, which
// callers have to rule out before comparing.
int64_t rssKB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stoll(status.substr(at + 6));
}

// A long-running studio keeps no state of one render for the next: its memory levels off, and
// a character that went missing in one reply is not reported in the next.
TEST_F(RenderRoute, ManyRendersKeepNothing) {
    // The address sanitizer keeps freed memory aside, up to its quarantine's size: a small one
    // fills within the first renders, so what grows after them is the studio's own.
    support::SavedEnv env;
    if (support::kSanitized) {
        const char* asan = ::getenv("ASAN_OPTIONS");
        // Added after the options already set, so those stay in force. This must happen before
        // start, because the studio inherits the environment when it is launched.
        env.set("ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=16");
    }
    start();
    // The order number changes with every i and the second item runs through seven values, so no
    // two requests carry the same document and a cache kept per document would grow and be seen.
    auto doc = [](int i) {
        return "version: 1\nblocks:\n  - {type: heading, text: Order " + std::to_string(i) +
               "}\n  - {type: checklist, items: [Milk, Eggs " + std::to_string(i % 7) + "]}\n";
    };
    int64_t at200 = 0;
    for (int i = 1; i <= 2000; ++i) {
        const Reply r = s.call("POST", "/api/render", "{\"yaml\": " + quoted(doc(i)) + "}");
        ASSERT_EQ(r.status, 200);
        // The first 200 renders are the warm-up, in which caches and the allocator may still grow;
        // only what is added after them counts.
        if (i == 200) at200 = rssKB(s.pid);
    }
    const int64_t at2000 = rssKB(s.pid);
    // Rules out the -1 of a failed reading, which would make the limit below meaningless.
    ASSERT_GT(at200, 0);
    // A tenth of growth is allowed over 1800 further renders: from 50000 kB, up to 55000 kB.
    EXPECT_LE(at2000, at200 + at200 / 10) << "RSS after 200 renders " << at200 << " kB, after 2000 " << at2000 << " kB";

    // The last code point of a private use plane, which a font is not expected to draw. The first
    // reply has to name it and the next must not mention it.
    const json::Value missing = render("version: 1\nblocks: [\"Hi \U0010FFFD\"]\n");
    EXPECT_NE(compact(missing.At("warnings")).find("U+10FFFD"), std::string::npos) << compact(missing.At("warnings"));
    const json::Value next = render("version: 1\nblocks: [Hi]\n");
    EXPECT_EQ(compact(next.At("warnings")), "[]");
}

// A render hands the page's rows to the PNG encoder as they are done: a long receipt is never
// held whole, and nothing of it stays once it is answered.
TEST_F(RenderRoute, ALongReceiptIsNeverHeld) {
    // The skip returns from the test at once, so no studio is started. The limits below are drawn
    // for the studio's own memory and would not hold with a sanitizer's added to it.
    if (support::kSanitized) GTEST_SKIP() << "sanitizer builds count memory of their own";
    start();
    // 10 m of paper: 46 MB of grey page.
    std::string tall = "version: 1\nblocks:\n  - Top\n";
    // Forty spacers of 2000 dots make 80000 dots of height; with Top and Bottom that is 42 blocks,
    // and as many boxes.
    for (int i = 0; i < 40; ++i) tall += "  - {type: spacer, size: 2000}\n";
    tall += "  - Bottom\n";
    const std::string small = "version: 1\nblocks: [Hello]\n";
    // Rendered once before measuring, so that what a first render sets up, such as loaded fonts,
    // is not charged to the long one.
    render(small);
    const int64_t rss = rssKB(s.pid);
    const support::Usage before = support::usageOf(s.pid);
    const json::Value v = render(tall);
    const support::Usage after = support::usageOf(s.pid);
    ASSERT_TRUE(v.At("ok").AsBool()) << compact(v.At("errors"));
    ASSERT_TRUE(before.ok && after.ok);
    // One byte for each dot of a grey page: 576 times 80000 is about 46 million bytes.
    const int64_t page = v.At("w").AsInt() * v.At("h").AsInt();
    EXPECT_GT(v.At("h").AsInt(), 80000);
    EXPECT_EQ(v.At("boxes").Size(), 42u);
    // The peak may rise by a quarter of the page, about 11.5 MB, so a renderer that held the whole
    // page would be far over the limit.
    EXPECT_LT(after.peakBytes - before.peakBytes, page / 4)
        << "peak grew by " << after.peakBytes - before.peakBytes << " bytes for a page of " << page;
    render(small);
    // After a small render the resident size must be back near where it was. The page is in bytes
    // and rssKB in kB, hence the division by 1024; an eighth of the page comes to about 5600 kB.
    EXPECT_LT(rssKB(s.pid) - rss, page / 8 / 1024) << "resident " << rss << " kB before, " << rssKB(s.pid) << " after";
}

// A warm render of a receipt finds the memory of the last one in place: it faults next to no
// fresh pages in, where a page of its own would take one per 4 KB of it.
TEST_F(RenderRoute, WarmRendersFaultNoFreshMemoryIn) {
    if (support::kSanitized) GTEST_SKIP() << "sanitizer builds count memory of their own";
    start();
    std::string doc = "version: 1\nblocks:\n";
    // The number in the first item makes the 25 checklists differ, so the page can't be put
    // together from one repeated block.
    for (int i = 0; i < 25; ++i)
        doc += "  - {type: checklist, items: [Milk " + std::to_string(i) + ", Eggs, Bread]}\n  - {type: spacer, size: 300}\n";
    // This h is the height of the page and hides the fixture's h for the rest of the test.
    int64_t h = 0;
    // Three renders first, so that the memory is already in place when the counting starts.
    for (int i = 0; i < 3; ++i) h = render(doc).At("h").AsInt();
    // Keeps the limit below from shrinking to nothing: at 8000 dots the page spans 1125 memory
    // pages, which allows 112 faults a render.
    ASSERT_GT(h, 8000);
    constexpr int kRuns = 10;
    const support::Usage before = support::usageOf(s.pid);
    for (int i = 0; i < kRuns; ++i) ASSERT_EQ(render(doc).At("h").AsInt(), h);
    const support::Usage after = support::usageOf(s.pid);
    ASSERT_TRUE(before.ok && after.ok);
    // How many 4096-byte memory pages the grey page would fill, at 576 dots of width and one byte
    // a dot.
    const int64_t pagePages = 576 * h / 4096;
    // The mean over the runs is compared, so a few stray faults in one render do not fail the
    // test. A tenth of the page is far less than a freshly allocated page would cost.
    EXPECT_LT((after.minorFaults - before.minorFaults) / kRuns, pagePages / 10)
        << after.minorFaults - before.minorFaults << " faults over " << kRuns << " renders of a page of " << pagePages
        << " pages";
}

// The user's x- blocks are read again when their file changes, and a name never leads out of
// the blocks folders.
TEST_F(RenderRoute, UserBlocksFollowTheirFiles) {
    // The block is called x-card while its file is card.yaml; the x-tag block further down has the
    // prefix in its file name too, and both are found.
    const std::string file = "config/scrivlet/blocks/card.yaml";
    h.put(file, "version: 1\nkind: template\nname: x-card\nblocks:\n  - First\n");
    start();
    // What the block shows: the text of the plain receipt with the same picture.
    auto text = [&](const std::string& yaml) -> std::string {
        // Tells by picture which text a block shows: the document is rendered, then each candidate
        // as a plain receipt until one gives the same PNG. A failed render gives the error's
        // message instead, which the later checks search.
        const json::Value v = render(yaml);
        if (!v.At("ok").AsBool()) return "error: " + v.At("errors").At(0).At("message").AsString();
        for (const char* shown : {"First", "Second one", "Third", "Tag"}) {
            if (render("version: 1\nblocks: [" + std::string(shown) + "]\n").At("png") == v.At("png"))
                return std::string(shown) + ";";
        }
        return "something else";
    };
    const std::string doc = "version: 1\nblocks:\n  - type: x-card\n";
    EXPECT_EQ(text(doc), "First;");
    h.put(file, "version: 1\nkind: template\nname: x-card\nblocks:\n  - Second one\n");
    EXPECT_EQ(text(doc), "Second one;");
    // While the file is broken the user must see the error, not the last good version, and the
    // next good version has to work again without a restart.
    h.put(file, "version: 1\nkind: template\nname: x-card\nblocks: {broken\n");
    EXPECT_TRUE(text(doc).starts_with("error: ")) << text(doc);
    h.put(file, "version: 1\nkind: template\nname: x-card\nblocks:\n  - Third\n");
    EXPECT_EQ(text(doc), "Third;");
    // A block made after the studio started is found.
    h.put("config/scrivlet/blocks/x-tag.yaml", "version: 1\nkind: template\nname: x-tag\nblocks:\n  - Tag\n");
    EXPECT_EQ(text("version: 1\nblocks:\n  - type: x-tag\n"), "Tag;");

    // The file really exists just above the blocks folder, where ../evil would lead, so a refusal
    // can't be explained by a missing file. The message must say that the name itself is not
    // accepted.
    h.put("config/scrivlet/evil.yaml", "version: 1\nkind: template\nname: x-evil\nblocks:\n  - Evil\n");
    for (const char* name : {"x-../evil", "x-../../scrivlet/evil", "x-a/../../evil"}) {
        const std::string got = text("version: 1\nblocks:\n  - type: \"" + std::string(name) + "\"\n");
        EXPECT_NE(got.find("isn't an x- block name"), std::string::npos) << name << ": " << got;
    }
}

// With --lan, a device with the link must not read the user's other files through a picture.
TEST(RenderLan, PicturesStayInTheFolder) {
    struct Case {
        std::string src;
        bool lanOK;
    } cases[] = {
        {"inside.png", true},
        {"sub/deep.png", true},
        {"../outside/pic.png", false},
        {"OUTSIDE", false},  // the absolute path
        {"~/home.png", false},
        {"CONFIG", true},  // a picture in the configuration folder
        {"link.png", false},  // a link in the folder to a file outside it
        {"scrivlet:mascot", true},
        {"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==",
         true},
    };
    // The second round, without --lan, expects every source to render. That shows the pictures are
    // all there and readable, so the refusals of the first round come from the flag alone.
    for (bool lan : {true, false}) {
        Home h;
        // These four files bring their folders into being, which saving the pictures needs.
        h.put("work/sub/keep", "");
        h.put("outside/keep", "");
        h.put("home/keep", "");
        h.put("config/scrivlet/assets/keep", "");
        picture(h.p("work/inside.png"));
        picture(h.p("work/sub/deep.png"));
        picture(h.p("outside/pic.png"));
        picture(h.p("home/home.png"));
        picture(h.p("config/scrivlet/assets/cfg.png"));
        // The link lies in the studio's folder but points out of it, so only a check of where it
        // leads can tell it from inside.png.
        ASSERT_EQ(::symlink(h.p("outside/pic.png").c_str(), h.p("work/link.png").c_str()), 0);
        // A printer of type file writes its job to job.bin, so the test can see whether anything
        // was printed.
        h.put("config/scrivlet/config.yaml", "printers:\n  file: {type: file, path: " + h.p("job.bin") + "}\n");
        std::vector<std::string> args = {"studio", "--no-open"};
        if (lan) args.push_back("--lan");
        const Studio s = h.start(args);
        for (const Case& c : cases) {
            // The absolute paths are known only once this round's Home exists, so the table holds
            // two placeholders that are replaced here.
            std::string src = c.src == "OUTSIDE" ? h.p("outside/pic.png")
                              : c.src == "CONFIG" ? h.p("config/scrivlet/assets/cfg.png")
                                                  : c.src;
            const std::string doc = "version: 1\nblocks:\n  - {type: image, src: \"" + src + "\", width: 40}\n";
            const json::Value v = s.call("POST", "/api/render", "{\"yaml\": " + quoted(doc) + "}").json();
            const bool want = lan ? c.lanOK : true;
            EXPECT_EQ(v.At("ok").AsBool(), want) << (lan ? "--lan " : "") << c.src << " " << compact(v.At("errors"));
            // The reason is checked too: a picture refused because it could not be read would also
            // give ok false.
            if (!want) {
                EXPECT_NE(compact(v.At("errors")).find("outside the studio's folder"), std::string::npos)
                    << compact(v.At("errors"));
            }
        }
        // Printing paints the same way.
        const std::string outside = "version: 1\nblocks:\n  - {type: image, src: \"" + h.p("outside/pic.png") + "\", width: 40}\n";
        // The print route takes the same YAML but paints by itself, so the folder rule has to hold
        // there as well.
        const Reply printed = s.call("POST", "/api/print",
                                     "{\"yaml\": " + quoted(outside) + ", \"printer\": \"file\", \"confirm\": true}");
        EXPECT_EQ(printed.status, lan ? 400 : 200) << printed.body;
        // With --lan the refusal must come before anything reaches the printer, so the file must
        // not even have been made.
        EXPECT_EQ(h.t.exists("job.bin"), !lan);
        // A picture found by its name in the configuration's assets folder renders too.
        const std::string byName = "version: 1\nblocks:\n  - {type: image, src: cfg.png, width: 40}\n";
        EXPECT_TRUE(s.call("POST", "/api/render", "{\"yaml\": " + quoted(byName) + "}").json().At("ok").AsBool());
    }
}

// A render holds the studio's lock, and every other request of the user waits on it: a document
// of 300 aliased text shapes of 35 letters 576 dots tall (4.5 s of drawing when it was let run)
// is stopped where the render's budget runs out, naming the shape, at the cost of a few
// ordinary renders of its kind; the next request is answered as ever.
TEST_F(RenderRoute, AHostileDrawingStopsWithinTheRendersBudget) {
    start();
    const auto shapes = support::aliasedTextShapes;
    // Hands the reply back through the parameter and the cost as the result. Only cpuSeconds is
    // turned into a difference; the other numbers stay as read after the render, so peakBytes is
    // not the cost of this one document.
    auto costOf = [&](const std::string& doc, json::Value& reply) {
        const support::Usage before = support::usageOf(s.pid);
        reply = render(doc);
        support::Usage after = support::usageOf(s.pid);
        EXPECT_TRUE(before.ok && after.ok);
        after.cpuSeconds -= before.cpuSeconds;
        return after;
    };
    json::Value hostile, ordinary;
    // The two documents are of the same kind and differ only in the number of shapes, 300 against
    // 20, so the limit is relative to this machine's speed and not a fixed time.
    const support::Weighed w = support::Weigh([&] { return costOf(shapes(300), hostile); },
                                              [&] { return costOf(shapes(20), ordinary); }, 8);
    // Under a sanitizer the timing is not judged, but the replies below still are.
    if (!support::kSanitized) {
        EXPECT_TRUE(w.within()) << w.describe();
    }
    // Twenty such shapes are drawn without complaint, so the other document is refused for its
    // amount of work and not for the kind of shape.
    EXPECT_TRUE(ordinary.At("ok").AsBool()) << compact(ordinary.At("errors"));
    EXPECT_FALSE(hostile.At("ok").AsBool());
    ASSERT_EQ(hostile.At("errors").Size(), 1u) << compact(hostile.At("errors"));
    const json::Value& e = hostile.At("errors").At(0);
    EXPECT_EQ(e.At("path").AsString(), "blocks[0]");
    // The error's path names only the block; the shape at which the budget ran out is named at the
    // start of the message. The wording and the hint are taken from pil's constants, so they can
    // change there without touching this test.
    const std::string msg = e.At("message").AsString();
    EXPECT_TRUE(msg.starts_with("shapes[")) << msg;
    EXPECT_TRUE(msg.ends_with(std::string("]: ") + pil::kOverBudget)) << msg;
    EXPECT_EQ(e.At("hint").AsString(), pil::kOverBudgetHint);
    // The ink probe keeps the letters' ink where it prints, not the masks of whole lines.
    if (!support::kSanitized) {
        // 200 shifted by 20 bits is 200 MiB. The peak is that of the whole run of the studio, so
        // it covers the large and the small documents together.
        EXPECT_LT(support::usageOf(s.pid).peakBytes, int64_t(200) << 20);
    }
    // A render that was stopped must release the lock and leave nothing behind that spoils the
    // next one.
    EXPECT_TRUE(render("version: 1\nblocks: [Next]\n").At("ok").AsBool());
}

}  // namespace
