// The fingerprint of a passphrase: a slow, salted digest, so the few bits that two words show
// do not give a cheap test of guesses against the passphrase.

#include "sealed/Fingerprint.h"

#include "sealed/Crypto.h"

#include <array>

namespace orv::sealed {

namespace {

constexpr std::string_view FingerprintSalt = "orvane passphrase fingerprint v1";
constexpr int FingerprintCost = 14; // scrypt's log2(N): 16 MiB, a few ms

} // namespace

std::optional<std::uint64_t> passphraseFingerprint(std::string_view passphrase)
{
    detail::SecretBytes<8> digest;
    if (!detail::scrypt(passphrase, detail::bytesOf(FingerprintSalt), FingerprintCost, digest.bytes))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const std::uint8_t byte : digest.bytes)
        value = (value << 8) | byte;
    return value;
}

} // namespace orv::sealed
