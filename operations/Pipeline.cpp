// The read-ahead source and the write-behind sink of the chunk loop.
//
// Both rings work the same way: two counters that only grow say how many buffers one side has
// passed to the other and how many came back; buffer i lives in slot i mod the ring's size. A
// buffer belongs to exactly one side at a time, so its bytes are touched without the lock; the
// lock and the condition guard only the counters and the flags, once per buffer, not per chunk.

#include "operations/Pipeline.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace orv::ops {

namespace {

std::unique_ptr<std::uint8_t[]> newBuffer(std::size_t size)
{
    // Not cleared: every byte is written before it is read, and untouched pages cost nothing.
    return std::make_unique_for_overwrite<std::uint8_t[]>(size);
}

} // namespace

std::size_t availableProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return static_cast<std::size_t>(count);
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

bool severalProcessors()
{
    return availableProcessors() > 1;
}

// ---- read-ahead -----------------------------------------------------------------------------

ReadAheadSource::ReadAheadSource(engine::ByteSource& source, std::int64_t limit, std::size_t bufferSize,
                                 std::size_t bufferCount, bool threaded)
    : m_source(source), m_left(std::max<std::int64_t>(limit, 0)),
      m_bufferSize(std::max<std::size_t>(bufferSize, 1)), m_ring(std::max<std::size_t>(bufferCount, 1))
{
    // A source smaller than one buffer gets buffers of its own size, read without a thread.
    if (static_cast<std::uint64_t>(m_left) < m_bufferSize)
        m_bufferSize = std::max<std::size_t>(static_cast<std::size_t>(m_left), 1);
    m_serial = !threaded || static_cast<std::uint64_t>(m_left) <= m_bufferSize;
}

ReadAheadSource::~ReadAheadSource()
{
    stop();
}

void ReadAheadSource::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_ended = true;
}

// Fills `buffer` with the next piece of the source (on the reader thread, or on the calling
// thread when it reads without one). What the source throws is kept with the bytes before it.
void ReadAheadSource::fill(PipelineBuffer& buffer)
{
    buffer.size = 0;
    buffer.last = false;
    buffer.error = nullptr;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(m_left, static_cast<std::int64_t>(m_bufferSize)));
    try {
        if (!buffer.data)
            buffer.data = newBuffer(m_bufferSize);
        while (buffer.size < wanted) {
            const std::size_t got = m_source.read(buffer.data.get() + buffer.size, wanted - buffer.size);
            if (got == 0) {
                buffer.last = true; // the source ended before the limit
                break;
            }
            buffer.size += got;
        }
    } catch (...) {
        buffer.error = std::current_exception();
        buffer.last = true;
    }
    m_left -= static_cast<std::int64_t>(buffer.size);
    if (m_left == 0)
        buffer.last = true;
}

void ReadAheadSource::run()
{
    for (;;) {
        PipelineBuffer* buffer = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_filled - m_released < m_ring.size(); });
            if (m_stopping)
                return;
            buffer = &m_ring[m_filled % m_ring.size()];
        }
        fill(*buffer);
        const bool last = buffer->last;
        {
            const std::lock_guard lock(m_mutex);
            ++m_filled;
        }
        m_changed.notify_all();
        if (last)
            return;
    }
}

bool ReadAheadSource::nextBuffer()
{
    if (m_ended)
        return false;
    if (m_serial) {
        if (m_filled == m_released) {
            fill(m_ring[m_filled % m_ring.size()]);
            ++m_filled;
        }
    } else if (!m_started) {
        m_started = true;
        m_thread = std::thread([this] { run(); });
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_filled > m_released; });
    m_current = &m_ring[m_released % m_ring.size()];
    m_offset = 0;
    return true;
}

