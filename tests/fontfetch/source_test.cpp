#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "../support/fontpacks.h"
#include "../support/wait.h"
#include "fontfetch/internal.h"
#include "support/errors.h"
#include "sys/path.h"
#include "text/error.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const bool kNoNetwork = (testsupport::noNetwork(), true);

TEST(LocalDir, Bases) {
    struct Row {
        const char* base;
        const char* want;
    };
    const Row rows[] = {
        {"/srv/mirror", "/srv/mirror"},
        {"mirror", "mirror"},
        {"./m/", "./m/"},
        {"file:///srv/mirror", "/srv/mirror"},
        {"file://mirror", "mirror"},
        {"file://host/x%20y", "host/x%20y"},
        {"https://example.com/m", ""},
        {"http://127.0.0.1:8000", ""},
        {"ftp://x", ""},
        {"s3://bucket/file://x", ""},
        {"FILE:///srv", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(fontfetch::localDir(r.base), r.want) << r.base;
}

class SourceTest : public ::testing::Test {
protected:
    testsupport::TempFolder tmp{"source-test"};
    testsupport::TestPack t{"noto-sans-test", "test", "NotoSansTest"};
    fontfetch::Options opt;
};

TEST_F(SourceTest, MirrorFolder) {
    std::string zip = testsupport::releaseZip(tmp.p("m"), t);
    const std::string bytes = testsupport::readFile(zip);
    for (const std::string& base : {tmp.p("m"), tmp.p("m") + "/", "file://" + tmp.p("m"),
                                    sys::Rel(fs::current_path().string(), tmp.p("m"))}) {
        opt.Mirror = base;
        opt.Offline = true;  // a folder needs no network
        fontfetch::opened o = fontfetch::open({}, t.pack, opt);
        EXPECT_EQ(o.size, int64_t(bytes.size())) << base;
        std::string head(4, '\0');
        EXPECT_EQ(o.src->ReadAt(head.data(), 4, 0), 4u);
        // These four bytes are the signature of a zip's first local file header.
        EXPECT_EQ(head, "PK\x03\x04");
        std::string end(10, '\0');
        EXPECT_EQ(o.src->ReadAt(end.data(), 10, o.size - 4), 4u) << "short only at the end";
        EXPECT_EQ(o.src->Transferred(), 0);
    }
}

TEST_F(SourceTest, MirrorFolderWithoutTheZip) {
    // One message serves every case below: no folder, no zip, or something under the zip's name
    // that isn't a regular file.
    std::string want = "noto-sans-test: the mirror folder has no NotoSansTest-v1.001.zip (scrivlet fonts mirror " +
                       tmp.p("m") + " fills it)";
    // Reads opt anew at each call, so changing Mirror or the folder between calls is enough.
    auto message = [&] { return support::errorText<std::exception>([&] { fontfetch::open({}, t.pack, opt); }); };
    opt.Mirror = tmp.p("m");
    EXPECT_EQ(message(), want) << "no folder";
    fs::create_directories(tmp.p("m"));
    EXPECT_EQ(message(), want) << "no zip";
    fs::create_directories(tmp.p("m/NotoSansTest-v1.001.zip"));
    EXPECT_EQ(message(), want) << "a folder under the zip's name";
    // The folder must go first, as mkfifo fails on a name already taken.
    fs::remove(tmp.p("m/NotoSansTest-v1.001.zip"));
    // A pipe under the zip's name is refused at once rather than waited on.
    ASSERT_EQ(mkfifo(tmp.p("m/NotoSansTest-v1.001.zip").c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until someone writes to it, hence the clock
    // around the call.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message(), want) << "a pipe";
    EXPECT_LT(std::chrono::steady_clock::now() - start, support::kHang);
    opt.Mirror = "file://" + tmp.p("m");
    EXPECT_EQ(message(), want) << "the folder named as it is, without file://";
}

TEST_F(SourceTest, ServersWhileOffline) {
    opt.Offline = true;
    // An empty base isn't a folder either, so it needs the network like the rest.
    for (const std::string& base : {std::string(""), std::string("https://mirror.example/fonts"),
                                    std::string("http://127.0.0.1:9/"), std::string("s3://file://x")}) {
        opt.Mirror = base;
        try {
            fontfetch::open({}, t.pack, opt);
            ADD_FAILURE() << base;
        } catch (const fontfetch::ErrOffline&) {
        }
    }
}

TEST_F(SourceTest, MirrorServer) {
    testsupport::releaseZip(tmp.p("m"), t);
    testsupport::FolderServer srv(tmp.p("m"));
    // Two slashes at the end, to see that they are trimmed before the zip's name is joined on.
    opt.Mirror = srv.base() + "//";
    fontfetch::opened o = fontfetch::open({}, t.pack, opt);
    EXPECT_EQ(o.size, int64_t(fs::file_size(tmp.p("m/") + t.pack.ZipName())));
    // Opening has moved just the probe's single byte; the size came from the header.
    EXPECT_EQ(o.src->Transferred(), 1);
    ASSERT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(srv.requests()[0].target, "/NotoSansTest-v1.001.zip") << "one slash before the zip's name";

    // Errors of the probe carry the pack's name and keep their cause.
    srv.fault = [](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
        c.stall();
        return true;
    };
    try {
        fontfetch::open(http::Context::Timeout(300ms), t.pack, opt);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "noto-sans-test: GET " + srv.base() + "/NotoSansTest-v1.001.zip: deadline exceeded");
        // The error caught is a wrapper that adds the pack's name. text::As looks through it for
        // the http::Error inside, and the null check keeps the next line from following an empty
        // pointer.
        const http::Error* cause = text::As<http::Error>(e);
        ASSERT_NE(cause, nullptr);
        EXPECT_TRUE(cause->Timeout());
    }
}

TEST_F(SourceTest, ClientFromTheOptions) {
    testsupport::releaseZip(tmp.p("m"), t);
    testsupport::FolderServer srv(tmp.p("m"));
    opt.Mirror = srv.base();
    http::Settings s;
    // The agent string marks this client, so finding it in the request shows that open used
    // opt.Client and not a default one.
    s.UserAgent = "test-agent";
    opt.Client = std::make_shared<http::Client>(s);
    fontfetch::open({}, t.pack, opt);
    ASSERT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(srv.requests()[0].header("User-Agent"), "test-agent");
}

}  // namespace
