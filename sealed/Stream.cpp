// Writing and reading the chunks of a payload.

#include "sealed/Stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace orv::sealed::detail {
namespace {

constexpr char ChunkNotSealedMessage[] = "The system's cryptographic library could not seal the data";

} // namespace

PayloadWriter::PayloadWriter(const FileKey& fileKey, engine::ByteSink& out)
    : m_sealed(SealedChunkSize), m_plain(ChunkSize), m_out(out)
{
    std::array<std::uint8_t, PayloadNonceSize> nonce{};
    SecretBytes<32> key;
    if (!randomBytes(nonce) || !payloadKey(fileKey, nonce, key.bytes) || !m_chunks.setKey(key.bytes))
        throw SealFailure(KeyNotMadeMessage);
    m_out.write(nonce.data(), nonce.size());
}

void PayloadWriter::sealBatch(const std::uint8_t* data, std::size_t n, bool last)
{
    const std::size_t count = n == 0 ? 1 : (n + ChunkSize - 1) / ChunkSize;
    std::atomic<bool> failed{false};
    m_chunks.forEach(count, [&](ChunkCipher& cipher, std::size_t i) {
        const std::size_t size = std::min(ChunkSize, n - i * ChunkSize);
        if (!cipher.seal(m_index + i, last && i + 1 == count, {data + i * ChunkSize, size},
                         m_sealed.data() + i * SealedChunkSize))
            failed = true;
    });
    // Nothing of a batch with a chunk that failed goes out: the file stays cut short.
    if (failed)
        throw SealFailure(ChunkNotSealedMessage);
    m_index += count;
    m_out.write(m_sealed.data(), n + count * TagSize);
}

void PayloadWriter::write(const std::uint8_t* data, std::size_t n)
{
    while (n != 0) {
        if (m_plain.size() < BatchChunks * ChunkSize && m_filled + n > m_plain.size()) {
            m_plain.resize(BatchChunks * ChunkSize);
            m_sealed.resize(BatchChunks * SealedChunkSize);
        }
        const std::size_t batch = m_plain.size();
        // A full batch is sealed only once a byte after it has come: its final chunk might be the
        // file's last.
        if (m_filled == batch) {
            sealBatch(m_plain.data(), batch, false);
            m_filled = 0;
        }
        if (m_filled == 0 && n > batch) {
            sealBatch(data, batch, false); // straight from the caller's bytes
            data += batch;
            n -= batch;
            continue;
        }
        const std::size_t take = std::min(n, batch - m_filled);
        std::memcpy(m_plain.data() + m_filled, data, take);
        m_filled += take;
        data += take;
        n -= take;
    }
}

void PayloadWriter::finish()
{
    // The rest: empty only when nothing at all was written, since a full batch waits for a byte
    // after it.
    sealBatch(m_plain.data(), m_filled, true);
    m_filled = 0;
}

PayloadReader::PayloadReader(ByteInput& in, const ArmorReader* armor)
    : m_in(in), m_armor(armor), m_sealed(SealedChunkSize + 1), m_plain(ChunkSize)
{
}

bool PayloadReader::begin(const FileKey& fileKey)
{
    std::array<std::uint8_t, PayloadNonceSize> nonce{};
    if (m_in.read(nonce.data(), nonce.size()) != nonce.size())
        return false;
    SecretBytes<32> key;
    if (!payloadKey(fileKey, nonce, key.bytes) || !m_chunks.setKey(key.bytes))
        return false;
    m_phase = Phase::Reading;
    return true;
}

OpenReader::Step PayloadReader::fail()
{
    m_phase = Phase::Failed;
    cleanse({m_plain.data(), m_count * ChunkSize}); // what did not authenticate stays nowhere
    return OpenReader::Step::Damaged;
}

bool PayloadReader::openBatch()
{
    // Read the batch and one byte more: whether anything follows decides the flag its final
    // chunk must carry (the last chunk is the one the file ends with).
    const std::size_t full = m_batchChunks * SealedChunkSize;
    const std::size_t got = m_in.read(m_sealed.data() + m_carried, full + 1 - m_carried);
    const std::size_t total = m_carried + got;
    const bool more = total == full + 1;
    const std::size_t bytes = more ? full : total;
    if ((!more && m_armor != nullptr && m_armor->failed()) || bytes == 0)
        return false;
    m_count = (bytes + SealedChunkSize - 1) / SealedChunkSize;
    m_lastSize = bytes - (m_count - 1) * SealedChunkSize;
    m_endsFile = !more;
    m_given = 0;
    m_chunks.forEach(m_count, [this](ChunkCipher& cipher, std::size_t i) {
        const bool final = i + 1 == m_count;
        const std::size_t size = final ? m_lastSize : SealedChunkSize;
        // A chunk holds at least its tag; it is empty only when it is the whole payload.
        m_opened[i] =
            size >= TagSize && (size > TagSize || m_index + i == 0) &&
            cipher.open(m_index + i, final && m_endsFile, {m_sealed.data() + i * SealedChunkSize, size},
                        m_plain.data() + i * ChunkSize);
    });
    m_good = 0;
    while (m_good < m_count && m_opened[m_good])
        ++m_good;
    m_index += m_count;
    if (more) {
        const std::uint8_t next = m_sealed[full];
        if (m_batchChunks < BatchChunks) {
            m_batchChunks = BatchChunks;
            m_sealed.resize(BatchChunks * SealedChunkSize + 1);
            m_plain.resize(BatchChunks * ChunkSize);
        }
        m_sealed[0] = next;
        m_carried = 1;
    }
    return true;
}

OpenReader::Step PayloadReader::next(std::span<const std::uint8_t>& plain)
{
    plain = {};
    switch (m_phase) {
    case Phase::NotBegun:
    case Phase::Failed:
        return OpenReader::Step::Damaged;
    case Phase::LastGiven:
    case Phase::Ended:
        m_phase = Phase::Ended;
        return OpenReader::Step::End;
    case Phase::Reading:
        break;
    }

    if (m_given == m_count && !openBatch())
        return fail();
    if (m_given == m_good)
        return fail();
    const std::size_t i = m_given++;
    plain = {m_plain.data() + i * ChunkSize, (i + 1 == m_count ? m_lastSize : SealedChunkSize) - TagSize};
    if (m_given == m_count && m_endsFile)
        m_phase = Phase::LastGiven;
    return OpenReader::Step::Chunk;
}

} // namespace orv::sealed::detail
