// What kind of storage a path lies on: the file system types that tell by themselves, a fake
// /sys tree for the device behind the file system (a whole disk, a partition of a disk, missing
// and unreadable entries), and real paths judged against a fake /sys, links included.

#include "platform/posix/StorageKind.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace orv::test {
namespace {

using platform::StorageKind;

const char* kindName(StorageKind kind)
{
    switch (kind) {
    case StorageKind::Plain:
        return "Plain";
    case StorageKind::CopyOnWrite:
        return "CopyOnWrite";
    case StorageKind::SolidState:
        return "SolidState";
    case StorageKind::Remote:
        return "Remote";
    }
    return "?";
}

} // namespace
} // namespace orv::test

namespace orv::platform {
void PrintTo(StorageKind kind, std::ostream* out)
{
    *out << orv::test::kindName(kind);
}
} // namespace orv::platform

namespace orv::test {
namespace {

// ---- the file system's type -------------------------------------------------------------------

struct TypeCase {
    const char* name;
    std::uint64_t fsType;
    StorageKind expected;
};

void PrintTo(const TypeCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileSystemTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(FileSystemTypes, TellTheirKind)
{
    EXPECT_EQ(platform::fileSystemKind(GetParam().fsType), GetParam().expected);
}

// statfs hands the type over in a signed word; where that word is 32 bits wide the larger magics
// arrive negative and widened.
constexpr std::uint64_t widenedNegative(std::uint32_t magic)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(magic)));
}

