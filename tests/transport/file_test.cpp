#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "fixture.h"
#include "sys/error.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using transporttest::raised;

std::unique_ptr<transport::Transport> open(const std::string& path, int64_t size = 0, double delay = 0) {
    py::Dict d = py::NewDict();
    d.Set("type", "file");
    d.Set("path", path);
    d.Set("chunk_size", size);
    d.Set("chunk_delay", delay);
    return transport::Open(d);
}

TEST(File, DashIsStandardOutputLeftOpen) {
    transport::Streams saved = transport::streams();
    std::vector<std::string> pieces;
    transport::streams().out = [&](std::string_view s) { pieces.emplace_back(s); };
    auto t = open("-", 4);
    t->Write("0123456789");
    EXPECT_EQ(t->Read(1, 10ms), "");
    EXPECT_EQ(raised([&] { t->Close(); }), "<nil>");
    EXPECT_EQ(pieces, (std::vector<std::string>{"0123", "4567", "89"}));
    EXPECT_NE(::fcntl(1, F_GETFD), -1) << "standard output stays open";
    // A failing stream is reported in plain words.
    transport::streams().out = [](std::string_view) { throw sys::Error("write", "stdout", ENOSPC); };
    auto f = open("-");
    EXPECT_EQ(raised([&] { f->Write("x"); }), "no space left on device");
    transport::streams() = saved;
}

TEST(File, OrdinaryFiles) {
    transporttest::TempDir t;
    t.put("job.bin", std::string(5000, 'o'));
    auto f = open(t.p("job.bin"), 4096, 0.01);
    f->Write("new job");
    f->Write(std::string(10000, 'n'));
    EXPECT_EQ(f->Read(1, 10ms), "");
    EXPECT_EQ(raised([&] { f->Close(); }), "<nil>");
    // Emptied first, then written whole.
    EXPECT_EQ(t.read("job.bin"), "new job" + std::string(10000, 'n'));

    const mode_t old = ::umask(022);
    open(t.p("new.bin"))->Close();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(t.p("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(File, OpeningFailures) {
    transporttest::TempDir t;
    t.put("afile", "");
    struct Case {
        std::string path;
        std::string want;
    };
    const std::vector<Case> cases = {
        {t.p("missing/sub/out.bin"), "the folder " + t.p("missing/sub") + " doesn't exist"},
        {t.p("missing//sub/../out.bin"), "the folder " + t.p("missing") + " doesn't exist"},
        {t.p("afile/out.bin"), "a part of the path is not a folder"},
        {t.root, "that is a folder, not a file or device"},
        {"/dev/scrivlet-no-such-printer", "no such device (is the printer plugged in and on?)"},
    };
    for (const Case& c : cases) EXPECT_EQ(raised([&] { open(c.path); }), c.want) << c.path;

    // A bare name is in the working folder, which exists.
    {
        const support::InFolder in(t.root);
        EXPECT_EQ(raised([&] { open("bare.bin")->Close(); }), "<nil>");
    }
    EXPECT_TRUE(t.exists("bare.bin"));
}

TEST(File, DevicesReportTheirErrors) {
    auto full = open("/dev/full");
    EXPECT_EQ(raised([&] { full->Write("job"); }), "no space left on device");
    EXPECT_EQ(raised([&] { full->Close(); }), "<nil>");
    // A readable device at its end answers nothing, at once.
    auto null = open("/dev/null");
    null->Write("job");
    EXPECT_EQ(null->Read(1, 1s), "");
    null->Close();
}

using transporttest::Pty;

TEST(File, ADeviceReadAsksForAPacket) {
    Pty p(true);
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto d = open(p.path);
    const std::string reply(100, 'r');
    ASSERT_EQ(::write(p.master.get(), reply.data(), reply.size()), 100);
    EXPECT_EQ(d->Read(1, 1s), std::string(64, 'r'));
    EXPECT_EQ(d->Read(1, 1s), std::string(36, 'r'));
    EXPECT_EQ(d->Read(1, 50ms), "");
    d->Write("to the printer");
    EXPECT_EQ(transport::readWithTimeout(p.master.get(), 100, 1s), "to the printer");
    d->Close();
}

TEST(File, ADeviceThatStopsTakingDataFailsTheWrite) {
    transporttest::FastLimits fast(200ms);
    Pty p(true);
    if (p.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
    ASSERT_FALSE(p.path.empty());
    auto d = open(p.path);
    const auto t0 = Clock::now();
    EXPECT_EQ(raised([&] { d->Write(std::string(4 << 20, 'x')); }),
              "the printer took no data for 10 seconds (check that it is on and has paper)");
    EXPECT_GE(Clock::now() - t0, 200ms);
    EXPECT_LT(Clock::now() - t0, 5s);
    d->Close();
}

}  // namespace
