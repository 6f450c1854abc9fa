// The three recognition tables of the decoder (" Text" set, "Digital t." set, neither), each
// checked in order. A condition on bytes the decoder would not have read for a file of this
// size is false, as if those bytes had never been looked at.

#include "operations/DecodeRecognition.h"

#include "engine/Constants.h"

#include <algorithm>
#include <cstring>

namespace orv::ops {

namespace {

using engine::Form;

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

    std::string_view chars(std::size_t offset, std::size_t count) const
    {
        if (offset + count > m_input.prefix.size())
            return {};
        return {reinterpret_cast<const char*>(m_input.prefix.data()) + offset, count};
    }

    bool charsAre(std::size_t offset, const char* text) const
    {
        const std::size_t count = std::strlen(text);
        return chars(offset, count) == std::string_view(text, count);
    }

    bool hasByteTag() const
    {
        return readPast(engine::HeadSize) && engine::hasByteKindTag(m_input.prefix.data() + 24);
    }

    std::uint8_t byteAt(std::size_t offset) const { return m_input.prefix[offset]; }
    char charAt(std::size_t offset) const { return static_cast<char>(m_input.prefix[offset]); }

private:
    const RecognitionInput& m_input;
};

Recognition stop(std::string message = {})
{
    Recognition r;
    r.message = std::move(message);
    return r;
}

Recognition byteForm(const Prefix& p)
{
    Recognition r;
    r.recognised = true;
    r.form = Form::Byte;
    for (std::size_t i = 0; i < r.maskedHeader.size(); ++i)
        r.maskedHeader[i] = p.byteAt(i);
    r.extensionLength = p.byteAt(32);
    return r;
}

Recognition textForm(const Prefix& p)
{
    Recognition r;
    r.recognised = true;
    r.form = Form::Text;
    const engine::HeadBytes head = engine::textHeadBytes(p.chars(0, 48));
    r.maskedHeader = head.bytes;
    r.headerBytes = head.produced;
    r.extensionLength = engine::textLengthFromLetter(p.charAt(56));
    return r;
}

Recognition digitalForm(const Prefix& p)
{
    Recognition r;
    r.recognised = true;
    r.form = Form::Digital;
    const engine::HeadBytes head = engine::digitalHeadBytes(p.chars(0, 96));
    r.maskedHeader = head.bytes;
    r.headerBytes = head.produced;
    r.extensionLength = engine::digitalLengthFromDigit(p.charAt(104));
    return r;
}

Recognition withTextTag(const RecognitionInput& in, const Prefix& p)
{
    if (in.size <= 0)
        return stop(NoInformationMessage);
    if (in.size <= 33)
        return stop();
    if (p.hasByteTag())
        return stop(CipheredNotTextMessage);
    if (p.readPast(105) && p.charsAre(96, engine::DigitalKindTag))
        return stop(DigitalIncludeSignMessage);
    if (!(p.readPast(57) && p.charsAre(48, engine::TextKindTag)))
        return stop(TextNotCipheredMessage);
    return textForm(p);
}

Recognition withDigitalTag(const RecognitionInput& in, const Prefix& p)
{
    if (in.size <= 0)
        return stop(NoInformationMessage);
    if (in.size <= 33)
        return stop();
    if (p.hasByteTag())
        return stop(CipheredNotDigitalMessage);
    if (in.size <= 57)
        return stop();
    if (p.readPast(105) && p.charsAre(48, engine::TextKindTag))
        return stop(TextIncludeTagMessage);
    if (!(p.readPast(105) && p.charsAre(96, engine::DigitalKindTag)))
        return stop(TextNotCipheredMessage);
    return digitalForm(p);
}

Recognition withNoTag(const RecognitionInput& in, const Prefix& p)
{
    if (in.size <= 0)
        return stop(NoInformationMessage);
    if (in.size <= 33)
        return stop(NotCipheredMessage);
    if (p.hasByteTag())
        return byteForm(p);
    if (in.dropPending && in.sourceIsTxt && p.readPast(57) && p.charsAre(48, engine::TextKindTag))
        return stop(TextIncludeTagMessage);
    if (in.dropPending && p.readPast(105) && p.charsAre(96, engine::DigitalKindTag))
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
