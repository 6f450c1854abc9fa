// Outputs that get their final name once complete: unnamed files linked to their name, and
// where those are refused the temporary-name rule, the exclusive creation of the temporary
// file, the rename that never replaces, and the removal of temporary files left by a crash.

#include "platform/posix/StagedOutput.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orv::platform {

namespace {

constexpr std::string_view IncompleteSuffix = ".part";
constexpr std::size_t NameLimit = 255; // bytes of one name on the usual Linux file systems
constexpr std::string_view TagLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int CreateAttempts = 100;

bool isTagLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Bytes the temporary name adds to the (possibly cut) final name.
constexpr std::size_t addedBytes()
{
    return 1 + 1 + IncompleteTagLength + IncompleteSuffix.size();
}

// The part of the final name the temporary name keeps.
std::string_view keptPart(std::string_view finalName)
{
    const std::size_t room = NameLimit - addedBytes();
    if (finalName.size() <= room)
        return finalName;
    std::size_t cut = room;
    // The first byte left out must not continue a UTF-8 sequence that the kept part starts.
    while (cut > 0 && (static_cast<unsigned char>(finalName[cut]) & 0xC0) == 0x80)
        --cut;
    return finalName.substr(0, cut);
}

std::string randomTag()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, TagLetters.size() - 1);
    std::string tag(IncompleteTagLength, 'A');
    for (char& c : tag)
        c = TagLetters[pick(generator)];
    return tag;
}

// An exclusive lock taken without waiting: 0, or the errno of the refusal (EWOULDBLOCK when
// another open file holds one; another where the file system has no locks).
int lockNowError(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// The same as a yes or no: false when another open file holds a lock, or there are no locks.
bool lockNow(int fd)
{
    return lockNowError(fd) == 0;
}

// Both describe the same file.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder opened to be listed or written into, never through a link.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The entries of an open folder; none when it cannot be read.
std::vector<DirEntry> entriesOrNone(const Directory& folder)
{
    try {
        return folder.list(".");
    } catch (const SystemError&) {
        return {};
    }
}

// Gives the open folder `fd` its owner's rights to list and change it where they were taken
// away (a folder put together with the permission bits of what it holds), so it can be emptied.
void allowOwnerToEmpty(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (status.st_mode & 07777) | S_IRWXU);
}

// Removes everything the open folder `top` (of the mount `mount`) holds: each entry through the
// descriptor of the folder that holds it, a link as a name, never entering a folder of another
// mount (which stays, and so do the folders on the way to it). Whatever cannot be removed stays.
void emptyFolderQuietly(const Directory& top, const EntryStatus& mount)
{
    // The way down, one open folder per level, each with the entries it still holds and its own
    // name in the level above.
    struct Level {
        Directory folder;
        std::vector<DirEntry> entries;
        std::string name;
    };
    std::vector<Level> way;
    way.push_back({Directory::adopt(::fcntl(top.fd(), F_DUPFD_CLOEXEC, 0)), {}, {}});
    if (way.back().folder.fd() < 0)
        return;
    allowOwnerToEmpty(top.fd());
    way.back().entries = entriesOrNone(top);
    while (!way.empty()) {
        Level& current = way.back();
        if (current.entries.empty()) {
            const std::string name = std::move(current.name);
            way.pop_back();
            if (!way.empty())
                ::unlinkat(way.back().folder.fd(), name.c_str(), AT_REMOVEDIR);
            continue;
        }
        DirEntry entry = std::move(current.entries.back());
        current.entries.pop_back();
        if (entry.kind != EntryKind::Directory) {
            ::unlinkat(current.folder.fd(), entry.name.c_str(), 0);
            continue;
        }
        Directory sub = Directory::adopt(::openat(current.folder.fd(), entry.name.c_str(), FolderFlags));
        if (sub.fd() < 0)
            continue;
        try {
            if (!statusOfOpen(sub.fd(), entry.name).sameMount(mount))
                continue;
        } catch (const SystemError&) {
            continue;
        }
        allowOwnerToEmpty(sub.fd());
        std::vector<DirEntry> entries = entriesOrNone(sub);
        way.push_back({std::move(sub), std::move(entries), std::move(entry.name)});
    }
}

