// The pool of workers of the folder operations: files worked on side by side, named in walk
// order, with the window's calls made on the calling thread in the order of one file at a time.

#include "operations/FilePool.h"

#include "engine/Constants.h"
#include "operations/FileStreams.h"
#include "platform/posix/SystemError.h"

#include <algorithm>
#include <cassert>
#include <mutex>

namespace orv::ops {

engine::StreamEnd FileJob::writeAll(engine::ChunkObserver& observer)
{
    const bool again = m_started;
    m_started = true;
    return write(*m_source, m_output->file(), observer, again);
}

// A file in flight.
struct FilePool::Slot {
    enum class State { Queued, Running, Written, Failed };
    std::unique_ptr<FileJob> job;
    State state = State::Queued;
    std::int32_t released = 0;   // full chunks the worker may start
    std::int32_t stopBefore = 0; // the full chunk the poll stopped before; 0: none
    std::int32_t written = 0;    // full chunks written; kept only while `paced`
    std::int64_t weight = 0;     // what it may hold in buffers (LongFileWeight)
    bool longFile = false;       // LongFileChunks or more: any worker may take it
    bool paced = false;          // the calling thread releases chunks while the worker writes
    bool removeOutput = false;   // interrupted, and the job's partial output is not to be named
    // Its worker waits here for the next chunk to be decided: the calling thread wakes that
    // worker alone, never the others.
    std::condition_variable decided;
    bool workerWaits = false;
};

// The worker's view of the calling thread's decisions: a full chunk starts only once it is
// released, and not at all where the poll said stop.
class FilePool::Gate final : public engine::ChunkObserver {
public:
    // With the pool's lock held: most files have every chunk decided before a worker takes
    // them, and then their chunks take no lock at all.
    Gate(FilePool& pool, Slot& slot) : m_pool(pool), m_slot(slot), m_released(slot.released) {}

    bool beforeFullChunk() override
    {
        ++m_chunk;
        if (m_chunk <= m_released)
            return true;
        std::unique_lock lock(m_pool.m_mutex);
        m_slot.workerWaits = true;
        m_slot.decided.wait(lock, [&] {
            return m_pool.m_stopping || m_slot.released >= m_chunk || m_slot.stopBefore == m_chunk;
        });
        m_slot.workerWaits = false;
        if (m_pool.m_stopping || m_slot.released < m_chunk)
            return false;
        m_released = m_slot.released;
        return true;
    }

    void afterFullChunk() override
    {
        if (!m_slot.paced)
            return;
        const std::lock_guard lock(m_pool.m_mutex);
        m_slot.written = m_chunk;
        m_pool.tellCaller();
    }

private:
    FilePool& m_pool;
    Slot& m_slot;
    std::int32_t m_chunk = 0;
    std::int32_t m_released; // what the slot said last, kept so most chunks take no lock
};

namespace {

// Stops before one full chunk, as the poll decided when the file was first handed over.
class StopBefore final : public engine::ChunkObserver {
public:
    explicit StopBefore(std::int32_t chunk) : m_stop(chunk) {}
    bool beforeFullChunk() override { return ++m_chunk != m_stop; }

private:
    std::int32_t m_stop;
    std::int32_t m_chunk = 0;
};

} // namespace

FilePool::FilePool(std::size_t workers)
{
    if (workers <= 1)
        return;
    // Two long files per worker: one being worked on and one ready, so a worker never waits for
    // the walk while the open files and buffers stay few; many more short ones.
    m_weightLimit = static_cast<std::int64_t>(2 * workers) * LongFileWeight;
    m_fileLimit = FilesPerWorker * workers;
    try {
        for (std::size_t i = 0; i < workers; ++i)
            m_threads.push_back(engine::OwnedThread("folder-worker", [this, i] { work(i == 0); }));
    } catch (...) {
        stop();
        throw;
    }
}

FilePool::~FilePool()
{
    stop();
}

void FilePool::stop()
{
    assert(m_caller.isCurrent());
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const auto& slot : m_inFlight)
            slot->decided.notify_all();
    }
    m_jobReady.notify_all();
    m_longJobReady.notify_all();
    m_changed.notify_all();
    for (engine::OwnedThread& thread : m_threads)
        thread.join();
    // What was not named yet goes unnamed.
    m_inFlight.clear();
}

