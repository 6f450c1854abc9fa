// The file keys opened in this run, by stanza, for one passphrase at a time.

#include "sealed/Crypto.h"
#include "sealed/Sealed.h"

#include <map>

namespace orv::sealed {

using namespace detail;

// The passphrase itself is not kept: only its HMAC under a random key of this cache, enough to
// tell whether a later call brings the same one.
struct FileKeyCache::State {
    SecretBytes<32> fingerprintKey;
    SecretBytes<32> fingerprint;
    bool holdsPassphrase = false;
    std::map<std::string, FileKey, std::less<>> keys;

    // Forgets every key when `passphrase` is not the one the keys were opened with.
    bool choose(std::string_view passphrase, bool adopt)
    {
        SecretBytes<32> print;
        if (!hmacSha256(fingerprintKey.bytes, bytesOf(passphrase), print.bytes))
            return false;
        if (holdsPassphrase && equalInConstantTime(print.bytes, fingerprint.bytes))
            return true;
        keys.clear();
        holdsPassphrase = adopt;
        fingerprint = adopt ? print : SecretBytes<32>{};
        return adopt;
    }
};

FileKeyCache::FileKeyCache() : m_state(std::make_unique<State>())
{
    // Without randomness the key stays zero: the cache works the same, its fingerprint is then
    // a plain HMAC of the passphrase.
    (void)randomBytes(m_state->fingerprintKey.bytes);
}

FileKeyCache::~FileKeyCache() = default;

void FileKeyCache::clear()
{
    const std::lock_guard lock(m_mutex);
    m_state->keys.clear();
    m_state->holdsPassphrase = false;
    m_state->fingerprint = SecretBytes<32>{};
}

std::optional<FileKey> FileKeyCache::find(std::string_view stanza, std::string_view passphrase)
{
    const std::lock_guard lock(m_mutex);
    if (!m_state->choose(passphrase, false))
        return std::nullopt;
    const auto found = m_state->keys.find(stanza);
    if (found == m_state->keys.end())
        return std::nullopt;
    return found->second;
}

void FileKeyCache::remember(std::string_view stanza, std::string_view passphrase, const FileKey& key)
{
    const std::lock_guard lock(m_mutex);
    if (m_state->choose(passphrase, true))
        m_state->keys.insert_or_assign(std::string(stanza), key);
}

} // namespace orv::sealed
