// Reading one sealed file: recognition, the strict header, the file key through the cache or
// scrypt, the header MAC, and then the payload one authenticated chunk at a time.

#include "sealed/Armor.h"
#include "sealed/ByteInput.h"
#include "sealed/Crypto.h"
#include "sealed/Header.h"
#include "sealed/Payload.h"
#include "sealed/Sealed.h"
#include "sealed/Wipe.h"

#include <algorithm>
#include <memory>
#include <vector>

// A fuzzing build lowers the work factor it opens, so that a mutated header costs no more than a
// moment of scrypt.
#ifndef ORV_SEALED_OPEN_WORK_FACTOR_LIMIT
#define ORV_SEALED_OPEN_WORK_FACTOR_LIMIT MaxWorkFactor
#endif

namespace orv::sealed {

using namespace detail;

namespace {

constexpr int OpenWorkFactorLimit = ORV_SEALED_OPEN_WORK_FACTOR_LIMIT;

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Opens the file key in a scrypt stanza with a passphrase. Owns copies of everything it
// needs, so that it can end on a thread nobody waits for any more.
struct UnwrapJob {
    UnwrapJob(const ScryptStanza& s, std::string_view passphrase)
        : stanza(s), passphrase(std::string(passphrase))
    {
    }
    ~UnwrapJob() { cleanse(stanza.body); }

    OpenError run()
    {
        std::string labelledSalt(ScryptLabel);
        labelledSalt.append(stanza.salt.begin(), stanza.salt.end());
        SecretBytes<32> wrapKey;
        // scrypt fails only when it cannot get its memory (4 GiB at the highest work factor):
        // the work factor is then too high for this machine.
        if (!scrypt(passphrase.str(), bytesOf(labelledSalt), stanza.logN, wrapKey.bytes))
            return OpenError::WorkFactorTooHigh;
        Aead aead;
        if (!aead.setKey(wrapKey.bytes) ||
            !aead.open(std::array<std::uint8_t, NonceSize>{}, stanza.body, key.bytes.data()))
            return OpenError::WrongPassphrase;
        return OpenError::None;
    }

    ScryptStanza stanza;
    WipedString passphrase;
    FileKey key;
};

} // namespace

struct OpenReader::State {
    explicit State(engine::ByteSource& in) : raw(in), sealed(SealedChunkSize + 1), plain(ChunkSize) {}

    enum class Phase { Closed, Reading, LastGiven, Ended, Failed };

    Step fail()
    {
        phase = Phase::Failed;
        cleanse({plain.data(), count * ChunkSize}); // what did not authenticate stays nowhere
        return Step::Damaged;
    }

    // Reads the next batch of sealed chunks and opens them; false when nothing could be read.
    bool openBatch();
    // Opens chunks [from, to) of the batch with `c`.
    void openChunks(ChunkCipher& c, std::size_t from, std::size_t to);

    ByteInput raw;
    std::unique_ptr<ArmorReader> armor;
    std::unique_ptr<ByteInput> armored;
    ByteInput* input = &raw; // where the binary file comes from
    Encoding encoding = Encoding::Binary;
    Phase phase = Phase::Closed;
    bool openCalled = false;
    SlowWork slowWork;              // how scrypt is run; empty: here
    std::uint64_t scryptMemory = 0; // what the stanza's scrypt takes, once the header is read
    std::int64_t headerBytes = 0;   // of the binary header, its MAC line included

