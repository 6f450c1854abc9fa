// Telling what kind of storage a path lies on: the file system's type from statfs, then the
// block device behind it through /sys/dev/block. Every failure on the way means "plain".

#include "platform/posix/StorageKind.h"

#include "platform/posix/FileSystem.h"
#include "platform/posix/UniqueFd.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orv::platform {

namespace {

struct FileSystemType {
    std::uint32_t magic;
    StorageKind kind;
};

// File system magic numbers as statfs reports them. Only the ones that say something by
// themselves are listed; every other file system is judged by its device.
constexpr std::array<FileSystemType, 20> KnownFileSystems = {{
    {0x9123683Eu, StorageKind::CopyOnWrite}, // btrfs
    {0x2FC12FC1u, StorageKind::CopyOnWrite}, // ZFS
    {0xCA451A4Eu, StorageKind::CopyOnWrite}, // bcachefs
    {0x00003434u, StorageKind::CopyOnWrite}, // NILFS (log-structured)
    {0xF2F52010u, StorageKind::CopyOnWrite}, // F2FS (log-structured)
    {0x00006969u, StorageKind::Remote},      // NFS
    {0x0000517Bu, StorageKind::Remote},      // SMB
    {0xFE534D42u, StorageKind::Remote},      // SMB2/3
    {0xFF534D42u, StorageKind::Remote},      // CIFS
    {0x65735546u, StorageKind::Remote},      // FUSE (sshfs, virtiofs, ntfs-3g, ...)
    {0x01021997u, StorageKind::Remote},      // 9p
    {0x5346414Fu, StorageKind::Remote},      // AFS
    {0x6B414653u, StorageKind::Remote},      // kAFS
    {0x00C36400u, StorageKind::Remote},      // Ceph
    {0x73757245u, StorageKind::Remote},      // Coda
    {0x0000564Cu, StorageKind::Remote},      // NCP
    {0x0BD00BD0u, StorageKind::Remote},      // Lustre
    {0x20030528u, StorageKind::Remote},      // OrangeFS
    {0x47504653u, StorageKind::Remote},      // GPFS
    {0x786F4256u, StorageKind::Remote},      // VirtualBox shared folder
}};

// The first line of a small file under /sys, or false when it cannot be read.
bool readSysLine(const std::string& path, std::string& line)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return false;
    std::array<char, 32> buffer{};
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    line.assign(buffer.data(), static_cast<std::size_t>(n));
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return true;
}

} // namespace

StorageKind fileSystemKind(std::uint64_t fsType)
{
    // statfs gives the magic in a signed word; the magics themselves are 32-bit.
    const auto magic = static_cast<std::uint32_t>(fsType);
    for (const FileSystemType& known : KnownFileSystems) {
        if (known.magic == magic)
            return known.kind;
    }
    return StorageKind::Plain;
}

StorageKind blockDeviceKind(const std::string& sysRoot, dev_t device)
{
    // /sys/dev/block/MAJ:MIN is a link to the device's folder. A partition's folder lies inside
    // its disk's and has no queue of its own; "/.." after the link leads to the disk, since the
    // link is followed before ".." is taken.
    std::string folder =
        sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    struct stat info {};
    if (::stat((folder + "/partition").c_str(), &info) == 0)
        folder += "/..";
    std::string rotational;
    if (readSysLine(folder + "/queue/rotational", rotational) && rotational == "0")
        return StorageKind::SolidState;
    return StorageKind::Plain;
}

StorageKind storageKind(const std::string& path, const std::string& sysRoot)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return StorageKind::Plain;
    // A link's removal writes only the folder that holds it; statfs and stat would follow it.
    std::string where = path;
    if (S_ISLNK(info.st_mode)) {
        where = parentPath(path);
        if (::stat(where.c_str(), &info) != 0)
            return StorageKind::Plain;
    }
    struct statfs fileSystem {};
    if (::statfs(where.c_str(), &fileSystem) != 0)
        return StorageKind::Plain;
    const StorageKind kind = fileSystemKind(static_cast<std::uint64_t>(fileSystem.f_type));
    if (kind != StorageKind::Plain)
        return kind;
    return blockDeviceKind(sysRoot, info.st_dev);
}

} // namespace orv::platform
