// The byte transform. The flips are XORs, so the digits a chunk meets are first combined in a
// scratch buffer of per-digit bit masks and then applied to the data once; the result is the
// same as flipping bit by bit in the written order (transformChunkReference).

#include "engine/Transform.h"

#include "engine/Constants.h"

#include <array>
#include <cstring>

namespace orv::engine {

StrengthPair strengthPair(std::int32_t strengthLevel)
{
    switch (strengthLevel) {
    case 0:
        return {1, 1};
    case 1:
        return {3, 1};
    case 2:
        return {4, 1};
    case 3:
        return {5, 1};
    case 4:
        return {5, 2};
    default:
        return {5, 3};
    }
}

std::int32_t smallFileSweeps(std::int64_t plaintextSize, std::int32_t sweepCount)
{
    if (plaintextSize > 0 && plaintextSize < CipherChunk)
        return static_cast<std::int32_t>(KeyBlockDigits / plaintextSize);
    return sweepCount;
}

KeyCursor seedKeyPosition(const KeyStream& key)
{
    const auto& d = key.KeyDigits;
    KeyCursor cursor;
    cursor.KeyPosition = 100 * d[1764] + 10 * d[15392] + d[7468];
    cursor.KeyLimit = KeyBlockDigits;
    cursor.KeySegment = 0;
    return cursor;
}

namespace {

// Wide kernels: on x86-64 each is built for AVX-512, AVX2 and the baseline, and the loader picks
// one when the program starts. Under ThreadSanitizer only the portable kernel is built: the
// loader runs the pickers before the sanitizer's runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORV_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define ORV_WIDE_CLONES
#endif

// acc[j] ^= src[j] for j < n.
ORV_WIDE_CLONES
void xorInto(std::uint8_t* __restrict acc, const std::uint8_t* __restrict src, std::size_t n)
{
    for (std::size_t j = 0; j < n; ++j)
        acc[j] = static_cast<std::uint8_t>(acc[j] ^ src[j]);
}

// data[j] ^= the XOR of masks[base + j] over every slice base (count of them), in one pass over
// the data: each 64-byte block combines all its slices in registers before touching the data.
typedef std::uint8_t Block64 __attribute__((vector_size(64), aligned(1)));

ORV_WIDE_CLONES
void xorSlicesInto(std::uint8_t* __restrict data, const std::uint8_t* const* bases, std::size_t count,
                   std::size_t n)
{
    std::size_t j = 0;
    for (; j + 64 <= n; j += 64) {
        Block64 acc;
        std::memcpy(&acc, bases[0] + j, 64);
        for (std::size_t s = 1; s < count; ++s) {
            Block64 slice;
            std::memcpy(&slice, bases[s] + j, 64);
            acc ^= slice;
        }
        Block64 d;
        std::memcpy(&d, data + j, 64);
        d ^= acc;
        std::memcpy(data + j, &d, 64);
    }
    for (; j < n; ++j) {
        std::uint8_t acc = 0;
        for (std::size_t s = 0; s < count; ++s)
            acc = static_cast<std::uint8_t>(acc ^ bases[s][j]);
        data[j] = static_cast<std::uint8_t>(data[j] ^ acc);
    }
}

// The step of one pass: three digits read as a decimal number, 0 becoming 169; the position
// moves on by it and drops back by a block when it passes the limit.
inline void advance(const std::uint8_t* d, KeyCursor& c)
{
    std::int32_t step = 100 * d[c.KeyPosition] + 10 * d[c.KeyPosition + 137] + d[c.KeyPosition + 348];
    if (step == 0)
        step = 169;
    c.KeyPosition += step;
    if (c.KeyPosition > c.KeyLimit)
        c.KeyPosition -= KeyBlockDigits;
}

inline void startChunk(KeyCursor& c)
{
    if (c.KeySegment > 0) {
        c.KeyPosition %= KeySegmentDigits;
        c.KeyLimit = KeyBlockDigits;
        c.KeySegment = 0;
    }
}

inline void nextSegment(const KeyStream& key, KeyCursor& c)
{
    if (key.KeyBlockCount > 1) {
        ++c.KeySegment;
        c.KeyPosition = c.KeySegment * KeySegmentDigits;
        c.KeyLimit = c.KeyPosition + KeyBlockDigits;
    }
}

} // namespace

namespace {

// The combined masks of `sweeps` consecutive full-chunk runs (see FullChunkTables); none when
// the stream has no tables (moved from).
const std::uint8_t* fullChunkSweepMasks(const KeyStream& key, std::int32_t sweeps)
{
    if (sweeps == 1)
        return key.KeyMasks.data();
    return key.FullChunkSweepMasks.get(key.KeyMasks, sweeps);
}

} // namespace

const std::uint8_t* FullChunkTables::get(const std::vector<std::uint8_t>& masks, std::int32_t sweeps) const
{
    if (!m_slots)
        return nullptr;
    const auto s = static_cast<std::size_t>(sweeps);
    std::vector<std::uint8_t>& table = m_slots->table[s];
    std::call_once(m_slots->made[s], [&] {
        const std::size_t size = masks.size();
        const auto chunk = static_cast<std::size_t>(CipherChunk);
        const std::size_t span = (s - 1) * chunk;
        table.assign(size, 0);
        if (size > span) {
            std::memcpy(table.data(), masks.data(), size - span);
            for (std::size_t r = 1; r < s; ++r)
                xorInto(table.data(), masks.data() + r * chunk, size - span);
        }
    });
    return table.data();
}

void transformChunk(const KeyStream& key, KeyCursor& cursor, std::uint8_t* buffer, std::int32_t n,
                    StrengthPair pair)
{
    startChunk(cursor);
    const std::uint8_t* combined =
        n == CipherChunk && pair.SweepCount >= 1 && pair.SweepCount <= 5 && pair.PassCount <= 8
            ? fullChunkSweepMasks(key, pair.SweepCount)
            : nullptr;
    if (combined != nullptr) {
        // A full chunk: each pass is one run of combined sweep masks.
        const std::uint8_t* digits = key.KeyDigits.data();
        const std::uint8_t* bases[8];
        for (std::int32_t segment = 0; segment < key.KeyBlockCount; ++segment) {
            std::size_t slices = 0;
            for (std::int32_t pass = 0; pass < pair.PassCount; ++pass) {
                advance(digits, cursor);
                bases[slices++] = combined + cursor.KeyPosition;
            }
            if (slices != 0)
                xorSlicesInto(buffer, bases, slices, static_cast<std::size_t>(CipherChunk));
            nextSegment(key, cursor);
        }
        return;
    }
    const std::uint8_t* digits = key.KeyDigits.data();
    const std::uint8_t* masks = key.KeyMasks.data();
    const auto count = static_cast<std::size_t>(n);
    // Full-size chunks meet few slices (sweeps x passes, at most 15 per segment): all of them are
    // combined in one pass over the data, segment by segment. Small chunks meet many short
    // slices, which are folded into a scratch block first.
    constexpr std::size_t MaxSlices = 32;
    const auto slicesPerSegment =
        static_cast<std::size_t>(pair.SweepCount) * static_cast<std::size_t>(pair.PassCount);
    if (slicesPerSegment <= MaxSlices) {
        const std::uint8_t* bases[MaxSlices];
        for (std::int32_t segment = 0; segment < key.KeyBlockCount; ++segment) {
            std::size_t slices = 0;
            for (std::int32_t pass = 0; pass < pair.PassCount; ++pass) {
                advance(digits, cursor);
                std::size_t i = static_cast<std::size_t>(cursor.KeyPosition);
                for (std::int32_t sweep = 0; sweep < pair.SweepCount; ++sweep, i += count)
                    bases[slices++] = masks + i;
            }
            if (slices != 0 && count != 0)
                xorSlicesInto(buffer, bases, slices, count);
            nextSegment(key, cursor);
        }
        return;
    }
    alignas(64) std::array<std::uint8_t, CipherChunk> acc;
    bool first = true;
    for (std::int32_t segment = 0; segment < key.KeyBlockCount; ++segment) {
        for (std::int32_t pass = 0; pass < pair.PassCount; ++pass) {
            advance(digits, cursor);
            std::size_t i = static_cast<std::size_t>(cursor.KeyPosition);
            for (std::int32_t sweep = 0; sweep < pair.SweepCount; ++sweep, i += count) {
                if (first)
                    std::memcpy(acc.data(), masks + i, count);
                else
                    xorInto(acc.data(), masks + i, count);
                first = false;
            }
        }
        nextSegment(key, cursor);
    }
    if (!first)
        xorInto(buffer, acc.data(), count);
}

void skipChunk(const KeyStream& key, KeyCursor& cursor, StrengthPair pair)
{
    startChunk(cursor);
    const std::uint8_t* digits = key.KeyDigits.data();
    for (std::int32_t segment = 0; segment < key.KeyBlockCount; ++segment) {
        for (std::int32_t pass = 0; pass < pair.PassCount; ++pass)
            advance(digits, cursor);
        nextSegment(key, cursor);
    }
}

void transformChunkReference(const KeyStream& key, KeyCursor& cursor, std::uint8_t* buffer, std::int32_t n,
                             StrengthPair pair)
{
    startChunk(cursor);
    const std::uint8_t* digits = key.KeyDigits.data();
    for (std::int32_t segment = 0; segment < key.KeyBlockCount; ++segment) {
        for (std::int32_t pass = 0; pass < pair.PassCount; ++pass) {
            advance(digits, cursor);
            std::int32_t i = cursor.KeyPosition;
            for (std::int32_t sweep = 0; sweep < pair.SweepCount; ++sweep)
                for (std::int32_t j = 0; j < n; ++j, ++i)
                    buffer[j] = static_cast<std::uint8_t>(buffer[j] ^ (1U << digits[i]));
        }
        nextSegment(key, cursor);
    }
}

void markerPass(const KeyStream& key, std::uint8_t* area10, StrengthPair pair)
{
    const std::uint8_t* digits = key.KeyDigits.data();
    std::int32_t i = MarkerStart;
    for (std::int32_t segment = 0; segment < key.KeyBlockCount; ++segment) {
        for (std::int32_t pass = 0; pass < pair.PassCount; ++pass)
            for (std::int32_t sweep = 0; sweep < pair.SweepCount + MarkerExtraSweeps; ++sweep)
                for (std::int32_t m = 0; m < 10; ++m, ++i)
                    area10[m] = static_cast<std::uint8_t>(area10[m] ^ (1U << digits[i]));
        i = (segment + 1) * KeySegmentDigits + MarkerSegmentOffset;
    }
}

void headerMask(const KeyStream& key, std::uint8_t* header24)
{
    const std::uint8_t* digits = key.KeyDigits.data();
    for (std::int32_t k = 0; k < 24; ++k)
        header24[k] = static_cast<std::uint8_t>(header24[k] ^ (1U << digits[HeaderMaskStart + k]));
}

} // namespace orv::engine
