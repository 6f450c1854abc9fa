// Outputs without their final name until complete, in each of the ways a file system allows:
// unnamed and linked, unnamed and copied where linking is refused, under a temporary name where
// unnamed files are refused (the last two forced by making the system refuse the calls). The
// name rule, the final naming that never replaces (the rename by each of its methods), the
// dropping of the content, the replacement of an existing file, and the removal of leftovers that
// nobody holds locked.

#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"
#include "platform/posix/UniqueFd.h"
#include "tests/faults/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv::test {
namespace {

using namespace orv::platform;

// ---- the name rule ------------------------------------------------------------------------

struct NameCase {
    const char* label;
    std::string finalName;
    std::string expected; // with the tag "Ab12Cd"
};

class IncompleteNameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(IncompleteNameRule, IsHiddenSaysIncompleteAndFitsTheNameLimit)
{
    const NameCase& c = GetParam();
    const std::string name = incompleteName(c.finalName, "Ab12Cd");
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(isIncompleteName(name));
    EXPECT_TRUE(isIncompleteNameOf(name, c.finalName));
    EXPECT_FALSE(isIncompleteNameOf(name, "x" + c.finalName));
    EXPECT_FALSE(isIncompleteName(c.finalName));
}

const std::string longName = std::string(241, 'a') + "\xC3\xA9\xC3\xA9" + ".zel5"; // 250 bytes

INSTANTIATE_TEST_SUITE_P(
    Names, IncompleteNameRule,
    ::testing::Values(
        NameCase{"Plain", "report.zel5", ".report.zel5.Ab12Cd.part"},
        NameCase{"Hidden", ".profile", "..profile.Ab12Cd.part"},
        NameCase{"NoExtension", "x", ".x.Ab12Cd.part"}, NameCase{"Spaces", "a b.txt", ".a b.txt.Ab12Cd.part"},
        // 242 bytes are kept; the cut would fall inside the first "é", so it
        // keeps only the 241 letters before it.
        NameCase{"LongCutBeforeASequence", longName, "." + std::string(241, 'a') + ".Ab12Cd.part"},
        NameCase{"LongestKeptWhole", std::string(242, 'b'), "." + std::string(242, 'b') + ".Ab12Cd.part"},
        NameCase{"LongestCut", std::string(255, 'c'), "." + std::string(242, 'c') + ".Ab12Cd.part"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IncompleteNameRule, OnlyItsOwnNamesCount)
{
    for (const char* name : {".report.zel5.Ab12Cd.part", "...Ab12Cd.part", ".a.000000.part"})
        EXPECT_TRUE(isIncompleteName(name)) << name;
    for (const char* name : {"report.zel5.Ab12Cd.part",       // not hidden
                             ".report.zel5.Ab12Cd",           // the old temporary-name pattern
                             ".report.zel5.Ab1-Cd.part",      // a tag letter out of the set
                             ".report.zel5.Ab12C.part",       // a tag too short
                             ".report.zel5_Ab12Cd.part",      // no dot before the tag
                             ".Ab12Cd.part", "..Ab12Cd.part", // no final name at all
                             "movie.mkv.part", ".part", ""})
        EXPECT_FALSE(isIncompleteName(name)) << name;
    EXPECT_FALSE(isIncompleteNameOf(".report.zel5.Ab12Cd.part", "report"));
    EXPECT_FALSE(isIncompleteNameOf(".report.Ab12Cd.part", "report.zel5"));
}

// ---- writing and the final rename ---------------------------------------------------------

using StagedOutput = ScratchFolder;

// How the content waits for its name, by what the system allows.
struct WayCase {
    const char* name;
    Refusals refusals;
    bool named;  // a temporary name is seen while the content is written
    bool linked; // the content is linked to its final name (no temporary name at the commit)
};

class StagedOutputWays : public ScratchFolder, public ::testing::WithParamInterface<WayCase> {
protected:
    // Runs `body` in a child in which the system refuses what this way needs refused.
    void inWay(const std::function<void()>& body)
    {
        const ChildOutcome outcome = runInChild([&](ChildReport& report) {
            if (const std::string why = refuseCalls(GetParam().refusals); !why.empty())
                return report.add("skip", why);
            body();
        });
        ORV_REQUIRE_CHILD(outcome);
    }

    // What the folder shows of `out` while it is written: nothing, or its temporary name.
    static std::vector<std::string> whileWritten(const StagedOutputFile& out)
    {
        return out.temporaryName().empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{out.temporaryName()};
    }
};

TEST_P(StagedOutputWays, TheFinalNameAppearsOnlyAtCommitWithTheWholeContent)
{
    const std::string target = path("out.zel5");
    const std::vector<std::uint8_t> content = patternBytes(3 << 20); // past the write buffer
    inWay([&] {
        const mode_t oldMask = ::umask(022);
        {
            StagedOutputFile out(target, 0640);
            out.write(content.data(), content.size() / 2);
            out.file().write(content.data() + content.size() / 2, content.size() - content.size() / 2);
            // Nothing, or only the hidden temporary file, exists while it is written.
            EXPECT_EQ(namesIn(root()), whileWritten(out));
            EXPECT_EQ(out.temporaryName().empty(), !GetParam().named);
            if (GetParam().named) {
                EXPECT_TRUE(isIncompleteNameOf(out.temporaryName(), "out.zel5")) << out.temporaryName();
                EXPECT_EQ(out.temporaryPath(), path(out.temporaryName()));
            }
            out.commit();
        }
        ::umask(oldMask);
    });
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"out.zel5"});
    const std::string text = readText(target);
    ASSERT_EQ(text.size(), content.size());
    EXPECT_TRUE(std::equal(text.begin(), text.end(), content.begin(), content.end(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0640u);
    EXPECT_EQ(st.st_nlink, 1u);

    // With the device durability the result is the same.
    inWay([&] {
        StagedOutputFile out(path("synced"), 0600);
        out.write(content.data(), 10);
        out.commit(StagedOutputFile::Durability::Device);
    });
    EXPECT_EQ(readText(path("synced")).size(), 10u);
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{"out.zel5", "synced"}));
}

TEST_P(StagedOutputWays, WithoutCommitNothingIsLeft)
{
    inWay([&] {
        StagedOutputFile out(path("never.bin"), 0600);
        const auto bytes = patternBytes(5000);
        out.write(bytes.data(), bytes.size());
    });
    EXPECT_TRUE(namesIn(root()).empty());
}

// A file (or a link, even one leading nowhere) that took the final name while the output was
// written is never replaced: the commit fails naming the output, and abandon() drops the
// content (removes a temporary file) and hands the failure on.
TEST_P(StagedOutputWays, ANameTakenMeanwhileIsNeverReplaced)
{
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "dangling link" : "file");
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
        inWay([&] {
            UniqueFd dirFd(::open(path("out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            ASSERT_GE(dirFd.get(), 0);
            StagedOutputFile out(dirFd.get(), "a.zel5", "/shown/a.zel5", 0600);
            out.write(patternBytes(100).data(), 100);
            if (link)
                makeLink("out/a.zel5", "nowhere");
            else
                writeText("out/a.zel5", "someone else's");
            try {
                out.commit();
                ADD_FAILURE() << "the commit replaced the name";
            } catch (const SystemError& error) {
                EXPECT_EQ(error.path(), "/shown/a.zel5");
                EXPECT_EQ(error.errorNumber(), EEXIST);
                // A temporary file is still there where the content had been given one.
                EXPECT_EQ(namesIn(path("out")).size(), GetParam().linked ? 1u : 2u);
                EXPECT_EQ(out.temporaryName().empty(), GetParam().linked);
                try {
                    out.abandon(error);
                } catch (const SystemError& again) {
                    EXPECT_EQ(again.path(), "/shown/a.zel5");
                    EXPECT_EQ(again.errorNumber(), EEXIST);
                }
            }
        });
        EXPECT_EQ(namesIn(path("out")), std::vector<std::string>{"a.zel5"});
        if (link)
            EXPECT_EQ(std::filesystem::read_symlink(path("out/a.zel5")), "nowhere");
        else
            EXPECT_EQ(readText(path("out/a.zel5")), "someone else's");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, StagedOutputWays,
                         ::testing::Values(WayCase{"Unnamed", {}, false, true},
                                           WayCase{"UnnamedButNotLinked", {false, true}, false, false},
                                           WayCase{"TemporaryName", {true, false}, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StagedOutput, AFolderThatCannotBeOpenedIsReportedUnderTheOutputName)
{
    writeText("file", "x");
    for (const std::string& target : {path("missing/a.bin"), path("file/a.bin")}) {
        try {
            StagedOutputFile out(target, 0600);
            ADD_FAILURE() << "made an output in " << target;
        } catch (const SystemError& error) {
            EXPECT_EQ(error.path(), target);
            EXPECT_TRUE(error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR) << error.reason();
        }
    }
}

class NoReplaceRename : public ScratchFolder, public ::testing::WithParamInterface<NoReplaceMethod> {};

TEST_P(NoReplaceRename, RenamesToAFreeNameAndRefusesATakenOne)
{
    UniqueFd dirFd(::open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(dirFd.get(), 0);
    writeText("from", "new");
    writeText("taken", "old");
    makeLink("dangling", "nowhere");
    EXPECT_EQ(renameWithoutReplacing(dirFd.get(), "from", "taken", GetParam()), EEXIST);
    EXPECT_EQ(renameWithoutReplacing(dirFd.get(), "from", "dangling", GetParam()), EEXIST);
    EXPECT_EQ(readText(path("taken")), "old");
    EXPECT_EQ(renameWithoutReplacing(dirFd.get(), "from", "free", GetParam()), 0);
    dirFd.reset();
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{"dangling", "free", "taken"}));
    EXPECT_EQ(readText(path("free")), "new");
}

INSTANTIATE_TEST_SUITE_P(Methods, NoReplaceRename,
                         ::testing::Values(NoReplaceMethod::Rename, NoReplaceMethod::Link,
                                           NoReplaceMethod::CheckThenRename),
                         [](const auto& info) {
                             switch (info.param) {
                             case NoReplaceMethod::Rename:
                                 return std::string("Rename");
                             case NoReplaceMethod::Link:
                                 return std::string("Link");
                             case NoReplaceMethod::CheckThenRename:
                                 return std::string("CheckThenRename");
                             }
                             return std::string("?");
                         });

// ---- replacing a file ---------------------------------------------------------------------

using ReplacingOutput = ScratchFolder;

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

mode_t permissionsOf(const std::string& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST_F(ReplacingOutput, LeavesTheOldFileWithoutCommitAndReplacesItWithCommit)
{
    const std::string target = writeText("settings.ini", "old");
    {
        StagedOutputFile file = StagedOutputFile::replacing(target, 0600);
        file.write(bytesOf("new").data(), 3);
        // The temporary file sits beside the target under a hidden name.
        const std::vector<std::string> during = namesIn(root());
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0].rfind(".settings.ini.", 0), 0u) << during[0];
    }
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"settings.ini"});

    {
        StagedOutputFile file = StagedOutputFile::replacing(target, 0600);
        file.write(bytesOf("new content").data(), 11);
        file.commit(StagedOutputFile::Durability::Device);
        EXPECT_THROW(file.write(bytesOf("x").data(), 1), SystemError);
    }
    EXPECT_EQ(readText(target), "new content");
    EXPECT_EQ(permissionsOf(target), 0600u);
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"settings.ini"});

    StagedOutputFile fresh = StagedOutputFile::replacing(path("fresh"), 0600);
    fresh.commit(StagedOutputFile::Durability::Device);
    EXPECT_EQ(readText(path("fresh")), "");
}

