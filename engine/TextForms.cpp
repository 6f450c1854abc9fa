// The letters and digits forms: portable encoders and readers, and SSSE3 and AVX2 kernels for
// the common path (whole runs of well-formed pairs and quads), chosen once by what the
// processor offers. Anything the kernels do not accept is left to the exact state machine.

#include "engine/TextForms.h"

#include "engine/Constants.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ORV_TEXT_X86 1
#include <immintrin.h>
#endif

namespace orv::engine {

namespace {

// Lookups of a character (or a digit pair, 0..99) to its nibble, -1 when it is none, and of every
// byte to its letters and digits.
struct Lookups {
    std::array<std::int8_t, 256> highLetter{};
    std::array<std::int8_t, 256> lowLetter{};
    std::array<std::int8_t, 100> highPair{};
    std::array<std::int8_t, 100> lowPair{};
    // A high letter and a low letter side by side (first character in the low byte) -> the byte
    // they make, or -1.
    std::vector<std::int16_t> letterPair = std::vector<std::int16_t>(65536, -1);
    std::array<std::array<char, 2>, 256> letters{};
    std::array<std::array<char, 4>, 256> digits{};

    Lookups()
    {
        highLetter.fill(-1);
        lowLetter.fill(-1);
        highPair.fill(-1);
        lowPair.fill(-1);
        for (std::int8_t v = 0; v < 16; ++v) {
            const auto i = static_cast<std::size_t>(v);
            highLetter[static_cast<std::uint8_t>(HighNibbleLetters[i])] = v;
            lowLetter[static_cast<std::uint8_t>(LowNibbleLetters[i])] = v;
            highPair[pairIndex(HighNibbleDigitPairs[i][0], HighNibbleDigitPairs[i][1])] = v;
            lowPair[pairIndex(LowNibbleDigitPairs[i][0], LowNibbleDigitPairs[i][1])] = v;
        }
        for (std::size_t h = 0; h < 16; ++h)
            for (std::size_t l = 0; l < 16; ++l)
                letterPair[static_cast<std::uint8_t>(HighNibbleLetters[h]) |
                           (static_cast<std::size_t>(static_cast<std::uint8_t>(LowNibbleLetters[l])) << 8U)] =
                    static_cast<std::int16_t>(h * 16 + l);
        for (std::size_t b = 0; b < 256; ++b) {
            letters[b] = {HighNibbleLetters[b >> 4U], LowNibbleLetters[b & 15U]};
            digits[b] = {HighNibbleDigitPairs[b >> 4U][0], HighNibbleDigitPairs[b >> 4U][1],
                         LowNibbleDigitPairs[b & 15U][0], LowNibbleDigitPairs[b & 15U][1]};
        }
    }
    static std::size_t pairIndex(char a, char b)
    {
        return static_cast<std::size_t>((a - '0') * 10 + (b - '0'));
    }
};

const Lookups& lookups()
{
    static const Lookups tables;
    return tables;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Portable kernels: one table lookup per pair of letters, four digit tests and two lookups per quad.

std::size_t letterPairsPortable(const char* chars, std::size_t pairs, std::uint8_t* out)
{
    const std::int16_t* table = lookups().letterPair.data();
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::int16_t byte =
            table[static_cast<std::uint8_t>(chars[2 * i]) |
                  (static_cast<std::size_t>(static_cast<std::uint8_t>(chars[2 * i + 1])) << 8U)];
        if (byte < 0)
            return i;
        out[i] = static_cast<std::uint8_t>(byte);
    }
    return pairs;
}

std::size_t digitQuadsPortable(const char* digits, std::size_t quads, std::uint8_t* out)
{
    const Lookups& t = lookups();
    for (std::size_t q = 0; q < quads; ++q) {
        const char* d = digits + 4 * q;
        if (!isDigit(d[0]) || !isDigit(d[1]) || !isDigit(d[2]) || !isDigit(d[3]))
            return q;
        const std::int8_t high = t.highPair[Lookups::pairIndex(d[0], d[1])];
        const std::int8_t low = t.lowPair[Lookups::pairIndex(d[2], d[3])];
        if ((high | low) < 0)
            return q;
        out[q] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return quads;
}

void encodeLettersPortable(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const auto& letters = lookups().letters;
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + 2 * i, letters[bytes[i]].data(), 2);
}

void encodeDigitsPortable(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const auto& digits = lookups().digits;
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + 4 * i, digits[bytes[i]].data(), 4);
}

constexpr textkernels::Kernels PortableKernels{letterPairsPortable, digitQuadsPortable, encodeLettersPortable,
                                               encodeDigitsPortable};

#ifdef ORV_TEXT_X86

// The 16-entry tables the byte shuffles look characters up in.
//
// Letters: a character c is looked up by c - 0x60 (0..31 covers every lowercase letter) in two
// halves of 16; an entry is 0x10 | nibble for a letter of that alphabet and 0 otherwise, so a
// character outside both halves (whose shuffle index has its top bit set) also reads 0.
//
// Digit pairs: a pair (a, b) of digit values goes to slot (offset[a] + b) mod 16, with offsets
// chosen so that the 16 pairs of an alphabet land in 16 different slots; the slot holds the
// pair's first digit (0xFF when empty) and the pair's nibble. The first digit is enough to
// confirm a match: from a given first digit, second digits 0..9 reach 10 different slots, so a
// slot that holds a's pair is reached from a by that pair's second digit only.
struct VectorTables {
    alignas(16) std::array<std::uint8_t, 16> highLetterLow{};
    alignas(16) std::array<std::uint8_t, 16> highLetterHigh{};
    alignas(16) std::array<std::uint8_t, 16> lowLetterLow{};
    alignas(16) std::array<std::uint8_t, 16> lowLetterHigh{};
    alignas(16) std::array<std::uint8_t, 16> highLetters{};
    alignas(16) std::array<std::uint8_t, 16> lowLetters{};

