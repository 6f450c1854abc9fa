// Operations killed (SIGKILL) at random moments: whatever a kill leaves, no file under an
// output's own name is shorter or other than a complete run makes it. A notebook "Save" over its
// file leaves the old or the new file, and its temporary files do not pile up: the next save
// removes them.

#include "platform/posix/StagedOutput.h"
#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <thread>

namespace orv::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 6;

class KilledOperationTest : public FaultTest {
protected:
    KilledOperationTest() : m_seed(std::random_device{}()), m_random(m_seed)
    {
        RecordProperty("seed", std::to_string(m_seed));
    }

    // True while a temporary file of `finalName` is in `folder`.
    static bool writingStarted(const std::string& folder, const std::string& finalName)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (platform::isIncompleteNameOf(name, finalName))
                return true;
        }
        return false;
    }

    // True once the child has ended (it is left to be waited for).
    static bool ended(pid_t pid)
    {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }

    // Starts `body` in a child and waits until it has begun to write `finalName` in `folder`.
    static pid_t startWriting(const std::function<void()>& body, const std::string& folder,
                              const std::string& finalName)
    {
        const pid_t pid = startChild(body);
        EXPECT_GT(pid, 0);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        while (pid > 0 && !writingStarted(folder, finalName) && !ended(pid) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return pid;
    }

    // Runs `body` in a child to its end and returns how long it wrote.
    static Clock::duration timeWriting(const std::function<void()>& body, const std::string& folder,
                                       const std::string& finalName)
    {
        const pid_t pid = startWriting(body, folder, finalName);
        const Clock::time_point start = Clock::now();
        const int status = waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        return Clock::now() - start;
    }

    // Runs `body` in a child and kills it at a random moment of its writing, which is expected to
    // take `writing`.
    void killWhileWriting(const std::function<void()>& body, const std::string& folder,
                          const std::string& finalName, Clock::duration writing)
    {
        std::uniform_real_distribution<double> part(0.0, 1.0);
        const auto delay = std::chrono::duration_cast<Clock::duration>(writing * part(m_random));
        const pid_t pid = startWriting(body, folder, finalName);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        waitChild(pid);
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
    const Clock::duration writing =
        timeWriting([&] { run(Op::CipherFile, path("whole")); }, path("whole"), "big.zel5");
    ASSERT_TRUE(readFile(path("whole/big.zel5")) == whole) << "a whole run gives other bytes";

    int killedWhileWriting = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::string out = path("out" + std::to_string(round));
        makeFolders(out);
        killWhileWriting([&] { run(Op::CipherFile, out); }, out, "big.zel5", writing);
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
    const Clock::duration writing =
        timeWriting([&] { run(Op::CipherFolder, path("whole")); }, path("whole/tree"), "a.zel5");
    const std::vector<std::string> wholeTree = treeOf(path("whole"));
    ASSERT_EQ(wholeTree, (std::vector<std::string>{"tree", "tree/a.zel5", "tree/b.zel5", "tree/sub",
                                                   "tree/sub/c.zel5", "tree/sub/d.zel5"}));

    int killedWhileWriting = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::string out = path("out" + std::to_string(round));
        makeFolders(out);
        killWhileWriting([&] { run(Op::CipherFolder, out); }, out + "/tree", "a.zel5", writing);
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
    const Clock::duration writing =
        timeWriting([&] { save(path("whole/note.zel5"), false); }, path("whole"), "note.zel5");
    const Bytes whole = readFile(path("whole/note.zel5"));
    ASSERT_EQ(whole.size(), text.size() * 2 + engine::HeadSize);

    int roundsWithLeftover = 0;
    for (int round = 0; round < Rounds; ++round) {
        killWhileWriting([&] { save(note, true); }, out, "note.zel5", writing);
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
