// The key schedule: sizes at every stage, what counts in a code, the folds and the mixing
// round, and the shape of the key stream.

#include "engine/KeySchedule.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orv::engine;

namespace {

void expectWellFormed(const KeyStream& key)
{
    const std::size_t n = 122880U * static_cast<std::size_t>(key.KeyBlockCount);
    ASSERT_EQ(key.KeyDigits.size(), n + 1);
    EXPECT_TRUE(
        std::all_of(key.KeyDigits.begin(), key.KeyDigits.end(), [](std::uint8_t d) { return d < 8; }));
    for (std::size_t s = 0; s < n; s += 122880)
        EXPECT_TRUE(std::equal(key.KeyDigits.begin() + static_cast<std::ptrdiff_t>(s),
                               key.KeyDigits.begin() + static_cast<std::ptrdiff_t>(s + 61440),
                               key.KeyDigits.begin() + static_cast<std::ptrdiff_t>(s + 61440)))
            << "segment at " << s;
    EXPECT_EQ(key.KeyDigits[n], key.KeyDigits[n - 118]);
}

struct SizesRow {
    std::u16string code;
    std::size_t blockChars;
    std::size_t digits;
    std::int32_t width;
    std::int32_t blockCount;
};

class WorkedSizes : public ::testing::TestWithParam<SizesRow> {};

TEST_P(WorkedSizes, EveryStageHasTheTabledSize)
{
    const SizesRow& row = GetParam();
    const std::u16string blocks = schedule::blockString(schedule::codeString(row.code));
    EXPECT_EQ(blocks.size(), row.blockChars);
    const std::size_t h = schedule::digitsFromBlocks(blocks).size();
    EXPECT_EQ(h, row.digits);
    const std::int64_t length = std::max<std::int64_t>(static_cast<std::int64_t>(h), 61440);
    EXPECT_EQ(schedule::mixChunkWidth(length), row.width);
    const auto key = buildKeyStream(row.code);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->KeyBlockCount, row.blockCount);
    expectWellFormed(*key);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkedSizes,
                         ::testing::Values(SizesRow{u"a", 7910, 23730, 3, 1},
                                           SizesRow{std::u16string(20000, u'\u0416'), 20001, 80004, 3, 2},
                                           SizesRow{std::u16string(40000, u'\u0416'), 40002, 160008, 4, 3}));

TEST(KeySchedule, CodesWithNothingThatCountsAreNoCode)
{
    EXPECT_FALSE(buildKeyStream(u""));
    EXPECT_FALSE(buildKeyStream(u" \r\n  \r\n"));
    // Only U+0000: characters that count, but without a single set bit.
    EXPECT_FALSE(buildKeyStream(std::u16string(5, u'\0')));
    EXPECT_FALSE(buildKeyStream(std::u16string(u"\0 \0\r\n", 5)));
    EXPECT_TRUE(buildKeyStream(u"\t"));
    EXPECT_TRUE(buildKeyStream(std::u16string(u"\0a", 2)));
}

TEST(KeySchedule, SpacesAndLineBreaksDoNotCountAndRepetitionsMeetInTheBlockString)
{
    const auto ab = buildKeyStream(u"ab");
    ASSERT_TRUE(ab);
    EXPECT_EQ(buildKeyStream(u"a b")->KeyDigits, ab->KeyDigits);
    EXPECT_EQ(buildKeyStream(u"a\r\nb ")->KeyDigits, ab->KeyDigits);
    EXPECT_EQ(buildKeyStream(u"abab")->KeyDigits, ab->KeyDigits);
    EXPECT_NE(buildKeyStream(u"ba")->KeyDigits, ab->KeyDigits);
    EXPECT_EQ(buildKeyStream(u"ab")->KeyDigits, ab->KeyDigits); // deterministic
}

TEST(KeySchedule, CodeAndBlockStringLengths)
{
    EXPECT_EQ(schedule::codeString(std::u16string(29, u'x')).size(), 58U);
    EXPECT_EQ(schedule::codeString(std::u16string(30, u'x')).size(), 30U);
    EXPECT_EQ(schedule::codeString(std::u16string(15, u'x')).size(), 30U);
    EXPECT_EQ(schedule::blockString(std::u16string(7910, u'x')).size(), 7910U);
    std::u16string code(7911, u'x');
    code[0] = u'y';
    const std::u16string blocks = schedule::blockString(code);
    ASSERT_EQ(blocks.size(), 8023U); // 112 characters appended: 71 blocks
    EXPECT_EQ(blocks[7911], u'y');   // the appended ones are the code's first characters
}

// U+0001 has one set bit and U+0000 none, so a code of 544 whole blocks made of them gives
// exactly as many digits as it has U+0001 characters.
std::u16string codeWithDigits(std::size_t digits)
{
    std::u16string code(digits, u'\u0001');
    code.append(544U * 113U - digits, u'\0');
    return code;
}

