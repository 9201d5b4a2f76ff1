// Making the render context: style, language, clock, direction, seed, tuning, warnings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "blocks/ctx.h"
#include "blocks/records.h"
#include "support/temp.h"

namespace blocks {
namespace {

// The parsed document is a temporary that is gone once this returns, so a test that later points
// cur at one of its blocks parses into a named Document instead.
Ctx ctxOf(std::string_view yaml, Options o = {}) { return NewCtx(Parse(yaml), o); }

// The text of the problems NewCtx raises, one to a line.
std::string ctxError(std::string_view yaml, Options o = {}) {
    // Parse runs inside the try as well, so a document that fails to parse gives its own text
    // here. One problem may come as Error and several as Errors; both are turned into plain text
    // so that callers compare strings.
    try {
        NewCtx(Parse(yaml), o);
    } catch (const Error& e) {
        return e.Text();
    } catch (const Errors& e) {
        return e.Text();
    }
    // Reached only when nothing was thrown. ADD_FAILURE is used because FAIL returns without a
    // value and would not compile in a function that returns a string.
    ADD_FAILURE() << "no error for " << yaml;
    return {};
}

TEST(NewCtx, Defaults) {
    Ctx c = ctxOf("blocks: [{type: text, text: Hello}]");
    EXPECT_EQ(c.St->Name, "modern");
    EXPECT_EQ(c.St->Paper, 576);
    EXPECT_EQ(c.Loc->Tag(), "en");
    EXPECT_FALSE(c.rtl);
    EXPECT_EQ(c.Seed, "");
    EXPECT_TRUE(c.warnings->empty());
    EXPECT_EQ(c.cur, nullptr);
    EXPECT_EQ(c.bleed, 0);
    EXPECT_FALSE(c.mirror);
    EXPECT_EQ(c.tune.section, "rule");
    // No clock given: the system clock when the context is made.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - c.Now), std::chrono::minutes(1));
}

TEST(NewCtx, OptionsWinOverTheDocument) {
    Options o;
    o.Style = "handwritten";
    // Paper is given here in millimetres and comes out in dots: 58 becomes 384, and 80 becomes
    // 576.
    o.Paper = 58;
    o.Lang = "el";
    o.Seed = "s2";
    // 365 days after the clock's epoch, far enough from the present that a context which ignored
    // the option and took the system clock would fail the comparison.
    o.Now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365));
    o.Art = {{"mascot", "/tmp/m.png"}};
    // The document gives rival values for style, paper, lang and seed, which must all lose. Brand
    // and labels are not set in the options, so the document's values must come through, while art
    // comes from the options alone.
    Ctx c = ctxOf("{style: modern, paper: 80, lang: es, seed: s1, brand: acme, labels: {a: b}, blocks: []}", o);
    EXPECT_EQ(c.St->Name, "handwritten");
    EXPECT_EQ(c.St->Paper, 384);
    EXPECT_EQ(c.Loc->Tag(), "el");
    EXPECT_EQ(c.Seed, "s2");
    EXPECT_EQ(c.Now, *o.Now);
    EXPECT_EQ(c.BrandName, "acme");
    EXPECT_EQ(c.Labels->at("a"), "b");
    EXPECT_EQ(c.art->at("mascot"), "/tmp/m.png");

    // The same kind of document without options: its own values are used rather than the defaults.
    Ctx d = ctxOf("{style: handwritten, paper: 58, lang: es, seed: s1, blocks: []}");
    EXPECT_EQ(d.St->Name, "handwritten");
    EXPECT_EQ(d.Loc->Tag(), "es");
    EXPECT_EQ(d.Seed, "s1");
}

TEST(NewCtx, UnknownLanguageWarnsOnce) {
    Options o;
    o.Lang = "de";
    Ctx c = ctxOf("blocks: []", o);
    // An assertion that stops the test, since the next line indexes the first warning.
    ASSERT_EQ(c.warnings->size(), 1u);
    EXPECT_EQ((*c.warnings)[0].Text(), "lang: no locale file for \"de\"; using English labels");
    // Compared with the bundled English label instead of a literal, so rewording that label does
    // not break this test.
    EXPECT_EQ(c.Loc->Label("total"), locale::Bundled().Get("en").Label("total"));
}

