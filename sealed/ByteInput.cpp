// The look-ahead buffer over a byte source.

#include "sealed/ByteInput.h"

#include <algorithm>
#include <cstring>

namespace orv::sealed::detail {

ByteInput::ByteInput(engine::ByteSource& source, std::size_t bufferSize)
    : m_source(source), m_buffer(bufferSize)
{
}

void ByteInput::fill()
{
    if (m_ended)
        return;
    if (m_begin != 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const std::size_t wanted = m_buffer.size() - m_end;
    const std::size_t got = engine::readFull(m_source, m_buffer.data() + m_end, wanted);
    m_end += got;
    if (got < wanted)
        m_ended = true;
}

std::span<const std::uint8_t> ByteInput::peek(std::size_t n)
{
    n = std::min(n, m_buffer.size());
    if (m_end - m_begin < n)
        fill();
    return {m_buffer.data() + m_begin, std::min(n, m_end - m_begin)};
}

ByteInput::Line ByteInput::readLine(std::string& line, std::size_t maxLength)
{
    line.clear();
    for (;;) {
        const std::uint8_t* start = m_buffer.data() + m_begin;
        const std::size_t available = m_end - m_begin;
        const std::size_t room = maxLength - line.size();
        const auto* newline =
            static_cast<const std::uint8_t*>(std::memchr(start, '\n', std::min(available, room)));
        if (newline != nullptr) {
            const auto length = static_cast<std::size_t>(newline - start);
            line.append(reinterpret_cast<const char*>(start), length);
            m_begin += length + 1;
            return Line::Read;
        }
        if (available >= room)
            return Line::TooLong;
        line.append(reinterpret_cast<const char*>(start), available);
        m_begin = m_end;
        if (m_ended)
            return Line::Ended;
        fill();
    }
}

std::size_t ByteInput::read(std::uint8_t* buffer, std::size_t n)
{
    const std::size_t buffered = std::min(n, m_end - m_begin);
    if (buffered != 0) {
        std::memcpy(buffer, m_buffer.data() + m_begin, buffered);
        m_begin += buffered;
    }
    if (buffered == n || m_ended)
        return buffered;
    const std::size_t wanted = n - buffered;
    const std::size_t got = engine::readFull(m_source, buffer + buffered, wanted);
    if (got < wanted)
        m_ended = true;
    return buffered + got;
}

} // namespace orv::sealed::detail