TEST(KeySchedule, DigitCountAtAndJustAboveOneBlock)
{
    const std::u16string exact = codeWithDigits(61440);
    ASSERT_EQ(schedule::digitsFromBlocks(schedule::blockString(schedule::codeString(exact))).size(), 61440U);
    const auto one = buildKeyStream(exact);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->KeyBlockCount, 1);
    expectWellFormed(*one);

    const std::u16string above = codeWithDigits(61441);
    ASSERT_EQ(schedule::digitsFromBlocks(schedule::blockString(schedule::codeString(above))).size(), 61441U);
    EXPECT_EQ(schedule::mixChunkWidth(61441), 3);
    const auto two = buildKeyStream(above);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->KeyBlockCount, 2);
    expectWellFormed(*two);
    // The partial second block (one digit) is completed with the digits from the string's start,
    // so it is the first block moved on by one place, not a copy of it.
    EXPECT_TRUE(
        std::equal(two->KeyDigits.begin(), two->KeyDigits.begin() + 61439, two->KeyDigits.begin() + 122881));
    EXPECT_FALSE(
        std::equal(two->KeyDigits.begin(), two->KeyDigits.begin() + 61440, two->KeyDigits.begin() + 122880));
}

TEST(KeySchedule, FoldTakesFromTheBackFirst)
{
    EXPECT_EQ(schedule::fold(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}),
              (std::vector<std::uint8_t>{6, 1, 5, 2, 4, 3}));
    EXPECT_EQ(schedule::fold(std::vector<std::uint8_t>{1, 2, 3, 4, 5}),
              (std::vector<std::uint8_t>{5, 1, 4, 2, 3}));
}

std::vector<std::uint8_t> rotatedRight(const std::vector<std::uint8_t>& x, std::size_t k)
{
    std::vector<std::uint8_t> out(x.size());
    std::rotate_copy(x.begin(), x.end() - static_cast<std::ptrdiff_t>(k), x.end(), out.begin());
    return out;
}

std::vector<std::uint8_t> foldedThrice(std::vector<std::uint8_t> x)
{
    for (int i = 0; i < 3; ++i)
        x = schedule::fold(x);
    return x;
}

TEST(KeySchedule, MixRoundSubtractsLOnceAndMayEndOnL)
{
    // L = 100: chunks of one digit each, read from the end. All ones add up to exactly L,
    // which is kept (not reduced to 0), and a rotation by L changes nothing.
    std::vector<std::uint8_t> ones(100, 1);
    ones[3] = 2;
    ones[4] = 0;
    EXPECT_EQ(schedule::mixOffset(ones), 100);
    std::vector<std::uint8_t> round = ones;
    EXPECT_EQ(schedule::mixRound(round), 100);
    EXPECT_EQ(round, foldedThrice(ones));

    // The last chunk read (position 1) takes K from 99 to 106, reduced once to 6.
    std::vector<std::uint8_t> over(100, 1);
    over[0] = 7;
    EXPECT_EQ(schedule::mixOffset(over), 6);
    round = over;
    schedule::mixRound(round);
    EXPECT_EQ(round, foldedThrice(rotatedRight(over, 6)));

    // L = 1001: chunks of two digits and a remainder of one digit, read from the start.
    std::vector<std::uint8_t> rest(1001, 0);
    rest[0] = 5;
    rest[999] = 7;
    rest[1000] = 3; // the first chunk read is positions 1000..1001: "73"
    EXPECT_EQ(schedule::mixOffset(rest), 73 + 5);
}

} // namespace

namespace {

// The offset sum exactly as the steps say it: chunk by chunk from the end, one subtraction of
// L whenever K passes it, then the first r digits as one more number.
std::int64_t literalOffset(const std::vector<std::uint8_t>& d)
{
    const auto length = static_cast<std::int64_t>(d.size());
    const std::int64_t width = schedule::mixChunkWidth(length);
    std::int64_t k = 0;
    std::int64_t end = length;
    for (std::int64_t c = 0; c < length / width; ++c, end -= width) {
        std::int64_t value = 0;
        for (std::int64_t i = end - width; i < end; ++i)
            value = value * 10 + d[static_cast<std::size_t>(i)];
        k += value;
        if (k > length)
            k -= length;
    }
    std::int64_t value = 0;
    for (std::int64_t i = 0; i < length % width; ++i)
        value = value * 10 + d[static_cast<std::size_t>(i)];
    k += value;
    if (k > length)
        k -= length;
    return k;
}

TEST(KeySchedule, OffsetSumMatchesTheChunkByChunkRule)
{
    std::uint32_t seed = 12345;
    for (std::size_t length : {100U, 101U, 999U, 1001U, 61440U, 61441U, 80004U, 160008U, 1234567U}) {
        std::vector<std::uint8_t> digits(length);
        for (auto& x : digits) {
            seed = seed * 1103515245U + 12345U;
            x = static_cast<std::uint8_t>((seed >> 16U) & 7U);
        }
        EXPECT_EQ(schedule::mixOffset(digits), literalOffset(digits)) << length;
        std::fill(digits.begin(), digits.end(), 0);
        EXPECT_EQ(schedule::mixOffset(digits), 0) << length;
    }
}

} // namespace