TEST(NewCtx, Refusals) {
    struct Case {
        const char* doc;
        Options opts;
        const char* want;
    };
    Options badStyle;
    badStyle.Style = "fancy";
    Options badTune;
    // Common number parsers accept "nan", and every ordered comparison with NaN is false, so a
    // check written as "below 0 or above 80" would let it through.
    badTune.Tune = {{"knockout", "nan"}};
    Options badPaper;
    badPaper.Paper = 60;
    Options badDir;
    // Direction words are matched by case: "rtl" is allowed, "RTL" is not.
    badDir.Dir = "RTL";
    const Case cases[] = {
        {"blocks: []", badStyle, "style: unknown style \"fancy\"; built-in styles: modern, handwritten"},
        {"blocks: []", badPaper, "style: paper must be 80 or 58 (mm), or 576 or 384 (dots), not 60"},
        {"{tune: {chip: round}, blocks: []}", {}, "tune: tune.chip is solid, bold, heavy, dot, not \"round\""},
        {"blocks: []", badTune, "tune: tune.knockout is a number of dots from 0 to 80, not \"nan\""},
        // The document's bad pairs and the command line's, each said.
        {"{tune: {chip: round, hand: 99999}, blocks: []}", badTune,
         "tune: tune.chip is solid, bold, heavy, dot, not \"round\"\n"
         "tune: tune.hand is a number of dots from 0 to 80, not \"99999\"\n"
         "tune: tune.knockout is a number of dots from 0 to 80, not \"nan\""},
        {"blocks: []", badDir, "dir: \"RTL\" is not allowed (one of auto, rtl, ltr)"},
    };
    // The whole text is compared, so the number and order of the problems count too: in the case
    // with three, the document's two come before the one from the options.
    for (const Case& c : cases) EXPECT_EQ(ctxError(c.doc, c.opts), c.want) << c.doc;
}

TEST(NewCtx, TuneMergesKeyByKey) {
    Options o;
    // Zero is a real setting and not a sign for "unset": it must replace the document's 30, while
    // chip, which the options do not mention, keeps the document's value.
    o.Tune = {{"knockout", "0"}};
    Ctx c = ctxOf("{tune: {knockout: 30, chip: bold}, blocks: []}", o);
    EXPECT_EQ(c.tune.knockout, 0);
    EXPECT_EQ(c.tune.chip, "bold");
}

TEST(NewCtx, ScreenScalesStyleAndFloors) {
    Options o;
    o.Screen = 3;
    // Only hand is set, so both given and default dot counts are seen to scale by 3: hand goes
    // from 10 to 30, and the default knockout of 20 becomes 60. The section setting is a word and
    // stays as it is.
    Ctx c = ctxOf("{tune: {hand: 10}, blocks: []}", o);
    const style::Style plain = style::Get("", 80);
    EXPECT_EQ(c.St->Paper, 1728);
    EXPECT_EQ(c.St->Margin, 3 * plain.Margin);
    EXPECT_EQ(c.tune.knockout, 60);
    EXPECT_EQ(c.tune.hand, 30);
    EXPECT_EQ(c.tune.handScript, 84);
    EXPECT_EQ(c.tune.section, "rule");
    EXPECT_EQ(c.P(4), 12);
    // The built-in style itself is left alone.
    EXPECT_EQ(style::Get("", 80).Paper, 576);
}

