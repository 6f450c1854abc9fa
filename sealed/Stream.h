#pragma once
// The payload of a sealed file: after a 16-byte nonce, the plaintext in chunks of ChunkSize bytes
// (the last one shorter or full, empty only when it is the only one), each sealed with
// ChaCha20-Poly1305 under the payload key (Primitives.h). The writer and the reader here keep to
// the chunk layout and its order; the chunks of a batch are sealed or opened by TwoThreadChunks
// (Payload.h), which alone knows about threads.

#include "engine/CipherStream.h"
#include "sealed/Armor.h"
#include "sealed/ByteInput.h"
#include "sealed/Payload.h"
#include "sealed/Primitives.h"
#include "sealed/Sealed.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orv::sealed::detail {

// Writes one payload into a byte sink.
class PayloadWriter {
public:
    // Draws a fresh payload nonce, keys the chunks with the payload key of `fileKey`, and writes
    // the nonce to `out`. Throws SealFailure when libcrypto cannot (no random bytes).
    PayloadWriter(const FileKey& fileKey, engine::ByteSink& out);
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    // Takes plaintext. A chunk is sealed and written only once the byte after it has come, since
    // the last chunk carries a flag. Throws SealFailure when libcrypto fails a chunk.
    void write(const std::uint8_t* data, std::size_t n);
    // Seals and writes the last chunk: the rest of the plaintext, empty only when nothing at all
    // was written. Called once.
    void finish();

private:
    // Seals `n` bytes at `data` as the next chunks (full ones, the final one shorter when `n` is
    // not a multiple of the chunk size) and writes them; the final one carries the last-chunk
    // flag when `last`.
    void sealBatch(const std::uint8_t* data, std::size_t n, bool last);

    TwoThreadChunks m_chunks;
    // A batch of sealed chunks and of plaintext waiting to be sealed: one chunk to begin with, so
    // a small file costs no more; a whole batch once more than a chunk has come.
    std::vector<std::uint8_t> m_sealed;
    std::vector<std::uint8_t> m_plain;
    std::size_t m_filled = 0;  // plaintext bytes waiting in m_plain
    std::uint64_t m_index = 0; // of the next chunk
    engine::ByteSink& m_out;
};

// Reads one payload out of a byte input, handing out each chunk's plaintext only once it has
// authenticated.
class PayloadReader {
public:
    // `in` gives the payload: the nonce, then the sealed chunks. `armor`, when the bytes come out
    // of one, tells an input that ended from one the armor cut short.
    PayloadReader(ByteInput& in, const ArmorReader* armor);
    PayloadReader(const PayloadReader&) = delete;
    PayloadReader& operator=(const PayloadReader&) = delete;

    // Reads the payload nonce and keys the chunks with the payload key of `fileKey`; false when
    // the nonce is cut short or libcrypto fails. Called once, before next().
    bool begin(const FileKey& fileKey);

    // As OpenReader::next().
    OpenReader::Step next(std::span<const std::uint8_t>& plain);

private:
    enum class Phase { NotBegun, Reading, LastGiven, Ended, Failed };

    OpenReader::Step fail();
    // Reads the next batch of sealed chunks and opens them; false when nothing could be read.
    bool openBatch();

    ByteInput& m_in;
    const ArmorReader* m_armor;
    Phase m_phase = Phase::NotBegun;
    TwoThreadChunks m_chunks;
    // A batch: its sealed chunks and the first byte after them, and their plaintext. One chunk to
    // begin with, so a small file costs no more; a whole batch from the second on.
    std::size_t m_batchChunks = 1;
    std::vector<std::uint8_t> m_sealed;
    std::vector<std::uint8_t> m_plain;
    std::size_t m_carried = 0;  // bytes of the next batch already at the start of m_sealed
    std::uint64_t m_index = 0;  // the index of the batch's first chunk
    std::size_t m_count = 0;    // chunks in the batch
    std::size_t m_lastSize = 0; // sealed bytes of its final chunk
    bool m_endsFile = false;    // its final chunk is the file's last
    std::size_t m_good = 0;     // chunks before the first that did not authenticate
    std::size_t m_given = 0;    // chunks handed out
    std::array<bool, BatchChunks> m_opened{};
};

} // namespace orv::sealed::detail
