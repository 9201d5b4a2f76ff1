// The server state: what newStudio makes of the command line, the blank receipt and the
// handwritten test.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "support/temp.h"
#include "road/run.h"
#include "scrivcfg/scrivcfg.h"
#include "json/write.h"
#include "studio/render.h"
#include "studio/server.h"

namespace {

// Checks how a server is built from options and a start file, how a document's style is settled
// against the configuration, and how an oversized render reply fails. The tests hand this
// in-memory front end to newStudio or straight to a Server; it counts connectLayers calls, and its
// config() works only after a test has filled cfg. Refusals are compared as text, made from the
// exit code and the message.
class FakeFrontEnd : public studio::FrontEnd {
public:
    void writeErr(std::string_view text) override { err += text; }
    void connectLayers() override { ++connected; }
    const scrivcfg::Config& config() override {
        // Cases marked "-" in the Handwritten test leave cfg null and still expect a plain true or
        // false, so this exception must not escape handwritten().
        if (!cfg) throw std::runtime_error("no configuration");
        return *cfg;
    }
    road::Run& run() override { return run_; }
    std::string err;
    // A count and not a flag: Styles expects exactly 1 after a success, so a second call would
    // show too.
    int connected = 0;
    std::unique_ptr<scrivcfg::Config> cfg;
    road::Run run_;
};

// Gives "ok" or the exit code, a space and the message, as in "1 unknown style ...". Only
// road::ExitError is turned into text; another exception escapes and fails the test. The new
// server is dropped at once, so a test that inspects one calls newStudio itself.
std::string failure(const studio::Options& o, const std::string& file, FakeFrontEnd& fe) {
    try {
        studio::newStudio(o, file, fe);
        return "ok";
    } catch (const road::ExitError& e) {
        return std::to_string(e.Code) + " " + e.what();
    }
}

TEST(NewStudio, Styles) {
    struct Case {
        std::string given, stored;  // stored "!": refused
    } cases[] = {{"", ""},         {"modern", "modern"},           {"MODERN", "modern"}, {"hand", "handwritten"},
                 {"HAND", "handwritten"}, {"Handwritten", "handwritten"}, {"fancy", "!"}, {"Hand ", "!"}};
    for (const Case& c : cases) {
        // Fresh for each case, so connected starts at 0.
        FakeFrontEnd fe;
        studio::Options o;
        o.style = c.given;
        if (c.stored == "!") {
            // The message quotes the style as given: "Hand " keeps its trailing space and is
            // refused, though upper and lower case are treated alike.
            EXPECT_EQ(failure(o, "", fe), "1 unknown style \"" + c.given + "\"; the studio has modern and handwritten");
            EXPECT_EQ(fe.connected, 0);  // refused before the configuration is touched
            continue;
        }
        auto s = studio::newStudio(o, "", fe);
        EXPECT_EQ(s->style, c.stored) << c.given;
        EXPECT_EQ(fe.connected, 1);
    }
}

TEST(NewStudio, TokenAndBlankReceipt) {
    FakeFrontEnd fe;
    studio::Options o;
    auto a = studio::newStudio(o, "", fe);
    auto b = studio::newStudio(o, "", fe);
    EXPECT_EQ(a->token.size(), 24u);
    // npos means that no character lies outside the alphabet.
    EXPECT_EQ(a->token.find_first_not_of(studio::kWordAlphabet), std::string::npos) << a->token;
    EXPECT_NE(a->token, b->token);
    EXPECT_EQ(a->blank(), "version: 1\nblocks: []\n");
    o.style = "hand";
    o.paper = 58;
    auto c = studio::newStudio(o, "", fe);
    // The short name "hand" is written out as its stored form. Style and paper appear only when
    // set, as the shorter text expected from a shows.
    EXPECT_EQ(c->blank(), "version: 1\nstyle: handwritten\npaper: 58\nblocks: []\n");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(c->root, cwd);  // no file: the working folder
    EXPECT_EQ(c->startRel, "");
    EXPECT_EQ(c->startPath, "");
}

TEST(NewStudio, StartFiles) {
    // The files lie outside the working folder: each is the start file of its own folder.
    // The working folder is set, since the one the test program starts in may hold them all.
    studiotest::TempDir t;
    t.put("docs/there.yaml", "version: 1\n");
    // Written so that the work folder exists before it is entered below.
    t.put("work/.keep", "");
    // Named, so that the object lasts until the end of the test.
    const support::InFolder in(t.p("work"));
    ::mkdir(t.p("docs/folder.yaml").c_str(), 0755);
    struct Case {
        std::string file, want;
    } cases[] = {
        {"docs/there.yaml", "ok"},
        {"docs/new.yaml", "ok"},
        {"docs/new.yml", "ok"},
        {"docs/new.txt", "4 open " + t.p("docs/new.txt") + ": no such file or directory"},
        {"docs/NEW.YAML", "4 open " + t.p("docs/NEW.YAML") + ": no such file or directory"},
        {"docs/folder.yaml", "4 read " + t.p("docs/folder.yaml") + ": is a directory"},
        {"nowhere/new.yaml", "1 realpath " + t.p("nowhere") + ": no such file or directory"},
    };
    for (const Case& c : cases) {
        FakeFrontEnd fe;
        // A missing file is accepted with a lowercase .yaml or .yml ending, to be started new;
        // new.txt and NEW.YAML must already exist and give code 4. A missing parent folder gives
        // code 1, whatever the ending.
        EXPECT_EQ(failure({}, t.p(c.file), fe), c.want) << c.file;
    }
    FakeFrontEnd fe;
    auto s = studio::newStudio({}, t.p("docs/there.yaml"), fe);
    EXPECT_EQ(s->root, t.p("docs"));
    EXPECT_EQ(s->startRel, "there.yaml");
    EXPECT_EQ(s->startPath, t.p("docs/there.yaml"));
}

scrivcfg::Layer layer(const std::string& name, const std::string& yamlText, bool override) {
    scrivcfg::Layer l;
    l.Name = name;
    l.Root = yaml::Follow(yaml::Parse(yamlText));
    // Origins is what sets an overriding layer apart from a file's layer here; its entry names the
    // variable that style came from.
    if (override) l.Origins = std::map<std::string, std::string>{{"style", "SCRIVLET_STYLE"}};
    return l;
}

TEST(Handwritten, DocumentConfigurationAndDefault) {
    struct Case {
        std::string doc;
        std::string over, def;  // the flags or environment's style, the files' style ("-": no configuration)
        bool hand;
    } cases[] = {
        {"style: hand\nblocks: []\n", "-", "-", true},
        {"style: modern\n", "-", "-", false},
        {"blocks: []\n", "-", "-", false},
        {"style: ' Handwritten '\n", "", "", true},
        {"style: modern\n", "hand", "", true},
        {"style: hand\n", "modern", "", false},
        {"blocks: []\n", "", "handwritten", true},
        {"style: modern\n", "", "handwritten", false},
        {"blocks: []\n", "", "", false},
        {"style: [hand]\n", "", "handwritten", true},  // not a scalar: as if unset
        {"style: hand\nstyle: modern\n", "", "", true},  // the first key counts
        {"- style: hand\n", "", "", false},
    };
    for (const Case& c : cases) {
        FakeFrontEnd fe;
        if (c.over != "-") {
            fe.cfg = std::make_unique<scrivcfg::Config>();
            // An empty string becomes an empty mapping: the layer is present but says nothing
            // about style. The overriding layer comes first and beats the document, which beats
            // the global one: modern in the document with hand here gives true, but with
            // handwritten only in the global layer gives false.
            fe.cfg->Layers.push_back(layer("env", c.over.empty() ? "{}" : "style: " + c.over, true));
            fe.cfg->Layers.push_back(layer("global", c.def.empty() ? "{}" : "style: " + c.def, false));
        }
        studio::Server s;
        // A plain pointer, so fe is declared before the server and outlives it.
        s.fe = &fe;
        EXPECT_EQ(s.handwritten(*yaml::Parse(c.doc)), c.hand) << c.doc << " | " << c.over << " | " << c.def;
    }
}

}  // namespace

