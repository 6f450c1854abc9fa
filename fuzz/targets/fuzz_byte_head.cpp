// A byte-form ciphered file as "Decode" reads it, through the decoder it runs: the kind tag, the
// head unmasked with the extension restored and the output named, the marker check under every
// strength level, then the data deciphered into memory. When no level opens the head, its
// marker area is replaced by one that opens, so damaged data behind a damaged head is read too;
// what comes out is enciphered again and must give the stored data back.

#include "engine/CipherFormat.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const engine::KeyStream& key = fuzz::fuzzKey();
    if (size < static_cast<std::size_t>(engine::HeadSize) + 1 ||
        !engine::hasKindTag(engine::Form::Byte, {data, size}))
        return 0; // empty, too short or not a byte-form file: nothing is read further

    std::vector<std::uint8_t> file(data, data + size);
    const ops::DecodeRequest request; // "Decode" with neither tag
    const std::int32_t extensionLength = data[engine::ByteHead.length];
    std::int32_t level = 5;
    fuzz::MemoryDecode decoded;
    for (std::int32_t candidate = 0; candidate <= 5; ++candidate) {
        decoded = fuzz::decodeInMemory(file, request, engine::strengthPair(candidate));
        ORV_FUZZ_CHECK(decoded.outcome.end == ops::DecodeEnd::Decoded ||
                       decoded.outcome.end == ops::DecodeEnd::WrongCode);
        if (decoded.outcome.end == ops::DecodeEnd::Decoded) {
            level = candidate;
            break;
        }
        ORV_FUZZ_CHECK(decoded.plain.empty()); // a wrong marker writes nothing
    }
    const engine::DecodedHead& head = decoded.outcome.found.head;
    ORV_FUZZ_CHECK(decoded.outcome.found.form == engine::Form::Byte);
    ORV_FUZZ_CHECK(head.extensionLength == extensionLength);
    ORV_FUZZ_CHECK(head.extension.size() <= static_cast<std::size_t>(engine::MaxExtensionUnits));
    ORV_FUZZ_CHECK(head.extension.size() == static_cast<std::size_t>(std::min(extensionLength, 7)));
    ORV_FUZZ_CHECK(head.extension.find(u'/') == std::u16string::npos);
    ORV_FUZZ_CHECK(head.extension.find(u'\0') == std::u16string::npos);
    for (const std::u16string_view name : {u"report.zel5", u"report.docx", u".zel5", u"x"}) {
        const std::u16string restored = engine::restoredName(name, engine::Form::Byte, head.extension);
        ORV_FUZZ_CHECK(!restored.empty() && restored != u"." && restored != u"..");
        ORV_FUZZ_CHECK(restored.find(u'/') == std::u16string::npos);
        (void)engine::utf16ToUtf8(restored);
    }

    const engine::StrengthPair pair = engine::strengthPair(level);
    if (decoded.outcome.end != ops::DecodeEnd::Decoded) {
        file = fuzz::withOpeningMarker(std::move(file), engine::Form::Byte, pair);
        decoded = fuzz::decodeInMemory(file, request, pair);
    }
    const std::size_t stored = size - static_cast<std::size_t>(engine::HeadSize);
    ORV_FUZZ_CHECK(decoded.outcome.end == ops::DecodeEnd::Decoded);
    ORV_FUZZ_CHECK(decoded.plain.size() == stored);

    // The transform is its own inverse: enciphering the output gives the stored data back.
    test::VectorSource again(decoded.plain);
    test::VectorSink recipher;
    test::CountingObserver observer;
    engine::encipherData(key, pair, static_cast<std::int64_t>(stored), engine::Form::Byte, again, recipher,
                         observer);
    ORV_FUZZ_CHECK(recipher.bytes.size() == stored);
    ORV_FUZZ_CHECK(std::memcmp(recipher.bytes.data(), data + engine::HeadSize, stored) == 0);
    return 0;
}
