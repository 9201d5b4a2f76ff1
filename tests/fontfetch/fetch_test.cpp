/*
 * Tests installing a font pack from end to end: digests, the state of an install folder, and
 * fetching from a release zip over HTTP or from a local folder. CheckTest writes small files and
 * asks Check what it makes of them. FetchTest serves a generated zip from a server in the test,
 * runs Fetch, then looks at the error text, the folder listing and the requests the server logged.
 * Tests make the server misbehave through server.fault, or replace the zip it serves. Files are
 * taken in pack order and the first failure ends a fetch, so what is left in the folder shows how
 * far it came.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../support/fontpacks.h"
#include "../support/wait.h"
#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"
#include "fontfetch/zip.h"
#include "support/errors.h"
#include "support/temp.h"
#include "sys/path.h"
#include "text/error.h"

namespace {

namespace fs = std::filesystem;
using fontfetch::State;

// Published SHA-256 values, which tie sum to the standard and to lower-case hex; comparing sum
// with itself would not show a wrong algorithm.
TEST(Sum, KnownDigests) {
    EXPECT_EQ(fontfetch::sum(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fontfetch::sum("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The explicit length keeps the zero byte and the b. Built from the bare literal, the view
    // would end at the zero and hash "a" alone.
    EXPECT_EQ(fontfetch::sum(std::string_view("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

// Gives each test its own temporary folder and a pack whose right contents can be written on
// demand. Nothing is fetched here: put() makes the files and Check judges them.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A pack of three small files whose digests the test knows.
        pack.Name = "test-pack";
        pack.Script = "test";
        pack.Family = "Test";
        // The name also serves as the member path, which Check has no need of here. Size is 0, so
        // the digest decides whether a file is right.
        for (const auto& [name, bold] : {std::pair{"Test-Regular.ttf", false}, {"Test-Bold.ttf", true},
                                         {"Test-OFL.txt", false}})
            pack.Files.push_back({name, name, 0, fontfetch::sum(good(name)), bold});
    }
    // The content depends on the name, so one file's bytes under another's name count as wrong.
    static std::string good(const std::string& name) { return "the bytes of " + name; }
    // Replaces what is there. The stream is a temporary and closes at the end of the statement, so
    // the bytes are in the file before Check reads it.
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }

    support::TempDir tmp{"fontfetch-test"};
    // Initialised from tmp, so it must stay declared after it.
    std::string dir = tmp.root;
    fontfetch::Pack pack;
};

// All three files right is Installed, and no regular file under any of the names is NotInstalled;
// every other mix is Damaged. A folder or a dangling link counts as absent: "ddd" is NotInstalled,
// while "dgg" is Damaged because of its two good neighbours.
TEST_F(CheckTest, States) {
    // What each file is: g good, b wrong bytes, - absent, d a folder, l a dangling link.
    struct Row {
        const char* files;  // regular, bold, licence
        State want;
    };
    const Row rows[] = {
        {"---", fontfetch::NotInstalled},
        {"ggg", fontfetch::Installed},
        {"gg-", fontfetch::Damaged},
        {"--g", fontfetch::Damaged},
        {"b--", fontfetch::Damaged},
        {"--b", fontfetch::Damaged},
        {"gbg", fontfetch::Damaged},
        {"dgg", fontfetch::Damaged},
        {"ddd", fontfetch::NotInstalled},
        {"lll", fontfetch::NotInstalled},
        {"lgg", fontfetch::Damaged},
    };
    // The folder is made anew for each row, since a leftover link or folder would get in the way
    // of the next row's files.
    for (const Row& r : rows) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (size_t i = 0; i < 3; i++) {
            const std::string& name = pack.Files[i].Name;
            // '-' has no case, so that file is simply not made. The i-th letter belongs to
            // pack.Files[i], whose order SetUp fixes.
            switch (r.files[i]) {
                case 'g': put(name, good(name)); break;
                case 'b': put(name, good(name) + "!"); break;
                case 'd': fs::create_directory(dir + "/" + name); break;
                case 'l': fs::create_symlink(dir + "/nowhere", dir + "/" + name); break;
            }
        }
        EXPECT_EQ(fontfetch::Check(pack, dir), r.want) << r.files;
    }
}

// A folder that does not exist is an ordinary answer, not an error.
TEST_F(CheckTest, FolderMissing) {
    EXPECT_EQ(fontfetch::Check(pack, dir + "/not/there"), fontfetch::NotInstalled);
}

// The file is one byte over 64 MiB, 67108865 bytes. It exists, so the answer is Damaged, not
// NotInstalled, and Check does not throw for it.
TEST_F(CheckTest, FileTooLargeToBeTheFont) {
    put("Test-Regular.ttf", "");
    // Sparse, so the test writes nothing; past the reader's cap it cannot be the font.
    fs::resize_file(dir + "/Test-Regular.ttf", (uintmax_t(64) << 20) + 1);
    EXPECT_EQ(fontfetch::Check(pack, dir), fontfetch::Damaged);
}

// Check reports damage without repairing it: afterwards the folder still holds one file with the
// same wrong bytes, and no temporary file beside it.
TEST_F(CheckTest, NeverWrites) {
    put("Test-Regular.ttf", "wrong");
    EXPECT_EQ(fontfetch::Check(pack, dir), fontfetch::Damaged);
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) n++;
    EXPECT_EQ(n, 1u);
    std::ifstream in(dir + "/Test-Regular.ttf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "wrong");
}

// A catalogue pack installed from files whose digests the catalogue does not list is damaged.
TEST_F(CheckTest, CataloguePackWithOtherBytes) {
    // With the folder empty the pack is NotInstalled; one wrong file is enough for Damaged, though
    // the other two are still absent.
    const fontfetch::Pack hebrew = fontfetch::Find("hebrew").at(0);
    EXPECT_EQ(fontfetch::Check(hebrew, dir), fontfetch::NotInstalled);
    put("NotoSansHebrew-Regular.ttf", "not the font");
    EXPECT_EQ(fontfetch::Check(hebrew, dir), fontfetch::Damaged);
}

// ---- fetching

using namespace std::chrono_literals;
using testsupport::TestPack;

// The comma expression exists for its side effect: noNetwork() runs while the program's globals
// are initialised, ahead of the tests. The value itself is not used.
const bool kNoNetwork = (testsupport::noNetwork(), true);

using support::errorText;

// Inode and mode, the two things the tests compare. Both stay zero if stat fails, so a missing
// file cannot pass a check for mode 0600.
struct Stat {
    ino_t ino = 0;
    unsigned mode = 0;
};
Stat statOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600.
    return {st.st_ino, unsigned(st.st_mode & 07777)};
}

// Sorted because a directory is read in no fixed order. With the error code a missing folder gives
// an empty list instead of throwing, so "empty" here means either no files or no folder. Names
// with a leading dot are included, which is how leftover temporary files show up.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A test pack, its release zip on a mirror server that honours ranges, and an install folder.
class FetchTest : public ::testing::Test {
protected:
    // The order of these members matters: zipDir is built from tmp and server from zipDir. They
    // are destroyed in reverse, so the server goes before the folder it serves.
    testsupport::TempFolder tmp{"fetch-test"};
    TestPack t{"noto-sans-test", "test", "NotoSansTest"};
    std::string zipDir = tmp.p("served");
    testsupport::FolderServer server{zipDir};
    fontfetch::Options opt;

    void SetUp() override {
        testsupport::releaseZip(zipDir, t);
        // Three levels deep and not created, so that a fetch has to make the parents itself.
        opt.Dir = tmp.p("fonts/nested/dir");
        opt.Mirror = server.base();
    }
    std::string installed(const std::string& name) const { return opt.Dir + "/" + name; }
    // Spells out the folder relative to tmp, so it must be kept equal to opt.Dir in SetUp.
    void install(const std::string& name, const std::string& bytes) const { tmp.put("fonts/nested/dir/" + name, bytes); }
    void installAll() const {
        for (const auto& [name, bytes] : t.bytes) install(name, bytes);
    }
    // Replaces the served zip with one of these members.
    void serve(const std::vector<testsupport::ZipMember>& members) const {
        testsupport::pyZip(zipDir + "/" + t.pack.ZipName(), members);
    }
    // The three names in pack order, regular, bold, licence. Sorted as listing() returns them they
    // are bold, licence, regular.
    std::string reg() const { return "NotoSansTest-Regular.ttf"; }
    std::string bold() const { return "NotoSansTest-Bold.ttf"; }
    std::string lic() const { return "NotoSansTest-OFL.txt"; }
};

TEST_F(FetchTest, InstallsFromAMirrorServer) {
    EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::NotInstalled);
    // Starts at -1, a value no count can have, to show that Fetch really writes it.
    int64_t moved = -1;
    int64_t n = fontfetch::Fetch({}, t.pack, opt, &moved);
    EXPECT_EQ(n, moved);
    EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::Installed);
    for (const auto& [name, bytes] : t.bytes) {
        EXPECT_EQ(testsupport::readFile(installed(name)), bytes) << name;
        EXPECT_EQ(statOf(installed(name)).mode, 0600u) << name;
    }
    EXPECT_EQ(listing(opt.Dir), (std::vector<std::string>{bold(), lic(), reg()}));
    EXPECT_TRUE(fs::is_directory(tmp.p("fonts/nested")));

    // The zip came by ranges, from the flat layout of a mirror, and the count is what came.
    auto log = server.requests();
    // At least the opening request for bytes=0-0 and one request for a chunk.
    ASSERT_GE(log.size(), 2u);
    int64_t zipSize = int64_t(fs::file_size(zipDir + "/" + t.pack.ZipName()));
    int64_t chunks = 0;
    for (const auto& r : log) {
        EXPECT_EQ(r.target, "/NotoSansTest-v1.001.zip");
        long long a, b;
        ASSERT_TRUE(testsupport::parseRange(r.header("Range"), a, b)) << r.header("Range");
        // Both ends of a range are inclusive, so bytes=0-99 is 100 bytes, hence the + 1. The
        // opening request is left out and counted as its single byte below.
        if (r.header("Range") != "bytes=0-0") chunks += b - a + 1;
    }
    EXPECT_EQ(n, 1 + chunks);
    // Chunks that overlapped or were fetched twice could add up to more than the zip.
    EXPECT_LE(chunks, zipSize);
}

// The installed files are checked before the mirror is looked at, so even an offline run without a
// mirror, or a mirror folder that is not there, succeeds with 0 bytes.
TEST_F(FetchTest, NothingOpenedWhenAllIsGood) {
    installAll();
    struct Row {
        const char* name;
        std::string mirror;
        bool offline;
    };
    const Row rows[] = {
        {"server", server.base(), false},
        {"offline", "", true},
        {"offline with a server", server.base(), true},
        {"mirror folder without the zip", tmp.p("empty"), false},
    };
    for (const Row& r : rows) {
        opt.Mirror = r.mirror;
        opt.Offline = r.offline;
        int64_t moved = -1;
        EXPECT_EQ(fontfetch::Fetch({}, t.pack, opt, &moved), 0) << r.name;
        EXPECT_EQ(moved, 0) << r.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetchTest, OnlyTheDamagedFileIsRewritten) {
    installAll();
    install(bold(), "damaged");
    EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::Damaged);
    // Taken before the fetch. A file that is written again is a new file renamed into place and
    // would have another inode, so equal inodes mean it was left alone, which equal bytes would
    // not prove.
    Stat regBefore = statOf(installed(reg())), licBefore = statOf(installed(lic()));
    fontfetch::Fetch({}, t.pack, opt);
    EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::Installed);
    EXPECT_EQ(statOf(installed(reg())).ino, regBefore.ino);
    EXPECT_EQ(statOf(installed(lic())).ino, licBefore.ino);
    EXPECT_EQ(testsupport::readFile(installed(bold())), t.of(bold()));
}

// Files are installed one at a time, so a failure at the second leaves the first in place and the
// pack Damaged, not rolled back.
TEST_F(FetchTest, SecondMemberMissing) {
    auto members = testsupport::releaseMembers(t);
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const testsupport::ZipMember& m) { return m.name.ends_with("-Bold.ttf"); }),
                  members.end());
    serve(members);
    int64_t moved = -1;
    EXPECT_EQ(errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt, &moved); }),
              "noto-sans-test: NotoSansTest/unhinted/ttf/NotoSansTest-Bold.ttf isn't in the release zip");
    EXPECT_GT(moved, 0) << "the count comes back on failure too";
    EXPECT_EQ(listing(opt.Dir), std::vector<std::string>{reg()}) << "the licence after it is not attempted";
    EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::Damaged);
}

// "tampered" has 8 letters and replaces the last 8 bytes, so the size still fits and the digest is
// what rejects the file. The new bytes are checked before the old copy is touched.
TEST_F(FetchTest, MismatchKeepsTheOldCopy) {
    // Of the font's own size, its last bytes changed.
    const std::string tampered = t.of(reg()).substr(0, t.of(reg()).size() - 8) + "tampered";
    auto members = testsupport::releaseMembers(t);
    for (auto& m : members)
        if (m.name.ends_with("-Regular.ttf")) m.bytes = tampered;
    serve(members);
    install(reg(), "old copy");
    // Messages show the first 12 hex digits of a digest.
    const std::string got = fontfetch::sum(tampered).substr(0, 12);
    EXPECT_EQ(errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); }),
              "noto-sans-test: NotoSansTest-Regular.ttf: checksum mismatch (got " + got + ", want " +
                  t.pack.Files[0].SHA256.substr(0, 12) + "); nothing was installed for it");
    EXPECT_EQ(testsupport::readFile(installed(reg())), "old copy");
    // The bold font and the licence in this zip are good, yet absent: the fetch stopped at the
    // first mismatch.
    EXPECT_EQ(listing(opt.Dir), std::vector<std::string>{reg()});
}

TEST_F(FetchTest, FailedRenameLeavesNoTemporaryFile) {
    // A non-empty folder under the font's name: the rename over it fails.
    install(reg() + "/keep", "x");
    std::string err = errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); });
    EXPECT_NE(err.find("rename"), std::string::npos) << err;
    // New content is first written under a name starting with ".fetch-", which has to be removed
    // again when the rename fails.
    for (const std::string& f : listing(opt.Dir)) EXPECT_FALSE(f.starts_with(".fetch-")) << f;
    EXPECT_EQ(listing(opt.Dir), std::vector<std::string>{reg()});
}

// Each row replaces the served zip with a bad one and expects a particular refusal, with nothing
// written to the folder. The three oversized zips get the same message, although they pass the
// limit in different ways.
TEST_F(FetchTest, HostileZipsInstallNothing) {
    // Read before the first row runs, because the rows overwrite this file and some derive their
    // zip from the good one.
    const std::string good = testsupport::readFile(zipDir + "/" + t.pack.ZipName());
    const std::string zipPath = zipDir + "/" + t.pack.ZipName();
    struct Row {
        const char* name;
        std::function<void()> make;
        const char* want;
    };
    // A zip is opened from the end record at its tail. Half a zip has lost that record, so it gets
    // the same error as an HTML page.
    const Row rows[] = {
        {"truncated", [&] { tmp.put("served/" + t.pack.ZipName(), good.substr(0, good.size() / 2)); },
         "noto-sans-test: NotoSansTest-v1.001.zip isn't a readable zip: zip: not a zip archive"},
        {"not a zip", [&] { tmp.put("served/" + t.pack.ZipName(), "<html>rate limited</html>"); },
         "noto-sans-test: NotoSansTest-v1.001.zip isn't a readable zip: zip: not a zip archive"},
        {"a bomb for a font",
         [&] {
             // 100 MiB of zeros that deflate to a small file: the size of the download gives no
             // hint, the inflated size does.
             testsupport::Ran r = testsupport::python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr('NotoSansTest/unhinted/ttf/NotoSansTest-Regular.ttf', bytes(100 << 20))
)",
                                                      {zipPath});
             ASSERT_EQ(r.status, 0);
         },
         "noto-sans-test: NotoSansTest-Regular.ttf: the release zip's copy is larger than the 150000 bytes it should "
         "have; nothing was installed for it"},
        {"a bomb whose directory calls it small",
         [&] {
             // Both headers say 1000 bytes; the data inflates to 10 MiB.
             testsupport::Ran r = testsupport::python(R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr('NotoSansTest/unhinted/ttf/NotoSansTest-Regular.ttf', bytes(10 << 20))
b = bytearray(open(sys.argv[1], 'rb').read())
for sig, at in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
    struct.pack_into('<I', b, b.find(sig) + at, 1000)
open(sys.argv[1], 'wb').write(b)
)",
                                                      {zipPath});
             // Offset 22 of a local header and 24 of a central one hold the uncompressed size,
             // which the script sets to 1000. The limit of 150000 therefore has to be applied to
             // the bytes as they are inflated, not to the declared size.
             ASSERT_EQ(r.status, 0);
         },
         "noto-sans-test: NotoSansTest-Regular.ttf: the release zip's copy is larger than the 150000 bytes it should "
         "have; nothing was installed for it"},
        {"compressed far past the font's size",
         [&] {
             // Stored blocks of nothing: 300 KB that inflate to no bytes at all.
             testsupport::Ran r = testsupport::python(R"(
import struct, sys, zipfile, zlib
empty = b'\x00\x00\x00\xff\xff' * 60000 + b'\x03\x00'
name = b'NotoSansTest/unhinted/ttf/NotoSansTest-Regular.ttf'
crc = zlib.crc32(b'')
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0, crc, len(empty), 0, len(name), 0) + name
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(empty), 0, len(name), 0, 0, 0, 0,
                      0, 0) + name
body = local + empty
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(body), 0)
open(sys.argv[1], 'wb').write(body + central + end)
)",
                                                      {zipPath});
             // 60000 empty stored blocks of 5 bytes and a 2-byte final block make 300002
             // compressed bytes. A limit on output alone would never be reached, so the compressed
             // size is held to a limit too.
             ASSERT_EQ(r.status, 0);
         },
         "noto-sans-test: NotoSansTest-Regular.ttf: the release zip's copy is larger than the 150000 bytes it should "
         "have; nothing was installed for it"},
        {"an encrypted font",
         [&] {
             // A copy, so that good stays intact. Each central directory entry starts with
             // PK\x01\x02 and has its flags at offset 8, where bit 0 means encrypted; the search
             // goes on 4 bytes later, past the signature just found.
             std::string z = good;
             // Every entry marked encrypted in the directory.
             for (size_t at = z.find("PK\x01\x02"); at != std::string::npos; at = z.find("PK\x01\x02", at + 4))
                 z[at + 8] |= 1;
             tmp.put("served/" + t.pack.ZipName(), z);
         },
         "noto-sans-test: NotoSansTest/unhinted/ttf/NotoSansTest-Regular.ttf: zip: encrypted entries aren't supported"},
    };
    for (const Row& r : rows) {
        r.make();
        std::string err = errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); });
        // Compares just the beginning, so a row can leave out detail that follows. An error
        // shorter than the expected text simply fails to match.
        EXPECT_EQ(err.substr(0, std::strlen(r.want)), r.want) << r.name << ": " << err;
        EXPECT_TRUE(listing(opt.Dir).empty()) << r.name;
        // Removes the whole tree, so that the next row again starts without an install folder.
        fs::remove_all(tmp.p("fonts"));
    }
}

// The fonts in this zip are good and come first, so both fetches fail at the licence. The message
// names the limit that stands in for the missing size, 65536, and the first licence is one byte
// over it.
TEST_F(FetchTest, ALicenceLargerThanAnyIsRefused) {
    // The catalogue gives no licence size: one far past what a licence text holds is no licence.
    auto members = testsupport::releaseMembers(t);
    for (auto& m : members)
        if (m.name == "OFL.txt") m.bytes = std::string(fontfetch::kMaxLicence + 1, 'L');
    serve(members);
    EXPECT_EQ(errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); }),
              "noto-sans-test: NotoSansTest-OFL.txt: the release zip's copy is larger than the 65536 bytes it should "
              "have; nothing was installed for it");
    EXPECT_FALSE(fs::exists(installed(lic())));
    // A licence of exactly the bound is read, and judged by its digest.
    for (auto& m : members)
        if (m.name == "OFL.txt") m.bytes.pop_back();
    serve(members);
    // With one byte removed the licence is exactly 65536 bytes. The error changes from size to
    // checksum, which shows that the limit is inclusive.
    EXPECT_NE(errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); }).find("NotoSansTest-OFL.txt: checksum mismatch"),
              std::string::npos);
}

// A plain file server that ignores ranges may hold the whole release zip, the family's other
// fonts with it: read whole, once, it serves the pack like a mirror's small zip.
TEST_F(FetchTest, AServerThatIgnoresRangesServesAWholeReleaseZip) {
    auto members = testsupport::releaseMembers(t);
    // Eight members of 400000 bytes are 3200000 in all, a little over 3 << 20, which is 3145728.
    // The assertion below makes sure that compression has not shrunk them away.
    for (int i = 0; i < 8; ++i)
        members.push_back({"NotoSansTest/unhinted/ttf/NotoSansTest-Width" + std::to_string(i) + ".ttf",
                           testsupport::noise(400000, uint32_t(40 + i))});
    serve(members);
    const std::string zip = testsupport::readFile(zipDir + "/" + t.pack.ZipName());
    ASSERT_GT(zip.size(), 3u << 20) << "far more than the pack's own files";
    // Returning true tells the server that the request has been answered. A 200 instead of a 206
    // means the body is the whole file, whatever range was asked for.
    server.fault = [&](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
        c.reply(200, "OK", zip);
        return true;
    };
    int64_t moved = -1;
    // The count equals the zip's size exactly: the body of the first answer is used, and nothing
    // is asked for a second time.
    EXPECT_EQ(fontfetch::Fetch({}, t.pack, opt, &moved), int64_t(zip.size()));
    EXPECT_EQ(moved, int64_t(zip.size()));
    EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::Installed);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Offline refuses a mirror reached over the network and the default source, but not a local
// folder.
TEST_F(FetchTest, Offline) {
    opt.Offline = true;
    for (const std::string& mirror : {std::string(""), server.base(), std::string("https://example.invalid/m")}) {
        opt.Mirror = mirror;
        try {
            fontfetch::Fetch({}, t.pack, opt);
            // Without this, a Fetch that does not throw would pass unnoticed.
            ADD_FAILURE() << "no error for " << mirror;
        } catch (const std::exception& e) {
            // The kind of the error is checked apart from its text, since a caller can tell it by
            // type.
            EXPECT_TRUE(text::Is<fontfetch::ErrOffline>(e)) << mirror;
            EXPECT_EQ(std::string(e.what()),
                      "offline: fetching fonts needs the network (set fonts.mirror to a local folder, or drop --offline)");
        }
    }
    // The refusal comes before any folder is made and before any request is sent.
    EXPECT_FALSE(fs::exists(opt.Dir));
    EXPECT_TRUE(server.requests().empty());

    // A mirror folder needs no network.
    for (const std::string& mirror : {zipDir, "file://" + zipDir, sys::Rel(fs::current_path().string(), zipDir)}) {
        fs::remove_all(tmp.p("fonts"));
        opt.Mirror = mirror;
        // Returns 0 although files were installed: the count covers bytes from the network, not
        // those read from a local zip.
        EXPECT_EQ(fontfetch::Fetch({}, t.pack, opt), 0) << mirror;
        EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::Installed) << mirror;
    }
}

// "../OFL.txt" is the literal name of a zip entry and serves for lookup alone; the file is written
// under the pack's own name for it.
TEST_F(FetchTest, LicenceOneFolderUp) {
    TestPack tamil("noto-sans-tamil-test", "tamil", "NotoSansTamilTest", true, "../OFL.txt");
    testsupport::releaseZip(zipDir, tamil);
    // A licence at "OFL.txt" would be the wrong one: the name is matched as written.
    auto members = testsupport::releaseMembers(tamil);
    members.push_back({"OFL.txt", "not this licence"});
    testsupport::pyZip(zipDir + "/" + tamil.pack.ZipName(), members);
    fontfetch::Fetch({}, tamil.pack, opt);
    EXPECT_EQ(testsupport::readFile(installed("NotoSansTamilTest-OFL.txt")), tamil.of("NotoSansTamilTest-OFL.txt"));
    EXPECT_EQ(fontfetch::Check(tamil.pack, opt.Dir), fontfetch::Installed);
    // Where the entry would land if its name were joined to the install folder, fonts/nested/dir.
    EXPECT_FALSE(fs::exists(tmp.p("fonts/nested/OFL.txt")));
}

// Python's simple file server ignores Range headers, so the count is the size of the whole zip.
// The extra slashes on the base must not reach the request path.
TEST_F(FetchTest, WholeFileFromPythonsServer) {
    testsupport::PyFileServer py(zipDir);
    opt.Mirror = py.base() + "///";
    int64_t n = fontfetch::Fetch({}, t.pack, opt);
    EXPECT_EQ(n, int64_t(fs::file_size(zipDir + "/" + t.pack.ZipName())));
    EXPECT_EQ(fontfetch::Check(t.pack, opt.Dir), fontfetch::Installed);
}

// Failures on the server's side: each must name the address and leave no file behind.
TEST_F(FetchTest, ServerFailures) {
    struct Row {
        const char* name;
        // True means the fault has answered the request; false lets the server answer it as usual.
        std::function<bool(const testsupport::HttpRequest&, testsupport::HttpConn&)> fault;
        const char* want;  // the beginning of the error; {url} stands for the zip's address
    };
    const Row rows[] = {
        {"404",
         [](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
             c.reply(404, "Not Found", "");
             return true;
         },
         "noto-sans-test: GET {url}: 404 Not Found"},
        {"a header line of megabytes",
         [](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
             // A header value of 4 MiB: the client has to give up on the header by length instead
             // of collecting it to the end.
             c.write("HTTP/1.1 206 Partial Content\r\nX-Long: " + std::string(4 << 20, 'h') + "\r\n\r\n");
             return true;
         },
         "noto-sans-test: GET {url}: the server's header is too long"},
        {"a stall in a chunk",
         [](const testsupport::HttpRequest& r, testsupport::HttpConn& c) {
             // The opening request is let through, so the stall falls on a later read. By then the
             // archive is being opened, which is why the error carries the "isn't a readable zip"
             // prefix that the other rows lack.
             if (r.header("Range") == "bytes=0-0") return false;
             c.stall();
             return true;
         },
         "noto-sans-test: NotoSansTest-v1.001.zip isn't a readable zip: GET {url}: deadline exceeded"},
    };
    for (const Row& r : rows) {
        server.fault = r.fault;
        std::string url = server.base() + "/" + t.pack.ZipName(), want = r.want;
        // 5 is the length of "{url}". Each row's text must contain the mark, as replace throws
        // when find has found nothing.
        want.replace(want.find("{url}"), 5, url);
        // A stall in a chunk comes after the opening request's answer: should the deadline pass
        // before that answer (a busy machine), the fetch is made again with a longer one.
        const std::string got = support::withGrowingLimit(
            400ms,
            [&](std::chrono::milliseconds limit) {
                // Each try gets a new context with the longer limit. A failed try installs
                // nothing, so the next one starts from the same state.
                return errorText<std::exception>([&] { fontfetch::Fetch(http::Context::Timeout(limit), t.pack, opt); });
            },
            [&](const std::string& e) { return e == "noto-sans-test: GET " + url + ": deadline exceeded"; });
        EXPECT_EQ(got, want) << r.name;
        EXPECT_TRUE(listing(opt.Dir).empty());
    }
}

// Fetch removes the folders it made if nothing was installed, and leaves those that were there
// before it.
TEST_F(FetchTest, AFailedFetchLeavesNoFolderItMade) {
    // The first file is not in the zip: nothing is installed.
    auto without = [&](const std::string& member) {
        // Starts from the full member list at each call, so the second call leaves out the licence
        // alone and not the first font as well.
        auto members = testsupport::releaseMembers(t);
        std::erase_if(members, [&](const testsupport::ZipMember& m) { return m.name == member; });
        serve(members);
    };
    without(t.pack.Files.front().Member);
    struct Row {
        const char* existing;  // made before the fetch; "" for none
        const char* gone;      // the first folder the fetch made, removed after it
    };
    const Row rows[] = {
        {"", "fonts"},
        {"fonts", "fonts/nested"},
        {"fonts/nested", "fonts/nested/dir"},
        {"fonts/nested/dir", nullptr},
    };
    // With "fonts" made beforehand, the fetch adds fonts/nested and fonts/nested/dir. After the
    // failure fonts is still there and fonts/nested is gone, and dir with it.
    for (const Row& r : rows) {
        fs::remove_all(tmp.p("fonts"));
        // An empty string has a zero first character, so the first row makes nothing.
        if (*r.existing) fs::create_directories(tmp.p(r.existing));
        EXPECT_NE(errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); }).find("isn't in the release zip"),
                  std::string::npos);
        if (*r.existing) {
            EXPECT_TRUE(fs::is_directory(tmp.p(r.existing))) << r.existing;
        }
        // Null in the last row, where the whole path existed and there is nothing to take away.
        if (r.gone) {
            EXPECT_FALSE(fs::exists(tmp.p(r.gone))) << r.existing;
        }
    }

    // One file installed before the failure keeps its folders.
    fs::remove_all(tmp.p("fonts"));
    // Now the licence is missing, which comes last, so both fonts are in place when the fetch
    // fails.
    without(t.pack.Files.back().Member);
    EXPECT_NE(errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); }).find("isn't in the release zip"),
              std::string::npos);
    EXPECT_EQ(listing(opt.Dir), (std::vector<std::string>{bold(), reg()}));
}

// A server found stalled (silent, or slower than the client's floor) is not asked for the
// packs after in the same run: a run is the copies of one Options.
TEST_F(FetchTest, AStalledServerIsNotAskedAgainInTheRun) {
    TestPack other{"noto-sans-other", "other", "NotoSansOther"};
    testsupport::releaseZip(zipDir, other);
    // Both clients give up after 1 s of silence. The second also wants at least 1024 bytes a
    // second, measured over 400 ms.
    http::Settings silence, floor;
    silence.Stall = floor.Stall = 1s;
    floor.MinRate = 1024;
    floor.RateWindow = 400ms;
    struct Row {
        const char* name;
        http::Settings settings;
        std::function<void(testsupport::HttpConn&)> answer;
        const char* why;
    };
    const Row rows[] = {
        {"silent", silence, [](testsupport::HttpConn& c) { c.stall(); }, "the server sent nothing for 1 s"},
        {"dripping", floor,
         [](testsupport::HttpConn& c) {
             // Promises 100000 bytes and lets them trickle. Data keeps arriving, so the rule about
             // silence does not apply and the rate floor has to end it.
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
             c.drip(std::string(100000, 'z'), 100ms);
         },
         "the server sent less than 1 KB/s for 400 ms"},
    };
    for (const Row& r : rows) {
        opt.Client = std::make_shared<http::Client>(r.settings);
        server.fault = [&](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
            r.answer(c);
            return true;
        };
        // Empties the request log, so the counts below belong to this row.
        server.clear();
        fontfetch::Options run = opt;
        // The record of stalled servers for one run. Both fetches below are given the same run,
        // and so the same record.
        run.Stalled = std::make_shared<fontfetch::Stalls>();
        // The deadline of 120 s is far beyond both stall rules, so the error comes from them and
        // not from the deadline.
        EXPECT_EQ(errorText<std::exception>([&] { fontfetch::Fetch(http::Context::Timeout(120s), t.pack, run); }),
                  "noto-sans-test: GET " + server.base() + "/" + t.pack.ZipName() + ": " + r.why)
            << r.name;
        // Remembered instead of assumed to be 1; what counts is that the next fetch adds nothing
        // to it.
        const std::size_t asked = server.requests().size();
        // The record is kept by server, not by zip: another pack with another address on the same
        // base is refused, and the message names the base.
        EXPECT_EQ(errorText<std::exception>([&] { fontfetch::Fetch(http::Context::Timeout(120s), other.pack, run); }),
                  "noto-sans-other: not tried, since " + server.base() + " stalled earlier in this run")
            << r.name;
        EXPECT_EQ(server.requests().size(), asked) << r.name;
        EXPECT_FALSE(fs::exists(tmp.p("fonts"))) << r.name;

        // Another run asks it again.
        fontfetch::Options next = opt;
        // A new record with no stalls in it. The server still stalls, so this fetch fails too, but
        // its request in the log shows that the server was asked.
        next.Stalled = std::make_shared<fontfetch::Stalls>();
        errorText<std::exception>([&] { fontfetch::Fetch(http::Context::Timeout(120s), other.pack, next); });
        EXPECT_GT(server.requests().size(), asked) << r.name;
    }

    // A failure of another kind is no stall: the server is asked for the next pack.
    server.fault = [](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
        c.reply(404, "Not Found", "");
        return true;
    };
    server.clear();
    // Both fetches use the same opt, as within one run. Two requests are one for each pack, so a
    // 404 is not repeated and does not block the server.
    errorText<std::exception>([&] { fontfetch::Fetch({}, t.pack, opt); });
    errorText<std::exception>([&] { fontfetch::Fetch({}, other.pack, opt); });
    EXPECT_EQ(server.requests().size(), 2u);
}

// Replacing a file goes through a new file and a rename, so neither the old file's mode nor its
// lack of write permission matters.
TEST_F(FetchTest, WriteAtomic) {
    fs::create_directories(opt.Dir);
    fontfetch::writeAtomic(installed("f"), "one");
    EXPECT_EQ(statOf(installed("f")).mode, 0600u);
    // Mode 0444: opening this file for writing would fail for an ordinary user, whereas renaming
    // over it needs write permission on the folder.
    fs::permissions(installed("f"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fontfetch::writeAtomic(installed("f"), "two");
    EXPECT_EQ(testsupport::readFile(installed("f")), "two");
    EXPECT_EQ(statOf(installed("f")).mode, 0600u) << "the new file keeps its own mode";
    // The temporary name is gone after two successful writes.
    EXPECT_EQ(listing(opt.Dir), std::vector<std::string>{"f"});
    EXPECT_THROW(fontfetch::writeAtomic(tmp.p("no/such/folder/f"), "x"), std::exception) << "folders are not made";
}

}  // namespace
