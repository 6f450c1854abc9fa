// Operations killed (SIGKILL) in the middle of their writing: whatever a kill leaves, no file
// under an output's own name is shorter or other than a complete run makes it. A notebook "Save"
// over its file leaves the old or the new file, and its temporary files do not pile up: the next
// save removes them. The child is killed where it says it stands (after its n-th full chunk, told
// through a pipe while it waits there), never after a time guessed beforehand.

#include "platform/posix/StagedOutput.h"
#include "platform/posix/UniqueFd.h"
#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace orv::test {
namespace {

constexpr int Rounds = 6;

// Where a child run ended: stopped at the pump it was asked to stop at (and killed there), or
// ended by itself after `pumps` pumps.
struct PumpStop {
    bool stopped = false;
    int pumps = 0;
};

class KilledOperationTest : public FaultTest {
protected:
    KilledOperationTest() : m_seed(std::random_device{}()), m_random(m_seed)
    {
        RecordProperty("seed", std::to_string(m_seed));
    }

    // Runs `body` in a forked child. Every full chunk written ends in a pump of events; at its
    // `at`-th pump (0: never) the child tells the test so and waits there until it is killed.
    // A child that ends by itself tells how many pumps it made.
    PumpStop runToPump(const std::function<void()>& body, int at)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return {};
        }
        platform::UniqueFd readEnd(fds[0]);
        platform::UniqueFd writeEnd(fds[1]);
        const pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return {};
        }
        if (pid == 0) {
            readEnd.reset();
            int pumps = 0;
            const auto tell = [&](const std::string& line) {
                if (::write(writeEnd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    ::_exit(3);
            };
            host.onProcessEvents = [&] {
                if (++pumps != at)
                    return;
                tell("stopped\n");
                for (;;)
                    ::pause();
            };
            body();
            tell("ended " + std::to_string(pumps) + "\n");
            ::_exit(0);
        }
        writeEnd.reset();
        const std::string line = readLine(readEnd.get());
        PumpStop stop;
        if (line == "stopped") {
            stop.stopped = true;
            stop.pumps = at;
            ::kill(pid, SIGKILL);
            waitChild(pid);
            return stop;
        }
        const int status = waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_TRUE(line.starts_with("ended ")) << "the child said: " << line;
        if (line.starts_with("ended "))
            stop.pumps = std::stoi(line.substr(6));
        return stop;
    }

    // The first line the child writes, without its line feed; empty when it wrote none.
    static std::string readLine(int fd)
    {
        std::string text;
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || c == '\n')
                return text;
            text += c;
        }
    }

    // Runs `body` to its end in a child and gives the pumps it made: the places it can be
    // stopped at.
    int pumpsOfWholeRun(const std::function<void()>& body)
    {
        const PumpStop whole = runToPump(body, 0);
        EXPECT_FALSE(whole.stopped);
        EXPECT_GT(whole.pumps, 1) << "the run has no full chunk to stop after";
        return whole.pumps;
    }

    // Runs `body` in a child and kills it after a random one of the `pumps` full chunks it writes.
    void killWhileWriting(const std::function<void()>& body, int pumps)
    {
        std::uniform_int_distribution<int> pick(1, pumps);
        const int at = pick(m_random);
        const PumpStop stop = runToPump(body, at);
        EXPECT_TRUE(stop.stopped) << "the child ended after " << stop.pumps << " pumps, before pump " << at;
    }

    unsigned m_seed;
    std::mt19937 m_random;
};

TEST_F(KilledOperationTest, AKilledFileCipherLeavesNoShortFileUnderTheOutputName)
{
    const Bytes plain = randomBytes(6u << 20, 11);
    writeFile(in("big.bin"), plain);
    const Bytes whole = cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", plain);
    makeFolders(path("whole"));
    const int pumps = pumpsOfWholeRun([&] { run(Op::CipherFile, path("whole")); });
    ASSERT_TRUE(readFile(path("whole/big.zel5")) == whole) << "a whole run gives other bytes";

    int killedWhileWriting = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::string out = path("out" + std::to_string(round));
        makeFolders(out);
        killWhileWriting([&] { run(Op::CipherFile, out); }, pumps);
        for (const std::string& name : treeOf(out)) {
            if (name == "big.zel5") {
                EXPECT_TRUE(readFile(out + "/big.zel5") == whole)
                    << "round " << round << ": " << fileSize(out + "/big.zel5") << " of " << whole.size()
                    << " B";
            } else {
                EXPECT_TRUE(platform::isIncompleteNameOf(name, "big.zel5"))
                    << "round " << round << ": " << name;
                ++killedWhileWriting;
            }
        }
    }
    // The kills must have met the writing at least once, or nothing was shown.
    EXPECT_GT(killedWhileWriting, 0);
    RecordProperty("killedWhileWriting", killedWhileWriting);
}

