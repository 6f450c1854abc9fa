// Operations killed (SIGKILL) in the middle of their writing, on a tmpfs and on an ext4 file
// system: whatever a kill leaves, no file under an output's own name is shorter or other than a
// complete run makes it, and where unnamed files are to be had nothing else is left at all.
// Where they are refused (forced here), a kill leaves a temporary file, which the next operation
// into that folder removes unless a running one still writes it. A notebook "Save" over its file
// leaves the old or the new file, and its temporary files do not pile up: the next save removes
// them. The child is killed where it says it stands (after its n-th full chunk, told through a
// pipe while it waits there), never after a time guessed beforehand.

#include "archive/Tar.h"
#include "operations/DecodeRecognition.h"
#include "operations/FolderWalk.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/UniqueFd.h"
#include "sealed/Sealed.h"
#include "tests/engine/MemoryStreams.h"
#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {
namespace {

constexpr int Rounds = 6;

// The file system the outputs are written to, mounted afresh for the test.
enum class Fs { Tmpfs, Ext4 };
// How the outputs wait for their names: unnamed where the file system has them, or under a
// temporary name where unnamed files are refused.
enum class Way { Unnamed, TemporaryName };

const char* fsName(Fs fs)
{
    return fs == Fs::Tmpfs ? "Tmpfs" : "Ext4";
}

// Mounts a fresh `fs` on `folder` in this (child) process's own mount namespace, an ext4 one
// from a file system image made at `image`; an empty text, or why not.
std::string mountFresh(Fs fs, const std::string& folder, const std::string& image)
{
    if (std::string why = enterPrivateMountNamespace(); !why.empty())
        return why;
    constexpr long Size = 96L << 20;
    return fs == Fs::Tmpfs ? mountTmpfs(folder, Size) : mountExt4Image(image, Size, folder);
}

// True when the process `pid` holds open an unnamed file (one without a name, or whose name is
// gone) of a folder below `folder`.
bool holdsUnnamedFileIn(pid_t pid, const std::string& folder)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string shown(target, static_cast<std::size_t>(n));
        if (shown.starts_with(folder + "/") && shown.ends_with(" (deleted)"))
            return true;
    }
    return false;
}

