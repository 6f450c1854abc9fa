// Folders reached through open descriptors: opening, listing, creating and removing entries
// relative to the folder that holds them, and hiding a name before it is removed.

#include "platform/posix/Directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace orv::platform {

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// How many random names are tried before a folder is taken to have no free one.
constexpr int HideAttempts = 1000;

// What statx asks for: the type, the identity and the link count, and the mount.
constexpr unsigned StatusMask = STATX_TYPE | STATX_INO | STATX_NLINK | STATX_MNT_ID;

// statx of `name` in `dirFd` (an empty name with AT_EMPTY_PATH: the open file itself), never
// through a link and never mounting an automount point; 0 or the errno.
int statusAt(int dirFd, const char* name, int flags, EntryStatus& status)
{
    struct statx st {};
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, StatusMask, &st) != 0)
        return errno;
    status.kind = kindOfMode(st.stx_mode);
    status.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    status.inode = st.stx_ino;
    status.links = st.stx_nlink;
    status.mount = (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id : 0;
    return 0;
}

std::string reasonOf(bool vanished)
{
    return vanished ? std::string(std::strerror(ENOENT)) : std::string(ChangedReason);
}

// Renames `from` to `to` in the folder `fd` unless `to` exists. A file system without the
// kernel's no-replace rename (EINVAL) gets a look at the name first and a plain rename.
int renameNoReplace(int fd, const char* from, const char* to, int toFd = -1)
{
    if (toFd < 0)
        toFd = fd;
    if (::renameat2(fd, from, toFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return -1;
    struct stat st {};
    if (::fstatat(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(fd, from, toFd, to);
}

} // namespace

EntryChanged::EntryChanged(const std::string& path, bool vanished)
    : SystemError(path, reasonOf(vanished)), m_vanished(vanished)
{
}

Directory Directory::open(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), FolderFlags));
    if (fd)
        return Directory(std::move(fd));
    const int error = errno;
    struct stat st {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw SystemError(path, "Is a symbolic link");
    throw SystemError(path, error);
}

Directory Directory::openParentOf(const std::string& path)
{
    UniqueFd fd(::open(parentPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Named by the path the user knows: what is in the way lies on the way to it.
    if (!fd)
        throw SystemError(path, errno);
    return Directory(std::move(fd));
}

EntryStatus statusOfOpen(int fd, const std::string& path)
{
    EntryStatus status;
    if (const int error = statusAt(fd, "", AT_EMPTY_PATH, status); error != 0)
        throw SystemError(path, error);
    return status;
}

EntryStatus Directory::status() const
{
    return statusOfOpen(m_fd.get(), ".");
}

std::vector<DirEntry> Directory::list(const std::string& path) const
{
    // The stream gets a descriptor of its own, so closing it leaves this one open; it reads
    // from the start whatever was read through this descriptor before.
    UniqueFd fd(::openat(m_fd.get(), ".", FolderFlags));
    if (!fd)
        throw SystemError(path, errno);
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd.get()));
    if (!dir)
        throw SystemError(path, errno);
    fd.release(); // the stream owns it now and closes it with closedir

    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw SystemError(path, errno);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        DirEntry item;
        item.name = name;
        item.hidden = name.front() == '.';
        switch (entry->d_type) {
        case DT_REG:
            item.kind = EntryKind::File;
            break;
        case DT_DIR:
            item.kind = EntryKind::Directory;
            break;
        case DT_LNK:
            item.kind = EntryKind::Symlink;
            break;
        case DT_UNKNOWN: {
            // Some file systems do not fill d_type; ask the entry itself.
            const EntryStatus now = this->entry(name, joinPath(path, name));
            if (now.kind == EntryKind::Missing)
                continue; // removed since the folder was read
            item.kind = now.kind;
            break;
        }
        default:
            item.kind = EntryKind::Other;
            break;
        }
        entries.push_back(std::move(item));
    }
    return entries;
}

EntryStatus Directory::entry(const std::string& name, const std::string& path) const
{
    EntryStatus status;
    if (const int error = statusAt(m_fd.get(), name.c_str(), 0, status); error != 0) {
        if (error == ENOENT)
            return {};
        throw SystemError(path, error);
    }
    return status;
}

