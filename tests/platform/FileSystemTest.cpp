// What a path names, folder listing, and folder creation and removal.

#include "platform/posix/FileSystem.h"
#include "platform/posix/SystemError.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {
namespace {

using namespace orv::platform;

using Kinds = ScratchFolder;

// Each row checks five queries against one kind of entry. entryKind reports the name itself and
// targetKind what a link leads to, so link rows expect Symlink first and the target's kind second.
TEST_F(Kinds, LinksAreSeenAsLinksOrFollowedOnRequest)
{
    const std::string file = writeText("file", "x");
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    const std::string dir = path("dir");
    const std::string toFile = makeLink("toFile", "file");
    const std::string toDir = makeLink("toDir", "dir");
    const std::string dangling = makeLink("dangling", "nowhere");
    // A link to itself never resolves, so, like the dangling link, its target reads as Missing
    // while the name itself still exists.
    const std::string loop = makeLink("loop", "loop");
    const std::string fifo = makeFifo("fifo");
    const std::string missing = path("missing");

    struct Row {
        std::string path;
        EntryKind entry;
        EntryKind target;
        bool exists;
    };
    // The last row asks for a name below a regular file: both kinds must come back Missing and
    // pathExists false, with no exception.
    const std::vector<Row> rows = {
        {file, EntryKind::File, EntryKind::File, true},
        {dir, EntryKind::Directory, EntryKind::Directory, true},
        {toFile, EntryKind::Symlink, EntryKind::File, true},
        {toDir, EntryKind::Symlink, EntryKind::Directory, true},
        {dangling, EntryKind::Symlink, EntryKind::Missing, true},
        {loop, EntryKind::Symlink, EntryKind::Missing, true},
        {fifo, EntryKind::Other, EntryKind::Other, true},
        {missing, EntryKind::Missing, EntryKind::Missing, false},
        {file + "/below", EntryKind::Missing, EntryKind::Missing, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(entryKind(row.path), row.entry);
        EXPECT_EQ(targetKind(row.path), row.target);
        EXPECT_EQ(pathExists(row.path), row.exists);
        // isFile and isDirectory follow links: they must match the target column, so toFile counts
        // as a file and toDir as a folder, while the dangling link, the loop and the fifo are
        // neither.
        EXPECT_EQ(isFile(row.path), row.target == EntryKind::File);
        EXPECT_EQ(isDirectory(row.path), row.target == EntryKind::Directory);
    }
}

using Listing = ScratchFolder;

TEST_F(Listing, GivesEveryEntryInTheSystemsOrderWithKindAndHiddenMark)
{
    writeText("b.txt", "1");
    writeText(".hidden", "2");
    writeText("a.txt", "3");
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path(".cache").c_str(), 0700), 0);
    makeLink("link", "sub");
    makeFifo("pipe");
    writeText("sub/inner", "not listed");

    // listDirectory goes one level deep, so sub/inner must not appear.
    const std::vector<DirEntry> entries = listDirectory(root());

    // The expected order is the one std::filesystem's own iteration of the same folder gives, not
    // a sorted one. Since that iteration skips "." and "..", the listing must skip them too,
    // leaving the seven names b.txt, .hidden, a.txt, sub, .cache, link and pipe.
    std::vector<std::string> systemOrder;
    for (const auto& e : std::filesystem::directory_iterator(root()))
        systemOrder.push_back(e.path().filename().string());
    std::vector<std::string> names;
    for (const DirEntry& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, systemOrder);
    ASSERT_EQ(entries.size(), 7u);

    for (const DirEntry& e : entries) {
        SCOPED_TRACE(e.name);
        // hidden is set exactly for names starting with a dot, whether file (.hidden) or folder
        // (.cache).
        EXPECT_EQ(e.hidden, e.name == ".hidden" || e.name == ".cache");
        // The kind is that of the entry itself, not of what it leads to: link, though it leads to
        // sub, must read Symlink, and the fifo reads Other.
        EntryKind expected = EntryKind::File;
        if (e.name == "sub" || e.name == ".cache")
            expected = EntryKind::Directory;
        else if (e.name == "link")
            expected = EntryKind::Symlink;
        else if (e.name == "pipe")
            expected = EntryKind::Other;
        EXPECT_EQ(e.kind, expected);
    }
}

