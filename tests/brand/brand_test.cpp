/*
 * Turns the YAML text of brand kits into brand::Brand values and checks their fields, the pictures
 * found for them on disk, and the exact message each bad kit gives. The fixture gives each test a
 * temporary folder, and the text is parsed as if it stood in brands/acme.yaml there. Parsing looks
 * for the logo and mark that a kit names, so a test must put those files in place before it
 * parses. The kit file is not written: its path only supplies the name in messages and the folder
 * where the search starts.
 */
#include "brand/brand.h"
#include "support/errors.h"
#include "support/temp.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class Kit : public ::testing::Test {
protected:
    std::string p(const std::string& rel) const { return root + "/" + rel; }
    // Makes the parent folders first, since an ofstream doesn't create them. The stream is a
    // temporary, so the file is closed before its full path is returned. One byte of content is
    // enough, because these tests have pictures found but not decoded.
    std::string put(const std::string& rel, const std::string& bytes = "x") const {
        fs::create_directories(fs::path(p(rel)).parent_path());
        std::ofstream(p(rel), std::ios::binary) << bytes;
        return p(rel);
    }
    brand::Brand parse(const std::string& text, std::vector<std::string> assets = {}) {
        return brand::ParseBrand(text, p("brands/acme.yaml"), assets);
    }
    std::string fails(const std::string& text, std::vector<std::string> assets = {}) {
        return support::errorText<brand::Error>([&] { parse(text, assets); });
    }
    support::TempDir tmp{"brand-test"};
    // Initialised from tmp, so it must stay declared after it: members are set up in the order of
    // their declaration.
    std::string root = tmp.root;
};

TEST_F(Kit, Reads) {
    put("brands/logo.png");
    // A key with no value, as mark has here, reads as empty text, and no picture is looked for.
    auto b = parse("name: Acme\nlogo: logo.png\ntagline: Best\nurl: https://acme.example\nmark:\n");
    EXPECT_EQ(b.Name, "Acme");
    EXPECT_EQ(b.Logo, "logo.png");
    EXPECT_EQ(b.Mark, "");
    EXPECT_EQ(b.Tagline, "Best");
    EXPECT_EQ(b.URL, "https://acme.example");
    EXPECT_EQ(b.Dir, p("brands"));
    EXPECT_EQ(parse("name: Only\n").Name, "Only");
    EXPECT_EQ(parse("name: 42\n").Name, "42");
}

// Only the first document of a kit file is read; later ones, valid or not, are ignored.
TEST_F(Kit, ReadsOnlyTheFirstDocument) {
    put("brands/logo.png");
    // The second document holds an unknown field, which would raise an error if it were read.
    auto b = parse("name: Acme\nlogo: logo.png\n---\nname: Other\ncolour: red\n");
    EXPECT_EQ(b.Name, "Acme");
    EXPECT_EQ(b.Logo, "logo.png");
    EXPECT_EQ(parse("--- # kit\nurl: a.example\n...\n--- [broken\n").URL, "a.example");
    EXPECT_EQ(parse("name: First\n---\nlogo: missing.png\n").Name, "First");
    // The first document is checked as ever; an empty one holds nothing.
    const std::string tail = " (fields: name, logo, mark, tagline, url)";
    EXPECT_EQ(fails("colour: red\n---\nname: A\n"), "acme.yaml: line 1: unknown field colour" + tail);
    // Two markers in a row make the first document empty; the name in the second does not fill it.
    EXPECT_EQ(fails("---\n---\nname: A\n"), "acme.yaml: the file holds no settings" + tail);
}

TEST_F(Kit, DecodingErrors) {
    const std::string tail = " (fields: name, logo, mark, tagline, url)";
    struct Row {
        const char* text;
        std::string want;
    } rows[] = {
        {"name: A\ncolour: red\n", "acme.yaml: line 2: unknown field colour" + tail},
        {"Name: A\n", "acme.yaml: line 1: unknown field Name" + tail},
        {"name: [a, b]\n", "acme.yaml: line 1: cannot read a list into name" + tail},
        {"logo: {a: 1}\n", "acme.yaml: line 1: cannot read a mapping into logo" + tail},
        {"name: [\n", "acme.yaml: line 2: did not find expected node content" + tail},
        {"", "acme.yaml: the file holds no settings" + tail},
        {"# nothing\n", "acme.yaml: the file holds no settings" + tail},
        {"- a\n", "acme.yaml: line 1: expected key: value lines, not a list" + tail},
    };
    for (const Row& r : rows) EXPECT_EQ(fails(r.text), r.want) << r.text;
}

