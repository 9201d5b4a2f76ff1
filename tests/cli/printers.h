#pragma once
// What the printer command tests share: a printer faked by a TCP listener on 127.0.0.1, and
// runs of the command with a home, a configuration folder and USB devices of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>

#include "capture.h"
#include "cli/printer.h"
#include "scrivcfg/scrivcfg.h"
#include "support/listener.h"
#include "transport/internal.h"
#include "yaml/yaml.h"

namespace clitest {

// The bytes of a printer command, written as numbers.
inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// The printer of a configuration whose one entry is the YAML flow mapping given.
inline scrivcfg::Printer printerEntry(const std::string& yaml) {
    scrivcfg::Config cfg;
    scrivcfg::Layer l;
    l.Name = "config";
    l.Root = yaml::Follow(yaml::Parse("printers:\n  p: " + yaml + "\n"));
    cfg.Layers.push_back(l);
    return cfg.Printer("p");
}

// A network printer on a port of the system's choice. Started, it takes one connection,
// answers every three bytes (a status query) with the reply (none: it stays silent) and
// keeps what arrives until the connection ends.
class FakePrinter {
public:
    explicit FakePrinter(std::string reply = "") : reply_(std::move(reply)) {
        if (!listener_.ok()) throw std::runtime_error("no listener on 127.0.0.1");
        port = listener_.port;
    }
    ~FakePrinter() {
        release();
        if (th_.joinable()) th_.join();
    }
    FakePrinter(const FakePrinter&) = delete;
    FakePrinter& operator=(const FakePrinter&) = delete;

    // The configuration entry that reaches it.
    std::string entry() const { return "{type: network, host: 127.0.0.1, port: " + std::to_string(port) + "}"; }

