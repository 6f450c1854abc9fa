// Injected system failures in the cipher, decode and notebook operations: an unreadable input, a
// full device at the first, a middle and the last chunk, a file-size limit, and an output folder
// with a regular file in its place. After each: one error box with the path and the system's
// reason, nothing else told, the window at rest, every input and bystander byte for byte kept.
// The faults that change the process (capabilities, mounts, limits) run in a forked child.

#include "platform/posix/StagedOutput.h"
#include "platform/posix/UniqueFd.h"
#include "tests/faults/FaultFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::test {
namespace {

const Bytes& bystanderBytes()
{
    static const Bytes bytes = randomBytes(SmallSize, 99);
    return bytes;
}

// ---- an input that cannot be read --------------------------------------------------------------

class UnreadableInputTest : public FaultTest, public ::testing::WithParamInterface<Op> {};

TEST_P(UnreadableInputTest, StopsWithThePermissionErrorBeforeWritingItsOutput)
{
    const Op op = GetParam();
    prepare(op);
    const std::string unreadable = faultInput(op);
    const std::string out = path("out");
    makeFolders(out);
    writeFile(out + "/keep.bin", bystanderBytes());
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (const std::string why = dropFileCapabilities(); !why.empty())
            return report.add("skip", why);
        if (platform::UniqueFd(::open(unreadable.c_str(), O_RDONLY | O_CLOEXEC)))
            return report.add("skip", "a file without read permission can still be read here");
        run(op, out);
        HostRecord::of(host).store(report);
    });
    ASSERT_EQ(::chmod(unreadable.c_str(), 0644), 0);
    ORV_REQUIRE_CHILD(outcome);

    expectOneErrorAtRest(HostRecord::from(outcome.report), unreadable, systemReason(EACCES));
    expectInputsKept();
    EXPECT_EQ(readFile(out + "/keep.bin"), bystanderBytes());
    EXPECT_FALSE(exists(bigOutput(op, out))) << "an output was made of a file that could not be read";
    RecordProperty("left", describeTree(out));
}

INSTANTIATE_TEST_SUITE_P(Operations, UnreadableInputTest,
                         ::testing::Values(Op::CipherFile, Op::DecodeFile, Op::CipherFolder, Op::DecodeFolder,
                                           Op::NotebookOpen),
                         opParamName);

// ---- no space left on the device ---------------------------------------------------------------

enum class Where { FirstChunk, MiddleChunk, LastChunk };

// Bytes of the big output that fit on the device: inside its first chunk, inside chunk 128 of
// 0..256, and inside its last chunk (whole pages: a tmpfs counts pages).
long roomFor(Where where)
{
    switch (where) {
    case Where::FirstChunk:
        return 4096;
    case Where::MiddleChunk:
        return 1536L * 1024 + 4096;
    case Where::LastChunk:
        return 769L * 4096;
    }
    return 0;
}

const char* whereName(Where where)
{
    switch (where) {
    case Where::FirstChunk:
        return "FirstChunk";
    case Where::MiddleChunk:
        return "MiddleChunk";
    case Where::LastChunk:
        return "LastChunk";
    }
    return "?";
}

class NoSpaceTest : public FaultTest, public ::testing::WithParamInterface<std::tuple<Op, Where>> {};

TEST_P(NoSpaceTest, StopsWithTheDeviceFullErrorAndKeepsEverythingElse)
{
    const auto [op, where] = GetParam();
    prepare(op);
    const std::string out = path("out");
    makeFolders(out);
    const long room = roomFor(where);
    // The chunk the device fills in, checked against the output's layout: head, then the data.
    const std::int64_t head = op == Op::DecodeFile || op == Op::DecodeFolder ? 0 : engine::HeadSize;
    const std::int64_t chunk = (room - head) / engine::CipherChunk;
    const std::int64_t lastChunk = (bigOutputSize(op) - head - 1) / engine::CipherChunk;
    ASSERT_EQ(chunk, where == Where::FirstChunk ? 0 : where == Where::LastChunk ? lastChunk : 128);
    // One page for the bystander, one for the small file a folder operation writes first.
    const bool folder = op == Op::CipherFolder || op == Op::DecodeFolder;
    const long size = room + 4096 + (folder ? 4096 : 0);

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = enterPrivateMountNamespace(); !why.empty())
            return report.add("skip", why);
        if (std::string why = mountTmpfs(out, size); !why.empty())
            return report.add("skip", why);
        writeFile(out + "/keep.bin", bystanderBytes());
        run(op, out);
        HostRecord::of(host).store(report);
        report.add("keepIntact", readFile(out + "/keep.bin") == bystanderBytes() ? "yes" : "no");
        report.add("left", describeTree(out));
    });
    ORV_REQUIRE_CHILD(outcome);

    expectOneErrorAtRest(HostRecord::from(outcome.report), bigOutput(op, out), systemReason(ENOSPC));
    expectInputsKept();
    EXPECT_EQ(outcome.report.one("keepIntact"), "yes");
    // Nothing incomplete is left: no short file under the output's name, no temporary one; the
    // files a folder operation completed before stay.
    EXPECT_EQ(outcome.report.one("left"), leftAfterFault(op));
    RecordProperty("left", outcome.report.one("left"));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NoSpaceTest,
    ::testing::Combine(::testing::Values(Op::CipherFile, Op::DecodeFile, Op::CipherFolder, Op::DecodeFolder,
                                         Op::NotebookSave),
                       ::testing::Values(Where::FirstChunk, Where::MiddleChunk, Where::LastChunk)),
    [](const auto& info) {
        return std::string(opName(std::get<0>(info.param))) + "_" + whereName(std::get<1>(info.param));
    });

