// Tests of the file and folder removals against real files in a scratch folder, with the
// scripted host answering the dialogs and the interrupt key.

#include "removal/Removal.h"

#include "operations/Operation.h"
#include "platform/posix/SystemError.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/FakeHost.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::removal {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::int64_t size, std::uint8_t fill)
{
    std::ofstream out(path, std::ios::binary);
    const std::string bytes(static_cast<std::size_t>(size), static_cast<char>(fill));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 0xFF or 0x00 when every byte has that value, -1 for anything else (an empty file gives -2).
int uniformByte(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return -2;
    const std::uint8_t first = bytes.front();
    return std::all_of(bytes.begin(), bytes.end(), [first](std::uint8_t b) { return b == first; }) ? first
                                                                                                   : -1;
}

// The file system as the removals see it, with the listing in name order (so the walk is
// predictable) and a record of visits, passes and deletions.
struct RecordingAccess : RemovalAccess {
    struct Pass {
        std::string path;
        std::int64_t size;
        int fill;
    };
    std::vector<std::string> visits;
    std::vector<Pass> passes;
    std::vector<std::string> removedFiles;
    std::vector<std::string> removedFolders;

    std::vector<platform::DirEntry> listDirectory(const platform::Directory& folder,
                                                  const std::string& path) override
    {
        visits.push_back(fs::path(path).filename().string());
        auto entries = RemovalAccess::listDirectory(folder, path);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        return entries;
    }
    void syncPass(platform::WipeFile& file, const std::string& path) override
    {
        RemovalAccess::syncPass(file, path);
        const auto bytes = readAll(path);
        passes.push_back({path, static_cast<std::int64_t>(bytes.size()), uniformByte(bytes)});
        if (afterPass)
            afterPass(path);
    }
    std::function<void(const std::string&)> afterPass; // runs after every pass
    void removeFile(const platform::Directory& folder, const std::string& name,
                    const std::string& path) override
    {
        RemovalAccess::removeFile(folder, name, path);
        removedFiles.push_back(fs::path(path).filename().string());
    }
    void removeDirectory(const platform::Directory& folder, const std::string& name,
                         const std::string& path) override
    {
        RemovalAccess::removeDirectory(folder, name, path);
        removedFolders.push_back(fs::path(path).filename().string());
    }
};

class RemovalTest : public test::ScratchFolder {
protected:
    std::string at(const std::string& relative) const { return path(relative); }

    // The window at rest after an operation, whatever way it ended.
    void expectAtRest() const { test::expectAtRest(host); }

    ops::SharedState state;
    FakeHost host{state};
    RecordingAccess access;
};

// ---- one file ----------------------------------------------------------------------------------

struct WipeCase {
    std::int64_t size;
    std::uint8_t passes;
    int polls; // keyboard polls over the whole removal: one per 201 full chunks
};

class FileWipeTest : public RemovalTest, public ::testing::WithParamInterface<WipeCase> {};

TEST_P(FileWipeTest, EveryPassOverwritesTheWholeFileAlternatingOnesAndZerosThenDeletes)
{
    const WipeCase c = GetParam();
    const std::string path = at("report.doc");
    writeFile(path, c.size, 0x5A);
    host.openAnswers.push_back(path);
    host.removalAnswers.push_back({true, c.passes});

    removeFileOperation(host, state, access);

    ASSERT_EQ(host.removalQuestions.size(), 1u);
    EXPECT_EQ(host.removalQuestions[0], "You really want to remove a file\r\n\"report.doc\" ?");
    EXPECT_FALSE(state.RemovingFolder);
    EXPECT_FALSE(state.RemovalOtherNames); // one name: the dialog has nothing to add
    EXPECT_EQ(host.filters, std::vector<std::string>{""});

    // One flushed pass each, the file keeping its size, ones first and zeros last.
    const std::size_t expectedPasses = c.size > 0 ? c.passes : 0;
    ASSERT_EQ(access.passes.size(), expectedPasses);
    for (std::size_t i = 0; i < access.passes.size(); ++i) {
        EXPECT_EQ(access.passes[i].size, c.size) << "pass " << i + 1;
        EXPECT_EQ(access.passes[i].fill, i % 2 == 0 ? 0xFF : 0x00) << "pass " << i + 1;
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(access.removedFiles, std::vector<std::string>{"report.doc"});
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FileRemoved});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.polls, c.polls);

    // The bar counts bytes of full chunks only; the last piece does not move it.
    const std::int64_t fullChunks = c.size > 0 ? (c.size - 1) / WipeChunk : 0;
    if (c.size > 0) {
        EXPECT_EQ(host.progressMaximum, c.size);
    }
    EXPECT_EQ(host.progressPeak, fullChunks * WipeChunk);
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileWipeTest,
                         ::testing::Values(WipeCase{0, 2, 0}, WipeCase{12288, 2, 0}, WipeCase{12289, 2, 0},
                                           WipeCase{12289, 10, 0}, WipeCase{3 * 12288 + 100, 4, 0},
                                           WipeCase{300 * 12288 + 7, 2, 2},     // 600 full chunks
                                           WipeCase{300 * 12288 + 7, 10, 14})); // 3000 full chunks

