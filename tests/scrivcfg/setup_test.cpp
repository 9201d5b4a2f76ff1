/*
 * Runs scrivcfg's Init and Migrate against real files in a temporary tree and checks the exact
 * text, modes, reported paths and error messages they leave. Expected texts sit in constants at
 * the top; the small helpers turn files and folders into string lists that can be compared whole.
 * The Setup fixture supplies a fake home and a load() that reads the disk afresh, so a test writes
 * a file, calls the code, then loads again to see the effect. Umask, file size limit and signal
 * handler belong to the whole process, so each is put back after use.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "scrivcfg/printer.h"
#include "scrivcfg/scrivcfg.h"
#include "support/errors.h"
#include "support/run.h"
#include "sys/error.h"
#include "testing.h"

namespace {

using namespace scrivcfg_test;
using Strings = std::vector<std::string>;

// The commented settings file, line by line after the comment mark ("" for a blank line);
// lines 21 and 42 hold example addresses of our own choosing, checked apart.
const Strings kConfigLines = {
    "Scrivlet settings. Every line is optional; delete what you don't need.",
    "Layers, highest first: flags, SCRIVLET_* env, --config, the project's .scrivlet/, the global folder, built-ins.",
    "scrivlet config which shows where each value comes from; scrivlet config doctor checks this file.",
    "",
    "style: modern          # the look; scrivlet styles lists them",
    "lang: en               # labels, dates and capitals: en, el, ...",
    "paper: 80              # 80 or 58 (mm)",
    "brand: acme            # the default brand kit for logo blocks (brands/acme.yaml)",
    "mascot: me.png         # a picture to use instead of the mascot in scrivlet hello (scrivlet:mascot)",
    "",
    "The printer to use when -P isn't given: a name from printers below.",
    "printer: desk",
    "",
    "printers:",
    "  desk:                # USB: run scrivlet printer list to find the ids",
    "    type: usb",
    "    vendor_id: 0x0483",
    "    product_id: 0x5840",
    "  kitchen:",
    "    type: network",
    "HOST",
    "    port: 9100",
    "    paper: 58",
    "  queue:",
    "    type: cups",
    "    queue: Receipt",
    "  dump:                # write the ESC/POS bytes to a file instead of printing",
    "    type: file",
    "    path: ./scriv.bin",
    "",
    "output:",
    "  cut: true            # cut after each job",
    "  feed_after: 0        # blank lines fed before the cut",
    "  cut_feed: 64         # dots fed past the cutter",
    "  band_height: 256     # raster band height in dots",
    "",
    "fonts:                 # for characters the bundled fonts lack (Japanese, Thai, symbols...)",
    "  fallback: [fonts/NotoSansJP-Regular.ttf]   # TrueType files, tried in order; relative to this file",
    "  scripts: {han: fonts/NotoSansJP-Regular.ttf, thai: fonts/NotoSansThai-Regular.ttf}   # one font per script",
    "  system: true         # also look for a font per script in the system font folders",
    "  dir: ~/fonts/scrivlet   # where scrivlet fonts fetch installs (default: your data folder)",
    "MIRROR",
    "  offline: false       # never download; a local mirror folder still works",
};

// Compared with README.md as one string, so a change of wording, spacing or final line feed in
// what Init writes has to be made here too.
const std::string kReadme =
    "# Scrivlet folder\n"
    "\n"
    "This folder holds Scrivlet settings and your own building blocks. A project folder (.scrivlet/ in a repo) "
    "overrides\n"
    "the global one (~/.config/scrivlet), and both override the built-ins.\n"
    "\n"
    "| Path | What goes there |\n"
    "| --- | --- |\n"
    "| config.yaml | Settings: style, lang, paper, printers, output. |\n"
    "| templates/NAME.yaml | Your templates. A name here shadows the built-in of the same name. scrivlet templates "
    "eject NAME copies one in to edit. |\n"
    "| blocks/NAME.yaml | x- blocks: a template whose blocks you use as {type: x-NAME, ...} in any document. "
    "scrivlet templates new x-NAME starts one. |\n"
    "| brands/NAME.yaml | Brand kits: name, logo, mark, tagline and url for logo blocks and packing slips. "
    "Pictures are beside the file or in assets/. |\n"
    "| locales/TAG.yaml | Labels, dates and numbers per language, layered over the built-in ones key by key: "
    "locales/en.yaml with labels: {total: Sum} changes one label; a new tag adds a language. |\n"
    "| assets/ | Pictures your templates, x- blocks, brand kits and documents use. A relative picture path that "
    "isn't beside its file is looked for here. |\n"
    "\n"
    "Useful commands: scrivlet config which, scrivlet config doctor, scrivlet templates new NAME.\n";

// Splits at line feeds and drops them, keeping blank lines: "a\n\nb\n" gives {"a", "", "b"}. Text
// after the last line feed is not returned, but it fails the check at the end.
Strings lines(const std::string& s) {
    Strings out;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_EQ(cur, "") << "the last line ends with a line feed";
    return out;
}

// The five folders in the order Init reports them, each with a closing slash. tree() lists the
// same folders without the slash, so the two lists can't be compared directly.
Strings folders(const std::string& dir) {
    Strings out;
    for (const char* f : {"templates", "blocks", "brands", "locales", "assets"}) out.push_back(dir + "/" + f + "/");
    return out;
}

// Writes past `bytes` fail with "file too large" instead of ending the process, until the end
// of the scope.
class FileSizeLimit {
public:
    // The old limit is read first so the destructor has something to restore, and the signal is
    // ignored before the limit drops, so no write can meet the new limit while the signal is still
    // deadly.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Once it is ignored, the write call fails with EFBIG
        // instead, which is the "file too large" the tests look for.
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        // Only the soft limit is lowered. The hard limit keeps its saved value, since an ordinary
        // process could not raise it again afterwards.
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // Undoes the constructor in reverse: the limit goes back up before the old signal handler
    // returns.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of a
    // later scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

// Every path under dir, relative, sorted.
Strings tree(const std::string& dir) {
    Strings out;
    // A missing folder gives an empty list; the directory iterator would throw on it.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Fixture for the tests of Init, and the base of the one for Migrate. It adds a fixed umask and
// reading helpers to the temporary home and work folders.
class Setup : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        // The modes checked below depend on the umask, so it is pinned instead of taken from the
        // shell that runs the tests: 0666 less 022 is 0644, and 0777 less 022 is 0755. The call
        // returns the old mask, kept for TearDown.
        mask_ = umask(022);
    }
    void TearDown() override { umask(mask_); }
    mode_t mask_ = 022;

    // Takes a full path, unlike read(), which takes one relative to the temporary folder. lstat
    // looks at a link itself, not its target, and 07777 keeps the permission bits along with
    // setuid, setgid and sticky.
    static unsigned mode(const std::string& path) {
        struct stat st;
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    std::string read(const std::string& rel) const { return dir_.read(rel); }

    // Loads from disk on each call, so a file put or migrated just before is seen. The home folder
    // comes from the made-up environment, and project folders are left out.
    scrivcfg::Config load() {
        scrivcfg::Options o;
        o.Env = &env;
        o.Cwd = p("work");
        o.NoProject = true;
        return scrivcfg::Load(o).Config;
    }
};

TEST_F(Setup, InitWritesTheCommentedFilesAndTheFolders) {
    const std::string dir = p("home/.config/scrivlet");
    const scrivcfg::InitResult r = scrivcfg::Init(dir);
    // Order matters in this comparison: the two files first, then the folders.
    Strings created = {dir + "/config.yaml", dir + "/README.md"};
    for (const std::string& f : folders(dir)) created.push_back(f);
    EXPECT_EQ(r.Created, created);
    EXPECT_TRUE(r.Kept.empty());
    // The sort is by byte value, which puts the capital R of README.md before the lower-case
    // names.
    EXPECT_EQ(tree(dir), (Strings{"README.md", "assets", "blocks", "brands", "config.yaml", "locales", "templates"}));
    EXPECT_EQ(mode(dir + "/config.yaml"), 0644u);
    EXPECT_EQ(mode(dir + "/README.md"), 0644u);
    EXPECT_EQ(mode(dir + "/blocks"), 0755u);

    EXPECT_EQ(read("home/.config/scrivlet/README.md"), kReadme);
    const Strings got = lines(read("home/.config/scrivlet/config.yaml"));
    // Has to stop the test on failure: the loop below uses positions in got to index kConfigLines,
    // which has 43 entries, and a longer file would run past its end.
    ASSERT_EQ(got.size(), 43u);
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& want = kConfigLines[i];
        // HOST and MIRROR stand for lines matched by pattern rather than by text. In the host
        // pattern, 10 needs three more number groups while 192.168 and 172.16 need two, hence
        // {2,3}.
        if (want == "HOST") {
            // An address of a private network.
            EXPECT_TRUE(std::regex_match(got[i], std::regex(R"(#     host: (10|192\.168|172\.(1[6-9]|2\d|3[01]))(\.\d{1,3}){2,3})")))
                << got[i];
        } else if (want == "MIRROR") {
            // A secure address on a name kept for documentation.
            EXPECT_TRUE(std::regex_match(
                got[i], std::regex(R"(#   mirror: https://([a-z0-9-]+\.)*(example\.(com|org|net)|[a-z0-9-]+\.example)(/\S*)?   # or a folder filled by scrivlet fonts mirror)")))
                << got[i];
        } else {
            // A blank line must be wholly empty, without even a comment mark. The next test relies
            // on that when it skips blank lines by empty().
            EXPECT_EQ(got[i], want.empty() ? "" : "# " + want) << "line " << i + 1;
        }
    }
    // The trailing comments line up: "#" is the 24th character after the comment mark.
    for (int n : {5, 6, 7, 8, 9, 15, 27, 32, 33, 34, 35, 37, 40, 43}) {
        const std::string text = got[size_t(n - 1)].substr(2);
        EXPECT_EQ(text.find('#'), 23u) << "line " << n << ": " << text;
        EXPECT_NE(text[22], '#');
    }
    for (int n : {38, 39, 41, 42}) {
        const std::string& text = got[size_t(n - 1)];
        EXPECT_NE(text.find("   # "), std::string::npos) << "line " << n;
    }
}

TEST_F(Setup, InitsFileUncommentedIsASoundConfiguration) {
    scrivcfg::Init(p("home/.config/scrivlet"));
    // Take the marks off every settings line (all but the three first and the one about the
    // printer) and read the result as the global settings.
    const Strings got = lines(read("home/.config/scrivlet/config.yaml"));
    std::string settings;
    for (size_t i = 0; i < got.size(); ++i) {
        // Counted from 0: 0 to 2 are the introduction and 10 is the sentence about -P. They are
        // prose and would not parse as settings. Adding or removing a line above them in the file
        // shifts these numbers.
        if (i < 3 || i == 10 || got[i].empty()) continue;
        // Exactly two characters go, so the YAML nesting survives: "#     type: usb" becomes "
        // type: usb".
        settings += got[i].substr(2) + "\n";
    }
    put("home/.config/scrivlet/config.yaml", settings);
    const scrivcfg::Config cfg = load();
    EXPECT_FALSE(cfg.Layers[2].Err) << msg(cfg.Layers[2].Err);
    ASSERT_TRUE(cfg.Layers[2].Root);
    for (const scrivcfg::Finding& f : cfg.Doctor())
        EXPECT_TRUE(f.Level == "ok" || f.Level == "info") << f.Level << " " << f.Where << ": " << f.Msg;
    // An empty name asks for the default printer, here the one named by "printer: desk".
    const scrivcfg::Printer desk = cfg.Printer("");
    EXPECT_EQ(desk.Name, "desk");
    // The ids are shown as four hex digits with the leading zero kept: 0x0483 reads 0483.
    EXPECT_EQ(desk.Describe(), "usb:0483:5840");
    // The printer's own paper wins over the general "paper: 80" in the same file.
    EXPECT_EQ(cfg.Printer("kitchen").Paper, 58);
    EXPECT_EQ(cfg.Int("output.cut_feed", 0), 64);
    EXPECT_EQ(cfg.Get("fonts.scripts").Node->Kind, yaml::MappingNode);
    EXPECT_EQ(cfg.Get("fonts.mirror").Node->Value.rfind("https://", 0), 0u);
}

TEST_F(Setup, InitKeepsWhatIsThere) {
    const std::string dir = p("site/.scrivlet");
    put("site/.scrivlet/config.yaml", "style: hand\n");  // a file of the user's own
    put("site/.scrivlet/templates", "not a folder");
    fs::create_symlink(p("nowhere"), dir + "/assets");  // a dangling link counts too
    scrivcfg::InitResult r = scrivcfg::Init(dir);
    EXPECT_EQ(r.Created, (Strings{dir + "/README.md", dir + "/blocks/", dir + "/brands/", dir + "/locales/"}));
    // Kept goes by name, not by kind: templates/ has its slash although a plain file sits there,
    // and assets/ although it is a dangling link.
    EXPECT_EQ(r.Kept, (Strings{dir + "/config.yaml", dir + "/templates/", dir + "/assets/"}));
    EXPECT_EQ(read("site/.scrivlet/config.yaml"), "style: hand\n");
    EXPECT_EQ(read("site/.scrivlet/templates"), "not a folder");
    EXPECT_FALSE(fs::exists(p("nowhere")));

    // Again: everything kept, nothing touched.
    const auto before = fs::last_write_time(dir + "/README.md");
    r = scrivcfg::Init(dir);
    EXPECT_TRUE(r.Created.empty());
    Strings all = {dir + "/config.yaml", dir + "/README.md"};
    for (const std::string& f : folders(dir)) all.push_back(f);
    EXPECT_EQ(r.Kept, all);
    EXPECT_EQ(fs::last_write_time(dir + "/README.md"), before);
    EXPECT_EQ(tree(dir).size(), 7u);  // no temporary file left
}

TEST_F(Setup, AFailedInitTakesBackWhatItMade) {
    // A file where a parent folder should be.
    put("file", "x");
    // The message names the path that is in the way, not the folder that was asked for.
    std::string err = support::errorText([&] { scrivcfg::Init(p("file/scrivlet")); });
    EXPECT_EQ(err, "mkdir " + p("file") + ": not a directory");
    EXPECT_EQ(read("file"), "x");

    // The disk refuses config.yaml: the folders made for it go again.
    {
        // Both texts Init writes are longer than 1000 bytes, so whichever is written first fails.
        // The inner scope lifts the limit before the results are checked.
        FileSizeLimit limit(1000);
        // Three folder levels are missing here, and the check on "new" below shows that the
        // clean-up goes up to the topmost one made.
        err = support::errorText([&] { scrivcfg::Init(p("new/deeper/scrivlet")); });
    }
    EXPECT_EQ(err, "write " + p("new/deeper/scrivlet/config.yaml") + ": file too large");
    EXPECT_FALSE(fs::exists(p("new")));

    // The disk refuses README.md: the user's config.yaml stays as it was, alone.
    put("kept/config.yaml", "style: hand\n");
    {
        FileSizeLimit limit(1000);
        // config.yaml exists and is kept, so README.md is the first file to be written and the one
        // that fails.
        err = support::errorText([&] { scrivcfg::Init(p("kept")); });
    }
    EXPECT_EQ(err, "write " + p("kept/README.md") + ": file too large");
    EXPECT_EQ(tree(p("kept")), Strings{"config.yaml"});
    EXPECT_EQ(read("kept/config.yaml"), "style: hand\n");

    // And with room again the same call goes through.
    EXPECT_EQ(scrivcfg::Init(p("kept")).Created.size(), 6u);
}

// Adds the two paths that matter to Migrate: the older tool's file it reads and the global
// settings file it writes, both under the temporary home.
class Migrate : public Setup {
protected:
    std::string older() const { return p("home/.config/chitwise/config.yaml"); }
    std::string target() const { return p("home/.config/scrivlet/config.yaml"); }
};

TEST_F(Migrate, WritesTheConvertedSettingsUnderAHeader) {
    // Holds one case of each conversion: the printer block moves to printers.default, the kitchen
    // profile to printers.kitchen, width 384 becomes paper 58, and cut moves under output. speed
    // has no counterpart and is dropped, as is the opening comment, while the comment beside
    // "type: usb" stays.
    put("home/.config/chitwise/config.yaml",
        "# settings of the old tool\n"
        "printer:\n"
        "  type: usb   # the desk one\n"
        "  vendor_id: 0x0483\n"
        "width: 384\n"
        "cut: false\n"
        "lang: el\n"
        "speed: 9\n"
        "profiles:\n"
        "  kitchen: {printer: {type: network, host: 10.0.0.9}}\n");
    EXPECT_EQ(load().Migrate(), target());
    const std::string got = read("home/.config/scrivlet/config.yaml");
    EXPECT_EQ(got,
              "# Migrated from " + older() + " by scrivlet config migrate.\n"
              "printer: default\n"
              "paper: 58\n"
              "lang: el\n"
              "printers:\n"
              "    default:\n"
              "        type: usb   # the desk one\n"
              "        vendor_id: 0x0483\n"
              "    kitchen: {type: network, host: 10.0.0.9}\n"
              "output:\n"
              "    cut: false\n");
    EXPECT_EQ(mode(target()), 0644u);
    // Read back and written again, the body is the same text.
    const std::string body = got.substr(got.find('\n') + 1);
    // The header line was cut off above, so this compares settings only. The 4 is the indent;
    // another value would not give the same text back.
    EXPECT_EQ(yaml::Emit(*yaml::Follow(yaml::Parse(body)), 4), body);
    // PyYAML reads the values the conversion meant.
    if (support::havePython("yaml")) {
        const support::Ran r = support::python(
            "import sys, yaml, json\nprint(json.dumps(yaml.safe_load(open(sys.argv[1])), sort_keys=True))\n", {target()});
        EXPECT_EQ(r.status, 0);
        // sort_keys fixes the key order so the output can be compared as text. JSON has no hex, so
        // 0x0483 appears as 4*256 + 8*16 + 3 = 1155.
        EXPECT_EQ(r.out,
                  "{\"lang\": \"el\", \"output\": {\"cut\": false}, \"paper\": 58, \"printer\": \"default\", "
                  "\"printers\": {\"default\": {\"type\": \"usb\", \"vendor_id\": 1155}, \"kitchen\": {\"host\": "
                  "\"10.0.0.9\", \"type\": \"network\"}}}\n");
    }
    // The next load reads it as the global layer, over the older file.
    const scrivcfg::Config again = load();
    EXPECT_EQ(again.Get("paper").Layer->Name, "global");
    EXPECT_EQ(again.Printer("").Name, "default");
    EXPECT_EQ(again.Printer("").Layer->Name, "global");
}

TEST_F(Migrate, AnOlderFileWithNothingToConvertGivesAnEmptyMapping) {
    put("home/.config/chitwise/config.yaml", "speed: 9\n");
    load().Migrate();
    const std::string got = read("home/.config/scrivlet/config.yaml");
    EXPECT_EQ(got.substr(0, got.find('\n') + 1), "# Migrated from " + older() + " by scrivlet config migrate.\n");
    // The whole file is parsed, header included. The result must be a real empty mapping, not a
    // missing node, which a file holding nothing but the header comment would risk.
    const yaml::NodePtr body = yaml::Follow(yaml::Parse(got));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Kind, yaml::MappingNode);
    EXPECT_TRUE(body->Content.empty());
}

TEST_F(Migrate, Refusals) {
    EXPECT_EQ(support::errorText([&] { load().Migrate(); }), "no chitwise config at " + older());
    // An older file without settings is refused with the same message as one that doesn't exist.
    put("home/.config/chitwise/config.yaml", "# only a comment\n");
    EXPECT_EQ(support::errorText([&] { load().Migrate(); }), "no chitwise config at " + older());
    put("home/.config/chitwise/config.yaml", "width: 384\n");
    // Even an empty target counts as existing, and the read below confirms that it was not filled.
    put("home/.config/scrivlet/config.yaml", "");
    EXPECT_EQ(support::errorText([&] { load().Migrate(); }),
              target() + " already exists; copy the printers: block in by hand (scrivlet config which shows it)");
    EXPECT_EQ(read("home/.config/scrivlet/config.yaml"), "");
    // Only the second refusal is a scrivcfg::Error of a file that is there; the disk's own
    // failures are sys::Errors.
    EXPECT_TRUE(text::Is<scrivcfg::Error>(support::capture([&] { load().Migrate(); })));
}

TEST_F(Migrate, AFailedWriteLeavesNothingBehind) {
    put("home/.config/chitwise/config.yaml", "width: 384\nlang: el\nprinter: {type: network, host: h}\n");
    std::exception_ptr e;
    {
        // The header alone is longer than 20 bytes, so the write fails however short the converted
        // settings are.
        FileSizeLimit limit(20);
        // The exception is carried out of the scope, so its type and message are examined after
        // the limit is lifted.
        e = support::capture([&] { load().Migrate(); });
    }
    EXPECT_TRUE(text::Is<sys::Error>(e));
    EXPECT_EQ(text::Message(e), "write " + target() + ": file too large");
    EXPECT_FALSE(fs::exists(p("home/.config/scrivlet")));  // the folder made for it went too
    // A file where the folder should be.
    put("home/.config/scrivlet", "x");
    EXPECT_EQ(support::errorText([&] { load().Migrate(); }),
              "mkdir " + p("home/.config/scrivlet") + ": not a directory");
    EXPECT_EQ(read("home/.config/scrivlet"), "x");
    // The older file is still in place after both failures, so the migration can be tried again.
    EXPECT_EQ(tree(p("home/.config")), (Strings{"chitwise", "chitwise/config.yaml", "scrivlet"}));
}

}  // namespace
