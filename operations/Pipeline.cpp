// The read-ahead source and the write-behind sink of the chunk loop.
//
// Both rings work the same way: two counters that only grow say how many buffers one side has
// passed to the other and how many came back; buffer i lives in slot i mod the ring's size. A
// buffer belongs to exactly one side at a time, so its bytes are touched without the lock; the
// lock and the condition guard only the counters and the flags, once per buffer, not per chunk.

#include "operations/Pipeline.h"

#include "engine/Constants.h"
#include "engine/Transform.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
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
        m_thread = engine::OwnedThread("read-ahead", [this] { run(); });
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_filled > m_released; });
    m_current = &m_ring[m_released % m_ring.size()];
    m_offset = 0;
    return true;
}

std::size_t ReadAheadSource::read(std::uint8_t* buffer, std::size_t n)
{
    assert(m_owner.isCurrent());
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
    assert(m_owner.isCurrent());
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
        m_thread = engine::OwnedThread("write-behind", [this] { run(); });
    {
        const std::lock_guard lock(m_mutex);
        ++m_queued;
    }
    m_changed.notify_all();
    m_current = nullptr;
}

void WriteBehindSink::write(const std::uint8_t* data, std::size_t n)
{
    assert(m_owner.isCurrent());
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

// ---- the byte form in place ----------------------------------------------------------------
//
// The calling thread owns the even blocks and the helper the odd ones. Two counters that only
// grow pass the turn to read and the turn to write from block to block, so both stay in the
// order of the data. The calling thread makes every observer call: for its own blocks between
// the read and the write, for the helper's once the helper has read them, and then tells the
// helper how many of the block's chunks to write.

namespace {

constexpr std::size_t Chunk = static_cast<std::size_t>(engine::CipherChunk);

// What a block's read gave: `size` bytes, then the end of the source or `error`.
struct BlockRead {
    std::size_t size = 0;
    std::exception_ptr error;
};

BlockRead readBlock(engine::ByteSource& source, std::uint8_t* data, std::size_t wanted)
{
    BlockRead read;
    try {
        while (read.size < wanted) {
            const std::size_t got = source.read(data + read.size, wanted - read.size);
            if (got == 0)
                break;
            read.size += got;
        }
    } catch (...) {
        read.error = std::current_exception();
    }
    return read;
}

class ByteFormLoop {
public:
    ByteFormLoop(const engine::KeyStream& key, engine::StrengthPair pair, std::int64_t size,
                 engine::ByteSource& source, engine::ByteSink& sink, engine::ChunkObserver& observer,
                 std::size_t blockChunks, bool threaded)
        : m_key(key), m_counts{engine::smallFileSweeps(size, pair.SweepCount), pair.PassCount}, m_size(size),
          m_fullChunks(size <= engine::CipherChunk ? 0 : (size - 1) / engine::CipherChunk),
          m_blockChunks(static_cast<std::int64_t>(std::max<std::size_t>(blockChunks, 1))), m_source(source),
          m_sink(sink), m_observer(observer)
    {
        m_blocks = (m_fullChunks + 1 + m_blockChunks - 1) / m_blockChunks;
        m_threaded = threaded && m_blocks > 1;
    }

    ~ByteFormLoop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_helper.join();
    }
    ByteFormLoop(const ByteFormLoop&) = delete;
    ByteFormLoop& operator=(const ByteFormLoop&) = delete;

    engine::StreamEnd run();

private:
    bool helperOwns(std::int64_t block) const { return m_threaded && block % 2 == 1; }
    std::int64_t firstChunk(std::int64_t block) const { return block * m_blockChunks; }
    std::int64_t chunksIn(std::int64_t block) const
    {
        return std::min(m_blockChunks, m_fullChunks + 1 - firstChunk(block));
    }
    // Bytes of the chunk `chunk` (the last piece is the chunk after the full ones).
    std::size_t chunkBytes(std::int64_t chunk) const
    {
        return chunk < m_fullChunks ? Chunk
                                    : static_cast<std::size_t>(m_size - m_fullChunks * engine::CipherChunk);
    }
    std::size_t blockBytes(std::int64_t block) const
    {
        const std::int64_t last = firstChunk(block) + chunksIn(block) - 1;
        return static_cast<std::size_t>(chunksIn(block) - 1) * Chunk + chunkBytes(last);
    }
    void skipBlock(engine::KeyCursor& cursor, std::int64_t block) const
    {
        for (std::int64_t c = 0; c < chunksIn(block); ++c)
            engine::skipChunk(m_key, cursor, m_counts);
    }
    std::unique_ptr<std::uint8_t[]> newBlockBuffer() const
    {
        return newBuffer(static_cast<std::size_t>(std::min<std::int64_t>(m_blockChunks, m_fullChunks + 1)) *
                         Chunk);
    }

    // The turn to read or write `block`: waits for it, with the lock held. False when the loop
    // is stopping; a write turn also throws the helper's write error.
    bool waitReadTurn(std::unique_lock<std::mutex>& lock, std::int64_t block);
    void waitWriteTurn(std::unique_lock<std::mutex>& lock, std::int64_t block);
    void passReadTurn(std::int64_t block);
    void passWriteTurn(std::int64_t block);

    // How far the observer let a block go: its first `chunks` chunks, `bytes` bytes, are
    // decided (and transformed, where the calling thread transforms them); `end` says why the
    // loop stops there, nothing when the block went whole.
    struct Decided {
        std::int64_t chunks = 0;
        std::size_t bytes = 0;
        std::optional<engine::StreamEnd> end;
    };
    // The chunk loop of one block: the observer's calls for each chunk, in order, with the
    // block's read outcome looked at after the first chunk's beforeFullChunk (`read` gives it,
    // waiting for the helper's read where the helper owns the block) and, with `data`, each
    // chunk transformed there in place by `cursor`. Throws the read's error at the chunk whose
    // bytes it kept from coming.
    Decided decideBlock(std::int64_t block, const std::function<const BlockRead&()>& read, std::uint8_t* data,
                        engine::KeyCursor* cursor);
    // One of the calling thread's blocks: read, decided, transformed and written here.
    std::optional<engine::StreamEnd> runOwnBlock(std::int64_t block, std::uint8_t* data,
                                                 engine::KeyCursor& cursor);
    // One of the helper's blocks: decided here, and how far told to the helper, which writes it.
    std::optional<engine::StreamEnd> decideHelperBlock(std::int64_t block);
    void helper();

    const engine::KeyStream& m_key;
    const engine::StrengthPair m_counts;
    const std::int64_t m_size;
    const std::int64_t m_fullChunks;
    const std::int64_t m_blockChunks;
    std::int64_t m_blocks = 0;
    bool m_threaded = false;
    engine::ByteSource& m_source;
    engine::ByteSink& m_sink;
    engine::ChunkObserver& m_observer;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int64_t m_readTurn = 0;      // the next block to read (guarded)
    std::int64_t m_writeTurn = 0;     // the next block to write (guarded)
    std::int64_t m_helperRead = -1;   // the helper's last block read, its outcome in m_read (guarded)
    BlockRead m_read;                 // guarded
    std::int64_t m_decided = -1;      // the helper's last block decided (guarded)
    std::int64_t m_decidedChunks = 0; // how many of its chunks to write (guarded)
    std::exception_ptr m_writeError;  // the helper's write failed (guarded)
    bool m_stopping = false;          // guarded
    engine::OwningThread m_caller;    // makes every observer call
    engine::OwnedThread m_helper;
};

bool ByteFormLoop::waitReadTurn(std::unique_lock<std::mutex>& lock, std::int64_t block)
{
    m_changed.wait(lock, [&] { return m_stopping || m_readTurn == block; });
    return !m_stopping;
}

void ByteFormLoop::waitWriteTurn(std::unique_lock<std::mutex>& lock, std::int64_t block)
{
    m_changed.wait(lock, [&] { return m_stopping || m_writeError || m_writeTurn == block; });
    if (m_writeError)
        std::rethrow_exception(m_writeError);
}

void ByteFormLoop::passReadTurn(std::int64_t block)
{
    {
        const std::lock_guard lock(m_mutex);
        m_readTurn = block + 1;
    }
    m_changed.notify_all();
}

void ByteFormLoop::passWriteTurn(std::int64_t block)
{
    {
        const std::lock_guard lock(m_mutex);
        m_writeTurn = block + 1;
    }
    m_changed.notify_all();
}

engine::StreamEnd ByteFormLoop::run()
{
    if (m_size <= 0)
        return engine::StreamEnd::Completed;
    engine::KeyCursor cursor = engine::seedKeyPosition(m_key);
    const std::unique_ptr<std::uint8_t[]> data = newBlockBuffer();
    if (m_threaded)
        m_helper = engine::OwnedThread("byte-form", [this] { helper(); });
    for (std::int64_t block = 0; block < m_blocks; ++block) {
        std::optional<engine::StreamEnd> end;
        if (helperOwns(block)) {
            end = decideHelperBlock(block);
            skipBlock(cursor, block);
        } else {
            end = runOwnBlock(block, data.get(), cursor);
        }
        if (end)
            return *end;
    }
    // The helper's last write.
    std::unique_lock lock(m_mutex);
    waitWriteTurn(lock, m_blocks);
    return engine::StreamEnd::Completed;
}

ByteFormLoop::Decided ByteFormLoop::decideBlock(std::int64_t block,
                                                const std::function<const BlockRead&()>& read,
                                                std::uint8_t* data, engine::KeyCursor* cursor)
{
    assert(m_caller.isCurrent()); // the observer's calls
    Decided decided;
    const BlockRead* outcome = nullptr;
    const std::int64_t first = firstChunk(block);
    for (std::int64_t chunk = first; chunk < first + chunksIn(block); ++chunk) {
        const bool full = chunk < m_fullChunks;
        if (full && !m_observer.beforeFullChunk()) {
            decided.end = engine::StreamEnd::Interrupted;
            break;
        }
        if (outcome == nullptr)
            outcome = &read();
        const std::size_t bytes = chunkBytes(chunk);
        if (outcome->size < decided.bytes + bytes) {
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            // What came before is written, as by the chunk loop.
            decided.end = engine::StreamEnd::SourceEnded;
            break;
        }
        if (data != nullptr)
            engine::transformChunk(m_key, *cursor, data + decided.bytes, static_cast<std::int32_t>(bytes),
                                   m_counts);
        decided.bytes += bytes;
        ++decided.chunks;
        if (full)
            m_observer.afterFullChunk();
    }
    return decided;
}

std::optional<engine::StreamEnd> ByteFormLoop::runOwnBlock(std::int64_t block, std::uint8_t* data,
                                                           engine::KeyCursor& cursor)
{
    {
        std::unique_lock lock(m_mutex);
        waitReadTurn(lock, block);
    }
    const BlockRead read = readBlock(m_source, data, blockBytes(block));
    passReadTurn(block);

    const Decided decided = decideBlock(
        block, [&]() -> const BlockRead& { return read; }, data, &cursor);
    {
        std::unique_lock lock(m_mutex);
        waitWriteTurn(lock, block);
    }
    if (decided.bytes > 0)
        m_sink.write(data, decided.bytes);
    passWriteTurn(block);
    return decided.end;
}

std::optional<engine::StreamEnd> ByteFormLoop::decideHelperBlock(std::int64_t block)
{
    BlockRead read;
    const Decided decided = decideBlock(
        block,
        [&]() -> const BlockRead& {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_helperRead == block || m_writeError; });
            if (m_writeError)
                std::rethrow_exception(m_writeError);
            read = m_read;
            return read;
        },
        nullptr, nullptr);
    {
        const std::lock_guard lock(m_mutex);
        m_decided = block;
        m_decidedChunks = decided.chunks;
    }
    m_changed.notify_all();
    const std::optional<engine::StreamEnd> end = decided.end;
    if (end) {
        // The chunks before the end are written before the loop returns.
        std::unique_lock lock(m_mutex);
        waitWriteTurn(lock, block + 1);
    }
    return end;
}

