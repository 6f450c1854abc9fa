#pragma once
// Adapters that let the engine's chunk loop read from and write to files: a ByteSource over an
// InputFile and a ByteSink over an OutputFile. Both pass the files' own buffering through, so
// a chunk costs no system call of its own; errors surface as platform::SystemError.

#include "engine/CipherStream.h"
#include "operations/Decode.h"
#include "operations/DecodeRecognition.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"

#include <functional>
#include <optional>
#include <string>

namespace orv::ops {

class InputFileSource final : public engine::ByteSource {
public:
    explicit InputFileSource(platform::InputFile& file) : m_file(file) {}
    std::size_t read(std::uint8_t* buffer, std::size_t n) override { return m_file.read(buffer, n); }

private:
    platform::InputFile& m_file;
};

class OutputFileSink final : public engine::ByteSink {
public:
    explicit OutputFileSink(platform::OutputFile& file) : m_file(file) {}
    void write(const std::uint8_t* data, std::size_t n) override { m_file.write(data, n); }

private:
    platform::OutputFile& m_file;
};

// A ciphered file already open (the file decode's source, a file of the folder decode), read
// where it stands: its start, then the data after a seek past the head. The same descriptor
// throughout, so a file put in its place meanwhile is never read.
class OpenFileInput final : public CipheredInput {
public:
    explicit OpenFileInput(platform::InputFile& file) : m_file(file), m_source(file) {}
    Start readStart(std::span<std::uint8_t> buffer) override
    {
        return {m_file.size(), m_file.read(buffer.data(), buffer.size())};
    }
    Data openData(std::int64_t headSize) override
    {
        m_file.seek(headSize);
        return {m_source, m_file.size()};
    }

private:
    platform::InputFile& m_file;
    InputFileSource m_source;
};

// The format of the open `file`, from its first bytes (read with readAt: its read position and
// buffer are left as they are).
SourceFormat recogniseSource(const platform::InputFile& file);

// The reason shown when a file being read came to its end before its announced size.
inline constexpr char ShrankWhileReadReason[] = "The file became shorter while it was read";

// Writes text (the head of a ciphered file) as its bytes.
void writeText(platform::OutputFile& file, std::string_view text);

// Fills the staged output `out` by `write` (the head and the chunk loop, which tells how the
// reading of `sourcePath` ended) and gives it its name: also when the loop was interrupted,
// whose partial output keeps its name as the message says. A source that ended before its
// announced size is an error naming it, since the output is short; any error removes the
// output before it goes on (StagedOutputFile::abandon).
// What becomes of the output of a loop that was interrupted: named like a complete one (the
// partial output the message tells of), or removed (a sealed file's decode, whose partial
// output is not authenticated).
enum class PartialOutput { Named, Removed };

void writeStagedOutput(platform::StagedOutputFile& out, const std::string& sourcePath,
                       const std::function<engine::StreamEnd()>& write,
                       PartialOutput partial = PartialOutput::Named);
// The same for a `write` that makes the staged output itself on the way (a decode makes it
// only once the marker matched); without an output nothing is left to finish.
void writeStagedOutput(std::optional<platform::StagedOutputFile>& out, const std::string& sourcePath,
                       const std::function<engine::StreamEnd()>& write);

} // namespace orv::ops
