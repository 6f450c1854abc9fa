// The folder walks while someone else changes the tree: a helper thread swaps a sub-folder for a
// link to a folder outside the tree, and back, as fast as it can, or one entry changes between
// its listing and its use. Nothing outside may be opened, changed or deleted, and no outside byte
// may reach an output. Also a tree deeper than the longest path, and the wipe's hidden names.

#include "platform/posix/UniqueFd.h"
#include "removal/Removal.h"
#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr int RaceRuns = 50;
constexpr int SubFiles = 24;

// Swaps `folder` for a link to `target` and back until stopped: the folder is moved aside
// (out of the tree), the link put in its place, then the link removed and the folder moved
// back. Only what it moved itself is ever put back.
class Swapper {
public:
    Swapper(std::string folder, std::string aside, std::string target)
        : m_folder(std::move(folder)), m_aside(std::move(aside)), m_target(std::move(target)),
          m_thread([this] { run(); })
    {
    }
    ~Swapper() { stop(); }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
    }
    int swaps() const { return m_swaps; }

private:
    void run()
    {
        while (!m_stop) {
            if (std::rename(m_folder.c_str(), m_aside.c_str()) != 0) {
                std::this_thread::yield(); // the walk removed it, or it is not there yet
                continue;
            }
            const bool linked = ::symlink(m_target.c_str(), m_folder.c_str()) == 0;
            ++m_swaps;
            if (linked)
                ::unlink(m_folder.c_str());
            std::rename(m_aside.c_str(), m_folder.c_str());
        }
    }

    std::string m_folder;
    std::string m_aside;
    std::string m_target;
    std::atomic<bool> m_stop{false};
    int m_swaps = 0;
    std::thread m_thread;
};

// Records what inotify reports of the folders it is given, for the events of `mask`.
class Watch {
public:
    explicit Watch(std::uint32_t mask) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_mask(mask)
    {
        EXPECT_GE(m_fd.get(), 0) << std::strerror(errno);
    }

    void add(const std::string& folder)
    {
        const int wd = ::inotify_add_watch(m_fd.get(), folder.c_str(), m_mask);
        ASSERT_GE(wd, 0) << folder << ": " << std::strerror(errno);
        m_folders[wd] = folder;
    }

    // Per folder, its events so far in order: "open NAME", "moved_from NAME", "delete NAME" ...
    std::map<std::string, std::vector<std::string>> take()
    {
        static const std::pair<std::uint32_t, const char*> Kinds[] = {
            {IN_OPEN, "open"},         {IN_ACCESS, "access"},           {IN_MODIFY, "modify"},
            {IN_ATTRIB, "attrib"},     {IN_CLOSE_WRITE, "close_write"}, {IN_CREATE, "create"},
            {IN_DELETE, "delete"},     {IN_DELETE_SELF, "delete_self"}, {IN_MOVED_FROM, "moved_from"},
            {IN_MOVED_TO, "moved_to"}, {IN_MOVE_SELF, "move_self"}};
        std::map<std::string, std::vector<std::string>> events;
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (ssize_t got; (got = ::read(m_fd.get(), buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                for (const auto& [bit, kind] : Kinds) {
                    if ((event->mask & bit) != 0)
                        events[m_folders[event->wd]].push_back(std::string(kind) + " " +
                                                               (event->len > 0 ? event->name : ""));
                }
            }
        }
        return events;
    }

private:
    platform::UniqueFd m_fd;
    std::uint32_t m_mask;
    std::map<int, std::string> m_folders;
};

class TreeRaceTest : public OpsTest {
protected:
    TreeRaceTest()
    {
        for (int i = 0; i < SubFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            m_plain["sub/" + name] =
                randomBytes(3000 + static_cast<std::size_t>(i) * 37, 100u + static_cast<std::uint32_t>(i));
            // Outside files under the same names, so a path through the link finds them.
            m_outside[name] = randomBytes(2000, 500u + static_cast<std::uint32_t>(i));
        }
        m_outside["only-outside.bin"] = randomBytes(4000, 999);
        for (int i = 0; i < 3; ++i)
            m_plain["top" + std::to_string(i) + ".bin"] =
                randomBytes(5000, 50u + static_cast<std::uint32_t>(i));
    }

