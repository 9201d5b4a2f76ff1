#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "capture.h"
#include "cli/errors.h"
#include "cli/source.h"
#include "scrivtmpl/scrivtmpl.h"
#include "support/wait.h"

namespace {

using Words = std::vector<std::string>;

const char* kDoc = "version: 1\nblocks: []\n";

struct Load : ::testing::Test {
    clitest::TempDir t;
    clitest::Capture cap;
    void TearDown() override { scrivtmpl::SetUser({}); }

    // The loaded source's name, or the exit code and message of the failure.
    std::string load(const std::string& src, const Words& words = {}) {
        cli::Opts o = t.opts();
        try {
            return "name " + cli::load(o, src, words).name;
        } catch (const std::exception& e) {
            return std::to_string(cli::exitCode(std::current_exception())) + " " + e.what();
        }
    }
};

TEST_F(Load, NamesOfSources) {
    t.put("receipts/week.yaml", kDoc);
    t.put("notes.old.yaml", kDoc);
    t.put(".yaml", kDoc);
    EXPECT_EQ(load(t.p("receipts/week.yaml")), "name week");
    EXPECT_EQ(load(t.p("notes.old.yaml")), "name notes.old");
    EXPECT_EQ(load(t.p(".yaml")), "name ");
    cap.in = kDoc;
    EXPECT_EQ(load("-"), "name stdin");
    cap.in = "Back in 5\n";
    EXPECT_EQ(load("-"), "name text");
}

TEST_F(Load, DocumentFolderIsTheFilesFolderAsWritten) {
    t.put("receipts/week.yaml", kDoc);
    cli::Opts o = t.opts();
    EXPECT_EQ(cli::load(o, t.p("receipts/week.yaml"), {}).doc->Dir, t.p("receipts"));
    cap.in = kDoc;
    EXPECT_EQ(cli::load(o, "-", {}).doc->Dir, ".");
}

TEST_F(Load, Failures) {
    t.put("day.yaml", kDoc);
    t.put("other.yaml", kDoc);
    t.put("sub/x.yaml", kDoc);
    t.put("broken.yaml", "a: b: c\n");
    t.put("quoted.json", "\"just a string\"\n");
    t.put("aliased.yaml", "version: 1\nblocks:\n  - &k type: text\n    *k : Hi\n");
    struct Case {
        std::string name, src, in;
        Words words;
        std::string want;  // exit code, a space and the start of the message
    };
    const std::vector<Case> cases = {
        {"empty stdin is an empty document", "-", "", {},
         "2 stdin: invalid\n  the document is empty (start with version: 1 and blocks:)"},
        {"blank stdin too", "-", "  \n\n", {}, "2 stdin: invalid\n  the document is empty"},
        {"piped text that is not YAML is plain text", "-", "a: b: c", {}, "name text"},
        {"the same text in a file is invalid", t.p("broken.yaml"), "", {},
         "2 broken: invalid\n  not valid YAML or JSON: line 1: mapping values are not allowed"},
        {"a double-quoted string is a document", t.p("quoted.json"), "", {}, "2 quoted: invalid\n  "},
        {"an alias is no key", t.p("aliased.yaml"), "", {},
         "2 aliased: invalid\n  not valid YAML or JSON: line 4: *k is an alias used as a mapping key; write the key "
         "itself (an alias stands only for a value)"},
        {"one file at a time", t.p("day.yaml"), "", {"other.yaml"},
         "1 one file at a time, please: run scrivlet once for " + t.p("day.yaml") + " and again for other.yaml"},
        {"a document takes no params", t.p("day.yaml"), "", {"title=x"},
         "1 day is a document, so it takes no params (title=x)"},
        {"title=a.yaml is a param, not a file", t.p("day.yaml"), "", {"title=a.yaml"},
         "1 day is a document, so it takes no params (title=a.yaml)"},
        {"misspelt template name", "nte", "", {},
         "1 no template or file named \"nte\"; did you mean note? (scrivlet templates lists them)"},
        {"misspelt template", "tex", "", {}, "1 no template or file named \"tex\"; did you mean text? (scrivlet templates lists them)"},
        {"missing path", "./nte.yaml", "", {}, "4 no such file: ./nte.yaml"},
        {"a folder with a slash", t.p("sub"), "", {}, "4 " + t.p("sub") + " is a folder; name a document file in it"},
        {"a device is refused", "/dev/zero", "", {}, "4 read /dev/zero: not a regular file or pipe"},
    };
    for (const Case& c : cases) {
        cap.in = c.in;
        const std::string got = load(c.src, c.words);
        EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << "\n" << got;
    }
}

// Piped text that doesn't parse is words to print, unless it was begun as a document: then it
// is reported as the same file given by name would be, with the reader's line and hint.
TEST_F(Load, BrokenDocumentOnStdinIsTheDocumentsError) {
    const std::string broken = "2 stdin: invalid\n  not valid YAML or JSON: ";
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"version: 1\nblocks:\n  - type: text\n    text: a: b: c\n", broken + "line 4: mapping values"},
        {"blocks:\n  - {type: text, text: a: b}: c\n", broken + "line 2"},
        {"# groceries\n\n---\nversion: 1\nblocks: [a: b: c]\n", broken},
        {"title: Day\nblocks:\n  - type: text\n    text: a: b: c\n", broken + "line 4"},
        {"version: 1\r\nblocks:\r\n  - type: text\r\n    text: a: b: c\r\n", broken},
        {"{\"version\": 1, \"blocks\": [\n", broken},
        {"{ version: 1, blocks: [a: b: c }\n", broken},
        // Words, as before: nothing in them begins a document.
        {"a: b: c", "name text"},
        {"Remember: milk: 2 litres\n", "name text"},
        {"  version: a: b\n", "name text"},
        {"The version: a: b\n", "name text"},
        {"{title: a: b}\n", "name text"},
    };
    for (const Case& c : cases) {
        cap.in = c.in;
        const std::string got = load("-");
        EXPECT_EQ(got.substr(0, c.want.size()), c.want) << testing::PrintToString(c.in) << "\n" << got;
    }
    // The hint the reader gives a file is there for standard input too.
    t.put("broken.yaml", cases[0].in);
    cap.in = cases[0].in;
    const std::string file = load(t.p("broken.yaml"));
    EXPECT_EQ(load("-"), "2 stdin" + file.substr(file.find(": invalid")));
}

