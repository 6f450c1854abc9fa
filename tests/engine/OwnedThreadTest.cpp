// The owned thread: named for the system by its role, joined when its owner goes (also when
// another thread takes its place), and kept to the end when handed over.

#include "engine/OwnedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include <pthread.h>

namespace orv::test {
namespace {

TEST(OwnedThreadTest, TheThreadKnowsItsRoleAndTheSystemShowsIt)
{
    std::string role;
    std::string systemName;
    bool onMain = true;
    {
        engine::OwnedThread thread("test-worker", [&] {
            role = std::string(engine::currentThreadRole());
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            systemName = name;
            onMain = engine::onMainThread();
        });
        EXPECT_EQ(thread.role().name(), "test-worker");
    } // joined here: what it wrote is there to read
    EXPECT_EQ(role, "test-worker");
    EXPECT_EQ(systemName, "test-worker");
    EXPECT_FALSE(onMain);
    EXPECT_TRUE(engine::onMainThread());
    EXPECT_EQ(engine::currentThreadRole(), "");
}

TEST(OwnedThreadTest, AThreadIsWaitedForWhenItsOwnerGoesOrAnotherTakesItsPlace)
{
    std::atomic<int> ended{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine::OwnedThread first("first", [&, released] {
        released.wait();
        ++ended;
    });
    engine::OwnedThread moved(std::move(first));
    EXPECT_FALSE(first.joinable()); // NOLINT(bugprone-use-after-move): the move's effect
    EXPECT_TRUE(moved.joinable());
    release.set_value();
    moved = engine::OwnedThread("second", [&] { ++ended; }); // waits for the first
    EXPECT_GE(ended.load(), 1);
    moved.join();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_FALSE(moved.joinable());
}

TEST(OwnedThreadTest, AKeptThreadRunsOnUntilTheKeptThreadsAreJoined)
{
    std::promise<void> release;
    std::atomic<bool> ended{false};
    engine::keepUntilExit(engine::OwnedThread("kept", [&, released = release.get_future()]() mutable {
        released.wait();
        ended = true;
    }));
    EXPECT_FALSE(ended.load()); // still waiting: handing it over did not wait for it
    release.set_value();
    EXPECT_EQ(engine::joinKeptThreads(), 1u);
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(engine::joinKeptThreads(), 0u);
}

} // namespace
} // namespace orv::test