    // Writes the outside folder and the source tree of one run below `run`; `ciphered` writes
    // the tree (and the outside files) in the byte form instead of plain.
    void writeRun(const std::string& run, bool ciphered)
    {
        for (const auto& [name, bytes] : m_outside)
            writeTreeFile(run + "/outside/" + name,
                          ciphered ? cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", bytes)
                                   : bytes);
        for (const auto& [name, bytes] : m_plain) {
            const std::string target = ciphered ? name.substr(0, name.size() - 4) + ".zel5" : name;
            writeTreeFile(run + "/src/" + target,
                          ciphered ? cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", bytes)
                                   : bytes);
        }
        m_outsideBefore = filesOf(run + "/outside");
    }

    // Runs `operation` while the swapper works on src/sub, then checks that nothing outside
    // was touched.
    template <typename Operation> void raceOnce(const std::string& run, Operation operation)
    {
        Watch watch(IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                    IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF);
        watch.add(run + "/outside");
        {
            Swapper swapper(run + "/src/sub", run + "/aside", run + "/outside");
            operation();
            swapper.stop();
            m_swaps += swapper.swaps();
        }
        EXPECT_EQ(watch.take()[run + "/outside"], std::vector<std::string>{})
            << "the walk reached the outside folder";
        EXPECT_TRUE(filesOf(run + "/outside") == m_outsideBefore) << "outside files changed";
    }

    // Every file below `decoded` is the plain source file at the same place.
    void expectOnlySourceBytes(const std::string& decoded)
    {
        for (const auto& [name, bytes] : filesOf(decoded)) {
            const auto found = m_plain.find(name);
            ASSERT_NE(found, m_plain.end()) << name << " is not a file of the tree";
            EXPECT_TRUE(found->second == bytes) << name << " holds other bytes than its source";
        }
    }

    std::map<std::string, Bytes> m_plain;   // relative path in the tree -> bytes
    std::map<std::string, Bytes> m_outside; // name -> bytes
    std::vector<std::pair<std::string, Bytes>> m_outsideBefore;
    int m_swaps = 0;
};

TEST_F(TreeRaceTest, FolderCipherNeverReadsOutsideTheTree)
{
    for (int i = 0; i < RaceRuns && !HasFailure(); ++i) {
        const std::string run = path("run" + std::to_string(i));
        writeRun(run, false);
        makeFolders(run + "/out");
        raceOnce(run, [&] {
            host.folderAnswers = {run + "/src", run + "/out"};
            ops::runOperation(host, state, [&] { ops::cipherFolderOperation(host, state); });
        });
        // Decode what was written, with nothing changing now, and compare with the sources.
        makeFolders(run + "/dec");
        host.folderAnswers = {run + "/out/src", run + "/dec"};
        ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state); });
        expectOnlySourceBytes(run + "/dec/src");
        EXPECT_LE(host.errors.size(), 0u) << host.errors.front();
        fs::remove_all(run);
    }
    EXPECT_GT(m_swaps, 0);
}

TEST_F(TreeRaceTest, FolderDecodeNeverReadsOutsideTheTree)
{
    for (int i = 0; i < RaceRuns && !HasFailure(); ++i) {
        const std::string run = path("run" + std::to_string(i));
        writeRun(run, true);
        makeFolders(run + "/out");
        raceOnce(run, [&] {
            host.folderAnswers = {run + "/src", run + "/out"};
            ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state); });
        });
        expectOnlySourceBytes(run + "/out/src");
        EXPECT_LE(host.errors.size(), 0u) << host.errors.front();
        fs::remove_all(run);
    }
    EXPECT_GT(m_swaps, 0);
}

TEST_F(TreeRaceTest, FolderWipeNeverTouchesOutsideTheTree)
{
    for (int i = 0; i < RaceRuns && !HasFailure(); ++i) {
        const std::string run = path("run" + std::to_string(i));
        writeRun(run, false);
        host.errors.clear();
        host.banners.clear();
        raceOnce(run, [&] {
            host.folderAnswers = {run + "/src"};
            host.removalAnswers = {{true, 2}};
            ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state); });
        });
        // Either the whole tree went, or one error box stopped the wipe.
        if (host.errors.empty()) {
            EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FolderRemoved});
            EXPECT_FALSE(fs::exists(fs::symlink_status(run + "/src")));
        } else {
            EXPECT_EQ(host.errors.size(), 1u);
            EXPECT_TRUE(host.banners.empty());
        }
        fs::remove_all(run);
    }
    EXPECT_GT(m_swaps, 0);
}