INSTANTIATE_TEST_SUITE_P(
    Statfs, FileSystemTypes,
    ::testing::Values(
        TypeCase{"ext4", 0xEF53, StorageKind::Plain}, TypeCase{"xfs", 0x58465342, StorageKind::Plain},
        TypeCase{"vfat", 0x4D44, StorageKind::Plain}, TypeCase{"tmpfs", 0x01021994, StorageKind::Plain},
        TypeCase{"overlay", 0x794C7630, StorageKind::Plain},
        TypeCase{"unknown", 0x12345678, StorageKind::Plain},
        TypeCase{"btrfs", 0x9123683E, StorageKind::CopyOnWrite},
        TypeCase{"zfs", 0x2FC12FC1, StorageKind::CopyOnWrite},
        TypeCase{"bcachefs", 0xCA451A4E, StorageKind::CopyOnWrite},
        TypeCase{"f2fs", 0xF2F52010, StorageKind::CopyOnWrite}, TypeCase{"nfs", 0x6969, StorageKind::Remote},
        TypeCase{"smb", 0x517B, StorageKind::Remote}, TypeCase{"smb2", 0xFE534D42, StorageKind::Remote},
        TypeCase{"cifs", 0xFF534D42, StorageKind::Remote},
        TypeCase{"cifsWidenedNegative", widenedNegative(0xFF534D42), StorageKind::Remote},
        TypeCase{"btrfsWidenedNegative", widenedNegative(0x9123683E), StorageKind::CopyOnWrite},
        TypeCase{"fuse", 0x65735546, StorageKind::Remote}, TypeCase{"v9fs", 0x01021997, StorageKind::Remote},
        TypeCase{"ceph", 0x00C36400, StorageKind::Remote}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// ---- the device behind the file system, in a fake /sys -----------------------------------------

// A /sys tree shaped like the kernel's: the device folders under devices/, and dev/block/MAJ:MIN
// as relative links to them; a partition's folder lies inside its disk's, with a "partition"
// file and no queue of its own.
class FakeSys : public ScratchFolder {
protected:
    std::string sys() const { return path("sys"); }

    void addDisk(const std::string& name, const std::string& device,
                 const std::optional<std::string>& rotational)
    {
        const std::string folder = "sys/devices/virtual/block/" + name;
        makeFolders(folder + "/queue");
        if (rotational)
            writeText(folder + "/queue/rotational", *rotational);
        link(device, "../../devices/virtual/block/" + name);
    }

    void addPartition(const std::string& disk, const std::string& name, const std::string& device)
    {
        const std::string folder = "sys/devices/virtual/block/" + disk + "/" + name;
        makeFolders(folder);
        writeText(folder + "/partition", "1\n");
        link(device, "../../devices/virtual/block/" + disk + "/" + name);
    }

private:
    void makeFolders(const std::string& relative) { std::filesystem::create_directories(path(relative)); }
    void link(const std::string& device, const std::string& target)
    {
        std::filesystem::create_directories(path("sys/dev/block"));
        makeLink("sys/dev/block/" + device, target);
    }
};

struct SysCase {
    const char* name;
    std::optional<std::string> rotational; // the disk's queue/rotational; none: no such file
    bool askPartition;                     // ask about the disk's partition instead of the disk
    StorageKind expected;
};

void PrintTo(const SysCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeviceInSys : public FakeSys, public ::testing::WithParamInterface<SysCase> {};

TEST_P(DeviceInSys, IsSolidStateOnlyWhenItsDiskSaysNotRotating)
{
    const SysCase& c = GetParam();
    addDisk("sda", "8:0", c.rotational);
    addPartition("sda", "sda1", "8:1");
    const dev_t device = c.askPartition ? makedev(8, 1) : makedev(8, 0);
    EXPECT_EQ(platform::blockDeviceKind(sys(), device), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sys, DeviceInSys,
    ::testing::Values(SysCase{"DiskNotRotating", "0\n", false, StorageKind::SolidState},
                      SysCase{"DiskRotating", "1\n", false, StorageKind::Plain},
                      SysCase{"PartitionOfDiskNotRotating", "0\n", true, StorageKind::SolidState},
                      SysCase{"PartitionOfDiskRotating", "1\n", true, StorageKind::Plain},
                      SysCase{"WithoutNewline", "0", false, StorageKind::SolidState},
                      SysCase{"FileMissing", std::nullopt, false, StorageKind::Plain},
                      SysCase{"FileMissingForPartition", std::nullopt, true, StorageKind::Plain},
                      SysCase{"Empty", "", false, StorageKind::Plain},
                      SysCase{"Word", "zero\n", false, StorageKind::Plain},
                      SysCase{"TwoDigits", "00\n", false, StorageKind::Plain},
                      SysCase{"TwoLines", "0\n1\n", false, StorageKind::Plain},
                      SysCase{"NulByte", std::string("\0\n", 2), false, StorageKind::Plain}),
    [](const ::testing::TestParamInfo<SysCase>& info) { return std::string(info.param.name); });

TEST_F(FakeSys, NothingToFindOutIsPlain)
{
    addDisk("sda", "8:0", "0\n");
    EXPECT_EQ(platform::blockDeviceKind(sys(), makedev(0, 42)), StorageKind::Plain)
        << "a device without an entry";
    EXPECT_EQ(platform::blockDeviceKind(path("nowhere"), makedev(8, 0)), StorageKind::Plain)
        << "no /sys at all";

    // A folder where the file should be cannot be read as one.
    addDisk("sdb", "8:16", std::nullopt);
    std::filesystem::create_directories(path("sys/devices/virtual/block/sdb/queue/rotational"));
    EXPECT_EQ(platform::blockDeviceKind(sys(), makedev(8, 16)), StorageKind::Plain);
}

// ---- real paths against a fake /sys ------------------------------------------------------------

// The scratch folder's own device is entered in the fake /sys as a solid-state disk, so any
// path judged by it comes out SolidState, and a path judged by another device comes out Plain.
class PathInFakeSys : public FakeSys {
protected:
    void SetUp() override
    {
        FakeSys::SetUp();
        struct statfs fileSystem {};
        ASSERT_EQ(::statfs(root().c_str(), &fileSystem), 0);
        if (platform::fileSystemKind(static_cast<std::uint64_t>(fileSystem.f_type)) != StorageKind::Plain)
            GTEST_SKIP() << "the scratch folder's file system tells its kind by itself";
        struct stat info {};
        ASSERT_EQ(::stat(root().c_str(), &info), 0);
        m_device = info.st_dev;
        addDisk("scratchdisk", std::to_string(major(m_device)) + ":" + std::to_string(minor(m_device)),
                "0\n");
    }

    dev_t m_device = 0;
};

TEST_F(PathInFakeSys, AFileAndAFolderAreJudgedByTheirDevice)
{
    const std::string file = writeText("secret.txt", "x");
    EXPECT_EQ(platform::storageKind(file, sys()), StorageKind::SolidState);
    EXPECT_EQ(platform::storageKind(root(), sys()), StorageKind::SolidState);
    EXPECT_EQ(platform::storageKind(file, path("nowhere")), StorageKind::Plain)
        << "a /sys that cannot be read";
    EXPECT_EQ(platform::storageKind(path("missing"), sys()), StorageKind::Plain);
}

TEST_F(PathInFakeSys, ALinkIsJudgedByTheFolderThatHoldsIt)
{
    // The link's target lies on another device, which the fake /sys does not know.
    struct stat target {};
    ASSERT_EQ(::stat("/dev/null", &target), 0);
    if (target.st_dev == m_device)
        GTEST_SKIP() << "/dev/null lies on the scratch folder's own device";
    ASSERT_EQ(platform::storageKind("/dev/null", sys()), StorageKind::Plain);

    EXPECT_EQ(platform::storageKind(makeLink("null", "/dev/null"), sys()), StorageKind::SolidState);
    EXPECT_EQ(platform::storageKind(makeLink("dangling", path("gone")), sys()), StorageKind::SolidState);
}

} // namespace
} // namespace orv::test