TEST_F(Load, BareFolderNameIsAFolder) {
    // A folder named without "/" or "." is no template, so it is said to be the folder it is.
    // It is in a working folder of the test's own, never in the shared one the tests run in.
    const support::InFolder in(t.root);
    std::filesystem::create_directories("cli-load-test-folder");
    EXPECT_EQ(load("cli-load-test-folder"), "4 cli-load-test-folder is a folder; name a document file in it");
    // A template of that name still wins over the folder.
    std::filesystem::create_directories("note");
    EXPECT_EQ(load("note", {"hi"}).substr(0, 9), "name note");
}

TEST_F(Load, StdinIsCapped) {
    cap.in = std::string(cli::kMaxSource + 1, 'a');
    EXPECT_EQ(load("-").substr(0, 18), "4 reading stdin: r");
}

TEST(ReadInput, PipesAndRegularFilesOnly) {
    clitest::TempDir t;
    t.put("a.txt", "abc");
    EXPECT_EQ(cli::readInput(t.p("a.txt")), "abc");
    EXPECT_THROW(cli::readInput(t.p("a.txt"), 2), sys::Error);
    EXPECT_THROW(cli::readInput(t.root), sys::Error);
    EXPECT_THROW(cli::readInput("/dev/null"), sys::Error);
}

TEST(ReadInput, NamedPipeWaitsForItsWriter) {
    // The writer comes only after the read has begun: the read waits for it rather than
    // finding an empty pipe.
    clitest::TempDir t;
    const std::string fifo = t.p("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = ::gettid();
    std::thread writer([&] {
        // The reading thread asleep in the kernel: it has begun and waits.
        support::eventually([&] {
            std::ifstream f("/proc/self/task/" + std::to_string(reader) + "/stat");
            std::string line;
            std::getline(f, line);
            const std::size_t name = line.rfind(')');
            return name != std::string::npos && line.compare(name + 1, 3, " S ") == 0;
        });
        // Bounded, so that a reader that has gone leaves no writer waiting: ENXIO until one opens.
        int w = -1;
        support::eventually([&] { return (w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        if (w < 0) return;
        EXPECT_EQ(::write(w, "piped", 5), 5);
        ::close(w);
    });
    std::string got;
    EXPECT_NO_THROW(got = cli::readInput(fifo));
    writer.join();
    EXPECT_EQ(got, "piped");
}

TEST(ReadInput, PipeWhoseWriterHasGoneIsReadToItsEnd) {
    for (const std::string data : {"ab", ""}) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        ASSERT_EQ(::write(p[1], data.data(), data.size()), ssize_t(data.size()));
        ::close(p[1]);
        EXPECT_EQ(cli::readInput("/dev/fd/" + std::to_string(p[0])), data);
        ::close(p[0]);
    }
}

}  // namespace
