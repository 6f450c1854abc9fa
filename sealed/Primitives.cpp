// The sealed format's cryptographic rules, on the libcrypto calls of Crypto.h.

#include "sealed/Primitives.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace orv::sealed {
namespace {

std::atomic<std::uint64_t> g_scryptRuns{0};

} // namespace

std::uint64_t scryptRuns()
{
    return g_scryptRuns.load();
}

std::uint64_t scryptMemory(int logN)
{
    constexpr std::uint64_t BlockBytes = 128 * detail::ScryptBlockSize;
    return logN < 0 || logN > 53 ? UINT64_MAX : BlockBytes << logN;
}

} // namespace orv::sealed

namespace orv::sealed::detail {
namespace {

constexpr std::string_view ScryptLabel = "age-encryption.org/v1/scrypt";
// The stanza body is sealed once under its own wrap key, so a fixed nonce is safe.
constexpr std::array<std::uint8_t, NonceSize> WrapNonce{};

} // namespace

bool scryptWrapKey(std::string_view passphrase, std::span<const std::uint8_t, SaltSize> salt, int logN,
                   Key32 out)
{
    g_scryptRuns.fetch_add(1);
    std::array<std::uint8_t, ScryptLabel.size() + SaltSize> labelledSalt{};
    const auto saltStart = std::copy(ScryptLabel.begin(), ScryptLabel.end(), labelledSalt.begin());
    std::copy(salt.begin(), salt.end(), saltStart);
    return scrypt(passphrase, labelledSalt, logN, out);
}

bool wrapFileKey(ConstKey32 wrapKey, const FileKey& fileKey, std::span<std::uint8_t, WrappedKeySize> body)
{
    Aead aead;
    return aead.setKey(wrapKey) && aead.seal(WrapNonce, fileKey.bytes, body.data());
}

bool unwrapFileKey(ConstKey32 wrapKey, std::span<const std::uint8_t, WrappedKeySize> body, FileKey& fileKey)
{
    Aead aead;
    if (aead.setKey(wrapKey) && aead.open(WrapNonce, body, fileKey.bytes.data()))
        return true;
    cleanse(fileKey.bytes); // what did not authenticate is no key
    return false;
}

bool headerMac(const FileKey& fileKey, std::string_view macInput, std::span<std::uint8_t, MacSize> out)
{
    SecretBytes<32> macKey;
    return hkdfSha256(fileKey.bytes, {}, "header", macKey.bytes) &&
           hmacSha256(macKey.bytes, bytesOf(macInput), out);
}

bool payloadKey(const FileKey& fileKey, std::span<const std::uint8_t, PayloadNonceSize> payloadNonce,
                Key32 out)
{
    return hkdfSha256(fileKey.bytes, payloadNonce, "payload", out);
}

std::array<std::uint8_t, NonceSize> chunkNonce(std::uint64_t index, bool last)
{
    std::array<std::uint8_t, NonceSize> nonce{}; // the index's three highest bytes stay 0
    for (std::size_t i = 0; i < 8; ++i)
        nonce[10 - i] = static_cast<std::uint8_t>(index >> (8 * i));
    nonce[11] = last ? 1 : 0;
    return nonce;
}

} // namespace orv::sealed::detail
