// Injected failures in the wipes (a file that may not be written, a file-size limit) and the
// wipe's promises seen from outside: nothing outside the chosen tree is even opened, a FIFO is
// unlinked without being opened, a file chosen alone is overwritten under all its names, a
// folder wipe never enters another file system mounted in the tree, a sparse file is
// overwritten without filling its device, every pass reaches the device (counted with strace),
// and a finished wipe leaves none of the file's bytes on a real ext4 device.

#include "platform/posix/UniqueFd.h"
#include "removal/Removal.h"

#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The removals with the listing in name order, so a test knows which file comes first, and a
// look after every listing and every pass.
struct SortedRemovalAccess : removal::RemovalAccess {
    std::function<void(const std::string&)> afterListing; // the folder's path
    std::function<void(const std::string&)> afterPass;    // the file's path

    std::vector<platform::DirEntry> listDirectory(const platform::Directory& folder,
                                                  const std::string& path) override
    {
        auto entries = RemovalAccess::listDirectory(folder, path);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        if (afterListing)
            afterListing(path);
        return entries;
    }
    void syncPass(platform::WipeFile& file, const std::string& path) override
    {
        RemovalAccess::syncPass(file, path);
        if (afterPass)
            afterPass(path);
    }
};

// Sets or clears inode flags (immutable, append-only) as chattr does. False when the file
// system does not support them.
bool setInodeFlag(const std::string& path, int flag, bool on)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | flag) : (flags & ~flag);
        done = ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }
    return done;
}

// ---- a file the wipe may not write -------------------------------------------------------------

enum class Refusal { Immutable, AppendOnly, ReadOnlyWithoutOverride };

struct RefusalCase {
    const char* name;
    Refusal refusal;
    bool folder; // the file inside a folder wipe, or chosen alone
    int errorNumber;
};

class WipeRefusedTest : public FaultTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WipeRefusedTest, StopsAtTheRefusedFileWithTheOpenErrorAndTouchesNothingAfterIt)
{
    const RefusalCase& c = GetParam();
    const std::string tree = path("T");
    const Bytes a = randomBytes(30000, 1), b = randomBytes(30000, 2), d = randomBytes(30000, 3);
    writeTreeFile(tree + "/a.bin", a);
    writeTreeFile(tree + "/b.bin", b);
    writeTreeFile(tree + "/sub/d.bin", d);
    const std::string refused = tree + "/b.bin";

    struct Unflag {
        std::string path;
        int flag = 0;
        ~Unflag()
        {
            if (flag != 0)
                setInodeFlag(path, flag, false);
        }
    } unflag{refused};
    if (c.refusal == Refusal::ReadOnlyWithoutOverride) {
        ASSERT_EQ(::chmod(refused.c_str(), 0444), 0);
    } else {
        const int flag = c.refusal == Refusal::Immutable ? FS_IMMUTABLE_FL : FS_APPEND_FL;
        if (!setInodeFlag(refused, flag, true))
            GTEST_SKIP() << "the file system here does not take inode flags (chattr), or we may not set them";
        unflag.flag = flag;
    }

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (c.refusal == Refusal::ReadOnlyWithoutOverride) {
            if (const std::string why = dropFileCapabilities(); !why.empty())
                return report.add("skip", why);
        }
        SortedRemovalAccess access;
        host.removalAnswers.push_back({true, 2});
        if (c.folder) {
            host.folderAnswers.push_back(tree);
            ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state, access); });
        } else {
            host.openAnswers.push_back(refused);
            ops::runOperation(host, state, [&] { removal::removeFileOperation(host, state, access); });
        }
        HostRecord::of(host).store(report);
    });
    ORV_REQUIRE_CHILD(outcome);

    expectOneErrorAtRest(HostRecord::from(outcome.report), refused, systemReason(c.errorNumber));
    EXPECT_EQ(readFile(refused), b);
    EXPECT_EQ(readFile(tree + "/sub/d.bin"), d); // after the refused file in the walk
    if (c.folder)
        EXPECT_FALSE(exists(tree + "/a.bin")); // before it: wiped and deleted
    else
        EXPECT_EQ(readFile(tree + "/a.bin"), a);
    EXPECT_TRUE(fs::is_directory(tree + "/sub")); // no folder is removed
    RecordProperty("left", describeTree(tree));
}