TEST_F(KilledOperationTest, AKilledFolderCipherLeavesOnlyWholeFilesUnderOutputNames)
{
    for (const char* name : {"tree/a.bin", "tree/b.bin", "tree/sub/c.bin", "tree/sub/d.bin"})
        writeTreeFile(in(name), randomBytes(3u << 19, static_cast<unsigned>(name[std::strlen(name) - 5])));
    makeFolders(path("whole"));
    const int pumps = pumpsOfWholeRun([&] { run(Op::CipherFolder, path("whole")); });
    const std::vector<std::string> wholeTree = treeOf(path("whole"));
    ASSERT_EQ(wholeTree, (std::vector<std::string>{"tree", "tree/a.zel5", "tree/b.zel5", "tree/sub",
                                                   "tree/sub/c.zel5", "tree/sub/d.zel5"}));

    int killedWhileWriting = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::string out = path("out" + std::to_string(round));
        makeFolders(out);
        killWhileWriting([&] { run(Op::CipherFolder, out); }, pumps);
        for (const std::string& name : treeOf(out)) {
            const std::string file = out + "/" + name;
            if (std::filesystem::is_directory(file))
                continue;
            if (platform::isIncompleteName(platform::lastComponent(name))) {
                ++killedWhileWriting;
                continue;
            }
            // Under its own name, a file is exactly what the whole run made of it.
            EXPECT_TRUE(readFile(file) == readFile(path("whole/" + name)))
                << "round " << round << ": " << name << " " << fileSize(file) << " B";
        }
    }
    // The kills must have met the writing at least once, or nothing was shown.
    EXPECT_GT(killedWhileWriting, 0);
    RecordProperty("killedWhileWriting", killedWhileWriting);
}

TEST_F(KilledOperationTest, AKilledNotebookSaveLeavesTheOldOrTheNewFileAndTheNextSaveRemovesItsLeftovers)
{
    std::u16string text(3u << 20, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(u'a' + i % 26);
    makeFolders(path("start"));
    state.StartDir = path("start");
    const std::string out = path("out");
    const std::string note = out + "/note.zel5";
    makeFolders(out);
    makeFolders(path("whole"));
    const auto save = [&](const std::string& target, bool replace) {
        const auto noName = [] {
            ADD_FAILURE() << "Save with a current file asked for a name";
            return std::optional<std::string>();
        };
        const auto asName = [&] { return std::optional<std::string>(target.substr(0, target.size() - 5)); };
        const notebook::CommandEnd end = replace
                                             ? notebook::saveText(host, state, text, target, noName)
                                             : notebook::saveText(host, state, text, std::nullopt, asName);
        EXPECT_EQ(end, notebook::CommandEnd::Done) << target;
    };

    const Bytes old = cipherWithEngine(testKey(), 5, engine::Form::Byte, u"txt", randomBytes(5000, 12));
    writeFile(note, old);
    const int pumps = pumpsOfWholeRun([&] { save(path("whole/note.zel5"), false); });
    const Bytes whole = readFile(path("whole/note.zel5"));
    ASSERT_EQ(whole.size(), text.size() * 2 + engine::HeadSize);

    int roundsWithLeftover = 0;
    for (int round = 0; round < Rounds; ++round) {
        killWhileWriting([&] { save(note, true); }, pumps);
        const Bytes now = readFile(note);
        EXPECT_TRUE(now == old || now == whole) << "round " << round << ": " << now.size() << " B";
        int leftovers = 0;
        for (const std::string& name : treeOf(out)) {
            if (name != "note.zel5") {
                EXPECT_TRUE(platform::isIncompleteNameOf(name, "note.zel5")) << name;
                ++leftovers;
            }
        }
        // Each save removes what the kills before it left: at most the last kill's file stays.
        EXPECT_LE(leftovers, 1) << "round " << round << ": " << describeTree(out);
        roundsWithLeftover += leftovers;
    }
    // The kills must have met the writing at least once, or the removal was never tried.
    EXPECT_GT(roundsWithLeftover, 0);
    RecordProperty("roundsWithLeftover", roundsWithLeftover);

    save(note, true);
    EXPECT_EQ(treeOf(out), std::vector<std::string>{"note.zel5"});
    EXPECT_TRUE(readFile(note) == whole);
}

} // namespace
} // namespace orv::test