    ChunkCipher cipher;
    ChunkCipher helperCipher; // the helper thread's, with the same key
    HelperThread helper;
    // A batch: its sealed chunks and the first byte after them, and their plaintext. One chunk
    // to begin with, so a small file costs no more; a whole batch from the second on.
    std::size_t batchChunks = 1;
    std::vector<std::uint8_t> sealed;
    std::vector<std::uint8_t> plain;
    std::size_t carried = 0;  // bytes of the next batch already at the start of `sealed`
    std::uint64_t index = 0;  // the index of the batch's first chunk
    std::size_t count = 0;    // chunks in the batch
    std::size_t lastSize = 0; // sealed bytes of its final chunk
    bool endsFile = false;    // its final chunk is the file's last
    std::size_t good = 0;     // chunks before the first that did not authenticate
    std::size_t given = 0;    // chunks handed out
    std::array<bool, BatchChunks> opened{};
};

bool OpenReader::State::openBatch()
{
    // Read the batch and one byte more: whether anything follows decides the flag its final
    // chunk must carry (the last chunk is the one the file ends with).
    const std::size_t Full = batchChunks * SealedChunkSize;
    const std::size_t got = input->read(sealed.data() + carried, Full + 1 - carried);
    const std::size_t total = carried + got;
    const bool more = total == Full + 1;
    const std::size_t bytes = more ? Full : total;
    if ((!more && armor && armor->failed()) || bytes == 0)
        return false;
    count = (bytes + SealedChunkSize - 1) / SealedChunkSize;
    lastSize = bytes - (count - 1) * SealedChunkSize;
    endsFile = !more;
    given = 0;
    if (count >= SplitFromChunks) {
        const std::size_t half = count / 2;
        helper.run([&] { openChunks(helperCipher, 0, half); }, [&] { openChunks(cipher, half, count); });
    } else {
        openChunks(cipher, 0, count);
    }
    good = 0;
    while (good < count && opened[good])
        ++good;
    index += count;
    if (more) {
        const std::uint8_t next = sealed[Full];
        if (batchChunks < BatchChunks) {
            batchChunks = BatchChunks;
            sealed.resize(BatchChunks * SealedChunkSize + 1);
            plain.resize(BatchChunks * ChunkSize);
        }
        sealed[0] = next;
        carried = 1;
    }
    return true;
}

void OpenReader::State::openChunks(ChunkCipher& c, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        const bool final = i + 1 == count;
        const std::size_t size = final ? lastSize : SealedChunkSize;
        // A chunk holds at least its tag; it is empty only when it is the whole payload.
        opened[i] = size >= TagSize && (size > TagSize || index + i == 0) &&
                    c.open(index + i, final && endsFile, {sealed.data() + i * SealedChunkSize, size},
                           plain.data() + i * ChunkSize);
    }
}

OpenReader::OpenReader(engine::ByteSource& in) : m_state(std::make_unique<State>(in))
{
}

OpenReader::~OpenReader() = default;

Encoding OpenReader::encoding() const
{
    return m_state->encoding;
}

std::uint64_t scryptMemory(int logN)
{
    constexpr std::uint64_t BlockBytes = 128 * 8; // 128 * r
    return logN < 0 || logN > 53 ? UINT64_MAX : BlockBytes << logN;
}

std::uint64_t OpenReader::scryptMemoryNeeded() const
{
    return m_state->scryptMemory;
}

std::int64_t OpenReader::payloadChunks(std::int64_t storedSize) const
{
    const State& s = *m_state;
    std::int64_t binary = storedSize;
    if (s.encoding == Encoding::Armored) {
        const auto frame = static_cast<std::int64_t>(ArmorBegin.size() + ArmorEnd.size() + 2);
        const std::int64_t lines = std::max<std::int64_t>(storedSize - frame, 0);
        constexpr auto Columns = static_cast<std::int64_t>(ArmorColumns);
        const std::int64_t letters = lines - (lines + Columns) / (Columns + 1);
        binary = letters / 4 * 3;
    }
    const std::int64_t payload = binary - s.headerBytes - static_cast<std::int64_t>(PayloadNonceSize);
    if (payload <= 0)
        return 1;
    constexpr auto Sealed = static_cast<std::int64_t>(SealedChunkSize);
    return (payload + Sealed - 1) / Sealed;
}

void OpenReader::runSlowWorkWith(SlowWork runner)
{
    m_state->slowWork = std::move(runner);
}