TEST(ProgressScale, BytesUpToTheThresholdChunksAbove)
{
    struct Case {
        std::int64_t size;
        std::int32_t maximum;
        std::int32_t step;
    };
    for (const Case c : {Case{1, 1, 12288}, Case{2147000000, 2147000000, 12288}, Case{2147000001, 174723, 1},
                         Case{3000000000, 244140, 1}}) {
        const ops::ProgressScale scale = ops::progressScale(c.size);
        EXPECT_EQ(scale.maximum, c.maximum) << c.size;
        EXPECT_EQ(scale.step, c.step) << c.size;
    }
}

TEST_F(RemovalTest, FileInterruptedAtThe201stFullChunkKeepsTheRestOfTheFile)
{
    const std::string path = at("big.bin");
    const std::int64_t size = 202 * 12288 + 5;
    writeFile(path, size, 0x5A);
    host.openAnswers.push_back(path);
    host.removalAnswers.push_back({true, 2});
    host.interruptFromPoll = 1;

    removeFileOperation(host, state, access);

    const auto bytes = readAll(path);
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), size);
    const auto written = bytes.begin() + 200 * 12288;
    EXPECT_TRUE(std::all_of(bytes.begin(), written, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(written, bytes.end(), [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_EQ(host.polls, 1);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Process is interrupted. Remove a file"});
    EXPECT_TRUE(host.banners.empty());
    EXPECT_TRUE(access.removedFiles.empty());
    expectAtRest();
}

TEST_F(RemovalTest, NoOrCancelTouchesNothing)
{
    const std::string file = at("keep.txt");
    writeFile(file, 20000, 0x41);
    fs::create_directories(at("tree/sub"));
    writeFile(at("tree/sub/x"), 100, 0x42);

    host.openAnswers.push_back(file);
    host.removalAnswers.push_back({false, 8});
    removeFileOperation(host, state, access);
    host.openAnswers.push_back(std::nullopt);
    removeFileOperation(host, state, access);
    host.folderAnswers.push_back(at("tree"));
    host.removalAnswers.push_back({false, 8});
    removeFolderOperation(host, state, access);
    host.folderAnswers.push_back(std::nullopt);
    removeFolderOperation(host, state, access);

    EXPECT_EQ(readAll(file), std::vector<std::uint8_t>(20000, 0x41));
    EXPECT_EQ(readAll(at("tree/sub/x")), std::vector<std::uint8_t>(100, 0x42));
    EXPECT_TRUE(access.visits.empty());
    EXPECT_TRUE(access.passes.empty());
    EXPECT_TRUE(host.banners.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "waitCursor"), 0);
    EXPECT_EQ(state.RemovalPasses, 8); // the choice stands after "No"
    EXPECT_EQ(host.folderCaptions, (std::vector<std::string>{"Remove a folder", "Remove a folder"}));
    expectAtRest();
}

TEST_F(RemovalTest, ShiftDropTakesTheDroppedPathWithoutADialog)
{
    writeFile(at("dropped.txt"), 50, 0x33);
    fs::create_directories(at("F/G"));
    for (const bool folder : {false, true}) {
        state.DroppedPath = folder ? at("F") : at("dropped.txt");
        state.DropPending = state.DropPlain = state.DropShift = true;
        host.removalAnswers.push_back({true, 2});
        if (folder)
            removeFolderOperation(host, state, access);
        else
            removeFileOperation(host, state, access);
        EXPECT_FALSE(state.DropPending || state.DropPlain || state.DropShift);
        EXPECT_FALSE(fs::exists(state.DroppedPath));
        EXPECT_EQ(state.RemovingFolder, folder);
    }
    EXPECT_EQ(host.removalQuestions,
              (std::vector<std::string>{"You really want to remove a file\r\n\"dropped.txt\" ?",
                                        "You really want to remove a folder\r\n\"F\" ?"}));
    EXPECT_TRUE(host.filters.empty());
    EXPECT_TRUE(host.folderCaptions.empty());
    EXPECT_EQ(host.banners, (std::vector<ops::Banner>{ops::Banner::FileRemoved, ops::Banner::FolderRemoved}));
}

TEST_F(RemovalTest, LockedFileStopsWithTheOpenErrorAndTouchesNothingAfterIt)
{
    fs::create_directories(at("T"));
    writeFile(at("T/a.txt"), 30000, 0x61);
    writeFile(at("T/b.txt"), 30000, 0x62);
    writeFile(at("T/c.txt"), 30000, 0x63);
    platform::UniqueFd lockFd(::open(at("T/b.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(lockFd.get(), 0);
    ASSERT_EQ(::flock(lockFd.get(), LOCK_EX), 0);

    host.folderAnswers.push_back(at("T"));
    host.removalAnswers.push_back({true, 2});
    ops::runOperation(host, state, [&] { removeFolderOperation(host, state, access); });
    host.openAnswers.push_back(at("T/b.txt"));
    host.removalAnswers.push_back({true, 2});
    ops::runOperation(host, state, [&] { removeFileOperation(host, state, access); });
    lockFd.reset();

    EXPECT_FALSE(fs::exists(at("T/a.txt"))); // handled before the refusal
    EXPECT_EQ(readAll(at("T/b.txt")), std::vector<std::uint8_t>(30000, 0x62));
    EXPECT_EQ(readAll(at("T/c.txt")), std::vector<std::uint8_t>(30000, 0x63));
    EXPECT_TRUE(access.removedFolders.empty());
    ASSERT_EQ(host.errors.size(), 2u);
    for (const std::string& error : host.errors)
        EXPECT_EQ(error, at("T/b.txt") + "|The file is in use");
    EXPECT_TRUE(host.banners.empty());
    expectAtRest();
}

// ---- a folder tree -----------------------------------------------------------------------------

TEST_F(RemovalTest, FolderWalkVisitsWithAStackAndRemovesDeepestFirst)
{
    // A holds a.txt, B (b.txt and a hidden file) and C (the empty folder D); listed B, C, a.txt.
    fs::create_directories(at("A/B"));
    fs::create_directories(at("A/C/D"));
    writeFile(at("A/a.txt"), 13000, 0x11);
    writeFile(at("A/B/b.txt"), 40000, 0x22);
    writeFile(at("A/B/.hidden"), 7, 0x33);
    host.folderAnswers.push_back(at("A"));
    host.removalAnswers.push_back({true, 4});

    removeFolderOperation(host, state, access);

    EXPECT_EQ(host.removalQuestions,
              std::vector<std::string>{"You really want to remove a folder\r\n\"A\" ?"});
    EXPECT_TRUE(state.RemovingFolder);
    EXPECT_EQ(access.visits, (std::vector<std::string>{"A", "C", "D", "B"}));
    EXPECT_EQ(access.removedFolders, (std::vector<std::string>{"B", "D", "C", "A"}));
    EXPECT_EQ(access.removedFiles, (std::vector<std::string>{"a.txt", ".hidden", "b.txt"}));
    ASSERT_EQ(access.passes.size(), 12u); // four passes over each of the three files
    for (std::size_t i = 0; i < access.passes.size(); ++i)
        EXPECT_EQ(access.passes[i].fill, i % 2 == 0 ? 0xFF : 0x00) << access.passes[i].path;
    EXPECT_FALSE(fs::exists(at("A")));
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FolderRemoved});
    EXPECT_TRUE(host.messages.empty());
    expectAtRest();
}

TEST_F(RemovalTest, FolderInterruptedLeavesEveryFolderAndThePartlyWipedFile)
{
    fs::create_directories(at("R/sub"));
    writeFile(at("R/a.txt"), 100, 0x61);
    const std::int64_t size = 202 * 12288 + 5;
    writeFile(at("R/sub/big.bin"), size, 0x5A);
    host.folderAnswers.push_back(at("R"));
    host.removalAnswers.push_back({true, 2});
    host.interruptFromPoll = 1;

    removeFolderOperation(host, state, access);

    EXPECT_FALSE(fs::exists(at("R/a.txt")));
    const auto bytes = readAll(at("R/sub/big.bin"));
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), size);
    EXPECT_EQ(uniformByte({bytes.begin(), bytes.begin() + 200 * 12288}), 0xFF);
    EXPECT_EQ(uniformByte({bytes.begin() + 200 * 12288, bytes.end()}), 0x5A);
    EXPECT_TRUE(access.removedFolders.empty());
    EXPECT_TRUE(fs::is_directory(at("R/sub")));
    EXPECT_EQ(host.messages, std::vector<std::string>{"Process is interrupted. Remove folders, files"});
    EXPECT_TRUE(host.banners.empty());
    expectAtRest();
}

TEST_F(RemovalTest, PollCounterRunsOverTheWholeOperationNotPerFile)
{
    // Each file has 50 full chunks per pass, 100 with two passes: the 201st full chunk of the
    // removal is the first of f3, so F3 stops it before f3 is touched.
    fs::create_directories(at("P"));
    for (const char* name : {"f1", "f2", "f3"})
        writeFile(at(std::string("P/") + name), 51 * 12288, 0x5A);
    host.folderAnswers.push_back(at("P"));
    host.removalAnswers.push_back({true, 2});
    host.interruptFromPoll = 1;

    removeFolderOperation(host, state, access);

    EXPECT_EQ(access.removedFiles, (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(readAll(at("P/f3")), std::vector<std::uint8_t>(51 * 12288, 0x5A));
    EXPECT_EQ(host.polls, 1);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Process is interrupted. Remove folders, files"});
}

TEST_F(RemovalTest, LinksAndSpecialFilesAreUnlinkedAndTheirTargetsKept)
{
    fs::create_directories(at("outside/dir"));
    writeFile(at("outside/target.txt"), 5000, 0x77);
    writeFile(at("outside/dir/x.txt"), 5000, 0x78);
    fs::create_directories(at("L/inner"));
    fs::create_symlink(at("outside/target.txt"), at("L/file-link"));
    fs::create_directory_symlink(at("outside/dir"), at("L/inner/dir-link"));
    ASSERT_EQ(::mkfifo(at("L/pipe").c_str(), 0600), 0);

    host.folderAnswers.push_back(at("L"));
    host.removalAnswers.push_back({true, 2});
    removeFolderOperation(host, state, access);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("L"))));
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FolderRemoved});

    // A link chosen as the file, or as the folder, goes as a link.
    fs::create_symlink(at("outside/target.txt"), at("chosen-link"));
    host.openAnswers.push_back(at("chosen-link"));
    host.removalAnswers.push_back({true, 2});
    removeFileOperation(host, state, access);
    fs::create_directory_symlink(at("outside/dir"), at("chosen-dir-link"));
    host.folderAnswers.push_back(at("chosen-dir-link"));
    host.removalAnswers.push_back({true, 2});
    removeFolderOperation(host, state, access);

    EXPECT_FALSE(fs::exists(fs::symlink_status(at("chosen-link"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("chosen-dir-link"))));
    EXPECT_TRUE(access.passes.empty()); // nothing was ever opened for writing
    EXPECT_EQ(readAll(at("outside/target.txt")), std::vector<std::uint8_t>(5000, 0x77));
    EXPECT_EQ(readAll(at("outside/dir/x.txt")), std::vector<std::uint8_t>(5000, 0x78));
    EXPECT_EQ(host.banners, (std::vector<ops::Banner>{ops::Banner::FolderRemoved, ops::Banner::FileRemoved,
                                                      ops::Banner::FolderRemoved}));
    EXPECT_TRUE(host.errors.empty());
}