INSTANTIATE_TEST_SUITE_P(
    Wipes, WipeRefusedTest,
    ::testing::Values(RefusalCase{"ImmutableFile", Refusal::Immutable, false, EPERM},
                      RefusalCase{"ImmutableFileInFolder", Refusal::Immutable, true, EPERM},
                      RefusalCase{"AppendOnlyFile", Refusal::AppendOnly, false, EPERM},
                      RefusalCase{"AppendOnlyFileInFolder", Refusal::AppendOnly, true, EPERM},
                      RefusalCase{"ReadOnlyFile", Refusal::ReadOnlyWithoutOverride, false, EACCES},
                      RefusalCase{"ReadOnlyFileInFolder", Refusal::ReadOnlyWithoutOverride, true, EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a file-size limit during the overwrite ----------------------------------------------------

// The limit applies to the offset written, not only to growth: a file larger than the limit
// cannot be overwritten past it. The wipe stops there with the error; the file keeps its name and
// its length, overwritten up to the limit, and is not deleted.
TEST_F(FaultTest, WipeStopsAtAFileSizeLimitAndKeepsTheFile)
{
    const std::string victim = path("big.bin");
    const Bytes original = randomBytes(2 * 1048576, 5);
    writeFile(victim, original);
    constexpr rlim_t limit = 1048576;

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = limitFileSize(limit); !why.empty())
            return report.add("skip", why);
        host.openAnswers.push_back(victim);
        host.removalAnswers.push_back({true, 2});
        ops::runOperation(host, state, [&] { removal::removeFileOperation(host, state); });
        HostRecord::of(host).store(report);
    });
    ORV_REQUIRE_CHILD(outcome);

    expectOneErrorAtRest(HostRecord::from(outcome.report), victim, systemReason(EFBIG));
    const Bytes left = readFile(victim);
    ASSERT_EQ(left.size(), original.size());
    EXPECT_TRUE(std::all_of(left.begin(), left.begin() + limit, [](std::uint8_t x) { return x == 0xFF; }));
    EXPECT_TRUE(std::equal(left.begin() + limit, left.end(), original.begin() + limit));
}

// ---- nothing outside the tree is opened --------------------------------------------------------

// Events on a watched path that mean someone opened, read or wrote it.
int openEvents(int inotifyFd)
{
    int count = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0)
            return count;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_OPEN | IN_ACCESS | IN_MODIFY)) != 0)
                ++count;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST_F(FaultTest, TreeWipeNeverOpensLinkTargetsOrTheFifo)
{
    // Outside the tree: a file and a folder that links in the tree point at.
    const Bytes target = randomBytes(5000, 11), inner = randomBytes(5000, 12);
    writeTreeFile(path("outside/target.bin"), target);
    writeTreeFile(path("outside/dir/inner.bin"), inner);
    const std::string tree = path("W");
    writeTreeFile(tree + "/plain.bin", randomBytes(20000, 13));
    fs::create_symlink(path("outside/target.bin"), tree + "/file-link");
    fs::create_directory_symlink(path("outside/dir"), tree + "/dir-link");
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0600), 0);

    // A reader waits on the FIFO: a writer's open would show as a hang-up once it closes.
    platform::UniqueFd reader(::open((tree + "/pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    platform::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(watch.get(), 0);
    for (const std::string& watched :
         {tree + "/pipe", path("outside/target.bin"), path("outside/dir"), path("outside/dir/inner.bin")})
        ASSERT_GE(::inotify_add_watch(watch.get(), watched.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0)
            << watched;

    host.folderAnswers.push_back(tree);
    host.removalAnswers.push_back({true, 2});
    ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state); });

    pollfd p{reader.get(), POLLIN, 0};
    ASSERT_GE(::poll(&p, 1, 0), 0);
    EXPECT_EQ(p.revents & (POLLIN | POLLHUP), 0) << "the FIFO was opened for writing";
    EXPECT_EQ(openEvents(watch.get()), 0) << "something outside the tree, or the FIFO, was opened";
    watch.reset();
    reader.reset();

    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FolderRemoved});
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(readFile(path("outside/target.bin")), target);
    EXPECT_EQ(readFile(path("outside/dir/inner.bin")), inner);
    expectAtRest();
}