TEST(ReadsRTL, Direction) {
    struct Case {
        const char* doc;
        bool want;
    };
    // An explicit ltr or rtl settles the matter. Otherwise a right-to-left language is enough, and
    // failing that the first strongly directed letter in the printed text decides, even under lang
    // en. Digits and punctuation have no strong direction, so '123' is passed over and the next
    // text is tried; if none is found the answer is left to right. A barcode's data counts as
    // printed text, whereas a QR code's data does not.
    const Case cases[] = {
        {"{dir: rtl, blocks: []}", true},
        {"{dir: ltr, lang: ar, blocks: []}", false},
        {"{dir: auto, lang: fa_IR, blocks: []}", true},
        {"{dir: auto, lang: AR-eg, blocks: []}", true},
        {"{lang: ckb, blocks: []}", true},
        {"{lang: es, blocks: []}", false},
        {"{lang: en, title: مرحبا, blocks: []}", true},
        {"{dir: ltr, title: مرحبا, blocks: []}", false},
        {"{title: 'Hi مرحبا', blocks: [{type: text, text: مرحبا}]}", false},
        {"{title: '123', blocks: [{type: text, text: שלום}]}", true},
        // Only printed text decides: keywords, allowed words, names and paths never do.
        {"blocks: [{type: text, align: right, text: مرحبا}]", true},
        {"blocks: [{type: text, id: intro, space: m, size: l, text: مرحبا}]", true},
        {"blocks: [{type: checklist, id: shopping, align: right, size: s, items: [حليب]}]", true},
        {"blocks: [{type: section, icon: star, text: שלום}]", true},
        {"blocks: [{type: chips, style: first, items: [{icon: heart, text: שלום}]}]", true},
        {"blocks: [{type: header, icon: list-checks, size: xl, title: مرحبا}]", true},
        {"blocks: [{type: divider, style: dotted}, {type: text, text: مرحبا}]", true},
        {"blocks: [{type: qr, data: 'https://example.com', caption: مرحبا}]", true},
        {"blocks: [{type: image, src: scrivlet:mascot, dither: floyd, caption: مرحبا}]", true},
        {"blocks: [{type: draw, stroke: thin, shapes: [{shape: path, d: 'M 0 0 L 9 9', stroke: bold}, "
         "{shape: text, font: bold, text: مرحبا}]}]",
         true},
        {"blocks: [{type: text, if: yes, face: serif, text: مرحبا}]", true},
        // Printed English text still decides before later Arabic.
        {"blocks: [{type: text, id: مقدمة, text: Hello}, {type: text, text: مرحبا}]", false},
        {"blocks: [{type: barcode, data: ABC123}, {type: text, text: مرحبا}]", false},
        {"blocks: [{type: spacer}, {type: text, text: مرحبا}]", true},
        // Deeper values: list items, table cells, key-value rows, a frame's children.
        {"blocks: [{type: list, items: [{text: '1.', note: مرحبا}]}]", true},
        {"blocks: [{type: table, columns: ['#'], rows: [[שלום]]}]", true},
        {"blocks: [{type: kv, rows: {'1': מחיר}}]", true},
        {"blocks: [{type: frame, blocks: [{type: text, text: مرحبا}]}]", true},
        {"blocks: [{type: row, cols: [[{type: text, text: '42'}], [{type: text, text: مرحبا}]]}]", true},
        {"blocks: [{type: header, meta: 'מחר'}]", true},
        {"blocks: [{type: section, text: '', count: {label: מוצרים, n: 3}}]", true},
        {"blocks: [{type: text, text: '123 ...'}]", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ctxOf(c.doc).rtl, c.want) << c.doc;
}

// Every list and self-decoding type that a kind's fields use has a walk, so no block's text
// is silently passed over when the direction is decided.
TEST(FirstStrong, CoversEveryFieldType) {
    std::set<const TypeDesc*> seen;
    // A std::function, because the lambda has to call itself by name. The where string grows into
    // a path such as "kind.field[].field", so a failure shows how the type was reached.
    std::function<void(const TypeDesc&, const std::string&)> visit = [&](const TypeDesc& t, const std::string& where) {
        // Types are told apart by the address of their descriptor. Marking one before going deeper
        // ends the walk when a type contains itself, as blocks do when a frame holds further
        // blocks.
        if (!seen.insert(&t).second) return;
        EXPECT_TRUE(firstStrongCovers(t)) << where << " (" << t.name << ")";
        if (t.table != nullptr) {
            for (const Field& f : t.table()->fields) visit(*f.typ, where + "." + f.name);
        }
        if (t.elem != nullptr) visit(*t.elem, where + "[]");
    };
    for (const Kind* k : Kinds()) {
        for (const Field& f : k->fieldTable().fields) visit(*f.typ, k->Name + "." + f.name);
    }
    // Keeps the test from passing emptily: with no kinds, or a walk that stopped early, no
    // expectation above would fail.
    EXPECT_GT(seen.size(), 20u);
}

TEST(CtxWarn, OncePerPathAndMessage) {
    Document doc = Parse("blocks: [{type: text, text: a}, {type: text, text: b}]");
    Ctx c = NewCtx(doc, {});
    c.Warn("odd %d", 1);
    c.Warn("odd %d", 1);
    // The copy has its own cur but shares the warning list, which is why the child's warnings are
    // counted through c below. Of the five calls three remain: the same message is kept again
    // under another path, and another message is kept under the same path.
    Ctx child = c;
    child.cur = &doc.Blocks[1].common();
    child.Warn("odd %d", 1);
    child.Warn("odd %d", 1);
    child.Warn("odd %d", 2);
    ASSERT_EQ(c.warnings->size(), 3u);
    EXPECT_EQ((*c.warnings)[0].Text(), "odd 1");
    EXPECT_EQ((*c.warnings)[1].Text(), "blocks[1]: odd 1");
    EXPECT_EQ((*c.warnings)[2].Text(), "blocks[1]: odd 2");
}

TEST(CtxFail, AtTheBlockBeingPainted) {
    Document doc = Parse("blocks:\n  - {type: text, text: a}\n  - {type: text, text: b}\n");
    Ctx c = NewCtx(doc, {});
    c.cur = &doc.Blocks[1].common();
    try {
        c.Fail("a hint", "bad %q", "x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "blocks[1]: bad \"x\" (a hint) [line 3]");
    }
    // With no current block there is neither path nor line to name, and an empty hint leaves no
    // brackets behind.
    c.cur = nullptr;
    try {
        c.Fail("", "page");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(), "page");
    }
}

