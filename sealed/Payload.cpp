// The helper thread that payload batches are split with.

#include "sealed/Payload.h"

#include "engine/OwnedThread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace orv::sealed::detail {

struct HelperThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    const Job* job = nullptr; // the work given and not yet done
    bool stop = false;
    engine::OwnedThread thread;
};

HelperThread::HelperThread() = default;

HelperThread::~HelperThread()
{
    if (!m_shared)
        return;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->changed.notify_all();
    m_shared->thread.join();
}

bool HelperThread::start(const Job& job)
{
    if (!m_shared) {
        auto shared = std::make_unique<Shared>();
        try {
            shared->thread = engine::OwnedThread("sealed-chunks", [s = shared.get()] { loop(*s); });
        } catch (const std::system_error&) {
            return false;
        }
        m_shared = std::move(shared);
    }
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->job = &job;
    }
    m_shared->changed.notify_all();
    return true;
}

void HelperThread::wait()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [this] { return m_shared->job == nullptr; });
}

void HelperThread::loop(Shared& shared)
{
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.changed.wait(lock, [&] { return shared.job != nullptr || shared.stop; });
        if (shared.job == nullptr)
            return;
        const Job* job = shared.job;
        lock.unlock();
        job->call(job->object);
        lock.lock();
        shared.job = nullptr;
        shared.changed.notify_all();
    }
}

} // namespace orv::sealed::detail
