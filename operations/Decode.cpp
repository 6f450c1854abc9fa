// The decoder every reader of ciphered files runs, and the input over a plain stream.

#include "operations/Decode.h"

#include "operations/Pipeline.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orv::ops {

namespace {

DecodeEnd endOf(engine::StreamEnd end)
{
    switch (end) {
    case engine::StreamEnd::Interrupted:
        return DecodeEnd::Interrupted;
    case engine::StreamEnd::SourceEnded:
        return DecodeEnd::SourceEnded;
    case engine::StreamEnd::Completed:
        break;
    }
    return DecodeEnd::Decoded;
}

} // namespace

DecodeOutcome decodeCiphered(const engine::KeyStream& key, engine::StrengthPair pair,
                             const DecodeRequest& request, CipheredInput& input, DecodeTarget& target,
                             engine::ChunkObserver& observer)
{
    DecodeOutcome outcome;
    std::array<std::uint8_t, RecognitionPrefix> prefix{};
    const CipheredInput::Start start = input.readStart(prefix);
    RecognitionInput clues = request.clues;
    clues.size = start.size;
    clues.prefix = std::span<const std::uint8_t>(prefix.data(), std::min(start.got, prefix.size()));
    const Recognition recognition = request.recognise(clues);
    if (!recognition.recognised) {
        outcome.message = recognition.message;
        return outcome;
    }

    outcome.found.form = recognition.form;
    outcome.found.stored = recognition.head;
    outcome.found.head = engine::decodeHead(key, pair, recognition.head);
    outcome.end = DecodeEnd::Declined;
    if (!target.accept(outcome.found))
        return outcome;
    // A wrong code or strength is told before any output exists.
    if (!outcome.found.head.markerMatches) {
        outcome.end = DecodeEnd::WrongCode;
        return outcome;
    }

    const std::int32_t headLength = engine::headSize(recognition.form);
    const CipheredInput::Data data = input.openData(headLength);
    engine::ByteSink* sink = target.open(outcome.found, data.size);
    if (sink == nullptr)
        return outcome;
    const std::int64_t storedSize = data.size > headLength ? data.size - headLength : 0;
    if (request.bytesInPlace && recognition.form == engine::Form::Byte)
        outcome.end = endOf(transformByteForm(key, pair, storedSize, data.source, *sink, observer));
    else
        outcome.end = endOf(
            engine::decipherData(key, pair, storedSize, recognition.form, data.source, *sink, observer));
    return outcome;
}

StreamInput::StreamInput(engine::ByteSource& stream, std::int64_t size) : m_stream(stream), m_size(size)
{
}

CipheredInput::Start StreamInput::readStart(std::span<std::uint8_t> buffer)
{
    const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(
        m_size, 0, static_cast<std::int64_t>(std::min(buffer.size(), m_start.size()))));
    m_got = engine::readFull(m_stream, m_start.data(), wanted);
    std::memcpy(buffer.data(), m_start.data(), m_got);
    return {m_size, m_got};
}

CipheredInput::Data StreamInput::openData(std::int64_t headSize)
{
    const auto head = static_cast<std::size_t>(std::max<std::int64_t>(headSize, 0));
    m_next = std::min(head, m_got);
    // A head longer than what was kept: the stream is read on to the head's end.
    std::array<std::uint8_t, 256> skipped{};
    for (std::size_t left = head - m_next; left > 0;) {
        const std::size_t r = m_stream.read(skipped.data(), std::min(left, skipped.size()));
        if (r == 0)
            break;
        left -= r;
    }
    return {m_rest, m_size};
}

std::size_t StreamInput::Rest::read(std::uint8_t* buffer, std::size_t n)
{
    StreamInput& in = m_input;
    std::size_t kept = 0;
    if (in.m_next < in.m_got) {
        kept = std::min(n, in.m_got - in.m_next);
        std::memcpy(buffer, in.m_start.data() + in.m_next, kept);
        in.m_next += kept;
        if (kept == n)
            return kept;
    }
    // Fewer than asked only at the stream's end.
    return kept + engine::readFull(in.m_stream, buffer + kept, n - kept);
}

} // namespace orv::ops
