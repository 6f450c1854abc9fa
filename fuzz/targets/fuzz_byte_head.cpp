// A byte-form ciphered file as "Decode" reads it: the kind tag, the head unmasked with the
// extension restored and the output named, the marker check under every strength level, then
// the data deciphered into memory. The data loop runs whatever the marker said, so damaged data
// behind a damaged head is exercised too; what comes out is enciphered again and must give the
// stored data back.

#include "engine/CipherFormat.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const engine::KeyStream& key = fuzz::fuzzKey();
    if (size < static_cast<std::size_t>(engine::HeadSize) + 1 || !engine::hasByteKindTag(data + 24))
        return 0; // empty, too short or not a byte-form file: nothing is read further

    engine::CipherHeader masked{};
    std::memcpy(masked.data(), data, masked.size());
    const std::int32_t extensionLength = data[32];
    std::int32_t level = 5;
    engine::DecodedHead head;
    for (std::int32_t candidate = 0; candidate <= 5; ++candidate) {
        head = engine::decodeHead(key, engine::strengthPair(candidate), masked, extensionLength);
        if (head.markerMatches) {
            level = candidate;
            break;
        }
    }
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
    const std::size_t stored = size - static_cast<std::size_t>(engine::HeadSize);
    const std::vector<std::uint8_t> file(data, data + size);
    test::VectorSource source(file, static_cast<std::size_t>(engine::HeadSize));
    test::VectorSink plain;
    test::CountingObserver observer;
    const auto end = engine::decipherData(key, pair, static_cast<std::int64_t>(stored), engine::Form::Byte,
                                          source, plain, observer);
    ORV_FUZZ_CHECK(end == engine::StreamEnd::Completed);
    ORV_FUZZ_CHECK(plain.bytes.size() == stored);

    // The transform is its own inverse: enciphering the output gives the stored data back.
    test::VectorSource again(plain.bytes);
    test::VectorSink recipher;
    engine::encipherData(key, pair, static_cast<std::int64_t>(stored), engine::Form::Byte, again, recipher,
                         observer);
    ORV_FUZZ_CHECK(recipher.bytes.size() == stored);
    ORV_FUZZ_CHECK(std::memcmp(recipher.bytes.data(), data + engine::HeadSize, stored) == 0);
    return 0;
}
