#pragma once
// The ciphered file's head in its three forms (bytes, letters, digits), the naming rule for
// stored extensions, and the readers that recognise a head and check its marker.

#include "engine/Constants.h"
#include "engine/Transform.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv::engine {

enum class Form { Byte, Text, Digital };

using CipherHeader = std::array<std::uint8_t, 24>;

// The 24-byte header as written: the marker after MarkerPass and the extension field
// (extension's UTF-16LE code units, reversed), both masked by HeaderMask.
// The extension has 0..7 code units; 0 means "no extension".
CipherHeader makeCipherHeader(const KeyStream& key, StrengthPair pair, std::u16string_view extension);

// The head of a file in the given form: 33 bytes, 57 letters or 105 digits.
std::string encodeHead(Form form, const CipherHeader& maskedHeader, std::int32_t extensionLength);

// Where the parts of a head lie, counted in bytes (one byte per letter or digit) from the
// file's first byte, 0-based. The masked header comes first: 24 bytes, 48 letters or 96 digits.
struct HeadLayout {
    std::int32_t headerChars; // characters that encode the 24 header bytes
    std::int32_t kindTag;     // offset of the 8-byte kind tag
    std::int32_t length;      // offset of the extension length (a byte, letter or digit)
    std::int32_t size;        // the whole head; the data follows it
};
inline constexpr HeadLayout ByteHead{24, 24, 32, HeadSize};
inline constexpr HeadLayout TextHead{48, 48, 56, TextHeadSize};
inline constexpr HeadLayout DigitalHead{96, 96, 104, DigitalHeadSize};

constexpr const HeadLayout& headLayout(Form form)
{
    switch (form) {
    case Form::Text:
        return TextHead;
    case Form::Digital:
        return DigitalHead;
    case Form::Byte:
        break;
    }
    return ByteHead;
}

// Bytes (letters, digits) of the head of a file in `form`: 33, 57 or 105.
constexpr std::int32_t headSize(Form form)
{
    return headLayout(form).size;
}

// A head as the file stores it, before the key is applied.
struct StoredHead {
    CipherHeader maskedHeader{};
    std::int32_t headerBytes = 24;    // header bytes the head yielded (a damaged text head: fewer)
    std::int32_t extensionLength = 0; // as stored: any byte in the byte form, 0..7 in the text forms
};

// Whether the first bytes of a file carry the kind tag of `form` at its offset; false when
// `head` is too short to hold it.
bool hasKindTag(Form form, std::span<const std::uint8_t> head);
// Reads the stored head of a file in `form` from its first bytes. `head` holds at least
// headSize(form) bytes; the kind tag is not looked at.
StoredHead parseHead(Form form, std::span<const std::uint8_t> head);

// What a reader found in a head whose kind tag it recognised.
struct DecodedHead {
    CipherHeader header{};            // unmasked
    std::int32_t extensionLength = 0; // as stored (may be outside 0..7 in a damaged file)
    std::u16string extension;         // the first min(length, 7) stored code units, made safe for a name
    bool markerMatches = false;       // false: wrong code or wrong strength level
};

bool hasByteKindTag(const std::uint8_t* bytes8);
// Unmasks a stored header, restores its extension and runs the marker check.
// `produced` header bytes came from the file (the text forms may yield fewer than 24 from a
// damaged head); the unmasked bytes past them are 0.
DecodedHead decodeHead(const KeyStream& key, StrengthPair pair, const CipherHeader& maskedHeader,
                       std::int32_t extensionLength, std::int32_t produced = 24);
DecodedHead decodeHead(const KeyStream& key, StrengthPair pair, const StoredHead& stored);
// The masked header bytes a letters head (48 characters) or a digits head (96 digits) yields.
struct HeadBytes {
    CipherHeader bytes{};
    std::int32_t produced = 0;
};
HeadBytes textHeadBytes(std::string_view first48);
HeadBytes digitalHeadBytes(std::string_view first96);
// Extension length from the letters form's length letter or the digits form's length digit.
std::int32_t textLengthFromLetter(char c);
std::int32_t digitalLengthFromDigit(char c);

// Stored extension of a source named `name` (UTF-16): the text after the last dot, when the
// dot is not the name's first character and the extension has 1..7 code units; otherwise
// none. BaseName is what stays of the name for output naming: the name without ".ext" when an
// extension is stored, else the whole name (so a long extension stays part of the name).
struct NameParts {
    std::u16string baseName;
    std::u16string extension;    // without the dot; empty = none stored
    std::u16string ownExtension; // the name's own extension with its dot, "" when none is stored
};
NameParts splitSourceName(std::u16string_view name);

// Name of the ciphered file for a source name: base + ".zel5" when the format tag is set,
// else base + the source's own extension; base + ".txt" for the two text forms.
std::u16string cipheredName(std::u16string_view sourceName, Form form, bool formatTag);

// Name of the deciphered file for a ciphered file's name: the base name (letters and digits
// forms: the name without its last 4 characters; byte form: without its extension) followed by
// "." and the stored extension. With no stored extension the name loses only a trailing
// ".zel5" (byte form) or ".txt" (text forms), so names without or with long extensions come back
// exactly as they were.
std::u16string restoredName(std::u16string_view cipheredName, Form form, std::u16string_view extension);

// UTF-8 (file names) <-> UTF-16 (extensions, the code). Bytes that are not valid UTF-8 map to
// U+DC80..U+DCFF and back, so any name survives a round trip.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

} // namespace orv::engine
