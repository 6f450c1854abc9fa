// Folders sealed as one archive: what the sealed file holds and hides, the folder coming back by
// a drop and through the dialogs, archives of the real tar (plain and compressed), the hostile
// archives that must write nothing outside the new folder, and the damaged, cut and interrupted
// ones that must leave no folder at all.

#include "archive/Tar.h"
#include "operations/FileOperations.h"
#include "operations/SealedFiles.h"
#include "operations/SealedFolders.h"
#include "sealed/Sealed.h"
#include "tests/engine/MemoryStreams.h"
#include "tests/operations/FolderFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Sizes below are built in whole sealed chunks, so the data crosses chunk boundaries.
constexpr std::size_t Chunk = sealed::ChunkSize;

// The sealed file's plaintext with the given passphrase, read whole.
Bytes openPayload(const Bytes& stored, const std::string& passphrase = "test code")
{
    VectorSource source(stored);
    sealed::OpenReader reader(source);
    // The key cache is empty, so no key remembered from earlier tests takes part.
    sealed::FileKeyCache noKeys;
    EXPECT_EQ(reader.open(passphrase, &noKeys), sealed::OpenError::None);
    Bytes plain;
    std::span<const std::uint8_t> piece;
    // Pieces are appended until `next` gives any step other than Chunk.
    while (reader.next(piece) == sealed::OpenReader::Step::Chunk)
        plain.insert(plain.end(), piece.begin(), piece.end());
    return plain;
}

// `payload` sealed as one file with the test code (a low work factor: the table has many).
Bytes sealPayload(const Bytes& payload, bool armored = false)
{
    // The key is made at the first call and reused by every later seal in this file.
    static const auto key = sealed::SealingKey::make("test code", 10);
    VectorSink sink;
    sealed::SealWriter writer(*key, armored ? sealed::Encoding::Armored : sealed::Encoding::Binary, sink);
    writer.write(payload.data(), payload.size());
    writer.finish();
    return sink.bytes;
}

// What a restored tree holds: every entry's relative path, with a file's bytes and its
// permission bits, a folder's permission bits.
struct Node {
    char kind = 'f'; // file, folder ('d'), anything else ('?')
    Bytes bytes;
    unsigned permissions = 0;
    std::int64_t mtime = 0;
    bool operator==(const Node&) const = default;
};
// Every entry under `root`, keyed by its path relative to `root`, so two trees compare name by
// name in sorted order. `lstat` does not follow links, so a link counts as '?'. A '?' entry keeps
// mtime 0 and no bytes, so only its presence is compared. The mask 07777 keeps the set-user-id,
// set-group-id and sticky bits along with rwx.
std::map<std::string, Node> nodesOf(const std::string& root)
{
    std::map<std::string, Node> nodes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat status {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0);
        Node node;
        node.kind = S_ISDIR(status.st_mode) ? 'd' : S_ISREG(status.st_mode) ? 'f' : '?';
        node.permissions = status.st_mode & 07777;
        node.mtime = node.kind == '?' ? 0 : status.st_mtim.tv_sec;
        if (node.kind == 'f')
            node.bytes = readFile(entry.path());
        nodes[entry.path().lexically_relative(root).string()] = node;
    }
    return nodes;
}

// Two trees alike, told entry by entry.
void expectSameTree(const std::map<std::string, Node>& got, const std::map<std::string, Node>& want)
{
    // The name lists are compared first, so a missing or extra entry shows as one failure. The
    // field checks below run only for names present in both trees.
    std::vector<std::string> gotNames, wantNames;
    for (const auto& [name, node] : got)
        gotNames.push_back(name);
    for (const auto& [name, node] : want)
        wantNames.push_back(name);
    EXPECT_EQ(gotNames, wantNames);
    for (const auto& [name, node] : want) {
        const auto found = got.find(name);
        if (found == got.end())
            continue;
        EXPECT_EQ(found->second.kind, node.kind) << name;
        EXPECT_EQ(found->second.permissions, node.permissions) << name;
        EXPECT_EQ(found->second.mtime, node.mtime) << name;
        // On a mismatch EXPECT_TRUE prints only the entry's name, not the whole byte vectors.
        EXPECT_TRUE(found->second.bytes == node.bytes) << name;
    }
}

class SealedFolderTest : public OpsTest {
protected:
    // With the folder tag set, drops and dialogs in these tests go to folder mode.
    SealedFolderTest() { host.currentTags.folder = true; }