TEST_F(Listing, EmptyFolderGivesNothingAndUnopenableFoldersThrow)
{
    ASSERT_EQ(::mkdir(path("empty").c_str(), 0700), 0);
    EXPECT_TRUE(listDirectory(path("empty")).empty());

    // Each path that cannot be opened as a folder must throw a SystemError carrying that same path
    // and the system's error number: ENOENT for a missing name, ENOTDIR for a regular file.
    for (const auto& [p, errorNumber] :
         {std::pair{path("missing"), ENOENT}, std::pair{writeText("file", "x"), ENOTDIR}}) {
        try {
            listDirectory(p);
            ADD_FAILURE() << "listed " << p;
        } catch (const SystemError& error) {
            EXPECT_EQ(error.path(), p);
            EXPECT_EQ(error.errorNumber(), errorNumber);
        }
    }
}

TEST_F(Listing, UnreadableFolderThrows)
{
    // The superuser's reads pass despite mode 0, so the EACCES case cannot arise and the test is
    // skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads folders regardless of their permission bits";
    // Mode 0 removes read, write and search permission for everyone; the chmod at the end gives
    // them back once the check is done.
    ASSERT_EQ(::mkdir(path("closed").c_str(), 0), 0);
    try {
        listDirectory(path("closed"));
        ADD_FAILURE() << "listed a folder without read permission";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.errorNumber(), EACCES);
    }
    ::chmod(path("closed").c_str(), 0700);
}

using Folders = ScratchFolder;

TEST_F(Folders, EnsureAcceptsOnlyARealFolder)
{
    const std::string dir = path("dir");
    ensureDirectory(dir, 0700);
    EXPECT_EQ(entryKind(dir), EntryKind::Directory);
    // A second call on an existing folder, here without a mode argument, must succeed, so creating
    // a folder can be repeated.
    EXPECT_NO_THROW(ensureDirectory(dir));
    ensureDirectory(path("fresh"));
    EXPECT_EQ(entryKind(path("fresh")), EntryKind::Directory);

    // A file or a link (even one leading to a folder) in the folder's place is an error.
    const std::string file = writeText("file", "x");
    // The link leads to a real folder, yet it must still be refused, so ensureDirectory judges the
    // name itself and does not follow it.
    const std::string link = makeLink("link", "dir");
    for (const std::string& p : {file, link}) {
        try {
            ensureDirectory(p);
            ADD_FAILURE() << "accepted " << p << " as a folder";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.path(), p);
            EXPECT_FALSE(error.reason().empty());
        }
    }
    // The failed call must leave the link as it was, not replaced by a folder.
    EXPECT_EQ(entryKind(link), EntryKind::Symlink);

    try {
        // Parents are not created: with "missing" absent, the call fails with ENOENT.
        ensureDirectory(path("missing/child"));
        ADD_FAILURE() << "made a folder below a missing one";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

TEST_F(Folders, RemovalTakesTheLinkNotItsTargetAndRefusesAFullFolder)
{
    const std::string target = writeText("target", "kept");
    const std::string link = makeLink("link", "target");
    // Removing a link removes only the name; the file it led to keeps its content.
    removeFile(link);
    EXPECT_FALSE(pathExists(link));
    EXPECT_EQ(readText(target), "kept");

    ensureDirectory(path("full"));
    writeText("full/f", "x");
    try {
        // A folder that still holds a file is refused with ENOTEMPTY, and the error names the
        // folder.
        removeDirectory(path("full"));
        ADD_FAILURE() << "removed a folder with a file in it";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.path(), path("full"));
        EXPECT_EQ(error.errorNumber(), ENOTEMPTY);
    }
    removeFile(path("full/f"));
    removeDirectory(path("full"));
    EXPECT_FALSE(pathExists(path("full")));
    // Once the folder is gone, removeFile on that name has nothing to remove and throws.
    EXPECT_THROW(removeFile(path("full")), SystemError);
}

} // namespace
} // namespace orv::test
