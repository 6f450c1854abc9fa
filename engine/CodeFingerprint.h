#pragma once
// The code fingerprint: two words that name the key a code gives, so a user can see that the
// code typed now (perhaps hidden) gives the same key as before. Equal keys give equal words; the
// words reveal about 20 bits of the key to whoever sees them.

#include "engine/KeySchedule.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::engine {

inline constexpr std::size_t FingerprintWordCount = 1024;

// The words of fingerprints, fixed once: a fingerprint means the same on every run and version.
extern const std::array<std::string_view, FingerprintWordCount> FingerprintWords;

// The two words, separated by a space, that a 64-bit hash names: its low 10 bits the first,
// the next 10 bits the second.
std::string fingerprintWords(std::uint64_t hash);

// Two words taken from a hash of the key stream's distinct digits (each block once). Requires a
// built key stream.
std::string keyFingerprint(const KeyStream& key);

// The fingerprint of the key that `code` (the code field's UTF-16 text) gives; empty when the
// code gives none (nothing but spaces and line breaks). Runs the whole key schedule, so it costs
// what building the key does; the key it builds is wiped before it is released.
std::string codeFingerprint(std::u16string_view code);

} // namespace orv::engine
