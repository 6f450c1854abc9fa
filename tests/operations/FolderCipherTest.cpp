// "Cipher" in folder mode: the walk's order, the counters, files the walk passes over, the
// check that the output lies outside the source, drops, the interrupt key, the error path, and
// that every file is written exactly as the one-file cipher writes it.

#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "tests/operations/FolderFixture.h"

#include <sys/stat.h>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Messages of the folder cipher, compared verbatim by the tests below.
constexpr char Nothing[] = "To cipher there is nothing, there are no files";
constexpr char OtherFolder[] = "Save a folder in other folder";
constexpr char FolderExists[] = "The folder with such name already exists";
constexpr char Interrupted[] = "Process is interrupted. Remove folders, files";

// Fixture adding helpers to drive the folder dialogs and to check the counter lines.
class FolderCipherTest : public OpsTest {
protected:
    // Ciphers `source` into the folder `destination` through the two dialogs.
    void cipherByDialogs(const std::string& source, const std::string& destination, ops::FolderAccess& access)
    {
        // The first folder dialog gets the source, the second the destination.
        host.folderAnswers = {source, destination};
        ops::cipherFolderOperation(host, state, access);
    }
    // For tests that need no control over the listing order.
    void cipherByDialogs(const std::string& source, const std::string& destination)
    {
        ops::FolderAccess access;
        cipherByDialogs(source, destination, access);
    }
    // met counts every file found, done every file ciphered; each label has two spaces before its
    // number.
    void expectCounters(int met, int done) const
    {
        EXPECT_TRUE(host.countersShown);
        EXPECT_EQ(host.counterLine1, "In total files  " + std::to_string(met));
        EXPECT_EQ(host.counterLine2, "It is ciphered files  " + std::to_string(done));
    }
};

// ---- the order of the walk ----------------------------------------------------------------

struct OrderCase {
    // SortedAccess lists each folder's entries in descending order when true.
    bool descending;
    std::vector<std::string> listed; // folders below "src", in the order they are listed
};

class FolderWalkOrder : public FolderCipherTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(FolderWalkOrder, FilesOfAFolderComeFirstAndTheLastSubfolderFoundIsVisitedFirst)
{
    // Five files on three levels: f1 and f2 at the top, g in x, h in y, k in y/z.
    for (const char* file : {"src/f1.txt", "src/f2.txt", "src/x/g.txt", "src/y/h.txt", "src/y/z/k.txt"})
        writeTreeFile(path(file), Bytes{1, 2, 3});
    SortedAccess access(GetParam().descending);
    // When a folder is listed, every file of its parent folder has been written already.
    access.beforeListing = [&](const std::string& folder) {
        if (folder == path("src"))
            return;
        // Output folder of the listed folder's parent, e.g. out/src/. when src/x is listed.
        const std::string parentOut =
            path("out/src/") + fs::relative(fs::path(folder).parent_path(), path("src")).string();
        for (const auto& entry : fs::directory_iterator(fs::path(folder).parent_path())) {
            if (entry.is_regular_file()) {
                // Each target is the file's stem plus .zel5, as format is on.
                const std::string target = parentOut + "/" + entry.path().stem().string() + ".zel5";
                EXPECT_TRUE(exists(target)) << target << " missing when " << folder << " is listed";
            }
        }
    };
    makeFolders(path("out"));

    cipherByDialogs(path("src"), path("out"), access);

    std::vector<std::string> listed;
    // Paths relative to src, with . for src itself.
    for (const std::string& folder : access.listed)
        listed.push_back(fs::relative(folder, path("src")).string());
    EXPECT_EQ(listed, GetParam().listed);
    expectCounters(5, 5);
    EXPECT_EQ(treeOf(path("out/src")), (std::vector<std::string>{"f1.zel5", "f2.zel5", "x", "x/g.zel5", "y",
                                                                 "y/h.zel5", "y/z", "y/z/k.zel5"}));
}

// Ascending lists x before y, so y is walked first and y/z before x; descending lists y first, so
// x goes first.
INSTANTIATE_TEST_SUITE_P(ListingOrders, FolderWalkOrder,
                         ::testing::Values(OrderCase{false, {".", "y", "y/z", "x"}},
                                           OrderCase{true, {".", "x", "y", "y/z"}}));