std::size_t ReadAheadSource::read(std::uint8_t* buffer, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        if (m_current == nullptr && !nextBuffer())
            break;
        PipelineBuffer& current = *m_current;
        if (m_offset == current.size) {
            // This buffer is handed out whole and more is wanted: its end is where the source
            // failed or ended, or the next buffer follows.
            if (current.error)
                std::rethrow_exception(current.error);
            if (current.last) {
                m_ended = true;
                break;
            }
            {
                const std::lock_guard lock(m_mutex);
                ++m_released;
            }
            m_changed.notify_all();
            m_current = nullptr;
            continue;
        }
        const std::size_t count = std::min(n - got, current.size - m_offset);
        std::memcpy(buffer + got, current.data.get() + m_offset, count);
        m_offset += count;
        got += count;
    }
    return got;
}

// ---- write-behind ---------------------------------------------------------------------------

WriteBehindSink::WriteBehindSink(engine::ByteSink& sink, std::size_t bufferSize, std::size_t bufferCount,
                                 bool threaded)
    : m_sink(sink), m_bufferSize(std::max<std::size_t>(bufferSize, 1)),
      m_ring(std::max<std::size_t>(bufferCount, 1)), m_threaded(threaded)
{
}

WriteBehindSink::~WriteBehindSink()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    join();
}

void WriteBehindSink::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WriteBehindSink::throwIfFailed()
{
    std::exception_ptr error;
    {
        const std::lock_guard lock(m_mutex);
        error = m_error;
    }
    if (error)
        std::rethrow_exception(error);
}

void WriteBehindSink::run()
{
    for (;;) {
        PipelineBuffer* buffer = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_closing || m_written < m_queued; });
            if (m_stopping || m_written == m_queued)
                return;
            buffer = &m_ring[m_written % m_ring.size()];
        }
        try {
            m_sink.write(buffer->data.get(), buffer->size);
        } catch (...) {
            {
                const std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
            }
            m_failed.store(true, std::memory_order_release);
            m_changed.notify_all();
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            ++m_written;
        }
        m_changed.notify_all();
    }
}

void WriteBehindSink::queueCurrent()
{
    if (!m_threaded) {
        m_sink.write(m_current->data.get(), m_current->size);
        m_current->size = 0;
        return;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    {
        const std::lock_guard lock(m_mutex);
        ++m_queued;
    }
    m_changed.notify_all();
    m_current = nullptr;
}

void WriteBehindSink::write(const std::uint8_t* data, std::size_t n)
{
    if (m_failed.load(std::memory_order_acquire))
        throwIfFailed();
    while (n > 0) {
        if (m_current == nullptr) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_error || m_queued - m_written < m_ring.size(); });
            if (m_error)
                std::rethrow_exception(m_error);
            m_current = &m_ring[m_queued % m_ring.size()];
            lock.unlock();
            if (!m_current->data)
                m_current->data = newBuffer(m_bufferSize);
            m_current->size = 0;
        }
        const std::size_t count = std::min(n, m_bufferSize - m_current->size);
        std::memcpy(m_current->data.get() + m_current->size, data, count);
        m_current->size += count;
        data += count;
        n -= count;
        if (m_current->size == m_bufferSize)
            queueCurrent();
    }
}

void WriteBehindSink::finish()
{
    if (!m_thread.joinable()) {
        // Less than one buffer in all: written here.
        if (m_current != nullptr && m_current->size > 0)
            m_sink.write(m_current->data.get(), m_current->size);
        m_current = nullptr;
        return;
    }
    if (m_current != nullptr && m_current->size > 0)
        queueCurrent();
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    join();
    if (m_error)
        std::rethrow_exception(m_error);
}

// ---- a ciphered input read ahead -----------------------------------------------------------

CipheredInput::Data ReadAheadInput::openData(std::int64_t headSize)
{
    const Data data = m_input.openData(headSize);
    m_ahead.reset();
    m_ahead.emplace(data.source, data.size > headSize ? data.size - headSize : 0);
    return {*m_ahead, data.size};
}

} // namespace orv::ops
