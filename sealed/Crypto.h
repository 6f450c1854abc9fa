#pragma once
// The few libcrypto calls the sealed format is made of, each behind one small function: random
// bytes, scrypt, HKDF-SHA-256, HMAC-SHA-256, and a ChaCha20-Poly1305 context keyed once for any
// number of messages. Secret buffers are cleansed by SecretBytes and by the functions' own
// temporaries. What the format makes of these calls is in Primitives.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace orv::sealed::detail {

// The bytes of `text`, as libcrypto takes them.
inline std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Overwrites `bytes` in a way the compiler does not drop.
void cleanse(std::span<std::uint8_t> bytes);

// A fixed-size secret that is cleansed when it goes.
template <std::size_t N> struct SecretBytes {
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes&) = default;
    ~SecretBytes() { cleanse(bytes); }
    std::array<std::uint8_t, N> bytes{};
};

inline constexpr std::size_t TagSize = 16;   // Poly1305
inline constexpr std::size_t NonceSize = 12; // ChaCha20-Poly1305 (IETF)

// Fills `out` from the system's random generator; false when it cannot.
bool randomBytes(std::span<std::uint8_t> out);

inline constexpr std::uint32_t ScryptBlockSize = 8; // scrypt's r
inline constexpr std::uint32_t ScryptParallel = 1;  // scrypt's p

// scrypt with r = ScryptBlockSize, p = ScryptParallel and N = 2^logN. False when libcrypto fails
// (in practice: it cannot get the memory).
bool scrypt(std::string_view passphrase, std::span<const std::uint8_t> salt, int logN,
            std::span<std::uint8_t> out);

// HKDF-SHA-256 (extract and expand); false when libcrypto fails.
bool hkdfSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt, std::string_view info,
                std::span<std::uint8_t> out);

// HMAC-SHA-256 of `data` under `key`; false when libcrypto fails.
bool hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                std::span<std::uint8_t, 32> out);

// Whether two byte strings of equal length are equal, in time that does not depend on where
// they differ.
bool equalInConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// ChaCha20-Poly1305 under one 32-byte key, nonces given per call; the context is made once and
// only the nonce is set again for each message.
class Aead {
public:
    Aead(); // throws std::bad_alloc when libcrypto has no memory for the context
    ~Aead();
    Aead(const Aead&) = delete;
    Aead& operator=(const Aead&) = delete;

    // Sets the key for the following calls; false when libcrypto fails.
    bool setKey(std::span<const std::uint8_t, 32> key);
    // Writes plain.size() bytes of ciphertext and then the tag to `out`.
    bool seal(std::span<const std::uint8_t, NonceSize> nonce, std::span<const std::uint8_t> plain,
              std::uint8_t* out);
    // Deciphers `sealed` (ciphertext and tag, at least TagSize bytes) into `out`
    // (sealed.size() - TagSize bytes); false when it does not authenticate. `out` then holds
    // bytes that must not be used.
    bool open(std::span<const std::uint8_t, NonceSize> nonce, std::span<const std::uint8_t> sealed,
              std::uint8_t* out);

private:
    EVP_CIPHER_CTX* m_ctx;
};

} // namespace orv::sealed::detail
