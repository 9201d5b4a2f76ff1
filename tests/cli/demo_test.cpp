// scrivlet demo and scrivlet hello: the list in both forms, the refusals, every demo written
// to a folder or printed as its own job, the render options, the welcome page with today's
// date and a mascot of the user's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>

#include "blocks/ocr.h"
#include "blocks/output.h"
#include "capture.h"
#include "cli/commands.h"
#include "json/read.h"
#include "pil/image.h"
#include "render/decode.h"
#include "road/print.h"
#include "scrivdemo/scrivdemo.h"

namespace {

// A printer that keeps what each job sent.
class Keeper : public transport::Transport {
public:
    // Each construction adds an empty entry to the caller's vector, so the number of entries is
    // the number of times a transport was opened. The vector is held by reference and must outlive
    // the Keeper.
    explicit Keeper(std::vector<std::string>& jobs) : jobs_(jobs) { jobs_.emplace_back(); }
    void Close() override {}
    std::string Read(int64_t, std::chrono::nanoseconds) override { return ""; }
    // Appends to the newest entry, so a job sent in several writes still ends as one string. This
    // needs one job to finish before the next transport is opened, or its later bytes would land
    // in the wrong entry.
    void Write(std::string_view data) override { jobs_.back() += data; }

private:
    std::vector<std::string>& jobs_;
};

// The program in-process, with a home of its own and none of the user's settings.
class Demo : public ::testing::Test {
protected:
    // The loop clears HOME and XDG_CONFIG_HOME along with the rest, so the two setenv calls must
    // come after it. Variables that were not set get no entry in saved, which keeps unset apart
    // from set but empty.
    void SetUp() override {
        t.mkdir("home/.config/scrivlet");
        for (const char* v : kVars) {
            // The value is copied into a std::string before unsetenv, because the pointer from
            // getenv may not outlive a change to the environment.
            if (const char* was = getenv(v)) saved[v] = was;
            unsetenv(v);
        }
        setenv("HOME", t.p("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", t.p("home/.config").c_str(), 1);
    }
    // Unsets each variable first, then puts back the ones that had a value. One that was absent
    // before the test is therefore absent again, not left pointing at the temporary home.
    void TearDown() override {
        for (const char* v : kVars) {
            unsetenv(v);
            if (auto it = saved.find(v); it != saved.end()) setenv(v, it->second.c_str(), 1);
        }
    }
    // Each run replaces cap.out and cap.err, so a test that compares two runs has to copy the
    // first output before starting the second.
    int run(std::vector<std::string> words) {
        words.push_back("--no-project");
        return cap.run(words);
    }
    // The result lines and warnings on standard error, one a line.
    std::vector<std::string> errLines() const {
        // getline drops the newline and yields no empty entry after the last one, so the size of
        // the result can be compared directly with the number of demos.
        std::vector<std::string> out;
        std::istringstream in(cap.err);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Takes a path relative to the temporary folder. The bytes stay in b while Decode reads them
    // through the span, and ToL turns the result into one grey byte a pixel, which is what the row
    // checks index.
    pil::Image picture(const std::string& rel) const {
        const std::string b = t.read(rel);
        return render::Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size())).ToL();
    }

