// The page's files from a checkout on disk (SCRIVLET_STUDIO_ASSETS): what changes there shows
// on the next request, with no rebuild, and nothing outside the folder is served.
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

using studiotest::Home;
using studiotest::Reply;
using studiotest::Studio;

// A studio whose page files come from a copy of this checkout's assets/studio and its
// bundling script, laid out as in a checkout: checkout/assets/studio, checkout/tools.
class PageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path src = SCRIVLET_SOURCE_DIR;
        fs::create_directories(h.p("checkout/tools"));
        fs::create_directories(h.p("checkout/assets"));
        fs::copy(src / "assets/studio", h.p("checkout/assets/studio"), fs::copy_options::recursive);
        fs::copy(src / "tools/bundle-studio-js", h.p("checkout/tools/bundle-studio-js"));
        dir = h.p("checkout/assets/studio");
        h.extraEnv = {"SCRIVLET_STUDIO_ASSETS=" + dir};
        h.put("work/doc.yaml", "version: 1\nblocks: []\n");
        s = h.start({"studio", "doc.yaml", "--no-open"});
        ASSERT_GT(s.port, 0);
    }
    Reply get(const std::string& target) const { return s.call("GET", target); }

    Home h;
    Studio s;
    std::string dir;
};

TEST_F(PageFiles, SaysWhereTheFilesComeFrom) {
    EXPECT_NE(s.err().find("  page files: from " + dir +
                           " (SCRIVLET_STUDIO_ASSETS), studio.js bundled on every request\n"),
              std::string::npos)
        << s.err();
}

TEST_F(PageFiles, ServesTheFolderAsItIsNow) {
    const Reply before = get("/studio.css");
    ASSERT_EQ(before.status, 200);
    EXPECT_EQ(before.body, h.t.read("checkout/assets/studio/studio.css"));
    EXPECT_EQ(before.header("Content-Type"), "text/css; charset=utf-8");

    h.put("checkout/assets/studio/studio.css", "body { color: teal; }\n");
    EXPECT_EQ(get("/studio.css").body, "body { color: teal; }\n");

    // A file the embedded page lacks is served too: the folder is the page now.
    h.put("checkout/assets/studio/new-mark.svg", "<svg/>");
    const Reply svg = get("/new-mark.svg");
    EXPECT_EQ(svg.status, 200);
    EXPECT_EQ(svg.body, "<svg/>");
    EXPECT_EQ(svg.header("Content-Type"), "image/svg+xml");

    // The page itself, its token and version filled in as ever.
    std::string html = h.t.read("checkout/assets/studio/index.html");
    const std::size_t title = html.find("<title>");
    ASSERT_NE(title, std::string::npos);
    html.insert(title, "<meta name=\"from-disk\" content=\"yes\">");
    h.put("checkout/assets/studio/index.html", html);
    const Reply page = get("/?token=" + s.token);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<meta name=\"from-disk\" content=\"yes\">"), std::string::npos);
    EXPECT_NE(page.body.find(s.token), std::string::npos);
    EXPECT_EQ(page.body.find("{{TOKEN}}"), std::string::npos);
}

TEST_F(PageFiles, BundlesTheScriptOnEveryRequest) {
    // Unchanged sources give the very bytes the build embedded.
    Home plain;
    plain.put("work/doc.yaml", "version: 1\nblocks: []\n");
    const Studio embedded = plain.start({"studio", "doc.yaml", "--no-open"});
    const Reply built = embedded.call("GET", "/studio.js");
    ASSERT_EQ(built.status, 200);
    const Reply first = get("/studio.js");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(first.body, built.body);

    const std::string address = h.t.read("checkout/assets/studio/js/address.js");
    const std::string key = "\"scrivlet-import:\"";
    const std::size_t at = address.find(key);
    ASSERT_NE(at, std::string::npos);
    h.put("checkout/assets/studio/js/address.js",
          address.substr(0, at) + "\"scrivlet-import-changed:\"" + address.substr(at + key.size()));
    const Reply changed = get("/studio.js");
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.body.find("\"scrivlet-import-changed:\""), std::string::npos);
    EXPECT_EQ(changed.body.find(key), std::string::npos);
}

TEST_F(PageFiles, AFailedBundleOrAMissingFileIs500WithTheReason) {
    h.put("checkout/assets/studio/js/boot.js", "boot(;\n");
    const Reply broken = get("/studio.js");
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.header("Content-Type"), "text/plain; charset=utf-8");
    // esbuild's own report: the file, the line and what it expected.
    EXPECT_NE(broken.body.find("boot.js:1:"), std::string::npos) << broken.body;
    EXPECT_NE(broken.body.find("failed:\n"), std::string::npos) << broken.body;
    EXPECT_NE(s.err().find("scrivlet studio: " + broken.body), std::string::npos) << s.err();

    fs::remove(h.p("checkout/assets/studio/studio.css"));
    const Reply missing = get("/studio.css");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body, "SCRIVLET_STUDIO_ASSETS: " + dir + "/studio.css is not a file\n");
    EXPECT_NE(s.err().find("scrivlet studio: " + missing.body), std::string::npos) << s.err();

    // A name neither the folder nor the page has is the usual 404.
    const Reply none = get("/nothing.png");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, "404 page not found\n");
}

TEST_F(PageFiles, NothingOutsideTheFolder) {
    h.put("checkout/assets/secret.txt", "not for the page\n");
    ASSERT_EQ(::symlink("../secret.txt", h.p("checkout/assets/studio/leak.txt").c_str()), 0);
    ASSERT_EQ(::symlink(h.p("checkout/assets").c_str(), h.p("checkout/assets/studio/up").c_str()), 0);
    for (const std::string target : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/js/../../secret.txt",
                                     "/leak.txt", "/up/secret.txt", "//etc/passwd", "/js"}) {
        const Reply r = get(target);
        EXPECT_NE(r.status, 200) << target;
        EXPECT_EQ(r.body.find("not for the page"), std::string::npos) << target;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << target;
    }
    EXPECT_EQ(get("/leak.txt").status, 404);
}

}  // namespace