// A file of the tree that has a name outside it keeps its data for that name: no pass is
// written, only its name in the tree goes, and the end says in one line how many such files
// there were.
class NamesOutsideTest : public RemovalTest, public ::testing::WithParamInterface<int> {};

TEST_P(NamesOutsideTest, KeepTheirDataAndOnlyTheNameInTheFolderGoes)
{
    const int files = GetParam();
    fs::create_directories(at("H/sub"));
    writeFile(at("H/alone"), 20000, 0x33);
    std::vector<std::string> outside;
    for (int i = 0; i < files; ++i) {
        const std::string inside = at(i == 0 ? "H/data" : "H/sub/data" + std::to_string(i));
        writeFile(inside, 20000, static_cast<std::uint8_t>(0x44 + i));
        outside.push_back(at("other-name" + std::to_string(i)));
        fs::create_hard_link(inside, outside.back());
    }
    host.folderAnswers.push_back(at("H"));
    host.removalAnswers.push_back({true, 2});

    removeFolderOperation(host, state, access);

    EXPECT_FALSE(fs::exists(at("H")));
    for (int i = 0; i < files; ++i) {
        EXPECT_EQ(readAll(outside[static_cast<std::size_t>(i)]),
                  std::vector<std::uint8_t>(20000, static_cast<std::uint8_t>(0x44 + i)));
        EXPECT_EQ(fs::hard_link_count(outside[static_cast<std::size_t>(i)]), 1u);
    }
    // Only the file with no other name was overwritten.
    ASSERT_EQ(access.passes.size(), 2u);
    EXPECT_EQ(access.passes[0].path, at("H/alone"));
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FolderRemoved});
    EXPECT_EQ(host.messages, std::vector<std::string>{files == 1 ? "1 file was not overwritten: it has other "
                                                                   "names outside the folder."
                                                                 : "2 files were not overwritten: they have "
                                                                   "other names outside the folder."});
    EXPECT_TRUE(host.errors.empty());
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(Files, NamesOutsideTest, ::testing::Values(1, 2));

