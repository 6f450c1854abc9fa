// What the removal dialog is told about real storage: an ext4 file system on a loop device,
// made over the whole device and over a partition of it, with the image on a tmpfs. The loop
// device takes its "rotational" flag from the storage of its backing file (a tmpfs has none, so
// current kernels report 0); the removal must report what the disk under the file system says,
// asked through the partition's parent where there is one.

#include "removal/Removal.h"

#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace orv::test {
namespace {

// The first line a command prints, or nothing when it fails.
std::string firstLineOf(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    // Everything is read, so the command never writes into a closed pipe.
    std::array<char, 256> buffer{};
    std::string line;
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
        if (line.empty())
            line = buffer.data();
    }
    if (::pclose(pipe) != 0)
        return {};
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// An image of `bytes` with an MBR that holds one Linux partition from 1 MiB to the end.
void writePartitionedImage(const std::string& path, std::uint32_t bytes)
{
    std::array<std::uint8_t, 512> mbr{};
    const std::uint32_t first = 2048;
    const std::uint32_t count = bytes / 512 - first;
    std::uint8_t* entry = mbr.data() + 446;
    entry[4] = 0x83;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<std::uint8_t>(first >> (8 * i));
        entry[12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(mbr.data()), static_cast<std::streamsize>(mbr.size()));
    out.close();
    std::filesystem::resize_file(path, bytes);
}

const char* kindName(platform::StorageKind kind)
{
    switch (kind) {
    case platform::StorageKind::Plain:
        return "Plain";
    case platform::StorageKind::CopyOnWrite:
        return "CopyOnWrite";
    case platform::StorageKind::SolidState:
        return "SolidState";
    case platform::StorageKind::Remote:
        return "Remote";
    }
    return "?";
}

class LoopDeviceStorage : public FaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoopDeviceStorage, RemovalIsToldWhatTheDiskUnderTheFileSystemSays)
{
    const bool partitioned = GetParam();
    if (::access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "no loop devices here (/dev/loop-control is missing)";
    if (firstLineOf("command -v losetup && command -v mkfs.ext4").empty())
        GTEST_SKIP() << "losetup or mkfs.ext4 is not installed";
    const std::string ram = path("ram");
    const std::string mountPoint = path("mnt");
    makeFolders(ram);
    makeFolders(mountPoint);

    const ChildOutcome outcome = runInChild(
        [&](ChildReport& report) {
            if (std::string why = enterPrivateMountNamespace(); !why.empty())
                return report.add("skip", why);
            if (std::string why = mountTmpfs(ram, 40L * 1048576); !why.empty())
                return report.add("skip", why);
            const std::string image = ram + "/disk.img";
            const std::uint32_t size = 32u * 1048576u;
            if (partitioned) {
                writePartitionedImage(image, size);
            } else {
                std::ofstream(image, std::ios::binary).close();
                std::filesystem::resize_file(image, size);
            }
            const std::string loop =
                firstLineOf("losetup --find --show " + std::string(partitioned ? "--partscan " : "") + "'" +
                            image + "' 2>/dev/null");
            if (loop.empty())
                return report.add("skip", "cannot attach a loop device here");
            // From here on the loop device goes when its last user does: a detach now only marks it.
            const auto detach = [&loop] {
                return std::system(("losetup -d " + loop + " 2>/dev/null").c_str());
            };
            const std::string device = partitioned ? loop + "p1" : loop;
            // A kernel without the MBR reader finds no partition by itself; partx adds it from
            // the table it reads.
            if (partitioned && ::access(device.c_str(), F_OK) != 0)
                std::system(("partx -a " + loop + " >/dev/null 2>&1").c_str());
            for (int tries = 0; tries < 50 && ::access(device.c_str(), F_OK) != 0; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::access(device.c_str(), F_OK) != 0) {
                detach();
                return report.add("skip", "the partition's device node " + device + " did not appear");
            }
            if (std::system(("mkfs.ext4 -q -F '" + device + "' >/dev/null 2>&1").c_str()) != 0) {
                detach();
                return report.add("skip", "mkfs.ext4 failed on " + device);
            }
            const bool mounted = ::mount(device.c_str(), mountPoint.c_str(), "ext4", 0, nullptr) == 0;
            detach();
            if (!mounted)
                return report.add("skip", "cannot mount " + device + " here");

            const std::string secret = mountPoint + "/secret.txt";
            std::ofstream(secret) << "secret";
            struct stat info {};
            EXPECT_EQ(::stat(secret.c_str(), &info), 0);
            const std::string sysEntry = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                                         std::to_string(minor(info.st_dev));
            report.add("isPartition", ::access((sysEntry + "/partition").c_str(), F_OK) == 0 ? "yes" : "no");
            // What the kernel says of the loop disk itself, read by its name.
            report.add("rotational",
                       readSmallFile("/sys/block/" + loop.substr(loop.rfind('/') + 1) + "/queue/rotational"));

            // The removal asks about the file and is answered "No": it only tells the dialog.
            host.openAnswers.push_back(secret);
            host.removalAnswers.push_back({false, 2});
            ops::runOperation(host, state, [&] { removal::removeFileOperation(host, state); });
            report.add("kind", kindName(state.RemovalStorage));
            report.add("fileKept", ::access(secret.c_str(), F_OK) == 0 ? "yes" : "no");
            report.add("unmounted", ::umount2(mountPoint.c_str(), 0) == 0 ? "yes" : std::strerror(errno));
        },
        60);
    ORV_REQUIRE_CHILD(outcome);

    const std::string rotational = outcome.report.one("rotational");
    ASSERT_TRUE(rotational == "0" || rotational == "1") << "the loop disk reports \"" << rotational << "\"";
    EXPECT_EQ(outcome.report.one("isPartition"), partitioned ? "yes" : "no");
    EXPECT_EQ(outcome.report.one("kind"), rotational == "0" ? "SolidState" : "Plain")
        << "the loop disk reports rotational " << rotational;
    EXPECT_EQ(outcome.report.one("fileKept"), "yes");
    EXPECT_EQ(outcome.report.one("unmounted"), "yes");
}

INSTANTIATE_TEST_SUITE_P(Ext4, LoopDeviceStorage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OnAPartition")
                                               : std::string("OnTheWholeDevice");
                         });

} // namespace
} // namespace orv::test
