// Picture upload over HTTP: pictures of every kind made by Pillow, stored byte for byte under
// numbered names, the size and pixel bounds, and the assets folder beside the document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "harness.h"
#include "json/write.h"
#include "studio/server.h"
#include "support/pictures.h"
#include "support/run.h"
#include "support/usage.h"
#include "sys/file.h"

namespace {

using namespace studiotest;

// Checks how an uploaded picture gets its name, its folder and its refusal, first on the naming
// function alone and then through a running studio. The picture tests share one set of files that
// a Python script makes once for the suite, and they are skipped when that fails. An upload is
// judged by its bytes, stored in the assets folder beside the document under a free name, and
// described in the reply. The size test also weighs the studio's processor time and memory, since
// a small file can declare a huge picture.
TEST(CleanUploadName, NamesFromTheBrowser) {
    struct Case {
        // The extension is handed in and replaces the one in the name, so photo.jpeg with ".png"
        // gives photo.png. Folders are cut at either slash, and a name with nothing left becomes
        // image. For the 59 letters and " bbb", the space turns into "-", the cut at 60 leaves
        // that "-" last, and trimming it gives 59 letters.
        std::string in, ext, want;
    } cases[] = {
        {"photo.jpeg", ".png", "photo.png"},
        {"", ".png", "image.png"},
        {"---.png", ".png", "image.png"},
        {".hidden", ".gif", "image.gif"},
        {"My Photo (1).JPG", ".jpg", "my-photo-1.jpg"},
        {"mein \xc3\xbc" "ber.png", ".png", "mein-ber.png"},  // a space and an ü: one "-"
        {"\xc3\x84pfel.png", ".png", "pfel.png"},             // a run before the first kept one
        {"\xe2\x84\xaa" "elvin.bmp", ".bmp", "kelvin.bmp"},   // the Kelvin sign lower-cases to k
        {"C:\\Users\\me\\Cat.GIF", ".gif", "cat.gif"},
        {"a/b\\c/d.e.f.png", ".webp", "d.e.f.webp"},
        {"__x__.png", ".png", "x.png"},
        {"\xff" "Ab\xfe" "c.tif", ".tif", "ab-c.tif"},
        {std::string(59, 'a') + " bbb.png", ".png", std::string(59, 'a') + ".png"},  // cut at 60, trimmed
        {std::string(70, 'z') + ".png", ".png", std::string(60, 'z') + ".png"},
    };
    for (const Case& c : cases) EXPECT_EQ(studio::cleanUploadName(c.in, c.ext), c.want) << c.in;
}

// Pictures made by Pillow once for every test: one of each kind, a PNG of exactly 15 MiB, and
// one of 15 MiB that declares 30000 × 30000 pixels.
class Pictures : public StudioTest {
protected:
    Pictures() : StudioTest(kEmptyDoc) {}
    static void SetUpTestSuite() {
        // Leaving early keeps dir null, which SetUp turns into a skip.
        if (!support::havePython("PIL.Image, zlib")) return;
        dir = new support::TempDir("scrivlet-pictures");
        const support::Ran r = support::python(std::string(support::kRepeatedScansPy) + R"(
import sys, os, struct, zlib
from PIL import Image, features
d = sys.argv[1]
im = Image.new("RGB", (8, 6), (200, 30, 40))
for ext, fmt in [("png", "PNG"), ("jpg", "JPEG"), ("gif", "GIF"), ("bmp", "BMP"), ("tif", "TIFF")]:
    im.save(os.path.join(d, "a." + ext), fmt)
if features.check("webp"):
    im.save(os.path.join(d, "a.webp"), "WEBP")
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def padded(head, size):
    # A private chunk before IEND brings the file to size bytes.
    end = chunk(b"IEND", b"")
    pad = size - len(head) - len(end) - 12
    return head + chunk(b"prVt", b"\0" * pad) + end
small = open(os.path.join(d, "a.png"), "rb").read()
iend = small.rindex(b"IEND") - 4
open(os.path.join(d, "big.png"), "wb").write(padded(small[:iend], 15 * 1024 * 1024))
sig = b"\x89PNG\r\n\x1a\n"
ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 0, 0, 0, 0))
idat = chunk(b"IDAT", zlib.compress(b"\0" * 30001 * 4))
open(os.path.join(d, "huge.png"), "wb").write(padded(sig + ihdr + idat, 15 * 1024 * 1024))
# 2000 x 2000: the most pixels a picture is read whole at.
Image.radial_gradient("L").resize((2000, 2000)).convert("RGB").save(os.path.join(d, "photo.png"))
# 9400 x 9400 in colour with alpha: a third of a megabyte, 353 MB of pixels.
co = zlib.compressobj(9)
row = b"\0" + b"\xc8\x1e\x3c\xff" * 9400
idat = chunk(b"IDAT", b"".join(co.compress(row) for _ in range(9400)) + co.flush())
ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 9400, 9400, 8, 6, 0, 0, 0))
open(os.path.join(d, "bomb.png"), "wb").write(sig + ihdr + idat + chunk(b"IEND", b""))
# 1 x 89,000,000 grey: no width prints it, and its rows take seconds to decode.
co = zlib.compressobj(9)
rows = b"\0\x80" * 1000000
idat = chunk(b"IDAT", b"".join(co.compress(rows) for _ in range(89)) + co.flush())
ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 89000000, 8, 0, 0, 0, 0))
open(os.path.join(d, "tall.png"), "wb").write(sig + ihdr + idat + chunk(b"IEND", b""))
# 490 scans: under the cap of scans, and 14 s of decoding.
open(os.path.join(d, "scans.jpg"), "wb").write(repeatedScans(6800, 490))
print("ok")
)",
                                               {dir->p()});
        // The script prints ok as its last step, so a failure anywhere in it ends here. The folder
        // is dropped and dir is null again, so no test runs on half a set of pictures.
        if (r.out != "ok\n") {
            delete dir;
            dir = nullptr;
        }
    }
    static void TearDownTestSuite() {
        // When no pictures were made dir is null, and deleting a null pointer does nothing.
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // The skip returns from SetUp at once, so the base class's SetUp doesn't run for a skipped
        // test.
        if (dir == nullptr) GTEST_SKIP() << "Pillow is not there to make the pictures";
        StudioTest::SetUp();
    }
    static std::string picture(const std::string& name) { return dir->read(name); }
    // A null file sends no X-Studio-File header, while an empty string sends the header with an
    // empty value. The two are different cases: the start file and an untitled document.
    Reply upload(const std::string& bytes, const std::string& query, const std::string* file = nullptr) const {
        std::vector<std::pair<std::string, std::string>> extra;
        if (file != nullptr) extra.emplace_back("X-Studio-File", *file);
        return s.call("POST", "/api/upload" + query, bytes, extra);
    }
    // Pillow's view of a stored file: its format and size.
    static std::string pillow(const std::string& path) {
        // Image.open reads little more than the header, so im.load() is needed to make Pillow
        // decode the pixels and fail on a damaged file.
        return support::python("import sys; from PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
                               "print(im.format, im.size[0], im.size[1])",
                               {path})
            .out;
    }
    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite, and only read by
    // the tests in between.
    static support::TempDir* dir;
};
support::TempDir* Pictures::dir = nullptr;