    // A tree with the names and shapes an archive must carry.
    void makeTree(const std::string& root)
    {
        // Each entry tests one thing an archive has to carry: spaces, non-Latin names, a
        // 200-character name, a path 30 folders deep, an empty file, a dot file, an empty folder
        // and unusual permission bits.
        writeTreeFile(root + "/a name with spaces.txt", randomBytes(100, 1));
        writeTreeFile(root + "/Привет мир ✓/файл.odt", randomBytes(3 * Chunk + 5, 2));
        writeTreeFile(root + "/" + std::string(200, 'n'), randomBytes(10, 3));
        std::string deep = root;
        for (int i = 0; i < 30; ++i)
            deep += "/level " + std::to_string(i);
        writeTreeFile(deep + "/bottom.bin", randomBytes(7, 4));
        writeTreeFile(root + "/empty file", {});
        writeTreeFile(root + "/.hidden", randomBytes(5, 5));
        makeFolders(root + "/empty folder");
        // Mode 0750 must come back exactly, so the permission bits really do round-trip.
        fs::permissions(root + "/a name with spaces.txt", fs::perms(0750));
        ::chmod((root + "/.hidden").c_str(), 04755); // the set-user-id bit never comes back
        // A link, which the archive passes over.
        fs::create_symlink("/etc/passwd", root + "/link");
    }

    // Restores `sealedFile` by a Ctrl drop in folder mode.
    void restoreByDrop(const std::string& sealedFile)
    {
        // Messages and banners are cleared so the checks see only this restore.
        host.messages.clear();
        host.banners.clear();
        dropCtrl(sealedFile);
        ops::decodeFolderOperation(host, state);
    }

    // Writes `payload` sealed as `name` in the scratch folder; returns its path.
    std::string sealedFile(const std::string& name, const Bytes& payload, bool armored = false)
    {
        writeFile(path(name), sealPayload(payload, armored));
        return path(name);
    }
};

TEST_F(SealedFolderTest, AFolderIsSealedAsOneArchiveAndComesBackWhole)
{
    // Each encoding gets its own base folder, so the two runs never share a tree or an output
    // folder.
    for (const bool armored : {false, true}) {
        SCOPED_TRACE(armored ? "armored" : "binary");
        const std::string base = path(armored ? "armored" : "binary");
        makeTree(base + "/tree");
        host.currentTags.sealed = true;
        // The text tag picks armored output, which lands in "CT Files" instead of "C Files".
        host.currentTags.text = armored;
        const std::uint64_t before = sealed::scryptRuns();
        host.messages.clear();
        dropPlain(base + "/tree");
        ops::cipherFolderOperation(host, state);
        // Sealing the whole folder costs one scrypt run, not one per file.
        EXPECT_EQ(sealed::scryptRuns() - before, 1u);
        // Only the symlink was skipped, and the end message counts it.
        EXPECT_EQ(host.messages,
                  std::vector<std::string>{"Passed over, not archived: 1 links, FIFOs, sockets or devices"});
        expectAtRest();

        // One file, the only thing written: no name, size or shape of the tree shows.
        const std::string outputFolder = base + (armored ? "/CT Files" : "/C Files");
        EXPECT_EQ(treeOf(outputFolder), std::vector<std::string>{"tree.tar.age"});
        const Bytes stored = readFile(outputFolder + "/tree.tar.age");
        const std::string text(stored.begin(), stored.end());
        // A file name from the tree must not appear in the stored bytes.
        EXPECT_EQ(text.find("spaces"), std::string::npos);
        EXPECT_TRUE(
            text.starts_with(armored ? "-----BEGIN AGE ENCRYPTED FILE-----" : "age-encryption.org/v1"));

        // The payload is a tar of the folder itself, as "tar c tree" makes it.
        const Bytes payload = openPayload(stored);
        VectorSource source(payload);
        archive::TarReader reader(source);
        const std::optional<archive::Entry> first = reader.next();
        ASSERT_TRUE(first);
        // Either spelling of the top folder entry is accepted.
        EXPECT_TRUE(first->path == "tree/" || first->path == "tree") << first->path;
        EXPECT_EQ(first->type, archive::EntryType::Folder);

        // Back by a Ctrl drop, in "D Folder" beside the sealed file, with one scrypt run more.
        host.currentTags = ops::Tags{};
        host.currentTags.folder = true;
        // A fresh state and host remember no key, so the restore has to open the file from the
        // passphrase alone.
        ops::SharedState fresh;
        FakeHost other(fresh);
        other.currentTags.folder = true;
        fresh.DroppedPath = outputFolder + "/tree.tar.age";
        fresh.DropPending = true;
        fresh.DropCtrl = true;
        ops::decodeFolderOperation(other, fresh);
        EXPECT_TRUE(other.messages.empty()) << other.messages.front();
        EXPECT_EQ(other.banners, std::vector<ops::Banner>{ops::Banner::Ready});
        test::expectAtRest(other);

        // The expected tree is the source less the skipped link. The set-user-id bit is cleared
        // from `.hidden`'s 04755, leaving 0755. Modification times are compared too, to the
        // second.
        std::map<std::string, Node> expected = nodesOf(base + "/tree");
        expected.erase("link");
        expected[".hidden"].permissions = 0755;
        expectSameTree(nodesOf(outputFolder + "/D Folder/tree"), expected);
        EXPECT_EQ(namesIn(outputFolder + "/D Folder"), std::vector<std::string>{"tree"}); // no staging left
    }
}

