#pragma once
// The key schedule: turns the code (UTF-16 code units of the code field) into the key stream of
// digits 0..7 that every cipher and decode operation walks through.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::engine {

// The key stream. KeyDigits holds KeyBlockCount segments of 122880 digits (one 61440-digit
// block written twice) plus one final digit, a copy of the digit 118 places before it.
// KeyMasks holds 1 << digit for every digit, so a chunk's flips can be combined with wide XORs.
//
// For a full chunk and S sweeps (2..5), a table whose entry i is the XOR of KeyMasks[i + r x 12288]
// for r < S lets a whole pass over the chunk read one run instead of S. A table is made the first
// time it is asked for, only for the sweep counts in use, under a once-flag of its own: threads
// that share a const stream may ask together, and the table is made once, before any of them
// reads it. A copy of a stream starts without tables.
class FullChunkTables {
public:
    FullChunkTables() : m_slots(std::make_unique<Slots>()) {}
    FullChunkTables(const FullChunkTables&) : FullChunkTables() {}
    FullChunkTables(FullChunkTables&&) noexcept = default;
    FullChunkTables& operator=(const FullChunkTables&)
    {
        m_slots = std::make_unique<Slots>();
        return *this;
    }
    FullChunkTables& operator=(FullChunkTables&&) noexcept = default;
    ~FullChunkTables() = default;

    // The table for `sweeps` (2..5) over `masks`, the stream's KeyMasks; made on the first call.
    // Nothing for a stream moved from.
    const std::uint8_t* get(const std::vector<std::uint8_t>& masks, std::int32_t sweeps) const;
    // Overwrites the tables made with zeros and forgets them; not while another thread reads.
    void wipe();

private:
    struct Slots {
        std::once_flag made[6];
        std::vector<std::uint8_t> table[6];
    };
    std::unique_ptr<Slots> m_slots;
};

struct KeyStream {
    std::vector<std::uint8_t> KeyDigits;
    std::int32_t KeyBlockCount = 0;
    std::vector<std::uint8_t> KeyMasks;
    FullChunkTables FullChunkSweepMasks;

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

// Whether `code` is a code at all: what buildKeyStream asks before anything else, without the
// work of the schedule. False for the codes that make it return nothing.
bool isCode(std::u16string_view code);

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