Directory Directory::openFolder(const std::string& name, const std::string& path,
                                const EntryStatus& expected) const
{
    UniqueFd fd(::openat(m_fd.get(), name.c_str(), FolderFlags));
    if (!fd) {
        const int error = errno;
        if (error == ENOENT)
            throw EntryChanged(path, true);
        // O_NOFOLLOW on a link gives ELOOP, O_DIRECTORY on anything but a folder ENOTDIR.
        if (error == ELOOP || error == ENOTDIR)
            throw EntryChanged(path, false);
        throw SystemError(path, error);
    }
    Directory folder(std::move(fd));
    const EntryStatus now = statusOfOpen(folder.fd(), path);
    if (now.kind == EntryKind::Directory && !now.sameMount(expected))
        throw MountCrossed(path);
    if (now.kind != EntryKind::Directory || !now.sameFile(expected))
        throw EntryChanged(path, false);
    return folder;
}

Directory Directory::makeFolder(const std::string& name, mode_t mode, const std::string& path) const
{
    if (::mkdirat(m_fd.get(), name.c_str(), mode) != 0)
        throw SystemError(path, errno);
    UniqueFd fd(::openat(m_fd.get(), name.c_str(), FolderFlags));
    if (!fd) {
        const int error = errno;
        // Something took the new folder's place between its making and its opening.
        if (error == ENOENT || error == ELOOP || error == ENOTDIR)
            throw EntryChanged(path, error == ENOENT);
        throw SystemError(path, error);
    }
    return Directory(std::move(fd));
}

UniqueFd Directory::createFile(const std::string& name, mode_t mode, const std::string& path) const
{
    UniqueFd fd(
        ::openat(m_fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        throw SystemError(path, errno);
    return fd;
}

void Directory::moveEntry(const std::string& name, const Directory& target, const std::string& targetName,
                          const std::string& path) const
{
    if (renameNoReplace(m_fd.get(), name.c_str(), targetName.c_str(), target.fd()) != 0)
        throw SystemError(path, errno);
}

void Directory::removeTree(const std::string& name, const std::string& path) const
{
    if (::unlinkat(m_fd.get(), name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        throw SystemError(path, errno);
    // A folder: emptied through its own descriptor (never through a link), then removed.
    UniqueFd fd(::openat(m_fd.get(), name.c_str(), FolderFlags));
    if (!fd) {
        if (errno == ENOENT)
            return;
        throw SystemError(path, errno);
    }
    const Directory folder(std::move(fd));
    for (const DirEntry& entry : folder.list(path))
        folder.removeTree(entry.name, joinPath(path, entry.name));
    if (::unlinkat(m_fd.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw SystemError(path, errno);
}

void Directory::removeFile(const std::string& name, const std::string& path) const
{
    if (::unlinkat(m_fd.get(), name.c_str(), 0) != 0)
        throw SystemError(path, errno);
}

void Directory::removeFolder(const std::string& name, const std::string& path) const
{
    if (::unlinkat(m_fd.get(), name.c_str(), AT_REMOVEDIR) != 0)
        throw SystemError(path, errno);
}

std::string Directory::hideName(const std::string& name, const std::string& path) const
{
    for (int attempt = 0; attempt < HideAttempts; ++attempt) {
        const std::string hidden = randomName(name.size());
        if (hidden == name)
            continue;
        if (renameNoReplace(m_fd.get(), name.c_str(), hidden.c_str()) == 0)
            return hidden;
        if (errno != EEXIST)
            throw SystemError(path, errno);
    }
    throw SystemError(path, EEXIST);
}

void setModeAndTime(int fd, mode_t mode, std::int64_t seconds, std::int64_t nanoseconds,
                    const std::string& path)
{
    if (::fchmod(fd, mode) != 0)
        throw SystemError(path, errno);
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    if (::futimens(fd, times) != 0)
        throw SystemError(path, errno);
}

std::string randomName(std::size_t length)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned LetterCount = sizeof Letters - 1; // 62
    // Bytes of 248 and above are dropped, so every letter is equally likely (248 = 4 * 62).
    constexpr unsigned Limit = 256 - 256 % LetterCount;
    std::string name;
    name.reserve(length);
    unsigned char bytes[64];
    while (name.size() < length) {
        const ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            throw SystemError("getrandom", got < 0 ? errno : EIO);
        }
        for (ssize_t i = 0; i < got && name.size() < length; ++i) {
            if (bytes[i] < Limit)
                name.push_back(Letters[bytes[i] % LetterCount]);
        }
    }
    return name;
}

} // namespace orv::platform
