// The code fingerprint's cost beside the key schedule it runs: the whole fingerprint of a short
// and of a 1.2-million-character code, and the hash of a built key stream alone.

#include "operations/CodeFingerprint.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace orv;

namespace {

std::u16string cyrillicCode()
{
    std::u16string code(1200000, u'\0');
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<char16_t>(0x0410 + (i * 7) % 64);
    return code;
}

void BM_FingerprintOfCode30(benchmark::State& state)
{
    const std::u16string code = u"thirty characters of code text";
    for (auto _ : state)
        benchmark::DoNotOptimize(ops::codeFingerprint(code));
}
BENCHMARK(BM_FingerprintOfCode30)->Unit(benchmark::kMillisecond);

void BM_FingerprintOfCodeCyrillic1200000(benchmark::State& state)
{
    const std::u16string code = cyrillicCode();
    for (auto _ : state)
        benchmark::DoNotOptimize(ops::codeFingerprint(code));
}
BENCHMARK(BM_FingerprintOfCodeCyrillic1200000)->Unit(benchmark::kMillisecond);

void BM_FingerprintHashOnlyCyrillic1200000(benchmark::State& state)
{
    const engine::KeyStream key = *engine::buildKeyStream(cyrillicCode());
    state.counters["blocks"] = key.KeyBlockCount;
    for (auto _ : state)
        benchmark::DoNotOptimize(ops::keyFingerprint(key));
}
BENCHMARK(BM_FingerprintHashOnlyCyrillic1200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
