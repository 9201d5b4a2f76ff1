/*
 * Pins down what sys::Error says and how it is classified: the message put together from
 * operation, path and errno, the reason alone, the yes-or-no predicates, and the lower-case system
 * texts. Each test walks a table and compares whole strings, so a changed separator or wording
 * fails here.
 */
#include "sys/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

namespace {

TEST(Error, Forms) {
    struct Case {
        sys::Error err;
        std::string msg, reason;
    };
    // The message is operation, space, path, colon, reason. An empty path takes its space with it
    // ("getwd: ..."), and with code 0 the text given becomes the reason.
    const Case cases[] = {
        {sys::Error("open", "a/b.yaml", ENOENT), "open a/b.yaml: no such file or directory",
         "no such file or directory"},
        {sys::Error("read", "/tmp", EISDIR), "read /tmp: is a directory", "is a directory"},
        {sys::Error("getwd", "", ENOENT), "getwd: no such file or directory",
         "no such file or directory"},
        {sys::Error("read", "x", 0, "not a regular file"), "read x: not a regular file",
         "not a regular file"},
        {sys::Error::TwoPaths("rename", "a", "b", EXDEV), "rename a b: invalid cross-device link",
         "invalid cross-device link"},
        {sys::Error("something went wrong"), "something went wrong", "something went wrong"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.err.Msg(), c.msg);
        EXPECT_STREQ(c.err.what(), c.msg.c_str());
        EXPECT_EQ(c.err.Reason(), c.reason);
    }
    // Path() gives the first of the two paths, though the message shows both.
    sys::Error two = sys::Error::TwoPaths("rename", "a", "b", EXDEV);
    EXPECT_EQ(two.Op(), "rename");
    EXPECT_EQ(two.Path(), "a");
    EXPECT_EQ(two.Code(), EXDEV);
}

TEST(Error, Predicates) {
    struct Case {
        int code;
        bool notFound, isDir, perm, exists, tooLarge;
    };
    // EACCES and EPERM both count as a permission error. ENOTDIR matches none of the predicates,
    // so a path that runs through a file does not pass for a missing one.
    const Case cases[] = {
        {ENOENT, true, false, false, false, false},
        {EISDIR, false, true, false, false, false},
        {EACCES, false, false, true, false, false},
        {EPERM, false, false, true, false, false},
        {EEXIST, false, false, false, true, false},
        {EFBIG, false, false, false, false, true},
        {ENOTDIR, false, false, false, false, false},
        {0, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        sys::Error e("open", "p", c.code);
        EXPECT_EQ(e.NotFound(), c.notFound) << c.code;
        EXPECT_EQ(e.IsDir(), c.isDir) << c.code;
        EXPECT_EQ(e.Permission(), c.perm) << c.code;
        EXPECT_EQ(e.Exists(), c.exists) << c.code;
        EXPECT_EQ(e.TooLarge(), c.tooLarge) << c.code;
        EXPECT_EQ(e.Code(), c.code);
    }
    EXPECT_FALSE(sys::Error("plain").NotFound());
}

TEST(ErrnoText, LowerCaseSystemTexts) {
    struct Case {
        int code;
        const char* want;
    };
    const Case cases[] = {
        {ENOENT, "no such file or directory"},
        {EACCES, "permission denied"},
        {EISDIR, "is a directory"},
        {ENOTDIR, "not a directory"},
        {EEXIST, "file exists"},
        {EFBIG, "file too large"},
        {ENOSPC, "no space left on device"},
        {EROFS, "read-only file system"},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::ErrnoText(c.code), c.want);
    // A number without a system text still gives a result that shows the number.
    EXPECT_EQ(sys::ErrnoText(99999), "errno 99999");
}

}  // namespace