namespace {

// A render reply larger than the studio sends is answered with the error alone, not gathered
// whole: the same receipt that renders under a roomy bound fails under a tight one.
TEST(RenderReply, OneLargerThanTheStudioSendsIsAnError) {
    support::TempDir t("scrivlet-reply");
    t.put("r.yaml", "");
    FakeFrontEnd fe;
    fe.cfg = std::make_unique<scrivcfg::Config>();
    auto s = studio::newStudio(studio::Options{}, t.p("r.yaml"), fe);
    std::string doc = "version: 1\nblocks:\n";
    for (int i = 0; i < 40; ++i) doc += "  - Line " + std::to_string(i) + " of a receipt that says a little\n";
    const studio::DocFile f{"r.yaml", t.p("r.yaml")};

    // The file on disk is empty, so the 40 boxes can come only from the text passed in.
    const studio::StudioResult roomy = s->render(f, doc, nullptr);
    ASSERT_TRUE(roomy.ok) << (roomy.errors.empty() ? "" : roomy.errors[0].Msg);
    EXPECT_EQ(roomy.boxes.size(), 40u);
    const size_t sent = json::Write(roomy.JSON()).size();

    // The bound is taken from the measured reply, so it follows the size of the render: 40000
    // bytes would give 10000. Only this changes between the two renders.
    s->maxReply = sent / 4;
    const studio::StudioResult tight = s->render(f, doc, nullptr);
    EXPECT_FALSE(tight.ok);
    EXPECT_TRUE(tight.png.empty());
    EXPECT_TRUE(tight.boxes.empty());
    ASSERT_EQ(tight.errors.size(), 1u);
    EXPECT_NE(tight.errors[0].Msg.find("the receipt is too large to show"), std::string::npos) << tight.errors[0].Msg;
    EXPECT_EQ(tight.yaml, doc);  // the page keeps the text it sent
    // The error reply carries the document back, and even so must fit the bound that the full one
    // broke.
    EXPECT_LT(json::Write(tight.JSON()).size(), sent / 4);
}

}  // namespace
