#pragma once
// Read-ahead and write-behind around the engine's chunk loop, so that reading the source,
// transforming and writing the output overlap. A reader thread fills a fixed ring of buffers
// from a ByteSource while the loop transforms; a writer thread drains another fixed ring into a
// ByteSink. The loop, its observer and everything they call (the window) stay on the thread
// that runs the loop: the threads here touch nothing but their own source or sink.
//
// What the loop sees is what it saw without them:
// - The reader never reads past the bytes the loop will ask for, and never more than its ring
//   ahead of them, so memory stays flat and a source that shrinks meanwhile is still found short.
// - A read error is thrown by read() only when the loop reaches the bytes that could not be
//   read; a loop that stops before them (the interrupt key) never sees it.
// - Nothing is written that the loop did not write: data read ahead and never transformed is
//   dropped. finish() writes everything the loop wrote, in order, before it returns.
// - A write error is thrown to the loop's thread, unchanged, by the next write() or by
//   finish(); nothing is written after it.
// - No thread outlives its object: the destructor wakes a waiting reader or writer and joins it
//   (a read or write in progress is waited for).
// Each object belongs to one thread (any thread, not only the window's): the one that calls
// read() or write() and finish() and destroys it.

#include "engine/CipherStream.h"
#include "engine/OwnedThread.h"
#include "operations/Decode.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orv::ops {

// One system call's worth of data per buffer: the file classes pass requests of this size
// straight through without copying them into their own buffers.
inline constexpr std::size_t PipelineBufferSize = std::size_t{1} << 20;
inline constexpr std::size_t ReadAheadBuffers = 2;
inline constexpr std::size_t WriteBehindBuffers = 3;

// The processors this program may run on (its affinity, which taskset narrows; the hardware's
// count only when the affinity cannot be read), at least 1.
std::size_t availableProcessors();

// True when the calling thread may run on more than one processor. On a single one a reader and
// a writer thread would only take turns with the loop and add their hand-overs to its time, so
// the pipeline then reads and writes on the calling thread, a buffer at a time, as the loop asks.
bool severalProcessors();

// A buffer of a ring. `size` bytes of `data` are valid.
struct PipelineBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    bool last = false;        // read-ahead: nothing follows this buffer
    std::exception_ptr error; // read-ahead: what the read after `size` bytes threw
};

class ReadAheadSource final : public engine::ByteSource {
public:
    // Reads at most `limit` bytes of `source`, `bufferSize` bytes per read, at most
    // `bufferCount` buffers ahead of what read() has handed out. Reading starts at the first
    // read(); without `threaded`, or for a limit that fits one buffer, it happens then on the
    // calling thread, one buffer at a time.
    ReadAheadSource(engine::ByteSource& source, std::int64_t limit,
                    std::size_t bufferSize = PipelineBufferSize, std::size_t bufferCount = ReadAheadBuffers,
                    bool threaded = severalProcessors());
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    // Up to n bytes in order; fewer only at the end of the source or of the limit. Throws the
    // source's error once the bytes before it have been handed out.
    std::size_t read(std::uint8_t* buffer, std::size_t n) override;

    // Stops the reader and waits for it; read() must not be called afterwards.
    void stop();

private:
    void fill(PipelineBuffer& buffer);
    void run();
    bool nextBuffer(); // false at the end

    engine::ByteSource& m_source;
    std::int64_t m_left; // bytes of the limit not yet read
    std::size_t m_bufferSize;
    std::vector<PipelineBuffer> m_ring;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_filled = 0;   // buffers the reader has filled (guarded)
    std::uint64_t m_released = 0; // buffers handed out whole and given back (guarded)
    bool m_stopping = false;      // guarded

    PipelineBuffer* m_current = nullptr; // the buffer read() takes from, or none
    std::size_t m_offset = 0;            // bytes of it already handed out
    bool m_serial;                       // filled on the calling thread when needed
    bool m_started = false;
    bool m_ended = false;
    engine::OwningThread m_owner; // the thread that reads, and ends the reader
    engine::OwnedThread m_thread;
};

