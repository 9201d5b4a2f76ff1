/*
 * Checks how a message is read from any thrown value, and how a search by type goes from an error
 * down its chain of causes.
 */
#include "text/error.h"

#include <gtest/gtest.h>

namespace {

struct Missing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(ErrorTest, MessageOfAnyThrownValue) {
    EXPECT_EQ(text::Message(nullptr), "<nil>");
    EXPECT_EQ(text::Message(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(text::Message(std::make_exception_ptr(42)), "unknown error");
}

TEST(ErrorTest, AsWalksCauses) {
    text::Error plain("plain");
    EXPECT_EQ(plain.Cause(), nullptr);
    EXPECT_EQ(text::As<Missing>(plain), nullptr);
    // The search begins at the error itself, so it can return its own argument's address.
    EXPECT_EQ(text::As<text::Error>(plain), &plain);

    // Missing sits two causes deep, so looking at the direct cause alone would not find it.
    text::Error wrapped("outer", std::make_exception_ptr(text::Error("mid", std::make_exception_ptr(Missing("x")))));
    const Missing* m = text::As<Missing>(wrapped);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->what(), "x");
    EXPECT_TRUE(text::Is<Missing>(wrapped));
    EXPECT_FALSE(text::Is<Missing>(std::exception_ptr()));
    // A cause that is not a std::exception ends the chain.
    text::Error odd("odd", std::make_exception_ptr(7));
    EXPECT_FALSE(text::Is<Missing>(odd));
}

}  // namespace
