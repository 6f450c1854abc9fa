// The code fingerprint's cost beside the key schedule it runs: the whole fingerprint of a short
// and of a 1.2-million-character code, and the hash of a built key stream alone.

#include "bench/CyrillicCode.h"
#include "engine/CodeFingerprint.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace orv;
using orv::bench::cyrillicCode;

namespace {

void BM_FingerprintOfCode30(benchmark::State& state)
{
    const std::u16string code = u"thirty characters of code text";
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::codeFingerprint(code));
}
BENCHMARK(BM_FingerprintOfCode30)->Unit(benchmark::kMillisecond);

void BM_FingerprintOfCodeCyrillic1200000(benchmark::State& state)
{
    const std::u16string code = cyrillicCode();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::codeFingerprint(code));
}
BENCHMARK(BM_FingerprintOfCodeCyrillic1200000)->Unit(benchmark::kMillisecond);

void BM_FingerprintHashOnlyCyrillic1200000(benchmark::State& state)
{
    const engine::KeyStream key = *engine::buildKeyStream(cyrillicCode());
    state.counters["blocks"] = key.KeyBlockCount;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::keyFingerprint(key));
}
BENCHMARK(BM_FingerprintHashOnlyCyrillic1200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
