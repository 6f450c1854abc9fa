// The read-ahead source and the write-behind sink around the engine's loop: the same bytes as
// the loop alone, nothing read ahead ever written, a read error only where its data is, and the
// threads stopped early, without a hang, whatever ends the work.

#include "operations/Pipeline.h"
#include "operations/Progress.h"
#include "platform/posix/SystemError.h"
#include "tests/operations/OpsFixture.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace orv::test {
namespace {

constexpr std::size_t Chunk = static_cast<std::size_t>(engine::CipherChunk);
constexpr std::int64_t ChunkBytes = engine::CipherChunk;

// `size` bytes of a fixed pattern, counting what was read; with `failAt`, every read from that
// byte on fails with an I/O error naming "/in/source".
class CountingSource final : public engine::ByteSource {
public:
    explicit CountingSource(std::int64_t size, std::int64_t failAt = -1) : m_size(size), m_failAt(failAt) {}

    static std::uint8_t byteAt(std::int64_t i) { return static_cast<std::uint8_t>((i * 131) ^ (i >> 9)); }
    static Bytes first(std::int64_t n)
    {
        Bytes bytes(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            bytes[static_cast<std::size_t>(i)] = byteAt(i);
        return bytes;
    }

    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        const std::int64_t at = m_read.load();
        if (m_failAt >= 0 && at >= m_failAt) {
            m_failed = true;
            throw platform::SystemError("/in/source", EIO);
        }
        std::int64_t end = std::min(at + static_cast<std::int64_t>(n), m_size);
        if (m_failAt >= 0)
            end = std::min(end, m_failAt);
        for (std::int64_t i = at; i < end; ++i)
            buffer[i - at] = byteAt(i);
        m_read = end;
        return static_cast<std::size_t>(end - at);
    }

    std::int64_t bytesRead() const { return m_read.load(); }
    bool failed() const { return m_failed.load(); }

private:
    std::int64_t m_size;
    std::int64_t m_failAt;
    std::atomic<std::int64_t> m_read = 0;
    std::atomic<bool> m_failed = false;
};

// Keeps what it is given; with `failAt`, the write that reaches that byte fails with "no space"
// naming "/out/file", and any write after it is counted as a fault.
class FailingSink final : public engine::ByteSink {
public:
    explicit FailingSink(std::int64_t failAt = -1) : m_failAt(failAt) {}
    void write(const std::uint8_t* data, std::size_t n) override
    {
        if (m_failed) {
            ++writesAfterFailure;
            return;
        }
        if (m_failAt >= 0 && static_cast<std::int64_t>(bytes.size() + n) > m_failAt) {
            m_failed = true;
            throw platform::SystemError("/out/file", ENOSPC);
        }
        bytes.insert(bytes.end(), data, data + n);
    }
    Bytes bytes;
    int writesAfterFailure = 0;

private:
    std::int64_t m_failAt;
    bool m_failed = false;
};

// Counts full chunks, stops before chunk `stopBefore` (from 1) and runs `afterChunk` after each.
class CountingObserver final : public engine::ChunkObserver {
public:
    explicit CountingObserver(int stopBefore = -1) : m_stopBefore(stopBefore) {}
    bool beforeFullChunk() override { return ++m_before != m_stopBefore; }
    void afterFullChunk() override
    {
        ++done;
        if (afterChunk)
            afterChunk(done);
    }
    int done = 0;
    std::function<void(int)> afterChunk;

private:
    int m_stopBefore;
    int m_before = 0;
};

// Waits until `ready` holds; false if it never does (the test then fails instead of hanging).
bool waitFor(const std::function<bool()>& ready)
{
    for (int i = 0; i < 20000 && !ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ready();
}

const engine::StrengthPair Pair = engine::strengthPair(1);

// ---- the same bytes as the loop alone ---------------------------------------------------------

struct RingCase {
    const char* name;
    engine::Form form;
    std::size_t size;
    std::size_t bufferSize; // of both rings
    std::size_t buffers;
    bool threaded = true;
};

void PrintTo(const RingCase& c, std::ostream* os)
{
    *os << c.name;
}

class RingRoundTrip : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingRoundTrip, EncipherAndDecipherGiveTheLoopsOwnBytes)
{
    const RingCase& c = GetParam();
    const Bytes plain = randomBytes(c.size, 11);
    const auto size = static_cast<std::int64_t>(c.size);
    engine::ChunkObserver observer;

    VectorSource directSource(plain);
    VectorSink direct;
    ASSERT_EQ(engine::encipherData(testKey(), Pair, size, c.form, directSource, direct, observer),
              engine::StreamEnd::Completed);