    // HOME and XDG_CONFIG_HOME are listed although SetUp gives them new values, since TearDown
    // restores only what is named here. A setting left out of this list would leak from the
    // developer's environment into the tests.
    static constexpr const char* kVars[] = {"HOME",           "XDG_CONFIG_HOME", "SCRIVLET_CONFIG", "SCRIVLET_PRINTER",
                                            "SCRIVLET_PAPER", "SCRIVLET_STYLE",  "SCRIVLET_LANG",   "SCRIVLET_MASCOT"};
    std::map<std::string, std::string> saved;
    clitest::TempDir t;
    clitest::Capture cap;
};

TEST_F(Demo, ListsTheDemosInOrder) {
    ASSERT_EQ(run({"demo"}), 0) << cap.err;
    std::string want;
    for (const scrivdemo::Demo& d : scrivdemo::All()) {
        std::string name = d.Name;
        // Pads to ten columns, and one more space follows: "text" gets six spaces and then the
        // separator, so titles start in the twelfth column. A name longer than ten characters
        // would be cut here.
        name.resize(10, ' ');
        want += name + " " + d.Title + "\n";
    }
    want += "\nscrivlet demo NAME prints one (-o FILE.png to look first); scrivlet demo all -o DIR writes them all.\n";
    EXPECT_EQ(cap.out, want);
    // One line is spelled out as well, so the expected text does not rest on the loop alone: 4
    // letters, 7 spaces, 13 characters of title and the newline make 25.
    EXPECT_EQ(cap.out.substr(0, 25), "text       Type and text\n");
    EXPECT_EQ(cap.err, "");
    // demos is the same command.
    const std::string listed = cap.out;
    ASSERT_EQ(run({"demos"}), 0);
    EXPECT_EQ(cap.out, listed);

    ASSERT_EQ(run({"demo", "--json"}), 0) << cap.err;
    const json::Value v = json::Read(cap.out);
    // Has to stop the test on a mismatch, as the loop below indexes both lists up to 7.
    ASSERT_EQ(v.Size(), 7u);
    const std::vector<scrivdemo::Demo> all = scrivdemo::All();
    for (size_t i = 0; i < 7; ++i) {
        std::vector<std::string> keys;
        for (const auto& m : v.At(i).Members()) keys.push_back(m.key);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "title"}));
        EXPECT_EQ(v.At(i).At("name").AsString(), all[i].Name);
        EXPECT_EQ(v.At(i).At("title").AsString(), all[i].Title);
    }
}

TEST_F(Demo, Refusals) {
    // A plain file stands where the -o taken/demos case needs a parent folder, so making that
    // folder fails. That case ends with code 4 and names the parent; the mistakes in the words
    // themselves end with 1.
    t.put("taken", "a file where a folder should go");
    struct Case {
        std::vector<std::string> words;
        int code;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"demo", "text", "lists"}, 1, "scrivlet demo takes one name, or all"},
        {{"demo", "lsits"}, 1, "no demo \"lsits\"; did you mean lists? (scrivlet demo lists them)"},
        {{"demo", "al"}, 1, "no demo \"al\"; did you mean all? (scrivlet demo lists them)"},
        {{"demo", "hello"}, 1, "no demo \"hello\" (scrivlet demo lists them)"},  // not a demo
        {{"demo", "zzzzzzzz"}, 1, "no demo \"zzzzzzzz\" (scrivlet demo lists them)"},
        {{"demo", "all", "-o", t.p("all.png")}, 1,
         "scrivlet demo all -o takes a folder; each demo is written to DIR/NAME.png"},
        {{"demo", "all", "-o", t.p("all.bin")}, 1,
         "scrivlet demo all -o takes a folder; each demo is written to DIR/NAME.png"},
        {{"demo", "all", "-o", "-"}, 1,
         "scrivlet demo all -o - would write seven pictures into one stream; give a folder: -o DIR writes each "
         "demo to DIR/NAME.png"},
        {{"demo", "all", "-o", t.p("taken/demos")}, 4, "mkdir " + t.p("taken") + ": not a directory"},
        {{"hello", "there"}, 1, "scrivlet hello takes no arguments (--mascot FILE swaps the picture)"},
    };
    for (const Case& c : cases) {
        // The label is the word after the command, so each case needs at least two words.
        EXPECT_EQ(run(c.words), c.code) << c.words.at(1);
        EXPECT_EQ(cap.err, "scrivlet: " + c.err + "\n");
        EXPECT_EQ(cap.out, "");
    }
    // Nothing was rendered or written on the way.
    EXPECT_FALSE(std::filesystem::exists(t.p("all.png")));
    EXPECT_FALSE(std::filesystem::exists(t.p("all.bin")));
    // --json reports the same in one value.
    EXPECT_EQ(run({"demo", "lsits", "--json"}), 1);
    const json::Value v = json::Read(cap.out);
    EXPECT_EQ(v.At("exit").AsInt(), 1);
    EXPECT_EQ(v.At("errors").At(0).At("message").AsString(), "no demo \"lsits\"; did you mean lists? (scrivlet demo lists them)");
}