// A file with several names is one file: wiping it by one name overwrites the data every name
// shares, and its other names stay, reading the last pass's zeros at the old length. The dialog
// was told, so that it says so.
TEST_F(FaultTest, WipingOneNameOfAHardLinkedFileOverwritesTheDataOfEveryName)
{
    writeFile(path("chosen.bin"), randomBytes(40000, 21));
    fs::create_hard_link(path("chosen.bin"), path("other-name.bin"));
    host.openAnswers.push_back(path("chosen.bin"));
    host.removalAnswers.push_back({true, 4});

    ops::runOperation(host, state, [&] { removal::removeFileOperation(host, state); });

    EXPECT_TRUE(state.RemovalOtherNames);

    EXPECT_FALSE(exists(path("chosen.bin")));
    EXPECT_EQ(readFile(path("other-name.bin")), Bytes(40000, 0x00));
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FileRemoved});
}

// ---- a folder wipe stays on its file system ----------------------------------------------------

enum class MountKind { Bind, Tmpfs };
enum class MountWhen { BeforeTheWipe, BeforeEntering };

struct MountCase {
    const char* name;
    MountKind kind;
    MountWhen when;
    const char* mountPoint;               // below the tree
    std::vector<const char*> wipedBefore; // files of the tree gone when the wipe stops
    std::vector<const char*> keptAfter;   // files of the tree that keep their bytes
};

class MountInTreeTest : public FaultTest, public ::testing::WithParamInterface<MountCase> {};

// The walk goes in name order: a.bin, m/ and sub/ (both noted), z.bin, then sub (the last noted)
// and m. A file system mounted at m stops it when it meets m, before anything on it is touched;
// one mounted on sub after sub was noted stops it when it would enter sub. What the walk handled
// before stays wiped; no folder is removed; the mounted files keep every byte.
TEST_P(MountInTreeTest, StopsAtTheMountPointAndTouchesNothingOnIt)
{
    const MountCase& c = GetParam();
    const std::string tree = path("T");
    const std::vector<std::string> treeFiles{"a.bin", "m/m.bin", "sub/s.bin", "z.bin"};
    for (std::size_t i = 0; i < treeFiles.size(); ++i)
        writeTreeFile(tree + "/" + treeFiles[i], randomBytes(30000, static_cast<std::uint32_t>(i)));
    const Bytes doc = randomBytes(20000, 9), deep = randomBytes(20000, 10);
    writeTreeFile(path("outside/doc.txt"), doc);
    writeTreeFile(path("outside/deep/x.bin"), deep);
    const std::string mountPoint = tree + "/" + c.mountPoint;

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = enterPrivateMountNamespace(); !why.empty())
            return report.add("skip", why);
        const auto mount = [&]() -> std::string {
            if (c.kind == MountKind::Tmpfs) {
                if (std::string why = mountTmpfs(mountPoint, 1 << 20); !why.empty())
                    return why;
                writeFile(mountPoint + "/doc.txt", doc);
                return {};
            }
            if (::mount(path("outside").c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::string("cannot bind-mount here (mount: ") + std::strerror(errno) + ")";
            return {};
        };
        SortedRemovalAccess access;
        std::string mountFailure;
        bool tried = false;
        if (c.when == MountWhen::BeforeTheWipe) {
            if (std::string why = mount(); !why.empty())
                return report.add("skip", why);
        } else {
            // Once z.bin, the last file before sub is entered, has had its first pass.
            access.afterPass = [&](const std::string& file) {
                if (file == tree + "/z.bin" && !tried) {
                    tried = true;
                    mountFailure = mount();
                }
            };
        }
        host.folderAnswers.push_back(tree);
        host.removalAnswers.push_back({true, 2});
        ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state, access); });
        if (!mountFailure.empty())
            return report.add("skip", mountFailure);
        EXPECT_EQ(readFile(mountPoint + "/doc.txt"), doc) << "a file on the mounted file system changed";
        if (c.kind == MountKind::Bind) {
            EXPECT_EQ(readFile(mountPoint + "/deep/x.bin"), deep);
        }
        HostRecord::of(host).store(report);
    });
    ORV_REQUIRE_CHILD(outcome);

    expectOneErrorAtRest(HostRecord::from(outcome.report), mountPoint, platform::MountedReason);
    EXPECT_EQ(readFile(path("outside/doc.txt")), doc);
    EXPECT_EQ(readFile(path("outside/deep/x.bin")), deep);
    for (const char* gone : c.wipedBefore)
        EXPECT_FALSE(exists(tree + "/" + gone)) << gone;
    for (const char* kept : c.keptAfter) {
        const auto at = std::find(treeFiles.begin(), treeFiles.end(), std::string(kept));
        ASSERT_NE(at, treeFiles.end());
        EXPECT_EQ(readFile(tree + "/" + kept),
                  randomBytes(30000, static_cast<std::uint32_t>(at - treeFiles.begin())))
            << kept;
    }
    RecordProperty("left", describeTree(tree));
}

