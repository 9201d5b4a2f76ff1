/*
 * Builds errors in the ways the commands do and checks the message, the exit code and what can
 * still be found inside. Functions that throw are run through capture, which hands back an
 * exception_ptr for the checks to look into.
 */
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "capture.h"
#include "cli/errors.h"

namespace {

using clitest::capture;

TEST(Errors, FailFormatsAndCarriesTheCode) {
    // fail returns the error and leaves the throw to the caller. Exit::Printer is code 3.
    auto e = capture([] { throw cli::fail(cli::Exit::Printer, "can't open %s: %v", "printer (usb:auto)", "busy"); });
    EXPECT_EQ(text::Message(e), "can't open printer (usb:auto): busy");
    EXPECT_EQ(cli::exitCode(e), 3);
}

TEST(Errors, InvalidIndentsEveryInnerLine) {
    // One entry has a hint and one has none: the hint goes in round brackets before the line
    // number.
    blocks::Errors list({blocks::Error("blocks[0].text", 3, "required"),
                         blocks::Error("blocks[1]", 5, "unknown field \"colr\"", "did you mean color?")});
    auto e = capture([&] { cli::invalid(std::make_exception_ptr(list), "day"); });
    EXPECT_EQ(cli::exitCode(e), 2);
    EXPECT_EQ(text::Message(e),
              "day: invalid\n  blocks[0].text: required [line 3]\n  blocks[1]: unknown field \"colr\" "
              "(did you mean color?) [line 5]");
    // The list stays reachable through both wrappers.
    const auto* found = text::As<blocks::Errors>(e);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size(), 2u);
    EXPECT_NE(text::As<cli::InvalidError>(e), nullptr);
}

TEST(Errors, InvalidKeepsACodedErrorUnchanged) {
    auto coded = std::make_exception_ptr(cli::fail(cli::Exit::IO, "reading stdin: broken"));
    auto e = capture([&] { cli::invalid(coded, "stdin"); });
    // Comparing exception_ptrs asks for the same exception object, so a wrapped or copied error
    // would fail even with equal text.
    EXPECT_EQ(e, coded);
    EXPECT_EQ(cli::exitCode(e), 4);
}

TEST(Errors, OutermostCodeWinsAndUncodedIsOne) {
    auto inner = std::make_exception_ptr(cli::fail(cli::Exit::MissingCharacters, "inner"));
    // Two codes are nested here, and the outer 3 is the one that counts. An error without any code
    // gives 1, and a null pointer, meaning no error, gives 0.
    auto outer = std::make_exception_ptr(cli::ExitError(cli::Exit::Printer, "outer", inner));
    EXPECT_EQ(cli::exitCode(outer), 3);
    EXPECT_EQ(cli::exitCode(std::make_exception_ptr(std::runtime_error("plain"))), 1);
    EXPECT_EQ(cli::exitCode(nullptr), 0);
    // A quiet error carries only the code, for an exit with nothing left to say.
    auto q = std::make_exception_ptr(cli::quiet(cli::Exit::Invalid));
    EXPECT_EQ(cli::exitCode(q), 2);
    EXPECT_EQ(text::Message(q), "");
    EXPECT_TRUE(text::Is<cli::Quiet>(q));
}

}  // namespace
