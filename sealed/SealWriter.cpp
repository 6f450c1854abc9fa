// Writing one sealed file: the header, the payload nonce, the chunks, and the armor around them.

#include "sealed/Armor.h"
#include "sealed/Crypto.h"
#include "sealed/Header.h"
#include "sealed/Payload.h"
#include "sealed/Sealed.h"

#include <cstdio>
#include <cstdlib>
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

    void sealChunk(const std::uint8_t* data, std::size_t n, bool last)
    {
        if (!cipher.seal(index, last, {data, n}, sealed.data()))
            cannotSeal("sealing a chunk");
        ++index;
        sink->write(sealed.data(), n + TagSize);
    }

    ChunkCipher cipher;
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
    if (!payloadKey(key.fileKey(), nonce, streamKey.bytes) || !m_state->cipher.setKey(streamKey.bytes))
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
        // A full chunk is sealed only once a byte after it has come: it might be the last.
        if (s.filled == ChunkSize) {
            s.sealChunk(s.plain.data(), ChunkSize, false);
            s.filled = 0;
        }
        if (s.filled == 0 && n > ChunkSize) {
            s.sealChunk(data, ChunkSize, false); // straight from the caller's bytes
            data += ChunkSize;
            n -= ChunkSize;
            continue;
        }
        const std::size_t take = std::min(n, ChunkSize - s.filled);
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
    s.sealChunk(s.plain.data(), s.filled, true);
    s.filled = 0;
    if (s.armor)
        s.armor->finish();
}

} // namespace orv::sealed