TEST_F(ReplacingOutput, ReplacesALinkNotItsTarget)
{
    const std::string elsewhere = writeText("elsewhere", "untouched");
    const std::string link = makeLink("link", "elsewhere");
    StagedOutputFile file = StagedOutputFile::replacing(link, 0600);
    file.write(bytesOf("replaced").data(), 8);
    file.commit(StagedOutputFile::Durability::Device);
    EXPECT_EQ(entryKind(link), EntryKind::File);
    EXPECT_EQ(readText(link), "replaced");
    EXPECT_EQ(readText(elsewhere), "untouched");
}

TEST_F(ReplacingOutput, MissingFolderIsReported)
{
    const std::string target = path("missing/settings.ini");
    try {
        StagedOutputFile file = StagedOutputFile::replacing(target, 0600);
        ADD_FAILURE() << "made an output in a missing folder";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_NE(error.path().find(root() + "/missing/"), std::string::npos) << error.path();
    }
}

// At either durability the replacement has exactly the mode it is given, whatever the umask
// says, and the old file stays whole until the commit.
TEST_F(ReplacingOutput, GetsExactlyItsModeAtEitherDurability)
{
    for (const auto durability :
         {StagedOutputFile::Durability::Kernel, StagedOutputFile::Durability::Device}) {
        const bool device = durability == StagedOutputFile::Durability::Device;
        SCOPED_TRACE(device ? "device" : "kernel");
        const std::string target = writeText("notes.txt", "old");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        const mode_t oldMask = ::umask(077);
        {
            StagedOutputFile file = StagedOutputFile::replacing(target, 0644);
            file.write(bytesOf("new").data(), 3);
            EXPECT_EQ(readText(target), "old");
            EXPECT_EQ(permissionsOf(file.temporaryPath()), 0644u);
            file.commit(durability);
        }
        ::umask(oldMask);
        EXPECT_EQ(readText(target), "new");
        EXPECT_EQ(permissionsOf(target), 0644u);
        EXPECT_EQ(namesIn(root()), std::vector<std::string>{"notes.txt"});
    }
}