const MountCase mountCases[] = {
    {"BindMountFound",
     MountKind::Bind,
     MountWhen::BeforeTheWipe,
     "m",
     {"a.bin"},
     {"m/m.bin", "sub/s.bin", "z.bin"}},
    {"TmpfsFound",
     MountKind::Tmpfs,
     MountWhen::BeforeTheWipe,
     "m",
     {"a.bin"},
     {"m/m.bin", "sub/s.bin", "z.bin"}},
    {"BindMountAppearsBeforeEntering",
     MountKind::Bind,
     MountWhen::BeforeEntering,
     "sub",
     {"a.bin", "z.bin"},
     {"m/m.bin", "sub/s.bin"}},
};

INSTANTIATE_TEST_SUITE_P(Wipes, MountInTreeTest, ::testing::ValuesIn(mountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a sparse file -----------------------------------------------------------------------------

// A 64 MiB file with 1 MiB of data at each end on an 8 MiB tmpfs: every pass overwrites the data
// and leaves the holes, so the file never takes more room, the bar counts the 2 MiB of data, the
// file after it is wiped too, and the device is as free at the end as before.
TEST_F(FaultTest, ASparseFileIsWipedWithoutFillingItsDevice)
{
    constexpr off_t Length = 64L << 20;
    constexpr std::size_t End = 1u << 20;
    const std::string device = path("dev");
    makeFolders(device);
    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = enterPrivateMountNamespace(); !why.empty())
            return report.add("skip", why);
        if (std::string why = mountTmpfs(device, 8L << 20); !why.empty())
            return report.add("skip", why);
        const std::string tree = device + "/tree";
        const std::string sparse = tree + "/sparse.bin";
        writeTreeFile(tree + "/z.bin", randomBytes(100000, 2));
        {
            const platform::UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            const Bytes head = randomBytes(End, 3), tail = randomBytes(End, 4);
            EXPECT_EQ(::pwrite(fd.get(), head.data(), End, 0), static_cast<ssize_t>(End));
            EXPECT_EQ(::pwrite(fd.get(), tail.data(), End, Length - static_cast<off_t>(End)),
                      static_cast<ssize_t>(End));
        }
        struct statvfs before {};
        EXPECT_EQ(::statvfs(device.c_str(), &before), 0);
        struct stat made {};
        EXPECT_EQ(::stat(sparse.c_str(), &made), 0);

        SortedRemovalAccess access;
        int passes = 0;
        access.afterPass = [&](const std::string& file) {
            if (file != sparse)
                return;
            ++passes;
            const std::uint8_t fill = passes % 2 == 1 ? 0xFF : 0x00;
            const platform::UniqueFd fd(::open(sparse.c_str(), O_RDONLY | O_CLOEXEC));
            Bytes head(End), tail(End);
            EXPECT_EQ(::pread(fd.get(), head.data(), End, 0), static_cast<ssize_t>(End));
            EXPECT_EQ(::pread(fd.get(), tail.data(), End, Length - static_cast<off_t>(End)),
                      static_cast<ssize_t>(End));
            EXPECT_EQ(head, Bytes(End, fill)) << "pass " << passes;
            EXPECT_EQ(tail, Bytes(End, fill)) << "pass " << passes;
            // The hole between them is still a hole.
            EXPECT_EQ(::lseek(fd.get(), static_cast<off_t>(End), SEEK_DATA), Length - static_cast<off_t>(End))
                << "pass " << passes;
            struct stat st {};
            EXPECT_EQ(::stat(sparse.c_str(), &st), 0);
            EXPECT_EQ(st.st_blocks, made.st_blocks) << "pass " << passes << " made the file take more room";
            EXPECT_EQ(host.progressMaximum, static_cast<std::int32_t>(2 * End));
        };
        host.folderAnswers.push_back(tree);
        host.removalAnswers.push_back({true, 4});
        ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state, access); });
        EXPECT_EQ(passes, 4);
        EXPECT_FALSE(exists(tree));
        struct statvfs after {};
        EXPECT_EQ(::statvfs(device.c_str(), &after), 0);
        EXPECT_GT(after.f_bfree, before.f_bfree) << "the device is not as free as before the wipe";
        HostRecord::of(host).store(report);
    });
    ORV_REQUIRE_CHILD(outcome);

    const HostRecord record = HostRecord::from(outcome.report);
    EXPECT_TRUE(record.errors.empty()) << record.errors.front();
    EXPECT_EQ(record.banners,
              std::vector<std::string>{std::to_string(static_cast<int>(ops::Banner::FolderRemoved))});
}