TEST_F(Demo, AllIntoAFolderItMakes) {
    // Neither out nor out/demos exists yet, so the command has to make both levels.
    const std::string dir = t.p("out/demos");
    ASSERT_EQ(run({"demo", "all", "-o", dir}), 0) << cap.err;
    const std::vector<std::string> said = errLines();
    const std::vector<std::string> names = scrivdemo::Names();
    ASSERT_EQ(said.size(), names.size()) << cap.err;
    for (size_t i = 0; i < names.size(); ++i) {
        // One result line each, in the demo order, and a page as wide as the paper.
        EXPECT_EQ(said[i].rfind("wrote " + dir + "/" + names[i] + ".png (576×", 0), 0u) << said[i];
        const pil::Image im = picture("out/demos/" + names[i] + ".png");
        EXPECT_EQ(im.W, 576) << names[i];
        EXPECT_GT(im.H, 500) << names[i];
    }
    // rfind with position 0 can match only at the start of the string, so a result of 0 means
    // "begins with". Here it pins the first and last demo by name, apart from the order Names()
    // gives.
    EXPECT_EQ(said.front().rfind("wrote " + dir + "/text.png", 0), 0u);
    EXPECT_EQ(said.back().rfind("wrote " + dir + "/draw.png", 0), 0u);
    size_t files = 0;
    // Counts the folder's entries, so a stray extra file fails the test even when every expected
    // picture is there.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, names.size());
}

TEST_F(Demo, AllPrintsEachAsItsOwnJob) {
    // Gives the command a printer to choose and the name "desk" for its result lines. The file
    // path is never opened, because the opener below returns a Keeper whatever the printer's
    // settings are.
    t.put("home/.config/scrivlet/config.yaml", "printers:\n  desk: {type: file, path: unused.bin}\n");
    std::vector<std::string> jobs;
    // openTransport() gives access to an opener shared by the whole process, so the old one is
    // copied here to be put back after the run.
    const road::Opener saved = road::openTransport();
    road::openTransport() = [&](const py::Dict&) -> std::unique_ptr<transport::Transport> {
        return std::make_unique<Keeper>(jobs);
    };
    const int code = run({"demo", "all"});
    // Restored before the first ASSERT, which could leave the test early. Otherwise later tests
    // would open transports through a lambda that refers to a jobs vector that is gone.
    road::openTransport() = saved;
    ASSERT_EQ(code, 0) << cap.err;
    ASSERT_EQ(jobs.size(), 7u);
    const std::vector<std::string> said = errLines();
    ASSERT_EQ(said.size(), 7u);
    const std::vector<std::string> names = scrivdemo::Names();
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(said[i].rfind("printed " + names[i] + " on desk", 0), 0u) << said[i];
        // Each job starts the printer afresh and holds raster bands.
        EXPECT_EQ(jobs[i].substr(0, 5), std::string("\x1B\x40\x1D\x76\x30", 5)) << names[i];
    }
    // The same bytes as the demo's own job file.
    ASSERT_EQ(run({"demo", "shop", "-o", t.p("shop.bin")}), 0) << cap.err;
    // Index 3 is shop's place in the demo order. Comparing inside EXPECT_TRUE keeps a mismatch
    // from dumping two binary jobs into the test log.
    EXPECT_TRUE(t.read("shop.bin") == jobs[3]);
}

