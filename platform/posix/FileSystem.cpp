// File and folder access over POSIX: folder listing and creation by path, opening a regular
// file, buffered reading and writing, and the wipe's open.

#include "platform/posix/FileSystem.h"

#include "platform/posix/Directory.h"
#include "platform/posix/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv::platform {

namespace {

// Reading and writing go through buffers of this size, so the callers' small chunks cost few
// system calls.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// A request at least this large goes straight between the caller's memory and the system, with
// no copy through the buffer: a large block costs its system call alone.
constexpr std::size_t kDirectSize = std::size_t{64} << 10;

const char* const kNotRegular = "Not a regular file";

// Reads up to n bytes with one read(2), or one pread(2) at `offset` when one is given, again
// while a signal interrupts it: the count read, fewer than n only where the system gives fewer,
// 0 at the end of the file. A failure throws naming `path`.
std::size_t readOnce(int fd, std::uint8_t* buffer, std::size_t n, std::optional<off_t> offset,
                     const std::string& path)
{
    for (;;) {
        const ssize_t got = offset ? ::pread(fd, buffer, n, *offset) : ::read(fd, buffer, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw SystemError(path, errno);
    }
}

// Writes all n bytes, retrying short writes and interruptions: 0, or the errno of the first
// failure (EIO where the system wrote nothing without saying why).
int writeAllError(int fd, const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t written = ::write(fd, data, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        const auto count = static_cast<std::size_t>(written);
        data += count;
        n -= count;
    }
    return 0;
}

// The same, a failure thrown naming `path`.
void writeAll(int fd, const std::uint8_t* data, std::size_t n, const std::string& path)
{
    if (const int error = writeAllError(fd, data, n); error != 0)
        throw SystemError(path, error);
}

// The same without exceptions, for destructors; false on the first failure.
bool writeAllQuietly(int fd, const std::uint8_t* data, std::size_t n)
{
    return writeAllError(fd, data, n) == 0;
}

// close(2) that reports failures. On Linux the descriptor is released even when close is
// interrupted, so EINTR is not a failure of the data.
void closeReporting(int fd, const std::string& path)
{
    if (::close(fd) != 0 && errno != EINTR)
        throw SystemError(path, errno);
}

// Sets the status flags of `fd`, opened with `flags` and O_NONBLOCK, to what opening it with
// `flags` alone would have set: the flags are known, so there is nothing to ask the system first.
// (F_SETFL leaves the access mode and the flags that only act at the open as they are.)
void clearNonBlocking(int fd, int flags)
{
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Turns a failed open into an error whose reason says what is in the way, where the bare errno
// would be cryptic: O_NOFOLLOW on a link gives ELOOP, a FIFO without a reader gives ENXIO.
SystemError openError(const std::string& path, int errorNumber)
{
    if (errorNumber == ELOOP || errorNumber == ENXIO) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                return SystemError(path, "Is a symbolic link");
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                return SystemError(path, kNotRegular);
        }
    }
    return SystemError(path, errorNumber);
}

// The regular file `path` opened with `flags` (see openRegularFileAt). A failure throws
// SystemError naming the path: a refused open with what is in the way, a folder with its errno,
// anything else but a regular file with "Not a regular file".
RegularFile openRegularFile(const std::string& path, int flags)
{
    RegularFile file = openRegularFileAt(AT_FDCWD, path, flags);
    switch (file.failure) {
    case RegularFile::Failure::None:
        break;
    case RegularFile::Failure::Open:
        throw openError(path, file.error);
    case RegularFile::Failure::Status:
        throw SystemError(path, file.error);
    case RegularFile::Failure::NotRegular:
        if (S_ISDIR(file.status.st_mode))
            throw SystemError(path, EISDIR);
        throw SystemError(path, kNotRegular);
    }
    return file;
}

// Opens the entry `name` of `folder` with `flags`, never through a link and never blocking on a
// FIFO, when it is a regular file: anything else, or nothing there, throws EntryChanged.
RegularFile openFileEntry(const Directory& folder, const std::string& name, const std::string& path,
                          int flags)
{
    RegularFile file = openRegularFileAt(folder.fd(), name, flags | O_NOFOLLOW);
    switch (file.failure) {
    case RegularFile::Failure::None:
        break;
    case RegularFile::Failure::Open:
        if (file.error == ENOENT)
            throw EntryChanged(path, true);
        // A link (ELOOP), a FIFO without a reader (ENXIO) or a folder opened for writing (EISDIR)
        // where a regular file was found.
        if (file.error == ELOOP || file.error == ENXIO || file.error == EISDIR || file.error == ENOTDIR)
            throw EntryChanged(path, false);
        throw SystemError(path, file.error);
    case RegularFile::Failure::Status:
        throw SystemError(path, file.error);
    case RegularFile::Failure::NotRegular:
        throw EntryChanged(path, false);
    }
    return file;
}

// The same, and only while it is the regular file `expected` was taken from: another file
// there throws EntryChanged (MountCrossed when a file system was mounted over it).
RegularFile openExpectedFile(const Directory& folder, const std::string& name, const std::string& path,
                             int flags, const EntryStatus& expected)
{
    RegularFile file = openFileEntry(folder, name, path, flags);
    if (file.status.st_dev != expected.device || file.status.st_ino != expected.inode) {
        // Another file in its place, or a file system mounted over it since it was found.
        if (!statusOfOpen(file.fd.get(), path).sameMount(expected))
            throw MountCrossed(path);
        throw EntryChanged(path, false);
    }
    return file;
}

} // namespace

