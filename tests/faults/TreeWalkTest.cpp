// The folder walks while someone else changes the tree: a helper thread swaps a sub-folder for a
// link to a folder outside the tree, and back, as fast as it can. Nothing outside may be opened,
// changed or deleted, and no outside byte may reach an output.

#include "removal/Removal.h"
#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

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

// Records every open, access, change, creation, move and deletion in one folder.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0) << std::strerror(errno);
        const std::uint32_t mask = IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;
        EXPECT_GE(::inotify_add_watch(m_fd, folder.c_str(), mask), 0) << std::strerror(errno);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // The events since the watch began, "mask name" each; the watch ends here.
    std::vector<std::string> take()
    {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                events.push_back(std::to_string(event->mask) + " " + (event->len > 0 ? event->name : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(m_fd);
        m_fd = -1;
        return events;
    }

private:
    int m_fd;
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
        FolderWatch watch(run + "/outside");
        {
            Swapper swapper(run + "/src/sub", run + "/aside", run + "/outside");
            operation();
            swapper.stop();
            m_swaps += swapper.swaps();
        }
        EXPECT_EQ(watch.take(), std::vector<std::string>{}) << "the walk reached the outside folder";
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

} // namespace
} // namespace orv::test
