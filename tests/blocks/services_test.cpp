// The painter services of the render context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "blocks/ctx.h"
#include "blocks/probe.h"
#include "render/rich.h"

namespace blocks {
namespace {

using std::chrono::hours;
using std::chrono::system_clock;

// Wednesday 15 May 2024, 09:30 UTC.
const system_clock::time_point kNow = system_clock::time_point(std::chrono::seconds(1715765400));

// Fixture that owns the parsed document for as long as a test runs, because the context built from
// it keeps a pointer into its blocks.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected clock texts, such as 09:30 for kNow, are UTC, so the zone is pinned
        // whatever the machine is set to. The tzset call makes the C library read the changed
        // variable.
        setenv("TZ", "UTC", 1);
        tzset();
        render::EnableBidi();
    }

    // Parses the yaml into the fixture's document and builds a context over it as if its first
    // block were being painted. That block gives warnings and errors their "blocks[0]" prefix;
    // with an empty block list cur is left as NewCtx set it.
    Ctx make(std::string_view yaml, Options o = {}) {
        doc = Parse(yaml);
        // A test that sets its own time keeps it; the others get the fixed one, so date tokens
        // never depend on the real clock.
        if (!o.Now) o.Now = kNow;
        Ctx c = NewCtx(doc, o);
        if (!doc.Blocks.empty()) c.cur = &doc.Blocks[0].common();
        return c;
    }

    // Each call of make overwrites this, so a context from an earlier call must not be used for
    // its block after a later one.
    Document doc;
};

TEST_F(Services, LabelsAndTokens) {
    Ctx c = make("{labels: {home: Casa}, blocks: [{type: text, text: x}]}");
    // The expected texts for built-in labels are looked up here instead of spelled out, so
    // rewording a bundled label doesn't break the table.
    const locale::Locale en = locale::Bundled().Get("en");
    struct Case {
        const char* in;
        std::string want;
    };
    // Offsets count from kNow: two weeks before 15 May is 1 May, and 09:30 plus 12h is 21:30. A
    // format with braces inside it leaves the whole token as written, while doubled braces keep
    // the outer pair and expand the inner token.
    const Case cases[] = {
        {"@@home", "@home"},
        {"@ home", "@ home"},
        {"@", "@"},
        {"@home", "Casa"},
        {"@total", en.Label("total")},
        {"@nosuchkey", "nosuchkey"},
        {"plain", "plain"},
        {"{today}", "Wed 15 May 2024"},
        {"{today:short}", "Wed 15 May 2024"},
        {"{today:long}", "Wednesday 15 May 2024"},
        {"{today:iso}", "2024-05-15"},
        {"{today:{d}/{M}}", "{today:{d}/{M}}"},
        {"{today:time}", "09:30"},
        {"{now}", "09:30"},
        {"{time:{HH}h}", "{time:{HH}h}"},
        {"{time:long}", "Wednesday 15 May 2024"},
        {"{date}", "{date}"},
        {"{date:long}", "{date:long}"},
        {"{date:+1d}", "Thu 16 May 2024"},
        {"{date:-2w:iso}", "2024-05-01"},
        {"{date:12h:time}", "21:30"},
        {"{weekday}", "{weekday}"},
        {"Due {date:1d:iso}, {label:total}!", "Due 2024-05-16, " + en.Label("total") + "!"},
        {"{label:home} {{today}}", "Casa {Wed 15 May 2024}"},
    };
    for (const Case& k : cases) EXPECT_EQ(c.Text(k.in), k.want) << k.in;
    // The missing label warned once for the block, however often it was asked for.
    c.Text("@nosuchkey");
    // One context runs through the whole table, so a single warning also proves that no other row
    // raised one.
    ASSERT_EQ(c.warnings->size(), 1u);
    EXPECT_EQ((*c.warnings)[0].Text(), "blocks[0]: no label \"nosuchkey\" in en; printing it as is");
}

