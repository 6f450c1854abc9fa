// The fingerprint of a passphrase: a slow, salted digest, so the few bits that two words show
// do not give a cheap test of guesses against the passphrase.

#include "sealed/Fingerprint.h"

#include "engine/SecretMemory.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace orv::sealed {

namespace {

constexpr char FingerprintSalt[] = "orvane passphrase fingerprint v1";
constexpr std::uint64_t FingerprintCost = std::uint64_t{1} << 14; // scrypt's N: 16 MiB, a few ms
constexpr std::uint32_t BlockSize = 8;
constexpr std::uint32_t Parallel = 1;

} // namespace

std::optional<std::uint64_t> passphraseFingerprint(std::string_view passphrase)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
    if (kdf == nullptr)
        return std::nullopt;
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (ctx == nullptr)
        return std::nullopt;
    std::uint64_t n = FingerprintCost;
    std::uint32_t r = BlockSize;
    std::uint32_t p = Parallel;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(passphrase.data()),
                                          passphrase.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(FingerprintSalt),
                                          sizeof FingerprintSalt - 1),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_end(),
    };
    unsigned char digest[8] = {};
    const int ok = EVP_KDF_derive(ctx, digest, sizeof digest, params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const unsigned char byte : digest)
        value = (value << 8) | byte;
    engine::clearSecret(digest, sizeof digest);
    return value;
}

} // namespace orv::sealed