// ---- a tree deeper than the longest path -------------------------------------------------------

constexpr int DeepLevels = 40;

// The name of the folder at `level` of the deep tree: 200 bytes.
std::string deepName(int level)
{
    const std::string number = std::to_string(level);
    return std::string(200 - number.size(), static_cast<char>('a' + level % 26)) + number;
}

Bytes deepBytes(int level)
{
    return randomBytes(1000 + static_cast<std::size_t>(level) * 13,
                       7000u + static_cast<std::uint32_t>(level));
}

// Runs `step` in every folder of the deep tree below `top` (the folder itself first, then its
// chain of `DeepLevels` folders), reaching each through the one above it, so no path is longer
// than one name.
template <typename Step> void forEachDeepFolder(const std::string& top, bool make, Step step)
{
    platform::UniqueFd fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0) << top << ": " << std::strerror(errno);
    for (int level = 0; level <= DeepLevels; ++level) {
        step(fd.get(), level);
        if (level == DeepLevels)
            break;
        if (make) {
            ASSERT_EQ(::mkdirat(fd.get(), deepName(level).c_str(), 0700), 0) << std::strerror(errno);
        }
        fd.reset(::openat(fd.get(), deepName(level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(fd.get(), 0) << "level " << level << ": " << std::strerror(errno);
    }
}

void writeAt(int folder, const std::string& name, const Bytes& bytes)
{
    const platform::UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_GE(fd.get(), 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

Bytes readAt(int folder, const std::string& name)
{
    Bytes bytes;
    const platform::UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return bytes;
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

class DeepTreeTest : public OpsTest {};

TEST_F(DeepTreeTest, CiphersDecodesAndWipesATreeDeeperThanTheLongestPath)
{
    makeFolders(path("src"));
    forEachDeepFolder(path("src"), true, [](int fd, int level) {
        writeAt(fd, "f" + std::to_string(level) + ".bin", deepBytes(level));
    });
    static_assert(DeepLevels * 201 > 2 * PATH_MAX - 200, "paths in the tree reach twice the longest path");

    makeFolders(path("out"));
    host.folderAnswers = {path("src"), path("out")};
    ops::runOperation(host, state, [&] { ops::cipherFolderOperation(host, state); });
    EXPECT_EQ(host.errors, std::vector<std::string>{});
    EXPECT_EQ(host.counterLine1, "In total files  " + std::to_string(DeepLevels + 1));
    EXPECT_EQ(host.counterLine2, "It is ciphered files  " + std::to_string(DeepLevels + 1));

    makeFolders(path("dec"));
    host.folderAnswers = {path("out/src"), path("dec")};
    ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state); });
    EXPECT_EQ(host.errors, std::vector<std::string>{});
    EXPECT_EQ(host.counterLine2, "It is decoded files  " + std::to_string(DeepLevels + 1));
    forEachDeepFolder(path("dec/src"), false, [](int fd, int level) {
        EXPECT_TRUE(readAt(fd, "f" + std::to_string(level) + ".bin") == deepBytes(level))
            << "level " << level;
    });

    // All three trees wiped to nothing.
    for (const std::string& tree : {path("src"), path("out/src"), path("dec/src")}) {
        host.folderAnswers = {tree};
        host.removalAnswers = {{true, 2}};
        ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state); });
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree))) << tree;
    }
    EXPECT_EQ(host.errors, std::vector<std::string>{});
    EXPECT_EQ(host.banners.back(), ops::Banner::FolderRemoved);
    EXPECT_TRUE(fs::is_empty(path("out")));
    EXPECT_TRUE(fs::is_empty(path("dec")));
}

// ---- the wipe hides the names ------------------------------------------------------------------