// An unnamed file is named by linking its /proc/self/fd entry; without /proc mounted that cannot
// work, and every output takes a temporary name from the start.
bool canNameUnnamedFiles()
{
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
}

// How open(O_TMPFILE) says that unnamed files are not to be had here: the file system has none
// (EOPNOTSUPP), or the kernel does not know the flag and tried to open the folder itself for
// writing (EISDIR) or refused the flags (EINVAL).
bool refusesUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// How linkat says that this file system does not link an unnamed file, as opposed to a failure
// a temporary name would meet just the same (no room, no right, a taken name).
bool refusesLinking(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EXDEV;
}

// close(2) that gives the error of a failed close; EINTR still closes on Linux.
int closeChecked(UniqueFd& fd)
{
    return ::close(fd.release()) == 0 || errno == EINTR ? 0 : errno;
}

// Copies the whole content of `from` (from its start) to `to`, at its current offset; 0 or the
// errno of the failure.
int copyContent(int from, int to)
{
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::sendfile(to, from, &offset, std::size_t{1} << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
    }
}

} // namespace

// ---- the temporary-name rule --------------------------------------------------------------

std::string incompleteName(std::string_view finalName, std::string_view tag)
{
    std::string name = ".";
    name += keptPart(finalName);
    name += '.';
    name += tag;
    name += IncompleteSuffix;
    return name;
}

bool isIncompleteName(std::string_view name)
{
    // ".", at least one byte of the final name, ".", the tag, ".part".
    if (name.size() < addedBytes() + 1 || name.front() != '.' || !name.ends_with(IncompleteSuffix))
        return false;
    const std::string_view tag =
        name.substr(name.size() - IncompleteSuffix.size() - IncompleteTagLength, IncompleteTagLength);
    for (const char c : tag)
        if (!isTagLetter(c))
            return false;
    return name[name.size() - IncompleteSuffix.size() - IncompleteTagLength - 1] == '.';
}

bool isIncompleteNameOf(std::string_view name, std::string_view finalName)
{
    if (!isIncompleteName(name))
        return false;
    const std::string_view kept = keptPart(finalName);
    return name.size() == kept.size() + addedBytes() && name.substr(1, kept.size()) == kept;
}

IncompleteFile createIncompleteFile(int dirFd, std::string_view finalName, mode_t mode,
                                    const std::string& errorPath)
{
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        IncompleteFile made;
        made.name = incompleteName(finalName, randomTag());
        made.fd.reset(
            ::openat(dirFd, made.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!made.fd) {
            if (errno == EEXIST)
                continue;
            throw SystemError(errorPath, errno);
        }
        // The lock marks the file as being written. A file system without locks leaves it
        // unmarked: the leftover removal then cannot take the lock either, and keeps the file.
        lockNow(made.fd.get());
        return made;
    }
    throw SystemError(errorPath, EEXIST);
}

void removeStaleIncompleteFiles(int dirFd)
{
    // A stream of its own, so the caller's descriptor (which may be an O_PATH one) stays as it is.
    UniqueFd folder(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return;
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(folder.get()));
    if (!dir)
        return;
    const int listed = folder.release(); // the stream owns it now and closes it with closedir
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!isIncompleteName(entry->d_name))
            continue;
        const RegularFile file = openRegularFileAt(listed, entry->d_name, O_RDONLY | O_NOFOLLOW);
        if (!file.fd)
            continue;
        // A file still locked is being written by a running operation.
        if (!lockNow(file.fd.get()))
            continue;
        // Removed only if the name still leads to the file that was found unlocked.
        struct stat named {};
        if (::fstatat(listed, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(file.status, named))
            ::unlinkat(listed, entry->d_name, 0);
    }
}

