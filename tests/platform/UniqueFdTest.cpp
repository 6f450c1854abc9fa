// The descriptor owner: each descriptor it is given is closed exactly once, by whoever owns it
// last, and never while another owner still uses it.

#include "platform/posix/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace orv::test {
namespace {

using platform::UniqueFd;

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, ClosesOnDestructionButNotAfterGivingTheDescriptorAway)
{
    const int owned = openNull();
    {
        const UniqueFd fd(owned);
        EXPECT_TRUE(fd);
        EXPECT_EQ(fd.get(), owned);
    }
    EXPECT_FALSE(isOpen(owned));

    const int released = UniqueFd(openNull()).release();
    EXPECT_TRUE(isOpen(released));
    ::close(released);

    EXPECT_FALSE(UniqueFd());
    EXPECT_FALSE(UniqueFd(-1));
}

TEST(UniqueFd, AMoveHandsOverTheDescriptorAndClosesTheOneItReplaces)
{
    const int first = openNull();
    const int second = openNull();
    UniqueFd target(second);
    {
        UniqueFd source(first);
        target = std::move(source);
        EXPECT_FALSE(source); // NOLINT(bugprone-use-after-move): the moved-from state is the point
    }
    EXPECT_FALSE(isOpen(second));
    EXPECT_TRUE(isOpen(first)) << "the moved-from owner closed the descriptor";
    EXPECT_EQ(target.get(), first);

    UniqueFd constructed(std::move(target));
    EXPECT_FALSE(target); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(constructed.get(), first);
}

TEST(UniqueFd, ResetClosesTheOldDescriptorUnlessItIsTheSameOne)
{
    const int first = openNull();
    const int second = openNull();
    UniqueFd fd(first);
    fd.reset(first);
    EXPECT_TRUE(isOpen(first));
    fd.reset(second);
    EXPECT_FALSE(isOpen(first));
    EXPECT_EQ(fd.get(), second);
    fd.reset();
    EXPECT_FALSE(isOpen(second));
    EXPECT_FALSE(fd);
}

} // namespace
} // namespace orv::test
