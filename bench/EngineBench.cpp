// Engine speed: the transform at every strength against a plain memcpy of the same bytes from a
// buffer far larger than the caches, and the key schedule against a memcpy of its final digit
// string. Each pair runs in the same process, so the printed ratios compare like with like.

#include "bench/CyrillicCode.h"
#include "engine/KeySchedule.h"
#include "engine/Transform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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
