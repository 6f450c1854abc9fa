#pragma once
// The program's frozen constants: the tables of the key schedule, the marker block and its
// pass constants, the kind tags and the alphabets of the text forms. Every value here is part
// of the ciphered file format: changing one makes every file ciphered before unreadable.

#include <array>
#include <cstdint>

namespace orv::engine {

inline constexpr std::int32_t CipherChunk = 12288;       // bytes of data per chunk
inline constexpr std::int32_t KeyBlockDigits = 61440;    // digits in one key block
inline constexpr std::int32_t KeySegmentDigits = 122880; // a key block written twice
inline constexpr std::int32_t HeadSize = 33;             // byte form head: header, tag, length
inline constexpr std::int32_t TextHeadSize = 57;         // letters form head
inline constexpr std::int32_t DigitalHeadSize = 105;     // digits form head
inline constexpr std::int32_t MaxExtensionUnits = 7;     // UTF-16 code units in the extension field

// Reordering inside each 113-character block: position i (1-based) receives the character at
// BlockReorderTable[i - 1] (1-based).
extern const std::array<std::uint8_t, 113> BlockReorderTable;

// One of the nine bit orderings: bit positions visited in this order, each paired with a digit.
struct BitOrdering {
    std::array<std::uint8_t, 8> bit;
    std::array<std::uint8_t, 8> digit;
};
extern const std::array<BitOrdering, 9> BitOrderings;

extern const std::array<std::uint8_t, 10> MarkerBlock;
inline constexpr std::int32_t MarkerStart = 4321;         // P0: marker run start in the first segment
inline constexpr std::int32_t MarkerSegmentOffset = 2718; // P1: marker run start in later segments
inline constexpr std::int32_t MarkerExtraSweeps = 3;      // E: sweeps added to the strength's count

inline constexpr std::int32_t HeaderMaskStart = 13729; // first key digit of the header mask

extern const std::array<std::uint8_t, 8> ByteKindTag; // plain at offset 24 of the byte form
inline constexpr char TextKindTag[] = "xnvshzdf";     // offset 48 of the letters form
inline constexpr char DigitalKindTag[] = "38129547";  // offset 96 of the digits form

extern const std::array<char, 16> HighNibbleLetters;
extern const std::array<char, 16> LowNibbleLetters;
extern const std::array<std::array<char, 2>, 16> HighNibbleDigitPairs;
extern const std::array<std::array<char, 2>, 16> LowNibbleDigitPairs;
extern const std::array<char, 7> LengthLetters; // extension length 1..7 in the letters form
inline constexpr char NoExtensionLetter = 'a';  // letters form: extension length 0
inline constexpr char NoExtensionDigit = '0';   // digits form: extension length 0

} // namespace orv::engine