// Every name of `hidden` is renamed to a name of the same length made of A-Z, a-z and 0-9
// and deleted only under that name; every name of `plain` is deleted as it is.
void expectHiddenThenDeleted(const std::vector<std::string>& events, const std::vector<std::string>& hidden,
                             const std::vector<std::string>& plain, const std::string& folder)
{
    std::vector<std::string> found;
    const std::vector<std::string>& seen = events;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].rfind("moved_from ", 0) != 0)
            continue;
        const std::string name = seen[i].substr(11);
        ASSERT_LT(i + 1, seen.size()) << folder << ": " << name << " was renamed and nothing followed";
        ASSERT_EQ(seen[i + 1].rfind("moved_to ", 0), 0u) << folder << ": " << seen[i + 1];
        const std::string random = seen[i + 1].substr(9);
        EXPECT_EQ(random.size(), name.size()) << random;
        EXPECT_NE(random, name);
        EXPECT_EQ(random.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos)
            << random;
        EXPECT_NE(
            std::find(seen.begin() + static_cast<std::ptrdiff_t>(i) + 2, seen.end(), "delete " + random),
            seen.end())
            << folder << ": " << random << " (once " << name << ") was not deleted";
        found.push_back("hidden " + name);
    }
    for (const std::string& event : seen) {
        if (event.rfind("delete ", 0) == 0 &&
            std::find(plain.begin(), plain.end(), event.substr(7)) != plain.end())
            found.push_back("plain " + event.substr(7));
    }
    std::vector<std::string> wanted;
    for (const std::string& name : hidden)
        wanted.push_back("hidden " + name);
    for (const std::string& name : plain)
        wanted.push_back("plain " + name);
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(found, wanted) << folder;
    for (const std::string& name : hidden)
        EXPECT_EQ(std::find(seen.begin(), seen.end(), "delete " + name), seen.end())
            << folder << ": " << name << " was deleted under its own name";
}

TEST_F(DeepTreeTest, WipeRenamesEveryFileAndFolderToARandomNameOfTheSameLengthBeforeRemovingIt)
{
    writeTreeFile(path("W/salary-2026.xlsx"), randomBytes(20000, 1));
    writeTreeFile(path("W/plans/.private notes.txt"), randomBytes(300, 2));
    writeTreeFile(path("W/plans/x"), randomBytes(10, 3));
    makeFolders(path("W/plans/empty"));
    fs::create_symlink(path("elsewhere"), path("W/plans/link"));
    writeTreeFile(path("one/report.doc"), randomBytes(5000, 4));

    Watch watch(IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE);
    for (const char* folder : {"", "W", "W/plans", "W/plans/empty", "one"})
        watch.add(path(folder));
    host.folderAnswers = {path("W")};
    host.removalAnswers = {{true, 2}, {true, 4}};
    ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state); });
    host.openAnswers = {path("one/report.doc")};
    ops::runOperation(host, state, [&] { removal::removeFileOperation(host, state); });
    ASSERT_EQ(host.errors, std::vector<std::string>{});
    ASSERT_FALSE(fs::exists(path("W")));
    ASSERT_TRUE(fs::is_empty(path("one")));

    auto events = watch.take();
    expectHiddenThenDeleted(events[path("")], {"W"}, {}, "top");
    expectHiddenThenDeleted(events[path("W")], {"salary-2026.xlsx", "plans"}, {}, "W");
    expectHiddenThenDeleted(events[path("W/plans")], {".private notes.txt", "x", "empty"}, {"link"},
                            "W/plans");
    expectHiddenThenDeleted(events[path("W/plans/empty")], {}, {}, "W/plans/empty");
    expectHiddenThenDeleted(events[path("one")], {"report.doc"}, {}, "one");
}

TEST_F(DeepTreeTest, ALinkChosenAsTheFolderToCipherOrDecodeIsRefusedAndNothingIsMade)
{
    writeTreeFile(path("real/a.bin"), randomBytes(100, 1));
    fs::create_directory_symlink(path("real"), path("chosen"));
    makeFolders(path("out"));
    for (const bool cipher : {true, false}) {
        host.errors.clear();
        host.folderAnswers = {path("chosen"), path("out")};
        ops::runOperation(host, state, [&] {
            if (cipher)
                ops::cipherFolderOperation(host, state);
            else
                ops::decodeFolderOperation(host, state);
        });
        expectOneErrorAtRest(HostRecord::of(host), path("chosen"), "Is a symbolic link");
        EXPECT_TRUE(fs::is_empty(path("out")));
    }
}