// ---- folders ------------------------------------------------------------------------------

std::vector<DirEntry> listDirectory(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw SystemError(path, errno);
    return Directory::adopt(fd).list(path);
}

void ensureDirectory(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0)
        return;
    const int error = errno;
    if (error != EEXIST)
        throw SystemError(path, error);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw SystemError(path, errno);
    if (S_ISDIR(st.st_mode))
        return;
    if (S_ISLNK(st.st_mode))
        throw SystemError(path, "A symbolic link is in the place of the folder");
    throw SystemError(path, "A file is in the place of the folder");
}

void removeFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        throw SystemError(path, errno);
}

void removeDirectory(const std::string& path)
{
    if (::rmdir(path.c_str()) != 0)
        throw SystemError(path, errno);
}

// ---- opening a regular file ---------------------------------------------------------------

RegularFile openRegularFileAt(int dirFd, const std::string& name, int flags)
{
    RegularFile file;
    file.fd.reset(::openat(dirFd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd) {
        file.failure = RegularFile::Failure::Open;
        file.error = errno;
        return file;
    }
    if (::fstat(file.fd.get(), &file.status) != 0) {
        file.failure = RegularFile::Failure::Status;
        file.error = errno;
        file.fd.reset();
        return file;
    }
    if (!S_ISREG(file.status.st_mode)) {
        file.failure = RegularFile::Failure::NotRegular;
        file.fd.reset();
        return file;
    }
    // O_NONBLOCK has no effect on a regular file; cleared all the same, so the file behaves
    // as any other once it is known to be one.
    clearNonBlocking(file.fd.get(), flags);
    return file;
}

// ---- reading ------------------------------------------------------------------------------

InputFile::InputFile(const std::string& path, Links links) : m_path(path)
{
    RegularFile file = openRegularFile(path, O_RDONLY | (links == Links::Refuse ? O_NOFOLLOW : 0));
    m_fd = std::move(file.fd);
    m_size = static_cast<std::int64_t>(file.status.st_size);
}

InputFile::InputFile(const Directory& folder, const std::string& name, const std::string& path,
                     const EntryStatus& expected)
    : m_path(path)
{
    RegularFile file = openExpectedFile(folder, name, path, O_RDONLY, expected);
    m_fd = std::move(file.fd);
    m_size = static_cast<std::int64_t>(file.status.st_size);
}

InputFile::InputFile(const Directory& folder, const std::string& name, const std::string& path) : m_path(path)
{
    RegularFile file = openFileEntry(folder, name, path, O_RDONLY);
    m_fd = std::move(file.fd);
    m_size = static_cast<std::int64_t>(file.status.st_size);
}

std::size_t InputFile::read(std::uint8_t* buffer, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        if (m_begin < m_end) {
            const std::size_t count = std::min(n - done, m_end - m_begin);
            std::memcpy(buffer + done, m_buffer.data() + m_begin, count);
            m_begin += count;
            done += count;
            continue;
        }
        // The buffer is empty: a large request (kDirectSize, or the whole buffer of a small
        // file) goes straight to the caller's memory, anything smaller refills the buffer.
        // A small file (a settings file, the last-file record) gets a buffer its own size
        // rather than a megabyte to allocate and clear for a few bytes.
        const std::size_t wanted = n - done;
        const std::size_t bufferSize =
            std::min(kBufferSize, std::max<std::size_t>(static_cast<std::size_t>(m_size) + 1, 4096));
        // A request for the whole file's size takes whatever is left at once, also when short.
        const bool direct =
            wanted >= std::min(bufferSize, kDirectSize) || wanted >= static_cast<std::size_t>(m_size);
        if (!direct && m_buffer.size() != bufferSize)
            m_buffer.resize(bufferSize);
        std::uint8_t* target = direct ? buffer + done : m_buffer.data();
        const std::size_t capacity = direct ? wanted : bufferSize;
        const std::size_t count = readOnce(m_fd.get(), target, capacity, std::nullopt, m_path);
        if (count == 0)
            break; // end of file
        if (direct) {
            done += count;
        } else {
            m_bufferStart = m_position;
            m_begin = 0;
            m_end = count;
        }
        m_position += static_cast<std::int64_t>(count);
    }
    return done;
}

