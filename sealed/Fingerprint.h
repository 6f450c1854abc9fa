#pragma once
// A passphrase's fingerprint for the two words shown beside the code while sealed files are
// made: derived from the exact text (every space counts) by scrypt with a fixed salt.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::sealed {

// 64 bits of a slow digest of `passphrase` (UTF-8); nothing when libcrypto fails.
std::optional<std::uint64_t> passphraseFingerprint(std::string_view passphrase);

} // namespace orv::sealed
