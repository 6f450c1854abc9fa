// The key schedule: code string, block string, reordering, folds, digits, mixing rounds, and
// the doubled blocks of the key stream.

#include "engine/KeySchedule.h"

#include "engine/Constants.h"

#include <algorithm>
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

// Three folds of x after a rotation to the right by k (0 <= k <= n): position q of the rotated
// string holds x[(q + n - k) mod n].
template <typename T>
void tripleFoldRotated(const std::vector<T>& x, std::size_t k, std::vector<T>& out)
{
    const std::size_t n = x.size();
    out.resize(n);
    const std::size_t shift = (n - (k % n)) % n;
    for (std::size_t p = 0; p < n; ++p) {
        std::size_t q = tripleFoldSource(p, n) + shift;
        if (q >= n)
            q -= n;
        out[p] = x[q];
    }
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

std::int64_t mixOffset(const std::vector<std::uint8_t>& digits)
{
    const auto length = static_cast<std::int64_t>(digits.size());
    const std::int32_t width = mixChunkWidth(length);
    const std::int64_t chunks = length / width;
    const std::int64_t rest = length % width;
    const std::uint8_t* d = digits.data();
    std::int64_t k = 0;
    // Chunks from the end towards the start; each read in its own order as a decimal number.
    std::int64_t end = length;
    for (std::int64_t c = 0; c < chunks; ++c) {
        std::int64_t value = 0;
        for (std::int64_t i = end - width; i < end; ++i)
            value = value * 10 + d[i];
        end -= width;
        k += value;
        if (k > length)
            k -= length;
    }
    if (rest != 0) {
        std::int64_t value = 0;
        for (std::int64_t i = 0; i < rest; ++i)
            value = value * 10 + d[i];
        k += value;
        if (k > length)
            k -= length;
    }
    return k;
}

std::int64_t mixRound(std::vector<std::uint8_t>& digits)
{
    const std::int64_t k = mixOffset(digits);
    std::vector<std::uint8_t> out;
    tripleFoldRotated(digits, static_cast<std::size_t>(k), out);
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
    std::vector<std::uint8_t> digits;
    digits.reserve(blocks.size() * 8);
    std::size_t ordering = 0; // 0-based: ordering number 1 for the very first byte
    auto addByte = [&](std::uint8_t byte) {
        const BitOrdering& order = BitOrderings[ordering];
        for (std::size_t i = 0; i < 8; ++i)
            if (byte & (1U << order.bit[i]))
                digits.push_back(order.digit[i]);
        ordering = ordering == 8 ? 0 : ordering + 1;
    };
    for (char16_t ch : blocks) {
        addByte(static_cast<std::uint8_t>(ch & 0xFFU));
        addByte(static_cast<std::uint8_t>(ch >> 8U));
    }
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

std::optional<KeyStream> buildKeyStream(std::u16string_view text)
{
    // 1. The code string. A code of U+0000 characters only has no set bit and so no digit: it
    // is no code either.
    const std::u16string code = schedule::codeString(text);
    if (code.empty() || std::all_of(code.begin(), code.end(), [](char16_t c) { return c == 0; }))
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
        std::u16string folded(blocks.size(), u'\0');
        const std::size_t n = blocks.size();
        for (std::size_t p = 0; p < n; ++p)
            folded[p] = blocks[tripleFoldSource(p, n)];
        blocks.swap(folded);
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
        tripleFoldRotated(digits, 0, out);
        digits.swap(out);
        for (int round = 0; round < 10; ++round) {
            const std::int64_t k = schedule::mixOffset(digits);
            tripleFoldRotated(digits, static_cast<std::size_t>(k), out);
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