// With "Format" set, a.txt and a.doc meet the same target: the first in listing order is
// ciphered, the second skipped and counted as met only.
class SameTarget : public FolderCipherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SameTarget, TheFirstInListingOrderWins)
{
    const Bytes txt = randomBytes(100, 1);
    const Bytes doc = randomBytes(200, 2);
    writeTreeFile(path("src/a.txt"), txt);
    writeTreeFile(path("src/a.doc"), doc);
    makeFolders(path("out"));
    const bool descending = GetParam();
    SortedAccess access(descending);

    cipherByDialogs(path("src"), path("out"), access);

    // Two files met, one written.
    expectCounters(2, 1);
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(treeOf(path("out/src")), std::vector<std::string>{"a.zel5"});
    // Ascending, "a.doc" comes first; descending, "a.txt".
    const Bytes expected = descending ? cipherWithEngine(testKey(), 5, engine::Form::Byte, u"txt", txt)
                                      : cipherWithEngine(testKey(), 5, engine::Form::Byte, u"doc", doc);
    EXPECT_EQ(readFile(path("out/src/a.zel5")), expected);
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(BothOrders, SameTarget, ::testing::Bool());

// ---- the same bytes as the one-file cipher ------------------------------------------------

struct SameBytesCase {
    bool format;
    std::int32_t strength;
};

class SameBytesAsFileCipher : public FolderCipherTest, public ::testing::WithParamInterface<SameBytesCase> {};

TEST_P(SameBytesAsFileCipher, EveryFileMatchesTheFileCipherOfIt)
{
    host.currentTags.format = GetParam().format;
    host.currentTags.strengthLevel = GetParam().strength;
    // Sizes of one byte, one chunk, a chunk and a byte, 30000, 500 and three chunks; names with no
    // dot, two dots, non-Latin letters, and two levels of subfolders.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"report.docx", 1},       {"Makefile", 12288},      {"a.properties", 12289},
        {"sub/Отчёт.txt", 30000}, {"sub/文件.tar.gz", 500}, {"sub/deep/x.c", 12288 * 3},
    };
    // Each file gets the next seed, so no two share content.
    std::uint32_t seed = 10;
    for (const auto& [name, size] : files)
        writeTreeFile(path("src/" + name), randomBytes(size, seed++));
    makeFolders(path("out"));

    cipherByDialogs(path("src"), path("out"));
    expectCounters(static_cast<int>(files.size()), static_cast<int>(files.size()));

    // Each file alone, dropped on the one-file cipher with the same tags.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path name(files[i].first);
        const std::string single = path("single" + std::to_string(i));
        // One folder per file, so its C Files holds only that file's output.
        makeFolders(single);
        fs::copy_file(path("src/" + files[i].first), single + "/" + name.filename().string());
        dropPlain(single + "/" + name.filename().string());
        ops::cipherFileOperation(host, state);

        const std::vector<std::string> made = treeOf(single + "/C Files");
        ASSERT_EQ(made.size(), 1U) << files[i].first;
        // The folder cipher writes the same name under the mirrored subpath.
        const std::string folderOutput = path("out/src/") + (name.parent_path() / made[0]).string();
        EXPECT_EQ(readFile(folderOutput), readFile(single + "/C Files/" + made[0])) << files[i].first;
    }
    EXPECT_EQ(treeOf(path("out/src")).size(), files.size() + 2); // and the folders sub, sub/deep
}

// format on at strength 5, off at 0, on at 3.
INSTANTIATE_TEST_SUITE_P(FormatAndStrength, SameBytesAsFileCipher,
                         ::testing::Values(SameBytesCase{true, 5}, SameBytesCase{false, 0},
                                           SameBytesCase{true, 3}));

// ---- what the walk passes over ------------------------------------------------------------

TEST_F(FolderCipherTest, ATreeWithoutFilesMakesEmptyFoldersAndSaysSo)
{
    makeFolders(path("src/e1"));
    makeFolders(path("src/e2/e3"));
    makeFolders(path("out"));

    cipherByDialogs(path("src"), path("out"));

    EXPECT_EQ(host.messages, std::vector<std::string>{Nothing});
    expectCounters(0, 0);
    EXPECT_TRUE(host.banners.empty());
    // The folder structure is copied even with nothing to cipher.
    EXPECT_EQ(treeOf(path("out/src")), (std::vector<std::string>{"e1", "e2", "e2/e3"}));
    expectAtRest();
}

