#pragma once
// Base64 with the standard alphabet, as the sealed format uses it: without padding in the header
// (stanza arguments and bodies, the MAC) and with padding in the armor. Decoding is strict: only
// the alphabet, the exact length, and the canonical form (the unused low bits of the last
// character are zero), so every byte string has exactly one accepted encoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::sealed::detail {

enum class Padding { None, Required };

// Characters that encoding `bytes` bytes gives.
std::size_t base64Length(std::size_t bytes, Padding padding);

// Appends the encoding of `data` to `out`.
void appendBase64(std::string& out, std::span<const std::uint8_t> data, Padding padding);
// Writes the encoding of `data` to `out` (base64Length(data.size(), padding) characters).
void encodeBase64(char* out, std::span<const std::uint8_t> data, Padding padding);

// Decodes `text` into `out` and returns the byte count; nothing when `text` is not the canonical
// encoding of some bytes, or when they would not fit in `out`.
std::optional<std::size_t> decodeBase64(std::string_view text, Padding padding, std::span<std::uint8_t> out);

} // namespace orv::sealed::detail