// A token whose offset or format means nothing prints as before, and says so, naming itself.
TEST_F(Services, UnknownDateFormatsAndOffsetsWarn) {
    struct Case {
        const char* in;
        std::string want, warning;
    };
    const Case cases[] = {
        {"{today:nosuch}", "nosuch",
         "blocks[0]: {today:nosuch}: \"nosuch\" is no date format, so that word is printed as it stands; use one of "
         "short, iso, long, time"},
        {"{date:+1d:nosuch}", "nosuch",
         "blocks[0]: {date:+1d:nosuch}: \"nosuch\" is no date format, so that word is printed as it stands; use one "
         "of short, iso, long, time"},
        {"{now:nosuch}", "nosuch",
         "blocks[0]: {now:nosuch}: \"nosuch\" is no date format, so that word is printed as it stands; use one of "
         "short, iso, long, time"},
        {"{today:ymd}", "ymd",
         "blocks[0]: {today:ymd}: \"ymd\" is no date format, so that word is printed as it stands; use one of short, "
         "iso, long, time"},
        {"{time:hh}", "hh",
         "blocks[0]: {time:hh}: \"hh\" is no date format, so that word is printed as it stands; use one of short, "
         "iso, long, time"},
        {"{date:+3x}", "{date:+3x}", "blocks[0]: {date:+3x}: \"+3x\" is no offset (+1d, -2w, 12h); printed as written"},
        {"{date:999999999999w}", "{date:999999999999w}",
         "blocks[0]: {date:999999999999w}: \"999999999999w\" is no offset (+1d, -2w, 12h); printed as written"},
        // Known formats, and the two forms that are no token by design, say nothing.
        {"{today:long} {date:-2w:iso} {today:short} {date} {date:long}", "Wednesday 15 May 2024 2024-05-01 Wed 15 May 2024 {date} {date:long}", ""},
        {"{now} {now:iso} {time:long} {now:time}", "09:30 2024-05-15 Wednesday 15 May 2024 09:30", ""},
    };
    for (const Case& k : cases) {
        // A fresh context for each row starts with an empty warning list, so a warning can't carry
        // over from the row before.
        Ctx c = make("blocks: [{type: text, text: x}]");
        EXPECT_EQ(c.Text(k.in), k.want) << k.in;
        // All warnings are joined, so an empty expectation means none at all and an unexpected
        // second one fails the row.
        std::string said;
        for (const Error& e : *c.warnings) said += e.Text();
        EXPECT_EQ(said, k.warning) << k.in;
    }
}

TEST_F(Services, UpperCase) {
    Ctx c = make("{lang: el, blocks: [{type: text, text: x, upper: true}]}");
    // Greek capitals lose their accents: ή becomes Η, not Ή.
    EXPECT_EQ(c.Caps("καλημέρα"), "ΚΑΛΗΜΕΡΑ");
    // T reads the block's upper setting and expands tokens too, so the date comes out in the same
    // call as the capitals.
    EXPECT_EQ(c.T(doc.Blocks[0].common(), "ώρα {today:iso}"), "ΩΡΑ 2024-05-15");
    Common plain;
    EXPECT_EQ(c.T(plain, "ώρα"), "ώρα");
}

