/*
 * Downloads release files from local servers and checks the error, the bytes on disk and what is
 * left in the folder. listed gives the size and digest a truthful release note would hold, the
 * server then sends a body that agrees or doesn't, and download returns the exception, null for
 * success. Where nothing may remain, names lists the whole folder, so a partial file under another
 * name would show as well. The umask, the file size limit, the SIGXFSZ action and DownloadLimit
 * belong to the whole process, so the tests that change them put them back.
 */
#include "update/download.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "release.h"
#include "support/errors.h"
#include "sys/error.h"
#include "update/check.h"
#include "update/errors.h"

namespace {

using namespace std::chrono_literals;
using support::capture;
using updatetest::Server;

// Evaluated for its call to noNetwork() during start-up; the value itself carries nothing.
const bool kNoNetwork = (testsupport::noNetwork(), true);

const std::string kName = "scrivlet-linux-amd64";

// Repeats 23 letters from the seed, so 25 bytes are a to w and then a, b. As 23 shares no factor
// with a power of two, losing or swapping blocks of such a size changes the content.
std::string bytes(size_t n, char seed = 'a') {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(seed + i % 23);
    return s;
}

// The entry for these exact bytes; the tests get a mismatch by serving something else.
update::File listed(const std::string& content) { return {updatetest::sha256(content), int64_t(content.size())}; }

// The default mode and name suit most tests. The empty context means that only DownloadLimit can
// end a stalled transfer.
std::exception_ptr download(const std::string& base, const std::string& dest, const update::File& f,
                            unsigned perm = 0755, const std::string& name = kName) {
    static const auto client = update::NewClient();
    return capture([&] { update::Download({}, *client, base, name, dest, f, perm); });
}

// Gives the message only for the wanted kind, so a file system error where a NetError is due reads
// "another kind: ..." and fails the comparison.
template <class Kind>
std::string kindText(const std::exception_ptr& e) {
    if (!e) return "no error";
    if (!text::Is<Kind>(e)) return "another kind: " + text::Message(e);
    return text::Message(e);
}

// What the folder holds, by name.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Download, KeepsTheListedBytesWithTheGivenMode) {
    Server srv;
    const std::string content = bytes(100000);
    srv.ok("/" + kName, content);
    support::TempDir d("update-dl");
    // A known umask makes the resulting mode the same whatever the test was started with.
    const mode_t old = ::umask(022);
    EXPECT_EQ(download(srv.base() + "//", d.p("new"), listed(content), 0775), nullptr);
    ::umask(old);
    EXPECT_EQ(d.read("new"), content);
    struct stat st {};
    ASSERT_EQ(::stat(d.p("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // 0775 less the umask
    EXPECT_EQ(srv.paths(), std::vector<std::string>{"/" + kName});
    // An empty file listed as empty.
    srv.ok("/empty", "");
    // A body of no bytes must still make a file, since a listed size of 0 is met and not missing.
    EXPECT_EQ(download(srv.base(), d.p("empty"), listed(""), 0644, "empty"), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(d.p("empty")));
    EXPECT_EQ(std::filesystem::file_size(d.p("empty")), 0u);
}

TEST(Download, WrongBytesLeaveNoFile) {
    Server srv;
    const std::string content = bytes(1024);
    std::string changed = content;
    // Index 500 is 500 % 23 = 17, the letter r, which becomes R. The length stays 1024, so only
    // the digest can tell.
    changed[500] ^= 0x20;
    struct Row {
        std::string name, served, msg;
        bool gzip = false;
    };
    // A body that is too long is called bigger without a count, by one byte or by a mebibyte. A
    // body that ends early is counted in full, and only one of the right length gets as far as the
    // digest.
    const Row rows[] = {
        {"one byte more", content + "x", kName + " is bigger, but the release note says 1024 bytes"},
        {"much more", content + bytes(1 << 20), kName + " is bigger, but the release note says 1024 bytes"},
        {"ten bytes fewer", content.substr(0, 1014), kName + " is 1014 bytes, but the release note says 1024 bytes"},
        {"nothing", "", kName + " is 0 bytes, but the release note says 1024 bytes"},
        {"changed", changed,
         kName + "'s SHA-256 is " + updatetest::sha256(changed) + ", but the release note says " + updatetest::sha256(content)},
        {"gzipped and longer", content + "y", kName + " is bigger, but the release note says 1024 bytes", true},
    };
    for (const Row& r : rows) {
        // A new folder for each row, so a file left by one can't be blamed on the next or get in
        // its way.
        support::TempDir d("update-dl");
        srv.set("/" + kName, r.gzip ? updatetest::gzipped(r.served) : updatetest::status(200, r.served));
        EXPECT_EQ(kindText<update::VerifyError>(download(srv.base(), d.p("new"), listed(content))), r.msg) << r.name;
        EXPECT_TRUE(names(d.root).empty()) << r.name;
    }
    // Decoded bytes are what is counted and hashed.
    support::TempDir d("update-dl");
    // The same bytes, compressed on the way, pass against the unchanged size and digest.
    srv.set("/" + kName, updatetest::gzipped(content));
    EXPECT_EQ(download(srv.base(), d.p("new"), listed(content)), nullptr);
    EXPECT_EQ(d.read("new"), content);
}

TEST(Download, ServerFailuresCreateNothing) {
    Server srv;
    support::TempDir d("update-dl");
    // The entry is never compared with anything here, since no answer gets as far as a body that
    // could be kept.
    const update::File f = listed("x");
    EXPECT_EQ(kindText<update::NetError>(download(srv.base(), d.p("new"), f)),
              srv.base() + "/" + kName + " answered 404 Not Found");
    srv.set("/" + kName, updatetest::redirect("/" + kName));
    EXPECT_EQ(kindText<update::NetError>(download(srv.base(), d.p("new"), f)),
              "can't reach " + srv.base() + "/" + kName + ": stopped after 10 redirects");
    EXPECT_TRUE(kindText<update::NetError>(download("file://" + d.root, d.p("new"), f)).starts_with("can't reach file://"));
    // A header line of megabytes is said to be too long, not taken for a lack of memory.
    updatetest::Answer longHead = updatetest::status(200, "x");
    // A single line of 4 MiB, sent with an otherwise good answer of status 200.
    longHead.headers = {{"X-Long", std::string(4 << 20, 'h')}};
    srv.set("/" + kName, longHead);
    EXPECT_EQ(kindText<update::NetError>(download(srv.base(), d.p("new"), f)),
              "can't reach " + srv.base() + "/" + kName + ": the server's header is too long");
    EXPECT_TRUE(names(d.root).empty());
}

TEST(Download, AnExistingDestinationIsNeverTouched) {
    Server srv;
    const std::string content = bytes(4096);
    srv.ok("/" + kName, content);
    support::TempDir d("update-dl");
    d.put("there", "keep me");
    d.put("target", "the link's target");
    // One link leads to a file, the other to nothing. Following the first would overwrite the
    // target, and following the second would create "nowhere", so a link has to count as an
    // existing destination itself.
    std::filesystem::create_symlink(d.p("target"), d.p("link"));
    std::filesystem::create_symlink(d.p("nowhere"), d.p("dangling"));
    for (const std::string& dest : {d.p("there"), d.p("link"), d.p("dangling")}) {
        const std::exception_ptr e = download(srv.base(), dest, listed(content));
        const sys::Error* se = text::As<sys::Error>(e);
        ASSERT_NE(se, nullptr) << dest << ": " << text::Message(e);
        EXPECT_TRUE(se->Exists()) << text::Message(e);
        // The fault is neither the server's nor the file's, so the error stays a plain file system
        // error.
        EXPECT_FALSE(text::Is<update::NetError>(e) || text::Is<update::VerifyError>(e));
    }
    EXPECT_EQ(d.read("there"), "keep me");
    EXPECT_EQ(d.read("target"), "the link's target");
    EXPECT_FALSE(std::filesystem::exists(d.p("nowhere")));
    // A folder that isn't there: the file system's error, nothing made.
    EXPECT_NE(text::As<sys::Error>(download(srv.base(), d.p("no/such/new"), listed(content))), nullptr);
}

TEST(Download, AStallPastTheDeadlineLeavesNoPartialFile) {
    // The member initialiser saves the old limit before the constructor's body sets the new one,
    // and the destructor restores it even after a failed assertion.
    struct Limit {
        std::chrono::milliseconds saved = update::DownloadLimit;
        Limit() { update::DownloadLimit = 400ms; }
        ~Limit() { update::DownloadLimit = saved; }
    } limit;
    const std::string content = bytes(1000);
    // Half the body, then nothing more.
    testsupport::FakeHttp srv([&](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
        // The header promises 1000 bytes and 500 follow, so the client has to go on waiting for
        // the rest and can't take the body as complete.
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + content.substr(0, 500));
        c.stall();
    });
    support::TempDir d("update-dl");
    const std::string base = srv.base();
    EXPECT_EQ(kindText<update::NetError>(download(base, d.p("new"), listed(content))),
              "downloading " + base + "/" + kName + " took longer than 400ms");
    EXPECT_TRUE(names(d.root).empty());
    // And before any answer.
    testsupport::FakeHttp silent([&](const testsupport::HttpRequest&, testsupport::HttpConn& c) { c.stall(); });
    // The same text as for a half-sent body: one limit covers the whole transfer, the wait for the
    // first byte included.
    EXPECT_EQ(kindText<update::NetError>(download(silent.base(), d.p("new"), listed(content))),
              "downloading " + silent.base() + "/" + kName + " took longer than 400ms");
}

TEST(Download, AFailedWriteRemovesTheFile) {
    Server srv;
    const std::string content = bytes(64 << 10);
    srv.ok("/" + kName, content);
    support::TempDir d("update-dl");
    // The kernel refuses writes past a file size limit, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ign {}, old {};
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // download can report.
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ign, &old);
    struct rlimit small = saved;
    // Only the soft limit is lowered, because a process may raise it again up to the hard one. The
    // file is 65536 bytes, so the write fails after the first 8192.
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here; the comparisons wait until the limit and the signal action
    // are back, so that they run under normal conditions.
    const std::exception_ptr e = download(srv.base(), d.p("new"), listed(content));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    // A failed local write is reported as a NetError too, with both the address and the file in
    // the message.
    const std::string msg = kindText<update::NetError>(e);
    EXPECT_TRUE(msg.starts_with("downloading " + srv.base() + "/" + kName + ": write " + d.p("new") + ": ")) << msg;
    EXPECT_TRUE(names(d.root).empty());
}

TEST(Download, AListedSizeBeyondAnyReleaseIsRefusedBeforeAsking) {
    Server srv;
    support::TempDir d("update-dl");
    // The largest possible size, one byte over the cap and a negative one. The digest is well
    // formed in each, so it's the size that gets refused.
    for (int64_t size : {int64_t(INT64_MAX), update::kMaxDownload + 1, int64_t(-1)}) {
        const update::File f{std::string(64, 'a'), size};
        const std::exception_ptr e = download(srv.base(), d.p("new"), f);
        EXPECT_TRUE(text::Is<update::VerifyError>(e)) << size << ": " << text::Message(e);
    }
    EXPECT_TRUE(srv.requests().empty());
    EXPECT_TRUE(names(d.root).empty());
}

TEST(Download, ReleaseFileAndPlatformNames) {
    struct Row {
        std::string os, arch, build, platform;
    };
    // File names turn darwin into macos and add .exe for Windows. Platform names have a friendly
    // form for known pairs and keep the raw word for the rest, so darwin with ppc becomes "macOS
    // on ppc".
    const Row rows[] = {
        {"darwin", "arm64", "scrivlet-macos-arm64", "macOS on Apple silicon"},
        {"darwin", "amd64", "scrivlet-macos-amd64", "macOS on Intel"},
        {"windows", "arm64", "scrivlet-windows-arm64.exe", "Windows on 64-bit ARM"},
        {"linux", "amd64", "scrivlet-linux-amd64", "Linux on x86-64"},
        {"linux", "arm64", "scrivlet-linux-arm64", "Linux on 64-bit ARM"},
        {"freebsd", "riscv64", "scrivlet-freebsd-riscv64", "freebsd on riscv64"},
        {"darwin", "ppc", "scrivlet-macos-ppc", "macOS on ppc"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(update::BuildName(r.os, r.arch), r.build);
        EXPECT_EQ(update::PlatformName(r.os, r.arch), r.platform);
    }
}

}  // namespace
