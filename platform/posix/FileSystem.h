#pragma once
// File and folder access over POSIX. Every failure throws SystemError with the path and the
// system's reason. Paths are the system's byte strings (UTF-8 on a usual desktop); their
// arithmetic and the kinds of entry they name are in Paths.h, included here.

#include "platform/posix/Paths.h"
#include "platform/posix/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace orv::platform {

class Directory;
struct EntryStatus;

// ---- folders ------------------------------------------------------------------------------
// Every entry but "." and "..", in the order the system gives them, read whole.
std::vector<DirEntry> listDirectory(const std::string& path);
void ensureDirectory(const std::string& path, mode_t mode = 0700); // creates when missing
void removeFile(const std::string& path);      // unlink; a link is removed, not its target
void removeDirectory(const std::string& path); // rmdir

// ---- opening a regular file ---------------------------------------------------------------
// A regular file as it was opened, or where opening it failed.
struct RegularFile {
    enum class Failure { None, Open, Status, NotRegular }; // open(2), fstat(2), the file's type
    UniqueFd fd;                                           // open only when nothing failed
    struct stat status {};                                 // from fstat once the open succeeded
    Failure failure = Failure::None;
    int error = 0; // errno of a failed open or fstat
};
// Opens the entry `name` of the folder `dirFd` (AT_FDCWD: `name` is a path) with `flags` plus
// O_NONBLOCK and O_CLOEXEC, so that a FIFO is refused at once instead of waiting for a writer,
// and keeps it only if fstat says it is a regular file; O_NONBLOCK is then cleared again.
// Throws nothing: the caller says what a failure means to it.
RegularFile openRegularFileAt(int dirFd, const std::string& name, int flags);

// ---- reading ------------------------------------------------------------------------------
// A file opened for reading, read through a large buffer so many chunks cost one system call.
class InputFile {
public:
    // What the last component of the path may be: a link that leads to a file (Follow), or only
    // the file itself (Refuse: a link is refused with the reason "Is a symbolic link").
    enum class Links { Follow, Refuse };
    // Refuses anything but a regular file.
    explicit InputFile(const std::string& path, Links links = Links::Follow);
    // The file `name` of an open folder, never through a link, and only while it is still the
    // regular file `expected` was taken from; otherwise throws EntryChanged. `path` names it.
    InputFile(const Directory& folder, const std::string& name, const std::string& path,
              const EntryStatus& expected);
    // The file `name` of an open folder, never through a link, when it is a regular file: anything
    // else there, or nothing, throws EntryChanged. `path` names it.
    InputFile(const Directory& folder, const std::string& name, const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::int64_t size() const { return m_size; }
    // Reads up to n bytes; fewer only at the end of the file.
    std::size_t read(std::uint8_t* buffer, std::size_t n);
    // Reads up to n bytes from `offset` without moving the read position or touching what the
    // buffer holds (pread): a look at the start before the file is read in order.
    std::size_t readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t n) const;
    void seek(std::int64_t offset);
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    UniqueFd m_fd;
    std::int64_t m_size = 0;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::int64_t m_bufferStart = 0; // where in the file the buffer's bytes come from
    std::int64_t m_position = 0;    // where the descriptor reads next
};

// Reads a whole small file, at most maxBytes of it.
std::vector<std::uint8_t> readFileBytes(const std::string& path, std::size_t maxBytes);

// ---- writing ------------------------------------------------------------------------------
// A new file written through a large buffer. create() refuses an existing name (and never
// writes through a link). close() reports every error; the destructor closes quietly.
class OutputFile {
public:
    static OutputFile create(const std::string& path, mode_t mode = 0644);
    // The same for the new file `name` of an open folder; `path` names it in errors.
    static OutputFile createIn(const Directory& folder, const std::string& name, const std::string& path,
                               mode_t mode = 0644);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();

    void write(const std::uint8_t* data, std::size_t n);
    void flush(); // hands the buffer to the system
    void sync();  // flush() and then to the device (fsync)
    void close();
    const std::string& path() const { return m_path; }

private:
    friend class StagedOutputFile; // adopts the descriptor of its file
    OutputFile(std::string path, UniqueFd fd);
    std::string m_path;
    UniqueFd m_fd;
    std::vector<std::uint8_t> m_buffer;
};

// A file opened to be overwritten in place by the wipe: write-only, never through a link
// (O_NOFOLLOW), never blocking on a FIFO (O_NONBLOCK), a regular file only, and held with an
// exclusive lock. Any refusal throws SystemError. What a pass overwrites are the parts of the
// file that hold data, as SEEK_DATA and SEEK_HOLE tell them when it is opened, never its holes:
// a sparse file costs what it holds, and the overwrite never makes the file take more room.
class WipeFile {
public:
    explicit WipeFile(const std::string& path);
    // The file `name` of an open folder, never through a link, and only while it is still the
    // regular file `expected` was taken from; otherwise throws EntryChanged. `path` names it.
    WipeFile(const Directory& folder, const std::string& name, const std::string& path,
             const EntryStatus& expected);
    WipeFile(const WipeFile&) = delete;
    WipeFile& operator=(const WipeFile&) = delete;

    std::int64_t size() const { return m_size; }         // the file's length
    std::int64_t dataSize() const { return m_dataSize; } // bytes of its data parts: what a pass writes
    void rewind();                                       // back to the start of the first data part
    // The next n bytes of the data parts, one part after the other, retrying short writes.
    void write(const std::uint8_t* data, std::size_t n);
    void sync(); // fsync
    void close();

private:
    // A part of the file that holds data: bytes [start, end).
    struct Extent {
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    void lockExclusive(); // flock, refused at once when another holds it
    void findData();      // the data parts and their size, from the size read at the open
    void seekTo(std::size_t part);
    std::string m_path;
    UniqueFd m_fd;
    std::int64_t m_size = 0;
    std::int64_t m_dataSize = 0;
    std::vector<Extent> m_parts;
    std::size_t m_part = 0;  // the data part the next write goes to
    std::int64_t m_left = 0; // bytes of it not yet written in this pass
};

// Names (hard links) of the regular file `path` itself, a link not followed; 0 for anything
// else, or when the path cannot be looked at.
std::uint64_t fileNameCount(const std::string& path);

} // namespace orv::platform
