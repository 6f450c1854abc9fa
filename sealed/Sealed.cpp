// Recognition, the passphrase check, the sealing key of one operation, and the sealed size.

#include "sealed/Sealed.h"
#include "sealed/Armor.h"
#include "sealed/Header.h"
#include "sealed/Primitives.h"

#include <algorithm>

namespace orv::sealed {

using namespace detail;

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view text)
{
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

} // namespace

std::optional<Encoding> recognise(std::span<const std::uint8_t> prefix)
{
    if (startsWith(prefix, VersionLine))
        return Encoding::Binary;
    if (startsWith(prefix, ArmorBegin)) {
        const auto rest = prefix.subspan(ArmorBegin.size());
        if (startsWith(rest, "\n") || startsWith(rest, "\r\n"))
            return Encoding::Armored;
    }
    return std::nullopt;
}

PassphraseProblem checkPassphrase(std::string_view utf8)
{
    if (utf8.empty())
        return PassphraseProblem::Empty;
    // U+2028 and U+2029 in UTF-8: E2 80 A8 and E2 80 A9.
    if (utf8.find_first_of("\r\n") != std::string_view::npos ||
        utf8.find("\xE2\x80\xA8") != std::string_view::npos ||
        utf8.find("\xE2\x80\xA9") != std::string_view::npos)
        return PassphraseProblem::LineBreak;
    return PassphraseProblem::None;
}

FileKey::FileKey(const FileKey& other) : bytes(other.bytes)
{
}

FileKey& FileKey::operator=(const FileKey& other)
{
    bytes = other.bytes;
    return *this;
}

FileKey::~FileKey()
{
    cleanse(bytes);
}

std::shared_ptr<const SealingKey> SealingKey::make(std::string_view passphrase, int workFactor)
{
    std::shared_ptr<SealingKey> key(new SealingKey());
    std::array<std::uint8_t, SaltSize> salt{};
    if (!randomBytes(key->m_fileKey.bytes) || !randomBytes(salt))
        return nullptr;
    // The stanza wraps the file key under the passphrase; the header's MAC is under the file key.
    SecretBytes<32> wrapKey;
    std::array<std::uint8_t, WrappedKeySize> body{};
    if (!scryptWrapKey(passphrase, salt, workFactor, wrapKey.bytes) ||
        !wrapFileKey(wrapKey.bytes, key->m_fileKey, body))
        return nullptr;
    std::string header = headerMacInput(scryptStanzaText(salt, workFactor, body));
    std::array<std::uint8_t, MacSize> mac{};
    if (!headerMac(key->m_fileKey, header, mac))
        return nullptr;
    appendMac(header, mac);
    key->m_header = std::move(header);
    return key;
}

std::int64_t sealedSize(std::size_t headerSize, std::int64_t plainSize, Encoding encoding)
{
    const std::int64_t chunk = static_cast<std::int64_t>(ChunkSize);
    const std::int64_t chunks = plainSize == 0 ? 1 : (plainSize + chunk - 1) / chunk;
    const std::int64_t binary = static_cast<std::int64_t>(headerSize + PayloadNonceSize) + plainSize +
                                chunks * static_cast<std::int64_t>(TagSize);
    return encoding == Encoding::Binary ? binary : armoredSize(binary);
}

} // namespace orv::sealed
