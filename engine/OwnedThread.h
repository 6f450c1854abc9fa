#pragma once
// The one way the program starts a thread, and the checks that a function runs where its rule
// says. docs/THREADS.md lists every thread by the role it is started with; the test command
// (scripts/check-threads.sh) fails when the list and the code part ways.
//
// An OwnedThread belongs to exactly one object or scope: it is joined when that goes (never
// detached), so no thread outlives what it works on. A thread whose result nobody waits for any
// more (work the window stopped waiting for) is handed to keepUntilExit(), which joins it at the
// program's end instead.
//
// The checks are assertions, active in debug builds:
//     assert(m_owner.isCurrent());      // on the thread that made this object
//     assert(engine::onMainThread());   // on the program's first thread: the window's

#include <cassert>
#include <cstddef>
#include <string_view>
#include <thread>
#include <utility>

namespace orv::engine {

// What a thread is for, in a short name: the name debuggers and profilers show for it (at most
// 15 characters, the system's limit for a thread's name) and the row of docs/THREADS.md that
// tells what it may touch. Made from a string literal only, so every role is written out where
// its thread is started.
class ThreadRole {
public:
    constexpr ThreadRole() = default;
    template <std::size_t N> consteval ThreadRole(const char (&name)[N]) : m_name(name, N - 1) // NOLINT
    {
        static_assert(N >= 2 && N <= 16, "a thread's role is 1 to 15 characters");
    }

    constexpr std::string_view name() const { return m_name; }

private:
    std::string_view m_name;
};

// The role of the thread running now, for messages; empty on a thread not started through
// OwnedThread (the program's first thread, a thread of a library).
std::string_view currentThreadRole() noexcept;

// True on the program's first thread: the one the window and its Host run on.
bool onMainThread() noexcept;

// The thread that made an object, for the object's functions that must run on it (the calls
// back to the window, the end of the threads it started).
class OwningThread {
public:
    OwningThread() noexcept : m_id(std::this_thread::get_id()) {}
    bool isCurrent() const noexcept { return std::this_thread::get_id() == m_id; }

private:
    std::thread::id m_id;
};

class OwnedThread {
public:
    // No thread.
    OwnedThread() noexcept = default;
    // Starts `work` on a new thread named `role`. Throws std::system_error when the system has
    // no thread to give, as std::thread does.
    template <typename Work>
    OwnedThread(ThreadRole role, Work&& work)
        : m_role(role), m_thread([role, work = std::forward<Work>(work)]() mutable {
              enter(role);
              work();
          })
    {
    }
    // Waits for the thread's end.
    ~OwnedThread() { join(); }

    OwnedThread(OwnedThread&& other) noexcept = default;
    // Waits for this object's own thread before it takes the other's.
    OwnedThread& operator=(OwnedThread&& other) noexcept
    {
        if (this != &other) {
            join();
            m_role = other.m_role;
            m_thread = std::move(other.m_thread);
        }
        return *this;
    }
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // Waits for the thread's end; nothing when there is no thread (or it was joined before).
    void join() noexcept
    {
        if (!m_thread.joinable())
            return;
        assert(m_thread.get_id() != std::this_thread::get_id() && "a thread cannot wait for its own end");
        m_thread.join();
    }
    // A thread was started and not yet joined.
    bool joinable() const noexcept { return m_thread.joinable(); }
    ThreadRole role() const noexcept { return m_role; }

private:
    // On the new thread, first: its role kept for currentThreadRole() and given to the system as its name.
    static void enter(ThreadRole role) noexcept;

    ThreadRole m_role;
    std::thread m_thread;
};

// Keeps `thread` running until the program's end (or joinKeptThreads()): for work the window
// stopped waiting for, which owns everything it touches. The list is made at its first use and
// joined when it goes, before whatever set itself up before that first use is torn down (the
// process's end runs clean-ups in the reverse order of their making).
void keepUntilExit(OwnedThread thread);
// Joins every thread handed to keepUntilExit() so far; returns how many it waited for.
std::size_t joinKeptThreads();

} // namespace orv::engine