// strace's own complaint when the system does not let it trace.
bool tracingRefused(const std::string& straceErrors)
{
    return straceErrors.find("strace: ") != std::string::npos &&
           straceErrors.find("Operation not permitted") != std::string::npos;
}

// ---- every pass reaches the device -------------------------------------------------------------

TEST_F(FaultTest, EveryWipePassIsFlushedOncePerFile)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string tree = path("S");
    writeTreeFile(tree + "/one.bin", randomBytes(1, 1));
    writeTreeFile(tree + "/two.bin", randomBytes(12289, 2));
    writeTreeFile(tree + "/sub/three.bin", randomBytes(30000, 3));
    constexpr int files = 3;
    constexpr int passes = 4;
    const std::string summary = path("strace.txt");
    const std::string errors = path("strace-errors.txt");
    // The leak checker cannot run under a tracer: it is switched off for the traced driver.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -c -e trace=fsync,fdatasync -o '" + summary + "' '" +
        ORV_WIPE_DRIVER + "' '" + tree + "' " + std::to_string(passes) + " 2>'" + errors + "'";

    const int status = runCommand(command);
    std::ifstream errorText(errors);
    const std::string why((std::istreambuf_iterator<char>(errorText)), std::istreambuf_iterator<char>());
    if (status != 0 && tracingRefused(why))
        GTEST_SKIP() << "tracing is not allowed here: " << why;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << why;
    EXPECT_FALSE(exists(tree)) << "the driver did not finish the wipe";

    // strace -c: "% time  seconds  usecs/call  calls  [errors]  syscall" rows.
    std::ifstream in(summary);
    std::string line;
    int flushes = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(row), {}};
        if (words.size() >= 5 && (words.back() == "fsync" || words.back() == "fdatasync"))
            flushes += std::stoi(words[3]);
    }
    EXPECT_EQ(flushes, files * passes);
}