OpenError OpenReader::open(std::string_view passphrase, FileKeyCache* cache)
{
    State& s = *m_state;
    if (s.openCalled)
        return OpenError::BadHeader;
    s.openCalled = true;

    const std::optional<Encoding> encoding = recognise(s.raw.peek(RecognitionPrefix));
    if (!encoding)
        return OpenError::NotSealed;
    s.encoding = *encoding;
    if (s.encoding == Encoding::Armored) {
        s.armor = std::make_unique<ArmorReader>(s.raw);
        s.armored = std::make_unique<ByteInput>(*s.armor);
        s.input = s.armored.get();
    }

    const std::optional<Header> header = readHeader(*s.input);
    if (!header)
        return OpenError::BadHeader;
    // A passphrase file has the scrypt stanza alone; any other stanza, with it or without it,
    // means the file was sealed for keys.
    if (header->stanzas.size() != 1 || header->stanzas[0].type != "scrypt")
        return OpenError::NotPassphrase;
    const Stanza& stanza = header->stanzas[0];
    ScryptStanza scrypt;
    switch (readScryptStanza(stanza, OpenWorkFactorLimit, scrypt)) {
    case ScryptProblem::Malformed:
        return OpenError::BadHeader;
    case ScryptProblem::WorkFactorTooHigh:
        return OpenError::WorkFactorTooHigh;
    case ScryptProblem::None:
        break;
    }

    s.scryptMemory = sealed::scryptMemory(scrypt.logN);
    // The MAC line: "--- " (its "---" ends macInput), 43 base64 letters and "\n".
    s.headerBytes = static_cast<std::int64_t>(header->macInput.size()) + 1 + 43 + 1;

    FileKey fileKey;
    std::optional<FileKey> known = cache != nullptr ? cache->find(stanza.text, passphrase) : std::nullopt;
    if (known) {
        fileKey = *known;
    } else {
        const auto job = std::make_shared<UnwrapJob>(scrypt, passphrase);
        std::function<OpenError()> work = [job] { return job->run(); };
        const OpenError unwrapped =
            s.slowWork ? s.slowWork({stanza.text, scrypt.logN, s.scryptMemory}, std::move(work)) : work();
        if (unwrapped != OpenError::None)
            return unwrapped;
        fileKey = job->key;
    }

    SecretBytes<32> macKey;
    std::array<std::uint8_t, MacSize> mac{};
    if (!hkdfSha256(fileKey.bytes, {}, "header", macKey.bytes) ||
        !hmacSha256(macKey.bytes, bytesOf(header->macInput), mac) || !equalInConstantTime(mac, header->mac))
        return OpenError::BadMac;
    // Only a key whose header proved good is kept.
    if (cache != nullptr && !known)
        cache->remember(stanza.text, passphrase, fileKey);

    std::array<std::uint8_t, PayloadNonceSize> nonce{};
    if (s.input->read(nonce.data(), nonce.size()) != nonce.size())
        return OpenError::Damaged;
    SecretBytes<32> streamKey;
    if (!payloadKey(fileKey, nonce, streamKey.bytes) || !s.cipher.setKey(streamKey.bytes) ||
        !s.helperCipher.setKey(streamKey.bytes))
        return OpenError::Damaged;
    s.phase = State::Phase::Reading;
    return OpenError::None;
}

OpenReader::Step OpenReader::next(std::span<const std::uint8_t>& plain)
{
    State& s = *m_state;
    plain = {};
    switch (s.phase) {
    case State::Phase::Closed:
    case State::Phase::Failed:
        return Step::Damaged;
    case State::Phase::LastGiven:
    case State::Phase::Ended:
        s.phase = State::Phase::Ended;
        return Step::End;
    case State::Phase::Reading:
        break;
    }

    if (s.given == s.count && !s.openBatch())
        return s.fail();
    if (s.given == s.good)
        return s.fail();
    const std::size_t i = s.given++;
    plain = {s.plain.data() + i * ChunkSize, (i + 1 == s.count ? s.lastSize : SealedChunkSize) - TagSize};
    if (s.given == s.count && s.endsFile)
        s.phase = State::Phase::LastGiven;
    return Step::Chunk;
}

} // namespace orv::sealed
