// The data loop of a ciphered file, shared by every writer and reader: full chunks while more
// than a chunk remains, then the last piece; the observer sees each full chunk.

#include "engine/CipherStream.h"

#include "engine/Constants.h"

#include <array>
#include <cstring>
#include <optional>

namespace orv::engine {

namespace {

constexpr std::size_t Chunk = static_cast<std::size_t>(CipherChunk);
constexpr std::size_t DigitChunk = 4 * Chunk; // the longest stored chunk: four digits per byte

// Writes n transformed bytes in the chosen form.
void emit(Form form, const std::uint8_t* bytes, std::size_t n, char* text, ByteSink& sink)
{
    switch (form) {
    case Form::Byte:
        sink.write(bytes, n);
        break;
    case Form::Text:
        encodeLetters(bytes, n, text);
        sink.write(reinterpret_cast<const std::uint8_t*>(text), 2 * n);
        break;
    case Form::Digital:
        encodeDigits(bytes, n, text);
        sink.write(reinterpret_cast<const std::uint8_t*>(text), 4 * n);
        break;
    }
}

} // namespace

std::size_t readFull(ByteSource& source, std::uint8_t* buffer, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const std::size_t r = source.read(buffer + got, n - got);
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

StreamEnd encipherData(const KeyStream& key, StrengthPair pair, std::int64_t plainSize, Form form,
                       ByteSource& source, ByteSink& sink, ChunkObserver& observer)
{
    if (plainSize <= 0)
        return StreamEnd::Completed;
    const StrengthPair counts{smallFileSweeps(plainSize, pair.SweepCount), pair.PassCount};
    KeyCursor cursor = seedKeyPosition(key);
    alignas(64) std::array<std::uint8_t, Chunk> buffer;
    std::array<char, DigitChunk> text;
    std::int64_t remaining = plainSize;
    while (remaining > CipherChunk) {
        if (!observer.beforeFullChunk())
            return StreamEnd::Interrupted;
        if (readFull(source, buffer.data(), Chunk) != Chunk)
            return StreamEnd::SourceEnded;
        transformChunk(key, cursor, buffer.data(), CipherChunk, counts);
        emit(form, buffer.data(), Chunk, text.data(), sink);
        remaining -= CipherChunk;
        observer.afterFullChunk();
    }
    const auto last = static_cast<std::size_t>(remaining);
    if (readFull(source, buffer.data(), last) != last)
        return StreamEnd::SourceEnded;
    transformChunk(key, cursor, buffer.data(), static_cast<std::int32_t>(last), counts);
    emit(form, buffer.data(), last, text.data(), sink);
    return StreamEnd::Completed;
}

StreamEnd decipherData(const KeyStream& key, StrengthPair pair, std::int64_t storedSize, Form form,
                       ByteSource& source, ByteSink& sink, ChunkObserver& observer)
{
    if (storedSize <= 0)
        return StreamEnd::Completed;
    // Stored units per byte and per full chunk; the small-data sweeps follow from the stored
    // size exactly as the writer's followed from the plain size.
    const std::size_t unitsPerByte = form == Form::Byte ? 1 : (form == Form::Text ? 2 : 4);
    const std::int64_t fullUnits = static_cast<std::int64_t>(Chunk * unitsPerByte);
    StrengthPair counts = pair;
    if (storedSize < fullUnits)
        counts.SweepCount = static_cast<std::int32_t>(static_cast<std::int64_t>(KeyBlockDigits) *
                                                      static_cast<std::int64_t>(unitsPerByte) / storedSize);
    KeyCursor cursor = seedKeyPosition(key);

    alignas(64) std::array<std::uint8_t, Chunk> buffer;
    std::array<std::uint8_t, DigitChunk> stored;
    const char* storedChars = reinterpret_cast<const char*>(stored.data());
    LetterReader letters;
    DigitPairReader pairs;
    // Reads `units` stored units and turns them into bytes in `buffer`; returns how many bytes
    // came out, or nothing when the source ended early.
    auto readBytes = [&](std::size_t units) -> std::optional<std::size_t> {
        std::uint8_t* target = form == Form::Byte ? buffer.data() : stored.data();
        if (readFull(source, target, units) != units)
            return std::nullopt;
        switch (form) {
        case Form::Byte:
            return units;
        case Form::Text:
            return letters.read(storedChars, units, buffer.data());
        case Form::Digital:
            return pairs.read(storedChars, units, units / 2, buffer.data());
        }
        return std::nullopt;
    };

    std::int64_t remaining = storedSize;
    while (remaining > fullUnits) {
        if (!observer.beforeFullChunk())
            return StreamEnd::Interrupted;
        const std::optional<std::size_t> produced = readBytes(static_cast<std::size_t>(fullUnits));
        if (!produced)
            return StreamEnd::SourceEnded;
        // A damaged chunk of letters or digits yields fewer bytes; the rest of the chunk is
        // written as zeros before the transform, so the output never depends on what the buffer
        // held.
        std::memset(buffer.data() + *produced, 0, Chunk - *produced);
        transformChunk(key, cursor, buffer.data(), CipherChunk, counts);
        sink.write(buffer.data(), Chunk);
        remaining -= fullUnits;
        observer.afterFullChunk();
    }
    const std::optional<std::size_t> produced = readBytes(static_cast<std::size_t>(remaining));
    if (!produced)
        return StreamEnd::SourceEnded;
    transformChunk(key, cursor, buffer.data(), static_cast<std::int32_t>(*produced), counts);
    sink.write(buffer.data(), *produced);
    return StreamEnd::Completed;
}

} // namespace orv::engine
