// Engine speed: the transform at every strength against a plain memcpy of the same bytes from a
// buffer far larger than the caches, the key schedule against a memcpy of its final digit
// string, and the letters and digits encoders and readers (each kernel set, and the exact reader
// they must match). Each pair runs in the same process, so the printed ratios compare like with
// like.

#include "bench/CyrillicCode.h"
#include "engine/KeySchedule.h"
#include "engine/TextForms.h"
#include "engine/Transform.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <algorithm>
#include <vector>

using namespace orv::engine;
using orv::bench::cyrillicCode;

namespace {

constexpr std::size_t BigBuffer = 256U << 20U; // 256 MiB: main memory, not cache
constexpr std::int32_t Chunk = 12288;

const KeyStream& shortKey()
{
    static const KeyStream key = *buildKeyStream(u"a benchmark code of ordinary length");
    return key;
}

std::vector<std::uint8_t>& source()
{
    static std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(BigBuffer);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint8_t>(i * 131U);
        return v;
    }();
    return data;
}

void BM_Memcpy(benchmark::State& state)
{
    auto& src = source();
    std::vector<std::uint8_t> dst(BigBuffer);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), BigBuffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(BigBuffer));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Transforms the big buffer in place, full chunk after full chunk, as a file's data loop does.
void BM_TransformChunks(benchmark::State& state)
{
    const auto level = static_cast<std::int32_t>(state.range(0));
    auto& data = source();
    const KeyStream& key = shortKey();
    const StrengthPair pair = strengthPair(level);
    for (auto _ : state) {
        KeyCursor cursor = seedKeyPosition(key);
        for (std::size_t off = 0; off + Chunk <= data.size(); off += Chunk)
            transformChunk(key, cursor, data.data() + off, Chunk, pair);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(BigBuffer));
}
BENCHMARK(BM_TransformChunks)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_KeySchedule30(benchmark::State& state)
{
    const std::u16string code = u"thirty characters of code text";
    for (auto _ : state)
        benchmark::DoNotOptimize(buildKeyStream(code));
}
BENCHMARK(BM_KeySchedule30)->Unit(benchmark::kMillisecond);

void BM_KeyScheduleCyrillic1200000(benchmark::State& state)
{
    const std::u16string code = cyrillicCode();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildKeyStream(code));
}
BENCHMARK(BM_KeyScheduleCyrillic1200000)->Unit(benchmark::kMillisecond);

void BM_MemcpyFinalDigitsCyrillic(benchmark::State& state)
{
    const std::size_t digits = buildKeyStream(cyrillicCode())->KeyDigits.size();
    std::vector<std::uint8_t> src(digits, 3);
    std::vector<std::uint8_t> dst(digits);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), digits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(digits));
}
BENCHMARK(BM_MemcpyFinalDigitsCyrillic)->Unit(benchmark::kMicrosecond);

// The text forms work one chunk at a time on buffers that stay in the caches: these run over
// 16 chunks' worth of bytes, letters and digits, a chunk at a time.
constexpr std::size_t TextBytes = 16 * static_cast<std::size_t>(Chunk);

struct TextSamples {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(TextBytes);
    std::vector<char> letters = std::vector<char>(2 * TextBytes);
    std::vector<char> digits = std::vector<char>(4 * TextBytes);

    TextSamples()
    {
        std::uint32_t x = 12345;
        for (auto& b : bytes) {
            x = x * 1103515245U + 12345U;
            b = static_cast<std::uint8_t>(x >> 24U);
        }
        encodeLetters(bytes.data(), bytes.size(), letters.data());
        encodeDigits(bytes.data(), bytes.size(), digits.data());
    }
};

const TextSamples& textSamples()
{
    static const TextSamples samples;
    return samples;
}

const std::array<textkernels::Isa, 3> Isas = {textkernels::Isa::Portable, textkernels::Isa::Ssse3,
                                              textkernels::Isa::Avx2};
