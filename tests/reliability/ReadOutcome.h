#pragma once
// Reading a ciphered file held in memory the way "Decode" does: recognition by the tags, the
// head, the marker check, the data. The outcome names what the user would be told or given.

#include "engine/CipherFormat.h"
#include "engine/CipherStream.h"
#include "operations/DecodeRecognition.h"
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
    ops::RecognitionInput input;
    input.textTag = tags == Tags::Text;
    input.digitalTag = tags == Tags::Digital;
    input.dropPending = drop;
    input.sourceIsTxt = txtName;
    input.size = static_cast<std::int64_t>(file.size());
    input.prefix = std::span<const std::uint8_t>(file.data(), std::min<std::size_t>(file.size(), ops::RecognitionPrefix));
    const ops::Recognition found = ops::recogniseCipheredFile(input);
    ReadOutcome outcome;
    if (!found.recognised) {
        outcome.result = found.message;
        return outcome;
    }
    const engine::StrengthPair pair = engine::strengthPair(level);
    const engine::DecodedHead head = engine::decodeHead(reliabilityKey(), pair, found.maskedHeader,
                                                        found.extensionLength, found.headerBytes);
    if (!head.markerMatches) {
        outcome.result = ops::WrongCodeMessage;
        return outcome;
    }
    const std::size_t offset = headSize(found.form);
    VectorSource source(file, offset);
    VectorSink sink;
    CountingObserver observer;
    const engine::StreamEnd end = engine::decipherData(reliabilityKey(), pair,
                                                       static_cast<std::int64_t>(file.size() - offset),
                                                       found.form, source, sink, observer);
    outcome.result = end == engine::StreamEnd::Completed ? Decoded : "<data loop did not complete>";
    outcome.extension = head.extension;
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
