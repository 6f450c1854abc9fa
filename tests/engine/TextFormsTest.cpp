// The letters and digits readers and encoders: every kernel set against the portable one, and
// the readers' fast path against the exact one-step reader on well-formed and damaged text, in
// one call and split across calls.

#include "engine/Constants.h"
#include "engine/TextForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace orv::engine;

namespace {

// Each byte is the low 8 bits of one mt19937 output, so a given seed always yields the same
// sequence.
std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

std::string letters(const std::vector<std::uint8_t>& bytes)
{
    // The letters form takes two characters per byte, so the text is sized 2n.
    std::string text(2 * bytes.size(), '\0');
    encodeLetters(bytes.data(), bytes.size(), text.data());
    return text;
}

std::string digits(const std::vector<std::uint8_t>& bytes)
{
    // The digits form takes four characters per byte, so the text is sized 4n.
    std::string text(4 * bytes.size(), '\0');
    encodeDigits(bytes.data(), bytes.size(), text.data());
    return text;
}

// Some damage a text file meets: a character replaced by any byte, a stray byte inserted, a
// character dropped.
std::string damaged(std::string text, std::mt19937& rng, std::size_t edits)
{
    // Stops once the text is empty, because rng() % text.size() would otherwise divide by zero.
    for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = rng() % text.size();
        const auto byte = static_cast<char>(rng());
        // Picks one of three kinds of damage: replace a character, insert a stray byte before
        // position at, or drop the character at position at.
        switch (rng() % 3) {
        case 0:
            text[at] = byte;
            break;
        case 1:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
            break;
        default:
            text.erase(text.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
    }
    return text;
}

// Runs both letters readers over `text` cut at `cuts` (ascending offsets): same bytes, same state
// after every call.
void expectLetterReadersAgree(const std::string& text, const std::vector<std::size_t>& cuts)
{
    LetterReader fast;
    LetterReader exact;
    // Both outputs are pre-filled with 0xAA and compared whole at the end, so any byte either
    // reader writes beyond its returned count must also match.
    std::vector<std::uint8_t> fastOut(text.size() / 2 + 1, 0xAA);
    std::vector<std::uint8_t> exactOut(text.size() / 2 + 1, 0xAA);
    std::size_t from = 0;
    std::size_t fastCount = 0;
    std::size_t exactCount = 0;
    // The text's end is added as a final cut so the last call reaches the end. Repeated cuts give
    // empty calls, which must leave both readers unchanged.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (const std::size_t to : ends) {
        fastCount += fast.read(text.data() + from, to - from, fastOut.data() + fastCount);
        exactCount += exact.readExact(text.data() + from, to - from, exactOut.data() + exactCount);
        ASSERT_EQ(fastCount, exactCount) << "call ending at " << to;
        // Comparing the readers' states after each call checks that a pending half byte is carried
        // across a cut the same way by both.
        ASSERT_TRUE(fast == exact) << "state after the call ending at " << to;
        from = to;
    }
    EXPECT_EQ(fastOut, exactOut);
}

// The same for the digits reader; every call is given `steps(count)` steps.
template <typename Steps>
void expectDigitReadersAgree(const std::string& text, const std::vector<std::size_t>& cuts, Steps steps)
{
    DigitPairReader fast;
    DigitPairReader exact;
    std::vector<std::uint8_t> fastOut(text.size() + 2, 0xAA);
    std::vector<std::uint8_t> exactOut(text.size() + 2, 0xAA);
    std::size_t from = 0;
    std::size_t fastCount = 0;
    std::size_t exactCount = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (const std::size_t to : ends) {
        const std::size_t n = to - from;
        // Each call gets the step budget steps(n) for its n characters, so the readers can be
        // stopped partway through a piece.
        fastCount += fast.read(text.data() + from, n, steps(n), fastOut.data() + fastCount);
        exactCount += exact.readExact(text.data() + from, n, steps(n), exactOut.data() + exactCount);
        ASSERT_EQ(fastCount, exactCount) << "call ending at " << to;
        ASSERT_TRUE(fast == exact) << "state after the call ending at " << to;
        from = to;
    }
    EXPECT_EQ(fastOut, exactOut);
}

// One step per two characters, matching the quads.size() / 2 passed by the whole-text calls in
// this file.
std::size_t halfSteps(std::size_t n)
{
    return n / 2;
}

// Cut offsets fall anywhere in [0, size] and are sorted ascending, as the agreement helpers
// require. An empty text gets no cuts.
std::vector<std::size_t> randomCuts(std::mt19937& rng, std::size_t size, std::size_t count)
{
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < count && size > 0; ++i)
        cuts.push_back(rng() % (size + 1));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// ---- Kernel sets against the portable set ----

class TextKernels : public ::testing::TestWithParam<textkernels::Isa> {
protected:
    void SetUp() override
    {
        // Kernels the processor cannot execute are skipped rather than failed, so the suite still
        // passes on older machines.
        if (!textkernels::available(GetParam()))
            GTEST_SKIP() << "this processor cannot run these kernels";
    }
    const textkernels::Kernels& kernels() const { return textkernels::kernels(GetParam()); }
    static const textkernels::Kernels& portable() { return textkernels::kernels(textkernels::Isa::Portable); }
};

TEST_P(TextKernels, EncodeEveryByteAtEveryLengthAsThePortableSetDoes)
{
    // Since 7 is odd, i * 7 + 3 takes every byte value once in each run of 256 positions, so all
    // 256 values are encoded.
    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        std::string expected(4 * n, '\0');
        // One sentinel '#' past the expected output catches a kernel that writes beyond n bytes.
        // The expected buffer is sized 4n for the digits form, and only its first 2n characters
        // are compared for letters.
        std::string got(4 * n + 1, '#');
        portable().encodeLetters(bytes.data(), n, expected.data());
        kernels().encodeLetters(bytes.data(), n, got.data());
        ASSERT_EQ(got.substr(0, 2 * n), expected.substr(0, 2 * n)) << n << " bytes";
        ASSERT_EQ(got[2 * n], '#') << "wrote past " << n << " bytes";
        portable().encodeDigits(bytes.data(), n, expected.data());
        got.assign(4 * n + 1, '#');
        kernels().encodeDigits(bytes.data(), n, got.data());
        ASSERT_EQ(got.substr(0, 4 * n), expected) << n << " bytes";
        ASSERT_EQ(got[4 * n], '#') << "wrote past " << n << " bytes";
    }
}