// ---- an entry that changes between its listing and its use -------------------------------------

enum class Change { Swapped, Vanished };

// After `folder` has been listed, its sub-folder "sub" is moved out of the tree, and (Swapped)
// a link to the outside folder put in its place.
void changeSub(const std::string& folder, const std::string& scratch, Change change)
{
    fs::rename(folder + "/sub", scratch + "/aside");
    if (change == Change::Swapped)
        fs::create_directory_symlink(scratch + "/outside", folder + "/sub");
}

// A folder operation's or a removal's view of the file system that changes "sub" of `top` once
// `top` has been listed.
template <typename Access> struct ChangingAccess : Access {
    std::string top, scratch;
    Change change = Change::Swapped;
    std::vector<platform::DirEntry> listDirectory(const platform::Directory& folder,
                                                  const std::string& path) override
    {
        auto entries = Access::listDirectory(folder, path);
        if (path == top)
            changeSub(top, scratch, change);
        return entries;
    }
};

enum class Walk { Cipher, Decode, Wipe };

class ChangedEntryTest : public OpsTest, public ::testing::WithParamInterface<std::tuple<Walk, Change>> {};

TEST_P(ChangedEntryTest, IsPassedOverByCipherAndDecodeAndStopsTheWipeWithItsReason)
{
    const auto [walk, change] = GetParam();
    const Bytes top = randomBytes(500, 1);
    const Bytes inner = randomBytes(600, 2);
    const Bytes outside = randomBytes(700, 3);
    const bool ciphered = walk == Walk::Decode;
    const auto form = [&](const Bytes& bytes) {
        return ciphered ? cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", bytes) : bytes;
    };
    const std::string ext = ciphered ? ".zel5" : ".bin";
    writeTreeFile(path("src/a" + ext), form(top));
    writeTreeFile(path("src/sub/b" + ext), form(inner));
    writeTreeFile(path("outside/b" + ext), form(outside));
    const auto outsideBefore = filesOf(path("outside"));
    makeFolders(path("out"));

    if (walk == Walk::Wipe) {
        ChangingAccess<removal::RemovalAccess> access;
        access.top = path("src");
        access.scratch = root();
        access.change = change;
        host.folderAnswers = {path("src")};
        host.removalAnswers = {{true, 2}};
        ops::runOperation(host, state, [&] { removal::removeFolderOperation(host, state, access); });
        const std::string reason =
            change == Change::Swapped ? "changed during the operation" : systemReason(ENOENT);
        expectOneErrorAtRest(HostRecord::of(host), path("src/sub"), reason);
    } else {
        ChangingAccess<ops::FolderAccess> access;
        access.top = path("src");
        access.scratch = root();
        access.change = change;
        host.folderAnswers = {path("src"), path("out")};
        ops::runOperation(host, state, [&] {
            if (walk == Walk::Cipher)
                ops::cipherFolderOperation(host, state, access);
            else
                ops::decodeFolderOperation(host, state, access);
        });
        EXPECT_EQ(host.errors, std::vector<std::string>{});
        // Counted like a link: not at all.
        EXPECT_EQ(host.counterLine1, "In total files  1");
        EXPECT_EQ(treeOf(path("out/src")), std::vector<std::string>{ciphered ? "a.bin" : "a.zel5"});
        EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
    }
    EXPECT_TRUE(filesOf(path("outside")) == outsideBefore);
    EXPECT_TRUE(readFile(path("aside/b" + ext)) == form(inner));
}

std::string changedEntryCaseName(const ::testing::TestParamInfo<std::tuple<Walk, Change>>& info)
{
    static const char* const walks[] = {"Cipher", "Decode", "Wipe"};
    return std::string(walks[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) == Change::Swapped ? "Swapped" : "Vanished");
}

INSTANTIATE_TEST_SUITE_P(Walks, ChangedEntryTest,
                         ::testing::Combine(::testing::Values(Walk::Cipher, Walk::Decode, Walk::Wipe),
                                            ::testing::Values(Change::Swapped, Change::Vanished)),
                         changedEntryCaseName);

} // namespace
} // namespace orv::test