    struct PairHash {
        alignas(16) std::array<std::uint8_t, 16> offset{};
        alignas(16) std::array<std::uint8_t, 16> first{};
        alignas(16) std::array<std::uint8_t, 16> nibble{};
    };
    PairHash highPairs;
    PairHash lowPairs;
    bool pairsHashed = false;
    alignas(16) std::array<std::uint8_t, 16> highFirstDigit{};
    alignas(16) std::array<std::uint8_t, 16> highSecondDigit{};
    alignas(16) std::array<std::uint8_t, 16> lowFirstDigit{};
    alignas(16) std::array<std::uint8_t, 16> lowSecondDigit{};

    VectorTables()
    {
        for (std::uint8_t v = 0; v < 16; ++v) {
            placeLetter(HighNibbleLetters[v], v, highLetterLow, highLetterHigh);
            placeLetter(LowNibbleLetters[v], v, lowLetterLow, lowLetterHigh);
            highLetters[v] = static_cast<std::uint8_t>(HighNibbleLetters[v]);
            lowLetters[v] = static_cast<std::uint8_t>(LowNibbleLetters[v]);
            highFirstDigit[v] = static_cast<std::uint8_t>(HighNibbleDigitPairs[v][0]);
            highSecondDigit[v] = static_cast<std::uint8_t>(HighNibbleDigitPairs[v][1]);
            lowFirstDigit[v] = static_cast<std::uint8_t>(LowNibbleDigitPairs[v][0]);
            lowSecondDigit[v] = static_cast<std::uint8_t>(LowNibbleDigitPairs[v][1]);
        }
        pairsHashed = hashPairs(HighNibbleDigitPairs, highPairs) && hashPairs(LowNibbleDigitPairs, lowPairs);
    }

    static void placeLetter(char letter, std::uint8_t nibble, std::array<std::uint8_t, 16>& low,
                            std::array<std::uint8_t, 16>& high)
    {
        const auto index = static_cast<std::uint8_t>(static_cast<std::uint8_t>(letter) - 0x60U);
        if (index < 16)
            low[index] = static_cast<std::uint8_t>(0x10U | nibble);
        else if (index < 32)
            high[index - 16U] = static_cast<std::uint8_t>(0x10U | nibble);
    }

    // Finds offsets that put the 16 pairs in 16 different slots (a small search over the
    // offsets of each first digit in turn); false when there are none.
    static bool hashPairs(const std::array<std::array<char, 2>, 16>& pairs, PairHash& hash)
    {
        std::array<std::uint16_t, 10> seconds{}; // per first digit: a bit per second digit
        for (const auto& pair : pairs)
            seconds[static_cast<std::size_t>(pair[0] - '0')] |=
                static_cast<std::uint16_t>(1U << (pair[1] - '0'));
        std::array<std::uint8_t, 10> offsets{};
        if (!placeFrom(0, 0, seconds, offsets))
            return false;
        hash.first.fill(0xFF);
        for (std::uint8_t v = 0; v < 16; ++v) {
            const auto a = static_cast<std::size_t>(pairs[v][0] - '0');
            const auto b = static_cast<std::size_t>(pairs[v][1] - '0');
            const std::size_t slot = (offsets[a] + b) & 15U;
            hash.first[slot] = static_cast<std::uint8_t>(a);
            hash.nibble[slot] = v;
        }
        std::copy(offsets.begin(), offsets.end(), hash.offset.begin());
        return true;
    }

