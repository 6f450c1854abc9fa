// The folder cipher and decode with several files worked on at once give exactly what one file
// at a time gives: the same output tree byte for byte, the same calls to the window in the same
// order, the same files left after the interrupt key wherever it lands, and the same error with
// nothing written after the failing file.

#include "operations/FilePool.h"
#include "operations/Operation.h"
#include "tests/operations/FolderFixture.h"

#include <filesystem>
#include <random>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t Chunk = 12288;
// More workers than most machines have cores, so files are in flight together anywhere.
constexpr std::size_t ManyWorkers = 4;

enum class Op { Cipher, Decode };

// The scripted window that also records, in one list, the calls the walk makes per file and per
// chunk: tags, progress, letting events through and the interrupt-key polls.
class TracingHost final : public FakeHost {
public:
    using FakeHost::FakeHost;

    std::vector<std::string> trace;

    ops::Tags tags() override
    {
        trace.push_back("tags");
        return FakeHost::tags();
    }
    void setProgressMaximum(std::int32_t maximum) override
    {
        trace.push_back("max " + std::to_string(maximum));
        FakeHost::setProgressMaximum(maximum);
    }
    void setProgressPosition(std::int32_t position) override
    {
        trace.push_back("at " + std::to_string(position));
        FakeHost::setProgressPosition(position);
    }
    void processEvents() override
    {
        trace.push_back("pump");
        FakeHost::processEvents();
    }
    bool interruptKeyDown() override
    {
        const bool down = FakeHost::interruptKeyDown();
        trace.push_back(down ? "poll F3" : "poll");
        return down;
    }
};

// What one run of a folder operation left: on the window and on the disk.
struct Outcome {
    std::vector<std::string> calls;
    std::vector<std::string> trace;
    std::vector<std::string> errors;
    std::string counters;
    std::vector<std::string> entries;                 // every name of the output, folders included
    std::vector<std::pair<std::string, Bytes>> files; // every file of the output with its bytes
};

class FolderPoolTest : public OpsTest {
protected:
    // Runs `op` on the folder `source` into a new folder `destination` with `workers` files at
    // once, with a fresh window and state; `interruptFromPoll` as FakeHost has it. `onPump`, if
    // set, runs at every processEvents() with that window.
    Outcome runOp(Op op, const std::string& source, const std::string& destination, std::size_t workers,
                  int interruptFromPoll = 0, const std::function<void(const FakeHost&)>& onPump = nullptr)
    {
        makeFolders(destination);
        ops::SharedState fresh;
        TracingHost window(fresh);
        window.folderAnswers = {source, destination};
        window.interruptFromPoll = interruptFromPoll;
        if (onPump)
            window.onProcessEvents = [&] { onPump(window); };
        SortedAccess access;
        ops::runOperation(window, fresh, [&] {
            if (op == Op::Cipher)
                ops::cipherFolderOperation(window, fresh, access, workers);
            else
                ops::decodeFolderOperation(window, fresh, access, workers);
        });
        EXPECT_FALSE(window.readOnly);
        EXPECT_FALSE(window.waitCursor);
        return {window.calls,        window.trace,
                window.errors,       window.counterLine1 + " / " + window.counterLine2,
                treeOf(destination), filesOf(destination)};
    }

    // `plain` at `relative` below the scratch folder: as it is for the cipher, ciphered in the
    // byte form for the decode.
    void writeInput(Op op, const std::string& relative, const Bytes& plain)
    {
        if (op == Op::Cipher)
            writeTreeFile(path(relative), plain);
        else
            writeTreeFile(path(relative), cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", plain));
    }

    static std::string inputName(Op op, const std::string& stem)
    {
        return stem + (op == Op::Cipher ? ".bin" : ".zel5");
    }
};

// `withTrace`: the per-file and per-chunk calls too. After a file failed they may differ: the
// calling thread has made the calls of files it handed over before the failure came back.
void expectSameOutcome(const Outcome& alone, const Outcome& pooled, bool withTrace = true)
{
    EXPECT_EQ(pooled.calls, alone.calls);
    if (withTrace) {
        EXPECT_EQ(pooled.trace, alone.trace);
    }
    EXPECT_EQ(pooled.errors, alone.errors);
    EXPECT_EQ(pooled.counters, alone.counters);
    EXPECT_EQ(pooled.entries, alone.entries);
    EXPECT_TRUE(pooled.files == alone.files) << "the output files differ";
}

// ---- the chunks a file has --------------------------------------------------------------------

class CountingObserver final : public engine::ChunkObserver {
public:
    bool beforeFullChunk() override
    {
        ++chunks;
        return true;
    }
    std::int32_t chunks = 0;
};

TEST(FullChunkCount, IsWhatTheDataLoopShowsItsObserver)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, Chunk - 1, Chunk, Chunk + 1, 2 * Chunk,
                                   2 * Chunk + 1, 11 * Chunk, 11 * Chunk + 1, 40 * Chunk + 5}) {
        const Bytes bytes = randomBytes(size, 1);
        const auto n = static_cast<std::int64_t>(size);
        const engine::StrengthPair pair = engine::strengthPair(5);
        for (const bool decipher : {false, true}) {
            VectorSource source(bytes);
            VectorSink sink;
            CountingObserver observer;
            if (decipher)
                engine::decipherData(testKey(), pair, n, engine::Form::Byte, source, sink, observer);
            else
                engine::encipherData(testKey(), pair, n, engine::Form::Byte, source, sink, observer);
            EXPECT_EQ(ops::fullChunkCount(n), observer.chunks)
                << size << (decipher ? " deciphered" : " ciphered");
        }
    }
}

