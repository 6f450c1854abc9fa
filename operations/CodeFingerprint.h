#pragma once
// The code fingerprint: two words that name the key a code gives, so a user can see that the
// code typed now (perhaps hidden) gives the same key as before. Equal keys give equal words; the
// words reveal about 20 bits of the key to whoever sees them.

#include "engine/KeySchedule.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orv::ops {

inline constexpr std::size_t FingerprintWordCount = 1024;

// The words of fingerprints, fixed once: a fingerprint means the same on every run and version.
extern const std::array<std::string_view, FingerprintWordCount> FingerprintWords;

// Two words, separated by a space, taken from a hash of the key stream's distinct digits (each
// block once). Requires a built key stream.
std::string keyFingerprint(const engine::KeyStream& key);

// The fingerprint of the key that `code` (the code field's UTF-16 text) gives; empty when the
// code gives none (nothing but spaces and line breaks). Runs the whole key schedule, so it costs
// what building the key does; the key it builds is wiped before it is released.
std::string codeFingerprint(std::u16string_view code);

// The fingerprint of the code as a sealed file's passphrase: of its exact text, every space and
// line break counting ("a b" and "ab" differ). Empty for an empty text.
std::string passphraseCodeFingerprint(std::u16string_view code);

} // namespace orv::ops