    // How it takes a job other than whole: the first n bytes, then it closes the connection
    // (or resets it); or nothing at all until released. Like a real printer it then has a
    // small buffer. Called before start.
    enum class Taking { All, ThenCloses, ThenResets, Nothing };
    void take(Taking how, size_t first = 0) {
        how_ = how;
        first_ = first;
        const int small = 4096;
        ::setsockopt(listener_.fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    // Bytes it sends unasked once the connection is open, after a pause, as some printers
    // do. Called before start.
    void greet(std::string bytes, std::chrono::milliseconds after) {
        greeting_ = std::move(bytes);
        greetAfter_ = after;
    }
    // Answers that differ from one query to the next: the nth query gets replies[n % size].
    // Called before start.
    void answers(std::vector<std::string> replies) { replies_ = std::move(replies); }
    // A fake that takes nothing lets its connection go.
    void release() {
        std::lock_guard<std::mutex> l(mu_);
        released_ = true;
        cv_.notify_all();
    }

    void start() {
        th_ = std::thread([this] {
            pollfd p{listener_.fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return;  // never connected: received() is empty
            const int c = ::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            if (!greeting_.empty()) {
                std::this_thread::sleep_for(greetAfter_);
                (void)!::send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
            }
            if (how_ == Taking::Nothing) {
                std::unique_lock<std::mutex> l(mu_);
                cv_.wait(l, [this] { return released_; });
                ::close(c);
                return;
            }
            if (how_ != Taking::All) {
                got_.resize(first_);
                const ssize_t n = ::recv(c, got_.data(), first_, MSG_WAITALL);
                got_.resize(n > 0 ? size_t(n) : 0);
                if (how_ == Taking::ThenResets) {
                    const linger reset{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                }
                ::close(c);  // the rest of the job unread
                return;
            }
            char buf[65536];
            size_t answered = 0;
            for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) {
                got_.append(buf, size_t(n));
                for (; answered < got_.size() / 3; ++answered) {
                    const std::string& r = replies_.empty() ? reply_ : replies_[answered % replies_.size()];
                    if (!r.empty() && ::send(c, r.data(), r.size(), MSG_NOSIGNAL) != ssize_t(r.size())) break;
                }
            }
            ::close(c);
        });
    }
    // Everything the connection brought (what it took), once it has ended.
    std::string received() {
        release();
        if (th_.joinable()) th_.join();
        return got_;
    }
    // Nobody has connected: no connection waits to be taken.
    bool untouched() const {
        pollfd p{listener_.fd.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    int port = 0;

private:
    support::Listener listener_{AF_INET, 4};
    std::string reply_;
    std::vector<std::string> replies_;
    std::string greeting_;
    std::chrono::milliseconds greetAfter_{0};
    Taking how_ = Taking::All;
    size_t first_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
    std::thread th_;
    std::string got_;
};

// A pseudo-terminal pair, for questions asked at a terminal: what is typed goes in at the
// master and is read at the slave. No path when none can be had.
struct Terminal {
    int master = -1, slave = -1;
    std::string path;
    Terminal() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        path = name;
    }
    ~Terminal() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // Types the keys, a line at a time as the terminal hands them on.
    void type(const std::string& keys) const {
        if (::write(master, keys.data(), keys.size()) != ssize_t(keys.size())) throw std::runtime_error("typing failed");
    }
};

// The printer command run in-process with a home and configuration folder of the test's own
// (the process environment points there), found USB devices of its choosing and a short wait
// for status replies.
class PrinterCmd : public ::testing::Test {
protected:
    TempDir t;
    Capture cap;
    std::vector<transport::USBDevice> devices;
    std::optional<std::string> scanError;  // set: the USB search fails with this text
    int scans = 0;

    void SetUp() override {
        setEnv("HOME", t.p("home"));
        setEnv("XDG_CONFIG_HOME", t.p("home/.config"));
        for (const char* v : {"SCRIVLET_CONFIG", "SCRIVLET_PRINTER", "SCRIVLET_PAPER", "SCRIVLET_STYLE",
                              "SCRIVLET_LANG", "SCRIVLET_MASCOT"})
            setEnv(v, std::nullopt);
        savedFind_ = cli::findPrinters();
        cli::findPrinters() = [this] {
            ++scans;
            if (scanError) throw std::runtime_error(*scanError);
            return devices;
        };
        savedWait_ = cli::statusWait();
        cli::statusWait() = std::chrono::milliseconds(300);
        // Printers here send nothing unasked unless a test says so; those tests wait longer.
        savedSettle_ = cli::statusSettle();
        cli::statusSettle() = {std::chrono::milliseconds(20), std::chrono::milliseconds(20), std::chrono::seconds(1)};
        // A fake printer reads until the end; the wait after the half-close is for real ones.
        savedLimits_ = transport::limits();
        transport::limits().linger = std::chrono::milliseconds(10);
    }
    void TearDown() override {
        cli::findPrinters() = savedFind_;
        cli::statusWait() = savedWait_;
        cli::statusSettle() = savedSettle_;
        transport::limits() = savedLimits_;
    }
    void setEnv(const std::string& name, const std::optional<std::string>& v) { savedEnv_.set(name, v); }

    // The settings file every run reads with --config; "" for none.
    std::string settings;
    std::string globalFile() const { return t.p("home/.config/scrivlet/config.yaml"); }

    int run(std::vector<std::string> words) {
        words.push_back("--no-project");
        if (!settings.empty()) words.insert(words.end(), {"--config", t.put("settings.yaml", settings)});
        return cap.run(words);
    }

    // printer send of the bytes as job.bin to a fake printer whose entry has `more` keys
    // (", paper: 58"), the settings led by `config`. Checks the exit code, standard error ("F"
    // as a word standing for the file's path and PORT for the printer's port), and that the
    // printer got the whole job when it was sent and nothing otherwise.
    void checkSend(const std::string& data, const std::string& more, const std::string& config,
                   const std::vector<std::string>& flags, int exit, const std::string& err) {
        FakePrinter fake;
        std::string entry = fake.entry();
        if (!more.empty()) entry.insert(entry.size() - 1, more);
        settings = config + "printers:\n  desk: " + entry + "\n";
        const std::string file = t.put("job.bin", data);
        if (exit == 0 && std::find(flags.begin(), flags.end(), "-n") == flags.end()) fake.start();
        std::vector<std::string> words = {"printer", "send", file};
        words.insert(words.end(), flags.begin(), flags.end());
        EXPECT_EQ(run(words), exit);
        std::string want = err;
        // "F" as a word: bytes such as "4F" in a finding's name stay.
        for (size_t at = 0; (at = want.find("F ", at)) != std::string::npos;) {
            if (at > 0 && want[at - 1] != ' ') {
                ++at;
                continue;
            }
            want.replace(at, 1, file);
            at += file.size();
        }
        for (size_t at; (at = want.find("PORT")) != std::string::npos;) want.replace(at, 4, std::to_string(fake.port));
        EXPECT_EQ(cap.err, want);
        if (exit == 0) EXPECT_EQ(fake.received(), data);
        else EXPECT_TRUE(fake.untouched());
    }

private:
    cli::PrinterFinder savedFind_;
    std::chrono::nanoseconds savedWait_{};
    cli::StatusSettle savedSettle_;
    transport::Limits savedLimits_;
    support::SavedEnv savedEnv_;
};

}  // namespace clitest