    static bool placeFrom(std::size_t a, std::uint32_t taken, const std::array<std::uint16_t, 10>& seconds,
                          std::array<std::uint8_t, 10>& offsets)
    {
        if (a == seconds.size())
            return true;
        for (std::uint32_t offset = 0; offset < 16; ++offset) {
            std::uint32_t slots = 0;
            for (std::uint32_t b = 0; b < 10; ++b)
                if ((static_cast<std::uint32_t>(seconds[a]) >> b) & 1U)
                    slots |= 1U << ((offset + b) & 15U);
            if ((slots & taken) != 0)
                continue;
            offsets[a] = static_cast<std::uint8_t>(offset);
            if (placeFrom(a + 1, taken | slots, seconds, offsets))
                return true;
        }
        return false;
    }
};

const VectorTables& vectorTables()
{
    static const VectorTables tables;
    return tables;
}

#define ORV_SSSE3 __attribute__((target("ssse3")))
#define ORV_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline
#define ORV_AVX2 __attribute__((target("avx2")))
#define ORV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

ORV_SSSE3_INLINE __m128i load128(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

ORV_SSSE3_INLINE void store128(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Every letter of 16 characters at once: 0x10 | nibble where the character is a letter of the
// alphabet its position asks for (high at even positions, low at odd ones), 0 where it is not.
struct LetterShuffles128 {
    __m128i highLow, highHigh, lowLow, lowHigh;
};

ORV_SSSE3_INLINE __m128i letterNibbles(__m128i chars, const LetterShuffles128& t)
{
    const __m128i index = _mm_sub_epi8(chars, _mm_set1_epi8(0x60));
    // Index 0..15 reads the first half and 16..31 the second; anything else reads 0 in both.
    const __m128i first = _mm_adds_epu8(index, _mm_set1_epi8(0x70));
    const __m128i second = _mm_adds_epu8(_mm_xor_si128(index, _mm_set1_epi8(0x10)), _mm_set1_epi8(0x70));
    // The top bit of an index byte makes its shuffle read 0: odd positions skip the high tables,
    // even positions the low ones.
    const __m128i oddOff = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i evenOff = _mm_set1_epi16(0x0080);
    const __m128i high = _mm_or_si128(_mm_shuffle_epi8(t.highLow, _mm_or_si128(first, oddOff)),
                                      _mm_shuffle_epi8(t.highHigh, _mm_or_si128(second, oddOff)));
    const __m128i low = _mm_or_si128(_mm_shuffle_epi8(t.lowLow, _mm_or_si128(first, evenOff)),
                                     _mm_shuffle_epi8(t.lowHigh, _mm_or_si128(second, evenOff)));
    return _mm_or_si128(high, low);
}

ORV_SSSE3 std::size_t letterPairsSsse3(const char* chars, std::size_t pairs, std::uint8_t* out)
{
    const VectorTables& t = vectorTables();
    const LetterShuffles128 shuffles{load128(t.highLetterLow.data()), load128(t.highLetterHigh.data()),
                                     load128(t.lowLetterLow.data()), load128(t.lowLetterHigh.data())};
    const __m128i nibbleMask = _mm_set1_epi8(0x0F);
    const __m128i weights = _mm_set1_epi16(0x0110); // high nibble x 16 + low nibble x 1
    std::size_t done = 0;
    for (; done + 16 <= pairs; done += 16) {
        const __m128i a = letterNibbles(load128(chars + 2 * done), shuffles);
        const __m128i b = letterNibbles(load128(chars + 2 * done + 16), shuffles);
        // Bit 4 of every byte moved to bit 7: all set when every pair is whole.
        if (_mm_movemask_epi8(_mm_slli_epi16(_mm_and_si128(a, b), 3)) != 0xFFFF)
            break;
        const __m128i bytesA = _mm_maddubs_epi16(_mm_and_si128(a, nibbleMask), weights);
        const __m128i bytesB = _mm_maddubs_epi16(_mm_and_si128(b, nibbleMask), weights);
        store128(out + done, _mm_packus_epi16(bytesA, bytesB));
    }
    return done + letterPairsPortable(chars + 2 * done, pairs - done, out + done);
}

// Digit quads, 4 in 16 characters: a high pair in bytes 0-1 and a low pair in bytes 2-3 of
// every 32-bit lane.
struct PairShuffles128 {
    __m128i highOffset, highFirst, highNibble, lowOffset, lowFirst, lowNibble;
};

struct Quads128 {
    __m128i bytes;    // per 32-bit lane: the byte the quad makes
    __m128i notDigit; // top bit set in every byte that is not a digit
    __m128i matched;  // 0xFF in every byte when both pairs of the lane are in their alphabets
};

ORV_SSSE3_INLINE Quads128 digitQuads(__m128i chars, const PairShuffles128& t)
{
    const __m128i d = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    const __m128i notDigit = _mm_adds_epu8(d, _mm_set1_epi8(0x76));
    const __m128i first = _mm_and_si128(d, _mm_set1_epi16(0x00FF));
    const __m128i second = _mm_srli_epi16(d, 8);
    // Only byte 0 of a lane reads the high tables and only byte 2 the low ones.
    const __m128i highOnly = _mm_set1_epi32(static_cast<int>(0x80808000U));
    const __m128i lowOnly = _mm_set1_epi32(static_cast<int>(0x80008080U));
    const __m128i offset = _mm_or_si128(_mm_shuffle_epi8(t.highOffset, _mm_or_si128(first, highOnly)),
                                        _mm_shuffle_epi8(t.lowOffset, _mm_or_si128(first, lowOnly)));
    const __m128i slot = _mm_and_si128(_mm_add_epi8(offset, second), _mm_set1_epi8(0x0F));
    const __m128i highSlot = _mm_or_si128(slot, highOnly);
    const __m128i lowSlot = _mm_or_si128(slot, lowOnly);
    const __m128i expected =
        _mm_or_si128(_mm_shuffle_epi8(t.highFirst, highSlot), _mm_shuffle_epi8(t.lowFirst, lowSlot));
    const __m128i nibbles =
        _mm_or_si128(_mm_shuffle_epi8(t.highNibble, highSlot), _mm_shuffle_epi8(t.lowNibble, lowSlot));
    return {_mm_madd_epi16(nibbles, _mm_set1_epi32(0x00010010)), notDigit, _mm_cmpeq_epi8(expected, first)};
}

ORV_SSSE3 std::size_t digitQuadsSsse3(const char* digits, std::size_t quads, std::uint8_t* out)
{
    const VectorTables& t = vectorTables();
    if (!t.pairsHashed)
        return digitQuadsPortable(digits, quads, out);
    const PairShuffles128 shuffles{load128(t.highPairs.offset.data()), load128(t.highPairs.first.data()),
                                   load128(t.highPairs.nibble.data()), load128(t.lowPairs.offset.data()),
                                   load128(t.lowPairs.first.data()),   load128(t.lowPairs.nibble.data())};
    std::size_t done = 0;
    for (; done + 16 <= quads; done += 16) {
        const char* d = digits + 4 * done;
        const Quads128 q0 = digitQuads(load128(d), shuffles);
        const Quads128 q1 = digitQuads(load128(d + 16), shuffles);
        const Quads128 q2 = digitQuads(load128(d + 32), shuffles);
        const Quads128 q3 = digitQuads(load128(d + 48), shuffles);
        const __m128i notDigit =
            _mm_or_si128(_mm_or_si128(q0.notDigit, q1.notDigit), _mm_or_si128(q2.notDigit, q3.notDigit));
        const __m128i matched =
            _mm_and_si128(_mm_and_si128(q0.matched, q1.matched), _mm_and_si128(q2.matched, q3.matched));
        if (_mm_movemask_epi8(_mm_andnot_si128(notDigit, matched)) != 0xFFFF)
            break;
        store128(out + done,
                 _mm_packus_epi16(_mm_packs_epi32(q0.bytes, q1.bytes), _mm_packs_epi32(q2.bytes, q3.bytes)));
    }
    return done + digitQuadsPortable(digits + 4 * done, quads - done, out + done);
}

ORV_SSSE3 void encodeLettersSsse3(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const VectorTables& t = vectorTables();
    const __m128i high = load128(t.highLetters.data());
    const __m128i low = load128(t.lowLetters.data());
    const __m128i nibbleMask = _mm_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load128(bytes + i);
        const __m128i h = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(x, 4), nibbleMask));
        const __m128i l = _mm_shuffle_epi8(low, _mm_and_si128(x, nibbleMask));
        store128(out + 2 * i, _mm_unpacklo_epi8(h, l));
        store128(out + 2 * i + 16, _mm_unpackhi_epi8(h, l));
    }
    encodeLettersPortable(bytes + i, n - i, out + 2 * i);
}