TEST_F(Demo, OneDemoTakesTheRenderOptions) {
    // -n renders and checks, and writes nothing.
    ASSERT_EQ(run({"demo", "shop", "-n"}), 0) << cap.err;
    EXPECT_EQ(cap.err.rfind("ok: shop renders (576×", 0), 0u) << cap.err;
    ASSERT_EQ(run({"demo", "shop", "-n", "--json"}), 0) << cap.err;
    const json::Value v = json::Read(cap.out);
    EXPECT_TRUE(v.At("ok").AsBool());
    EXPECT_EQ(v.At("source").AsString(), "shop");
    EXPECT_EQ(v.At("warnings").Size(), 0u);

    // Paper and screen, as with print.
    ASSERT_EQ(run({"demo", "data", "-p", "58", "-o", t.p("d58.png")}), 0) << cap.err;
    // 58 mm paper is 384 dots wide; the tests without -p get the 576 dots of 80 mm.
    EXPECT_EQ(picture("d58.png").W, 384);
    ASSERT_EQ(run({"demo", "data", "--screen", "-o", t.p("screen.png")}), 0) << cap.err;
    const pil::Image screen = picture("screen.png");
    EXPECT_EQ(screen.W, 3 * 576);
    // The handwritten style draws another page of the same demo.
    ASSERT_EQ(run({"demo", "data", "-o", t.p("modern.png")}), 0) << cap.err;
    ASSERT_EQ(run({"demo", "data", "-s", "hand", "-o", t.p("hand.png")}), 0) << cap.err;
    // Compares the files' bytes, which shows only that the style changed the page; the next check
    // holds its width to the same paper.
    EXPECT_NE(t.read("modern.png"), t.read("hand.png"));
    EXPECT_EQ(picture("hand.png").W, 576);
}

TEST_F(Demo, HelloWithTodaysDateAndTheMascot) {
    // Calls cmdHello directly, not through run, so that the clock can be replaced in the options.
    cli::Opts o = t.opts();
    // The value is 09:30 UTC, which is the same calendar day at every offset from UTC-9:30 to
    // UTC+14, so the expected date holds in those time zones.
    o.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1792834200)); };  // 24 Oct 2026
    o.output = t.p("hello.png");
    ASSERT_NO_THROW(cli::cmdHello(o, {}));
    const pil::Image page = picture("hello.png");
    EXPECT_EQ(page.W, 576);
    // Reads the words back from the finished picture, so the checks cover what would be on paper
    // and not just the text handed to the renderer.
    const std::string read = blocks::ocr(page);
    EXPECT_NE(read.find("Scrivlet, and"), std::string::npos) << read;
    EXPECT_NE(read.find("Saturday 24 October 2026"), std::string::npos) << read;

    // --mascot swaps the picture at the top: a black square of 80 dots, printed one dot a pixel.
    const std::string square = blocks::PNG(pil::New("L", 80, 80, 0));
    t.put("me.png", square);
    cli::Opts m = t.opts();
    m.now = o.now;
    m.mascot = t.p("me.png");
    m.output = t.p("mine.png");
    ASSERT_NO_THROW(cli::cmdHello(m, {}));
    const pil::Image mine = picture("mine.png");
    // The starting values mean "nothing found": -1 for top and right, and the full width for left,
    // so that min and max take the first dark pixel they meet.
    int64_t top = -1, left = mine.W, right = -1;
    // Scans down to the first row with a pixel darker than 128. The inner loop finishes that row,
    // which only sets top to the same y again.
    for (int64_t y = 0; y < mine.H && top < 0; ++y)
        for (int64_t x = 0; x < mine.W; ++x)
            if (mine.row(y)[x] < 128) top = y;
    ASSERT_GE(top, 0);
    // Measures along row top + 40, halfway down the 80-row square. Centred on 576 dots it would
    // run from 248 to 327, and 327 - 248 + 1 is 80.
    for (int64_t x = 0; x < mine.W; ++x)
        if (mine.row(top + 40)[x] < 128) left = std::min(left, x), right = std::max(right, x);
    EXPECT_EQ(right - left + 1, 80);
    // Row top + 79 is the square's last and top + 80 the first below it. Black in one and not in
    // the other fixes the height at exactly 80, so any scaling shows.
    EXPECT_EQ(mine.row(top + 79)[left], 0);
    EXPECT_NE(mine.row(top + 80)[left], 0);
    EXPECT_LT(mine.H, page.H);  // 80 rows where the mascot had 256
}

}  // namespace
