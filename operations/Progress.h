#pragma once
// The progress and interruption pattern of the long operations: the bar's scale for a stream
// of a given size, and the per-chunk observer that counts chunks, lets window events through,
// polls the interrupt key every so many chunks and steps the bar.

#include "engine/CipherStream.h"
#include "operations/Host.h"

#include <cstdint>

namespace orv::ops {

// Above this many bytes the bar counts chunks instead of bytes, so its maximum fits.
inline constexpr std::int64_t BigFileThreshold = 2147000000;
// Full chunks between two polls of the interrupt key: the poll comes at every (limit + 1)-th.
inline constexpr std::int32_t CipherPollLimit = 10;   // cipher and decode
inline constexpr std::int32_t RemovalPollLimit = 200; // the wipe's overwrite passes

// What F3 ends with, the same for the operations and the removals of one file or of a folder.
inline constexpr char InterruptedFileMessage[] = "Process is interrupted. Remove a file";
inline constexpr char InterruptedFolderMessage[] = "Process is interrupted. Remove folders, files";

// Maximum and per-chunk step of the bar for a stream of `size` bytes: the size and 12288 up to
// BigFileThreshold, else size div 12288 and 1.
struct ProgressScale {
    std::int32_t maximum = 0;
    std::int32_t step = 0;
};
ProgressScale progressScale(std::int64_t size);

// Sets the bar's maximum (minimum 0) and puts it at 0.
void startProgress(Host& host, std::int32_t maximum);

// One operation's chunk pacing. The poll counter runs over the whole operation (a folder
// operation keeps one observer for all its files and calls restart() per file).
class ChunkProgress final : public engine::ChunkObserver {
public:
    ChunkProgress(Host& host, std::int32_t pollLimit, std::int32_t step);

    // Before a full chunk is read: counts it; when the count exceeds the limit, lets pending
    // events through, reads the interrupt key and starts counting again. False: interrupted,
    // the chunk must not be read.
    bool beforeFullChunk() override;
    // After a full chunk was written: steps the bar and lets pending events through.
    void afterFullChunk() override;

    // A new stream with its own step; the bar position goes back to 0, the poll count stays.
    void restart(std::int32_t step);

    bool interrupted() const { return m_interrupted; }
    std::int32_t position() const { return m_position; }

private:
    Host& m_host;
    std::int32_t m_pollLimit;
    std::int32_t m_step;
    std::int32_t m_pollCounter = 0;
    std::int32_t m_position = 0;
    bool m_interrupted = false;
};

} // namespace orv::ops