ORV_SSSE3 void encodeDigitsSsse3(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const VectorTables& t = vectorTables();
    const __m128i highFirst = load128(t.highFirstDigit.data());
    const __m128i highSecond = load128(t.highSecondDigit.data());
    const __m128i lowFirst = load128(t.lowFirstDigit.data());
    const __m128i lowSecond = load128(t.lowSecondDigit.data());
    const __m128i nibbleMask = _mm_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load128(bytes + i);
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibbleMask);
        const __m128i lo = _mm_and_si128(x, nibbleMask);
        const __m128i h1 = _mm_shuffle_epi8(highFirst, hi);
        const __m128i h2 = _mm_shuffle_epi8(highSecond, hi);
        const __m128i l1 = _mm_shuffle_epi8(lowFirst, lo);
        const __m128i l2 = _mm_shuffle_epi8(lowSecond, lo);
        const __m128i highPairsA = _mm_unpacklo_epi8(h1, h2);
        const __m128i highPairsB = _mm_unpackhi_epi8(h1, h2);
        const __m128i lowPairsA = _mm_unpacklo_epi8(l1, l2);
        const __m128i lowPairsB = _mm_unpackhi_epi8(l1, l2);
        char* o = out + 4 * i;
        store128(o, _mm_unpacklo_epi16(highPairsA, lowPairsA));
        store128(o + 16, _mm_unpackhi_epi16(highPairsA, lowPairsA));
        store128(o + 32, _mm_unpacklo_epi16(highPairsB, lowPairsB));
        store128(o + 48, _mm_unpackhi_epi16(highPairsB, lowPairsB));
    }
    encodeDigitsPortable(bytes + i, n - i, out + 4 * i);
}