// ---- the interrupt key ------------------------------------------------------------------------

struct InterruptCase {
    const char* name;
    Op op;
    int poll; // the poll (from 1) that finds F3 held
};

class InterruptedTree : public FolderPoolTest, public ::testing::WithParamInterface<InterruptCase> {};

// Files of 5, 12, 40, 0, 23, 0 and 11 full chunks: the cipher polls in the second, third (three
// times, the last two after the calling thread has waited for its worker), fifth (twice) and
// last file; the decode every eleventh full chunk of the walk, so inside files and at their
// first chunk alike.
TEST_P(InterruptedTree, LeavesWhatOneFileAtATimeLeaves)
{
    const InterruptCase c = GetParam();
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a", 5 * Chunk + 3},      {"b", 12 * Chunk + 1}, {"c", 40 * Chunk + 5},    {"d", 100},
        {"sub/e", 23 * Chunk + 7}, {"sub/f", 3000},       {"sub/g", 11 * Chunk + 1}};
    std::uint32_t seed = 30;
    for (const auto& [stem, size] : files)
        writeInput(c.op, "src/" + inputName(c.op, stem), randomBytes(size, seed++));

    const Outcome alone = runOp(c.op, path("src"), path("alone"), 1, c.poll);
    const Outcome pooled = runOp(c.op, path("src"), path("pooled"), ManyWorkers, c.poll);

    // The runs are worth comparing: F3 stopped the walk with files left behind.
    EXPECT_NE(std::find(alone.calls.begin(), alone.calls.end(),
                        "message:Process is interrupted. Remove folders, files"),
              alone.calls.end());
    EXPECT_FALSE(alone.files.empty());
    expectSameOutcome(alone, pooled);
}