std::size_t InputFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t n) const
{
    std::size_t done = 0;
    while (done < n) {
        const std::size_t got =
            readOnce(m_fd.get(), buffer + done, n - done,
                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)), m_path);
        if (got == 0)
            break; // end of file
        done += got;
    }
    return done;
}

void InputFile::seek(std::int64_t offset)
{
    // Within what the buffer holds (past the head of a small file read whole): no system call.
    if (m_end > 0 && offset >= m_bufferStart && offset <= m_bufferStart + static_cast<std::int64_t>(m_end)) {
        m_begin = static_cast<std::size_t>(offset - m_bufferStart);
        return;
    }
    if (::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        throw SystemError(m_path, errno);
    m_position = offset;
    m_begin = 0;
    m_end = 0;
}

std::vector<std::uint8_t> readFileBytes(const std::string& path, std::size_t maxBytes)
{
    InputFile file(path);
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(file.size(), 0));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, maxBytes)));
    bytes.resize(file.read(bytes.data(), bytes.size()));
    return bytes;
}

// ---- writing ------------------------------------------------------------------------------

// The buffer grows with what is written, up to kBufferSize: a small file (most files of a folder
// tree) never holds a megabyte, so many outputs open at once stay cheap for the allocator.
OutputFile::OutputFile(std::string path, UniqueFd fd) : m_path(std::move(path)), m_fd(std::move(fd))
{
}

OutputFile OutputFile::create(const std::string& path, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        throw SystemError(path, errno);
    return OutputFile(path, std::move(fd));
}

OutputFile OutputFile::createIn(const Directory& folder, const std::string& name, const std::string& path,
                                mode_t mode)
{
    UniqueFd fd(
        ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        throw SystemError(path, errno);
    return OutputFile(path, std::move(fd));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::move(other.m_fd)), m_buffer(std::move(other.m_buffer))
{
    other.m_buffer.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd)
            writeAllQuietly(m_fd.get(), m_buffer.data(), m_buffer.size());
        m_path = std::move(other.m_path);
        m_fd = std::move(other.m_fd); // closes the descriptor written to so far
        m_buffer = std::move(other.m_buffer);
        other.m_buffer.clear();
    }
    return *this;
}

OutputFile::~OutputFile()
{
    if (m_fd)
        writeAllQuietly(m_fd.get(), m_buffer.data(), m_buffer.size());
}

void OutputFile::write(const std::uint8_t* data, std::size_t n)
{
    if (!m_fd)
        throw SystemError(m_path, EBADF);
    // A large piece goes straight to the system, after what the buffer holds.
    if (m_buffer.size() + n > kBufferSize || n >= kDirectSize)
        flush();
    if (n >= kDirectSize) {
        writeAll(m_fd.get(), data, n, m_path);
        return;
    }
    m_buffer.insert(m_buffer.end(), data, data + n);
}

