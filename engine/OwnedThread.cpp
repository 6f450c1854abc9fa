// The owned threads: their roles, their names for the system, and the ones kept until the end.

#include "engine/OwnedThread.h"

#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv::engine {

namespace {

thread_local std::string_view t_role;

// The threads kept until the program's end.
class KeptThreads {
public:
    ~KeptThreads() { joinAll(); }

    void add(OwnedThread thread)
    {
        const std::lock_guard lock(m_mutex);
        m_threads.push_back(std::move(thread));
    }
    std::size_t joinAll()
    {
        std::vector<OwnedThread> threads;
        {
            const std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (OwnedThread& thread : threads)
            thread.join();
        return threads.size();
    }

private:
    std::mutex m_mutex;
    std::vector<OwnedThread> m_threads;
};

KeptThreads& keptThreads()
{
    static KeptThreads threads;
    return threads;
}

} // namespace

std::string_view currentThreadRole() noexcept
{
    return t_role;
}

bool onMainThread() noexcept
{
    return ::syscall(SYS_gettid) == ::getpid();
}

void OwnedThread::enter(ThreadRole role) noexcept
{
    t_role = role.name();
    const std::string name(role.name()); // at most 15 characters: ThreadRole checks
    ::pthread_setname_np(::pthread_self(), name.c_str());
}

void keepUntilExit(OwnedThread thread)
{
    keptThreads().add(std::move(thread));
}

std::size_t joinKeptThreads()
{
    return keptThreads().joinAll();
}

} // namespace orv::engine