TEST_P(TextKernels, DecodeWholeRunsOfEveryLength)
{
    std::mt19937 rng(7);
    for (std::size_t n = 0; n <= 200; ++n) {
        std::vector<std::uint8_t> bytes = randomBytes(rng, n);
        // Forces the two extreme byte values, 0x00 and 0xFF, into every run of two or more bytes.
        if (n >= 2) {
            bytes[0] = 0x00;
            bytes[n - 1] = 0xFF;
        }
        const std::string text = letters(bytes);
        std::vector<std::uint8_t> out(n + 1, 0xAA);
        // letterPairs takes a count of pairs, not characters, and returns how many pairs it
        // decoded.
        ASSERT_EQ(kernels().letterPairs(text.data(), n, out.data()), n);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin())) << n << " letter pairs";
        EXPECT_EQ(out[n], 0xAA) << "wrote past " << n << " bytes";
        const std::string quads = digits(bytes);
        out.assign(n + 1, 0xAA);
        ASSERT_EQ(kernels().digitQuads(quads.data(), n, out.data()), n);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin())) << n << " digit quads";
        EXPECT_EQ(out[n], 0xAA) << "wrote past " << n << " bytes";
    }
}

// Every byte value in every position of a run of 96 bytes' text: the kernel stops at the pair
// or quad it spoils, exactly where the portable kernel stops, having written only what it
// returns.
TEST_P(TextKernels, StopWhereThePortableSetStopsForEveryCharacterInEveryPosition)
{
    std::mt19937 rng(11);
    const std::vector<std::uint8_t> bytes = randomBytes(rng, 96);
    const std::string text = letters(bytes);
    const std::string quads = digits(bytes);
    std::vector<std::uint8_t> out(bytes.size());
    std::vector<std::uint8_t> reference(bytes.size());
    // The step 1 + position % 5 visits positions 0, 1, 3, 7, 10, 11, and so on, spreading the
    // tested positions across the text without covering every one.
    for (std::size_t position = 0; position < quads.size(); position += 1 + position % 5) {
        for (int value = 0; value < 256; ++value) {
            // The letters text of 96 bytes has 192 characters and the digits text has 384, so
            // letters are spoiled only at positions below 192.
            if (position < text.size()) {
                std::string spoilt = text;
                spoilt[position] = static_cast<char>(value);
                std::fill(out.begin(), out.end(), 0xAA);
                const std::size_t expected =
                    portable().letterPairs(spoilt.data(), bytes.size(), reference.data());
                const std::size_t got = kernels().letterPairs(spoilt.data(), bytes.size(), out.data());
                ASSERT_EQ(got, expected) << "letter " << value << " at " << position;
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                                       reference.begin()));
                // Bytes past the returned count must still hold 0xAA: a kernel may not write
                // output for the pair or quad where it stopped.
                ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(),
                                        [](std::uint8_t b) { return b == 0xAA; }));
            }
            std::string spoilt = quads;
            spoilt[position] = static_cast<char>(value);
            std::fill(out.begin(), out.end(), 0xAA);
            const std::size_t expected = portable().digitQuads(spoilt.data(), bytes.size(), reference.data());
            const std::size_t got = kernels().digitQuads(spoilt.data(), bytes.size(), out.data());
            ASSERT_EQ(got, expected) << "digit " << value << " at " << position;
            ASSERT_TRUE(
                std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got), reference.begin()));
            ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(),
                                    [](std::uint8_t b) { return b == 0xAA; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, TextKernels,
                         ::testing::Values(textkernels::Isa::Portable, textkernels::Isa::Ssse3,
                                           textkernels::Isa::Avx2),
                         [](const ::testing::TestParamInfo<textkernels::Isa>& info) {
                             // Gives each parameter a readable test name; the return after the
                             // switch covers values outside the enumeration.
                             switch (info.param) {
                             case textkernels::Isa::Portable:
                                 return std::string("Portable");
                             case textkernels::Isa::Ssse3:
                                 return std::string("Ssse3");
                             case textkernels::Isa::Avx2:
                                 return std::string("Avx2");
                             }
                             return std::string("Unknown");
                         });

