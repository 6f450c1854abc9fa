#pragma once
// What every fuzz target shares: one real key stream built once per process, a check that
// aborts with a message (so libFuzzer records the input as a crash), and a scratch folder for
// the readers that only take a path.

#include "engine/CipherStream.h"
#include "engine/KeySchedule.h"
#include "operations/Decode.h"
#include "tests/engine/MemoryStreams.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orv::fuzz {

// The code of every seed and of every target. A real key stream: building it takes a while,
// so it is built once and kept for the whole run.
inline constexpr char16_t FuzzCode[] = u"fuzz code 7";

// The passphrase of the sealed-file seeds and target (UTF-8).
inline constexpr char FuzzPassphrase[] = "fuzz code 7";

inline const engine::KeyStream& fuzzKey()
{
    static const engine::KeyStream key = *engine::buildKeyStream(FuzzCode);
    return key;
}

[[noreturn]] inline void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: broken expectation: %s\n", file, line, what);
    std::abort();
}

#define ORV_FUZZ_CHECK(cond)                                                                                 \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::orv::fuzz::fail(#cond, __FILE__, __LINE__);                                                    \
    } while (false)

// Writes `data` to `name` in one scratch folder per process, made on first use and removed at
// exit. The folder is in memory (/dev/shm) where there is one: a disk file system flushes a file
// that is cut to nothing and written again at every close, which would cost more than the read.
class ScratchFile {
public:
    explicit ScratchFile(const char* name) : m_folder("orv-fuzz", base()), m_path(m_folder.path(name)) {}

    void write(const std::uint8_t* data, std::size_t size) const
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.good())
            fail("writing the scratch file", __FILE__, __LINE__);
    }
    const std::string& folder() const { return m_folder.path(); }
    const std::string& path() const { return m_path; }

private:
    // $ORV_FUZZ_SCRATCH, else /dev/shm where it can be written, else /tmp.
    static std::string base()
    {
        const char* chosen = std::getenv("ORV_FUZZ_SCRATCH");
        if (chosen != nullptr && *chosen != '\0')
            return chosen;
        return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    }

    test::TempFolder m_folder;
    std::string m_path;
};

// A file in memory read by the decoder "Decode" runs, recognised as `request` says; the
// deciphered bytes are kept.
struct MemoryDecode {
    ops::DecodeOutcome outcome;
    std::vector<std::uint8_t> plain;
};
inline MemoryDecode decodeInMemory(const std::vector<std::uint8_t>& file, const ops::DecodeRequest& request,
                                   engine::StrengthPair pair)
{
    test::VectorSource stream(file);
    ops::StreamInput input(stream, static_cast<std::int64_t>(file.size()));
    test::VectorSink sink;
    ops::TargetFunctions target(nullptr, [&](const ops::FoundHead&, std::int64_t) { return &sink; });
    test::CountingObserver observer;
    MemoryDecode decoded;
    decoded.outcome = ops::decodeCiphered(fuzzKey(), pair, request, input, target, observer);
    decoded.plain = std::move(sink.bytes);
    return decoded;
}

// The file with the marker area of its head (the first 10 header bytes, as bytes, letters or
// digits) replaced by one that `pair` opens: the decoder reads no data behind a marker that
// does not match, and the data is where damage must be read too.
inline std::vector<std::uint8_t> withOpeningMarker(std::vector<std::uint8_t> file, engine::Form form,
                                                   engine::StrengthPair pair)
{
    const std::string head = engine::encodeHead(form, engine::makeCipherHeader(fuzzKey(), pair, u""), 0);
    const auto perByte =
        static_cast<std::size_t>(engine::headLayout(form).headerChars) / engine::CipherHeader{}.size();
    std::memcpy(file.data(), head.data(), engine::MarkerBlock.size() * perByte);
    return file;
}

// Stored units after the head -> the bytes the data loop must write: every full chunk of units
// gives a whole chunk, the last piece at most one byte per `unitsPerByte` units, plus one when
// a damaged full chunk left half a byte (a high nibble) for the last piece to complete.
struct ExpectedOutput {
    std::size_t atLeast = 0;
    std::size_t atMost = 0;
};
inline ExpectedOutput expectedOutput(std::size_t storedUnits, std::size_t unitsPerByte)
{
    const std::size_t chunk = static_cast<std::size_t>(engine::CipherChunk);
    const std::size_t fullUnits = chunk * unitsPerByte;
    const std::size_t full = storedUnits == 0 ? 0 : (storedUnits - 1) / fullUnits;
    const std::size_t last = storedUnits - full * fullUnits;
    if (unitsPerByte == 1)
        return {full * chunk, full * chunk + last};
    const std::size_t nibbleUnits = unitsPerByte / 2; // letters or digits that hold one nibble
    const std::size_t carried = full > 0 ? 1 : 0;
    return {full * chunk, full * chunk + (last / nibbleUnits + carried) / 2};
}

} // namespace orv::fuzz