TEST(CtxFiles, LooksBesideTheDocumentThenTheBlocksFolders) {
    namespace fs = std::filesystem;
    const support::TempDir tmp("scrivlet-ctx-files");
    const fs::path root = tmp.root;
    for (const char* d : {"doc", "own", "also"}) fs::create_directories(root / d);
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so it is
    // on disk before any lookup.
    std::ofstream(root / "own" / "logo.png") << "x";
    std::ofstream(root / "also" / "logo.png") << "x";
    std::ofstream(root / "also" / "photo.jpg") << "x";
    Document doc;
    doc.Dir = (root / "doc").string();
    doc.Also = {(root / "also").string()};
    Ctx c = NewCtx(doc, {});
    const std::vector<std::string> own = {(root / "own").string()};
    // logo.png exists in both own and also, so this pins the order: the block's folders come
    // before the document's Also list. photo.jpg is only in also and is found last.
    EXPECT_EQ(c.file("logo.png", own), (root / "own" / "logo.png").string());
    EXPECT_EQ(c.file("photo.jpg", own), (root / "also" / "photo.jpg").string());
    EXPECT_EQ(c.file("none.png", own), (root / "doc" / "none.png").string());  // where it was expected first
    // Absolute paths and scrivlet: names come back unchanged, and the absolute one need not exist.
    EXPECT_EQ(c.file("/abs/x.png", own), "/abs/x.png");
    EXPECT_EQ(c.file("scrivlet:mascot", own), "scrivlet:mascot");
    EXPECT_EQ(c.searchDirs(own), (std::vector<std::string>{doc.Dir, own[0], doc.Also[0]}));
    EXPECT_EQ(c.fileHint("/abs/x.png", own), "");
    const std::string hint = c.fileHint("none.png", own);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(hint.rfind("a relative path is looked for beside the file that names it", 0), 0u);
    EXPECT_NE(hint.find((root / "own").string()), std::string::npos);

    // A document without a folder of its own searches the current directory.
    Ctx here = NewCtx(Document(), {});
    EXPECT_EQ(here.searchDirs({}), (std::vector<std::string>{"."}));
}

}  // namespace
}  // namespace blocks