const std::array<const char*, 3> IsaNames = {"portable", "ssse3", "avx2"};

// Picks the kernel set of the benchmark's argument; false (and the benchmark skipped) when this
// processor cannot run it.
const textkernels::Kernels* kernelsFor(benchmark::State& state)
{
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(IsaNames[index]);
    if (!textkernels::available(Isas[index])) {
        state.SkipWithError("not supported by this processor");
        return nullptr;
    }
    return &textkernels::kernels(Isas[index]);
}

void BM_EncodeLetters(benchmark::State& state)
{
    const textkernels::Kernels* k = kernelsFor(state);
    if (k == nullptr)
        return;
    const TextSamples& s = textSamples();
    std::vector<char> out(2 * static_cast<std::size_t>(Chunk));
    for (auto _ : state) {
        for (std::size_t off = 0; off < TextBytes; off += Chunk)
            k->encodeLetters(s.bytes.data() + off, Chunk, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TextBytes));
}
BENCHMARK(BM_EncodeLetters)->DenseRange(0, 2);

void BM_EncodeDigits(benchmark::State& state)
{
    const textkernels::Kernels* k = kernelsFor(state);
    if (k == nullptr)
        return;
    const TextSamples& s = textSamples();
    std::vector<char> out(4 * static_cast<std::size_t>(Chunk));
    for (auto _ : state) {
        for (std::size_t off = 0; off < TextBytes; off += Chunk)
            k->encodeDigits(s.bytes.data() + off, Chunk, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TextBytes));
}
BENCHMARK(BM_EncodeDigits)->DenseRange(0, 2);

