#pragma once
// The key schedule: turns the code (UTF-16 code units of the code field) into the key stream of
// digits 0..7 that every cipher and decode operation walks through.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::engine {

// The key stream. KeyDigits holds KeyBlockCount segments of 122880 digits (one 61440-digit
// block written twice) plus one final digit, a copy of the digit 118 places before it.
// KeyMasks holds 1 << digit for every digit, so a chunk's flips can be combined with wide XORs.
struct KeyStream {
    std::vector<std::uint8_t> KeyDigits;
    std::int32_t KeyBlockCount = 0;
    std::vector<std::uint8_t> KeyMasks;
    // For a full chunk and S sweeps (2..5): entry i is the XOR of KeyMasks[i + r x 12288] for
    // r < S, so a whole pass over a full chunk reads one run instead of S. Made with the stream by
    // fromDigits and never changed afterwards: the threads that share a const stream only read
    // them. A stream put together otherwise has none, and its full chunks read the S runs.
    std::vector<std::uint8_t> FullChunkSweepMasks[6];

    bool empty() const { return KeyBlockCount == 0; }
    // Overwrites every digit, mask and table with zeros and leaves an empty stream.
    void wipe();
    // A key stream from ready digits (length 122880 x blockCount + 1, each 0..7).
    static KeyStream fromDigits(std::vector<std::uint8_t> digits, std::int32_t blockCount);
};

// Builds the key stream from the code. Returns nothing when the code has no character that
// counts (only spaces, CR and LF) or has no set bit at all (only U+0000): the caller then
// reports "There is no code" and keeps its previous key stream.
std::optional<KeyStream> buildKeyStream(std::u16string_view code);

// Stages of the schedule, exposed for tests. Positions in these sequences count from 0.
namespace schedule {
// Folds x1..xn into xn, x1, xn-1, x2, ...: out[2j] = x[n-1-j], out[2j+1] = x[j].
template <typename T> std::vector<T> fold(const std::vector<T>& x);
// One mixing round on the digit string (steps: offset sum with a single subtraction of L,
// rotation to the right by K, three folds). Returns the offset K it rotated by.
std::int64_t mixRound(std::vector<std::uint8_t>& digits);
// The offset K of one round, without rotating.
std::int64_t mixOffset(const std::vector<std::uint8_t>& digits);
// Number of digits of each chunk in the mixing rounds: decimal digits of L, minus 2.
std::int32_t mixChunkWidth(std::int64_t length);
// Digit string of step 6 from the block string (before it is brought to 61440 digits).
std::vector<std::uint8_t> digitsFromBlocks(const std::u16string& blocks);
// Code string of step 1: the code without spaces, CR and LF, repeated up to 30 characters.
std::u16string codeString(std::u16string_view text);
// Block string of step 3 from the code string.
std::u16string blockString(const std::u16string& code);
} // namespace schedule

} // namespace orv::engine
