#pragma once
// Folders reached through open descriptors. A walk opens the chosen folder once and reaches
// everything below it relative to the descriptor of the folder that holds it, never through a
// path, so an entry swapped for a link to somewhere else while the walk runs is never followed,
// and trees deeper than the longest path the system accepts are reached too. Paths are carried
// only to name things in messages.

#include "platform/posix/Paths.h"
#include "platform/posix/SystemError.h"
#include "platform/posix/UniqueFd.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace orv::platform {

// The reason given for an entry that is no longer what the walk found in its folder.
inline constexpr char ChangedReason[] = "changed during the operation";
// The reason given for an entry where another file system is mounted than the walk's own.
inline constexpr char MountedReason[] = "another file system is mounted here";

// What one entry of a folder is, by the entry itself (a link is a link), which file it is and
// on which mount (for a mount point: the file system mounted there).
struct EntryStatus {
    EntryKind kind = EntryKind::Missing;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0; // the mount's id; 0 where the system does not tell it
    std::uint64_t links = 0; // names the file has (hard links)

    bool sameFile(const EntryStatus& other) const { return device == other.device && inode == other.inode; }
    // On the same mount: the same device, and the same mount where both ids are known (a bind
    // mount of a folder of the same device is another mount).
    bool sameMount(const EntryStatus& other) const
    {
        return device == other.device && (mount == 0 || other.mount == 0 || mount == other.mount);
    }
};

// An entry that is gone since it was found (`vanished`, the system's reason), or that is no
// longer what was found: another kind, or another file under the same name ("changed during
// the operation").
class EntryChanged : public SystemError {
public:
    EntryChanged(const std::string& path, bool vanished);
    bool vanished() const { return m_vanished; }

protected:
    EntryChanged(const std::string& path, const char* reason) : SystemError(path, reason), m_vanished(false)
    {
    }

private:
    bool m_vanished;
};

// An entry on another mount than the one expected: a mount point, or a file system mounted
// over it since it was found ("another file system is mounted here"). A walk that passes
// changed entries over passes it over too.
class MountCrossed : public EntryChanged {
public:
    explicit MountCrossed(const std::string& path) : EntryChanged(path, MountedReason) {}
};

// The status of the open file or folder `fd` itself; a failure is reported naming `path`.
EntryStatus statusOfOpen(int fd, const std::string& path);

// An open folder, owned: closed when it goes. Move-only.
class Directory {
public:
    Directory() = default;

    // The folder `path` itself: a link in its place is refused ("Is a symbolic link"); links
    // on the way to it are followed, as the user chose the path.
    static Directory open(const std::string& path);
    // Takes over the open folder descriptor `fd`.
    static Directory adopt(int fd) { return Directory(UniqueFd(fd)); }
    // The folder that holds the last component of `path` (links on the way followed); a
    // failure is reported under `path`.
    static Directory openParentOf(const std::string& path);

    int fd() const { return m_fd.get(); }
    EntryStatus status() const; // of the open folder itself

    // Every entry but "." and "..", in the order the system gives them, read whole. `path`
    // names the folder in an error.
    std::vector<DirEntry> list(const std::string& path) const;

    // The entry `name` as it is now; Missing when it is gone. `path` names it in an error.
    EntryStatus entry(const std::string& name, const std::string& path) const;

    // The subfolder `name`, never through a link, and only while it is still the folder
    // `expected` was taken from, on its mount; otherwise throws EntryChanged (MountCrossed when a
    // file system was mounted over it).
    Directory openFolder(const std::string& name, const std::string& path, const EntryStatus& expected) const;

    // Makes the new subfolder `name` (an error when anything has that name, a link included)
    // and opens it, never through a link.
    Directory makeFolder(const std::string& name, mode_t mode, const std::string& path) const;

    // Makes the new regular file `name` (an error when anything has that name, a link included:
    // O_CREAT | O_EXCL | O_NOFOLLOW) open for writing, with `mode` masked by the umask.
    UniqueFd createFile(const std::string& name, mode_t mode, const std::string& path) const;

    // Moves the entry `name` to `targetName` in `target` (this folder or another on the same
    // file system), never replacing an entry there (EEXIST), a link included.
    void moveEntry(const std::string& name, const Directory& target, const std::string& targetName,
                   const std::string& path) const;

    // Removes the entry `name` and, when it is a folder, everything below it, never following a
    // link (a link is removed as a name). A part that is gone meanwhile is no error.
    void removeTree(const std::string& name, const std::string& path) const;

    // unlink and rmdir of the entry `name`, relative to this folder.
    void removeFile(const std::string& name, const std::string& path) const;
    void removeFolder(const std::string& name, const std::string& path) const;

    // Renames the entry `name` to a random name of the same length in this folder, made of
    // A-Z, a-z and 0-9, never replacing an entry that has that name (another random name is
    // taken then). Gives the new name. `path` names the entry in an error.
    std::string hideName(const std::string& name, const std::string& path) const;

private:
    explicit Directory(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

// Sets the permission bits and the modification time of the open file or folder `fd`; the
// access time is left as it is. `path` names it in an error.
void setModeAndTime(int fd, mode_t mode, std::int64_t seconds, std::int64_t nanoseconds,
                    const std::string& path);

// The random name hideName() gives: `length` characters of A-Z, a-z and 0-9.
std::string randomName(std::size_t length);

} // namespace orv::platform
