#pragma once
// The check both text-form targets run: a letters or digits file as "Decode" reads it with its
// tag set, through the decoder it runs: recognition, the head read by the form's reader, the
// extension restored and the marker checked, then the data through the reader and the transform
// into memory. When the marker does not open, its area is replaced by one that does, so the
// data of any file is read. Every full chunk of characters gives a whole chunk of bytes; the
// last piece gives at most one byte per two letters or four digits; the same file read twice
// gives the same bytes.

#include "fuzz/FuzzSupport.h"

#include <algorithm>

namespace orv::fuzz {

inline int checkTextFormFile(const std::uint8_t* data, std::size_t size, engine::Form form)
{
    const bool letters = form == engine::Form::Text;
    const auto headSize = static_cast<std::size_t>(engine::headSize(form));
    ops::DecodeRequest request;
    request.clues.textTag = letters;
    request.clues.digitalTag = !letters;
    const engine::StrengthPair pair = engine::strengthPair(static_cast<std::int32_t>(size % 6));
    std::vector<std::uint8_t> file(data, data + size);
    MemoryDecode first = decodeInMemory(file, request, pair);
    if (first.outcome.end == ops::DecodeEnd::NotRecognised)
        return 0;
    const ops::FoundHead& found = first.outcome.found;
    ORV_FUZZ_CHECK(found.form == form);
    ORV_FUZZ_CHECK(size > headSize);
    ORV_FUZZ_CHECK(found.stored.headerBytes >= 0 && found.stored.headerBytes <= 24);
    ORV_FUZZ_CHECK(found.stored.extensionLength >= 0 && found.stored.extensionLength <= 7);
    ORV_FUZZ_CHECK(found.head.extension.size() == static_cast<std::size_t>(found.stored.extensionLength));
    const std::u16string restored = engine::restoredName(u"report.txt", form, found.head.extension);
    ORV_FUZZ_CHECK(restored.find(u'/') == std::u16string::npos);

    if (first.outcome.end == ops::DecodeEnd::WrongCode) {
        ORV_FUZZ_CHECK(first.plain.empty()); // a wrong marker writes nothing
        file = withOpeningMarker(std::move(file), form, pair);
        first = decodeInMemory(file, request, pair);
    }
    const MemoryDecode second = decodeInMemory(file, request, pair);
    ORV_FUZZ_CHECK(first.outcome.end == ops::DecodeEnd::Decoded);
    ORV_FUZZ_CHECK(second.outcome.end == ops::DecodeEnd::Decoded);
    const ExpectedOutput expected = expectedOutput(size - headSize, letters ? 2 : 4);
    ORV_FUZZ_CHECK(first.plain.size() >= expected.atLeast && first.plain.size() <= expected.atMost);
    ORV_FUZZ_CHECK(first.plain == second.plain);
    return 0;
}

} // namespace orv::fuzz