// The files of a temporary output name below `folder`, by their paths relative to it.
std::vector<std::string> temporaryNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : treeOf(folder))
        if (platform::isIncompleteName(platform::lastComponent(name)))
            names.push_back(name);
    return names;
}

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
    // `at`-th pump (0: never) the child tells the test so and waits there, while `atStop` runs
    // with its pid, until it is killed. A child that ends by itself tells how many pumps it made.
    // With `stopNow`, the child stops at the first pump at which it says so instead.
    PumpStop runToPump(const std::function<void()>& body, int at,
                       const std::function<void(pid_t)>& atStop = nullptr,
                       const std::function<bool()>& stopNow = nullptr)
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
                if (++pumps != at && !(stopNow && stopNow()))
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
            if (atStop)
                atStop(pid);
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

    // Runs `body` in a child and kills it after a random one of the `pumps` full chunks it writes;
    // `atStop` looks at it first.
    void killWhileWriting(const std::function<void()>& body, int pumps,
                          const std::function<void(pid_t)>& atStop = nullptr)
    {
        std::uniform_int_distribution<int> pick(1, pumps);
        const int at = pick(m_random);
        const PumpStop stop = runToPump(body, at, atStop);
        EXPECT_TRUE(stop.stopped) << "the child ended after " << stop.pumps << " pumps, before pump " << at;
    }

    // Inputs below "in" for `op`, every file with full chunks to stop after. A folder holds files
    // in two folders; the notebook's text is kept for the save.
    void makeInputs(Op op)
    {
        constexpr std::size_t FileBytes = 3u << 20;
        constexpr std::size_t TreeFileBytes = 3u << 18;
        const std::vector<const char*> treeFiles{"tree/a", "tree/b", "tree/sub/c", "tree/sub/d"};
        switch (op) {
        case Op::CipherFile:
            writeFile(in("big.bin"), randomBytes(FileBytes, 11));
            break;
        case Op::DecodeFile:
            writeFile(in("big.zel5"),
                      cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", randomBytes(FileBytes, 11)));
            break;
        case Op::CipherFolder:
        case Op::DecodeFolder:
            for (std::size_t i = 0; i < treeFiles.size(); ++i) {
                const Bytes plain = randomBytes(TreeFileBytes, static_cast<std::uint32_t>(20 + i));
                if (op == Op::CipherFolder)
                    writeTreeFile(in(std::string(treeFiles[i]) + ".bin"), plain);
                else
                    writeTreeFile(in(std::string(treeFiles[i]) + ".zel5"),
                                  cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", plain));
            }
            break;
        case Op::NotebookSave:
        case Op::NotebookOpen:
            m_text.assign(FileBytes / 2, u'\0');
            for (std::size_t i = 0; i < m_text.size(); ++i)
                m_text[i] = static_cast<char16_t>(u'a' + i % 26);
            makeFolders(path("start"));
            state.StartDir = path("start");
            break;
        }
    }

    // Runs `op` to write into `out`; the notebook saves its text as the new file "note.zel5".
    void write(Op op, const std::string& out)
    {
        if (op != Op::NotebookSave)
            return run(op, out);
        const auto name = [&] { return std::optional<std::string>(out + "/note"); };
        EXPECT_EQ(notebook::saveText(host, state, m_text, std::nullopt, name), notebook::CommandEnd::Done);
    }

    unsigned m_seed;
    std::mt19937 m_random;
};

struct KillCase {
    Op op;
    Fs fs;
    Way way;
};

class KilledOutputTest : public KilledOperationTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledOutputTest, LeavesNothingButWholeFilesUnderTheirOwnNames)
{
    const auto [op, fs, way] = GetParam();
    makeInputs(op);
    const std::string mounted = path("mnt");
    makeFolders(mounted);
    const ChildOutcome outcome = runInChild(
        [&](ChildReport& report) {
            if (std::string why = mountFresh(fs, mounted, path("disk.img")); !why.empty())
                return report.add("skip", why);
            if (std::string why = refuseCalls({.unnamedFiles = way == Way::TemporaryName}); !why.empty())
                return report.add("skip", why);
            const std::string whole = mounted + "/whole";
            makeFolders(whole);
            const int pumps = pumpsOfWholeRun([&] { write(op, whole); });
            const std::vector<std::pair<std::string, Bytes>> wholeFiles = filesOf(whole);
            ASSERT_FALSE(wholeFiles.empty());

            int killedWhileWriting = 0;
            int leftovers = 0;
            for (int round = 0; round < Rounds; ++round) {
                const std::string out = mounted + "/out" + std::to_string(round);
                makeFolders(out);
                // Where the kill comes, the child has an output open: unnamed, or under its
                // temporary name.
                killWhileWriting([&] { write(op, out); }, pumps,
                                 [&](pid_t pid) {
                                     if (way == Way::Unnamed ? holdsUnnamedFileIn(pid, out)
                                                             : !temporaryNamesIn(out).empty())
                                         ++killedWhileWriting;
                                 });
                for (const auto& [name, bytes] : filesOf(out)) {
                    if (platform::isIncompleteName(platform::lastComponent(name))) {
                        ++leftovers;
                        continue;
                    }
                    // Under its own name, a file is exactly what the whole run made of it.
                    const auto made = std::find_if(wholeFiles.begin(), wholeFiles.end(),
                                                   [&](const auto& file) { return file.first == name; });
                    ASSERT_NE(made, wholeFiles.end()) << "round " << round << ": " << name;
                    EXPECT_TRUE(bytes == made->second)
                        << "round " << round << ": " << name << " " << bytes.size() << " of "
                        << made->second.size() << " B";
                }
            }
            // The kills must have met the writing at least once, or nothing was shown.
            EXPECT_GT(killedWhileWriting, 0);
            if (way == Way::Unnamed)
                EXPECT_EQ(leftovers, 0) << "a kill left a temporary file";
            else
                EXPECT_GT(leftovers, 0) << "no kill left a temporary file to remove";
            report.add("killedWhileWriting", std::to_string(killedWhileWriting));
        },
        600);
    ORV_REQUIRE_CHILD(outcome);
    RecordProperty("killedWhileWriting", outcome.report.one("killedWhileWriting"));
}

