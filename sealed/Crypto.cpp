// The libcrypto calls of the sealed format, through OpenSSL 3's EVP interfaces.

#include "sealed/Crypto.h"
#include "engine/SecretMemory.h"
#include "sealed/LargeAllocations.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <new>
#include <string>

namespace orv::sealed::detail {
namespace {

// libcrypto's parameter arrays take non-const pointers to what they only read.
void* readOnly(const void* p)
{
    return const_cast<void*>(p);
}

bool derive(const char* algorithm, const OSSL_PARAM* params, std::span<std::uint8_t> out)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, algorithm, nullptr);
    if (kdf == nullptr)
        return false;
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (ctx == nullptr)
        return false;
    const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    EVP_KDF_CTX_free(ctx); // cleanses the context's copies of the inputs
    return ok;
}

} // namespace

void cleanse(std::span<std::uint8_t> bytes)
{
    engine::clearSecret(bytes);
}

bool randomBytes(std::span<std::uint8_t> out)
{
    return out.size() <= INT_MAX && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool scrypt(std::string_view passphrase, std::span<const std::uint8_t> salt, int logN,
            std::span<std::uint8_t> out)
{
    // Named here so that every program running scrypt links the allocation policy its table
    // needs to be fast; whether it is in does not change the result.
    static_cast<void>(largeAllocationsUseHugePages());
    if (logN < 1 || logN > 62)
        return false;
    std::uint64_t n = std::uint64_t{1} << logN;
    std::uint32_t r = ScryptBlockSize;
    std::uint32_t p = ScryptParallel;
    // Let libcrypto take what this N needs (128 * r * N and a little): the caller bounds N.
    std::uint64_t maxMemory = UINT64_MAX;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, readOnly(passphrase.data()),
                                          passphrase.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, readOnly(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMemory),
        OSSL_PARAM_construct_end()};
    return derive("SCRYPT", params, out);
}

bool hkdfSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt, std::string_view info,
                std::span<std::uint8_t> out)
{
    char digest[] = "SHA256";
    // An empty salt is given as no salt: HKDF then uses a block of zeros, the same thing.
    OSSL_PARAM params[5];
    std::size_t i = 0;
    params[i++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, readOnly(key.data()), key.size());
    if (!salt.empty())
        params[i++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, readOnly(salt.data()), salt.size());
    params[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, readOnly(info.data()), info.size());
    params[i] = OSSL_PARAM_construct_end();
    return derive("HKDF", params, out);
}

bool hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                std::span<std::uint8_t, 32> out)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr)
        return false;
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);
    if (ctx == nullptr)
        return false;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    std::size_t written = 0;
    const bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &written, out.size()) == 1 && written == out.size();
    EVP_MAC_CTX_free(ctx);
    return ok;
}

bool equalInConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Aead::Aead() : m_ctx(EVP_CIPHER_CTX_new())
{
    if (m_ctx == nullptr)
        throw std::bad_alloc();
}

Aead::~Aead()
{
    EVP_CIPHER_CTX_free(m_ctx); // cleanses the key schedule
}

bool Aead::setKey(std::span<const std::uint8_t, 32> key)
{
    return EVP_CipherInit_ex(m_ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr, 1) == 1;
}

bool Aead::seal(std::span<const std::uint8_t, NonceSize> nonce, std::span<const std::uint8_t> plain,
                std::uint8_t* out)
{
    if (plain.size() > INT_MAX - TagSize)
        return false;
    int written = 0;
    int final = 0;
    return EVP_CipherInit_ex(m_ctx, nullptr, nullptr, nullptr, nonce.data(), 1) == 1 &&
           EVP_CipherUpdate(m_ctx, out, &written, plain.data(), static_cast<int>(plain.size())) == 1 &&
           EVP_CipherFinal_ex(m_ctx, out + written, &final) == 1 &&
           static_cast<std::size_t>(written) + static_cast<std::size_t>(final) == plain.size() &&
           EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(TagSize), out + plain.size()) ==
               1;
}

bool Aead::open(std::span<const std::uint8_t, NonceSize> nonce, std::span<const std::uint8_t> sealed,
                std::uint8_t* out)
{
    if (sealed.size() < TagSize || sealed.size() > INT_MAX)
        return false;
    const std::size_t textSize = sealed.size() - TagSize;
    int written = 0;
    int final = 0;
    return EVP_CipherInit_ex(m_ctx, nullptr, nullptr, nullptr, nonce.data(), 0) == 1 &&
           EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(TagSize),
                               readOnly(sealed.data() + textSize)) == 1 &&
           EVP_CipherUpdate(m_ctx, out, &written, sealed.data(), static_cast<int>(textSize)) == 1 &&
           EVP_CipherFinal_ex(m_ctx, out + written, &final) == 1;
}

} // namespace orv::sealed::detail
