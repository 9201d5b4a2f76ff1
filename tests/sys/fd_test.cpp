/*
 * Checks the ownership rules of sys::Fd, which closes the descriptor it holds when it is dropped,
 * and of sys::OpenPipe, which fills two such owners. The tests use real descriptors and ask the
 * kernel whether a number is open, rather than rely on what the owner reports. The kernel may hand
 * a closed number out again, so the check that it is closed has to come before anything else is
 * opened.
 */
#include "sys/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

namespace {

// F_GETFD only reads the descriptor's flags, so the probe does not disturb it; for a number that
// is not open it fails.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A descriptor of the test's own: one end of a pipe, the other end closed.
int fresh() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    ::close(fds[1]);
    return fds[0];
}

TEST(Fd, ADroppedOwnerClosesItsDescriptor) {
    const int n = fresh();
    ASSERT_GE(n, 0);
    {
        const sys::Fd f(n);
        EXPECT_TRUE(f);
        EXPECT_EQ(f.get(), n);
        EXPECT_TRUE(isOpen(n));
    }
    EXPECT_FALSE(isOpen(n));
}

TEST(Fd, AnEmptyOwnerHoldsNothing) {
    sys::Fd f;
    EXPECT_FALSE(f);
    EXPECT_EQ(f.get(), -1);
    EXPECT_EQ(f.release(), -1);
    EXPECT_EQ(f.close(), 0);
    EXPECT_FALSE(sys::Fd(-1));
}

TEST(Fd, MovedTwiceTheDescriptorStaysOpenUntilTheLastOwnerDrops) {
    const int n = fresh();
    ASSERT_GE(n, 0);
    {
        // Declared in the outer block, so it outlives first and second and is the one that closes
        // n.
        sys::Fd last;
        {
            sys::Fd first(n);
            sys::Fd second(std::move(first));
            EXPECT_FALSE(first);
            EXPECT_EQ(first.get(), -1);
            EXPECT_EQ(second.get(), n);
            last = std::move(second);
            EXPECT_FALSE(second);
            EXPECT_EQ(last.get(), n);
        }
        // The moved-from owners dropped without closing anything.
        EXPECT_TRUE(isOpen(n));
    }
    EXPECT_FALSE(isOpen(n));
}

TEST(Fd, AMoveIntoAnOwnerClosesWhatItHeld) {
    const int a = fresh(), b = fresh();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    sys::Fd to(a), from(b);
    to = std::move(from);
    EXPECT_FALSE(isOpen(a));
    EXPECT_TRUE(isOpen(b));
    EXPECT_EQ(to.get(), b);
    // A move onto itself, made through a reference. An assignment that closed its own descriptor
    // before taking the other's would lose b here.
    sys::Fd& same = to;
    to = std::move(same);
    EXPECT_EQ(to.get(), b);
    EXPECT_TRUE(isOpen(b));
}

TEST(Fd, ReleaseGivesTheDescriptorUpUnclosed) {
    const int n = fresh();
    ASSERT_GE(n, 0);
    {
        sys::Fd f(n);
        EXPECT_EQ(f.release(), n);
        EXPECT_FALSE(f);
    }
    // f is gone and did not close n, so the test has to.
    EXPECT_TRUE(isOpen(n));
    ::close(n);
}

TEST(Fd, ResetClosesTheOldAndHoldsTheNew) {
    const int a = fresh(), b = fresh();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    sys::Fd f(a);
    f.reset(b);
    EXPECT_FALSE(isOpen(a));
    EXPECT_EQ(f.get(), b);
    // The number it holds already: nothing is closed under it.
    f.reset(b);
    EXPECT_TRUE(isOpen(b));
    f.reset();
    EXPECT_FALSE(f);
    EXPECT_FALSE(isOpen(b));
}

TEST(Fd, ADropLeavesErrnoAsItWas) {
    const int n = fresh();
    ASSERT_GE(n, 0);
    {
        const sys::Fd f(n);
        // Set inside the block, so that only the destructor runs before the check; a drop on an
        // error path must not hide the error being reported.
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);
    sys::Fd g(fresh());
    errno = EACCES;
    g.reset();
    EXPECT_EQ(errno, EACCES);
}

TEST(Fd, CloseReportsTheErrorNumberOnce) {
    const int n = fresh();
    ASSERT_GE(n, 0);
    sys::Fd f(n);
    EXPECT_EQ(f.close(), 0);
    EXPECT_FALSE(f);
    EXPECT_FALSE(isOpen(n));
    EXPECT_EQ(f.close(), 0);  // nothing left to close

    // A number that is no open descriptor: the close's failure comes back, and the owner is
    // empty all the same.
    const int m = fresh();
    ASSERT_GE(m, 0);
    sys::Fd g(m);
    ::close(m);
    EXPECT_EQ(g.close(), EBADF);
    EXPECT_FALSE(g);
}

TEST(Fd, APipeHasBothEnds) {
    sys::Pipe p;
    ASSERT_EQ(sys::OpenPipe(p, O_CLOEXEC), 0);
    ASSERT_TRUE(p.read);
    ASSERT_TRUE(p.write);
    EXPECT_TRUE(::fcntl(p.read.get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(p.write.get(), F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(::write(p.write.get(), "hi", 2), 2);
    // With the write end still open, the second read below would block instead of returning 0.
    p.write.reset();
    char buf[8];
    EXPECT_EQ(::read(p.read.get(), buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "hi");
    EXPECT_EQ(::read(p.read.get(), buf, sizeof buf), 0);  // the write end is closed
}

TEST(Fd, AFailedPipeGivesTheErrorNumberAndLeavesTheEndsAlone) {
    const int a = fresh();
    ASSERT_GE(a, 0);
    sys::Pipe p;
    // Puts a descriptor in the read end first, to show that a failed call neither closes nor
    // replaces it.
    p.read.reset(a);
    EXPECT_EQ(sys::OpenPipe(p, -1), EINVAL);  // no such flags
    EXPECT_EQ(p.read.get(), a);
    EXPECT_FALSE(p.write);
    EXPECT_TRUE(isOpen(a));
}

}  // namespace
