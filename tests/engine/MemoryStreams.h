/*
 * Supplies in-memory byte sources, sinks and a chunk observer so the engine's data loop runs
 * without files, plus two helpers that build or take apart a whole ciphered file in one buffer.
 * cipherFile writes the encoded head into a sink and then appends the enciphered data to the same
 * sink. decipherFile parses and decodes the head at the buffer's start, checks its marker, and
 * deciphers only the bytes after headSize(form). Both helpers derive the strength pair from the
 * level the same way, so key, level and form must match between writing and reading.
 */
#pragma once
// In-memory streams for the data loop, and an observer that counts full chunks.

#include "engine/CipherStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orv::test {

class VectorSource : public engine::ByteSource {
public:
    // The offset lets reading start past a head. Because m_data.size() - m_pos is unsigned, the
    // offset must not exceed the data's size.
    explicit VectorSource(std::vector<std::uint8_t> data, std::size_t offset = 0)
        : m_data(std::move(data)), m_pos(offset)
    {
    }
    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        // Returns fewer than n bytes near the end and 0 once the data is used up. With 10 bytes,
        // position 8 and n = 5, it copies 2.
        const std::size_t count = std::min(n, m_data.size() - m_pos);
        // The copy is skipped when nothing is left to copy.
        if (count != 0)
            std::memcpy(buffer, m_data.data() + m_pos, count);
        m_pos += count;
        return count;
    }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_pos;
};

class VectorSink : public engine::ByteSink {
public:
    void write(const std::uint8_t* data, std::size_t n) override
    {
        // Each write appends, so the head and the data written afterwards end up in one buffer in
        // call order.
        bytes.insert(bytes.end(), data, data + n);
    }
    std::vector<std::uint8_t> bytes;
};

class CountingObserver : public engine::ChunkObserver {
public:
    // The count is compared after it is incremented, so with stopBefore = 3 the third call returns
    // false. The default of -1 is never reached, so the loop never stops.
    explicit CountingObserver(int stopBefore = -1) : m_stopBefore(stopBefore) {}
    bool beforeFullChunk() override { return ++before != m_stopBefore; }
    void afterFullChunk() override { ++after; }
    int before = 0;
    int after = 0;

private:
    int m_stopBefore;
};

// A whole ciphered file in memory, written the way the file cipher writes one.
inline std::vector<std::uint8_t> cipherFile(const engine::KeyStream& key, std::int32_t level,
                                            engine::Form form, const std::vector<std::uint8_t>& plain,
                                            std::u16string_view extension)
{
    const auto pair = engine::strengthPair(level);
    const auto header = engine::makeCipherHeader(key, pair, extension);
    // The head records the extension's length in characters along with the form and the header.
    const std::string head = engine::encodeHead(form, header, static_cast<std::int32_t>(extension.size()));
    VectorSink sink;
    sink.write(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    VectorSource source(plain);
    CountingObserver observer;
    // The observer never asks to stop, so all of the plain bytes are enciphered.
    engine::encipherData(key, pair, static_cast<std::int64_t>(plain.size()), form, source, sink, observer);
    return sink.bytes;
}

// Reads a whole ciphered file in memory; returns false when the marker check fails.
inline bool decipherFile(const engine::KeyStream& key, std::int32_t level, engine::Form form,
                         const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& plain,
                         std::u16string* extension = nullptr)
{
    const auto pair = engine::strengthPair(level);
    // parseHead reads the head from the start of the whole file buffer.
    const engine::DecodedHead head = engine::decodeHead(key, pair, engine::parseHead(form, file));
    // The extension is handed back before the marker check, so the caller gets it even when false
    // is returned.
    if (extension)
        *extension = head.extension;
    if (!head.markerMatches)
        return false;
    // The ciphered data begins right after the head, whose size depends only on the form.
    const auto offset = static_cast<std::size_t>(engine::headSize(form));
    VectorSource source(file, offset);
    VectorSink sink;
    CountingObserver observer;
    // The data length excludes the head, matching the source's starting offset.
    engine::decipherData(key, pair, static_cast<std::int64_t>(file.size() - offset), form, source, sink,
                         observer);
    plain = std::move(sink.bytes);
    return true;
}

} // namespace orv::test
