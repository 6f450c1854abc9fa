// Parsing and writing the header lines.

#include "sealed/Header.h"
#include "sealed/Base64.h"

#include <algorithm>

namespace orv::sealed::detail {
namespace {

constexpr std::size_t BodyColumns = 64;
constexpr std::size_t BodyLineBytes = 48;

// A stanza argument: one or more visible ASCII characters.
bool isArgument(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 33 && c <= 126; });
}

std::vector<std::string_view> splitSpaces(std::string_view line)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t space = line.find(' ');
        parts.push_back(line.substr(0, space));
        if (space == std::string_view::npos)
            return parts;
        line.remove_prefix(space + 1);
    }
}

// Reads one more line into `line` and adds it (with its '\n') to `text`; false when the source
// ends first or the header grows past its bound.
bool nextLine(ByteInput& in, std::string& line, std::string& text)
{
    if (text.size() >= MaxHeaderSize)
        return false;
    if (in.readLine(line, MaxHeaderSize - text.size()) != ByteInput::Line::Read)
        return false;
    text += line;
    text += '\n';
    return true;
}

} // namespace

std::optional<Header> readHeader(ByteInput& in)
{
    Header header;
    std::string& text = header.macInput;
    std::string line;
    if (!nextLine(in, line, text) || text != VersionLine)
        return std::nullopt;
    for (;;) {
        const std::size_t lineStart = text.size();
        if (!nextLine(in, line, text))
            return std::nullopt;
        if (line.starts_with("---")) {
            const std::vector<std::string_view> parts = splitSpaces(line);
            if (parts.size() != 2 || parts[0] != "---" || header.stanzas.empty())
                return std::nullopt;
            const std::optional<std::size_t> size = decodeBase64(parts[1], Padding::None, header.mac);
            if (size != MacSize)
                return std::nullopt;
            header.size = text.size();
            text.resize(lineStart + 3);
            return header;
        }
        const std::vector<std::string_view> parts = splitSpaces(line);
        if (parts.size() < 2 || parts[0] != "->" || !std::all_of(parts.begin() + 1, parts.end(), isArgument))
            return std::nullopt;
        Stanza stanza;
        stanza.type = parts[1];
        for (std::size_t i = 2; i < parts.size(); ++i)
            stanza.args.emplace_back(parts[i]);
        // The body: full lines of 64 columns, ended by a shorter one (empty when the body is a
        // multiple of 48 bytes).
        for (;;) {
            if (!nextLine(in, line, text) || line.size() > BodyColumns)
                return std::nullopt;
            std::array<std::uint8_t, BodyLineBytes> bytes;
            const std::optional<std::size_t> size = decodeBase64(line, Padding::None, bytes);
            if (!size)
                return std::nullopt;
            stanza.body.insert(stanza.body.end(), bytes.begin(),
                               bytes.begin() + static_cast<std::ptrdiff_t>(*size));
            if (line.size() < BodyColumns)
                break;
        }
        stanza.text = text.substr(lineStart);
        header.stanzas.push_back(std::move(stanza));
    }
}

std::string scryptStanzaText(std::span<const std::uint8_t> salt, int logN, std::span<const std::uint8_t> body)
{
    std::string text = "-> scrypt ";
    appendBase64(text, salt, Padding::None);
    text += ' ';
    text += std::to_string(logN);
    text += '\n';
    // The body of this stanza is 32 bytes: one line shorter than 64 columns.
    for (std::size_t at = 0;; at += BodyLineBytes) {
        const std::size_t n = std::min(BodyLineBytes, body.size() - at);
        appendBase64(text, body.subspan(at, n), Padding::None);
        text += '\n';
        if (n < BodyLineBytes)
            break;
    }
    return text;
}

std::string headerMacInput(std::string_view stanzaText)
{
    std::string header(VersionLine);
    header += stanzaText;
    header += "---";
    return header;
}

void appendMac(std::string& header, std::span<const std::uint8_t, MacSize> mac)
{
    header += ' ';
    appendBase64(header, mac, Padding::None);
    header += '\n';
}

ScryptProblem readScryptStanza(const Stanza& stanza, int maxLogN, ScryptStanza& out)
{
    if (stanza.type != "scrypt" || stanza.args.size() != 2 || stanza.body.size() != out.body.size())
        return ScryptProblem::Malformed;
    if (decodeBase64(stanza.args[0], Padding::None, out.salt) != SaltSize)
        return ScryptProblem::Malformed;
    // The work factor in decimal without leading zeros: 1, 2, ... Past two digits it is too
    // high whatever it says.
    const std::string& factor = stanza.args[1];
    if (factor.empty() || factor[0] == '0' ||
        !std::all_of(factor.begin(), factor.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return ScryptProblem::Malformed;
    if (factor.size() > 2)
        return ScryptProblem::WorkFactorTooHigh;
    out.logN = std::stoi(factor);
    if (out.logN > maxLogN)
        return ScryptProblem::WorkFactorTooHigh;
    std::copy(stanza.body.begin(), stanza.body.end(), out.body.begin());
    return ScryptProblem::None;
}

} // namespace orv::sealed::detail