// The portable kernels are what builds without vector kernels run; they must agree with the
// one-step readers on their own (the kernel tests above compare the others with them).
TEST(TextKernels, PortableSetDecodesWhatTheExactReadersDo)
{
    std::mt19937 rng(5);
    const auto& portable = textkernels::kernels(textkernels::Isa::Portable);
    for (int round = 0; round < 200; ++round) {
        // Byte counts run from 1 to 64, each text damaged by up to two edits.
        const std::vector<std::uint8_t> bytes = randomBytes(rng, 1 + rng() % 64);
        const std::string text = damaged(letters(bytes), rng, rng() % 3);
        const std::string quads = damaged(digits(bytes), rng, rng() % 3);
        std::vector<std::uint8_t> fromKernel(text.size());
        std::vector<std::uint8_t> fromReader(text.size() + quads.size());
        // The pair count is text.size() / 2, so a trailing odd character is not offered to the
        // kernel.
        const std::size_t pairs = portable.letterPairs(text.data(), text.size() / 2, fromKernel.data());
        LetterReader reader;
        // Whole pairs from the high state: the one-step reader produces the same bytes for them.
        ASSERT_EQ(reader.readExact(text.data(), 2 * pairs, fromReader.data()), pairs);
        ASSERT_TRUE(std::equal(fromKernel.begin(), fromKernel.begin() + static_cast<std::ptrdiff_t>(pairs),
                               fromReader.begin()));
        const std::size_t decoded = portable.digitQuads(quads.data(), quads.size() / 4, fromKernel.data());
        DigitPairReader pairReader;
        // The digit reader gets the whole damaged text with one step per two characters, and it
        // must stop after as many bytes as the kernel decoded.
        const std::size_t exact =
            pairReader.readExact(quads.data(), quads.size(), quads.size() / 2, fromReader.data());
        // The one-step reader stops at the same quad (it may take one more half of it).
        ASSERT_EQ(exact, decoded);
        ASSERT_TRUE(std::equal(fromKernel.begin(), fromKernel.begin() + static_cast<std::ptrdiff_t>(decoded),
                               fromReader.begin()));
    }
}

