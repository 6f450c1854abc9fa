#pragma once
// The check both text-form targets run: a letters or digits file as "Decode" reads it with its
// tag set: recognition, the head read by the form's reader, the extension restored and the
// marker checked, then the data through the reader and the transform into memory. The data
// loop runs whatever the marker said. Every full chunk of characters gives a whole chunk of
// bytes; the last piece gives at most one byte per two letters or four digits; the same file
// read twice gives the same bytes.

#include "fuzz/FuzzSupport.h"
#include "operations/DecodeRecognition.h"

#include <algorithm>

namespace orv::fuzz {

inline int checkTextFormFile(const std::uint8_t* data, std::size_t size, engine::Form form)
{
    const bool letters = form == engine::Form::Text;
    const auto headSize = static_cast<std::size_t>(letters ? engine::TextHeadSize : engine::DigitalHeadSize);
    const engine::KeyStream& key = fuzzKey();
    ops::RecognitionInput input;
    input.textTag = letters;
    input.digitalTag = !letters;
    input.size = static_cast<std::int64_t>(size);
    input.prefix = std::span<const std::uint8_t>(data, std::min<std::size_t>(size, ops::RecognitionPrefix));
    const ops::Recognition found = ops::recogniseCipheredFile(input);
    if (!found.recognised)
        return 0;
    ORV_FUZZ_CHECK(found.form == form);
    ORV_FUZZ_CHECK(size > headSize);
    ORV_FUZZ_CHECK(found.headerBytes >= 0 && found.headerBytes <= 24);
    ORV_FUZZ_CHECK(found.extensionLength >= 0 && found.extensionLength <= 7);

    const engine::StrengthPair pair = engine::strengthPair(static_cast<std::int32_t>(size % 6));
    const engine::DecodedHead head =
        engine::decodeHead(key, pair, found.maskedHeader, found.extensionLength, found.headerBytes);
    ORV_FUZZ_CHECK(head.extension.size() == static_cast<std::size_t>(found.extensionLength));
    const std::u16string restored = engine::restoredName(u"report.txt", form, head.extension);
    ORV_FUZZ_CHECK(restored.find(u'/') == std::u16string::npos);

    const std::size_t stored = size - headSize;
    const std::vector<std::uint8_t> file(data, data + size);
    std::vector<std::uint8_t> outputs[2];
    for (auto& output : outputs) {
        test::VectorSource source(file, headSize);
        test::VectorSink plain;
        test::CountingObserver observer;
        const auto end =
            engine::decipherData(key, pair, static_cast<std::int64_t>(stored), form, source, plain, observer);
        ORV_FUZZ_CHECK(end == engine::StreamEnd::Completed);
        output = std::move(plain.bytes);
    }
    const ExpectedOutput expected = expectedOutput(stored, letters ? 2 : 4);
    ORV_FUZZ_CHECK(outputs[0].size() >= expected.atLeast && outputs[0].size() <= expected.atMost);
    ORV_FUZZ_CHECK(outputs[0] == outputs[1]);
    return 0;
}

} // namespace orv::fuzz
