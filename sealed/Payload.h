#pragma once
// The payload of a sealed file: after a 16-byte nonce, the plaintext in chunks of 64 KiB (the
// last one shorter or full, empty only when it is the only one), each sealed with
// ChaCha20-Poly1305 under the payload key. A chunk's nonce is its index as an 11-byte big-endian
// number and a last-chunk flag byte (1 for the last chunk, else 0).

#include "sealed/Crypto.h"
#include "sealed/Sealed.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orv::sealed::detail {

inline constexpr std::size_t SealedChunkSize = ChunkSize + TagSize;

// The key of a file's payload: HKDF-SHA-256 of the file key with the payload nonce as salt.
bool payloadKey(const FileKey& fileKey, std::span<const std::uint8_t, 16> payloadNonce,
                std::span<std::uint8_t, 32> out);

// The nonce of chunk `index`.
std::array<std::uint8_t, NonceSize> chunkNonce(std::uint64_t index, bool last);

// Seals or opens the chunks of one payload in order; one cipher context for all of them.
class ChunkCipher {
public:
    // False when libcrypto fails.
    bool setKey(std::span<const std::uint8_t, 32> key) { return m_aead.setKey(key); }
    // Seals chunk `index` (plain.size() <= ChunkSize) into `out` (plain.size() + TagSize bytes).
    bool seal(std::uint64_t index, bool last, std::span<const std::uint8_t> plain, std::uint8_t* out)
    {
        return m_aead.seal(chunkNonce(index, last), plain, out);
    }
    // Opens chunk `index` (TagSize to SealedChunkSize bytes) into `out`; false when it does not
    // authenticate as chunk `index` with that flag.
    bool open(std::uint64_t index, bool last, std::span<const std::uint8_t> sealed, std::uint8_t* out)
    {
        return m_aead.open(chunkNonce(index, last), sealed, out);
    }

private:
    Aead m_aead;
};

} // namespace orv::sealed::detail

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

} // namespace orv::sealed::detail
