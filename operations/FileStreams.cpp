// File adapters for the engine's chunk loop, and the end of writing an output.

#include "operations/FileStreams.h"

#include "platform/posix/SystemError.h"

#include <array>
#include <functional>
#include <optional>

namespace orv::ops {

void writeText(platform::OutputFile& file, std::string_view text)
{
    // The head is plain ASCII letters, digits or raw bytes: written as they are.
    file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

namespace {

// Runs `write` and finishes the staged output that `output` gives afterwards (none: nothing to
// finish). A source that ended early is an error naming it; any error removes the output.
void finishStaged(const std::function<platform::StagedOutputFile*()>& output, const std::string& sourcePath,
                  const std::function<engine::StreamEnd()>& write, PartialOutput partial)
{
    try {
        const engine::StreamEnd end = write();
        platform::StagedOutputFile* out = output();
        if (out == nullptr)
            return;
        if (end == engine::StreamEnd::SourceEnded)
            throw platform::SystemError(sourcePath, ShrankWhileReadReason);
        // Left without its name, the temporary output goes with the object that holds it.
        if (end == engine::StreamEnd::Interrupted && partial == PartialOutput::Removed)
            return;
        // The final rename refuses a name that appeared since the caller's existence check.
        out->commit();
    } catch (const platform::SystemError& error) {
        if (platform::StagedOutputFile* out = output())
            out->abandon(error); // removes the temporary output and throws `error` again
        throw;
    }
}

} // namespace

void writeStagedOutput(std::optional<platform::StagedOutputFile>& out, const std::string& sourcePath,
                       const std::function<engine::StreamEnd()>& write)
{
    finishStaged([&out] { return out ? &*out : nullptr; }, sourcePath, write, PartialOutput::Named);
}

void writeStagedOutput(platform::StagedOutputFile& out, const std::string& sourcePath,
                       const std::function<engine::StreamEnd()>& write, PartialOutput partial)
{
    finishStaged([&out] { return &out; }, sourcePath, write, partial);
}

SourceFormat recogniseSource(const platform::InputFile& file)
{
    std::array<std::uint8_t, FormatPrefix> prefix{};
    const std::size_t got = file.readAt(0, prefix.data(), prefix.size());
    return recogniseFormat(file.size(), std::span<const std::uint8_t>(prefix.data(), got));
}

} // namespace orv::ops
