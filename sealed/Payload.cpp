// The payload key and the chunk nonces.

#include "sealed/Payload.h"

namespace orv::sealed::detail {

bool payloadKey(const FileKey& fileKey, std::span<const std::uint8_t, 16> payloadNonce,
                std::span<std::uint8_t, 32> out)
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