// Two names of one file, both inside the tree: the first met goes without a pass, and the second,
// then the file's only name, is overwritten like any file. The data read through a descriptor
// held from before is the last pass's zeros.
TEST_F(RemovalTest, ALinkPairInsideTheFolderIsOverwritten)
{
    fs::create_directories(at("P/sub"));
    writeFile(at("P/a"), 20000, 0x55);
    fs::create_hard_link(at("P/a"), at("P/sub/b"));
    const platform::UniqueFd held(::open(at("P/a").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.get(), 0);
    host.folderAnswers.push_back(at("P"));
    host.removalAnswers.push_back({true, 2});

    removeFolderOperation(host, state, access);

    EXPECT_FALSE(fs::exists(at("P")));
    std::vector<std::uint8_t> data(30000);
    ASSERT_EQ(::pread(held.get(), data.data(), data.size(), 0), 20000);
    data.resize(20000);
    EXPECT_EQ(data, std::vector<std::uint8_t>(20000, 0x00));
    ASSERT_EQ(access.passes.size(), 2u);
    EXPECT_EQ(access.passes[0].path, at("P/sub/b"));
    EXPECT_EQ(access.passes[1].fill, 0x00);
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::FolderRemoved});
    EXPECT_TRUE(host.messages.empty());
}