// The AVX2 kernels: the same steps on 32 bytes, each 16-byte table repeated in both halves of
// the register (the byte shuffle works within each half).

ORV_AVX2_INLINE __m256i load256(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

ORV_AVX2_INLINE void store256(void* p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

ORV_AVX2_INLINE __m256i table256(const std::array<std::uint8_t, 16>& table)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

struct LetterShuffles256 {
    __m256i highLow, highHigh, lowLow, lowHigh;
};

ORV_AVX2_INLINE __m256i letterNibbles(__m256i chars, const LetterShuffles256& t)
{
    const __m256i index = _mm256_sub_epi8(chars, _mm256_set1_epi8(0x60));
    const __m256i first = _mm256_adds_epu8(index, _mm256_set1_epi8(0x70));
    const __m256i second =
        _mm256_adds_epu8(_mm256_xor_si256(index, _mm256_set1_epi8(0x10)), _mm256_set1_epi8(0x70));
    const __m256i oddOff = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i evenOff = _mm256_set1_epi16(0x0080);
    const __m256i high = _mm256_or_si256(_mm256_shuffle_epi8(t.highLow, _mm256_or_si256(first, oddOff)),
                                         _mm256_shuffle_epi8(t.highHigh, _mm256_or_si256(second, oddOff)));
    const __m256i low = _mm256_or_si256(_mm256_shuffle_epi8(t.lowLow, _mm256_or_si256(first, evenOff)),
                                        _mm256_shuffle_epi8(t.lowHigh, _mm256_or_si256(second, evenOff)));
    return _mm256_or_si256(high, low);
}

ORV_AVX2 std::size_t letterPairsAvx2(const char* chars, std::size_t pairs, std::uint8_t* out)
{
    const VectorTables& t = vectorTables();
    const LetterShuffles256 shuffles{table256(t.highLetterLow), table256(t.highLetterHigh),
                                     table256(t.lowLetterLow), table256(t.lowLetterHigh)};
    const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
    const __m256i weights = _mm256_set1_epi16(0x0110);
    std::size_t done = 0;
    for (; done + 32 <= pairs; done += 32) {
        const __m256i a = letterNibbles(load256(chars + 2 * done), shuffles);
        const __m256i b = letterNibbles(load256(chars + 2 * done + 32), shuffles);
        if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(_mm256_and_si256(a, b), 3))) !=
            0xFFFFFFFFU)
            break;
        const __m256i bytesA = _mm256_maddubs_epi16(_mm256_and_si256(a, nibbleMask), weights);
        const __m256i bytesB = _mm256_maddubs_epi16(_mm256_and_si256(b, nibbleMask), weights);
        // The pack works within each half: put the four quarters back in order.
        store256(out + done, _mm256_permute4x64_epi64(_mm256_packus_epi16(bytesA, bytesB), 0xD8));
    }
    return done + letterPairsSsse3(chars + 2 * done, pairs - done, out + done);
}