// "Save" to the notebook's current file replaces it as one step: on a full device the old file
// stays whole and no temporary file is left beside it.
TEST_F(FaultTest, NotebookSaveOnAFullDeviceKeepsTheCurrentFileWhole)
{
    prepare(Op::NotebookSave);
    const std::string out = path("out");
    makeFolders(out);
    const Bytes old = cipherWithEngine(testKey(), 5, engine::Form::Byte, u"txt", randomBytes(8000, 3));
    const long size = 2 * 4096 + 64L * 4096; // the current file and a little room

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = enterPrivateMountNamespace(); !why.empty())
            return report.add("skip", why);
        if (std::string why = mountTmpfs(out, size); !why.empty())
            return report.add("skip", why);
        writeFile(out + "/note.zel5", old);
        const notebook::CommandEnd end = notebook::saveText(host, state, m_text, out + "/note.zel5", [] {
            ADD_FAILURE() << "Save with a current file asked for a name";
            return std::optional<std::string>();
        });
        report.add("end", end == notebook::CommandEnd::Stopped ? "stopped" : "other");
        HostRecord::of(host).store(report);
        report.add("oldIntact", readFile(out + "/note.zel5") == old ? "yes" : "no");
        report.add("left", describeTree(out));
    });
    ORV_REQUIRE_CHILD(outcome);

    // The error names the file the user saves to, not the temporary file written beside it.
    const HostRecord record = HostRecord::from(outcome.report);
    expectOneErrorAtRest(record, out + "/note.zel5", systemReason(ENOSPC));
    EXPECT_EQ(outcome.report.one("end"), "stopped");
    EXPECT_EQ(outcome.report.one("oldIntact"), "yes");
    EXPECT_EQ(outcome.report.one("left"), "note.zel5 (" + std::to_string(old.size()) + " B)");
    EXPECT_FALSE(exists(path("start/Notebook2.ini"))) << "a failed save was recorded as the last file";
    RecordProperty("left", outcome.report.one("left"));
}

// ---- a file-size limit -------------------------------------------------------------------------

class FileSizeLimitTest : public FaultTest, public ::testing::WithParamInterface<Op> {};

TEST_P(FileSizeLimitTest, StopsWithTheFileTooLargeErrorAtTheLimit)
{
    const Op op = GetParam();
    prepare(op);
    const std::string out = path("out");
    makeFolders(out);
    writeFile(out + "/keep.bin", bystanderBytes());
    constexpr rlim_t limit = 2 * 1048576;

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = limitFileSize(limit); !why.empty())
            return report.add("skip", why);
        run(op, out);
        HostRecord::of(host).store(report);
    });
    ORV_REQUIRE_CHILD(outcome);

    expectOneErrorAtRest(HostRecord::from(outcome.report), bigOutput(op, out), systemReason(EFBIG));
    expectInputsKept();
    EXPECT_EQ(readFile(out + "/keep.bin"), bystanderBytes());
    EXPECT_EQ(describeTree(out), leftAfterFault(op));
    RecordProperty("left", describeTree(out));
}

INSTANTIATE_TEST_SUITE_P(Operations, FileSizeLimitTest,
                         ::testing::Values(Op::CipherFile, Op::DecodeFile, Op::CipherFolder, Op::DecodeFolder,
                                           Op::NotebookSave),
                         opParamName);

// Bytes the process has read so far (all its threads), or -1 when the system does not say.
std::int64_t bytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// A write error stops the reading soon: of a large source only the little that the reading and
// writing run ahead of the failed write is read, not the whole of it.
class WriteErrorStopsReadingTest : public FaultTest, public ::testing::WithParamInterface<Op> {};