bool FilePool::running() const
{
    return std::any_of(m_inFlight.begin(), m_inFlight.end(),
                       [](const auto& slot) { return slot->state == Slot::State::Running; });
}

void FilePool::runAlone(FileJob& job, engine::ChunkObserver& observer)
{
    writeStagedOutput(
        *job.output(), job.sourcePath(), [&] { return job.writeAll(observer); }, job.partialOutput());
}

void FilePool::work(bool first)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::shared_ptr<Slot> slot;
        for (;;) {
            if (m_stopping)
                return;
            if (!m_failed && (first ? m_queued : m_queuedLong) > 0) {
                const auto queued = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const auto& s) {
                    return s->state == Slot::State::Queued && (first || s->longFile);
                });
                assert(queued != m_inFlight.end());
                slot = *queued;
                break;
            }
            if (first) {
                m_firstIdle = true;
                m_jobReady.wait(lock);
                m_firstIdle = false;
            } else {
                ++m_idleHelpers;
                m_longJobReady.wait(lock);
                --m_idleHelpers;
            }
        }
        slot->state = Slot::State::Running;
        --m_queued;
        if (slot->longFile)
            --m_queuedLong;
        Gate gate(*this, *slot);
        lock.unlock();

        bool failed = false;
        try {
            FileJob& job = *slot->job;
            const engine::StreamEnd end = job.writeAll(gate);
            if (end == engine::StreamEnd::SourceEnded)
                throw platform::SystemError(job.sourcePath(), ShrankWhileReadReason);
            slot->removeOutput =
                end == engine::StreamEnd::Interrupted && job.partialOutput() == PartialOutput::Removed;
        } catch (...) {
            // Tried again alone by the calling thread, which reports what stays.
            failed = true;
        }

        lock.lock();
        slot->state = failed ? Slot::State::Failed : Slot::State::Written;
        if (failed)
            m_failed = true;
        nameWritten(lock);
        tellCaller();
    }
}

void FilePool::nameWritten(std::unique_lock<std::mutex>& lock)
{
    // One thread names at a time, so names come in walk order.
    if (m_naming)
        return;
    m_naming = true;
    while (!m_stopping && !m_inFlight.empty() && m_inFlight.front()->state == Slot::State::Written) {
        const std::shared_ptr<Slot> slot = m_inFlight.front();
        lock.unlock();
        bool failed = false;
        try {
            // Refuses a name that appeared since the walk looked.
            if (slot->removeOutput)
                slot->job->output().reset();
            else
                slot->job->output()->commit();
            slot->job.reset(); // closes the source and frees the buffers
        } catch (...) {
            failed = true;
        }
        lock.lock();
        if (failed) {
            slot->state = Slot::State::Failed;
            m_failed = true;
            break;
        }
        m_weight -= slot->weight;
        m_inFlight.pop_front();
    }
    m_naming = false;
}

void FilePool::recover(std::unique_lock<std::mutex>& lock)
{
    assert(m_caller.isCurrent()); // remakes outputs and runs files alone, with their window calls
    waitFor(lock, [&] { return !m_naming && !running(); });
    std::deque<std::shared_ptr<Slot>> left = std::move(m_inFlight);
    m_queued = 0;
    m_queuedLong = 0;
    m_weight = 0;
    m_inFlight.clear();
    lock.unlock();
    // Every output from the failed file on goes first, so the files are tried again with the room
    // and the names they would have found one at a time.
    for (const auto& slot : left)
        slot->job->output().reset();
    for (const auto& slot : left) {
        FileJob& job = *slot->job;
        job.output() = job.remakeOutput();
        StopBefore observer(slot->stopBefore);
        runAlone(job, observer); // throws what stays, and `left` removes the rest
        slot->job.reset();
    }
    lock.lock();
    m_failed = false;
}

