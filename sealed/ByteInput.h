#pragma once
// A byte source with a look-ahead buffer: the header is read line by line and the payload then
// follows from the same place. Remembers when its source has ended, so the source is not asked
// again.

#include "engine/CipherStream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv::sealed::detail {

class ByteInput final : public engine::ByteSource {
public:
    explicit ByteInput(engine::ByteSource& source, std::size_t bufferSize = 4096);

    // The next bytes without taking them: at least min(n, buffer size) unless the source ended.
    std::span<const std::uint8_t> peek(std::size_t n);

    enum class Line { Read, TooLong, Ended };
    // Takes one line up to and including its '\n' into `line` (without the '\n'). TooLong when no
    // '\n' comes within `maxLength` bytes (the '\n' counted); Ended when the source ends first
    // (`line` then holds what was left, and it is taken).
    Line readLine(std::string& line, std::size_t maxLength);

    // Reads up to n bytes, fewer only at the end of the source.
    std::size_t read(std::uint8_t* buffer, std::size_t n) override;

    bool ended() const { return m_ended && m_begin == m_end; }

private:
    void fill();

    engine::ByteSource& m_source;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
};

} // namespace orv::sealed::detail