void removeStaleIncompleteFilesInTree(const std::string& folder)
{
    // The way down holds one open folder per level, as deep as the tree goes; a folder that
    // cannot be opened (no right, no descriptor left) is left as it is.
    struct Level {
        UniqueFd fd;
        std::vector<std::string> subfolders;
    };
    std::vector<Level> way;
    const auto enter = [&way](UniqueFd fd) {
        removeStaleIncompleteFiles(fd.get());
        Level level{std::move(fd), {}};
        UniqueFd listing(::openat(level.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct CloseDir {
            void operator()(DIR* d) const { ::closedir(d); }
        };
        const std::unique_ptr<DIR, CloseDir> dir(listing ? ::fdopendir(listing.get()) : nullptr);
        if (dir) {
            listing.release(); // closed with the stream
            while (const dirent* entry = ::readdir(dir.get())) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != ".." && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN))
                    level.subfolders.emplace_back(name);
            }
        }
        way.push_back(std::move(level));
    };
    UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top)
        return;
    enter(std::move(top));
    while (!way.empty()) {
        Level& current = way.back();
        if (current.subfolders.empty()) {
            way.pop_back();
            continue;
        }
        const std::string name = std::move(current.subfolders.back());
        current.subfolders.pop_back();
        // O_NOFOLLOW with O_DIRECTORY: only a real folder is entered, never a link to one.
        UniqueFd next(
            ::openat(current.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next)
            enter(std::move(next));
    }
}

void removeStaleIncompleteFiles(const std::string& folder)
{
    const UniqueFd dirFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        removeStaleIncompleteFiles(dirFd.get());
}

IncompleteFolder createIncompleteFolder(const Directory& parent, std::string_view finalName, mode_t mode,
                                        const std::string& errorPath)
{
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        IncompleteFolder made;
        made.name = incompleteName(finalName, randomTag());
        if (::mkdirat(parent.fd(), made.name.c_str(), mode) != 0) {
            if (errno == EEXIST)
                continue;
            throw SystemError(errorPath, errno);
        }
        made.folder = Directory::adopt(::openat(parent.fd(), made.name.c_str(), FolderFlags));
        if (made.folder.fd() < 0) {
            // Gone (a removal of leftovers took it between its making and its opening), or
            // something else in its place: never used, another name is taken.
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                continue;
            throw SystemError(errorPath, errno);
        }
        // The lock marks the folder as being put together. Held by someone else, it is a removal
        // of leftovers that found the new folder unlocked and is taking it away.
        if (lockNowError(made.folder.fd()) == EWOULDBLOCK)
            continue;
        // Such a removal may also have finished with it before the lock was taken: the name must
        // still lead to the folder held now.
        struct stat held {};
        struct stat named {};
        if (::fstat(made.folder.fd(), &held) != 0)
            throw SystemError(errorPath, errno);
        if (::fstatat(parent.fd(), made.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(held, named))
            continue;
        return made;
    }
    throw SystemError(errorPath, EEXIST);
}

void removeStaleIncompleteFolders(int dirFd)
{
    // A descriptor of its own that can list the folder, whatever kind the caller's is.
    const Directory parent = Directory::adopt(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd() < 0)
        return;
    EntryStatus own;
    try {
        own = parent.status();
    } catch (const SystemError&) {
        return;
    }
    for (const DirEntry& listed : entriesOrNone(parent)) {
        if (listed.kind != EntryKind::Directory || !isIncompleteName(listed.name))
            continue;
        try {
            const EntryStatus found = parent.entry(listed.name, listed.name);
            // A mount point is no leftover; openFolder() refuses another folder or a link in its
            // place.
            if (!found.sameMount(own))
                continue;
            const Directory stale = parent.openFolder(listed.name, listed.name, found);
            // A folder still locked is being put together by a running operation.
            if (!lockNow(stale.fd()))
                continue;
            // Removed only if the name still leads to the folder that was found unlocked.
            if (!parent.entry(listed.name, listed.name).sameFile(found))
                continue;
            emptyFolderQuietly(stale, found);
            ::unlinkat(parent.fd(), listed.name.c_str(), AT_REMOVEDIR);
        } catch (const SystemError&) {
            continue; // gone or changed meanwhile, or not to be looked at: left as it is
        }
    }
}

