#pragma once
// The armored encoding of a sealed file: the binary file in base64 with padding, in lines of 64
// columns (the last one shorter or full), between a begin line and an end line. Written with LF
// line ends; read with LF or CRLF, and with only whitespace allowed after the end line.

#include "engine/CipherStream.h"
#include "sealed/ByteInput.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::sealed::detail {

inline constexpr std::string_view ArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view ArmorEnd = "-----END AGE ENCRYPTED FILE-----";
inline constexpr std::size_t ArmorColumns = 64;
inline constexpr std::size_t ArmorLineBytes = ArmorColumns / 4 * 3; // 48

// The exact length of the armored form of `binarySize` bytes.
std::int64_t armoredSize(std::int64_t binarySize);

// Writes the begin line at construction, the lines as bytes come, and the rest and the end line
// at finish().
class ArmorWriter final : public engine::ByteSink {
public:
    explicit ArmorWriter(engine::ByteSink& out);
    void write(const std::uint8_t* data, std::size_t n) override;
    void finish();

private:
    void flushLines(bool all);

    engine::ByteSink& m_out;
    std::array<std::uint8_t, ArmorLineBytes * 64> m_pending{}; // bytes not yet encoded
    std::size_t m_pendingSize = 0;
    std::string m_text;
};

// Reads the binary file out of its armor. The begin line must come first (as recognise() saw
// it). Gives fewer bytes than asked only at the end line, after the rest of the source was read
// and found to be whitespace, or at the first thing that breaks the armor's rules; failed() then
// tells the two apart.
class ArmorReader final : public engine::ByteSource {
public:
    explicit ArmorReader(engine::ByteSource& source);
    std::size_t read(std::uint8_t* buffer, std::size_t n) override;
    bool failed() const { return m_state == State::Failed; }

private:
    enum class State { Begin, Lines, LastLineRead, Ended, Failed };
    // Decodes the next line into m_line; false at the end line or a failure (m_state says which).
    bool nextLine();
    void checkTrailer();

    ByteInput m_input;
    State m_state = State::Begin;
    std::array<std::uint8_t, ArmorLineBytes> m_line{};
    std::size_t m_lineSize = 0;
    std::size_t m_linePos = 0;
    std::string m_text;
};

} // namespace orv::sealed::detail