TEST_P(WriteErrorStopsReadingTest, TheSourceIsNotReadToItsEnd)
{
    const Op op = GetParam();
    constexpr std::size_t sourceSize = 32u << 20;
    constexpr rlim_t limit = 1048576;
    Bytes source(sourceSize);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    if (op == Op::CipherFile) {
        writeFile(in("big.bin"), source);
    } else {
        // A head that opens with the test code, then any stored bytes: they are deciphered as they come.
        Bytes ciphered =
            cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", randomBytes(SmallSize, 8));
        ciphered.resize(static_cast<std::size_t>(engine::HeadSize));
        ciphered.insert(ciphered.end(), source.begin(), source.end());
        writeFile(in("big.zel5"), ciphered);
    }
    const std::string out = path("out");
    makeFolders(out);

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        const std::int64_t before = bytesReadByProcess();
        if (before < 0)
            return report.add("skip", "the system does not count the bytes a process reads");
        if (std::string why = limitFileSize(limit); !why.empty())
            return report.add("skip", why);
        run(op, out);
        report.add("read", std::to_string(bytesReadByProcess() - before));
        HostRecord::of(host).store(report);
    });
    ORV_REQUIRE_CHILD(outcome);

    expectOneErrorAtRest(HostRecord::from(outcome.report), bigOutput(op, out), systemReason(EFBIG));
    EXPECT_EQ(treeOf(out), std::vector<std::string>{});
    const std::int64_t read = std::stoll(outcome.report.one("read"));
    EXPECT_GE(read, static_cast<std::int64_t>(limit));
    EXPECT_LT(read, 16 << 20) << "bytes read of a source of " << sourceSize;
    RecordProperty("read", std::to_string(read));
}

INSTANTIATE_TEST_SUITE_P(Operations, WriteErrorStopsReadingTest,
                         ::testing::Values(Op::CipherFile, Op::DecodeFile), opParamName);

// Where unnamed files are refused, the output is written under a temporary name. The output's
// folder turns read-only while it is written, and then the file-size limit stops the writing:
// the temporary file cannot be removed, so the one error box names it and says both what
// stopped the writing and why the file is still there.
class TemporaryKeptTest : public FaultTest, public ::testing::WithParamInterface<Op> {};

TEST_P(TemporaryKeptTest, TheErrorNamesTheTemporaryFileThatCouldNotBeRemoved)
{
    const Op op = GetParam();
    prepare(op);
    const std::string out = path("out");
    makeFolders(out);
    constexpr rlim_t limit = 2 * 1048576;

    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (std::string why = dropFileCapabilities(); !why.empty())
            return report.add("skip", why);
        if (std::string why = limitFileSize(limit); !why.empty())
            return report.add("skip", why);
        if (std::string why = refuseCalls({.unnamedFiles = true}); !why.empty())
            return report.add("skip", why);
        host.onProcessEvents = [&] { ::chmod(out.c_str(), 0500); };
        run(op, out);
        HostRecord::of(host).store(report);
    });
    ::chmod(out.c_str(), 0700);
    ORV_REQUIRE_CHILD(outcome);

    const std::vector<std::string> left = treeOf(out);
    ASSERT_EQ(left.size(), 1u) << describeTree(out);
    EXPECT_TRUE(platform::isIncompleteNameOf(left[0], platform::lastComponent(bigOutput(op, out))))
        << left[0];
    const std::string reason = bigOutput(op, out) + ": " + systemReason(EFBIG) +
                               ". This incomplete file could not be removed: " + systemReason(EACCES);
    expectOneErrorAtRest(HostRecord::from(outcome.report), out + "/" + left[0], reason);
    expectInputsKept();
}

INSTANTIATE_TEST_SUITE_P(Operations, TemporaryKeptTest,
                         ::testing::Values(Op::CipherFile, Op::DecodeFile, Op::NotebookSave), opParamName);

// ---- an output folder that cannot be made ------------------------------------------------------

struct BlockedCase {
    const char* name;
    Op op;
    bool drop;           // dropped (the output folder beside the input) or chosen through dialogs
    const char* blocker; // the regular file in the way, below the scratch folder
    const char* failing; // the path the error names, below the scratch folder
    const char* reason;  // empty: the system's "Not a directory"
};

class OutputFolderBlockedTest : public FaultTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(OutputFolderBlockedTest, StopsWithTheFolderErrorAndLeavesTheFileInTheWay)
{
    const BlockedCase& c = GetParam();
    const Bytes blockerBytes = randomBytes(SmallSize, 42);
    makeFolders(path("out"));
    writeFile(path(c.blocker), blockerBytes);
    prepare(c.op);