// A name added outside, or the name outside removed, while the wipe runs: what the walk sees
// when it comes to the file decides. b's count goes up (or down) during the pass over a, before
// the walk reaches b.
TEST_F(RemovalTest, ANameCountThatChangesDuringTheWipeIsTakenAsTheWalkFindsIt)
{
    for (const bool added : {true, false}) {
        SCOPED_TRACE(added ? "a name added outside" : "the name outside removed");
        fs::remove_all(at("C"));
        fs::remove_all(at("outside"));
        fs::create_directories(at("C"));
        writeFile(at("C/a"), 20000, 0x11);
        writeFile(at("C/b"), 20000, 0x22);
        if (!added)
            fs::create_hard_link(at("C/b"), at("outside"));
        access.passes.clear();
        access.afterPass = [&](const std::string& path) {
            if (path != at("C/a") || access.passes.size() != 1)
                return;
            if (added)
                fs::create_hard_link(at("C/b"), at("outside"));
            else
                fs::remove(at("outside"));
        };
        host.messages.clear();
        host.folderAnswers.push_back(at("C"));
        host.removalAnswers.push_back({true, 2});

        removeFolderOperation(host, state, access);

        EXPECT_FALSE(fs::exists(at("C")));
        EXPECT_TRUE(host.errors.empty());
        if (added) {
            EXPECT_EQ(readAll(at("outside")), std::vector<std::uint8_t>(20000, 0x22));
            EXPECT_EQ(host.messages, std::vector<std::string>{keptElsewhereMessage(1)});
            EXPECT_EQ(access.passes.size(), 2u); // a's only
        } else {
            EXPECT_FALSE(fs::exists(at("outside")));
            EXPECT_TRUE(host.messages.empty());
            ASSERT_EQ(access.passes.size(), 4u); // a's and b's
            EXPECT_EQ(access.passes[2].path, at("C/b"));
        }
    }
}

TEST_F(RemovalTest, FailedDeletionIsReportedAndNoBannerShown)
{
    fs::create_directories(at("I/locked"));
    writeFile(at("I/locked/f.txt"), 100, 0x66);
    const std::string locked = at("I/locked");
    if (std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP()
            << "cannot make a folder immutable here (chattr +i needs root on a supporting file system)";
    struct Unlock {
        std::string path;
        ~Unlock() { [[maybe_unused]] const int rc = std::system(("chattr -i '" + path + "'").c_str()); }
    } unlock{locked};

    host.folderAnswers.push_back(at("I"));
    host.removalAnswers.push_back({true, 2});
    ops::runOperation(host, state, [&] { removeFolderOperation(host, state, access); });

    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind(at("I/locked/f.txt") + "|", 0), 0u) << host.errors[0];
    EXPECT_TRUE(host.banners.empty());
    EXPECT_TRUE(access.removedFolders.empty());
    EXPECT_TRUE(fs::is_directory(at("I/locked")));
    expectAtRest();
}

} // namespace
} // namespace orv::removal
