#pragma once
// Sealing and opening whole files in memory for the sealed-file tests, and the plaintext pattern
// of the fixtures.

#include "sealed/Sealed.h"
#include "tests/engine/MemoryStreams.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orv::test {

// Byte i is i % 251: chunks of 64 KiB differ from one another, so a moved chunk shows.
inline std::vector<std::uint8_t> patternBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

inline std::vector<std::uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string textOf(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

inline std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Seals `plain` with `key`, handing it to the writer `piece` bytes at a time.
inline std::vector<std::uint8_t> sealBytes(const sealed::SealingKey& key, sealed::Encoding encoding,
                                           const std::vector<std::uint8_t>& plain,
                                           std::size_t piece = 1 << 20)
{
    VectorSink sink;
    sealed::SealWriter writer(key, encoding, sink);
    for (std::size_t at = 0; at < plain.size(); at += piece)
        writer.write(plain.data() + at, std::min(piece, plain.size() - at));
    writer.finish();
    return std::move(sink.bytes);
}

// What opening a whole file gave: the open outcome, then every chunk handed out until End or
// Damaged.
struct Opened {
    sealed::OpenError error = sealed::OpenError::None;
    sealed::OpenReader::Step end = sealed::OpenReader::Step::Damaged;
    std::vector<std::uint8_t> plain;
    std::vector<std::size_t> chunkSizes;
    sealed::Encoding encoding = sealed::Encoding::Binary;
    std::size_t sizeAtEnd = 0; // what next() left in its span when it said End or Damaged
};

inline Opened openBytes(const std::vector<std::uint8_t>& file, std::string_view passphrase,
                        sealed::FileKeyCache* cache = nullptr)
{
    Opened opened;
    VectorSource source(file);
    sealed::OpenReader reader(source);
    opened.error = reader.open(passphrase, cache);
    if (opened.error != sealed::OpenError::None)
        return opened;
    opened.encoding = reader.encoding();
    std::span<const std::uint8_t> chunk;
    for (;;) {
        opened.end = reader.next(chunk);
        if (opened.end != sealed::OpenReader::Step::Chunk) {
            opened.sizeAtEnd = chunk.size();
            break;
        }
        opened.chunkSizes.push_back(chunk.size());
        opened.plain.insert(opened.plain.end(), chunk.begin(), chunk.end());
    }
    return opened;
}

} // namespace orv::test

namespace orv::sealed {

inline const char* errorName(OpenError error)
{
    switch (error) {
    case OpenError::None:
        return "None";
    case OpenError::NotSealed:
        return "NotSealed";
    case OpenError::BadHeader:
        return "BadHeader";
    case OpenError::NotPassphrase:
        return "NotPassphrase";
    case OpenError::WorkFactorTooHigh:
        return "WorkFactorTooHigh";
    case OpenError::WrongPassphrase:
        return "WrongPassphrase";
    case OpenError::BadMac:
        return "BadMac";
    case OpenError::Damaged:
        return "Damaged";
    case OpenError::NotEnoughMemory:
        return "NotEnoughMemory";
    case OpenError::Abandoned:
        return "Abandoned";
    }
    return "?";
}

inline void PrintTo(OpenError error, std::ostream* out)
{
    *out << errorName(error);
}

} // namespace orv::sealed
