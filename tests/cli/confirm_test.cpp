// The yes/no answer: lines from a made-up reader, and typed at a pseudo-terminal.
#include "cli/confirm.h"

#include <gtest/gtest.h>

#include "printers.h"
#include "sys/error.h"

namespace {

// Hands out the pieces one read at a time (a read never spans two), then the end; a piece
// "!" is a failed read.
cli::Reader pieces(std::vector<std::string> p, std::string* rest = nullptr) {
    auto left = std::make_shared<std::vector<std::string>>(std::move(p));
    return [left, rest](char* buf, std::size_t n) -> std::size_t {
        if (left->empty()) return 0;
        std::string& front = left->front();
        if (front == "!") throw sys::Error("read", "stdin", EIO);
        const std::size_t k = std::min(n, front.size());
        front.copy(buf, k);
        front.erase(0, k);
        if (front.empty()) left->erase(left->begin());
        if (rest != nullptr) {
            rest->clear();
            for (const std::string& s : *left) *rest += s;
        }
        return k;
    };
}

TEST(Confirmed, Answers) {
    struct Case {
        std::vector<std::string> in;
        bool yes;
    };
    const std::vector<Case> cases = {
        {{"Y\n"}, true},
        {{" yes \n"}, true},
        {{"YES\n"}, true},
        {{"\tyEs\r\n"}, true},
        {{"y"}, true},  // the end of input ends the line
        {{"y", "es\n"}, true},
        {{"ye\n"}, false},
        {{"n\n"}, false},
        {{"\n"}, false},
        {{}, false},
        {{"yess\n"}, false},
        {{"y es\n"}, false},
        {{"no\n", "yes\n"}, false},  // one line only
        {{"!"}, false},
        {{"yes", "!"}, true},  // a failed read keeps what came before it
        {{std::string(cli::kMaxAnswer, ' '), "yes\n"}, false},  // nothing past the bound is read
    };
    for (const Case& c : cases) EXPECT_EQ(cli::confirmed(pieces(c.in)), c.yes) << testing::PrintToString(c.in);
}

TEST(Confirmed, ReadsNoFurtherThanTheAnswer) {
    std::string rest;
    EXPECT_TRUE(cli::confirmed(pieces({"y\n", "more input\n"}, &rest)));
    EXPECT_EQ(rest, "more input\n");
}

TEST(Confirmed, AtATerminal) {
    struct Case {
        std::string keys;
        bool yes;
    };
    const std::vector<Case> cases = {
        {"Y\n", true}, {" yes \n", true}, {"YES\n", true}, {"ye\n", false},
        {"n\n", false}, {"\n", false}, {"\x04", false},  // Ctrl-D: the end of input
    };
    for (const Case& c : cases) {
        clitest::Terminal term;
        if (term.path.empty()) GTEST_SKIP() << "no pseudo-terminal to be had here (is /dev/pts mounted?)";
        term.type(c.keys);
        EXPECT_EQ(cli::confirmed(cli::fdReader(term.slave, "stdin")), c.yes) << testing::PrintToString(c.keys);
    }
}

}  // namespace
