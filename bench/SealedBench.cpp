// Sealed-file throughput in memory: sealing and opening 64 MiB with the chunk work alone (the
// sink throws the bytes away, the source is a buffer), binary and armored. Reports bytes per
// second of plaintext.

#include "sealed/Sealed.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace orv;

constexpr std::size_t PlainSize = 64u << 20;
constexpr char Code[] = "bench code";

class NullSink : public engine::ByteSink {
public:
    void write(const std::uint8_t* data, std::size_t n) override
    {
        benchmark::DoNotOptimize(data);
        written += n;
    }
    std::size_t written = 0;
};

class MemorySink : public engine::ByteSink {
public:
    void write(const std::uint8_t* data, std::size_t n) override
    {
        bytes.insert(bytes.end(), data, data + n);
    }
    std::vector<std::uint8_t> bytes;
};

class BufferSource : public engine::ByteSource {
public:
    explicit BufferSource(const std::vector<std::uint8_t>& data) : m_data(data) {}
    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        const std::size_t count = std::min(n, m_data.size() - m_pos);
        std::memcpy(buffer, m_data.data() + m_pos, count);
        m_pos += count;
        return count;
    }

private:
    const std::vector<std::uint8_t>& m_data;
    std::size_t m_pos = 0;
};

const sealed::SealingKey& benchKey()
{
    static const auto key = sealed::SealingKey::make(Code, 10);
    return *key;
}

const std::vector<std::uint8_t>& plainBytes()
{
    static const std::vector<std::uint8_t> plain = [] {
        std::vector<std::uint8_t> bytes(PlainSize);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
        return bytes;
    }();
    return plain;
}

const std::vector<std::uint8_t>& sealedBytes(sealed::Encoding encoding)
{
    static std::vector<std::uint8_t> files[2];
    std::vector<std::uint8_t>& file = files[encoding == sealed::Encoding::Binary ? 0 : 1];
    if (file.empty()) {
        MemorySink sink;
        sealed::SealWriter writer(benchKey(), encoding, sink);
        writer.write(plainBytes().data(), plainBytes().size());
        writer.finish();
        file = std::move(sink.bytes);
    }
    return file;
}

void BM_Seal(benchmark::State& state)
{
    const auto encoding = static_cast<sealed::Encoding>(state.range(0));
    // Written the way the operations write: 1 MiB at a time.
    constexpr std::size_t Piece = 1u << 20;
    const std::vector<std::uint8_t>& plain = plainBytes();
    for (auto _ : state) {
        NullSink sink;
        sealed::SealWriter writer(benchKey(), encoding, sink);
        for (std::size_t at = 0; at < plain.size(); at += Piece)
            writer.write(plain.data() + at, std::min(Piece, plain.size() - at));
        writer.finish();
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(PlainSize));
}

void BM_Open(benchmark::State& state)
{
    const auto encoding = static_cast<sealed::Encoding>(state.range(0));
    const std::vector<std::uint8_t>& file = sealedBytes(encoding);
    sealed::FileKeyCache cache; // scrypt once, not per iteration
    for (auto _ : state) {
        BufferSource source(file);
        sealed::OpenReader reader(source);
        if (reader.open(Code, &cache) != sealed::OpenError::None)
            state.SkipWithError("the file did not open");
        std::span<const std::uint8_t> chunk;
        std::size_t total = 0;
        while (reader.next(chunk) == sealed::OpenReader::Step::Chunk)
            total += chunk.size();
        if (total != PlainSize)
            state.SkipWithError("the file did not open whole");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(PlainSize));
}

BENCHMARK(BM_Seal)
    ->Arg(static_cast<int>(sealed::Encoding::Binary))
    ->Arg(static_cast<int>(sealed::Encoding::Armored))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Open)
    ->Arg(static_cast<int>(sealed::Encoding::Binary))
    ->Arg(static_cast<int>(sealed::Encoding::Armored))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
