// The three recognition tables of the decoder (" Text" set, "Digital t." set, neither), each
// checked in order. A condition on bytes the decoder would not have read for a file of this
// size is false, as if those bytes had never been looked at.

#include "operations/DecodeRecognition.h"

#include "engine/Constants.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace orv::ops {

namespace {

using engine::Form;

using engine::ByteHead;
using engine::DigitalHead;
using engine::TextHead;

class Prefix {
public:
    explicit Prefix(const RecognitionInput& input) : m_input(input) {}

    // The file has more than `bytes` bytes, and they are in the prefix: the decoder reads
    // the head region only past such a size.
    bool readPast(std::int64_t bytes) const
    {
        return m_input.size > bytes &&
               std::ssize(m_input.prefix) >= std::min<std::int64_t>(bytes, RecognitionPrefix);
    }

    // The kind tag of `form` stands at its place, read only when the file is longer than that
    // form's head (`pastHead`).
    bool hasTag(Form form, std::int64_t pastHead) const
    {
        return readPast(pastHead) && engine::hasKindTag(form, m_input.prefix);
    }

    std::span<const std::uint8_t> bytes() const { return m_input.prefix; }

private:
    const RecognitionInput& m_input;
};

Recognition stop(std::string message = {})
{
    Recognition r;
    r.message = std::move(message);
    return r;
}

Recognition found(Form form, const Prefix& p)
{
    Recognition r;
    r.recognised = true;
    r.form = form;
    r.head = engine::parseHead(form, p.bytes());
    return r;
}

Recognition withTextTag(const RecognitionInput& in, const Prefix& p)
{
    if (in.size <= 0)
        return stop(NoInformationMessage);
    if (in.size <= ByteHead.size)
        return stop();
    if (p.hasTag(Form::Byte, ByteHead.size))
        return stop(CipheredNotTextMessage);
    if (p.hasTag(Form::Digital, DigitalHead.size))
        return stop(DigitalIncludeSignMessage);
    if (!p.hasTag(Form::Text, TextHead.size))
        return stop(TextNotCipheredMessage);
    return found(Form::Text, p);
}

Recognition withDigitalTag(const RecognitionInput& in, const Prefix& p)
{
    if (in.size <= 0)
        return stop(NoInformationMessage);
    if (in.size <= ByteHead.size)
        return stop();
    if (p.hasTag(Form::Byte, ByteHead.size))
        return stop(CipheredNotDigitalMessage);
    if (in.size <= TextHead.size)
        return stop();
    // Both tags are looked for only in a file longer than a digits head.
    if (p.hasTag(Form::Text, DigitalHead.size))
        return stop(TextIncludeTagMessage);
    if (!p.hasTag(Form::Digital, DigitalHead.size))
        return stop(TextNotCipheredMessage);
    return found(Form::Digital, p);
}

Recognition withNoTag(const RecognitionInput& in, const Prefix& p)
{
    if (in.size <= 0)
        return stop(NoInformationMessage);
    if (in.size <= ByteHead.size)
        return stop(NotCipheredMessage);
    if (p.hasTag(Form::Byte, ByteHead.size))
        return found(Form::Byte, p);
    if (in.dropPending && in.sourceIsTxt && p.hasTag(Form::Text, TextHead.size))
        return stop(TextIncludeTagMessage);
    if (in.dropPending && p.hasTag(Form::Digital, DigitalHead.size))
        return stop(DigitalIncludeTagMessage);
    return stop(NotCipheredMessage);
}

} // namespace

Recognition recogniseCipheredFile(const RecognitionInput& input)
{
    const Prefix prefix(input);
    if (input.textTag)
        return withTextTag(input, prefix);
    if (input.digitalTag)
        return withDigitalTag(input, prefix);
    return withNoTag(input, prefix);
}

SourceFormat recogniseFormat(std::int64_t size, std::span<const std::uint8_t> prefix)
{
    if (const std::optional<sealed::Encoding> encoding = sealed::recognise(prefix))
        return *encoding == sealed::Encoding::Armored ? SourceFormat::SealedArmored
                                                      : SourceFormat::SealedBinary;
    RecognitionInput input;
    input.size = size;
    input.prefix = prefix.first(std::min(prefix.size(), static_cast<std::size_t>(RecognitionPrefix)));
    const Prefix own(input);
    if (own.hasTag(Form::Byte, ByteHead.size))
        return SourceFormat::Byte;
    if (own.hasTag(Form::Text, TextHead.size))
        return SourceFormat::Text;
    if (own.hasTag(Form::Digital, DigitalHead.size))
        return SourceFormat::Digital;
    return SourceFormat::Unknown;
}

Recognition recogniseByteFormFile(const RecognitionInput& input)
{
    const Prefix prefix(input);
    if (!prefix.hasTag(Form::Byte, ByteHead.size))
        return stop();
    return found(Form::Byte, prefix);
}

bool nameEndsInTxt(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot != 4)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        char c = name[dot + 1 + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != "txt"[i])
            return false;
    }
    return true;
}

} // namespace orv::ops
