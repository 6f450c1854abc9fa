// The armored encoding: strict base64 lines between the begin and end lines.

#include "sealed/Armor.h"
#include "sealed/Base64.h"

#include <algorithm>
#include <cstring>

namespace orv::sealed::detail {
namespace {

void writeText(engine::ByteSink& out, std::string_view text)
{
    out.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool isWhitespace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::int64_t armoredSize(std::int64_t binarySize)
{
    const std::int64_t fullLines = binarySize / static_cast<std::int64_t>(ArmorLineBytes);
    const std::int64_t rest = binarySize % static_cast<std::int64_t>(ArmorLineBytes);
    const std::int64_t lines =
        fullLines * static_cast<std::int64_t>(ArmorColumns + 1) + (rest == 0 ? 0 : (rest + 2) / 3 * 4 + 1);
    return static_cast<std::int64_t>(ArmorBegin.size() + 1) + lines +
           static_cast<std::int64_t>(ArmorEnd.size() + 1);
}

ArmorWriter::ArmorWriter(engine::ByteSink& out) : m_out(out)
{
    writeText(m_out, std::string(ArmorBegin) + "\n");
}

void ArmorWriter::write(const std::uint8_t* data, std::size_t n)
{
    while (n != 0) {
        const std::size_t take = std::min(n, m_pending.size() - m_pendingSize);
        std::memcpy(m_pending.data() + m_pendingSize, data, take);
        m_pendingSize += take;
        data += take;
        n -= take;
        if (m_pendingSize == m_pending.size())
            flushLines(false);
    }
}

void ArmorWriter::flushLines(bool all)
{
    const std::size_t lines =
        all ? (m_pendingSize + ArmorLineBytes - 1) / ArmorLineBytes : m_pendingSize / ArmorLineBytes;
    m_text.resize(lines * (ArmorColumns + 1));
    char* at = m_text.data();
    std::size_t used = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t bytes = std::min(ArmorLineBytes, m_pendingSize - used);
        encodeBase64(at, {m_pending.data() + used, bytes}, Padding::Required);
        at += base64Length(bytes, Padding::Required);
        *at++ = '\n';
        used += bytes;
    }
    writeText(m_out, {m_text.data(), static_cast<std::size_t>(at - m_text.data())});
    std::memmove(m_pending.data(), m_pending.data() + used, m_pendingSize - used);
    m_pendingSize -= used;
}

void ArmorWriter::finish()
{
    flushLines(true);
    writeText(m_out, std::string(ArmorEnd) + "\n");
}

ArmorReader::ArmorReader(engine::ByteSource& source) : m_input(source, 64 * 1024)
{
}

std::size_t ArmorReader::read(std::uint8_t* buffer, std::size_t n)
{
    std::size_t given = 0;
    while (given < n) {
        if (m_linePos == m_lineSize && !nextLine())
            break;
        const std::size_t take = std::min(n - given, m_lineSize - m_linePos);
        std::memcpy(buffer + given, m_line.data() + m_linePos, take);
        m_linePos += take;
        given += take;
    }
    return given;
}

bool ArmorReader::nextLine()
{
    m_linePos = 0;
    m_lineSize = 0;
    if (m_state == State::Ended || m_state == State::Failed)
        return false;
    // Room for 64 columns and CR LF.
    const ByteInput::Line got = m_input.readLine(m_text, ArmorColumns + 2);
    const bool ended = got == ByteInput::Line::Ended;
    if (got == ByteInput::Line::TooLong) {
        m_state = State::Failed;
        return false;
    }
    if (!m_text.empty() && m_text.back() == '\r' && !ended)
        m_text.pop_back();

    if (m_state == State::Begin) {
        m_state = !ended && m_text == ArmorBegin ? State::Lines : State::Failed;
        return m_state == State::Lines && nextLine();
    }
    if (m_text == ArmorEnd) {
        checkTrailer(); // only whitespace may follow the end line
        return false;
    }
    if (ended || m_state == State::LastLineRead || m_text.empty()) {
        m_state = State::Failed; // cut short, data after the last line, or an empty line
        return false;
    }
    const std::optional<std::size_t> bytes = decodeBase64(m_text, Padding::Required, m_line);
    // Full lines are exactly 64 columns without padding; a shorter line, or one with padding, is
    // the last before the end line.
    if (!bytes) {
        m_state = State::Failed;
        return false;
    }
    if (m_text.size() < ArmorColumns || *bytes < ArmorLineBytes)
        m_state = State::LastLineRead;
    m_lineSize = *bytes;
    return true;
}

void ArmorReader::checkTrailer()
{
    for (;;) {
        const std::span<const std::uint8_t> rest = m_input.peek(4096);
        if (rest.empty()) {
            m_state = State::Ended;
            return;
        }
        if (!std::all_of(rest.begin(), rest.end(), isWhitespace)) {
            m_state = State::Failed;
            return;
        }
        std::array<std::uint8_t, 4096> skipped;
        m_input.read(skipped.data(), rest.size());
    }
}

} // namespace orv::sealed::detail
