#pragma once
// Which format a file to be decoded is in, told from its size and its first bytes: the one answer
// the file decode, the folder decode and the notebook dispatch on. Then, for the own format, the
// form under the tags the user has set, with the exact message for every file that will not be
// read. Pure: no file access, so a test or a fuzzer can drive it with any bytes.

#include "engine/CipherFormat.h"
#include "sealed/Sealed.h"

#include <algorithm>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv::ops {

inline constexpr char NoInformationMessage[] = "The file does not contain the information";
inline constexpr char NotCipheredMessage[] = "This file is not ciphered";
inline constexpr char TextNotCipheredMessage[] = "This text file is not ciphered";
inline constexpr char WrongCodeMessage[] = "With this code the file will not be decoded";

// The form hints: a file of another form than the tags say.
inline constexpr char CipheredNotTextMessage[] = // M1
    "This file is ciphered, but not transformed to the text\r\nSwitch off a tag \"Text\".";
inline constexpr char DigitalIncludeSignMessage[] = // M2
    "This file is ciphered and transformed to the digital text \r\nInclude a sign \"Digital t.\".";
inline constexpr char CipheredNotDigitalMessage[] = // M3
    "This file is ciphered, but not transformed to the digital text \r\nSwitch off a tag \"Digital t.\".";
inline constexpr char TextIncludeTagMessage[] = // M4
    "This file is ciphered and transformed to the text \r\nInclude a tag \"Text\".";
inline constexpr char DigitalIncludeTagMessage[] = // M5
    "This file is ciphered and transformed to the digital text \r\nInclude a tag \"Digital t.\".";

// How many bytes from the start of a file the recognition may look at: the longest head.
inline constexpr std::int32_t RecognitionPrefix = engine::DigitalHeadSize;

// The formats a file to be decoded can be in, as its start tells them: the own format's three
// forms (a kind tag at its place in a file longer than that form's head), the sealed format's
// two encodings (its first line), or none of them. A sealed start is looked for first.
enum class SourceFormat { Unknown, Byte, Text, Digital, SealedBinary, SealedArmored };

inline bool isSealed(SourceFormat format)
{
    return format == SourceFormat::SealedBinary || format == SourceFormat::SealedArmored;
}

// The own format's form as a format.
inline SourceFormat formatOf(engine::Form form)
{
    switch (form) {
    case engine::Form::Text:
        return SourceFormat::Text;
    case engine::Form::Digital:
        return SourceFormat::Digital;
    case engine::Form::Byte:
        break;
    }
    return SourceFormat::Byte;
}

// How many bytes from a file's start recogniseFormat looks at.
inline constexpr std::size_t FormatPrefix =
    std::max(static_cast<std::size_t>(RecognitionPrefix), sealed::RecognitionPrefix);

// The format of a file of `size` bytes whose first min(size, FormatPrefix) bytes are `prefix`.
SourceFormat recogniseFormat(std::int64_t size, std::span<const std::uint8_t> prefix);

struct RecognitionInput {
    bool textTag = false;                 // " Text"; tested before "Digital t."
    bool digitalTag = false;              // "Digital t."
    bool dropPending = false;             // the file came from a drop (enables the looser hints)
    bool sourceIsTxt = false;             // the file's name ends in ".txt", letters in any case
    std::int64_t size = 0;                // the file's length in bytes
    std::span<const std::uint8_t> prefix; // its first min(size, RecognitionPrefix) bytes
};

struct Recognition {
    bool recognised = false; // true: `form` and `head` are set
    std::string message;     // when not recognised: the message to show, empty for none
    engine::Form form = engine::Form::Byte;
    engine::StoredHead head; // the head as stored (its header still masked)
};

// The decoder's tables, chosen by the tags.
Recognition recogniseCipheredFile(const RecognitionInput& input);
// The folder decoder's rule: a byte-form file longer than its head, anything else passed over
// without a message. Only `size` and `prefix` are read.
Recognition recogniseByteFormFile(const RecognitionInput& input);

// Whether the last dot of a file name is followed by "txt" in any letter case.
bool nameEndsInTxt(std::string_view name);

} // namespace orv::ops