void ByteFormLoop::helper()
{
    engine::KeyCursor cursor = engine::seedKeyPosition(m_key);
    std::unique_ptr<std::uint8_t[]> data;
    try {
        data = newBlockBuffer();
    } catch (...) {
        const std::lock_guard lock(m_mutex);
        m_writeError = std::current_exception();
        m_changed.notify_all();
        return;
    }
    for (std::int64_t block = 1; block < m_blocks; block += 2) {
        skipBlock(cursor, block - 1);
        {
            std::unique_lock lock(m_mutex);
            if (!waitReadTurn(lock, block))
                return;
        }
        const BlockRead read = readBlock(m_source, data.get(), blockBytes(block));
        {
            const std::lock_guard lock(m_mutex);
            m_readTurn = block + 1;
            m_helperRead = block;
            m_read = read;
        }
        m_changed.notify_all();

        // Every chunk that was read whole is transformed while the calling thread decides them.
        std::size_t done = 0;
        const std::int64_t first = firstChunk(block);
        for (std::int64_t chunk = first; chunk < first + chunksIn(block); ++chunk) {
            const std::size_t bytes = chunkBytes(chunk);
            if (read.size >= done + bytes)
                engine::transformChunk(m_key, cursor, data.get() + done, static_cast<std::int32_t>(bytes),
                                       m_counts);
            else
                engine::skipChunk(m_key, cursor, m_counts);
            done += bytes;
        }

        std::int64_t chunks = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || (m_decided == block && m_writeTurn == block); });
            if (m_stopping)
                return;
            chunks = m_decidedChunks;
        }
        const std::size_t bytes =
            chunks == 0 ? 0 : static_cast<std::size_t>(chunks - 1) * Chunk + chunkBytes(first + chunks - 1);
        try {
            if (bytes > 0)
                m_sink.write(data.get(), bytes);
        } catch (...) {
            {
                const std::lock_guard lock(m_mutex);
                m_writeError = std::current_exception();
            }
            m_changed.notify_all();
            return;
        }
        passWriteTurn(block);
        if (chunks < chunksIn(block))
            return;
    }
}

} // namespace

engine::StreamEnd transformByteForm(const engine::KeyStream& key, engine::StrengthPair pair,
                                    std::int64_t size, engine::ByteSource& source, engine::ByteSink& sink,
                                    engine::ChunkObserver& observer, std::size_t blockChunks, bool threaded)
{
    ByteFormLoop loop(key, pair, size, source, sink, observer, blockChunks, threaded);
    return loop.run();
}

// ---- a ciphered input read ahead -----------------------------------------------------------

CipheredInput::Data ReadAheadInput::openData(std::int64_t headSize)
{
    const Data data = m_input.openData(headSize);
    m_ahead.reset();
    if (headSize == engine::headSize(engine::Form::Byte))
        return data;
    m_ahead.emplace(data.source, data.size > headSize ? data.size - headSize : 0);
    return {*m_ahead, data.size};
}

} // namespace orv::ops