// ---- The readers' fast path against the exact reader ----

TEST(TextReaders, WellFormedTextReadsBackInOneCall)
{
    std::mt19937 rng(1);
    // Lengths just below, at and above 16 and 32 bytes, plus empty, single-byte and long runs.
    for (const std::size_t n : {0UL, 1UL, 15UL, 16UL, 17UL, 31UL, 32UL, 33UL, 100UL, 12288UL}) {
        const std::vector<std::uint8_t> bytes = randomBytes(rng, n);
        const std::string text = letters(bytes);
        std::vector<std::uint8_t> out(n);
        LetterReader reader;
        ASSERT_EQ(reader.read(text.data(), text.size(), out.data()), n);
        EXPECT_EQ(out, bytes);
        // After a whole well-formed text the reader is back in its initial state, with no half
        // byte pending.
        EXPECT_TRUE(reader == LetterReader{});
        const std::string quads = digits(bytes);
        DigitPairReader pairReader;
        ASSERT_EQ(pairReader.read(quads.data(), quads.size(), quads.size() / 2, out.data()), n);
        EXPECT_EQ(out, bytes);
        EXPECT_TRUE(pairReader == DigitPairReader{});
    }
}

TEST(TextReaders, FastPathMatchesExactOnDamagedText)
{
    std::mt19937 rng(2);
    for (int round = 0; round < 300; ++round) {
        // Up to 399 bytes with up to five edits. Each damaged text is read once in one call and
        // once split at one to four random points.
        const std::vector<std::uint8_t> bytes = randomBytes(rng, rng() % 400);
        const std::size_t edits = rng() % 6;
        const std::string text = damaged(letters(bytes), rng, edits);
        expectLetterReadersAgree(text, {});
        expectLetterReadersAgree(text, randomCuts(rng, text.size(), 1 + rng() % 4));
        const std::string quads = damaged(digits(bytes), rng, edits);
        expectDigitReadersAgree(quads, {}, halfSteps);
        expectDigitReadersAgree(quads, randomCuts(rng, quads.size(), 1 + rng() % 4), halfSteps);
    }
}

TEST(TextReaders, EverySplitOfAChunkAcrossTwoCalls)
{
    std::mt19937 rng(3);
    const std::vector<std::uint8_t> bytes = randomBytes(rng, 90);
    const std::string clean = letters(bytes);
    const std::string noisy = damaged(clean, rng, 4);
    const std::string cleanQuads = digits(bytes);
    const std::string noisyQuads = damaged(cleanQuads, rng, 4);
    // Every cut from 0 to the full size, so empty first and last calls are included, along with a
    // split inside each pair or quad.
    for (const std::string* text : {&clean, &noisy})
        for (std::size_t cut = 0; cut <= text->size(); ++cut)
            expectLetterReadersAgree(*text, {cut});
    for (const std::string* quads : {&cleanQuads, &noisyQuads})
        for (std::size_t cut = 0; cut <= quads->size(); ++cut)
            expectDigitReadersAgree(*quads, {cut}, halfSteps);
}

TEST(TextReaders, DigitStepsOtherThanHalfTheCharacters)
{
    std::mt19937 rng(4);
    const std::vector<std::uint8_t> bytes = randomBytes(rng, 120);
    const std::string quads = digits(bytes);
    // The digits text of 120 bytes has 480 characters, cut at 160. Fixed budgets from 0 to 250
    // steps per call run from nothing up to more than the 160 characters a call can spend.
    for (std::size_t steps = 0; steps <= 250; ++steps)
        expectDigitReadersAgree(quads, {quads.size() / 3}, [steps](std::size_t) { return steps; });
    // Odd step counts leave the reader mid-byte at the end of each call.
    expectDigitReadersAgree(quads, {36, 200, 333}, [](std::size_t n) { return n / 2 - 1 + n % 2; });
}

