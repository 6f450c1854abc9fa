// The decoder's recognition tables over a file's size and first bytes, as "Decode" hands them
// over: the size and the first min(size, 105) bytes. Every tag setting, with and without a
// pending drop, with a ".txt" name and without; a file of 105 bytes or more is also presented
// as the head of a far larger file. Every answer must be one the table of that setting can
// give, and a recognised head must decode.

#include "fuzz/FuzzSupport.h"
#include "operations/DecodeRecognition.h"

#include <algorithm>
#include <initializer_list>
#include <string>

using namespace orv;

namespace {

bool oneOf(const std::string& message, std::initializer_list<const char*> allowed)
{
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* m) { return message == m; });
}

void check(const ops::RecognitionInput& input)
{
    const ops::Recognition r = ops::recogniseCipheredFile(input);
    if (input.size == 0) {
        ORV_FUZZ_CHECK(!r.recognised && r.message == ops::NoInformationMessage);
        return;
    }
    if (r.recognised) {
        ORV_FUZZ_CHECK(r.message.empty());
        ORV_FUZZ_CHECK(r.head.headerBytes >= 0 && r.head.headerBytes <= 24);
        if (input.textTag) {
            ORV_FUZZ_CHECK(r.form == engine::Form::Text && input.size > engine::TextHeadSize);
            ORV_FUZZ_CHECK(r.head.extensionLength >= 0 && r.head.extensionLength <= 7);
        } else if (input.digitalTag) {
            ORV_FUZZ_CHECK(r.form == engine::Form::Digital && input.size > engine::DigitalHeadSize);
            ORV_FUZZ_CHECK(r.head.extensionLength >= 0 && r.head.extensionLength <= 7);
        } else {
            ORV_FUZZ_CHECK(r.form == engine::Form::Byte && input.size > engine::HeadSize);
            ORV_FUZZ_CHECK(r.head.headerBytes == 24 &&
                           r.head.extensionLength == input.prefix[engine::ByteHead.length]);
        }
        const engine::DecodedHead head = engine::decodeHead(fuzz::fuzzKey(), engine::strengthPair(5), r.head);
        ORV_FUZZ_CHECK(head.extension.size() <= static_cast<std::size_t>(engine::MaxExtensionUnits));
        return;
    }
    if (input.textTag) {
        ORV_FUZZ_CHECK(oneOf(r.message, {"", ops::CipheredNotTextMessage, ops::DigitalIncludeSignMessage,
                                         ops::TextNotCipheredMessage}));
        ORV_FUZZ_CHECK(r.message.empty() == (input.size <= engine::HeadSize));
    } else if (input.digitalTag) {
        ORV_FUZZ_CHECK(oneOf(r.message, {"", ops::CipheredNotDigitalMessage, ops::TextIncludeTagMessage,
                                         ops::TextNotCipheredMessage}));
    } else {
        ORV_FUZZ_CHECK(oneOf(
            r.message, {ops::NotCipheredMessage, ops::TextIncludeTagMessage, ops::DigitalIncludeTagMessage}));
        if (!input.dropPending)
            ORV_FUZZ_CHECK(r.message == ops::NotCipheredMessage);
        if (r.message == ops::TextIncludeTagMessage)
            ORV_FUZZ_CHECK(input.sourceIsTxt);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto prefix =
        std::span<const std::uint8_t>(data, std::min<std::size_t>(size, ops::RecognitionPrefix));
    std::initializer_list<std::int64_t> sizes = {static_cast<std::int64_t>(size)};
    std::initializer_list<std::int64_t> withLarger = {static_cast<std::int64_t>(size), std::int64_t{1} << 40};
    for (const std::int64_t fileSize : size >= ops::RecognitionPrefix ? withLarger : sizes) {
        for (int tags = 0; tags < 3; ++tags) {
            for (int drop = 0; drop < 2; ++drop) {
                for (int txt = 0; txt < 2; ++txt) {
                    ops::RecognitionInput input;
                    input.textTag = tags == 0;
                    input.digitalTag = tags == 1;
                    input.dropPending = drop == 1;
                    input.sourceIsTxt = txt == 1;
                    input.size = fileSize;
                    input.prefix = prefix;
                    check(input);
                }
            }
        }
    }
    return 0;
}