std::vector<KillCase> killCases()
{
    std::vector<KillCase> cases;
    for (const Op op : {Op::CipherFile, Op::DecodeFile, Op::CipherFolder, Op::DecodeFolder, Op::NotebookSave})
        for (const Fs fs : {Fs::Tmpfs, Fs::Ext4})
            for (const Way way : {Way::Unnamed, Way::TemporaryName})
                cases.push_back({op, fs, way});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, KilledOutputTest, ::testing::ValuesIn(killCases()), [](const auto& info) {
    return std::string(opName(info.param.op)) + "_" + fsName(info.param.fs) + "_" +
           (info.param.way == Way::Unnamed ? "Unnamed" : "TemporaryName");
});

// Where unnamed files are refused, the temporary file a killed cipher left in its folder goes
// with the next operation into that folder, while one that a running operation still writes
// stays; once that one is killed too, the operation after it removes it.
TEST_F(KilledOperationTest, AStaleTemporaryGoesWithTheNextOperationIntoItsFolderAndALiveOneStays)
{
    makeInputs(Op::CipherFile);
    makeInputs(Op::DecodeFile);
    const std::string out = path("out");
    makeFolders(out);
    makeFolders(path("whole"));
    const ChildOutcome outcome = runInChild(
        [&](ChildReport& report) {
            if (std::string why = refuseCalls({.unnamedFiles = true}); !why.empty())
                return report.add("skip", why);
            const int pumps = pumpsOfWholeRun([&] { run(Op::CipherFile, path("whole")); });
            killWhileWriting([&] { run(Op::CipherFile, out); }, pumps);
            const std::vector<std::string> stale = temporaryNamesIn(out);
            ASSERT_EQ(stale.size(), 1u) << describeTree(out);

            // A decode into the same folder runs to its end while a second cipher waits there,
            // half written, and is then killed.
            std::vector<std::string> live;
            const PumpStop stop = runToPump(
                [&] {
                    host.saveAnswers.push_back(out + "/second");
                    host.openAnswers.push_back(in("big.bin"));
                    ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
                },
                pumps / 2,
                [&](pid_t) {
                    run(Op::DecodeFile, out);
                    live = temporaryNamesIn(out);
                });
            ASSERT_TRUE(stop.stopped);
            EXPECT_EQ(live.size(), 1u) << describeTree(out);
            EXPECT_TRUE(live.empty() || platform::isIncompleteNameOf(live.front(), "second.zel5"))
                << live.front();
            EXPECT_TRUE(readFile(out + "/big.bin") == readFile(in("big.bin")));

            run(Op::CipherFile, out);
            EXPECT_EQ(treeOf(out), (std::vector<std::string>{"big.bin", "big.zel5"}));
            EXPECT_TRUE(readFile(out + "/big.zel5") == readFile(path("whole/big.zel5")));
        },
        600);
    ORV_REQUIRE_CHILD(outcome);
}