TEST_F(FolderCipherTest, HiddenEntriesLinksAndSpecialFilesAreNeverReadAndEmptyFilesOnlyCounted)
{
    writeTreeFile(path("src/real.txt"), Bytes{1, 2, 3, 4, 5});
    writeTreeFile(path("src/zero.txt"), Bytes{});
    // A hidden file and, below, a file inside a hidden folder.
    writeTreeFile(path("src/.hidden.txt"), Bytes{9});
    writeTreeFile(path("src/.hdir/f.txt"), Bytes{9});
    writeTreeFile(path("outside.txt"), Bytes{7, 7, 7});
    // A link to a file outside src.
    fs::create_symlink(path("outside.txt"), path("src/filelink.txt"));
    fs::create_directory_symlink(path("src"), path("src/loop")); // a cycle back to the top
    fs::create_directory_symlink(path("."), path("src/up"));     // and out of the tree
    // mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(path("src/fifo").c_str(), 0600), 0);      // opening it would block
    makeFolders(path("out"));

    cipherByDialogs(path("src"), path("out"));

    expectCounters(2, 1); // real.txt and zero.txt
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
    // zero.txt is met but gives no output.
    EXPECT_EQ(treeOf(path("out/src")), std::vector<std::string>{"real.zel5"});
    expectAtRest();
}

// ---- choosing the folders -----------------------------------------------------------------

TEST_F(FolderCipherTest, ADestinationInsideTheSourceIsRefusedAlsoThroughALink)
{
    writeTreeFile(path("src/a.txt"), Bytes{1});
    makeFolders(path("src/sub"));
    makeFolders(path("src2"));
    fs::create_directory_symlink(path("src/sub"), path("lnk"));
    // Four tries in one operation: after each of the first three refusals the operation asks for
    // both folders again.
    host.folderAnswers = {path("src"), path("src"),     // the source itself
                          path("src"), path("src/sub"), // inside by its path
                          path("src"), path("lnk"),     // inside through a link
                          path("src"), path("src2")};   // a sibling whose name starts alike

    ops::cipherFolderOperation(host, state);

    // Three refusals, then the fourth pair is accepted.
    EXPECT_EQ(host.messages, (std::vector<std::string>{OtherFolder, OtherFolder, OtherFolder}));
    EXPECT_EQ(
        host.folderCaptions,
        (std::vector<std::string>{"Choose a folder", "Save a folder", "Choose a folder", "Save a folder",
                                  "Choose a folder", "Save a folder", "Choose a folder", "Save a folder"}));
    // After a refusal both dialogs show the previous choices again.
    EXPECT_EQ(host.folderPreselected, (std::vector<std::string>{"", "", path("src"), path("src"), path("src"),
                                                                path("src/sub"), path("src"), path("lnk")}));
    // src2 is accepted although its name begins with src, and gets the copied tree.
    EXPECT_EQ(treeOf(path("src2")), (std::vector<std::string>{"src", "src/a.zel5", "src/sub"}));
    // Nothing was written into src/sub.
    EXPECT_EQ(treeOf(path("src/sub")), std::vector<std::string>{});
    expectAtRest();
}

TEST_F(FolderCipherTest, CancelledDialogsAndAnExistingOutputWriteNothing)
{
    writeTreeFile(path("src/a.txt"), Bytes{1});
    makeFolders(path("out/src"));
    // Cancel the first dialog, cancel the second, then choose out, which already holds src.
    const std::vector<std::deque<std::optional<std::string>>> answers = {
        {std::nullopt}, {path("src"), std::nullopt}, {path("src"), path("out")}};
    for (const auto& answer : answers) {
        host.folderAnswers = answer;
        ops::cipherFolderOperation(host, state);
        expectAtRest();
        EXPECT_FALSE(host.waitCursor);
    }
    EXPECT_EQ(host.messages, std::vector<std::string>{FolderExists});
    // out/src is left as it was.
    EXPECT_EQ(treeOf(path("out")), std::vector<std::string>{"src"});
    // The counters never show, as none of the three runs starts the walk.
    EXPECT_FALSE(host.countersShown);
}