struct PairShuffles256 {
    __m256i highOffset, highFirst, highNibble, lowOffset, lowFirst, lowNibble;
};

struct Quads256 {
    __m256i bytes;
    __m256i notDigit;
    __m256i matched;
};

ORV_AVX2_INLINE Quads256 digitQuads(__m256i chars, const PairShuffles256& t)
{
    const __m256i d = _mm256_sub_epi8(chars, _mm256_set1_epi8('0'));
    const __m256i notDigit = _mm256_adds_epu8(d, _mm256_set1_epi8(0x76));
    const __m256i first = _mm256_and_si256(d, _mm256_set1_epi16(0x00FF));
    const __m256i second = _mm256_srli_epi16(d, 8);
    const __m256i highOnly = _mm256_set1_epi32(static_cast<int>(0x80808000U));
    const __m256i lowOnly = _mm256_set1_epi32(static_cast<int>(0x80008080U));
    const __m256i offset =
        _mm256_or_si256(_mm256_shuffle_epi8(t.highOffset, _mm256_or_si256(first, highOnly)),
                        _mm256_shuffle_epi8(t.lowOffset, _mm256_or_si256(first, lowOnly)));
    const __m256i slot = _mm256_and_si256(_mm256_add_epi8(offset, second), _mm256_set1_epi8(0x0F));
    const __m256i highSlot = _mm256_or_si256(slot, highOnly);
    const __m256i lowSlot = _mm256_or_si256(slot, lowOnly);
    const __m256i expected =
        _mm256_or_si256(_mm256_shuffle_epi8(t.highFirst, highSlot), _mm256_shuffle_epi8(t.lowFirst, lowSlot));
    const __m256i nibbles = _mm256_or_si256(_mm256_shuffle_epi8(t.highNibble, highSlot),
                                            _mm256_shuffle_epi8(t.lowNibble, lowSlot));
    return {_mm256_madd_epi16(nibbles, _mm256_set1_epi32(0x00010010)), notDigit,
            _mm256_cmpeq_epi8(expected, first)};
}

ORV_AVX2 std::size_t digitQuadsAvx2(const char* digits, std::size_t quads, std::uint8_t* out)
{
    const VectorTables& t = vectorTables();
    if (!t.pairsHashed)
        return digitQuadsPortable(digits, quads, out);
    const PairShuffles256 shuffles{table256(t.highPairs.offset), table256(t.highPairs.first),
                                   table256(t.highPairs.nibble), table256(t.lowPairs.offset),
                                   table256(t.lowPairs.first),   table256(t.lowPairs.nibble)};
    // The packs work within each half: this puts the eight 4-byte groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t done = 0;
    for (; done + 32 <= quads; done += 32) {
        const char* d = digits + 4 * done;
        const Quads256 q0 = digitQuads(load256(d), shuffles);
        const Quads256 q1 = digitQuads(load256(d + 32), shuffles);
        const Quads256 q2 = digitQuads(load256(d + 64), shuffles);
        const Quads256 q3 = digitQuads(load256(d + 96), shuffles);
        const __m256i notDigit = _mm256_or_si256(_mm256_or_si256(q0.notDigit, q1.notDigit),
                                                 _mm256_or_si256(q2.notDigit, q3.notDigit));
        const __m256i matched = _mm256_and_si256(_mm256_and_si256(q0.matched, q1.matched),
                                                 _mm256_and_si256(q2.matched, q3.matched));
        if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(notDigit, matched))) !=
            0xFFFFFFFFU)
            break;
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q0.bytes, q1.bytes),
                                                   _mm256_packs_epi32(q2.bytes, q3.bytes));
        store256(out + done, _mm256_permutevar8x32_epi32(packed, order));
    }
    return done + digitQuadsSsse3(digits + 4 * done, quads - done, out + done);
}