// Where unnamed files are refused, a folder decode killed half-way leaves temporary files
// (plaintext) in the tree it was making. The next folder operation that finds that tree as its
// output removes them (and says the folder exists), except one a running operation still writes;
// a folder operation also clears the folder it makes its tree in, as a single file's output does.
TEST_F(KilledOperationTest, AHalfDoneTreeLosesItsTemporaryFilesToTheNextFolderOperationThatFindsIt)
{
    makeInputs(Op::DecodeFolder);
    makeInputs(Op::CipherFile);
    const std::string out = path("out");
    const std::string busy = path("busy");
    makeFolders(out);
    makeFolders(busy);
    const ChildOutcome outcome = runInChild(
        [&](ChildReport& report) {
            if (std::string why = refuseCalls({.unnamedFiles = true}); !why.empty())
                return report.add("skip", why);
            const auto writing = [](const std::string& folder) {
                return [folder] { return !temporaryNamesIn(folder).empty(); };
            };
            ASSERT_TRUE(runToPump([&] { run(Op::DecodeFolder, out); }, 0, nullptr, writing(out)).stopped);
            ASSERT_FALSE(temporaryNamesIn(out).empty()) << describeTree(out);

            host.messages.clear();
            run(Op::DecodeFolder, out);
            EXPECT_EQ(host.messages, std::vector<std::string>{ops::FolderExistsMessage});
            EXPECT_EQ(temporaryNamesIn(out), std::vector<std::string>{}) << describeTree(out);

            // The same while another decode (one file at a time, so that nothing moves while it
            // waits) still writes that tree: its file stays.
            const auto decodeOneAtATime = [&] {
                SortedAccess access;
                host.folderAnswers = {in("tree"), busy};
                ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state, access, 1); });
            };
            std::vector<std::string> before;
            std::vector<std::string> live;
            ASSERT_TRUE(runToPump(
                            decodeOneAtATime, 0,
                            [&](pid_t) {
                                before = temporaryNamesIn(busy);
                                run(Op::DecodeFolder, busy);
                                live = temporaryNamesIn(busy);
                            },
                            writing(busy))
                            .stopped);
            EXPECT_EQ(before.size(), 1u) << describeTree(busy);
            EXPECT_EQ(live, before) << describeTree(busy);
            run(Op::DecodeFolder, busy);
            EXPECT_EQ(temporaryNamesIn(busy), std::vector<std::string>{}) << describeTree(busy);

            // A single file's leftover in the folder a tree is then made in.
            const std::string place = path("place");
            makeFolders(place);
            ASSERT_TRUE(runToPump([&] { run(Op::CipherFile, place); }, 0, nullptr, writing(place)).stopped);
            ASSERT_EQ(temporaryNamesIn(place).size(), 1u);
            host.messages.clear();
            run(Op::DecodeFolder, place);
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(temporaryNamesIn(place), std::vector<std::string>{}) << describeTree(place);
        },
        600);
    ORV_REQUIRE_CHILD(outcome);
}

// Where unnamed files are refused, a sealed decode writes its not yet authenticated plaintext
// under a temporary name: private to the user (0600) and locked while it is written. A kill
// leaves it; the next decode started into that folder removes it, also one that decodes nothing.
TEST_F(KilledOperationTest, AKilledSealedDecodeLeavesALockedPrivateTemporaryThatTheNextStartThereRemoves)
{
    const auto key = sealed::SealingKey::make("test code", 10);
    VectorSink sealedFile;
    {
        const Bytes plain = randomBytes(3u << 20, 41);
        sealed::SealWriter writer(*key, sealed::Encoding::Binary, sealedFile);
        writer.write(plain.data(), plain.size());
        writer.finish();
    }
    writeFile(in("big.bin.age"), sealedFile.bytes);
    const std::string drop = in("D Files");
    const auto decodeDropped = [&] {
        state.DroppedPath = in("big.bin.age");
        state.DropPending = true;
        state.DropPlain = false;
        state.DropCtrl = true;
        ops::runOperation(host, state, [&] { ops::decodeFileOperation(host, state); });
    };
    const ChildOutcome outcome = runInChild(
        [&](ChildReport& report) {
            if (std::string why = refuseCalls({.unnamedFiles = true}); !why.empty())
                return report.add("skip", why);
            std::vector<std::string> names;
            mode_t mode = 0;
            bool locked = false;
            const PumpStop stop = runToPump(
                decodeDropped, 0,
                [&](pid_t) {
                    names = temporaryNamesIn(drop);
                    if (names.size() != 1)
                        return;
                    const std::string file = drop + "/" + names.front();
                    struct stat status {};
                    if (::stat(file.c_str(), &status) == 0)
                        mode = status.st_mode & 07777;
                    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
                    locked = fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                },
                [&] { return std::filesystem::exists(drop) && !temporaryNamesIn(drop).empty(); });
            ASSERT_TRUE(stop.stopped);
            ASSERT_EQ(names.size(), 1u) << describeTree(drop);
            EXPECT_EQ(mode, 0600u);
            EXPECT_TRUE(locked) << "nobody held the temporary file locked while it was written";
            EXPECT_EQ(temporaryNamesIn(drop), names) << "the kill left nothing to remove";

            host.code = u"another code";
            host.messages.clear();
            decodeDropped();
            EXPECT_EQ(host.messages, std::vector<std::string>{ops::WrongCodeMessage});
            EXPECT_EQ(treeOf(drop), std::vector<std::string>{});
        },
        600);
    ORV_REQUIRE_CHILD(outcome);
}

