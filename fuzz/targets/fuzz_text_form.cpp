// A letters-form ciphered file as "Decode" reads it with " Text" set: recognition, the head
// read by the two-state reader, the extension restored and the marker checked, then the data
// through the letters reader and the transform into memory. The data loop runs whatever the
// marker said. Every full chunk of letters gives a whole chunk of bytes; the last piece gives
// at most one byte per two letters; the same file read twice gives the same bytes.

#include "fuzz/FuzzSupport.h"
#include "operations/DecodeRecognition.h"

#include <algorithm>

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const engine::KeyStream& key = fuzz::fuzzKey();
    ops::RecognitionInput input;
    input.textTag = true;
    input.size = static_cast<std::int64_t>(size);
    input.prefix = std::span<const std::uint8_t>(data, std::min<std::size_t>(size, ops::RecognitionPrefix));
    const ops::Recognition found = ops::recogniseCipheredFile(input);
    if (!found.recognised)
        return 0;
    ORV_FUZZ_CHECK(found.form == engine::Form::Text);
    ORV_FUZZ_CHECK(size > static_cast<std::size_t>(engine::TextHeadSize));
    ORV_FUZZ_CHECK(found.headerBytes >= 0 && found.headerBytes <= 24);
    ORV_FUZZ_CHECK(found.extensionLength >= 0 && found.extensionLength <= 7);

    const engine::StrengthPair pair = engine::strengthPair(static_cast<std::int32_t>(size % 6));
    const engine::DecodedHead head =
        engine::decodeHead(key, pair, found.maskedHeader, found.extensionLength, found.headerBytes);
    ORV_FUZZ_CHECK(head.extension.size() == static_cast<std::size_t>(found.extensionLength));
    const std::u16string restored = engine::restoredName(u"report.txt", engine::Form::Text, head.extension);
    ORV_FUZZ_CHECK(restored.find(u'/') == std::u16string::npos);

    const std::size_t stored = size - static_cast<std::size_t>(engine::TextHeadSize);
    const std::vector<std::uint8_t> file(data, data + size);
    std::vector<std::uint8_t> outputs[2];
    for (auto& output : outputs) {
        test::VectorSource source(file, static_cast<std::size_t>(engine::TextHeadSize));
        test::VectorSink plain;
        test::CountingObserver observer;
        const auto end = engine::decipherData(key, pair, static_cast<std::int64_t>(stored), engine::Form::Text,
                                              source, plain, observer);
        ORV_FUZZ_CHECK(end == engine::StreamEnd::Completed);
        output = std::move(plain.bytes);
    }
    const fuzz::ExpectedOutput expected = fuzz::expectedOutput(stored, 2);
    ORV_FUZZ_CHECK(outputs[0].size() >= expected.atLeast && outputs[0].size() <= expected.atMost);
    ORV_FUZZ_CHECK(outputs[0] == outputs[1]);
    return 0;
}
