// The progress bar's scale and the per-chunk pacing shared by the long operations.

#include "operations/Progress.h"

#include "engine/CipherStream.h"
#include "engine/Constants.h"

#include <algorithm>
#include <limits>

namespace orv::ops {

using engine::clampToInt32;

ProgressScale progressScale(std::int64_t size)
{
    if (size <= BigFileThreshold)
        return {clampToInt32(size), engine::CipherChunk};
    return {clampToInt32(size / engine::CipherChunk), 1};
}

void startProgress(Host& host, std::int32_t maximum)
{
    host.setProgressMaximum(maximum);
    host.setProgressPosition(0);
}

ChunkProgress::ChunkProgress(Host& host, std::int32_t pollLimit, std::int32_t step)
    : m_host(host), m_pollLimit(pollLimit), m_step(step)
{
}

bool ChunkProgress::beforeFullChunk()
{
    ++m_pollCounter;
    if (m_pollCounter > m_pollLimit) {
        m_host.processEvents();
        m_pollCounter = 0;
        if (m_host.interruptKeyDown()) {
            m_interrupted = true;
            return false;
        }
    }
    return true;
}

void ChunkProgress::afterFullChunk()
{
    // The position never passes what an int32 bar holds, even for a stream longer than its
    // scale promised (a text form full of characters outside the alphabet).
    m_position = clampToInt32(std::int64_t{m_position} + m_step);
    m_host.setProgressPosition(m_position);
    m_host.processEvents();
}

void ChunkProgress::restart(std::int32_t step)
{
    m_step = step;
    m_position = 0;
}

} // namespace orv::ops