// A flush or a write that the device refuses (injected by strace into the calls on the wiped
// file only, so the run-time's own writes are left alone) ends the wipe with the error:
// the file stays, no folder is removed, no banner.
class WipeDeviceErrorTest : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WipeDeviceErrorTest, StopsWithTheInputOutputErrorAndRemovesNothing)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string call = GetParam();
    const std::string tree = path("E");
    writeTreeFile(tree + "/only.bin", randomBytes(30000, 4));
    const std::string printed = path("driver.txt");
    const std::string errors = path("strace-errors.txt");
    // The leak checker cannot run under a tracer: it is switched off for the traced driver.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -o /dev/null -P '" + tree +
                                "/only.bin' -e trace=" + call + " -e inject=" + call + ":error=EIO:when=1 '" +
                                ORV_WIPE_DRIVER + "' '" + tree + "' 2 >'" + printed + "' 2>'" + errors + "'";

    const int status = runCommand(command);
    std::ifstream errorText(errors);
    const std::string why((std::istreambuf_iterator<char>(errorText)), std::istreambuf_iterator<char>());
    if (tracingRefused(why))
        GTEST_SKIP() << "tracing is not allowed here: " << why;
    ASSERT_TRUE(WIFEXITED(status)) << why;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the driver reported the folder removed";
    std::ifstream out(printed);
    const std::string lines((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(lines, "error:" + tree + "/only.bin|" + systemReason(EIO) + "\n");
    EXPECT_EQ(fileSize(tree + "/only.bin"), 30000);
    EXPECT_TRUE(std::filesystem::is_directory(tree));
    RecordProperty("left", describeTree(tree));
}

INSTANTIATE_TEST_SUITE_P(Wipes, WipeDeviceErrorTest, ::testing::Values("write", "fsync"),
                         [](const auto& info) { return std::string(info.param); });

// ---- nothing of the file stays on the device ---------------------------------------------------

// A block of 32 bytes that does not occur on a fresh file system by chance.
const std::string& patternBlock()
{
    static const std::string block = "<orvane wipe probe 7f3e9a51c2d>";
    return block;
}

long countPattern(const std::string& imagePath)
{
    std::ifstream in(imagePath, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long count = 0;
    const std::string& block = patternBlock();
    for (std::size_t at = image.find(block); at != std::string::npos; at = image.find(block, at + 1))
        ++count;
    return count;
}

TEST_F(FaultTest, FinishedWipeLeavesNoneOfTheFileOnAnExt4Device)
{
    const std::string image = path("disk.img");
    const std::string mountPoint = path("mnt");
    makeFolders(mountPoint);

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = enterPrivateMountNamespace(); !why.empty())
            return report.add("skip", why);
        if (std::string why = mountExt4Image(image, 16 * 1048576, mountPoint); !why.empty())
            return report.add("skip", why);
        const std::string secret = mountPoint + "/secret.bin";
        {
            std::string data;
            while (data.size() < 200000)
                data += patternBlock();
            const platform::UniqueFd fd(
                ::open(secret.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            EXPECT_GE(fd.get(), 0);
            EXPECT_EQ(::write(fd.get(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
            EXPECT_EQ(::fsync(fd.get()), 0);
            EXPECT_EQ(::syncfs(fd.get()), 0);
        }
        report.add("before", std::to_string(countPattern(image)));
        host.openAnswers.push_back(secret);
        host.removalAnswers.push_back({true, 2});
        ops::runOperation(host, state, [&] { removal::removeFileOperation(host, state); });
        HostRecord::of(host).store(report);
        report.add("unmounted", ::umount2(mountPoint.c_str(), 0) == 0 ? "yes" : std::strerror(errno));
    });
    ORV_REQUIRE_CHILD(outcome);

    const HostRecord record = HostRecord::from(outcome.report);
    EXPECT_TRUE(record.errors.empty()) << record.errors.front();
    EXPECT_EQ(record.banners,
              std::vector<std::string>{std::to_string(static_cast<int>(ops::Banner::FileRemoved))});
    ASSERT_EQ(outcome.report.one("unmounted"), "yes");
    // The probe finds the pattern once written, so finding none afterwards means it is gone.
    EXPECT_GT(std::stol(outcome.report.one("before")), 0);
    EXPECT_EQ(countPattern(image), 0);
}

} // namespace
} // namespace orv::test