void OutputFile::flush()
{
    if (!m_fd || m_buffer.empty())
        return;
    // The buffer is emptied even when the write fails: the error has been reported once and the
    // same bytes are not tried again by close() or the destructor.
    struct Clear {
        std::vector<std::uint8_t>& buffer;
        ~Clear() { buffer.clear(); }
    } clear{m_buffer};
    writeAll(m_fd.get(), m_buffer.data(), m_buffer.size(), m_path);
}

void OutputFile::sync()
{
    if (!m_fd)
        throw SystemError(m_path, EBADF);
    flush();
    if (::fsync(m_fd.get()) != 0)
        throw SystemError(m_path, errno);
}

void OutputFile::close()
{
    if (!m_fd)
        return;
    UniqueFd fd = std::move(m_fd);
    try {
        writeAll(fd.get(), m_buffer.data(), m_buffer.size(), m_path);
    } catch (...) {
        m_buffer.clear();
        throw; // the write's error is the one reported; the descriptor is closed quietly
    }
    m_buffer.clear();
    closeReporting(fd.release(), m_path);
}

// ---- wipe open ----------------------------------------------------------------------------

WipeFile::WipeFile(const std::string& path) : m_path(path)
{
    RegularFile file = openRegularFile(path, O_WRONLY | O_NOFOLLOW);
    m_fd = std::move(file.fd);
    lockExclusive();
    m_size = static_cast<std::int64_t>(file.status.st_size);
    findData();
}

WipeFile::WipeFile(const Directory& folder, const std::string& name, const std::string& path,
                   const EntryStatus& expected)
    : m_path(path)
{
    RegularFile file = openExpectedFile(folder, name, path, O_WRONLY, expected);
    m_fd = std::move(file.fd);
    lockExclusive();
    m_size = static_cast<std::int64_t>(file.status.st_size);
    findData();
}

void WipeFile::findData()
{
    off_t at = 0;
    while (at < m_size) {
        const off_t start = ::lseek(m_fd.get(), at, SEEK_DATA);
        if (start < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole from here to the end
            if (errno != EINVAL && errno != EOPNOTSUPP)
                throw SystemError(m_path, errno);
            m_parts.push_back({at, m_size}); // a file system that cannot tell holes: all data
            break;
        }
        if (start >= m_size)
            break;
        const off_t hole = ::lseek(m_fd.get(), start, SEEK_HOLE);
        if (hole < 0)
            throw SystemError(m_path, errno);
        const off_t end = std::min<off_t>(hole, m_size);
        m_parts.push_back({start, end});
        at = end;
    }
    for (const Extent& part : m_parts)
        m_dataSize += part.end - part.start;
    // The looks moved the offset: writing starts at the first data part.
    rewind();
}

void WipeFile::lockExclusive()
{
    int locked;
    do {
        locked = ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        m_fd.reset();
        if (error == EWOULDBLOCK)
            throw SystemError(m_path, "The file is in use");
        throw SystemError(m_path, error);
    }
}

void WipeFile::seekTo(std::size_t part)
{
    m_part = part;
    m_left = m_parts[part].end - m_parts[part].start;
    if (::lseek(m_fd.get(), m_parts[part].start, SEEK_SET) < 0)
        throw SystemError(m_path, errno);
}

void WipeFile::rewind()
{
    if (!m_fd)
        throw SystemError(m_path, EBADF);
    if (!m_parts.empty())
        seekTo(0);
}

void WipeFile::write(const std::uint8_t* data, std::size_t n)
{
    if (!m_fd)
        throw SystemError(m_path, EBADF);
    while (n > 0) {
        if (m_left == 0) {
            // More than the data parts hold would make the file grow.
            if (m_parts.empty() || m_part + 1 >= m_parts.size())
                throw SystemError(m_path, EINVAL);
            seekTo(m_part + 1);
        }
        const std::size_t count = std::min(n, static_cast<std::size_t>(m_left));
        writeAll(m_fd.get(), data, count, m_path);
        data += count;
        n -= count;
        m_left -= static_cast<std::int64_t>(count);
    }
}

void WipeFile::sync()
{
    if (!m_fd)
        throw SystemError(m_path, EBADF);
    if (::fsync(m_fd.get()) != 0)
        throw SystemError(m_path, errno);
}

void WipeFile::close()
{
    if (!m_fd)
        return;
    closeReporting(m_fd.release(), m_path);
}

std::uint64_t fileNameCount(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_nlink;
}

} // namespace orv::platform
