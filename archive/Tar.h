#pragma once
// Tar archives as a format over the project's own byte streams: a writer of the POSIX pax
// interchange format (long and UTF-8 names, sizes past 8 GiB) and a reader of tar in its common
// dialects, plain or compressed with gzip, xz or zstd. Nothing here touches the disk: the caller
// reads the files it archives and creates the entries it restores, with its own rules. Format
// errors throw ArchiveError; exceptions of the caller's streams pass through unchanged.

#include "engine/CipherStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace orv::archive {

// The archive is not a tar archive, or breaks its format (its reason as the codec says it).
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class EntryType { File, Folder, SymbolicLink, HardLink, Special };

// One entry's header. `path` holds the name's bytes as stored (UTF-8 where the archive says so);
// `permissions` the low twelve bits of the mode as stored (set-id bits included: the restore
// decides what to keep).
struct Entry {
    std::string path;
    EntryType type = EntryType::File;
    std::int64_t size = 0; // bytes of data that follow (File only)
    std::uint32_t permissions = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
};

// Writes a pax archive into `out`: owners are written as 0 and empty, no access or change
// times. Headers and data go to `out` as they are made (no block buffering), and finish() ends
// the archive with its two zero blocks. Without finish() the archive stays incomplete, and no
// further byte is written (an abandoned entry is not padded out).
class TarWriter {
public:
    explicit TarWriter(engine::ByteSink& out);
    ~TarWriter();
    TarWriter(const TarWriter&) = delete;
    TarWriter& operator=(const TarWriter&) = delete;

    // `entry.path` is relative, with "/" between components; a folder's gets no trailing "/" from
    // the caller. A File's data follows with writeData(), exactly `entry.size` bytes in all.
    void add(const Entry& entry);
    void writeData(const std::uint8_t* data, std::size_t n);
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads a tar archive from `in`, plain or compressed (gzip, xz, zstd; told by its first bytes).
class TarReader {
public:
    explicit TarReader(engine::ByteSource& in);
    ~TarReader();
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    // The next entry's header; nothing at the archive's proper end. The data of the previous
    // entry that was not read is skipped.
    std::optional<Entry> next();
    // Up to n bytes of the current entry's data; 0 at its end.
    std::size_t readData(std::uint8_t* buffer, std::size_t n);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Whether `prefix` (the first bytes of a stream; 64 KiB or the whole stream when shorter is
// plenty) starts a tar archive, plain or compressed, whose first header reads.
bool startsArchive(std::span<const std::uint8_t> prefix);

} // namespace orv::archive
