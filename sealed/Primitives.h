#pragma once
// The cryptographic rules of the sealed format, each written once: how a passphrase becomes the
// key that wraps the file key, how the file key is wrapped in the scrypt stanza and unwrapped
// from it, the header's MAC, the payload key, and how one payload chunk is sealed and opened.
// Sealing and opening both go through these functions, so the two sides cannot drift apart.

#include "sealed/Crypto.h"
#include "sealed/Sealed.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::sealed::detail {

inline constexpr std::size_t FileKeySize = sizeof(FileKey::bytes);
inline constexpr std::size_t SaltSize = 16;
inline constexpr std::size_t WrappedKeySize = FileKeySize + TagSize; // the scrypt stanza's body
inline constexpr std::size_t MacSize = 32;
inline constexpr std::size_t PayloadNonceSize = 16;
inline constexpr std::size_t SealedChunkSize = ChunkSize + TagSize;

using Key32 = std::span<std::uint8_t, 32>;
using ConstKey32 = std::span<const std::uint8_t, 32>;

// The key that wraps the file key under a passphrase: scrypt of the passphrase with the salt
// labelled "age-encryption.org/v1/scrypt" and the work factor `logN`. Counts one run of
// scryptRuns() whatever happens. False when libcrypto fails (in practice: no memory for it).
bool scryptWrapKey(std::string_view passphrase, std::span<const std::uint8_t, SaltSize> salt, int logN,
                   Key32 out);

// The scrypt stanza's body: the file key sealed under the wrap key with ChaCha20-Poly1305 and a
// zero nonce. False when libcrypto fails.
bool wrapFileKey(ConstKey32 wrapKey, const FileKey& fileKey, std::span<std::uint8_t, WrappedKeySize> body);

// The file key out of a stanza body; false when the body does not open under the wrap key (the
// passphrase is not the one it was sealed with), and `fileKey` then holds zeros.
bool unwrapFileKey(ConstKey32 wrapKey, std::span<const std::uint8_t, WrappedKeySize> body, FileKey& fileKey);

// The header's MAC: HMAC-SHA-256 of the header up to and including the "---" of its MAC line,
// under HKDF-SHA-256 of the file key with no salt and the info "header". False when libcrypto
// fails.
bool headerMac(const FileKey& fileKey, std::string_view macInput, std::span<std::uint8_t, MacSize> out);

// The key of a file's payload: HKDF-SHA-256 of the file key with the payload nonce as salt and
// the info "payload". False when libcrypto fails.
bool payloadKey(const FileKey& fileKey, std::span<const std::uint8_t, PayloadNonceSize> payloadNonce,
                Key32 out);

// The nonce of payload chunk `index`: the index as an 11-byte big-endian number and a last-chunk
// flag byte (1 for the last chunk, else 0).
std::array<std::uint8_t, NonceSize> chunkNonce(std::uint64_t index, bool last);

// Seals or opens the chunks of one payload; one cipher context for all of them.
class ChunkCipher {
public:
    // False when libcrypto fails.
    bool setKey(ConstKey32 key) { return m_aead.setKey(key); }
    // Seals chunk `index` (plain.size() <= ChunkSize) into `out` (plain.size() + TagSize bytes).
    bool seal(std::uint64_t index, bool last, std::span<const std::uint8_t> plain, std::uint8_t* out)
    {
        return m_aead.seal(chunkNonce(index, last), plain, out);
    }
    // Opens chunk `index` (TagSize to SealedChunkSize bytes) into `out`; false when it does not
    // authenticate as chunk `index` with that flag.
    bool open(std::uint64_t index, bool last, std::span<const std::uint8_t> sealed, std::uint8_t* out)
    {
        return m_aead.open(chunkNonce(index, last), sealed, out);
    }

private:
    Aead m_aead;
};

} // namespace orv::sealed::detail
