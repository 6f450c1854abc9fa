// The byte transform: the combined fast path against the flip-by-flip reference, the key
// position rules, the chunking of whole files, and the marker check.

#include "engine/CipherFormat.h"
#include "engine/Transform.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using namespace orv::engine;

namespace {

const KeyStream& oneBlockKey()
{
    static const KeyStream key = *buildKeyStream(u"The quick brown fox jumps over the lazy dog");
    return key;
}

const KeyStream& twoBlockKey()
{
    static const KeyStream key = *buildKeyStream(std::u16string(20000, u'\u0416'));
    return key;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(gen());
    return v;
}

KeyStream keyFromDigits(std::vector<std::uint8_t> digits, std::int32_t blocks)
{
    return KeyStream::fromDigits(std::move(digits), blocks);
}

TEST(Transform, StrengthPairsAndSmallFileSweeps)
{
    const StrengthPair expected[] = {{1, 1}, {3, 1}, {4, 1}, {5, 1}, {5, 2}, {5, 3}};
    for (std::int32_t level = 0; level <= 5; ++level)
        EXPECT_EQ(strengthPair(level), expected[level]) << level;
    for (std::int32_t sweeps : {1, 3, 5}) {
        EXPECT_EQ(smallFileSweeps(1, sweeps), 61440);
        EXPECT_EQ(smallFileSweeps(6000, sweeps), 10);
        EXPECT_EQ(smallFileSweeps(12287, sweeps), 5);
        EXPECT_EQ(smallFileSweeps(12288, sweeps), sweeps);
        EXPECT_EQ(smallFileSweeps(0, sweeps), sweeps); // a head-only file: no division by zero
    }
}

struct ChunkCase {
    std::int32_t level;
    std::int32_t n;
    bool twoBlocks;
};

class FastMatchesReference : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(FastMatchesReference, OverSeveralChunks)
{
    const ChunkCase c = GetParam();
    const KeyStream& key = c.twoBlocks ? twoBlockKey() : oneBlockKey();
    const StrengthPair pair{smallFileSweeps(c.n, strengthPair(c.level).SweepCount),
                            strengthPair(c.level).PassCount};
    KeyCursor fast = seedKeyPosition(key);
    KeyCursor slow = fast;
    KeyCursor skipped = fast; // moved over the chunks without their data
    for (unsigned chunk = 0; chunk < 4; ++chunk) {
        auto a = randomBytes(static_cast<std::size_t>(c.n), chunk);
        auto b = a;
        const auto original = a;
        transformChunk(key, fast, a.data(), c.n, pair);
        transformChunkReference(key, slow, b.data(), c.n, pair);
        ASSERT_EQ(a, b) << "chunk " << chunk;
        EXPECT_NE(a, original);
        EXPECT_EQ(fast.KeyPosition, slow.KeyPosition);
        EXPECT_EQ(fast.KeyLimit, slow.KeyLimit);
        EXPECT_EQ(fast.KeySegment, slow.KeySegment);
        skipChunk(key, skipped, pair);
        EXPECT_EQ(skipped.KeyPosition, slow.KeyPosition);
        EXPECT_EQ(skipped.KeyLimit, slow.KeyLimit);
        EXPECT_EQ(skipped.KeySegment, slow.KeySegment);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FastMatchesReference,
                         ::testing::Values(ChunkCase{5, 12288, false}, ChunkCase{0, 12288, false},
                                           ChunkCase{3, 1, false}, ChunkCase{4, 6000, false},
                                           ChunkCase{5, 12287, true}, ChunkCase{2, 12288, true},
                                           ChunkCase{5, 77, true}));

// Threads that share a stream whose full-chunk tables are not made yet transform full chunks at
// the same time, at every sweep count: each gets the bytes of the flip-by-flip reference, and a
// table is made once before anyone reads it (ThreadSanitizer watches the making).
TEST(Transform, ThreadsSharingAFreshStreamGetTheReferenceBytes)
{
    const KeyStream key = oneBlockKey(); // a copy starts without tables
    const auto original = randomBytes(12288, 7);
    constexpr int Threads = 4;
    for (const std::int32_t level : {1, 2, 5}) {
        const StrengthPair pair = strengthPair(level);
        auto expected = original;
        KeyCursor reference = seedKeyPosition(key);
        transformChunkReference(key, reference, expected.data(), 12288, pair);
        std::vector<std::vector<std::uint8_t>> results(Threads, original);
        std::vector<std::thread> threads;
        for (auto& result : results)
            threads.emplace_back([&key, &result, pair] {
                KeyCursor cursor = seedKeyPosition(key);
                transformChunk(key, cursor, result.data(), 12288, pair);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const auto& result : results)
            EXPECT_EQ(result, expected) << "level " << level;
    }
}

TEST(Transform, StepOfZeroBecomes169)
{
    const KeyStream zeros = keyFromDigits(std::vector<std::uint8_t>(122881, 0), 1);
    KeyCursor cursor = seedKeyPosition(zeros);
    EXPECT_EQ(cursor.KeyPosition, 0);
    std::uint8_t byte = 0;
    transformChunk(zeros, cursor, &byte, 1, {1, 1});
    EXPECT_EQ(cursor.KeyPosition, 169);
    EXPECT_EQ(byte, 1); // one flip of bit 0
}

TEST(Transform, OnlyAPositionAboveTheLimitDropsBack)
{
    std::vector<std::uint8_t> digits(122881, 0);
    const std::int32_t start = 61440 - 777;
    digits[start] = digits[start + 137] = digits[start + 348] = 7; // step 777
    const KeyStream key = keyFromDigits(digits, 1);
    KeyCursor cursor{start, 61440, 0};
    std::uint8_t byte = 0;
    transformChunkReference(key, cursor, &byte, 1, {1, 1});
    EXPECT_EQ(cursor.KeyPosition, 61440); // equal to the limit: kept

    cursor = {start + 1, 61440, 0};
    digits[start + 1] = digits[start + 1 + 137] = digits[start + 1 + 348] = 7;
    const KeyStream key2 = keyFromDigits(digits, 1);
    transformChunkReference(key2, cursor, &byte, 1, {1, 1});
    EXPECT_EQ(cursor.KeyPosition, 1); // 61441 is above the limit: back by 61440
}

TEST(Transform, WithTwoBlocksEveryLaterChunkStartsItsFirstSegmentAtZero)
{
    const KeyStream& key = twoBlockKey();
    const StrengthPair pair = strengthPair(5);
    KeyCursor cursor = seedKeyPosition(key);
    ASSERT_NE(cursor.KeyPosition, 0);
    auto first = randomBytes(12288, 1);
    transformChunk(key, cursor, first.data(), 12288, pair);
    EXPECT_EQ(cursor.KeySegment, 2);
    EXPECT_EQ(cursor.KeyPosition, 2 * 122880);

    auto second = randomBytes(12288, 2);
    auto expected = second;
    transformChunk(key, cursor, second.data(), 12288, pair);
    KeyCursor fromZero{0, 61440, 0};
    transformChunkReference(key, fromZero, expected.data(), 12288, pair);
    EXPECT_EQ(second, expected);
}

TEST(Transform, SameCallsTwiceGiveTheBytesBack)
{
    for (std::int32_t level = 0; level <= 5; ++level) {
        for (const KeyStream* key : {&oneBlockKey(), &twoBlockKey()}) {
            const auto original = randomBytes(12288, static_cast<unsigned>(level));
            auto data = original;
            KeyCursor a = seedKeyPosition(*key);
            KeyCursor b = seedKeyPosition(*key);
            transformChunk(*key, a, data.data(), 12288, strengthPair(level));
            EXPECT_NE(data, original);
            transformChunk(*key, b, data.data(), 12288, strengthPair(level));
            EXPECT_EQ(data, original) << "level " << level;
        }
    }
}

TEST(Marker, TellsTheRightCodeAndStrengthOnly)
{
    const KeyStream& right = oneBlockKey();
    const KeyStream wrong = *buildKeyStream(u"The quick brown fox jumps over the lazy cat");
    for (std::int32_t written = 0; written <= 5; ++written) {
        const CipherHeader header = makeCipherHeader(right, strengthPair(written), u"txt");
        for (std::int32_t read = 0; read <= 5; ++read)
            EXPECT_EQ(decodeHead(right, strengthPair(read), header, 3).markerMatches, read == written)
                << written << " read as " << read;
        EXPECT_FALSE(decodeHead(wrong, strengthPair(written), header, 3).markerMatches);
        EXPECT_EQ(decodeHead(wrong, strengthPair(written), header, 3).extension.size(), 3U);
    }
    // Two key blocks: the marker runs through both segments.
    const CipherHeader header2 = makeCipherHeader(twoBlockKey(), strengthPair(4), u"docx");
    const DecodedHead head2 = decodeHead(twoBlockKey(), strengthPair(4), header2, 4);
    EXPECT_TRUE(head2.markerMatches);
    EXPECT_EQ(head2.extension, u"docx");
    CipherHeader damaged = header2;
    damaged[3] ^= 0x10;
    EXPECT_FALSE(decodeHead(twoBlockKey(), strengthPair(4), damaged, 4).markerMatches);
}

} // namespace
