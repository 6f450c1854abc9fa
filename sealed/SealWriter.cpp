// Writing one sealed file: the header, the payload nonce, the chunks, and the armor around them.

#include "sealed/Armor.h"
#include "sealed/Crypto.h"
#include "sealed/Header.h"
#include "sealed/Payload.h"
#include "sealed/Sealed.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace orv::sealed {

using namespace detail;

namespace {

// The writer has no way to report a failure of its own, and sealing with a cipher context that
// was set up cannot fail short of a broken library: stop rather than write a file nobody can
// open.
[[noreturn]] void cannotSeal(const char* what)
{
    std::fprintf(stderr, "orv::sealed::SealWriter: libcrypto failed: %s\n", what);
    std::abort();
}

} // namespace

struct SealWriter::State {
    explicit State(engine::ByteSink& out) : sealed(SealedChunkSize), plain(ChunkSize), sink(&out) {}

    // Seals `n` bytes at `data` as the next chunks (full ones, the final one shorter when `n`
    // is not a multiple of the chunk size) and writes them; the final one carries the last-chunk
    // flag when `last`.
    void sealBatch(const std::uint8_t* data, std::size_t n, bool last)
    {
        const std::size_t count = n == 0 ? 1 : (n + ChunkSize - 1) / ChunkSize;
        const auto sealChunks = [&](ChunkCipher& c, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const std::size_t size = std::min(ChunkSize, n - i * ChunkSize);
                if (!c.seal(index + i, last && i + 1 == count, {data + i * ChunkSize, size},
                            sealed.data() + i * SealedChunkSize))
                    cannotSeal("sealing a chunk");
            }
        };
        if (count >= SplitFromChunks) {
            const std::size_t half = count / 2;
            helper.run([&] { sealChunks(helperCipher, 0, half); }, [&] { sealChunks(cipher, half, count); });
        } else {
            sealChunks(cipher, 0, count);
        }
        index += count;
        sink->write(sealed.data(), n + count * TagSize);
    }

    ChunkCipher cipher;
    ChunkCipher helperCipher; // the helper thread's, with the same key
    HelperThread helper;
    // A batch of sealed chunks and of plaintext waiting to be sealed: one chunk to begin with,
    // so a small file costs no more; a whole batch once more than a chunk has come.
    std::vector<std::uint8_t> sealed;
    std::vector<std::uint8_t> plain;
    std::size_t filled = 0; // plaintext bytes waiting in `plain`
    std::uint64_t index = 0;
    bool finished = false;
    std::unique_ptr<ArmorWriter> armor;
    engine::ByteSink* sink;
};

SealWriter::SealWriter(const SealingKey& key, Encoding encoding, engine::ByteSink& out)
    : m_state(std::make_unique<State>(out))
{
    if (encoding == Encoding::Armored) {
        m_state->armor = std::make_unique<ArmorWriter>(out);
        m_state->sink = m_state->armor.get();
    }
    std::array<std::uint8_t, PayloadNonceSize> nonce{};
    SecretBytes<32> streamKey;
    if (!randomBytes(nonce))
        cannotSeal("no random bytes for the payload nonce");
    if (!payloadKey(key.fileKey(), nonce, streamKey.bytes) || !m_state->cipher.setKey(streamKey.bytes) ||
        !m_state->helperCipher.setKey(streamKey.bytes))
        cannotSeal("deriving the payload key");
    const std::string& header = key.header();
    m_state->sink->write(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    m_state->sink->write(nonce.data(), nonce.size());
}

SealWriter::~SealWriter() = default;

void SealWriter::write(const std::uint8_t* data, std::size_t n)
{
    State& s = *m_state;
    while (n != 0) {
        if (s.plain.size() < BatchChunks * ChunkSize && s.filled + n > s.plain.size()) {
            s.plain.resize(BatchChunks * ChunkSize);
            s.sealed.resize(BatchChunks * SealedChunkSize);
        }
        const std::size_t batch = s.plain.size();
        // A full batch is sealed only once a byte after it has come: its final chunk might be
        // the file's last.
        if (s.filled == batch) {
            s.sealBatch(s.plain.data(), batch, false);
            s.filled = 0;
        }
        if (s.filled == 0 && n > batch) {
            s.sealBatch(data, batch, false); // straight from the caller's bytes
            data += batch;
            n -= batch;
            continue;
        }
        const std::size_t take = std::min(n, batch - s.filled);
        std::memcpy(s.plain.data() + s.filled, data, take);
        s.filled += take;
        data += take;
        n -= take;
    }
}

void SealWriter::finish()
{
    State& s = *m_state;
    if (s.finished)
        return;
    s.finished = true;
    // The rest: empty only when nothing at all was written, since a full batch waits for a byte
    // after it.
    s.sealBatch(s.plain.data(), s.filled, true);
    s.filled = 0;
    if (s.armor)
        s.armor->finish();
}

} // namespace orv::sealed