class WriteBehindSink final : public engine::ByteSink {
public:
    // Writes to `sink` in pieces of `bufferSize` bytes (the last one shorter), with up to
    // `bufferCount` of them waiting. The writer thread starts with the first full buffer; an
    // output that never fills one is written by finish() on the calling thread. Without
    // `threaded` every full buffer is written at once on the calling thread.
    explicit WriteBehindSink(engine::ByteSink& sink, std::size_t bufferSize = PipelineBufferSize,
                             std::size_t bufferCount = WriteBehindBuffers,
                             bool threaded = severalProcessors());
    // Without finish(), what is still waiting is dropped: the output is being abandoned.
    ~WriteBehindSink() override;
    WriteBehindSink(const WriteBehindSink&) = delete;
    WriteBehindSink& operator=(const WriteBehindSink&) = delete;

    // Takes a copy of the n bytes. Throws the sink's error once one happened.
    void write(const std::uint8_t* data, std::size_t n) override;

    // Writes everything taken so far and waits until the sink has it; throws the sink's error.
    // The writer thread has ended when it returns; write() must not be called afterwards.
    void finish();

private:
    void run();
    void queueCurrent();
    void throwIfFailed();
    void join();

    engine::ByteSink& m_sink;
    std::size_t m_bufferSize;
    std::vector<PipelineBuffer> m_ring;
    bool m_threaded;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_queued = 0;         // buffers given to the writer (guarded)
    std::uint64_t m_written = 0;        // buffers the sink took whole (guarded)
    bool m_closing = false;             // no more buffers come: write what is queued and end (guarded)
    bool m_stopping = false;            // end now, dropping what is queued (guarded)
    std::exception_ptr m_error;         // the sink's error (guarded)
    std::atomic<bool> m_failed = false; // m_error is set: write() looks without the lock

    PipelineBuffer* m_current = nullptr; // the buffer write() fills, or none
    engine::OwningThread m_owner;        // the thread that writes, and ends the writer
    engine::OwnedThread m_thread;
};

// Chunks per block of the byte form's loop (transformByteForm): a block is read, transformed and
// written in place in one buffer, small enough to stay in the core's cache from the read to the
// write, large enough that its system calls cost little beside its bytes.
inline constexpr std::size_t ByteFormBlockChunks = 32;

// The byte form's data loop in place: enciphers or deciphers (the same steps) `size` bytes from
// `source` into `sink`, byte for byte as engine::encipherData / decipherData with Form::Byte do,
// with the same calls to `observer`, in the same order, on the calling thread, and the same end.
// The data goes in blocks of `blockChunks` chunks: each block is read into one buffer,
// transformed there and written from it by one thread. With `threaded` (and more than one
// block) a helper thread takes every other block, so that one block is transformed while the
// other is read or written; the source and the sink are then used by both threads, one call at
// a time and in the order of the data.
// What differs from the chunk loop is only when bytes move:
// - A block is read before its chunks are decided, so the source is read at most a block per
//   thread ahead (never past `size`); a read error or a short source is reported at the chunk
//   its bytes belong to, after that chunk's beforeFullChunk, as the chunk loop reports it.
// - A block is written once its chunks are decided and transformed (afterFullChunk has been
//   called for them); after an interruption or a short source the chunks before it are
//   written, nothing after.
// - Everything is written, or the sink's error thrown, before it returns; nothing is written
//   after a write failed. The helper has ended when it returns or throws.
engine::StreamEnd transformByteForm(const engine::KeyStream& key, engine::StrengthPair pair,
                                    std::int64_t size, engine::ByteSource& source, engine::ByteSink& sink,
                                    engine::ChunkObserver& observer,
                                    std::size_t blockChunks = ByteFormBlockChunks,
                                    bool threaded = severalProcessors());

// A ciphered input whose data is read ahead: the start and the head come from `input` as they
// are; the data after the head is read by a ReadAheadSource up to the file's announced end,
// except the byte form's, which transformByteForm reads in place itself.
class ReadAheadInput final : public CipheredInput {
public:
    explicit ReadAheadInput(CipheredInput& input) : m_input(input) {}
    Start readStart(std::span<std::uint8_t> buffer) override { return m_input.readStart(buffer); }
    Data openData(std::int64_t headSize) override;

private:
    CipheredInput& m_input;
    std::optional<ReadAheadSource> m_ahead;
};

} // namespace orv::ops
