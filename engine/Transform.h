#pragma once
// The byte transform: every step flips one bit of one byte, chosen by one key digit, so the
// same calls in the same order over the same chunks encipher and decipher.

#include "engine/KeySchedule.h"

#include <cstdint>

namespace orv::engine {

// The two counts a strength level (0..5) selects.
struct StrengthPair {
    std::int32_t SweepCount = 5;
    std::int32_t PassCount = 3;
    bool operator==(const StrengthPair&) const = default;
};

StrengthPair strengthPair(std::int32_t strengthLevel);

// Sweeps for the data of one file: 61440 div size below 12288 bytes, otherwise unchanged.
// A size of 0 (a head-only file) keeps the sweep count: there is no data to transform.
std::int32_t smallFileSweeps(std::int64_t plaintextSize, std::int32_t sweepCount);

// The running position in the key stream during the data of one file.
struct KeyCursor {
    std::int32_t KeyPosition = 0;
    std::int32_t KeyLimit = 0;
    std::int32_t KeySegment = 0;
};

// KeyPosition from three fixed key digits (0..777), KeyLimit 61440, KeySegment 0.
KeyCursor seedKeyPosition(const KeyStream& key);

// Transforms buffer[0..n-1] in place (0 <= n <= 12288) and advances the cursor.
void transformChunk(const KeyStream& key, KeyCursor& cursor, std::uint8_t* buffer, std::int32_t n,
                    StrengthPair pair);
// Advances the cursor over one chunk exactly as transformChunk does, without touching data: the
// steps depend only on the key, so blocks of a file can be transformed apart from each other.
void skipChunk(const KeyStream& key, KeyCursor& cursor, StrengthPair pair);
// The same, one flip at a time as the steps are written; the reference for tests.
void transformChunkReference(const KeyStream& key, KeyCursor& cursor, std::uint8_t* buffer, std::int32_t n,
                             StrengthPair pair);

// Flips the 10-byte marker area with the strength's counts (never the small-file sweeps).
void markerPass(const KeyStream& key, std::uint8_t* area10, StrengthPair pair);

// Flips the 24-byte cipher header by the fixed header-mask digits.
void headerMask(const KeyStream& key, std::uint8_t* header24);

} // namespace orv::engine
