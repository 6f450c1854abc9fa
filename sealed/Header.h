#pragma once
// The header of a sealed file: the version line, the recipient stanzas, and the MAC line. Parsed
// to the letter of the format (anything else is refused), and written for the one stanza this
// program makes: scrypt.

#include "sealed/ByteInput.h"
#include "sealed/Primitives.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::sealed::detail {

inline constexpr std::string_view VersionLine = "age-encryption.org/v1\n";
// The largest header read: far above any real one (a stanza is about 100 bytes), it bounds the
// memory a damaged file can ask for.
inline constexpr std::size_t MaxHeaderSize = 1024 * 1024;

struct Stanza {
    std::string type;
    std::vector<std::string> args;
    std::vector<std::uint8_t> body;
    std::string text; // the stanza's lines exactly as in the header, line ends included
};

struct Header {
    std::vector<Stanza> stanzas;
    std::string macInput; // the header up to and including the "---" of the MAC line
    std::array<std::uint8_t, MacSize> mac{};
    std::size_t size = 0; // bytes of the whole header, the MAC line included
};

// Reads the header from the start of `in` (the version line first) and leaves `in` at the first
// byte after the MAC line. Nothing when the header breaks the grammar or is cut short.
std::optional<Header> readHeader(ByteInput& in);

// The lines of the scrypt stanza "-> scrypt <salt> <logN>\n<body>\n".
std::string scryptStanzaText(std::span<const std::uint8_t> salt, int logN,
                             std::span<const std::uint8_t> body);

// A header of one stanza up to its MAC: the version line, the stanza's lines and "---", which is
// what the MAC is computed over.
std::string headerMacInput(std::string_view stanzaText);
// Ends a header begun by headerMacInput() with " <mac>\n".
void appendMac(std::string& header, std::span<const std::uint8_t, MacSize> mac);

// The scrypt stanza's fields, checked.
struct ScryptStanza {
    std::array<std::uint8_t, SaltSize> salt{};
    int logN = 0;
    std::array<std::uint8_t, WrappedKeySize> body{};
};
enum class ScryptProblem { None, Malformed, WorkFactorTooHigh };
// Reads `stanza` (of type "scrypt") as a scrypt stanza; WorkFactorTooHigh when it asks for more
// than `maxLogN`.
ScryptProblem readScryptStanza(const Stanza& stanza, int maxLogN, ScryptStanza& out);

} // namespace orv::sealed::detail
