#pragma once
// Reading a ciphered file held in memory with the decoder "Decode" runs: recognition by the
// tags, the head, the marker check, the data. The outcome names what the user would be told or
// given.

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "operations/Decode.h"
#include "tests/engine/MemoryStreams.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

enum class Tags { None, Text, Digital };

// The key every test here ciphers and reads with.
inline const engine::KeyStream& reliabilityKey()
{
    static const engine::KeyStream key = *engine::buildKeyStream(u"reliability");
    return key;
}

struct ReadOutcome {
    // "" when nothing is shown; the message shown; or one of the two named results below.
    std::string result;
    std::u16string extension; // when Decoded
    Bytes data;               // when Decoded
};
inline constexpr char Decoded[] = "<extension and data>";
inline constexpr char Silent[] = "";

inline ReadOutcome readCiphered(const Bytes& file, Tags tags, std::int32_t level, bool drop = false,
                                bool txtName = false)
{
    ops::DecodeRequest request;
    request.clues.textTag = tags == Tags::Text;
    request.clues.digitalTag = tags == Tags::Digital;
    request.clues.dropPending = drop;
    request.clues.sourceIsTxt = txtName;
    VectorSource stream(file);
    ops::StreamInput input(stream, static_cast<std::int64_t>(file.size()));
    VectorSink sink;
    ops::TargetFunctions target(nullptr, [&](const ops::FoundHead&, std::int64_t) { return &sink; });
    CountingObserver observer;
    const ops::DecodeOutcome decoded =
        ops::decodeCiphered(reliabilityKey(), engine::strengthPair(level), request, input, target, observer);
    ReadOutcome outcome;
    switch (decoded.end) {
    case ops::DecodeEnd::NotRecognised:
        outcome.result = decoded.message;
        return outcome;
    case ops::DecodeEnd::WrongCode:
        outcome.result = ops::WrongCodeMessage;
        return outcome;
    case ops::DecodeEnd::Decoded:
        outcome.result = Decoded;
        break;
    case ops::DecodeEnd::Declined:
    case ops::DecodeEnd::Interrupted:
    case ops::DecodeEnd::SourceEnded:
        outcome.result = "<data loop did not complete>";
        break;
    }
    outcome.extension = decoded.found.head.extension;
    outcome.data = std::move(sink.bytes);
    return outcome;
}

inline Bytes patternBytes(std::size_t n, std::uint32_t seed)
{
    Bytes bytes(n);
    for (auto& b : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

inline Bytes cut(Bytes bytes, std::size_t n)
{
    bytes.resize(n);
    return bytes;
}

} // namespace orv::test
