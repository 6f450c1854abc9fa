// The passphrase fingerprint: a slow digest of the exact text mapped to the fingerprint's words.

#include "operations/CodeFingerprint.h"

#include "engine/CipherFormat.h"
#include "engine/SecretMemory.h"
#include "sealed/Fingerprint.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace orv::ops {

std::string passphraseCodeFingerprint(std::u16string_view code)
{
    if (code.empty())
        return std::string();
    std::string text = engine::utf16ToUtf8(code);
    const std::optional<std::uint64_t> h = sealed::passphraseFingerprint(text);
    engine::clearSecret(text);
    if (!h)
        return std::string();
    return engine::fingerprintWords(*h);
}

} // namespace orv::ops
