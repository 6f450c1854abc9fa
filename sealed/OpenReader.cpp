// Reading one sealed file: recognition, the strict header, the file key through the cache or
// scrypt, the header MAC, and then the payload one authenticated chunk at a time.

#include "sealed/Armor.h"
#include "sealed/ByteInput.h"
#include "sealed/Header.h"
#include "sealed/Primitives.h"
#include "sealed/Sealed.h"
#include "sealed/Stream.h"
#include "sealed/Wipe.h"

#include <algorithm>
#include <memory>
#include <optional>

// A fuzzing build lowers the work factor it opens, so that a mutated header costs no more than a
// moment of scrypt.
#ifndef ORV_SEALED_OPEN_WORK_FACTOR_LIMIT
#define ORV_SEALED_OPEN_WORK_FACTOR_LIMIT MaxWorkFactor
#endif

namespace orv::sealed {

using namespace detail;

namespace {

constexpr int OpenWorkFactorLimit = ORV_SEALED_OPEN_WORK_FACTOR_LIMIT;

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
        SecretBytes<32> wrapKey;
        // scrypt fails only when it cannot get its memory (4 GiB at the highest work factor):
        // the work factor is then too high for this machine.
        if (!scryptWrapKey(passphrase.str(), stanza.salt, stanza.logN, wrapKey.bytes))
            return OpenError::WorkFactorTooHigh;
        if (!unwrapFileKey(wrapKey.bytes, stanza.body, key))
            return OpenError::WrongPassphrase;
        return OpenError::None;
    }

    ScryptStanza stanza;
    WipedString passphrase;
    FileKey key;
};

} // namespace

struct OpenReader::State {
    explicit State(engine::ByteSource& in) : raw(in) {}

    ByteInput raw;
    std::unique_ptr<ArmorReader> armor;
    std::unique_ptr<ByteInput> armored;
    ByteInput* input = &raw; // where the binary file comes from
    Encoding encoding = Encoding::Binary;
    bool openCalled = false;
    SlowWork slowWork;                    // how scrypt is run; empty: here
    std::uint64_t scryptMemory = 0;       // what the stanza's scrypt takes, once the header is read
    std::int64_t headerBytes = 0;         // of the binary header, its MAC line included
    std::optional<PayloadReader> payload; // once the header proved good
};

OpenReader::OpenReader(engine::ByteSource& in) : m_state(std::make_unique<State>(in))
{
}

OpenReader::~OpenReader() = default;

Encoding OpenReader::encoding() const
{
    return m_state->encoding;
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
    s.headerBytes = static_cast<std::int64_t>(header->size);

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

    std::array<std::uint8_t, MacSize> mac{};
    if (!headerMac(fileKey, header->macInput, mac) || !equalInConstantTime(mac, header->mac))
        return OpenError::BadMac;
    // Only a key whose header proved good is kept.
    if (cache != nullptr && !known)
        cache->remember(stanza.text, passphrase, fileKey);

    s.payload.emplace(*s.input, s.armor.get());
    return s.payload->begin(fileKey) ? OpenError::None : OpenError::Damaged;
}

OpenReader::Step OpenReader::next(std::span<const std::uint8_t>& plain)
{
    State& s = *m_state;
    if (!s.payload) {
        plain = {};
        return Step::Damaged;
    }
    return s.payload->next(plain);
}

} // namespace orv::sealed
