#pragma once
// The letters and digits forms of a ciphered file: the encoders that turn bytes into two letters
// or four digits each, and the two readers that turn them back. The readers run vector lookups
// over runs of well-formed characters and the exact one-step state machine everywhere else; the
// exact machine alone is kept as `readExact`, the reference the fast path must always match.

#include <cstddef>
#include <cstdint>

namespace orv::engine {

// n bytes -> 2n letters / 4n digits.
void encodeLetters(const std::uint8_t* bytes, std::size_t n, char* out);
void encodeDigits(const std::uint8_t* bytes, std::size_t n, char* out);

// The letters reader: two states, characters outside the alphabets skipped; its state carries
// over from call to call. Returns the number of bytes produced, at most (count + 1) / 2.
class LetterReader {
public:
    std::size_t read(const char* chars, std::size_t count, std::uint8_t* out);
    // The same reader one character at a time.
    std::size_t readExact(const char* chars, std::size_t count, std::uint8_t* out);

    bool operator==(const LetterReader&) const = default;

private:
    void step(char c, std::uint8_t* out, std::size_t& produced);

    bool m_low = false;
    std::uint8_t m_high = 0;
};

// The digits reader: pairs compared at a position that restarts with every call; a pair that
// matches nothing stalls it for the rest of the call. At most `steps` pair lookups are made.
class DigitPairReader {
public:
    std::size_t read(const char* digits, std::size_t count, std::size_t steps, std::uint8_t* out);
    // The same reader one pair at a time.
    std::size_t readExact(const char* digits, std::size_t count, std::size_t steps, std::uint8_t* out);

    bool operator==(const DigitPairReader&) const = default;

private:
    // One pair lookup; false when the pair matches nothing (the reader stalls).
    bool step(char a, char b, std::uint8_t* out, std::size_t& produced);

    bool m_low = false;
    std::uint8_t m_high = 0;
};

// The inner loops behind the encoders and readers, one set per instruction set. The readers and
// encoders use the best set the processor offers; each set is reachable here so that tests and
// benchmarks can hold every one against the portable set.
namespace textkernels {

enum class Isa { Portable, Ssse3, Avx2 };

struct Kernels {
    // Decodes the leading run of whole (high letter, low letter) pairs among `pairs` pairs;
    // stops at the first pair that is not one. Writes and returns the number of bytes decoded.
    std::size_t (*letterPairs)(const char* chars, std::size_t pairs, std::uint8_t* out);
    // The same for (high digit pair, low digit pair) quads.
    std::size_t (*digitQuads)(const char* digits, std::size_t quads, std::uint8_t* out);
    void (*encodeLetters)(const std::uint8_t* bytes, std::size_t n, char* out);
    void (*encodeDigits)(const std::uint8_t* bytes, std::size_t n, char* out);
};

// Whether this build and this processor can run `isa`'s kernels.
bool available(Isa isa);
// The kernels of `isa`; only valid when available(isa).
const Kernels& kernels(Isa isa);
// The kernels the readers and encoders use.
const Kernels& best();

} // namespace textkernels

} // namespace orv::engine