// The hidden staging folders in `folder` (by the temporary-name rule).
std::vector<std::string> stagingFoldersIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_directory() && platform::isIncompleteName(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

// True when a file below a staging folder in `folder` holds restored bytes already.
bool stagingHoldsPlaintext(const std::string& folder)
{
    for (const std::string& staging : stagingFoldersIn(folder))
        for (const auto& [name, bytes] : filesOf(folder + "/" + staging))
            if (!bytes.empty())
                return true;
    return false;
}

// A sealed folder's restore writes the folder under a hidden staging name, private (0700) and
// locked while it is put together, and names it only once the whole sealed file proved good. A
// kill mid-way leaves no folder under a name of its own and the unproven plaintext nowhere but
// inside that staging folder; the next restore started into that folder removes it (also one
// that restores nothing), while one that a running restore still puts together stays; a folder
// operation that makes its tree there removes it too.
TEST_F(KilledOperationTest,
       AKilledRestoreLeavesItsPlaintextOnlyInItsLockedStagingFolderForTheNextStartToRemove)
{
    // The tree, archived and sealed with the test code, larger than the chunks a restore reads
    // before it makes its staging folder, so that a stop finds files half written.
    const Bytes first = randomBytes(6 * sealed::ChunkSize + 17, 51);
    const Bytes second = randomBytes(6 * sealed::ChunkSize + 3, 52);
    {
        const auto key = sealed::SealingKey::make("test code", 10);
        VectorSink sealedFile;
        sealed::SealWriter writer(*key, sealed::Encoding::Binary, sealedFile);
        archive::TarWriter tar(writer);
        const auto addFile = [&](const std::string& name, const Bytes& bytes) {
            tar.add({name, archive::EntryType::File, static_cast<std::int64_t>(bytes.size()), 0644, 1, 0});
            tar.writeData(bytes.data(), bytes.size());
        };
        tar.add({"box", archive::EntryType::Folder, 0, 0755, 1, 0});
        addFile("box/first.bin", first);
        tar.add({"box/sub", archive::EntryType::Folder, 0, 0755, 1, 0});
        addFile("box/sub/second.bin", second);
        tar.finish();
        writer.finish();
        writeFile(in("box.tar.age"), sealedFile.bytes);
    }
    makeInputs(Op::DecodeFolder);
    const std::string drop = in("D Folder");
    const auto restoreDropped = [&] {
        host.currentTags.folder = true;
        state.DroppedPath = in("box.tar.age");
        state.DropPending = true;
        state.DropPlain = false;
        state.DropCtrl = true;
        ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state); });
    };
    // Every file of the scratch folder but the inputs lies below the staging folder `staging`,
    // and the folder restored into holds nothing else.
    const auto plaintextOnlyIn = [&](const std::string& staging) {
        for (const auto& [name, bytes] : filesOf(root()))
            if (name != "in/box.tar.age" && !name.starts_with("in/tree/") &&
                !name.starts_with("in/D Folder/" + staging + "/"))
                return false;
        for (const std::string& name : treeOf(drop))
            if (name != staging && !name.starts_with(staging + "/"))
                return false;
        return true;
    };
    // A restore stopped as soon as its staging folder holds plaintext: what stands there, seen
    // from outside while it waits.
    struct Seen {
        std::vector<std::string> staging;
        mode_t mode = 0;
        bool locked = false;
        bool onlyInStaging = false;
    };
    const auto stopWhileWriting = [&](const std::function<void(pid_t)>& alsoAtStop) {
        Seen seen;
        const PumpStop stop = runToPump(
            restoreDropped, 0,
            [&](pid_t pid) {
                seen.staging = stagingFoldersIn(drop);
                if (seen.staging.size() == 1) {
                    const std::string folder = drop + "/" + seen.staging.front();
                    struct stat status {};
                    if (::stat(folder.c_str(), &status) == 0)
                        seen.mode = status.st_mode & 07777;
                    const platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    seen.locked = fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                    seen.onlyInStaging = plaintextOnlyIn(seen.staging.front());
                }
                if (alsoAtStop)
                    alsoAtStop(pid);
            },
            [&] { return stagingHoldsPlaintext(drop); });
        EXPECT_TRUE(stop.stopped);
        return seen;
    };

    Seen seen = stopWhileWriting(nullptr);
    ASSERT_EQ(seen.staging.size(), 1u) << describeTree(drop);
    EXPECT_EQ(seen.mode, 0700u);
    EXPECT_TRUE(seen.locked) << "nobody held the staging folder locked while the restore wrote it";
    EXPECT_TRUE(seen.onlyInStaging) << describeTree(path(""));
    // The kill left it as it stood: no folder of a name of its own, the plaintext only inside.
    EXPECT_EQ(stagingFoldersIn(drop), seen.staging);
    EXPECT_TRUE(plaintextOnlyIn(seen.staging.front())) << describeTree(path(""));
    EXPECT_TRUE(stagingHoldsPlaintext(drop));

    // The next restore started into that folder removes it, also one with another code that
    // restores nothing.
    const auto restoreWithAnotherCode = [&] {
        host.code = u"another code";
        host.modified = true;
        host.messages.clear();
        restoreDropped();
        host.code = u"test code";
        host.modified = true;
        EXPECT_EQ(host.messages, std::vector<std::string>{ops::WrongCodeMessage});
    };
    restoreWithAnotherCode();
    EXPECT_EQ(treeOf(drop), std::vector<std::string>{});

    // One that a restore waiting half-way still puts together stays.
    std::vector<std::string> whileLive;
    const Seen live = stopWhileWriting([&](pid_t) {
        restoreWithAnotherCode();
        whileLive = stagingFoldersIn(drop);
    });
    ASSERT_EQ(live.staging.size(), 1u) << describeTree(drop);
    EXPECT_EQ(whileLive, live.staging);
    EXPECT_TRUE(live.locked);

    // Now killed too, it goes with the next start, which then restores the folder whole.
    host.messages.clear();
    restoreDropped();
    EXPECT_EQ(host.messages, std::vector<std::string>{});
    EXPECT_EQ(treeOf(drop),
              (std::vector<std::string>{"box", "box/first.bin", "box/sub", "box/sub/second.bin"}));
    EXPECT_TRUE(readFile(drop + "/box/first.bin") == first);
    EXPECT_TRUE(readFile(drop + "/box/sub/second.bin") == second);

    // A folder decode that makes its tree in that folder removes a killed restore's staging too.
    std::filesystem::remove_all(drop + "/box");
    ASSERT_EQ(stopWhileWriting(nullptr).staging.size(), 1u) << describeTree(drop);
    host.messages.clear();
    run(Op::DecodeFolder, drop);
    EXPECT_EQ(host.messages, std::vector<std::string>{});
    EXPECT_EQ(stagingFoldersIn(drop), std::vector<std::string>{}) << describeTree(drop);
    EXPECT_TRUE(std::filesystem::is_directory(drop + "/tree"));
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
