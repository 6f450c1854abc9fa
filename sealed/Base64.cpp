// Strict base64: the alphabet of RFC 4648 section 4, canonical encodings only.

#include "sealed/Base64.h"

#include <array>

namespace orv::sealed::detail {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t Invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeValues()
{
    std::array<std::uint8_t, 256> values{};
    values.fill(Invalid);
    for (std::size_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}
constexpr std::array<std::uint8_t, 256> Values = makeValues();

} // namespace

std::size_t base64Length(std::size_t bytes, Padding padding)
{
    if (padding == Padding::Required)
        return (bytes + 2) / 3 * 4;
    return bytes / 3 * 4 + (bytes % 3 == 0 ? 0 : bytes % 3 + 1);
}

void encodeBase64(char* out, std::span<const std::uint8_t> data, Padding padding)
{
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16 |
                                static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
        *out++ = Alphabet[v >> 18];
        *out++ = Alphabet[v >> 12 & 63];
        *out++ = Alphabet[v >> 6 & 63];
        *out++ = Alphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 0)
        return;
    std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
    if (rest == 2)
        v |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    *out++ = Alphabet[v >> 18];
    *out++ = Alphabet[v >> 12 & 63];
    if (rest == 2)
        *out++ = Alphabet[v >> 6 & 63];
    if (padding == Padding::Required) {
        *out++ = '=';
        if (rest == 1)
            *out++ = '=';
    }
}

void appendBase64(std::string& out, std::span<const std::uint8_t> data, Padding padding)
{
    const std::size_t at = out.size();
    out.resize(at + base64Length(data.size(), padding));
    encodeBase64(out.data() + at, data, padding);
}

std::optional<std::size_t> decodeBase64(std::string_view text, Padding padding, std::span<std::uint8_t> out)
{
    if (padding == Padding::Required) {
        if (text.size() % 4 != 0)
            return std::nullopt;
        // Strip one or two '=' at the end; they must then stand for exactly the missing bytes.
        std::size_t pad = 0;
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
            ++pad;
        text.remove_suffix(pad);
    }
    const std::size_t rest = text.size() % 4;
    if (rest == 1)
        return std::nullopt;
    const std::size_t bytes = text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1);
    if (bytes > out.size())
        return std::nullopt;

    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const std::uint8_t a = Values[static_cast<unsigned char>(text[i])];
        const std::uint8_t b = Values[static_cast<unsigned char>(text[i + 1])];
        const std::uint8_t c = Values[static_cast<unsigned char>(text[i + 2])];
        const std::uint8_t d = Values[static_cast<unsigned char>(text[i + 3])];
        if (a == Invalid || b == Invalid || c == Invalid || d == Invalid)
            return std::nullopt;
        const std::uint32_t v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                                static_cast<std::uint32_t>(c) << 6 | d;
        out[o++] = static_cast<std::uint8_t>(v >> 16);
        out[o++] = static_cast<std::uint8_t>(v >> 8);
        out[o++] = static_cast<std::uint8_t>(v);
    }
    if (rest != 0) {
        const std::uint8_t a = Values[static_cast<unsigned char>(text[i])];
        const std::uint8_t b = Values[static_cast<unsigned char>(text[i + 1])];
        const std::uint8_t c = rest == 3 ? Values[static_cast<unsigned char>(text[i + 2])] : 0;
        if (a == Invalid || b == Invalid || c == Invalid)
            return std::nullopt;
        const std::uint32_t v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                                static_cast<std::uint32_t>(c) << 6;
        // Canonical: the bits below the last whole byte are zero.
        const std::uint32_t unused = rest == 2 ? (v & 0xFFFF) : (v & 0xFF);
        if (unused != 0)
            return std::nullopt;
        out[o++] = static_cast<std::uint8_t>(v >> 16);
        if (rest == 3)
            out[o++] = static_cast<std::uint8_t>(v >> 8);
    }
    return o;
}

} // namespace orv::sealed::detail
