#pragma once
// Payload chunks sealed or opened in batches over two threads: the calling thread and one helper
// thread, each with a cipher context of its own under the same key. The payload stream
// (Stream.h) says what is done to each chunk; this says only which thread does it.

#include "sealed/Primitives.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orv::sealed::detail {

// Chunks sealed or opened together: a batch of up to this many is split between the caller's
// thread and one helper thread.
inline constexpr std::size_t BatchChunks = 16;
// Fewer chunks than this are done on the caller's thread alone: handing work over costs more.
inline constexpr std::size_t SplitFromChunks = 4;

// One helper thread, started at the first job: run() gives it one piece of work, does another
// on the calling thread, and returns when both are done.
class HelperThread {
public:
    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    template <typename Theirs, typename Mine> void run(Theirs&& theirs, Mine&& mine)
    {
        Job job(theirs);
        if (!start(job)) { // no thread to be had: both here, one after the other
            theirs();
            mine();
            return;
        }
        mine();
        wait();
    }

private:
    struct Job {
        template <typename F> explicit Job(F& f) : object(&f), call([](void* o) { (*static_cast<F*>(o))(); })
        {
        }
        void* object;
        void (*call)(void*);
    };
    bool start(const Job& job);
    void wait();
    struct Shared;
    static void loop(Shared& shared);

    std::unique_ptr<Shared> m_shared;
};

// The chunks of one batch over the two threads: a batch of SplitFromChunks chunks or more is
// halved, the first half done on the helper thread, the rest on the calling thread; a smaller
// one is done on the calling thread alone.
class TwoThreadChunks {
public:
    // Keys both ciphers; false when libcrypto fails.
    bool setKey(ConstKey32 key) { return m_mine.setKey(key) && m_theirs.setKey(key); }

    // Calls `chunk(cipher, i)` for every i below `count` (at most BatchChunks), with the cipher of
    // the thread the call runs on; returns when every call has returned.
    template <typename Chunk> void forEach(std::size_t count, Chunk&& chunk)
    {
        const auto range = [&chunk](ChunkCipher& cipher, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                chunk(cipher, i);
        };
        if (count < SplitFromChunks) {
            range(m_mine, 0, count);
            return;
        }
        const std::size_t half = count / 2;
        m_helper.run([&] { range(m_theirs, 0, half); }, [&] { range(m_mine, half, count); });
    }

private:
    ChunkCipher m_mine;
    ChunkCipher m_theirs;  // the helper thread's
    HelperThread m_helper; // declared last: its thread ends before the ciphers go
};

} // namespace orv::sealed::detail