TEST_F(SealedFolderTest, WithFolderClearTheArchiveDecodesToTheTarItself)
{
    makeTree(path("tree"));
    host.currentTags.sealed = true;
    dropPlain(path("tree"));
    ops::cipherFolderOperation(host, state);
    // With the folder tag off, the file decode takes the archive as an ordinary sealed file. It
    // writes the tar payload itself to "D Files", named without ".age".
    host.currentTags.folder = false;
    host.messages.clear();
    dropCtrl(path("C Files/tree.tar.age"));
    ops::decodeFileOperation(host, state);
    EXPECT_TRUE(host.messages.empty());
    const Bytes tar = readFile(path("C Files/D Files/tree.tar"));
    EXPECT_EQ(tar, openPayload(readFile(path("C Files/tree.tar.age"))));
}

TEST_F(SealedFolderTest, TheDialogsProposeTheArchiveNameAndTheDecodeDialogTakesTheFile)
{
    makeTree(path("src/tree"));
    // Without the link, sealing passes over nothing, so later message checks start clean.
    fs::remove(path("src/tree/link"));
    makeFolders(path("out"));
    host.currentTags.sealed = true;
    host.folderAnswers = {path("src/tree")};
    host.saveAnswers = {path("out/chosen")};
    ops::cipherFolderOperation(host, state);
    // The proposed name is the folder's name plus ".tar.age". The answer "out/chosen" gets the
    // same suffix appended.
    ASSERT_EQ(host.presetNames, std::vector<std::string>{"tree.tar.age"});
    ASSERT_TRUE(exists(path("out/chosen.tar.age")));

    // The folder dialog of the decode picks the file; the second one where the folder goes. The
    // folder keeps the archive's own name.
    host.folderAnswers = {path("out/chosen.tar.age"), path("out")};
    host.messages.clear();
    ops::decodeFolderOperation(host, state);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_TRUE(fs::is_directory(path("out/tree")));
    // The restored tree has as many files as the source, under the archive's top-folder name, not
    // "chosen".
    EXPECT_EQ(filesOf(path("out/tree")).size(), filesOf(path("src/tree")).size());

    // Again: the folder exists now, and nothing is written.
    host.folderAnswers = {path("out/chosen.tar.age"), path("out")};
    ops::decodeFolderOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{"The folder with such name already exists"});
    EXPECT_EQ(namesIn(path("out")), (std::vector<std::string>{"chosen.tar.age", "tree"}));
}

TEST_F(SealedFolderTest, AFileThatIsNoSealedArchiveGetsTheFolderModeMessage)
{
    // Neither a plain file nor a sealed payload that is not a tar is taken as a sealed folder.
    // Both get the same message, and nothing appears in "D Folder".
    writeFile(path("plain.txt"), Bytes{1, 2, 3});
    const std::string notTar = sealedFile("notes.age", randomBytes(1000, 8));
    for (const std::string& file : {path("plain.txt"), notTar}) {
        restoreByDrop(file);
        EXPECT_EQ(host.messages, std::vector<std::string>{ops::SwitchOffFolderMessage});
        EXPECT_EQ(namesIn(path("D Folder")), std::vector<std::string>{});
    }
}