void removeStaleIncompleteEntries(int dirFd)
{
    removeStaleIncompleteFiles(dirFd);
    removeStaleIncompleteFolders(dirFd);
}

void removeStaleIncompleteEntries(const std::string& folder)
{
    const UniqueFd dirFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        removeStaleIncompleteEntries(dirFd.get());
}

// ---- the rename that never replaces --------------------------------------------------------

int renameWithoutReplacing(int dirFd, const std::string& from, const std::string& to, NoReplaceMethod method)
{
    switch (method) {
    case NoReplaceMethod::Rename:
        return ::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    case NoReplaceMethod::Link:
        if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0)
            return errno;
        // The content is complete under its final name now; a second name that cannot be
        // removed would only be a duplicate, which the leftover removal may take later.
        ::unlinkat(dirFd, from.c_str(), 0);
        return 0;
    case NoReplaceMethod::CheckThenRename: {
        struct stat st {};
        if (::fstatat(dirFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        if (errno != ENOENT)
            return errno;
        return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0 ? 0 : errno;
    }
    }
    return EINVAL;
}

// ---- the staged output --------------------------------------------------------------------

StagedOutputFile::StagedOutputFile(int dirFd, std::string finalName, std::string displayPath, mode_t mode)
    : m_dirFd(dirFd), m_finalName(std::move(finalName)), m_displayPath(std::move(displayPath))
{
    open(mode);
}

StagedOutputFile::StagedOutputFile(std::shared_ptr<const Directory> folder, std::string finalName,
                                   std::string displayPath, mode_t mode)
    : m_sharedDir(std::move(folder)), m_dirFd(m_sharedDir->fd()), m_finalName(std::move(finalName)),
      m_displayPath(std::move(displayPath))
{
    open(mode);
}

StagedOutputFile::StagedOutputFile(const std::string& finalPath, mode_t mode)
    : m_finalName(lastComponent(finalPath)), m_displayPath(finalPath)
{
    openOwnFolder();
    removeStaleIncompleteFiles(m_dirFd);
    open(mode);
}

StagedOutputFile StagedOutputFile::replacing(const std::string& targetPath, mode_t mode)
{
    return StagedOutputFile(Replacing{}, targetPath, mode);
}

StagedOutputFile::StagedOutputFile(Replacing, const std::string& targetPath, mode_t mode)
    : m_finalName(lastComponent(targetPath)), m_displayPath(targetPath), m_replace(true)
{
    openOwnFolder();
    // Private while it is written, whatever mode it is to have; the mode is set exactly, so a
    // replaced file keeps the rights its writer gives it whatever the umask says.
    IncompleteFile made = createIncompleteFile(m_dirFd, m_finalName, 0600, m_displayPath);
    m_tempName = std::move(made.name);
    if (::fchmod(made.fd.get(), mode) != 0) {
        const int error = errno;
        made.fd.reset();
        ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
        throw SystemError(temporaryPath(), error);
    }
    m_file.emplace(OutputFile(m_displayPath, std::move(made.fd)));
}

void StagedOutputFile::openOwnFolder()
{
    // O_PATH: creating and naming in the folder needs no right to list it.
    m_ownedDirFd.reset(::open(parentPath(m_displayPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_ownedDirFd)
        throw SystemError(m_displayPath, errno);
    m_dirFd = m_ownedDirFd.get();
}

void StagedOutputFile::open(mode_t mode)
{
    if (canNameUnnamedFiles()) {
        // Read access too, so that the content can still be copied where linking is refused.
        UniqueFd fd(::openat(m_dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (fd) {
            m_file.emplace(OutputFile(m_displayPath, std::move(fd)));
            return;
        }
        if (!refusesUnnamedFiles(errno))
            throw SystemError(m_displayPath, errno);
    }
    openNamed(mode);
}

void StagedOutputFile::openNamed(mode_t mode)
{
    IncompleteFile made = createIncompleteFile(m_dirFd, m_finalName, mode, m_displayPath);
    m_tempName = std::move(made.name);
    m_file.emplace(OutputFile(m_displayPath, std::move(made.fd)));
}

StagedOutputFile::~StagedOutputFile()
{
    if (!m_settled) {
        m_file.reset();
        if (!m_tempName.empty())
            ::unlinkat(m_dirFd, m_tempName.c_str(), 0);
    }
}

std::string StagedOutputFile::temporaryPath() const
{
    return m_tempName.empty() ? std::string() : joinPath(parentPath(m_displayPath), m_tempName);
}

int StagedOutputFile::nameUnnamed(int content, Durability durability)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(content);
    // linkat never replaces: a taken name gives EEXIST.
    if (::linkat(AT_FDCWD, proc.c_str(), m_dirFd, m_finalName.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (!refusesLinking(error))
        return error;
    // Unnamed files but no linking of them here: the content is copied under a temporary name,
    // which the caller then renames like any other.
    struct stat status {};
    if (::fstat(content, &status) != 0)
        return errno;
    IncompleteFile copy = createIncompleteFile(m_dirFd, m_finalName, status.st_mode & 07777, m_displayPath);
    m_tempName = std::move(copy.name);
    if (const int copied = copyContent(content, copy.fd.get()); copied != 0)
        return copied;
    if (durability == Durability::Device && ::fsync(copy.fd.get()) != 0)
        return errno;
    return closeChecked(copy.fd);
}

void StagedOutputFile::commit(Durability durability)
{
    if (m_settled)
        return;
    if (durability == Durability::Device)
        m_file->sync();

    int error = 0;
    if (m_tempName.empty()) {
        // A second descriptor keeps the content open for the link once the file is closed, so
        // that every error of the close is known before the content gets a name.
        UniqueFd content(::fcntl(m_file->m_fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!content)
            throw SystemError(m_displayPath, errno);
        m_file->close();
        error = nameUnnamed(content.get(), durability);
    } else {
        m_file->close();
    }
    if (!m_tempName.empty() && error == 0)
        error = renameTemporary();
    if (error != 0)
        throw SystemError(m_displayPath, error);
    m_settled = true;

    if (durability == Durability::Device) {
        // The new name is made durable too; a folder that cannot be opened for this (no read
        // right) or a file system without folder sync leaves the naming done but unsynced.
        const UniqueFd folder(::openat(m_dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder && ::fsync(folder.get()) != 0 && errno != EINVAL)
            throw SystemError(parentPath(m_displayPath), errno);
    }
}

int StagedOutputFile::renameTemporary()
{
    // A rename replaces the last component itself, so a link in the place of a replaced file is
    // replaced, never written through.
    if (m_replace)
        return ::renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_finalName.c_str()) == 0 ? 0 : errno;
    int error = renameWithoutReplacing(m_dirFd, m_tempName, m_finalName, NoReplaceMethod::Rename);
    if (error == EINVAL || error == ENOSYS)
        error = renameWithoutReplacing(m_dirFd, m_tempName, m_finalName, NoReplaceMethod::Link);
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS)
        error = renameWithoutReplacing(m_dirFd, m_tempName, m_finalName, NoReplaceMethod::CheckThenRename);
    return error;
}

void StagedOutputFile::abandon(const SystemError& cause)
{
    if (m_settled)
        throw cause;
    m_file.reset();
    if (m_tempName.empty() || ::unlinkat(m_dirFd, m_tempName.c_str(), 0) == 0 || errno == ENOENT) {
        m_settled = true; // nothing left for the destructor to remove
        throw cause;
    }
    const int error = errno;
    m_settled = true; // the destructor would only fail again
    throw SystemError(temporaryPath(),
                      cause.path() + ": " + cause.reason() +
                          ". This incomplete file could not be removed: " + std::strerror(error));
}

} // namespace orv::platform
