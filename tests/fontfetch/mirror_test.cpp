/*
 * Runs fontfetch::Mirror on a catalogue of small packs and checks the zips it writes. The fixture
 * first builds each pack's release zip in a temporary folder and names that folder as the mirror,
 * so the input comes from disk. The result is read back through the project's own zipReader and
 * compared by name, method and content. The failure cases damage the release folder step by step
 * and check that an earlier zip in the target stays as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../support/fontpacks.h"
#include "fontfetch/fontfetch.h"
#include "fontfetch/zip.h"
#include "support/errors.h"

namespace {

namespace fs = std::filesystem;

// The comma runs noNetwork() for its effect while the constant is initialised; true is only there
// to be stored.
const bool kNoNetwork = (testsupport::noNetwork(), true);

// A zip read back with our reader: its entries' names and methods, and the bytes of each.
struct Read {
    // The three vectors run in parallel: index i means the same entry in each, in the order the
    // reader lists them.
    std::vector<std::string> names;
    std::vector<int> methods;
    std::vector<std::string> bytes;
};
struct FileSource : fontfetch::source {
    std::string b;
    size_t ReadAt(char* p, size_t n, int64_t off) override {
        // This test has to come first: with off past the end, the unsigned subtraction below would
        // wrap to a huge count. With 100 bytes, a read of 20 at 90 gives 10, and one at 100 gives
        // 0.
        if (off >= int64_t(b.size())) return 0;
        size_t k = std::min(n, b.size() - size_t(off));
        std::copy_n(b.data() + off, k, p);
        return k;
    }
    int64_t Transferred() override { return 0; }
};
Read readZip(const std::string& path) {
    FileSource src;
    src.b = testsupport::readFile(path);
    fontfetch::zipReader z(src, int64_t(src.b.size()));
    Read r;
    for (const auto& e : z.Entries()) {
        r.names.push_back(e.Name);
        r.methods.push_back(e.Method);
        r.bytes.push_back(z.Read(e, fontfetch::kMaxMember));
    }
    return r;
}

class MirrorTest : public ::testing::Test {
protected:
    testsupport::TempFolder tmp{"mirror-test"};
    std::vector<testsupport::TestPack> cat = testsupport::testCatalogue();
    fontfetch::Options opt;

    void SetUp() override {
        for (const auto& t : cat) testsupport::releaseZip(tmp.p("release"), t);
        opt.Mirror = tmp.p("release");
        // The folder is only named here, not created, so its mere existence later shows that
        // something was installed.
        opt.Dir = tmp.p("fonts");
    }
    // The reference points into cat and lasts as long as the fixture. An unknown script throws,
    // which fails the test.
    const testsupport::TestPack& pack(const std::string& script) const {
        for (const auto& t : cat)
            if (t.pack.Script == script) return t;
        throw std::runtime_error("no pack " + script);
    }
};

TEST_F(MirrorTest, HoldsThePacksFilesInOrder) {
    for (const auto& t : cat) {
        // None of these nested folders exists for the first pack, so Mirror has to create them.
        const std::string path = fontfetch::Mirror({}, t.pack, tmp.p("out/new/m"), opt);
        EXPECT_EQ(path, tmp.p("out/new/m/") + t.pack.ZipName());
        Read r = readZip(path);
        std::vector<std::string> want;
        for (const auto& f : t.pack.Files) want.push_back(f.Member);
        EXPECT_EQ(r.names, want) << t.pack.Name;
        EXPECT_EQ(r.names.size(), t.pack.Script == "symbols" ? 2u : 3u);
        for (size_t i = 0; i < r.names.size(); i++) {
            // Method 8 is deflate in the zip format.
            EXPECT_EQ(r.methods[i], 8);
            EXPECT_EQ(r.bytes[i], t.of(t.pack.Files[i].Name));
        }
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask keeps the setuid, setgid and sticky bits, so those must be clear as well.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(readZip(tmp.p("out/new/m/NotoSansTamil-v2.004.zip")).names.back(), "../OFL.txt");
    EXPECT_FALSE(fs::exists(opt.Dir)) << "mirroring installs nothing";
}

TEST_F(MirrorTest, AFetchFromTheMirrorInstallsTheLicence) {
    const auto& tamil = pack("tamil");
    fontfetch::Mirror({}, tamil.pack, tmp.p("m"), opt);
    fontfetch::Options from = opt;
    from.Mirror = "file://" + tmp.p("m");
    from.Offline = true;
    EXPECT_EQ(fontfetch::Fetch({}, tamil.pack, from), 0);
    EXPECT_EQ(testsupport::readFile(tmp.p("fonts/NotoSansTamil-OFL.txt")), tamil.of("NotoSansTamil-OFL.txt"));
    EXPECT_EQ(fontfetch::Check(tamil.pack, opt.Dir), fontfetch::Installed);
}

TEST_F(MirrorTest, WrittenAnewEachTime) {
    const auto& thai = pack("thai");
    const std::string path = fontfetch::Mirror({}, thai.pack, tmp.p("m"), opt);
    const std::string first = testsupport::readFile(path);
    // With other bytes under the zip's name, matching the first copy takes a real rewrite, not a
    // file left alone.
    tmp.put("m/" + thai.pack.ZipName(), "stale");
    fontfetch::Mirror({}, thai.pack, tmp.p("m"), opt);
    EXPECT_EQ(testsupport::readFile(path), first) << "the same files make the same zip";
}

TEST_F(MirrorTest, Failures) {
    const auto& hebrew = pack("hebrew");
    auto members = testsupport::releaseMembers(hebrew);
    members.erase(members.begin() + 3);  // the bold font
    testsupport::pyZip(tmp.p("release/") + hebrew.pack.ZipName(), members);
    tmp.put("m/" + hebrew.pack.ZipName(), "old");
    // Each call mirrors again from the release folder as it is at that moment, so the steps
    // between calls decide which error comes.
    auto message = [&] { return support::errorText<std::exception>([&] { fontfetch::Mirror({}, hebrew.pack, tmp.p("m"), opt); }); };
    EXPECT_EQ(message(), "noto-sans-hebrew: NotoSansHebrew/unhinted/ttf/NotoSansHebrew-Bold.ttf isn't in the release zip");
    EXPECT_EQ(tmp.read("m/" + hebrew.pack.ZipName()), "old") << "a failed mirror keeps the old zip";

    tmp.put("release/" + hebrew.pack.ZipName(), "not a zip, but long enough to be looked through");
    EXPECT_EQ(message(), "noto-sans-hebrew: zip: not a zip archive (no end of central directory)");

    fs::remove(tmp.p("release/") + hebrew.pack.ZipName());
    EXPECT_EQ(message(), "noto-sans-hebrew: the mirror folder has no NotoSansHebrew-v3.001.zip (scrivlet fonts mirror " +
                             tmp.p("release") + " fills it)");
    // "old" was put there once, before the first failure, so this covers all three.
    EXPECT_EQ(tmp.read("m/" + hebrew.pack.ZipName()), "old");
}

}  // namespace