INSTANTIATE_TEST_SUITE_P(
    WhereF3Lands, InterruptedTree,
    ::testing::Values(
        InterruptCase{"CipherFirstPoll", Op::Cipher, 1}, InterruptCase{"CipherSecondPoll", Op::Cipher, 2},
        InterruptCase{"CipherThirdPoll", Op::Cipher, 3}, InterruptCase{"CipherFourthPoll", Op::Cipher, 4},
        InterruptCase{"CipherFifthPoll", Op::Cipher, 5}, InterruptCase{"CipherSixthPoll", Op::Cipher, 6},
        InterruptCase{"CipherLastPoll", Op::Cipher, 7}, InterruptCase{"DecodeFirstPoll", Op::Decode, 1},
        InterruptCase{"DecodeSecondPoll", Op::Decode, 2}, InterruptCase{"DecodeThirdPoll", Op::Decode, 3},
        InterruptCase{"DecodeFourthPoll", Op::Decode, 4}, InterruptCase{"DecodeFifthPoll", Op::Decode, 5},
        InterruptCase{"DecodeSixthPoll", Op::Decode, 6}, InterruptCase{"DecodeSeventhPoll", Op::Decode, 7},
        InterruptCase{"DecodeLastPoll", Op::Decode, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- an error in the middle of the walk -------------------------------------------------------

class FailingMiddleFile : public FolderPoolTest, public ::testing::WithParamInterface<Op> {};

// The third file (over a megabyte, longer than the read buffer) becomes shorter once the walk has
// made its first chunk's calls: the error names it, the files before it are whole, and nothing of
// it or of any later file (in its folder or the next) is left, not even under a temporary name.
TEST_P(FailingMiddleFile, EndsTheWalkThereWithItsErrorAndNothingAfterIt)
{
    const Op op = GetParam();
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a", 2 * Chunk + 1}, {"b", 700}, {"m", 100 * Chunk + 5}, {"n", 3 * Chunk}, {"o", 50}, {"z/p", 40}};
    std::uint32_t seed = 50;
    for (const auto& [stem, size] : files)
        writeInput(op, "src/" + inputName(op, stem), randomBytes(size, seed++));
    const std::string middle = path("src/" + inputName(op, "m"));
    const std::int64_t middleSize = fileSize(middle);
    const Bytes middleBytes = readFile(middle);

    const auto runShrinking = [&](const std::string& destination, std::size_t workers) {
        writeFile(middle, middleBytes);
        bool shrunk = false;
        return runOp(op, path("src"), destination, workers, 0, [&](const FakeHost& window) {
            if (!shrunk && window.progressMaximum == middleSize) {
                fs::resize_file(middle, 100);
                shrunk = true;
            }
        });
    };
    const Outcome alone = runShrinking(path("alone"), 1);
    const Outcome pooled = runShrinking(path("pooled"), ManyWorkers);

    const std::string ext = op == Op::Cipher ? ".zel5" : ".bin";
    EXPECT_EQ(pooled.errors, std::vector<std::string>{middle + "|The file became shorter while it was read"});
    EXPECT_EQ(pooled.entries, (std::vector<std::string>{"src", "src/a" + ext, "src/b" + ext}));
    expectSameOutcome(alone, pooled, false);
}

INSTANTIATE_TEST_SUITE_P(Operations, FailingMiddleFile, ::testing::Values(Op::Cipher, Op::Decode),
                         [](const auto& info) {
                             return std::string(info.param == Op::Cipher ? "Cipher" : "Decode");
                         });

// ---- a larger tree ----------------------------------------------------------------------------

// Hundreds of files of every size class in nested folders, with names that meet the same output
// (a.txt and a.doc ciphered with "Format" set; f1.zel5 and a copy f1.docx both restoring to
// f1.dat),
// hidden files and empty ones: ciphered and then decoded, the same trees as one at a time.
TEST_F(FolderPoolTest, ALargerTreeComesOutTheSameAsOneFileAtATime)
{
    std::mt19937 rng(7);
    const auto seed = [&] { return static_cast<std::uint32_t>(rng()); };
    const std::vector<std::string> folders = {"", "one/", "one/two/", "three/", "three/four/five/", "six/"};
    int made = 0;
    for (const std::string& folder : folders) {
        for (int i = 0; i < 40; ++i) {
            std::size_t size = rng() % 30000;
            if (i % 17 == 0)
                size = 0;
            if (i % 23 == 5)
                size = 150 * 1024 + rng() % 100000; // polled, and longer than the calls run ahead
            writeTreeFile(path("src/" + folder + "f" + std::to_string(i) + ".dat"),
                          randomBytes(size, seed()));
            ++made;
        }
        writeTreeFile(path("src/" + folder + "a.txt"), randomBytes(500, seed()));
        writeTreeFile(path("src/" + folder + "a.doc"), randomBytes(600, seed()));
        writeTreeFile(path("src/" + folder + ".hidden"), randomBytes(70, seed()));
    }
    ASSERT_EQ(made, 240);

    const Outcome cipherAlone = runOp(Op::Cipher, path("src"), path("c1"), 1);
    const Outcome cipherPooled = runOp(Op::Cipher, path("src"), path("cN"), ManyWorkers);
    EXPECT_TRUE(cipherAlone.errors.empty());
    EXPECT_EQ(cipherAlone.counters, "In total files  252 / It is ciphered files  228");
    expectSameOutcome(cipherAlone, cipherPooled);

    // A ciphered file beside its twin under another name restores to the same name.
    fs::copy_file(path("c1/src/f1.zel5"), path("c1/src/f1.docx"));
    const Outcome decodeAlone = runOp(Op::Decode, path("c1/src"), path("d1"), 1);
    const Outcome decodePooled = runOp(Op::Decode, path("c1/src"), path("dN"), ManyWorkers);
    EXPECT_TRUE(decodeAlone.errors.empty());
    EXPECT_EQ(readFile(path("dN/src/one/two/f3.dat")), readFile(path("src/one/two/f3.dat")));
    expectSameOutcome(decodeAlone, decodePooled);
}

} // namespace
} // namespace orv::test
