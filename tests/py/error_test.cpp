/*
 * Pins down the texts of the two exception types and of Raise, which formats its message
 * printf-style and throws. An Exception reads "Type: message" through both Error() and what(),
 * with the parts kept in Type and Msg.
 */
#include <gtest/gtest.h>

#include "py/py.h"

namespace {

TEST(Error, ExceptionText) {
    py::Exception e("ValueError", "could not convert string to float: 'abc'");
    EXPECT_EQ(e.Error(), "ValueError: could not convert string to float: 'abc'");
    EXPECT_STREQ(e.what(), "ValueError: could not convert string to float: 'abc'");
    EXPECT_EQ(e.Type, "ValueError");
    EXPECT_EQ(e.Msg, "could not convert string to float: 'abc'");
    // An empty message drops the colon too, leaving the bare type.
    EXPECT_EQ(py::Exception("TypeError", "").Error(), "TypeError");
}

// Unlike Exception, the text carries no type prefix.
TEST(Error, RuntimeErrorText) {
    py::RuntimeError e("printer not found");
    EXPECT_EQ(e.Error(), "printer not found");
    EXPECT_EQ(e.Msg, "printer not found");
    EXPECT_EQ(py::RuntimeError("").Error(), "");
}

TEST(Error, Raise) {
    try {
        py::Raise("ValueError", "invalid literal for int() with base %d: %s", 0, "'x'");
        FAIL() << "Raise returned";
    } catch (const py::Exception& e) {
        EXPECT_EQ(e.Type, "ValueError");
        EXPECT_EQ(e.Msg, "invalid literal for int() with base 0: 'x'");
    }
    try {
        py::Raise("OverflowError", "");
        FAIL() << "Raise returned";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "OverflowError");
    }
}

}  // namespace