ORV_AVX2 void encodeLettersAvx2(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const VectorTables& t = vectorTables();
    const __m256i high = table256(t.highLetters);
    const __m256i low = table256(t.lowLetters);
    const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load256(bytes + i);
        const __m256i h = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibbleMask));
        const __m256i l = _mm256_shuffle_epi8(low, _mm256_and_si256(x, nibbleMask));
        const __m256i first = _mm256_unpacklo_epi8(h, l);  // bytes 0-7 and 16-23
        const __m256i second = _mm256_unpackhi_epi8(h, l); // bytes 8-15 and 24-31
        store256(out + 2 * i, _mm256_permute2x128_si256(first, second, 0x20));
        store256(out + 2 * i + 32, _mm256_permute2x128_si256(first, second, 0x31));
    }
    encodeLettersSsse3(bytes + i, n - i, out + 2 * i);
}

ORV_AVX2 void encodeDigitsAvx2(const std::uint8_t* bytes, std::size_t n, char* out)
{
    const VectorTables& t = vectorTables();
    const __m256i highFirst = table256(t.highFirstDigit);
    const __m256i highSecond = table256(t.highSecondDigit);
    const __m256i lowFirst = table256(t.lowFirstDigit);
    const __m256i lowSecond = table256(t.lowSecondDigit);
    const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load256(bytes + i);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibbleMask);
        const __m256i lo = _mm256_and_si256(x, nibbleMask);
        const __m256i h1 = _mm256_shuffle_epi8(highFirst, hi);
        const __m256i h2 = _mm256_shuffle_epi8(highSecond, hi);
        const __m256i l1 = _mm256_shuffle_epi8(lowFirst, lo);
        const __m256i l2 = _mm256_shuffle_epi8(lowSecond, lo);
        const __m256i highPairsA = _mm256_unpacklo_epi8(h1, h2); // bytes 0-7 and 16-23
        const __m256i highPairsB = _mm256_unpackhi_epi8(h1, h2); // bytes 8-15 and 24-31
        const __m256i lowPairsA = _mm256_unpacklo_epi8(l1, l2);
        const __m256i lowPairsB = _mm256_unpackhi_epi8(l1, l2);
        const __m256i q0 = _mm256_unpacklo_epi16(highPairsA, lowPairsA); // bytes 0-3 and 16-19
        const __m256i q1 = _mm256_unpackhi_epi16(highPairsA, lowPairsA); // bytes 4-7 and 20-23
        const __m256i q2 = _mm256_unpacklo_epi16(highPairsB, lowPairsB); // bytes 8-11 and 24-27
        const __m256i q3 = _mm256_unpackhi_epi16(highPairsB, lowPairsB); // bytes 12-15 and 28-31
        char* o = out + 4 * i;
        store256(o, _mm256_permute2x128_si256(q0, q1, 0x20));
        store256(o + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
        store256(o + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
        store256(o + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    encodeDigitsSsse3(bytes + i, n - i, out + 4 * i);
}

constexpr textkernels::Kernels Ssse3Kernels{letterPairsSsse3, digitQuadsSsse3, encodeLettersSsse3,
                                            encodeDigitsSsse3};
constexpr textkernels::Kernels Avx2Kernels{letterPairsAvx2, digitQuadsAvx2, encodeLettersAvx2,
                                           encodeDigitsAvx2};

#endif // ORV_TEXT_X86

const textkernels::Kernels& chooseBest()
{
    if (textkernels::available(textkernels::Isa::Avx2))
        return textkernels::kernels(textkernels::Isa::Avx2);
    if (textkernels::available(textkernels::Isa::Ssse3))
        return textkernels::kernels(textkernels::Isa::Ssse3);
    return PortableKernels;
}

} // namespace

namespace textkernels {

bool available(Isa isa)
{
    switch (isa) {
    case Isa::Portable:
        return true;
#ifdef ORV_TEXT_X86
    case Isa::Ssse3:
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
    case Isa::Avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("avx2");
#else
    case Isa::Ssse3:
    case Isa::Avx2:
        return false;
#endif
    }
    return false;
}

const Kernels& kernels(Isa isa)
{
#ifdef ORV_TEXT_X86
    if (isa == Isa::Ssse3)
        return Ssse3Kernels;
    if (isa == Isa::Avx2)
        return Avx2Kernels;
#endif
    (void)isa;
    return PortableKernels;
}

const Kernels& best()
{
    static const Kernels& chosen = chooseBest();
    return chosen;
}

} // namespace textkernels

void encodeLetters(const std::uint8_t* bytes, std::size_t n, char* out)
{
    textkernels::best().encodeLetters(bytes, n, out);
}

void encodeDigits(const std::uint8_t* bytes, std::size_t n, char* out)
{
    textkernels::best().encodeDigits(bytes, n, out);
}

void LetterReader::step(char c, std::uint8_t* out, std::size_t& produced)
{
    const Lookups& t = lookups();
    const auto index = static_cast<std::uint8_t>(c);
    if (!m_low) {
        const std::int8_t v = t.highLetter[index];
        if (v >= 0) {
            m_high = static_cast<std::uint8_t>(v);
            m_low = true;
        }
    } else {
        const std::int8_t v = t.lowLetter[index];
        if (v >= 0) {
            out[produced++] = static_cast<std::uint8_t>(m_high * 16 + v);
            m_high = 0;
            m_low = false;
        }
    }
}

std::size_t LetterReader::readExact(const char* chars, std::size_t count, std::uint8_t* out)
{
    std::size_t produced = 0;
    for (std::size_t i = 0; i < count; ++i)
        step(chars[i], out, produced);
    return produced;
}

std::size_t LetterReader::read(const char* chars, std::size_t count, std::uint8_t* out)
{
    const auto letterPairs = textkernels::best().letterPairs;
    std::size_t produced = 0;
    std::size_t i = 0;
    while (i < count) {
        // In the high state a run of whole letter pairs goes through the kernel; the character
        // that ends the run goes through the state machine, and the kernel takes over again as
        // soon as the reader is back in the high state.
        if (!m_low) {
            const std::size_t decoded = letterPairs(chars + i, (count - i) / 2, out + produced);
            produced += decoded;
            i += 2 * decoded;
            if (i >= count)
                break;
        }
        step(chars[i++], out, produced);
    }
    return produced;
}

bool DigitPairReader::step(char a, char b, std::uint8_t* out, std::size_t& produced)
{
    if (!isDigit(a) || !isDigit(b))
        return false;
    const Lookups& t = lookups();
    const std::size_t index = Lookups::pairIndex(a, b);
    const std::int8_t v = m_low ? t.lowPair[index] : t.highPair[index];
    if (v < 0)
        return false;
    if (!m_low) {
        m_high = static_cast<std::uint8_t>(v);
        m_low = true;
    } else {
        out[produced++] = static_cast<std::uint8_t>(m_high * 16 + v);
        m_high = 0;
        m_low = false;
    }
    return true;
}

std::size_t DigitPairReader::readExact(const char* digits, std::size_t count, std::size_t steps,
                                       std::uint8_t* out)
{
    std::size_t produced = 0;
    // The position moves only on a match: a pair that matches nothing is looked at again by
    // every remaining step, so the reader stops there.
    for (std::size_t position = 0, taken = 0; taken < steps && position + 1 < count; ++taken, position += 2)
        if (!step(digits[position], digits[position + 1], out, produced))
            break;
    return produced;
}

std::size_t DigitPairReader::read(const char* digits, std::size_t count, std::size_t steps, std::uint8_t* out)
{
    const auto digitQuads = textkernels::best().digitQuads;
    std::size_t produced = 0;
    std::size_t position = 0;
    std::size_t taken = 0;
    while (taken < steps && position + 1 < count) {
        // In the high state whole quads go through the kernel, two steps each; what ends the
        // run (a pair that matches nothing, the last steps or characters) goes through the
        // state machine.
        if (!m_low) {
            const std::size_t quads = std::min((steps - taken) / 2, (count - position) / 4);
            const std::size_t decoded = digitQuads(digits + position, quads, out + produced);
            produced += decoded;
            position += 4 * decoded;
            taken += 2 * decoded;
            if (taken >= steps || position + 1 >= count)
                break;
        }
        if (!step(digits[position], digits[position + 1], out, produced))
            break;
        position += 2;
        ++taken;
    }
    return produced;
}

} // namespace orv::engine