// The readers' common path: each kernel set over whole chunks of well-formed letters or digits.
// Bytes processed are the bytes produced, so the figures compare with the encoders'.
void BM_LetterKernel(benchmark::State& state)
{
    const textkernels::Kernels* k = kernelsFor(state);
    if (k == nullptr)
        return;
    const TextSamples& s = textSamples();
    std::vector<std::uint8_t> out(Chunk);
    for (auto _ : state) {
        for (std::size_t off = 0; off < TextBytes; off += Chunk)
            benchmark::DoNotOptimize(k->letterPairs(s.letters.data() + 2 * off, Chunk, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TextBytes));
}
BENCHMARK(BM_LetterKernel)->DenseRange(0, 2);

void BM_DigitKernel(benchmark::State& state)
{
    const textkernels::Kernels* k = kernelsFor(state);
    if (k == nullptr)
        return;
    const TextSamples& s = textSamples();
    std::vector<std::uint8_t> out(Chunk);
    for (auto _ : state) {
        for (std::size_t off = 0; off < TextBytes; off += Chunk)
            benchmark::DoNotOptimize(k->digitQuads(s.digits.data() + 4 * off, Chunk, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TextBytes));
}
BENCHMARK(BM_DigitKernel)->DenseRange(0, 2);

// The readers as the data loop calls them (the best kernels with the state machine around them)
// against the exact one-step reader, on well-formed text and on text with one foreign character
// in every 64, which sends every run back through the state machine.
std::vector<char> withForeignCharacters(const std::vector<char>& text)
{
    std::vector<char> damaged;
    damaged.reserve(text.size() + text.size() / 63 + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % 63 == 62)
            damaged.push_back('\n');
        damaged.push_back(text[i]);
    }
    return damaged;
}

void BM_ReadLetters(benchmark::State& state)
{
    const bool exact = state.range(0) == 1;
    const bool damaged = state.range(1) == 1;
    state.SetLabel(std::string(exact ? "exact" : "fast") + (damaged ? ", damaged" : ""));
    const std::vector<char> text =
        damaged ? withForeignCharacters(textSamples().letters) : textSamples().letters;
    const std::size_t chunkChars = 2 * static_cast<std::size_t>(Chunk);
    std::vector<std::uint8_t> out(Chunk);
    for (auto _ : state) {
        LetterReader reader;
        for (std::size_t off = 0; off + chunkChars <= text.size(); off += chunkChars)
            benchmark::DoNotOptimize(exact ? reader.readExact(text.data() + off, chunkChars, out.data())
                                           : reader.read(text.data() + off, chunkChars, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TextBytes));
}
BENCHMARK(BM_ReadLetters)->ArgsProduct({{0, 1}, {0, 1}});

void BM_ReadDigits(benchmark::State& state)
{
    const bool exact = state.range(0) == 1;
    state.SetLabel(exact ? "exact" : "fast");
    const std::vector<char>& text = textSamples().digits;
    const std::size_t chunkChars = 4 * static_cast<std::size_t>(Chunk);
    std::vector<std::uint8_t> out(Chunk);
    for (auto _ : state) {
        DigitPairReader reader;
        for (std::size_t off = 0; off + chunkChars <= text.size(); off += chunkChars)
            benchmark::DoNotOptimize(
                exact ? reader.readExact(text.data() + off, chunkChars, chunkChars / 2, out.data())
                      : reader.read(text.data() + off, chunkChars, chunkChars / 2, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TextBytes));
}
BENCHMARK(BM_ReadDigits)->DenseRange(0, 1);

// Prints the ratios the project holds itself to, measured once more in this run.
double secondsOf(const std::function<void()>& work, int repeats)
{
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void printRatios()
{
    auto& data = source();
    std::vector<std::uint8_t> dst(BigBuffer);
    const double copy = secondsOf(
        [&] {
            std::memcpy(dst.data(), data.data(), BigBuffer);
            benchmark::ClobberMemory();
        },
        5);
    std::printf("\nmemcpy 256 MiB: %.2f GB/s\n", static_cast<double>(BigBuffer) / copy / 1e9);
    for (std::int32_t level = 0; level <= 5; ++level) {
        const double t = secondsOf(
            [&] {
                KeyCursor cursor = seedKeyPosition(shortKey());
                for (std::size_t off = 0; off + Chunk <= data.size(); off += Chunk)
                    transformChunk(shortKey(), cursor, data.data() + off, Chunk, strengthPair(level));
                benchmark::ClobberMemory();
            },
            3);
        std::printf("transform strength %d: %.2f GB/s, %.2f x memcpy time\n", level,
                    static_cast<double>(BigBuffer) / t / 1e9, t / copy);
    }
    const std::u16string code = cyrillicCode();
    std::size_t digits = 0;
    const double schedule = secondsOf([&] { digits = buildKeyStream(code)->KeyDigits.size(); }, 3);
    std::vector<std::uint8_t> a(digits, 1);
    std::vector<std::uint8_t> b(digits);
    const double digitCopy = secondsOf(
        [&] {
            std::memcpy(b.data(), a.data(), digits);
            benchmark::ClobberMemory();
        },
        20);
    // The key schedule writes its digit string into memory it has just allocated, so its copy
    // is also timed into a fresh buffer (page faults included), beside the warm copy above.
    const double freshCopy = secondsOf(
        [&] {
            std::vector<std::uint8_t> fresh(digits);
            std::memcpy(fresh.data(), a.data(), digits);
            benchmark::DoNotOptimize(fresh.data());
        },
        20);
    std::printf("key schedule, 1,200,000 Cyrillic characters: %.1f ms, %.1f x a warm memcpy of its %zu digits"
                " (%.2f ms), %.1f x a memcpy into a fresh buffer (%.2f ms)\n",
                schedule * 1e3, schedule / digitCopy, digits, digitCopy * 1e3, schedule / freshCopy,
                freshCopy * 1e3);
    const double small =
        secondsOf([] { benchmark::DoNotOptimize(buildKeyStream(u"thirty characters of code text")); }, 5);
    std::printf("key schedule, 30 characters: %.2f ms\n", small * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
