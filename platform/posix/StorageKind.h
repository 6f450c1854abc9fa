#pragma once
// What the storage under a path may keep that an overwrite in place does not reach: a file
// system that writes changes to new places, a flash disk that remaps the blocks written, or a
// network or FUSE file system whose real storage is out of sight. Found from statfs and from
// the block device's "queue/rotational" under /sys; whatever cannot be found out counts as plain.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace orv::platform {

enum class StorageKind : std::uint8_t {
    Plain,       // a rotating disk, memory, or nothing found out: nothing to warn about
    CopyOnWrite, // copy-on-write or log-structured file system (btrfs, ZFS, bcachefs, NILFS, F2FS)
    SolidState,  // the disk under the file system reports itself as not rotating
    Remote,      // network or FUSE file system
};

// The kind that a file system's type (statfs f_type) tells by itself: CopyOnWrite or Remote, or
// Plain when only the device can tell (a disk file system) or it keeps data in memory.
StorageKind fileSystemKind(std::uint64_t fsType);

// SolidState when the block device `device` (st_dev) reports "queue/rotational" 0 under the
// /sys tree at `sysRoot`; for a partition the disk that holds it is asked. Plain when it reports
// 1, when the device has no entry there (tmpfs, btrfs, overlay) and when the file cannot be read
// or holds anything but "0" or "1".
StorageKind blockDeviceKind(const std::string& sysRoot, dev_t device);

// The kind of storage a removal of `path` writes to. A link is removed, never written through,
// so for a link it is the storage of the folder that holds it. Never fails: Plain when nothing
// can be found out.
StorageKind storageKind(const std::string& path, const std::string& sysRoot = "/sys");

} // namespace orv::platform