bool FilePool::run(std::unique_ptr<FileJob> job, ChunkProgress& progress, std::int32_t fullChunks)
{
    assert(m_caller.isCurrent()); // the file's chunk calls, in walk order
    if (m_threads.empty()) {
        runAlone(*job, progress);
        return progress.interrupted();
    }

    const auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    // The first chunks are decided before the worker may start, so a short file never waits.
    const std::int32_t first = std::min(fullChunks, ChunksAhead);
    for (std::int32_t chunk = 1; chunk <= first; ++chunk) {
        if (!progress.beforeFullChunk()) {
            slot->stopBefore = chunk;
            break;
        }
        slot->released = chunk;
        progress.afterFullChunk();
    }
    slot->paced = slot->stopBefore == 0 && fullChunks > first;
    slot->weight = std::min<std::int64_t>(std::int64_t{fullChunks} + 1, LongFileWeight);
    slot->longFile = fullChunks >= LongFileChunks;
    {
        std::unique_lock lock(m_mutex);
        // A full pool is refilled once half of it is done, so the walk is woken once per many
        // files.
        if (m_inFlight.size() >= m_fileLimit || m_weight + slot->weight > m_weightLimit)
            waitFor(lock, [&] {
                return m_failed || (m_inFlight.size() <= m_fileLimit / 2 && m_weight <= m_weightLimit / 2);
            });
        if (m_failed)
            recover(lock);
        m_inFlight.push_back(slot);
        m_weight += slot->weight;
        ++m_queued;
        if (slot->longFile)
            ++m_queuedLong;
        // A long file goes to a free helper at once; short ones wait for the first worker in
        // batches. Whatever waits is started before the walk itself waits (waitFor).
        if (slot->longFile && m_idleHelpers > 0)
            m_longJobReady.notify_one();
        else if (m_firstIdle && (slot->longFile || m_queued >= WakeBatch))
            m_jobReady.notify_one();
    }
    if (slot->stopBefore != 0)
        return true;

    // The rest of a long file: each chunk decided once the worker has come near it.
    for (std::int32_t chunk = first + 1; chunk <= fullChunks; ++chunk) {
        {
            std::unique_lock lock(m_mutex);
            waitFor(lock, [&] {
                return m_failed || slot->written >= chunk - ChunksAhead ||
                       slot->state == Slot::State::Written || slot->state == Slot::State::Failed;
            });
        }
        const bool go = progress.beforeFullChunk();
        {
            const std::lock_guard lock(m_mutex);
            if (go)
                slot->released = chunk;
            else
                slot->stopBefore = chunk;
            if (slot->workerWaits)
                slot->decided.notify_one();
        }
        if (!go)
            return true;
        progress.afterFullChunk();
    }
    return false;
}

void FilePool::waitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready)
{
    if (ready())
        return;
    if (m_firstIdle && m_queued > 0)
        m_jobReady.notify_one();
    if (m_idleHelpers > 0 && m_queuedLong > 0)
        m_longJobReady.notify_all();
    m_callerWaitsFor = &ready;
    m_changed.wait(lock, ready);
    m_callerWaitsFor = nullptr;
}

void FilePool::tellCaller()
{
    if (m_callerWaitsFor != nullptr && (*m_callerWaitsFor)())
        m_changed.notify_one();
}

void FilePool::drain()
{
    assert(m_caller.isCurrent());
    if (m_threads.empty())
        return;
    std::unique_lock lock(m_mutex);
    waitFor(lock, [&] { return m_inFlight.empty() || (m_failed && !m_naming && !running()); });
    recover(lock);
}

} // namespace orv::ops