TEST_F(Pictures, EveryKindStoredByteForByte) {
    struct Case {
        // The stored extension follows the bytes and not the name sent: PNG data called photo.jpeg
        // becomes photo.png, and scan.tiff becomes scan.tif. With no query the name is image. The
        // third name decodes to C:\pics\anim.gif and loses its folders.
        std::string fixture, query, stored, pillow;
    } cases[] = {
        {"a.png", "?name=photo.jpeg", "photo.png", "PNG 8 6\n"},
        {"a.jpg", "?name=My%20Photo%20(1).JPG", "my-photo-1.jpg", "JPEG 8 6\n"},
        {"a.gif", "?name=C%3A%5Cpics%5Canim.gif", "anim.gif", "GIF 8 6\n"},
        {"a.bmp", "", "image.bmp", "BMP 8 6\n"},
        {"a.tif", "?name=scan.tiff", "scan.tif", "TIFF 8 6\n"},
        {"a.webp", "?name=web.webp", "web.webp", "WEBP 8 6\n"},
    };
    for (const Case& c : cases) {
        const std::string bytes = picture(c.fixture);
        if (bytes.empty()) continue;  // this Pillow writes no WebP
        const Reply r = upload(bytes, c.query);
        ASSERT_EQ(r.status, 200) << c.fixture << ": " << r.body;
        const json::Value v = r.json();
        EXPECT_EQ(str(v, "name"), c.stored);
        // The src is relative to the document, ready to be written into it, while file is the
        // absolute path.
        EXPECT_EQ(str(v, "src"), "assets/" + c.stored);
        EXPECT_EQ(str(v, "file"), h.p("work/assets/" + c.stored));
        EXPECT_EQ(h.t.read("work/assets/" + c.stored), bytes) << c.fixture;
        EXPECT_EQ(pillow(h.p("work/assets/" + c.stored)), c.pillow) << c.fixture;
        struct stat st;
        ASSERT_EQ(::stat(h.p("work/assets/" + c.stored).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

TEST_F(Pictures, NumberedNamesNeverReplace) {
    // Number 2 is taken before the first upload, so the names run photo, photo-3, photo-4.
    h.put("work/assets/photo-2.png", "someone else's");
    const std::string png = picture("a.png");
    for (const char* want : {"photo.png", "photo-3.png", "photo-4.png"}) {
        const Reply r = upload(png, "?name=photo.jpeg");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(str(r.json(), "name"), want);
    }
    EXPECT_EQ(h.t.read("work/assets/photo-2.png"), "someone else's");
    // Together with 2, 3 and 4 this takes every number up to 999. The next upload is then refused
    // and does not go on to 1000.
    for (int n = 5; n <= 999; ++n) h.put("work/assets/photo-" + std::to_string(n) + ".png", "");
    const Reply full = upload(png, "?name=photo.png");
    EXPECT_EQ(full.status, 400);
    EXPECT_EQ(str(full.json(), "error"), h.p("work/assets") + " has too many pictures called photo.png");
    EXPECT_EQ(h.t.read("work/assets/photo.png"), png);
}

TEST_F(Pictures, SizeKindAndPixelBounds) {
    const std::string big = picture("big.png"), huge = picture("huge.png");
    // 15 × 1024 × 1024 bytes is exactly the limit, and a file of that size is still kept. The
    // first case below adds one byte and gets 413.
    ASSERT_EQ(big.size(), std::size_t(15728640));
    ASSERT_EQ(huge.size(), std::size_t(15728640));
    const Reply ok = upload(big, "?name=big.png");
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(h.t.read("work/assets/big.png"), big);

    std::string png = picture("a.png");
    struct Case {
        // The RIFF case passes its length of 16 because the text holds zero bytes; without it the
        // string would end after the first four letters.
        std::string name, bytes;
        int status;
        // Compared as a prefix, since some messages go on with a reason that isn't spelled out
        // here.
        std::string error;
    } cases[] = {
        {"one byte over", big + "x", 413, "that picture is over 15 MB; make it smaller and try again"},
        {"text", "version: 1\n", 415,
         "that isn't a picture scrivlet can print; use a PNG, JPEG, GIF, BMP, TIFF or WebP file"},
        {"RIFF without WEBP", std::string("RIFF\0\0\0\0WAVEfmt ", 16), 415,
         "that isn't a picture scrivlet can print; use a PNG, JPEG, GIF, BMP, TIFF or WebP file"},
        {"a PNG cut short", png.substr(0, png.size() / 2), 415, "that picture can't be read: "},
        {"30000 x 30000 pixels", huge, 415, "that picture can't be read: "},
        // Refused as a render refuses them, from what they say before their pixels: no width
        // prints the first, and the second's scans would cost more work than a render may do.
        {"a 1 x 89,000,000 PNG", picture("tall.png"), 415,
         "that picture can't be read: the picture would be 89000000 dots tall even one dot wide; a picture prints at "
         "most 20000 dots tall"},
        {"a progressive JPEG of 490 scans", picture("scans.jpg"), 415,
         "that picture can't be read: it is more work to decode than a receipt may take; save it smaller, or as a "
         "baseline (not progressive) JPEG"},
    };
    // What a request costs the studio, as its processor time counts it.
    auto costOf = [&](const std::function<void()>& request) {
        // The studio is a process of its own, so the usage is read by its pid and the test's own
        // work is not counted.
        const support::Usage before = support::usageOf(s.pid);
        request();
        support::Usage after = support::usageOf(s.pid);
        EXPECT_TRUE(before.ok && after.ok);
        // Processor time adds up over the life of the process, so the earlier reading is taken
        // away. The other fields stay as they were after the request.
        after.cpuSeconds -= before.cpuSeconds;
        return after;
    };
    // The reference: the dearest picture that is kept, the largest file there may be, read whole.
    auto reference = [&] {
        return costOf([&] {
            const Reply r = upload(big, "?name=reference.png");
            EXPECT_EQ(r.status, 200) << r.body;
            // Removed by the name in the reply, so that repeated runs don't pile up numbered
            // copies. The test process does the removing, so it adds nothing to the studio's time.
            std::filesystem::remove(h.p("work/assets/" + str(r.json(), "name")));
        });
    };
    // Each is refused from what it says about itself: the studio spends on it no more than on
    // an ordinary picture, and never holds the pixels.
    for (const Case& c : cases) {
        Reply r;
        // The closure sets r by reference, so the checks below look at the reply of its latest
        // run.
        const support::Weighed w = support::Weigh([&] { return costOf([&] { r = upload(c.bytes, "?name=x.png"); }); },
                                                  reference, 4);
        // Costs are not held to the bound in a sanitized build. The status and the message are
        // checked in every build.
        if (!support::kSanitized) {
            EXPECT_TRUE(w.within()) << c.name << ": " << w.describe();
        }
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_TRUE(str(r.json(), "error").starts_with(c.error)) << c.name << ": " << r.body;
    }
    // A picture of many pixels in a small file is read at the size it prints, and kept: every row
    // is still decoded, some times the work of a picture read whole.
    const std::string bomb = picture("bomb.png"), photo = picture("photo.png");
    // Under 1 MiB, so the limit on file size can't stop it, though its pixels come to 9400 × 9400
    // × 4 = 353,440,000 bytes.
    ASSERT_LT(bomb.size(), std::size_t(1) << 20);
    Reply kept;
    const support::Weighed w = support::Weigh(
        [&] {
            // Clears the copy of an earlier run. Otherwise the next one would be stored as
            // bomb-2.png and the check of bomb.png below would not see it. On the first run there
            // is nothing to remove, which is no error.
            std::filesystem::remove(h.p("work/assets/bomb.png"));
            return costOf([&] { kept = upload(bomb, "?name=bomb.png"); });
        },
        [&] {
            return costOf([&] {
                const Reply r = upload(photo, "?name=photo.png");
                EXPECT_EQ(r.status, 200) << r.body;
                std::filesystem::remove(h.p("work/assets/" + str(r.json(), "name")));
            });
        },
        12);
    if (!support::kSanitized) {
        EXPECT_TRUE(w.within()) << w.describe();
    }
    EXPECT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(h.t.read("work/assets/bomb.png"), bomb);
    if (!support::kSanitized) {
        // 200 << 20 is 209,715,200 bytes, well below the 353,440,000 that the pixels of bomb.png
        // would fill, so holding them all at once would break this bound.
        EXPECT_LT(support::usageOf(s.pid).peakBytes, int64_t(200) << 20);
    }
    // All the refused uploads used the name x.png, so this one check covers them all.
    EXPECT_FALSE(h.t.exists("work/assets/x.png"));
}

TEST_F(Pictures, AssetsBesideTheDocument) {
    const std::string png = picture("a.png");
    h.put("work/outside-target/keep", "");
    h.put("elsewhere/keep", "");
    struct Case {
        std::string name;
        // Kept as a function so that it runs just before its own upload. The links need folders
        // that are only made after this table is built.
        std::function<void()> setup;
        std::string file;  // "-": no header (the start file)
        int status;
        // Left empty for a failure whose message isn't checked.
        std::string stored;  // below work/, or the error
    } cases[] = {
        {"start file", [] {}, "-", 200, "assets/p.png"},
        {"untitled", [] {}, "", 200, "assets/p-2.png"},
        {"in a subfolder", [] {}, "sub/doc.yaml", 200, "sub/assets/p.png"},
        {"in a new subfolder", [] {}, "new/deeper/doc.yaml", 200, "new/deeper/assets/p.png"},
        {"assets a link inside", [&] { ::symlink("../pics", h.p("work/in/assets").c_str()); }, "in/doc.yaml", 200,
         "pics/p.png"},
        {"assets a link outside", [&] { ::symlink(h.p("elsewhere").c_str(), h.p("work/out/assets").c_str()); },
         "out/doc.yaml", 403, "out/assets leads outside the studio's folder"},
        {"assets a file", [&] { h.put("work/f/assets", "x"); }, "f/doc.yaml", 400, ""},
    };
    h.t.mkdir("work/in");
    h.t.mkdir("work/pics");
    h.t.mkdir("work/out");
    // The cases share one home and their order matters: the start file's upload takes
    // assets/p.png, so the untitled document, which uses the same folder, gets p-2.png.
    for (const Case& c : cases) {
        c.setup();
        // A null pointer can't be stored in the table's string, so "-" stands for it and picks the
        // call without a header.
        const Reply r = c.file == "-" ? upload(png, "?name=p.png") : upload(png, "?name=p.png", &c.file);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status == 200) {
            EXPECT_EQ(h.t.read("work/" + c.stored), png) << c.name;
            // The src goes through assets even when that is a link: the picture stored in
            // pics/p.png is still named assets/p.png.
            EXPECT_EQ(str(r.json(), "src"), "assets/" + str(r.json(), "name")) << c.name;
        } else if (!c.stored.empty()) {
            EXPECT_EQ(str(r.json(), "error"), c.stored) << c.name;
        }
    }
    // Only the keep file is there, so nothing was written through the link before the refusal.
    EXPECT_EQ(sys::ReadDir(h.p("elsewhere")).size(), 1u);
}

TEST_F(Pictures, StartFileAssetsMayNotLeadOut) {
    // The start file's folder is taken as it is, but a link named assets beside it is not.
    Home h2;
    h2.put("outside/keep", "");
    h2.put("work/doc.yaml", "version: 1\n");
    ASSERT_EQ(::symlink(h2.p("outside").c_str(), h2.p("work/assets").c_str()), 0);
    // Started on doc.yaml, so uploads sent without a header belong beside that file, where the
    // link already is.
    Studio s2 = h2.start({"studio", "doc.yaml", "--no-open"});
    const Reply r = s2.call("POST", "/api/upload?name=p.png", picture("a.png"));
    EXPECT_EQ(r.status, 403) << r.body;
    // The folder is named from the studio's own folder: just assets here, and out/assets for the
    // document in a subfolder above.
    EXPECT_EQ(str(r.json(), "error"), "assets leads outside the studio's folder");
    EXPECT_EQ(sys::ReadDir(h2.p("outside")).size(), 1u);
    // A link that stays inside is followed.
    ASSERT_EQ(::unlink(h2.p("work/assets").c_str()), 0);
    h2.t.mkdir("work/pictures");
    ASSERT_EQ(::symlink("pictures", h2.p("work/assets").c_str()), 0);
    // The same studio that answered 403 now answers 200, so the link is looked at again for each
    // upload and not only at the start.
    EXPECT_EQ(s2.call("POST", "/api/upload?name=p.png", picture("a.png")).status, 200);
    // Read from the link's target, which shows that the link was followed and not replaced by a
    // folder.
    EXPECT_EQ(h2.t.read("work/pictures/p.png"), picture("a.png"));
}

}  // namespace
