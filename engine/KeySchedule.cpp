// The key schedule: code string, block string, reordering, folds, digits, mixing rounds, and
// the doubled blocks of the key stream.

#include "engine/KeySchedule.h"

#include "engine/Constants.h"
#include "engine/SecretMemory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orv::engine {

namespace {

constexpr std::size_t BlockChars = 113;
constexpr std::size_t MinimumBlocks = 70;
constexpr std::size_t MinimumCodeChars = 30;

// Source index of output position p after three folds of a sequence of length n. One fold
// takes out[p] from x[n-1-p/2] for even p and from x[p/2] for odd p.
inline std::size_t foldSource(std::size_t p, std::size_t n)
{
    return (p & 1U) ? (p >> 1U) : (n - 1 - (p >> 1U));
}

inline std::size_t tripleFoldSource(std::size_t p, std::size_t n)
{
    return foldSource(foldSource(foldSource(p, n), n), n);
}

#if defined(__GNUC__) && !defined(__clang__)
#define ORV_BYTE_SHUFFLES 1
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

// Writes rows r..r+15 of eight runs (run c starts at src[c] and moves by step[c], +1 or -1):
// out[8 x row + c] = run c's byte of that row.
__attribute__((always_inline)) inline void interleaveSixteenRows(const std::uint8_t* const src[8],
                                                                 const std::ptrdiff_t step[8],
                                                                 std::ptrdiff_t r, std::uint8_t* out)
{
    Bytes16 v[8];
    for (std::size_t c = 0; c < 8; ++c) {
        if (step[c] > 0) {
            std::memcpy(&v[c], src[c] + r, 16);
        } else {
            Bytes16 backwards;
            std::memcpy(&backwards, src[c] - r - 15, 16);
            v[c] =
                __builtin_shuffle(backwards, Bytes16{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
        }
    }
    // Bytes of run pairs, then pairs of pairs, then the two halves of each row.
    const Bytes16 lowBytes{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    const Bytes16 highBytes{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    const Bytes16 lowPairs{0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23};
    const Bytes16 highPairs{8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31};
    const Bytes16 lowQuads{0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23};
    const Bytes16 highQuads{8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31};
    Bytes16 b[8]; // b[2k]: rows 0-7 of runs 2k, 2k+1 interleaved; b[2k+1]: rows 8-15
    for (std::size_t k = 0; k < 4; ++k) {
        b[2 * k] = __builtin_shuffle(v[2 * k], v[2 * k + 1], lowBytes);
        b[2 * k + 1] = __builtin_shuffle(v[2 * k], v[2 * k + 1], highBytes);
    }
    Bytes16 q[8]; // runs 0-3 and 4-7, rows 0-3, 4-7, 8-11, 12-15
    for (std::size_t h = 0; h < 2; ++h) {
        // h = 0: rows 0-7; h = 1: rows 8-15.
        q[4 * h + 0] = __builtin_shuffle(b[0 + h], b[2 + h], lowPairs);  // runs 0-3, rows 0-3 (+8h)
        q[4 * h + 1] = __builtin_shuffle(b[0 + h], b[2 + h], highPairs); // runs 0-3, rows 4-7
        q[4 * h + 2] = __builtin_shuffle(b[4 + h], b[6 + h], lowPairs);  // runs 4-7, rows 0-3
        q[4 * h + 3] = __builtin_shuffle(b[4 + h], b[6 + h], highPairs); // runs 4-7, rows 4-7
    }
    for (std::size_t g = 0; g < 4; ++g) {
        // g: rows 4g .. 4g+3, from q of runs 0-3 and runs 4-7 of the same rows.
        const Bytes16& front = q[(g / 2) * 4 + (g % 2)];
        const Bytes16& back = q[(g / 2) * 4 + 2 + (g % 2)];
        const Bytes16 first = __builtin_shuffle(front, back, lowQuads);   // rows 4g, 4g+1
        const Bytes16 second = __builtin_shuffle(front, back, highQuads); // rows 4g+2, 4g+3
        std::memcpy(out + 32 * g, &first, 16);
        std::memcpy(out + 32 * g + 16, &second, 16);
    }
}

#endif

// Three folds of x after a rotation to the right by k (0 <= k <= n): position q of the rotated
// string holds x[(q + n - k) mod n]. Three folds send the positions of each residue class
// modulo 8 to a run of consecutive source positions (forwards or backwards), so the output is
// written in order while eight source runs are read, each wrapping around at most once.
template <typename T>
__attribute__((always_inline)) inline void tripleFoldRotated(const std::vector<T>& x, std::size_t k,
                                                             std::vector<T>& out)
{
    const std::size_t n = x.size();
    out.resize(n);
    const std::size_t shift = (n - (k % n)) % n;
    auto sourceOf = [n, shift](std::size_t p) {
        std::size_t q = tripleFoldSource(p, n) + shift;
        return q >= n ? q - n : q;
    };
    std::size_t p = 0;
    if (n >= 64) {
        const auto size = static_cast<std::ptrdiff_t>(n);
        std::ptrdiff_t index[8];
        std::ptrdiff_t step[8];
        for (std::size_t c = 0; c < 8; ++c) {
            index[c] = static_cast<std::ptrdiff_t>(sourceOf(c));
            const auto next = static_cast<std::ptrdiff_t>(tripleFoldSource(c + 8, n));
            step[c] = next - static_cast<std::ptrdiff_t>(tripleFoldSource(c, n));
        }
        const T* in = x.data();
        T* o = out.data();
        while (p + 8 <= n) {
            // Rows of eight that can be copied before any of the runs wraps around.
            std::ptrdiff_t rows = static_cast<std::ptrdiff_t>((n - p) / 8);
            for (std::size_t c = 0; c < 8; ++c)
                rows = std::min(rows, step[c] > 0 ? size - index[c] : index[c] + 1);
            const T *s0 = in + index[0], *s1 = in + index[1], *s2 = in + index[2], *s3 = in + index[3];
            const T *s4 = in + index[4], *s5 = in + index[5], *s6 = in + index[6], *s7 = in + index[7];
            const std::ptrdiff_t t0 = step[0], t1 = step[1], t2 = step[2], t3 = step[3];
            const std::ptrdiff_t t4 = step[4], t5 = step[5], t6 = step[6], t7 = step[7];
            T* row = o + p;
            std::ptrdiff_t r = 0;
#ifdef ORV_BYTE_SHUFFLES
            if constexpr (sizeof(T) == 1) {
                // Sixteen rows at a time: each run's sixteen bytes are loaded at once (reversed
                // for a backward run) and the eight runs are interleaved with byte shuffles.
                const std::ptrdiff_t ts[8] = {t0, t1, t2, t3, t4, t5, t6, t7};
                const T* ss[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
                for (; r + 16 <= rows; r += 16, row += 128)
                    interleaveSixteenRows(ss, ts, r, reinterpret_cast<std::uint8_t*>(row));
            }
#endif
            for (; r < rows; ++r, row += 8) {
                const std::ptrdiff_t a0 = r * t0, a1 = r * t1, a2 = r * t2, a3 = r * t3;
                const std::ptrdiff_t a4 = r * t4, a5 = r * t5, a6 = r * t6, a7 = r * t7;
                row[0] = s0[a0];
                row[1] = s1[a1];
                row[2] = s2[a2];
                row[3] = s3[a3];
                row[4] = s4[a4];
                row[5] = s5[a5];
                row[6] = s6[a6];
                row[7] = s7[a7];
            }
            p += static_cast<std::size_t>(rows) * 8;
            for (std::size_t c = 0; c < 8; ++c) {
                index[c] += step[c] * rows;
                if (index[c] == size)
                    index[c] = 0;
                else if (index[c] < 0)
                    index[c] = size - 1;
            }
        }
    }
    for (; p < n; ++p)
        out[p] = x[sourceOf(p)];
}

// The digit string's folds, built for AVX2 and the baseline (the byte shuffles need the
// former to be fast); the loader picks one at start. Under ThreadSanitizer only the baseline is
// built: the loader runs the picker before the sanitizer's runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void tripleFoldDigits(const std::vector<std::uint8_t>& x, std::size_t k, std::vector<std::uint8_t>& out)
{
    tripleFoldRotated(x, k, out);
}

} // namespace

namespace schedule {

template <typename T> std::vector<T> fold(const std::vector<T>& x)
{
    const std::size_t n = x.size();
    std::vector<T> out(n);
    for (std::size_t p = 0; p < n; ++p)
        out[p] = x[foldSource(p, n)];
    return out;
}
template std::vector<std::uint8_t> fold(const std::vector<std::uint8_t>&);
template std::vector<char16_t> fold(const std::vector<char16_t>&);

std::int32_t mixChunkWidth(std::int64_t length)
{
    std::int32_t decimalDigits = 0;
    for (std::int64_t v = length; v > 0; v /= 10)
        ++decimalDigits;
    return decimalDigits - 2;
}

namespace {

// Sums the digits at each place of every chunk of Width digits in [chunk, end).
template <std::size_t Width>
void columnSums(const std::uint8_t* chunk, const std::uint8_t* end, std::int64_t* column)
{
    std::int64_t acc[Width] = {};
    for (; chunk < end; chunk += Width) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Width; ++i)
            acc[i] += chunk[i];
    }
    for (std::size_t i = 0; i < Width; ++i)
        column[i] = acc[i];
}

} // namespace

std::int64_t mixOffset(const std::vector<std::uint8_t>& digits)
{
    // Chunks are read from the end of the string, each as a decimal number, and added to K with
    // one subtraction of L whenever K passes L. A chunk is always below L (it has two digits
    // fewer), so K stays in 0..L, is congruent to the plain sum S modulo L, and is 0 only while S
    // is: K = 0 when S = 0, else (S - 1) mod L + 1. S is summed by digit place: the digits at the
    // same place in every chunk are added first and weighted once.
    const auto length = static_cast<std::int64_t>(digits.size());
    const std::int32_t width = mixChunkWidth(length);
    const std::int64_t rest = length % width;
    const std::uint8_t* d = digits.data();
    std::int64_t column[32] = {};
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < rest; ++i) // digits 1..r read as one more number
        sum = sum * 10 + d[i];
    const std::uint8_t* chunk = d + rest;
    const std::uint8_t* end = d + length;
    switch (width) {
    case 3:
        columnSums<3>(chunk, end, column);
        break;
    case 4:
        columnSums<4>(chunk, end, column);
        break;
    case 5:
        columnSums<5>(chunk, end, column);
        break;
    case 6:
        columnSums<6>(chunk, end, column);
        break;
    case 7:
        columnSums<7>(chunk, end, column);
        break;
    default:
        for (; chunk < end; chunk += width)
            for (std::size_t i = 0; i < static_cast<std::size_t>(width); ++i)
                column[i] += chunk[i];
    }
    std::int64_t weight = 1;
    for (std::int32_t i = width - 1; i >= 0; --i, weight *= 10)
        sum += column[i] * weight;
    return sum == 0 ? 0 : (sum - 1) % length + 1;
}

std::int64_t mixRound(std::vector<std::uint8_t>& digits)
{
    const std::int64_t k = mixOffset(digits);
    std::vector<std::uint8_t> out;
    tripleFoldDigits(digits, static_cast<std::size_t>(k), out);
    digits.swap(out);
    return k;
}

std::u16string codeString(std::u16string_view text)
{
    std::u16string stripped;
    stripped.reserve(text.size());
    for (char16_t ch : text)
        if (ch != u' ' && ch != u'\r' && ch != u'\n')
            stripped.push_back(ch);
    const std::size_t s = stripped.size();
    if (s == 0 || s >= MinimumCodeChars)
        return stripped;
    const std::size_t times = (MinimumCodeChars + s - 1) / s;
    std::u16string code;
    code.reserve(s * times);
    for (std::size_t i = 0; i < times; ++i)
        code += stripped;
    return code;
}

std::u16string blockString(const std::u16string& code)
{
    const std::size_t c = code.size();
    const std::size_t minimum = MinimumBlocks * BlockChars;
    std::u16string blocks;
    if (c < minimum) {
        blocks.reserve(minimum);
        while (blocks.size() < minimum)
            blocks.append(code, 0, std::min(code.size(), minimum - blocks.size()));
    } else if (c % BlockChars == 0) {
        blocks = code;
    } else {
        blocks = code;
        blocks.append(code, 0, BlockChars - c % BlockChars);
    }
    return blocks;
}

std::vector<std::uint8_t> digitsFromBlocks(const std::u16string& blocks)
{
    // For every ordering and byte value: the digits of its set bits, in the ordering's order.
    struct ByteDigits {
        std::array<std::uint8_t, 8> digit{};
        std::uint8_t count = 0;
    };
    static const auto table = [] {
        std::array<std::array<ByteDigits, 256>, 9> t{};
        for (std::size_t o = 0; o < 9; ++o)
            for (std::size_t byte = 0; byte < 256; ++byte)
                for (std::size_t i = 0; i < 8; ++i)
                    if (byte & (1U << BitOrderings[o].bit[i]))
                        t[o][byte].digit[t[o][byte].count++] = BitOrderings[o].digit[i];
        return t;
    }();
    std::vector<std::uint8_t> digits(blocks.size() * 16 + 8);
    std::uint8_t* out = digits.data();
    std::size_t ordering = 0; // the ordering numbered 1 takes the very first byte
    auto addByte = [&](std::uint8_t byte) {
        const ByteDigits& entry = table[ordering][byte];
        std::memcpy(out, entry.digit.data(), 8);
        out += entry.count;
        ordering = ordering == 8 ? 0 : ordering + 1;
    };
    for (char16_t ch : blocks) {
        addByte(static_cast<std::uint8_t>(ch & 0xFFU));
        addByte(static_cast<std::uint8_t>(ch >> 8U));
    }
    digits.resize(static_cast<std::size_t>(out - digits.data()));
    return digits;
}

} // namespace schedule

KeyStream KeyStream::fromDigits(std::vector<std::uint8_t> digits, std::int32_t blockCount)
{
    KeyStream key;
    key.KeyDigits = std::move(digits);
    key.KeyBlockCount = blockCount;
    key.KeyMasks.resize(key.KeyDigits.size());
    for (std::size_t i = 0; i < key.KeyDigits.size(); ++i)
        key.KeyMasks[i] = static_cast<std::uint8_t>(1U << (key.KeyDigits[i] & 7U));
    return key;
}

namespace {

void zeroAndFree(std::vector<std::uint8_t>& bytes)
{
    clearSecret(bytes);
}

} // namespace

void FullChunkTables::wipe()
{
    if (m_slots)
        for (std::vector<std::uint8_t>& table : m_slots->table)
            zeroAndFree(table);
    m_slots = std::make_unique<Slots>();
}

void KeyStream::wipe()
{
    zeroAndFree(KeyDigits);
    zeroAndFree(KeyMasks);
    FullChunkSweepMasks.wipe();
    KeyBlockCount = 0;
}

namespace {

// A code string of U+0000 characters only has no set bit and so no digit: it is no code either.
bool countsAsCode(const std::u16string& code)
{
    return !code.empty() && !std::all_of(code.begin(), code.end(), [](char16_t c) { return c == 0; });
}

} // namespace

bool isCode(std::u16string_view text)
{
    std::u16string code = schedule::codeString(text);
    const bool counts = countsAsCode(code);
    clearSecret(code);
    return counts;
}

std::optional<KeyStream> buildKeyStream(std::u16string_view text)
{
    // 1. The code string.
    const std::u16string code = schedule::codeString(text);
    if (!countsAsCode(code))
        return std::nullopt;

    // 3. The block string; 4. reordering inside each block.
    std::u16string blocks = schedule::blockString(code);
    {
        char16_t copy[BlockChars];
        for (std::size_t start = 0; start < blocks.size(); start += BlockChars) {
            std::memcpy(copy, blocks.data() + start, sizeof copy);
            for (std::size_t i = 0; i < BlockChars; ++i)
                blocks[start + i] = copy[BlockReorderTable[i] - 1U];
        }
    }

    // 5. Three folds of the whole block string.
    {
        std::vector<char16_t> chars(blocks.begin(), blocks.end());
        std::vector<char16_t> folded;
        tripleFoldRotated(chars, 0, folded);
        blocks.assign(folded.begin(), folded.end());
    }

    // 6. Digits from the bits; 7. at least one block of digits.
    std::vector<std::uint8_t> digits = schedule::digitsFromBlocks(blocks);
    const std::size_t h = digits.size();
    if (h < static_cast<std::size_t>(KeyBlockDigits)) {
        digits.resize(KeyBlockDigits);
        for (std::size_t q = h; q < digits.size(); ++q)
            digits[q] = digits[q - h];
    }

    // 8. Three folds; 9. ten mixing rounds (each a rotation and three folds, done in one pass).
    {
        std::vector<std::uint8_t> out;
        tripleFoldDigits(digits, 0, out);
        digits.swap(out);
        for (int round = 0; round < 10; ++round) {
            const std::int64_t k = schedule::mixOffset(digits);
            tripleFoldDigits(digits, static_cast<std::size_t>(k), out);
            digits.swap(out);
        }
    }

    // 10. Whole blocks, each written twice. A partial last block is completed with the digits
    // from the string's start. (Replacing it by a copy of the first block would make the first
    // and the last segment flip the same bits at the same offsets in every chunk after a file's
    // first, so those flips would cancel: with two blocks, everything after the first chunk
    // would be stored as it is.)
    const std::size_t length = digits.size();
    const auto blockDigits = static_cast<std::size_t>(KeyBlockDigits);
    std::size_t blockCount = length / blockDigits;
    if (const std::size_t partial = length % blockDigits; partial != 0) {
        digits.insert(digits.end(), digits.begin(),
                      digits.begin() + static_cast<std::ptrdiff_t>(blockDigits - partial));
        ++blockCount;
    }

    // 11. The key stream: blocks doubled, plus a last digit copied from 118 places before it.
    const std::size_t total = 2 * blockDigits * blockCount;
    std::vector<std::uint8_t> stream(total + 1);
    for (std::size_t b = 0; b < blockCount; ++b) {
        const std::uint8_t* block = digits.data() + b * blockDigits;
        std::memcpy(stream.data() + 2 * b * blockDigits, block, blockDigits);
        std::memcpy(stream.data() + (2 * b + 1) * blockDigits, block, blockDigits);
    }
    stream[total] = stream[total - 118];
    return KeyStream::fromDigits(std::move(stream), static_cast<std::int32_t>(blockCount));
}

} // namespace orv::engine
