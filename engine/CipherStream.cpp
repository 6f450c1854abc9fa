// The data loop of a ciphered file, shared by every writer and reader: full chunks while more
// than a chunk remains, then the last piece; the observer sees each full chunk.

#include "engine/CipherStream.h"

#include "engine/Constants.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace orv::engine {

namespace {

constexpr std::size_t Chunk = static_cast<std::size_t>(CipherChunk);
constexpr std::size_t DigitChunk = 4 * Chunk; // the longest stored chunk: four digits per byte

// Lookup of a character (or a digit pair, 0..99) to its nibble; -1 when it is none.
struct Lookups {
    std::array<std::int8_t, 256> highLetter{};
    std::array<std::int8_t, 256> lowLetter{};
    std::array<std::int8_t, 100> highPair{};
    std::array<std::int8_t, 100> lowPair{};
    // A high letter and a low letter side by side (first character in the low byte) -> the byte
    // they make, or -1.
    std::vector<std::int16_t> letterPair = std::vector<std::int16_t>(65536, -1);

    Lookups()
    {
        for (std::size_t h = 0; h < 16; ++h)
            for (std::size_t l = 0; l < 16; ++l)
                letterPair[static_cast<std::uint8_t>(HighNibbleLetters[h]) |
                           (static_cast<std::size_t>(static_cast<std::uint8_t>(LowNibbleLetters[l])) << 8U)] =
                    static_cast<std::int16_t>(h * 16 + l);
        highLetter.fill(-1);
        lowLetter.fill(-1);
        highPair.fill(-1);
        lowPair.fill(-1);
        for (std::int8_t v = 0; v < 16; ++v) {
            const auto i = static_cast<std::size_t>(v);
            highLetter[static_cast<std::uint8_t>(HighNibbleLetters[i])] = v;
            lowLetter[static_cast<std::uint8_t>(LowNibbleLetters[i])] = v;
            highPair[pairIndex(HighNibbleDigitPairs[i][0], HighNibbleDigitPairs[i][1])] = v;
            lowPair[pairIndex(LowNibbleDigitPairs[i][0], LowNibbleDigitPairs[i][1])] = v;
        }
    }
    static std::size_t pairIndex(char a, char b)
    {
        return static_cast<std::size_t>((a - '0') * 10 + (b - '0'));
    }
};

const Lookups& lookups()
{
    static const Lookups tables;
    return tables;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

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

namespace {

// Every byte's two letters and four digits, so encoding is one lookup and one store per byte.
struct ByteEncodings {
    std::array<std::array<char, 2>, 256> letters{};
    std::array<std::array<char, 4>, 256> digits{};

    ByteEncodings()
    {
        for (std::size_t b = 0; b < 256; ++b) {
            letters[b] = {HighNibbleLetters[b >> 4U], LowNibbleLetters[b & 15U]};
            digits[b] = {HighNibbleDigitPairs[b >> 4U][0], HighNibbleDigitPairs[b >> 4U][1],
                         LowNibbleDigitPairs[b & 15U][0], LowNibbleDigitPairs[b & 15U][1]};
        }
    }
};

const ByteEncodings& byteEncodings()
{
    static const ByteEncodings tables;
    return tables;
}

} // namespace

void encodeLetters(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const auto& letters = byteEncodings().letters;
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + 2 * i, letters[bytes[i]].data(), 2);
}

void encodeDigits(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const auto& digits = byteEncodings().digits;
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + 4 * i, digits[bytes[i]].data(), 4);
}

std::size_t LetterReader::read(const char* chars, std::size_t count, std::uint8_t* out)
{
    const Lookups& t = lookups();
    std::size_t produced = 0;
    std::size_t i = 0;
    while (i < count) {
        // The common case first: a high letter followed by a low letter makes a byte at once.
        if (!m_low) {
            const std::int16_t* pairs = t.letterPair.data();
            while (i + 1 < count) {
                const std::int16_t byte =
                    pairs[static_cast<std::uint8_t>(chars[i]) |
                          (static_cast<std::size_t>(static_cast<std::uint8_t>(chars[i + 1])) << 8U)];
                if (byte < 0)
                    break;
                out[produced++] = static_cast<std::uint8_t>(byte);
                i += 2;
            }
            if (i >= count)
                break;
        }
        // One character at a time through the two states, skipping what is in neither alphabet.
        const auto c = static_cast<std::uint8_t>(chars[i++]);
        if (!m_low) {
            const std::int8_t v = t.highLetter[c];
            if (v >= 0) {
                m_high = static_cast<std::uint8_t>(v);
                m_low = true;
            }
        } else {
            const std::int8_t v = t.lowLetter[c];
            if (v >= 0) {
                out[produced++] = static_cast<std::uint8_t>(m_high * 16 + v);
                m_high = 0;
                m_low = false;
            }
        }
    }
    return produced;
}

std::size_t DigitPairReader::read(const char* digits, std::size_t count, std::size_t steps, std::uint8_t* out)
{
    const Lookups& t = lookups();
    std::size_t produced = 0;
    std::size_t position = 0;
    std::size_t step = 0;
    // The common case first: a high pair and a low pair of digits make a byte in two steps.
    if (!m_low) {
        while (step + 2 <= steps && position + 3 < count) {
            const char* d = digits + position;
            if (!isDigit(d[0]) || !isDigit(d[1]) || !isDigit(d[2]) || !isDigit(d[3]))
                break;
            const std::int8_t high = t.highPair[Lookups::pairIndex(d[0], d[1])];
            const std::int8_t low = t.lowPair[Lookups::pairIndex(d[2], d[3])];
            if ((high | low) < 0)
                break;
            out[produced++] = static_cast<std::uint8_t>(high * 16 + low);
            position += 4;
            step += 2;
        }
    }
    for (; step < steps && position + 1 < count; ++step) {
        const char a = digits[position];
        const char b = digits[position + 1];
        if (!isDigit(a) || !isDigit(b))
            break; // a pair that matches nothing stalls the reader for the rest of the chunk
        const std::size_t index = Lookups::pairIndex(a, b);
        const std::int8_t v = m_low ? t.lowPair[index] : t.highPair[index];
        if (v < 0)
            break;
        if (!m_low) {
            m_high = static_cast<std::uint8_t>(v);
            m_low = true;
        } else {
            out[produced++] = static_cast<std::uint8_t>(m_high * 16 + v);
            m_high = 0;
            m_low = false;
        }
        position += 2;
    }
    return produced;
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