struct ReaderCase {
    const char* name;
    std::string text;
    // Compared only with readExact's result. The fast reader is then checked against readExact
    // rather than against this number.
    std::size_t expected; // bytes the exact reader produces
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c)
{
    return out << c.name;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string caseName(const ::testing::TestParamInfo<ReaderCase>& info)
{
    return info.param.name;
}

// A run of `n` well-formed bytes' letters.
std::string letterRun(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return letters(bytes);
}

std::string digitRun(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return digits(bytes);
}

class LetterCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(LetterCases, FastAndExactReadersGiveTheExpectedBytes)
{
    const ReaderCase& c = GetParam();
    LetterReader exact;
    std::vector<std::uint8_t> out(c.text.size() + 1);
    EXPECT_EQ(exact.readExact(c.text.data(), c.text.size(), out.data()), c.expected);
    expectLetterReadersAgree(c.text, {});
    // Reads the case a second time, split at (size + 1) / 2, so a damaged spot near the middle
    // falls on the boundary.
    expectLetterReadersAgree(c.text, {(c.text.size() + 1) / 2});
}

// In the letters form a foreign character is skipped and pairing resumes: a newline between two
// runs of 40 bytes still yields 80, and a trailing lone 'q' adds nothing to the 50 bytes.
INSTANTIATE_TEST_SUITE_P(
    Edges, LetterCases,
    ::testing::Values(ReaderCase{"Empty", "", 0}, ReaderCase{"LoneHighLetter", "b", 0},
                      // 'b' is in both alphabets: read as high and then as low it makes a byte.
                      ReaderCase{"LetterOfBothAlphabets", "bb", 1},
                      ReaderCase{"LowLetterFirstIsSkipped", "ab", 0},
                      ReaderCase{"ForeignInsideARun", letterRun(40) + "\n" + letterRun(40), 80},
                      ReaderCase{"ForeignInsideAPair", letterRun(20) + "t!a" + letterRun(20), 41},
                      ReaderCase{"UppercaseIsForeign", letterRun(33) + "TA" + letterRun(33), 66},
                      ReaderCase{"JustOutsideTheLetters", "`{" + letterRun(70) + "\x7f\x80" + letterRun(70),
                                 140},
                      // A high letter before a run of "ba" shifts it: "tb" makes a byte, the next 'a' is
                      // skipped and the run goes on one character later.
                      ReaderCase{"ShiftedRun", "t" + repeated("ba", 64), 64},
                      // 'j' is a high letter only: skipped in the low state, where 'b' then makes the byte.
                      ReaderCase{"HighOnlyLetterWhereALowOneBelongs", "bj" + repeated("ba", 64), 64},
                      ReaderCase{"OddLength", letterRun(50) + "q", 50}),
    caseName);

class DigitCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(DigitCases, FastAndExactReadersGiveTheExpectedBytes)
{
    const ReaderCase& c = GetParam();
    DigitPairReader exact;
    std::vector<std::uint8_t> out(c.text.size() + 1);
    EXPECT_EQ(exact.readExact(c.text.data(), c.text.size(), c.text.size() / 2, out.data()), c.expected);
    expectDigitReadersAgree(c.text, {}, halfSteps);
    expectDigitReadersAgree(c.text, {(c.text.size() + 1) / 2}, halfSteps);
}

// In the digits form a character that does not fit stalls the reader for good: only the 17 bytes
// before a space come out, and only the 36 before "/:", the characters on either side of the
// digits.
INSTANTIATE_TEST_SUITE_P(
    Edges, DigitCases,
    ::testing::Values(ReaderCase{"Empty", "", 0}, ReaderCase{"OneCharacter", "0", 0},
                      ReaderCase{"HighPairOnly", "07", 0}, ReaderCase{"WholeQuad", "0792", 1},
                      // "92" is a low pair only: in the high state it stalls the reader.
                      ReaderCase{"LowPairFirstStalls", "92" + digitRun(40), 0},
                      ReaderCase{"StrangePairStallsARun", digitRun(40) + "00" + digitRun(40), 40},
                      ReaderCase{"StrangeLowPairStallsMidQuad", digitRun(40) + "0700" + digitRun(40), 40},
                      ReaderCase{"JustOutsideTheDigits", digitRun(36) + "/:" + digitRun(10), 36},
                      ReaderCase{"SpaceStalls", digitRun(17) + " " + digitRun(17), 17},
                      ReaderCase{"OddLength", digitRun(50) + "7", 50}),
    caseName);

} // namespace