TEST_F(FolderCipherTest, ADroppedFolderGoesToCFolderBesideIt)
{
    writeTreeFile(path("work/photos/p.jpg"), Bytes{1, 2});
    dropPlain(path("work/photos"));

    // No dialog answers: the dropped path is the source.
    ops::cipherFolderOperation(host, state);

    EXPECT_TRUE(host.folderCaptions.empty());
    EXPECT_FALSE(state.DropPending);
    EXPECT_FALSE(state.DropPlain);
    // C Folder holds the mirrored tree.
    EXPECT_EQ(treeOf(path("work/C Folder")), (std::vector<std::string>{"photos", "photos/p.zel5"}));
    struct stat st {};
    ASSERT_EQ(::stat(path("work/C Folder/photos").c_str(), &st), 0);
    // The made output folder has mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700U);

    // The same drop again finds its output folder.
    dropPlain(path("work/photos"));
    ops::cipherFolderOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{FolderExists});
    // The drop is spent even though nothing was written.
    EXPECT_FALSE(state.DropPending);

    // A dropped folder named like the root would have to hold its own copy.
    writeTreeFile(path("work/C Folder/q.txt"), Bytes{1});
    // The dropped folder is the C Folder itself.
    dropPlain(path("work/C Folder"));
    ops::cipherFolderOperation(host, state);
    EXPECT_EQ(host.messages.back(), OtherFolder);
    // q.txt is still there and no copy was made inside.
    EXPECT_EQ(treeOf(path("work/C Folder")), (std::vector<std::string>{"photos", "photos/p.zel5", "q.txt"}));
    expectAtRest();
}

// ---- the interrupt key --------------------------------------------------------------------

TEST_F(FolderCipherTest, TheInterruptKeyStopsAFileOfMoreThanElevenFullChunks)
{
    constexpr std::size_t Chunk = 12288;
    // 11 full chunks and one byte: polled once, before the 11th.
    writeTreeFile(path("src/a.bin"), randomBytes(11 * Chunk + 1, 3));
    writeTreeFile(path("src/b.bin"), randomBytes(10, 4));
    makeFolders(path("out"));
    host.interruptFromPoll = 1;
    // The default order is ascending, so a.bin comes before b.bin.
    SortedAccess access;

    cipherByDialogs(path("src"), path("out"), access);

    EXPECT_EQ(host.polls, 1);
    EXPECT_EQ(host.messages, std::vector<std::string>{Interrupted});
    // a.bin was met but not finished.
    expectCounters(1, 0); // b.bin is never reached
    EXPECT_TRUE(host.banners.empty());
    // The head and the ten chunks before the poll.
    EXPECT_EQ(fileSize(path("out/src/a.zel5")), 33 + 10 * static_cast<std::int64_t>(Chunk));
    EXPECT_FALSE(exists(path("out/src/b.zel5")));
    expectAtRest();
}

TEST_F(FolderCipherTest, ThePollCounterStartsAgainForEveryFile)
{
    constexpr std::size_t Chunk = 12288;
    // Twelve files of 10 full chunks and 7 bytes each, 11 chunks apiece, too short for a poll.
    for (int i = 0; i < 12; ++i)
        writeTreeFile(path("src/f" + std::to_string(i) + ".bin"), randomBytes(10 * Chunk + 7, 20));
    makeFolders(path("out"));
    host.interruptFromPoll = 1;

    cipherByDialogs(path("src"), path("out"));

    // No poll although the files together run to 132 chunks.
    EXPECT_EQ(host.polls, 0);
    EXPECT_TRUE(host.messages.empty());
    expectCounters(12, 12);
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
}

// ---- errors of the system -----------------------------------------------------------------

TEST_F(FolderCipherTest, AnOutputFolderThatCannotBeMadeEndsTheWalkInOneErrorBox)
{
    writeTreeFile(path("src/a.txt"), Bytes{1});
    writeTreeFile(path("src/sub/b.txt"), Bytes{2});
    makeFolders(path("out"));
    SortedAccess access;
    // A file takes the place of the output folder of "sub" before the walk gets there.
    access.beforeListing = [&](const std::string& folder) {
        if (folder == path("src"))
            writeFile(path("out/src/sub"), Bytes{0});
    };
    host.folderAnswers = {path("src"), path("out")};

    ops::runOperation(host, state, [&] { ops::cipherFolderOperation(host, state, access); });

    ASSERT_EQ(host.errors.size(), 1U);
    // The part before the bar is the folder that could not be made.
    EXPECT_EQ(host.errors[0].substr(0, host.errors[0].find('|')), path("out/src/sub"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.banners.empty());
    EXPECT_TRUE(exists(path("out/src/a.zel5"))); // what was written stays
    EXPECT_FALSE(state.Busy);
    expectAtRest();
}

} // namespace
} // namespace orv::test
