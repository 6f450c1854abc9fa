#pragma once
// The check both text-form targets run: a letters or digits file as "Decode" reads it with its
// tag set, through the decoder it runs: recognition, the head read by the form's reader, the
// extension restored and the marker checked, then the data through the reader and the transform
// into memory. When the marker does not open, its area is replaced by one that does, so the
// data of any file is read. Every full chunk of characters gives a whole chunk of bytes; the
// last piece gives at most one byte per two letters or four digits; the same file read twice
// gives the same bytes. Before that, the input as raw text goes through the form's reader both
// ways (the fast path and the exact one-step reader) and through every kernel set this processor
// runs, which must all agree.

#include "fuzz/FuzzSupport.h"

#include "engine/TextForms.h"

#include <algorithm>
#include <array>
#include <vector>

namespace orv::fuzz {

// The reader's fast path against the exact reader over the input in one call and cut in three
// at points the input chooses (state carried across calls, calls that start mid-pair or
// mid-byte): same bytes and same state after every call. Then each kernel set against the
// portable one: the same run decoded, the same text encoded.
inline void checkReadersAgree(const std::uint8_t* data, std::size_t size, engine::Form form)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const bool letters = form == engine::Form::Text;
    const std::size_t first = size == 0 ? 0 : data[size / 2] * size / 256;
    const std::size_t second = size == 0 ? 0 : first + data[0] * (size - first) / 256;
    const std::array<std::array<std::size_t, 4>, 2> splits = {
        {{0, size, size, size}, {0, first, second, size}}};
    for (const auto& cuts : splits) {
        engine::LetterReader fastLetters;
        engine::LetterReader exactLetters;
        engine::DigitPairReader fastPairs;
        engine::DigitPairReader exactPairs;
        std::vector<std::uint8_t> fast(size / 2 + 2);
        std::vector<std::uint8_t> exact(size / 2 + 2);
        std::size_t fastCount = 0;
        std::size_t exactCount = 0;
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            const char* piece = text + cuts[c];
            const std::size_t n = cuts[c + 1] - cuts[c];
            if (letters) {
                fastCount += fastLetters.read(piece, n, fast.data() + fastCount);
                exactCount += exactLetters.readExact(piece, n, exact.data() + exactCount);
                ORV_FUZZ_CHECK(fastLetters == exactLetters);
            } else {
                fastCount += fastPairs.read(piece, n, n / 2, fast.data() + fastCount);
                exactCount += exactPairs.readExact(piece, n, n / 2, exact.data() + exactCount);
                ORV_FUZZ_CHECK(fastPairs == exactPairs);
            }
            ORV_FUZZ_CHECK(fastCount == exactCount);
        }
        ORV_FUZZ_CHECK(
            std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(fastCount), exact.begin()));
    }

    using engine::textkernels::Isa;
    const engine::textkernels::Kernels& portable = engine::textkernels::kernels(Isa::Portable);
    const std::size_t units = letters ? size / 2 : size / 4;
    std::vector<std::uint8_t> expected(units);
    const std::size_t expectedCount = letters ? portable.letterPairs(text, units, expected.data())
                                              : portable.digitQuads(text, units, expected.data());
    std::vector<char> expectedText(4 * size);
    if (letters)
        portable.encodeLetters(data, size, expectedText.data());
    else
        portable.encodeDigits(data, size, expectedText.data());
    for (const Isa isa : {Isa::Ssse3, Isa::Avx2}) {
        if (!engine::textkernels::available(isa))
            continue;
        const engine::textkernels::Kernels& kernels = engine::textkernels::kernels(isa);
        std::vector<std::uint8_t> got(units);
        const std::size_t count = letters ? kernels.letterPairs(text, units, got.data())
                                          : kernels.digitQuads(text, units, got.data());
        ORV_FUZZ_CHECK(count == expectedCount);
        ORV_FUZZ_CHECK(
            std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(count), expected.begin()));
        std::vector<char> encoded(4 * size);
        if (letters)
            kernels.encodeLetters(data, size, encoded.data());
        else
            kernels.encodeDigits(data, size, encoded.data());
        ORV_FUZZ_CHECK(encoded == expectedText);
    }
}

inline int checkTextFormFile(const std::uint8_t* data, std::size_t size, engine::Form form)
{
    checkReadersAgree(data, size, form);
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