    VectorSource plainSource(plain);
    VectorSink ciphered;
    {
        ops::ReadAheadSource ahead(plainSource, size, c.bufferSize, c.buffers, c.threaded);
        ops::WriteBehindSink behind(ciphered, c.bufferSize, c.buffers, c.threaded);
        ASSERT_EQ(engine::encipherData(testKey(), Pair, size, c.form, ahead, behind, observer),
                  engine::StreamEnd::Completed);
        behind.finish();
    }
    EXPECT_TRUE(ciphered.bytes == direct.bytes);

    VectorSource cipheredSource(direct.bytes);
    VectorSink back;
    const auto stored = static_cast<std::int64_t>(direct.bytes.size());
    {
        ops::ReadAheadSource ahead(cipheredSource, stored, c.bufferSize, c.buffers, c.threaded);
        ops::WriteBehindSink behind(back, c.bufferSize, c.buffers, c.threaded);
        ASSERT_EQ(engine::decipherData(testKey(), Pair, stored, c.form, ahead, behind, observer),
                  engine::StreamEnd::Completed);
        behind.finish();
    }
    EXPECT_TRUE(back.bytes == plain);
}

// Buffers that are no multiple of a chunk split chunks between them; rings of one or two
// buffers wrap many times; on one processor the same rings are filled and drained in turn.
INSTANTIATE_TEST_SUITE_P(
    Rings, RingRoundTrip,
    ::testing::Values(RingCase{"OneByte", engine::Form::Byte, 1, ops::PipelineBufferSize, 2},
                      RingCase{"LettersInOddBuffers", engine::Form::Text, 7 * Chunk + 5, 5000, 2},
                      RingCase{"DigitsInOneBuffer", engine::Form::Digital, 3 * Chunk + 1, 4096, 1},
                      RingCase{"BytesInChunkBuffers", engine::Form::Byte, 40 * Chunk, Chunk, 3},
                      RingCase{"LettersWithoutThreads", engine::Form::Text, 7 * Chunk + 5, 5000, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A source shorter than announced still ends the loop as SourceEnded after its last byte.
TEST(ReadAhead, ASourceThatEndsEarlyIsSeenWhereItEnds)
{
    CountingSource source(5 * ChunkBytes + 10);
    ops::ReadAheadSource ahead(source, 40 * ChunkBytes, 2 * Chunk, 2, true);
    FailingSink sink;
    CountingObserver observer;
    EXPECT_EQ(
        engine::encipherData(testKey(), Pair, 40 * ChunkBytes, engine::Form::Byte, ahead, sink, observer),
        engine::StreamEnd::SourceEnded);
    EXPECT_EQ(observer.done, 5);
}

// ---- the interrupt key while the reader is far ahead ------------------------------------------

// The reader has read 16 chunks (its whole ring) before the poll at the 11th: the output still
// holds exactly the 10 chunks transformed before the poll, as the loop alone writes them.
TEST_F(OpsTest, AnInterruptionWritesOnlyTheChunksBeforeThePollWhileTheReaderIsFarAhead)
{
    constexpr std::int64_t size = 64 * ChunkBytes;
    CountingSource directSource(size);
    VectorSink direct;
    CountingObserver stopAtPoll(11);
    ASSERT_EQ(
        engine::encipherData(testKey(), Pair, size, engine::Form::Byte, directSource, direct, stopAtPoll),
        engine::StreamEnd::Interrupted);
    ASSERT_EQ(direct.bytes.size(), 10 * Chunk);

    CountingSource source(size);
    FailingSink sink;
    ops::ChunkProgress progress(host, ops::CipherPollLimit, engine::CipherChunk);
    host.interruptFromPoll = 1;
    host.onProcessEvents = [&] {
        ASSERT_TRUE(waitFor([&] { return source.bytesRead() >= 16 * ChunkBytes; }));
    };
    {
        ops::ReadAheadSource ahead(source, size, 4 * Chunk, 4, true);
        ops::WriteBehindSink behind(sink, 3 * Chunk, 2, true);
        EXPECT_EQ(engine::encipherData(testKey(), Pair, size, engine::Form::Byte, ahead, behind, progress),
                  engine::StreamEnd::Interrupted);
        behind.finish();
    }
    EXPECT_GE(source.bytesRead(), 16 * ChunkBytes);
    EXPECT_EQ(host.polls, 1);
    EXPECT_TRUE(sink.bytes == direct.bytes);
}

// A read error beyond the poll that stops the loop is never shown, although the reader has
// already met it; without the key it is thrown at the chunk that holds the failed byte.
TEST_F(OpsTest, AReadErrorSurfacesOnlyWhenTheLoopReachesItsData)
{
    constexpr std::int64_t size = 64 * ChunkBytes;
    constexpr std::int64_t failAt = 12 * ChunkBytes + 100;
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "interrupted before" : "reached");
        host.polls = 0;
        host.interruptFromPoll = interrupt ? 1 : 0;
        CountingSource source(size, failAt);
        host.onProcessEvents = [&] { ASSERT_TRUE(waitFor([&] { return source.failed(); })); };
        ops::ChunkProgress progress(host, ops::CipherPollLimit, engine::CipherChunk);
        FailingSink sink;
        ops::ReadAheadSource ahead(source, size, 4 * Chunk, 4, true);
        ops::WriteBehindSink behind(sink, 3 * Chunk, 2, true);
        if (interrupt) {
            EXPECT_EQ(
                engine::encipherData(testKey(), Pair, size, engine::Form::Byte, ahead, behind, progress),
                engine::StreamEnd::Interrupted);
            behind.finish();
            EXPECT_EQ(sink.bytes.size(), 10 * Chunk);
            continue;
        }
        try {
            engine::encipherData(testKey(), Pair, size, engine::Form::Byte, ahead, behind, progress);
            ADD_FAILURE() << "the read error was not thrown";
        } catch (const platform::SystemError& error) {
            EXPECT_EQ(error.path(), "/in/source");
            EXPECT_EQ(error.errorNumber(), EIO);
        }
        EXPECT_EQ(progress.position(), 12 * engine::CipherChunk); // chunks 1 to 12 went through
    }
}

// ---- whatever stops the work stops the reader early -------------------------------------------

enum class Stop { WriterFails, ObserverThrows };

class StoppedEarly : public ::testing::TestWithParam<Stop> {};

// A source of 256 chunks; the work stops at chunk 20. The reader never gets further than its
// ring past the writer's ring past that point: far from the source's end.
TEST_P(StoppedEarly, TheErrorReachesTheLoopAndTheReaderStops)
{
    constexpr std::int64_t size = 256 * ChunkBytes;
    constexpr std::int64_t stopAt = 20 * ChunkBytes;
    const Stop stop = GetParam();
    CountingSource source(size);
    FailingSink sink(stop == Stop::WriterFails ? stopAt : -1);
    CountingObserver observer;
    if (stop == Stop::ObserverThrows)
        observer.afterChunk = [](int done) {
            if (done == 20)
                throw std::runtime_error("stopped by the observer");
        };
    std::string caught;
    try {
        ops::ReadAheadSource ahead(source, size, 4 * Chunk, 2, true);
        ops::WriteBehindSink behind(sink, 2 * Chunk, 2, true);
        engine::encipherData(testKey(), Pair, size, engine::Form::Byte, ahead, behind, observer);
        behind.finish();
    } catch (const platform::SystemError& error) {
        caught = error.path() + "|" + std::to_string(error.errorNumber());
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }
    EXPECT_EQ(caught, stop == Stop::WriterFails ? "/out/file|" + std::to_string(ENOSPC)
                                                : std::string("stopped by the observer"));
    EXPECT_EQ(sink.writesAfterFailure, 0);
    // At most: the stop point, the writer's two buffers and the one being filled, and the
    // reader's two buffers and the one being handed out.
    EXPECT_LE(source.bytesRead(), stopAt + 3 * 2 * ChunkBytes + 3 * 4 * ChunkBytes);
}

INSTANTIATE_TEST_SUITE_P(Causes, StoppedEarly, ::testing::Values(Stop::WriterFails, Stop::ObserverThrows),
                         [](const auto& info) {
                             return std::string(info.param == Stop::WriterFails ? "WriterFails"
                                                                                : "ObserverThrows");
                         });

// ---- the byte form in place -------------------------------------------------------------------

// Writes down every call: 'b' before a full chunk, 'a' after it, and stops before chunk
// `stopBefore` (from 1).
class LoggingObserver final : public engine::ChunkObserver {
public:
    explicit LoggingObserver(int stopBefore = -1) : m_stopBefore(stopBefore) {}
    bool beforeFullChunk() override
    {
        log += 'b';
        return ++m_before != m_stopBefore;
    }
    void afterFullChunk() override { log += 'a'; }
    std::string log;

private:
    int m_stopBefore;
    int m_before = 0;
};

// What a loop showed: how it ended (or the path of its error), the observer's calls, and the
// bytes written when it ended without an error (an error's output is removed by its caller).
struct Shown {
    std::string end;
    std::string calls;
    Bytes written;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* os)
{
    *os << shown.end << " after " << shown.calls.size() << " calls, " << shown.written.size() << " bytes";
}

struct InPlaceCase {
    const char* name;
    std::int64_t size;        // announced
    std::int64_t sourceSize;  // what the source holds
    std::int64_t failAt = -1; // a read error from this byte on
    int stopBefore = -1;      // the poll stops before this full chunk
};

void PrintTo(const InPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

template <typename Loop> Shown runLoop(const InPlaceCase& c, const Loop& loop)
{
    CountingSource source(c.sourceSize, c.failAt);
    FailingSink sink;
    LoggingObserver observer(c.stopBefore);
    Shown shown;
    try {
        switch (loop(source, sink, observer)) {
        case engine::StreamEnd::Completed:
            shown.end = "completed";
            break;
        case engine::StreamEnd::Interrupted:
            shown.end = "interrupted";
            break;
        case engine::StreamEnd::SourceEnded:
            shown.end = "source ended";
            break;
        }
        shown.written = sink.bytes;
    } catch (const platform::SystemError& error) {
        shown.end = error.path();
    }
    shown.calls = observer.log;
    return shown;
}

class InPlaceBytes : public ::testing::TestWithParam<InPlaceCase> {};

// Blocks of one to three chunks, with and without the helper thread: the same bytes, the same
// observer calls in the same order and the same end as the chunk loop, whether the data
// completes, is interrupted in the calling thread's block or the helper's, ends early or fails.
TEST_P(InPlaceBytes, ShowEverythingTheChunkLoopShows)
{
    const InPlaceCase& c = GetParam();
    const engine::StrengthPair pair = engine::strengthPair(5);
    const Shown expected =
        runLoop(c, [&](engine::ByteSource& source, engine::ByteSink& sink, engine::ChunkObserver& observer) {
            return engine::encipherData(testKey(), pair, c.size, engine::Form::Byte, source, sink, observer);
        });
    for (const std::size_t blockChunks : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(std::to_string(blockChunks) +
                         (threaded ? " chunks a block, threaded" : " chunks a block"));
            EXPECT_EQ(runLoop(c,
                              [&](engine::ByteSource& source, engine::ByteSink& sink,
                                  engine::ChunkObserver& observer) {
                                  return ops::transformByteForm(testKey(), pair, c.size, source, sink,
                                                                observer, blockChunks, threaded);
                              }),
                      expected);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InPlaceBytes,
    ::testing::Values(
        InPlaceCase{"OneByte", 1, 1}, InPlaceCase{"OneChunk", ChunkBytes, ChunkBytes},
        InPlaceCase{"ChunkAndAByte", ChunkBytes + 1, ChunkBytes + 1},
        InPlaceCase{"ManyBlocks", 13 * ChunkBytes + 77, 13 * ChunkBytes + 77},
        InPlaceCase{"StoppedAtTheFirstChunk", 13 * ChunkBytes, 13 * ChunkBytes, -1, 1},
        InPlaceCase{"StoppedInTheSecondBlock", 13 * ChunkBytes, 13 * ChunkBytes, -1, 4},
        InPlaceCase{"StoppedInTheThirdBlock", 13 * ChunkBytes, 13 * ChunkBytes, -1, 6},
        InPlaceCase{"StoppedAtTheLastFullChunk", 13 * ChunkBytes, 13 * ChunkBytes, -1, 12},
        InPlaceCase{"SourceShortByAChunk", 13 * ChunkBytes, 12 * ChunkBytes},
        InPlaceCase{"SourceShortInTheLastPiece", 13 * ChunkBytes + 9, 13 * ChunkBytes + 8},
        InPlaceCase{"SourceEndsInTheMiddle", 13 * ChunkBytes, 5 * ChunkBytes + 3},
        InPlaceCase{"ReadErrorInTheMiddle", 13 * ChunkBytes, 13 * ChunkBytes, 5 * ChunkBytes + 3},
        InPlaceCase{"ReadErrorAtTheLastPiece", 13 * ChunkBytes + 5, 13 * ChunkBytes + 5, 13 * ChunkBytes},
        InPlaceCase{"ReadErrorBeyondTheStop", 13 * ChunkBytes, 13 * ChunkBytes, 9 * ChunkBytes, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails reaches the calling thread unchanged, whichever thread wrote, and nothing is
// written after it; the helper has ended when the loop throws.
TEST(InPlaceBytes, AWriteErrorEndsTheLoopAndNothingIsWrittenAfterIt)
{
    constexpr std::int64_t size = 40 * ChunkBytes;
    for (const std::int64_t failAt : {2 * ChunkBytes + 1, 5 * ChunkBytes + 1, 39 * ChunkBytes}) {
        SCOPED_TRACE(failAt);
        CountingSource source(size);
        FailingSink sink(failAt);
        CountingObserver observer;
        std::string caught;
        try {
            ops::transformByteForm(testKey(), Pair, size, source, sink, observer, 3, true);
        } catch (const platform::SystemError& error) {
            caught = error.path() + "|" + std::to_string(error.errorNumber());
        }
        EXPECT_EQ(caught, "/out/file|" + std::to_string(ENOSPC));
        EXPECT_EQ(sink.writesAfterFailure, 0);
        EXPECT_LE(static_cast<std::int64_t>(sink.bytes.size()), failAt);
    }
}

} // namespace
} // namespace orv::test
