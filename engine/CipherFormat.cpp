// The ciphered file's head in its three forms, its readers, and the naming rules.

#include "engine/CipherFormat.h"

#include "engine/CipherStream.h"

#include <algorithm>
#include <cstring>

namespace orv::engine {

namespace {

constexpr std::int32_t MarkerBytes = 10;
constexpr std::int32_t ExtensionFieldOffset = 10;
constexpr std::int32_t ExtensionFieldBytes = 14;
constexpr std::size_t KindTagBytes = 8; // every form's kind tag
static_assert(sizeof(TextKindTag) - 1 == KindTagBytes && sizeof(DigitalKindTag) - 1 == KindTagBytes &&
              ByteKindTag.size() == KindTagBytes);

bool markerMatches(const KeyStream& key, StrengthPair pair, const CipherHeader& header)
{
    std::array<std::uint8_t, MarkerBytes> area{};
    std::memcpy(area.data(), header.data(), area.size());
    markerPass(key, area.data(), pair);
    return area == MarkerBlock;
}

// A character of a restored extension that could change the folder an output lands in, or cut
// a name short, is replaced.
char16_t safeNameUnit(char16_t unit)
{
    return (unit == u'/' || unit == u'\0') ? u'_' : unit;
}

bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    const std::u16string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char16_t a = tail[i];
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (a != suffix[i])
            return false;
    }
    return true;
}

// A name that would mean "this folder" or "the folder above" is never produced.
std::u16string safeName(std::u16string name)
{
    if (name.empty() || name == u"." || name == u"..")
        name.insert(name.begin(), u'_');
    return name;
}

} // namespace

CipherHeader makeCipherHeader(const KeyStream& key, StrengthPair pair, std::u16string_view extension)
{
    CipherHeader header{};
    std::memcpy(header.data(), MarkerBlock.data(), MarkerBlock.size());
    markerPass(key, header.data(), pair);
    // Extension field: code units little-endian in b[0..13], stored in reverse byte order.
    std::array<std::uint8_t, ExtensionFieldBytes> b{};
    const std::size_t units = std::min<std::size_t>(extension.size(), MaxExtensionUnits);
    for (std::size_t k = 0; k < units; ++k) {
        b[2 * k] = static_cast<std::uint8_t>(extension[k] & 0xFFU);
        b[2 * k + 1] = static_cast<std::uint8_t>(extension[k] >> 8U);
    }
    for (std::size_t k = 0; k < b.size(); ++k)
        header[ExtensionFieldOffset + k] = b[b.size() - 1 - k];
    headerMask(key, header.data());
    return header;
}

std::string encodeHead(Form form, const CipherHeader& maskedHeader, std::int32_t extensionLength)
{
    std::string head;
    switch (form) {
    case Form::Byte:
        head.assign(reinterpret_cast<const char*>(maskedHeader.data()), maskedHeader.size());
        head.append(reinterpret_cast<const char*>(ByteKindTag.data()), ByteKindTag.size());
        head.push_back(static_cast<char>(static_cast<std::uint8_t>(extensionLength)));
        break;
    case Form::Text:
        head.resize(static_cast<std::size_t>(TextHead.headerChars));
        encodeLetters(maskedHeader.data(), maskedHeader.size(), head.data());
        head.append(TextKindTag);
        head.push_back(extensionLength >= 1 && extensionLength <= MaxExtensionUnits
                           ? LengthLetters[static_cast<std::size_t>(extensionLength - 1)]
                           : NoExtensionLetter);
        break;
    case Form::Digital:
        head.resize(static_cast<std::size_t>(DigitalHead.headerChars));
        encodeDigits(maskedHeader.data(), maskedHeader.size(), head.data());
        head.append(DigitalKindTag);
        head.push_back(extensionLength >= 1 && extensionLength <= MaxExtensionUnits
                           ? static_cast<char>('0' + extensionLength)
                           : NoExtensionDigit);
        break;
    }
    return head;
}

bool hasByteKindTag(const std::uint8_t* bytes8)
{
    return std::memcmp(bytes8, ByteKindTag.data(), ByteKindTag.size()) == 0;
}

bool hasKindTag(Form form, std::span<const std::uint8_t> head)
{
    const HeadLayout& layout = headLayout(form);
    const auto offset = static_cast<std::size_t>(layout.kindTag);
    if (head.size() < offset + KindTagBytes)
        return false;
    switch (form) {
    case Form::Text:
        return std::memcmp(head.data() + offset, TextKindTag, KindTagBytes) == 0;
    case Form::Digital:
        return std::memcmp(head.data() + offset, DigitalKindTag, KindTagBytes) == 0;
    case Form::Byte:
        break;
    }
    return hasByteKindTag(head.data() + offset);
}

StoredHead parseHead(Form form, std::span<const std::uint8_t> head)
{
    const HeadLayout& layout = headLayout(form);
    const std::string_view chars(reinterpret_cast<const char*>(head.data()),
                                 static_cast<std::size_t>(layout.headerChars));
    const auto length = head[static_cast<std::size_t>(layout.length)];
    StoredHead stored;
    if (form == Form::Byte) {
        std::memcpy(stored.maskedHeader.data(), head.data(), stored.maskedHeader.size());
        stored.extensionLength = length;
        return stored;
    }
    const bool letters = form == Form::Text;
    const HeadBytes bytes = letters ? textHeadBytes(chars) : digitalHeadBytes(chars);
    stored.maskedHeader = bytes.bytes;
    stored.headerBytes = bytes.produced;
    stored.extensionLength = letters ? textLengthFromLetter(static_cast<char>(length))
                                     : digitalLengthFromDigit(static_cast<char>(length));
    return stored;
}