TEST(ParseOffset, Forms) {
    struct Case {
        const char* in;
        // The offset in whole hours, or nullopt where the text must be refused. For example -3w is
        // -3 x 7 x 24 = -504.
        std::optional<int64_t> hoursWant;
    };
    const Case cases[] = {
        {"1d", 24}, {"+2h", 2}, {"-3w", -504}, {"0d", 0}, {"d", std::nullopt}, {"", std::nullopt},
        {"1.5d", std::nullopt}, {"1m", std::nullopt}, {" 1d", std::nullopt}, {"1D", std::nullopt},
        {"99999999999999999999d", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = parseOffset(c.in);
        // Stops the test on a mismatch, so the expected value below is only read when there is
        // one.
        ASSERT_EQ(got.has_value(), c.hoursWant.has_value()) << c.in;
        if (got) {
            EXPECT_EQ(std::chrono::duration_cast<hours>(*got).count(), *c.hoursWant) << c.in;
        }
    }
}

TEST_F(Services, SizesAndSpaces) {
    Ctx c = make("blocks: [{type: text, text: x}]");
    // An empty size falls back to the step named by the second argument, and a number is taken as
    // dots.
    EXPECT_EQ(c.Size("", "m"), c.St->Steps.at("m"));
    EXPECT_EQ(c.Size("33.5", "m"), 33.5);
    EXPECT_EQ(c.space("0"), 0);
    EXPECT_EQ(c.space("m"), 14);
    EXPECT_EQ(c.space("7.5"), 7.5);
    EXPECT_EQ(c.D(2.5), 2.5);
    struct Bad {
        // Each call is wrapped so that it runs inside the try below, not while the table is being
        // built.
        std::function<void()> call;
        const char* want;
    };
    const Bad bad[] = {
        {[&] { c.Size("600", "m"); }, "blocks[0]: size 600 is more dots than 80 mm paper is wide; use at most 576"},
        {[&] { c.Size("huge", "m"); },
         "blocks[0]: size \"huge\" is not a step (xs, s, m, lead, l, xl, xxl) or a number of dots"},
        {[&] { c.space("-1"); }, "blocks[0]: space \"-1\" isn't a size (use xs, s, m, l, xl or a number of dots)"},
        {[&] { c.space("nan"); }, "blocks[0]: space \"nan\" isn't a size (use xs, s, m, l, xl or a number of dots)"},
        {[&] { c.space("huge"); }, "blocks[0]: space \"huge\" isn't a size (use xs, s, m, l, xl or a number of dots)"},
    };
    for (const Bad& b : bad) {
        try {
            b.call();
            // Reached only when the call returned without throwing; the loop still goes on to the
            // remaining rows.
            ADD_FAILURE() << "no failure: " << b.want;
        } catch (const Error& e) {
            // The error text ends with the line of the current block, which is 1 because the yaml
            // is a single line.
            EXPECT_EQ(e.Text(), std::string(b.want) + " [line 1]");
        }
    }
}

TEST_F(Services, NarrowPaperScales) {
    Options o;
    o.Paper = 58;
    Ctx c = make("blocks: []", o);
    // Lengths shrink by 0.72 and round to whole dots: 25 gives 18, and 8 gives 5.76, so 6. P
    // leaves its value unscaled, as the 4 below shows.
    EXPECT_EQ(c.D(25), 18);
    EXPECT_EQ(c.D(8), 6);
    EXPECT_EQ(c.space("m"), 10);  // 14 x 0.72 = 10.08
    EXPECT_EQ(c.P(4), 4);
}

TEST_F(Services, FacesAndParagraphs) {
    Ctx c = make("blocks: []");
    EXPECT_EQ(c.Font("body"), "sans");
    EXPECT_EQ(c.Font("nosuchrole"), "sans");
    // A face set on the context overrides the style's font for the roles that family has; other
    // roles fall back to the style.
    c.Face = "hand";
    EXPECT_EQ(c.Font("body"), "hand");
    EXPECT_EQ(c.Font("mono"), "mono");  // the hand family has no mono: the plain role
    EXPECT_EQ(c.Font("nosuchrole"), "sans");  // the style's body
    // Cleared again so that the paragraphs below take the style's own faces.
    c.Face = "";

    const render::Para body = c.Para(30, "body");
    EXPECT_EQ(body.Size, 30);
    EXPECT_EQ(body.Face, "sans");
    EXPECT_EQ(body.Bold, "sans-bold");
    EXPECT_EQ(body.Italic, "sans-italic");
    EXPECT_EQ(body.MinGap, 3);
    EXPECT_EQ(body.LineHeight, render::P().LineHeight);
    const render::Para bold = c.Para(30, "bold");
    EXPECT_EQ(bold.Face, "sans-bold");
    // Bold inside an already bold paragraph steps up to the black face, so it still stands out.
    EXPECT_EQ(bold.Bold, "sans-black");
    EXPECT_EQ(c.Para(30, "italic").Bold, "sans-bold");
}

TEST_F(Services, Alignment) {
    Ctx c = make("{dir: rtl, blocks: []}");
    Common none, left;
    left.align = "left";
    EXPECT_EQ(c.align(none, "left"), "left");
    EXPECT_EQ(c.align(left, "center"), "left");
    // A text with no letters of either direction follows the document, here right to left; one
    // with letters follows its own.
    EXPECT_EQ(c.startAlign("12:30"), "right");
    EXPECT_EQ(c.startAlign("abc"), "left");
    EXPECT_EQ(c.startAlign("שלום"), "right");
    // Mirroring swaps a side the block chose itself, but leaves the painter's default as passed
    // in. The start side is swapped as well, so 12:30 goes from right to left.
    c.mirror = true;
    EXPECT_EQ(c.align(none, "left"), "left");
    EXPECT_EQ(c.align(left, "center"), "right");
    EXPECT_EQ(c.side("right"), "left");
    EXPECT_EQ(c.side("center"), "center");
    EXPECT_EQ(c.startAlign("12:30"), "left");
    EXPECT_EQ(c.startAlign("שלום"), "left");

    Ctx l = make("blocks: []");
    EXPECT_EQ(l.startAlign("12:30"), "left");
    EXPECT_EQ(l.startAlign("שלום"), "right");
}

TEST_F(Services, Wobble) {
    Ctx modern = make("blocks: []");
    EXPECT_EQ(modern.wobble(), 0);
    // The hand face alone turns the wobble on, even under a style that has none.
    modern.Face = "hand";
    EXPECT_EQ(modern.wobble(), 1.3);
    Options o;
    o.Paper = 58;
    Ctx hand = make("{style: handwritten, blocks: []}", o);
    EXPECT_EQ(hand.wobble(), 1);  // 1.3 x 0.72, rounded
    // The narrow paper is undone first, so only the screen factor acts: 1.3 x 3 = 3.9, which
    // rounds to 4.
    o.Paper = 0;
    o.Screen = 3;
    Ctx screen = make("{style: handwritten, blocks: []}", o);
    // The preview's pen is the print's magnified: 1.3 x 3, rounded, not 1.3 x 3 x 3.
    EXPECT_EQ(screen.wobble(), 4);
}

TEST_F(Services, LeadIns) {
    Probe probe;
    Options o;
    o.Probe = &probe;
    Ctx c = make("blocks: []", o);
    render::Canvas canvas(100, 0, 10, 1);
    c.leadIn(canvas, "title", "Note: **x**");
    // Leads are keyed by the canvas's address, so the second call on the same canvas replaces the
    // first entry.
    ASSERT_EQ(probe.leads.count(&canvas), 1u);
    EXPECT_EQ(probe.leads[&canvas].field, "title");
    // Spaces and asterisks aren't counted but the colon is: five for "Note:" and one for x.
    EXPECT_EQ(probe.leads[&canvas].runes, 6);
    c.leadIn(canvas, "text", "Ωμέγα");
    EXPECT_EQ(probe.leads[&canvas].runes, 5);
    // An invalid byte counts as one letter, so a, the bad byte and b make 3; the star, tab and
    // spaces are skipped.
    EXPECT_EQ(letters("a \xff*\t b"), 3);

    Ctx without = make("blocks: []");
    without.leadIn(canvas, "title", "x");  // no probe: nothing to tell
}

}  // namespace
}  // namespace blocks
