#pragma once
// The data part of a ciphered file, streamed chunk by chunk: the one loop that the file and
// folder operations and the notebook all run. I/O goes through two small interfaces so the
// loop knows nothing of files; the caller's observer sees every full chunk (for the keyboard
// poll, the progress bar and letting window events through).

#include "engine/CipherFormat.h"
#include "engine/TextForms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace orv::engine {

// Reads up to n bytes; returns fewer only at the end of the stream. Errors are the
// implementation's to report (it may throw; the loop is exception-neutral).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(std::uint8_t* buffer, std::size_t n) = 0;
};

// Reads from `source` until n bytes have come or the stream has ended; returns the count.
std::size_t readFull(ByteSource& source, std::uint8_t* buffer, std::size_t n);

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const std::uint8_t* data, std::size_t n) = 0;
};

class ChunkObserver {
public:
    virtual ~ChunkObserver() = default;
    // Called before each full chunk is read; returning false stops the loop there (the chunk
    // and the last piece are then neither read nor written).
    virtual bool beforeFullChunk() { return true; }
    // Called after each full chunk has been transformed and written.
    virtual void afterFullChunk() {}
};

// `value` within the signed 32-bit range: counts and positions are 32-bit, sizes 64-bit.
constexpr std::int32_t clampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The full chunks of a data part of `size` bytes, units or digits cut in chunks of `chunk`: the
// chunks the data loop shows its observer, a full one while more than a chunk remains (all but
// the last piece, which may itself be a whole chunk). At most the largest 32-bit count.
constexpr std::int32_t fullChunkCount(std::int64_t size, std::int64_t chunk = CipherChunk)
{
    return size <= chunk ? 0 : clampToInt32((size - 1) / chunk);
}

// SourceEnded: the source gave fewer bytes than announced (it shrank while being read).
enum class StreamEnd { Completed, Interrupted, SourceEnded };

// Enciphers `plainSize` bytes from `source` and writes them to `sink` in `form` (bytes, two
// letters or four digits per byte). Seeds the key cursor itself; uses smallFileSweeps.
StreamEnd encipherData(const KeyStream& key, StrengthPair pair, std::int64_t plainSize, Form form,
                       ByteSource& source, ByteSink& sink, ChunkObserver& observer);

// Deciphers the data part that follows a head: `storedSize` is the number of stored bytes,
// letters or digits after the head (file length minus 33, 57 or 105). Writes the plain bytes.
StreamEnd decipherData(const KeyStream& key, StrengthPair pair, std::int64_t storedSize, Form form,
                       ByteSource& source, ByteSink& sink, ChunkObserver& observer);

} // namespace orv::engine