// A replacement stopped by an error drops its temporary file and leaves the old file as it was.
TEST_F(ReplacingOutput, AbandonedKeepsTheOldFile)
{
    const std::string target = writeText("settings.ini", "old");
    StagedOutputFile file = StagedOutputFile::replacing(target, 0600);
    file.write(bytesOf("half").data(), 4);
    const SystemError cause(target, EIO);
    try {
        file.abandon(cause);
    } catch (const SystemError& error) {
        EXPECT_EQ(error.path(), target);
        EXPECT_EQ(error.errorNumber(), EIO);
    }
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"settings.ini"});
}

// ---- leftovers ----------------------------------------------------------------------------

// Where unnamed files are refused, the temporary files that crashes left in a folder are removed
// by the next output made there (and by removeStaleIncompleteFiles), whatever output they were
// for; one being written now, or held locked by anyone, and names that only look alike, stay.
TEST_F(StagedOutput, StaleTemporariesAreRemovedUnlessStillBeingWritten)
{
    const std::string target = path("notes.zel5");
    writeText("notes.zel5", "current");
    writeText(incompleteName("notes.zel5", "Left01"), "left by a crash");
    writeText(incompleteName("notes.zel5", "Left02"), "left by another crash");
    writeText(incompleteName("other.zel5", "Left03"), "another file's");
    writeText(".notes.zel5.Ab12Cd", "not of the rule");
    std::filesystem::create_directory(path(incompleteName("notes.zel5", "Folder")));
    const ChildOutcome outcome = runInChild([&](ChildReport& report) {
        if (const std::string why = refuseCalls({true, false}); !why.empty())
            return report.add("skip", why);
        // One being written now, held by its writer; making it removed the stale ones.
        StagedOutputFile live(target, 0600);
        live.write(patternBytes(10).data(), 10);
        std::vector<std::string> kept{incompleteName("notes.zel5", "Folder"), ".notes.zel5.Ab12Cd",
                                      live.temporaryName(), "notes.zel5"};
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(namesIn(root()), kept);
        // Another look while it is written keeps it too.
        removeStaleIncompleteFiles(root());
        EXPECT_EQ(namesIn(root()), kept);
    });
    ORV_REQUIRE_CHILD(outcome);

    // A file nobody writes any more but that someone else holds locked is kept too.
    const std::string held = writeText(incompleteName("notes.zel5", "Held01"), "held");
    UniqueFd fd(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(::flock(fd.get(), LOCK_EX), 0);
    removeStaleIncompleteFiles(root());
    EXPECT_TRUE(std::filesystem::exists(held));
    fd.reset();
    removeStaleIncompleteFiles(root());
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_EQ(readText(target), "current");

    // A folder that cannot be read is no error.
    EXPECT_NO_THROW(removeStaleIncompleteFiles(path("missing")));
}

// The staging folders that killed operations left go with removeStaleIncompleteFolders, whatever
// final name they were for, with all they hold: through folders whose permission bits were
// already restored, a link inside removed as a name and never followed. One being put together
// now (createIncompleteFolder), one that someone else holds locked, a link or a file of such a
// name, and folders whose names only look alike stay.
TEST_F(StagedOutput, StaleStagingFoldersAreRemovedUnlessStillBeingPutTogether)
{
    namespace fs = std::filesystem;
    fs::create_directories(path("outside"));
    writeText("outside/keep.txt", "not the staging folder's");
    const std::string stale = incompleteName("tree", "Left01");
    fs::create_directories(path(stale + "/a/b"));
    writeText(stale + "/a/b/plain.txt", "unproven plaintext");
    makeLink(stale + "/a/out", path("outside"));
    ASSERT_EQ(::chmod(path(stale + "/a/b").c_str(), 0500), 0);
    ASSERT_EQ(::chmod(path(stale + "/a").c_str(), 0500), 0);
    fs::create_directories(path(incompleteName("other", "Left02")));
    fs::create_directories(path(".tree.Ab12Cd"));
    fs::create_directories(path("tree"));
    makeLink(incompleteName("tree", "Link01"), path("outside"));
    writeText(incompleteName("tree", "File01"), "a file's leftover");
    const std::string held = incompleteName("tree", "Held01");
    fs::create_directories(path(held + "/sub"));
    UniqueFd heldFd(::open(path(held).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(heldFd.get(), 0);
    ASSERT_EQ(::flock(heldFd.get(), LOCK_EX), 0);

    std::optional<IncompleteFolder> live =
        createIncompleteFolder(Directory::open(root()), "tree", 0700, path("tree"));
    EXPECT_TRUE(isIncompleteNameOf(live->name, "tree")) << live->name;
    EXPECT_EQ(fs::status(path(live->name)).permissions(), fs::perms(0700));
    UniqueFd inLive(live->folder.createFile("part.bin", 0600, path(live->name + "/part.bin")));
    ASSERT_GE(inLive.get(), 0);

    removeStaleIncompleteFolders(Directory::open(root()).fd());
    std::vector<std::string> kept{
        ".tree.Ab12Cd", "outside", "tree", incompleteName("tree", "Link01"), incompleteName("tree", "File01"),
        held,           live->name};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(root()), kept);
    EXPECT_EQ(readText(path("outside/keep.txt")), "not the staging folder's");
    EXPECT_EQ(namesIn(path(live->name)), std::vector<std::string>{"part.bin"});
    EXPECT_EQ(namesIn(path(held)), std::vector<std::string>{"sub"});

    // Once nobody holds them, they go too.
    heldFd.reset();
    const std::string liveName = live->name;
    live.reset();
    removeStaleIncompleteFolders(Directory::open(root()).fd());
    EXPECT_FALSE(fs::exists(path(held)));
    EXPECT_FALSE(fs::exists(path(liveName)));
    EXPECT_TRUE(fs::is_symlink(path(incompleteName("tree", "Link01"))));

    EXPECT_NO_THROW(removeStaleIncompleteEntries(path("missing")));
}

// A folder something new is made in loses the leftovers of both kinds in one call, and keeps
// what is still being written and what only looks alike.
TEST_F(StagedOutput, StaleLeftoversOfBothKindsGoInOneCall)
{
    namespace fs = std::filesystem;
    writeText(incompleteName("notes.zel5", "Left01"), "left by a crash");
    fs::create_directories(path(incompleteName("tree", "Left02") + "/sub"));
    writeText(".notes.zel5.Ab12Cd", "not of the rule");
    std::optional<IncompleteFolder> live =
        createIncompleteFolder(Directory::open(root()), "tree", 0700, path("tree"));
    UniqueFd dirFd(::open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(dirFd.get(), 0);
    IncompleteFile writing = createIncompleteFile(dirFd.get(), "notes.zel5", 0600, path("notes.zel5"));

    removeStaleIncompleteEntries(root());
    std::vector<std::string> kept{".notes.zel5.Ab12Cd", live->name, writing.name};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(root()), kept);
}

} // namespace
} // namespace orv::test