DecodedHead decodeHead(const KeyStream& key, StrengthPair pair, const CipherHeader& maskedHeader,
                       std::int32_t extensionLength, std::int32_t produced)
{
    DecodedHead head;
    head.header = maskedHeader;
    headerMask(key, head.header.data());
    for (auto k = static_cast<std::size_t>(std::max(produced, 0)); k < head.header.size(); ++k)
        head.header[k] = 0;
    head.extensionLength = extensionLength;
    std::array<std::uint8_t, ExtensionFieldBytes> b{};
    for (std::size_t j = 0; j < b.size(); ++j)
        b[j] = head.header[ExtensionFieldOffset + b.size() - 1 - j];
    const auto units = static_cast<std::size_t>(std::clamp(extensionLength, 0, MaxExtensionUnits));
    for (std::size_t k = 0; k < units; ++k)
        head.extension.push_back(safeNameUnit(static_cast<char16_t>(b[2 * k] | (b[2 * k + 1] << 8U))));
    head.markerMatches = markerMatches(key, pair, head.header);
    return head;
}

DecodedHead decodeHead(const KeyStream& key, StrengthPair pair, const StoredHead& stored)
{
    return decodeHead(key, pair, stored.maskedHeader, stored.extensionLength, stored.headerBytes);
}

HeadBytes textHeadBytes(std::string_view first48)
{
    HeadBytes head;
    LetterReader reader;
    const std::size_t count =
        std::min<std::size_t>(first48.size(), static_cast<std::size_t>(TextHead.headerChars));
    head.produced = static_cast<std::int32_t>(reader.read(first48.data(), count, head.bytes.data()));
    return head;
}

HeadBytes digitalHeadBytes(std::string_view first96)
{
    HeadBytes head;
    DigitPairReader reader;
    const std::size_t count =
        std::min<std::size_t>(first96.size(), static_cast<std::size_t>(DigitalHead.headerChars));
    head.produced = static_cast<std::int32_t>(
        reader.read(first96.data(), count, 2 * head.bytes.size(), head.bytes.data()));
    return head;
}

std::int32_t textLengthFromLetter(char c)
{
    for (std::size_t i = 0; i < LengthLetters.size(); ++i)
        if (LengthLetters[i] == c)
            return static_cast<std::int32_t>(i + 1);
    return 0;
}

std::int32_t digitalLengthFromDigit(char c)
{
    return (c >= '1' && c <= '7') ? c - '0' : 0;
}

NameParts splitSourceName(std::u16string_view name)
{
    NameParts parts;
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos && dot != 0) {
        const std::size_t units = name.size() - dot - 1;
        if (units >= 1 && units <= static_cast<std::size_t>(MaxExtensionUnits)) {
            parts.baseName = name.substr(0, dot);
            parts.extension = name.substr(dot + 1);
            parts.ownExtension = name.substr(dot);
            return parts;
        }
    }
    parts.baseName = name;
    return parts;
}

std::u16string cipheredName(std::u16string_view sourceName, Form form, bool formatTag)
{
    const NameParts parts = splitSourceName(sourceName);
    if (form != Form::Byte)
        return parts.baseName + u".txt";
    return parts.baseName + (formatTag ? std::u16string(u".zel5") : parts.ownExtension);
}

std::u16string restoredName(std::u16string_view cipheredName, Form form, std::u16string_view extension)
{
    std::u16string base;
    if (form != Form::Byte) {
        base = cipheredName.size() > 4 ? std::u16string(cipheredName.substr(0, cipheredName.size() - 4))
                                       : std::u16string();
    } else if (extension.empty()) {
        // Nothing stored: the source had no extension (or a long one, kept in the name).
        if (endsWithIgnoringCase(cipheredName, u".zel5") && cipheredName.size() > 5)
            return safeName(std::u16string(cipheredName.substr(0, cipheredName.size() - 5)));
        return safeName(std::u16string(cipheredName));
    } else {
        const std::size_t dot = cipheredName.rfind(u'.');
        base = (dot == std::u16string_view::npos || dot == 0) ? std::u16string(cipheredName)
                                                              : std::u16string(cipheredName.substr(0, dot));
    }
    if (extension.empty())
        return safeName(base);
    return safeName(base + u"." + std::u16string(extension));
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1FU;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0FU;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07U;
            len = 4;
        }
        bool valid = len != 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            if ((s[i + k] & 0xC0U) != 0x80U)
                valid = false;
            else
                cp = (cp << 6U) | (s[i + k] & 0x3FU);
        }
        if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            // A byte that starts no valid sequence keeps its value as an escape unit.
            out.push_back(static_cast<char16_t>(0xDC00U | c));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800U | (cp >> 10U)));
            out.push_back(static_cast<char16_t>(0xDC00U | (cp & 0x3FFU)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() * 3);
    auto put = [&out](std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0U | (cp >> 6U)));
            out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0U | (cp >> 12U)));
            out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
            out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
        } else {
            out.push_back(static_cast<char>(0xF0U | (cp >> 18U)));
            out.push_back(static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU)));
            out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
            out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
        }
    };
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            put(0x10000U + ((static_cast<std::uint32_t>(u) - 0xD800U) << 10U) + (utf16[i + 1] - 0xDC00U));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.push_back(static_cast<char>(u & 0xFFU)); // an escaped byte comes back as itself
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

} // namespace orv::engine