    if (c.drop) {
        const std::string dropped = c.op == Op::CipherFile   ? in("big.bin")
                                    : c.op == Op::DecodeFile ? in("big.zel5")
                                                             : in("tree");
        if (c.op == Op::CipherFile || c.op == Op::CipherFolder)
            dropPlain(dropped);
        else
            dropCtrl(dropped);
        ops::runOperation(host, state, [&] {
            switch (c.op) {
            case Op::CipherFile:
                ops::cipherFileOperation(host, state);
                break;
            case Op::DecodeFile:
                ops::decodeFileOperation(host, state);
                break;
            case Op::CipherFolder:
                ops::cipherFolderOperation(host, state);
                break;
            default:
                ops::decodeFolderOperation(host, state);
                break;
            }
        });
    } else {
        run(c.op, path(c.blocker));
    }

    const std::string reason = *c.reason != '\0' ? std::string(c.reason) : systemReason(ENOTDIR);
    expectOneErrorAtRest(HostRecord::of(host), path(c.failing), reason);
    expectInputsKept();
    EXPECT_EQ(readFile(path(c.blocker)), blockerBytes);
    // Nothing else was made where the output should have gone.
    EXPECT_EQ(treeOf(path("out")), c.drop ? std::vector<std::string>{} : std::vector<std::string>{"dest"});
    RecordProperty("error", host.errors.empty() ? "" : host.errors[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OutputFolderBlockedTest,
    ::testing::Values(
        BlockedCase{"CipherFileDrop", Op::CipherFile, true, "in/C Files", "in/C Files",
                    "A file is in the place of the folder"},
        BlockedCase{"DecodeFileDrop", Op::DecodeFile, true, "in/D Files", "in/D Files",
                    "A file is in the place of the folder"},
        BlockedCase{"CipherFolderDrop", Op::CipherFolder, true, "in/C Folder", "in/C Folder",
                    "A file is in the place of the folder"},
        BlockedCase{"DecodeFolderDrop", Op::DecodeFolder, true, "in/D Folder", "in/D Folder",
                    "A file is in the place of the folder"},
        BlockedCase{"CipherFolderDialog", Op::CipherFolder, false, "out/dest", "out/dest/tree", ""},
        BlockedCase{"DecodeFolderDialog", Op::DecodeFolder, false, "out/dest", "out/dest/tree", ""},
        BlockedCase{"NotebookSaveAs", Op::NotebookSave, false, "out/dest", "out/dest/note.zel5", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the marker check refuses: nothing is written ----------------------------------------------

struct RefusedCase {
    const char* name;
    Op op;
    bool drop;
    bool wrongStrength; // the right code with another strength level, else another code
};

class MarkerRefusalTest : public FaultTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MarkerRefusalTest, NoOutputFileExists)
{
    const RefusedCase& c = GetParam();
    prepare(c.op);
    if (c.wrongStrength)
        host.currentTags.strengthLevel = 3;
    else
        host.code = u"another code";
    const std::string out = path("out");
    makeFolders(out);

    if (c.drop) {
        dropCtrl(c.op == Op::DecodeFile ? in("big.zel5") : in("tree"));
        ops::runOperation(host, state, [&] {
            if (c.op == Op::DecodeFile)
                ops::decodeFileOperation(host, state);
            else
                ops::decodeFolderOperation(host, state);
        });
    } else {
        run(c.op, out);
    }

    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.banners.empty());
    expectAtRest();
    // Folders may have been made (the drop folder, the output tree's folders); no file anywhere.
    for (const std::string& folder : {out, in("D Files"), in("D Folder")}) {
        if (!exists(folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
    if (c.op == Op::DecodeFolder) {
        // Both files passed over, and told so after the counters.
        EXPECT_EQ(host.messages, std::vector<std::string>{"2 files were not decoded: 2 with another code"});
        EXPECT_EQ(host.counterLine2, "It is decoded files  0");
    } else {
        EXPECT_EQ(host.messages, std::vector<std::string>{"With this code the file will not be decoded"});
    }
    // The drop folder made before the check is the only thing added beside the inputs.
    std::vector<std::string> names = treeOf(path("in"));
    std::erase_if(names, [](const std::string& n) { return n.starts_with("D F"); });
    EXPECT_EQ(names, m_inputNames);
    EXPECT_TRUE(filesOf(path("in")) == m_inputs);
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, MarkerRefusalTest,
    ::testing::Values(RefusedCase{"FileDropWrongCode", Op::DecodeFile, true, false},
                      RefusedCase{"FileDialogWrongStrength", Op::DecodeFile, false, true},
                      RefusedCase{"FolderDropWrongStrength", Op::DecodeFolder, true, true},
                      RefusedCase{"FolderDialogWrongCode", Op::DecodeFolder, false, false},
                      RefusedCase{"NotebookWrongCode", Op::NotebookOpen, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orv::test