TEST_F(Kit, MissingPictures) {
    put("assets/other.png");
    fs::create_directories(p("brands/dir.png"));
    // Folders are listed in search order, the kit's own first. The first check below passes the
    // assets folder twice, yet the message names it once.
    std::string looked = " (looked in " + p("brands") + ", " + p("assets") + ")";
    EXPECT_EQ(fails("logo: gone.png\n", {p("assets"), p("assets")}), "acme.yaml: can't find gone.png" + looked);
    // The logo is reported first; the mark is not tested then.
    EXPECT_EQ(fails("mark: m.png\nlogo: l.png\n", {p("assets")}), "acme.yaml: can't find l.png" + looked);
    EXPECT_EQ(fails("mark: m.png\n", {p("assets")}), "acme.yaml: can't find m.png" + looked);
    // A folder is no picture.
    EXPECT_EQ(fails("logo: dir.png\n", {p("assets")}), "acme.yaml: can't find dir.png" + looked);
    EXPECT_EQ(fails("logo: /nowhere/l.png\n"), "acme.yaml: can't find /nowhere/l.png (looked in " + p("brands") + ")");
}

TEST_F(Kit, PicturesAndVariants) {
    put("brands/acme-logo.png");
    put("brands/acme-logo-576.png");
    put("assets/mark.png");
    put("assets/mark-96.png");
    fs::create_directories(p("brands/mark.png"));  // a folder beside the kit does not hide the asset
    put("brands/plain");
    put("brands/plain-576");
    put("abs/pic.gif");
    put("abs/pic-384.gif");
    auto b = parse("logo: acme-logo.png\nmark: mark.png\n", {p("assets")});
    EXPECT_EQ(b.path("acme-logo.png"), p("brands/acme-logo.png"));
    EXPECT_EQ(b.path("mark.png"), p("assets/mark.png"));
    // A picture found nowhere still gets a path, the one it would have beside the kit, whereas
    // sized gives an empty string when the file for that width is missing.
    EXPECT_EQ(b.path("none.png"), p("brands/none.png"));
    EXPECT_EQ(b.path(""), "");
    EXPECT_EQ(b.sized(b.Logo, 576), p("brands/acme-logo-576.png"));
    EXPECT_EQ(b.sized(b.Logo, 384), "");
    EXPECT_EQ(b.sized("", 576), "");
    EXPECT_EQ(b.markFor(96), p("assets/mark-96.png"));  // found beside the asset it belongs to
    EXPECT_EQ(b.markFor(128), p("assets/mark.png"));
    // The width goes before the extension, as in acme-logo-576.png, or at the very end when the
    // name has none.
    EXPECT_EQ(b.sized("plain", 576), p("brands/plain-576"));
    EXPECT_EQ(b.sized(p("abs/pic.gif"), 384), p("abs/pic-384.gif"));
    EXPECT_EQ(parse("name: x\n").markFor(128), "");
    auto abs = parse("logo: " + p("abs/pic.gif") + "\n");
    EXPECT_EQ(abs.path(abs.Logo), p("abs/pic.gif"));
}

// Every file of the kit there is, whichever of them a render would read.
TEST_F(Kit, EveryFileOfTheKit) {
    put("brands/logo.png");
    put("brands/logo-576.png");
    put("brands/logo-384.png");
    put("brands/logo-big.png");  // not a size
    put("brands/logo-.png");
    put("brands/logo-576.jpg");  // another picture
    fs::create_directories(p("brands/logo-1.png"));  // a folder
    put("assets/mark.png");
    put("assets/mark-128.png");
    put("brands/mark-64.png");  // beside the kit, not beside the mark it finds
    auto b = parse("logo: logo.png\nmark: mark.png\n", {p("assets")});
    std::vector<std::string> files = b.Files();
    // Sorted so that the test doesn't depend on the order Files returns. In byte order '-' comes
    // before '.', which is why logo-384.png stands ahead of logo.png in the expected list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{p("assets/mark-128.png"), p("assets/mark.png"), p("brands/acme.yaml"),
                                               p("brands/logo-384.png"), p("brands/logo-576.png"), p("brands/logo.png")}));
    EXPECT_EQ(b.File, p("brands/acme.yaml"));
    // A kit without pictures is its file.
    EXPECT_EQ(parse("name: Acme\n").Files(), std::vector<std::string>{p("brands/acme.yaml")});
}

}  // namespace