// The archives of the real tar, plain and compressed, restore alike.
TEST_F(SealedFolderTest, ArchivesOfTheRealTarRestoreInEveryCompression)
{
    // The test is skipped where no tar command is installed.
    if (std::system("tar --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no tar";
    makeTree(path("src/tree"));
    fs::remove(path("src/tree/link"));
    const std::map<std::string, Node> expected = nodesOf(path("src/tree"));
    // The archives are plain, gzip, xz and zstd, all made by the system tar.
    for (const std::string flags : {"-cf", "-czf", "-cJf", "--zstd -cf"}) {
        SCOPED_TRACE(flags);
        // Archiving "tree" from inside `src` makes every entry start with "tree/", as the restore
        // expects.
        const std::string command = "cd '" + path("src") + "' && tar " + flags + " ../archive.tar tree";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string sealedPath = sealedFile("archive.tar.age", readFile(path("archive.tar")));
        restoreByDrop(sealedPath);
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        std::map<std::string, Node> want = expected;
        want[".hidden"].permissions = 0755;
        expectSameTree(nodesOf(path("D Folder/tree")), want);
        // The restored folder is removed, so the next compression does not meet an existing
        // folder.
        fs::remove_all(path("D Folder"));
    }
}

// ---- hostile archives ---------------------------------------------------------------------

struct Hostile {
    // The case's name. It also names the script's output `<name>.tar` and the test instance.
    const char* name;
    const char* passedOver;            // the end's message; "" for none
    // "*100000" is a marker that makes the test check only that the folder holds 100000 entries.
    std::vector<std::string> restored; // what the new folder holds, relative to its top
};

class SealedFolderHostile : public SealedFolderTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(SealedFolderHostile, NothingIsWrittenOutsideTheNewFolderAndTheEndCountsWhatWasPassedOver)
{
    const Hostile& c = GetParam();
    const std::string outside = path("outside");
    const std::string made = path("made");
    makeFolders(made);
    // The Python script writes `<name>.tar` into `made`. It gets the `outside` path so an archive
    // can aim its entries there.
    const std::string command =
        std::string(ORV_PYTHON) + " " + ORV_HOSTILE_SCRIPT + " '" + made + "' '" + outside + "' " + c.name;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    makeFolders(path("place"));
    const std::string sealedPath = path("place/archive.tar.age");
    writeFile(sealedPath, sealPayload(readFile(made + "/" + c.name + ".tar")));

    restoreByDrop(sealedPath);
    // An empty `passedOver` means the restore must end with no message at all.
    if (std::string(c.passedOver).empty())
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    else
        EXPECT_EQ(host.messages, std::vector<std::string>{c.passedOver});
    // Nothing beside the new folder, nothing at the aim outside, the system files untouched.
    EXPECT_FALSE(fs::exists(outside));
    // No entry named "x" may appear in the scratch folder or beside the sealed file.
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_FALSE(fs::exists(path("place/x")));
    // The place holds only the sealed file and the new folder.
    EXPECT_EQ(namesIn(path("place")), (std::vector<std::string>{"D Folder", "archive.tar.age"}));
    // A rejected archive must leave "D Folder" empty.
    if (c.restored.empty()) {
        EXPECT_EQ(namesIn(path("place/D Folder")), std::vector<std::string>{});
        return;
    }
    EXPECT_EQ(namesIn(path("place/D Folder")), std::vector<std::string>{"top"});
    std::vector<std::string> restored;
    for (const auto& [name, node] : nodesOf(path("place/D Folder/top")))
        restored.push_back(name);
    if (c.restored.size() == 1 && c.restored[0] == "*100000")
        EXPECT_EQ(restored.size(), 100000u);
    else
        EXPECT_EQ(restored, c.restored);
}

// Each case sets the end message and the surviving names. Paths outside the folder, links, names
// through a link, devices, FIFOs and duplicate names are each counted and skipped. A name that is
// not valid UTF-8 is kept as its raw bytes, and 100000 empty entries all restore.
INSTANTIATE_TEST_SUITE_P(
    Cases, SealedFolderHostile,
    ::testing::Values(
        Hostile{"dotdot", "Entries of the archive passed over: 1 with a path outside the folder", {"ok"}},
        Hostile{"absolute", "Entries of the archive passed over: 1 with a path outside the folder", {"ok"}},
        Hostile{
            "inner_dotdot", "Entries of the archive passed over: 1 with a path outside the folder", {"ok"}},
        Hostile{"link_then_through",
                "Entries of the archive passed over: 1 links, 1 names through a link",
                {"ok"}},
        Hostile{"hardlink", "Entries of the archive passed over: 1 links", {"ok"}},
        Hostile{"fifo", "Entries of the archive passed over: 1 devices, FIFOs or sockets", {"ok"}},
        Hostile{"device", "Entries of the archive passed over: 1 devices, FIFOs or sockets", {"ok"}},
        Hostile{"duplicate", "Entries of the archive passed over: 1 names met twice", {"ok"}},
        Hostile{"bad_utf8", "", {"bad\xff\xfe", "ok"}}, Hostile{"many_empty", "", {"*100000"}},
        // The data ends long before the size its header claims: a damaged archive, nothing kept.
        Hostile{"claims_1tb",
                "The archive in the sealed file is damaged (Truncated tar archive). Nothing was decoded",
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SealedFolderTest, DuplicateNamesKeepTheFirstEntry)
{
    const std::string made = path("made");
    makeFolders(made);
    const std::string command = std::string(ORV_PYTHON) + " " + ORV_HOSTILE_SCRIPT + " '" + made + "' '" +
                                path("outside") + "' duplicate";
    ASSERT_EQ(std::system(command.c_str()), 0);
    restoreByDrop(sealedFile("dup.tar.age", readFile(made + "/duplicate.tar")));
    // The script's duplicate archive is expected to hold "first" in its first "top/ok" entry, and
    // that entry wins.
    const Bytes first{'f', 'i', 'r', 's', 't'};
    EXPECT_EQ(readFile(path("D Folder/top/ok")), first);
}

// ---- damage, cuts and the interrupt key ---------------------------------------------------

TEST_F(SealedFolderTest, ADamagedCutOrInterruptedRestoreLeavesNoFolder)
{
    // The two files make a sealed archive longer than seven chunks. Cuts at a chunk from the end
    // and at the middle therefore fall inside the payload.
    writeTreeFile(path("src/tree/a.bin"), randomBytes(5 * Chunk, 3));
    writeTreeFile(path("src/tree/sub/b.bin"), randomBytes(2 * Chunk + 7, 4));
    host.currentTags.sealed = true;
    dropPlain(path("src/tree"));
    ops::cipherFolderOperation(host, state);
    const Bytes good = readFile(path("src/C Files/tree.tar.age"));
    ASSERT_GT(good.size(), 7 * Chunk);

    struct Case {
        std::string name;
        Bytes stored;
        const char* message;
        // 0 leaves the interrupt key unpressed. Only the interrupt case sets it.
        int interruptAt = 0;
    };
    std::vector<Case> cases;
    Bytes flipped = good;
    // One flipped bit in the middle of the file must be caught as an alteration.
    flipped[good.size() / 2] ^= 0x10;
    cases.push_back({"flipped in the middle", flipped, ops::SealedAlteredMessage});
    for (const std::size_t cut :
         {good.size() - 1, good.size() - 17, good.size() - Chunk, good.size() / 2, std::size_t{100}}) {
        cases.push_back({"cut at " + std::to_string(cut),
                         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                         cut < 150 ? "The sealed file's header is damaged. Nothing was decoded"
                                   : ops::SealedAlteredMessage});
    }
    // The third poll reports the key in the middle of an intact file.
    cases.push_back({"interrupted", good, ops::SealedInterruptedMessage, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh "place", so a folder left by an earlier case cannot trip
        // the "already exists" check.
        fs::remove_all(path("place"));
        makeFolders(path("place"));
        writeFile(path("place/tree.tar.age"), c.stored);
        host.interruptFromPoll = c.interruptAt;
        // Polls are counted from zero again, so `interruptFromPoll` counts within this restore
        // only.
        host.polls = 0;
        restoreByDrop(path("place/tree.tar.age"));
        EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
        // "D Folder" is empty even though part of the payload may already have been opened.
        EXPECT_EQ(namesIn(path("place/D Folder")), std::vector<std::string>{});
        expectAtRest();
    }
}

TEST_F(SealedFolderTest, TheInterruptKeyWhileSealingLeavesNoArchive)
{
    // A 30-chunk file makes sure the sealing still runs when the second poll reports the key.
    writeTreeFile(path("src/tree/a.bin"), randomBytes(30 * Chunk, 3));
    host.currentTags.sealed = true;
    host.interruptFromPoll = 2;
    dropPlain(path("src/tree"));
    ops::cipherFolderOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::SealedFolderInterruptedMessage});
    // Nothing is left in "C Files", not even a partial archive.
    EXPECT_EQ(treeOf(path("src/C Files")), std::vector<std::string>{});
    expectAtRest();
}

} // namespace
} // namespace orv::test
