// "Decode" in folder mode: round trips with the folder cipher, the same bytes as the one-file
// decode, files passed over (plain, short, other code or strength, a later file restoring to a
// name already written), hidden files, the interrupt key across files, drops and errors.

#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "platform/posix/SystemError.h"
#include "tests/operations/FolderFixture.h"

#include <cerrno>
#include <sys/stat.h>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr char Interrupted[] = "Process is interrupted. Remove folders, files";
constexpr std::size_t Chunk = 12288;

class FolderDecodeTest : public OpsTest {
protected:
    void decodeByDialogs(const std::string& source, const std::string& destination, ops::FolderAccess& access)
    {
        host.folderAnswers = {source, destination};
        ops::decodeFolderOperation(host, state, access);
    }
    void decodeByDialogs(const std::string& source, const std::string& destination)
    {
        ops::FolderAccess access;
        decodeByDialogs(source, destination, access);
    }
    void expectCounters(int met, int done) const
    {
        EXPECT_TRUE(host.countersShown);
        EXPECT_EQ(host.counterLine1, "In total files  " + std::to_string(met));
        EXPECT_EQ(host.counterLine2, "It is decoded files  " + std::to_string(done));
    }
    // A byte-form file ciphered with the test code at strength 5 unless told.
    void writeCiphered(const std::string& relative, const std::u16string& extension, const Bytes& plain,
                       std::int32_t strength = 5)
    {
        writeTreeFile(path(relative),
                      cipherWithEngine(testKey(), strength, engine::Form::Byte, extension, plain));
    }
};

// ---- round trip with the folder cipher ----------------------------------------------------

TEST_F(FolderDecodeTest, ATreeOfManyFilesWithCyrillicAndCjkNamesComesBackWhole)
{
    const std::vector<std::string> folders = {"", "Документы/", "文件夹/", "Документы/年报/", "mixed ёж/子/"};
    const std::vector<std::string> names = {"отчёт.docx",    "文件.txt",   "Makefile", "a.properties",
                                            "データ.tar.gz", "письмо.eml", "表.csv",   "x"};
    std::mt19937 rng(7);
    std::uint32_t seed = 100;
    std::vector<std::pair<std::string, Bytes>> expected;
    for (const std::string& folder : folders) {
        for (int i = 0; i < 60; ++i) {
            const std::string relative =
                folder + std::to_string(i) + "_" + names[static_cast<std::size_t>(i) % names.size()];
            // Mostly small files, a few over several chunks, some empty (those are not ciphered).
            const std::size_t size =
                i % 17 == 0 ? 0 : (i % 13 == 0 ? Chunk * 3 + rng() % Chunk : rng() % 3000 + 1);
            const Bytes bytes = randomBytes(size, seed++);
            writeTreeFile(path("src/tree/" + relative), bytes);
            if (size > 0)
                expected.emplace_back(relative, bytes);
        }
    }
    std::sort(expected.begin(), expected.end());
    makeFolders(path("ciphered"));
    makeFolders(path("plain"));
    host.currentTags.strengthLevel = 2;

    host.folderAnswers = {path("src/tree"), path("ciphered")};
    ops::cipherFolderOperation(host, state);
    decodeByDialogs(path("ciphered/tree"), path("plain"));

    expectCounters(static_cast<int>(expected.size()), static_cast<int>(expected.size()));
    EXPECT_EQ(filesOf(path("plain/tree")), expected);
    EXPECT_EQ(host.banners, (std::vector<ops::Banner>{ops::Banner::Ready, ops::Banner::Ready}));
    EXPECT_TRUE(host.messages.empty());
    // Deciphered files and the folders made for them are the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(path("plain/tree/Документы/1_文件.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat(path("plain/tree/Документы").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    expectAtRest();
}

// ---- the same bytes as the one-file decode ------------------------------------------------

TEST_F(FolderDecodeTest, EveryFileMatchesTheFileDecodeOfIt)
{
    host.currentTags.strengthLevel = 1;
    const std::vector<std::tuple<std::string, std::u16string, std::size_t>> files = {
        {"report.zel5", u"docx", 1},  {"Makefile.zel5", u"", 12288}, {"a.properties.zel5", u"", 12289},
        {"photo.jpg", u"jpg", 30000}, {"sub/Отчёт.zel5", u"txt", 7}, {"sub/no-dot", u"pdf", 40000},
    };
    std::uint32_t seed = 30;
    for (const auto& [name, extension, size] : files)
        writeCiphered("src/" + name, extension, randomBytes(size, seed++), 1);
    makeFolders(path("out"));

    decodeByDialogs(path("src"), path("out"));
    expectCounters(static_cast<int>(files.size()), static_cast<int>(files.size()));

    host.currentTags.format = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path name(std::get<0>(files[i]));
        const std::string single = path("single" + std::to_string(i));
        makeFolders(single);
        fs::copy_file(path("src/" + name.string()), single + "/" + name.filename().string());
        dropCtrl(single + "/" + name.filename().string());
        ops::decodeFileOperation(host, state);

        const std::vector<std::string> made = treeOf(single + "/D Files");
        ASSERT_EQ(made.size(), 1U) << name;
        const std::string folderOutput = path("out/src/") + (name.parent_path() / made[0]).string();
        EXPECT_EQ(readFile(folderOutput), readFile(single + "/D Files/" + made[0])) << name;
    }
    EXPECT_EQ(treeOf(path("out/src")).size(), files.size() + 1);
}

// ---- files passed over --------------------------------------------------------------------

TEST_F(FolderDecodeTest, PlainShortAndTextFormFilesArePassedOverWithoutABanner)
{
    writeTreeFile(path("src/plain.txt"), randomBytes(500, 1));
    writeTreeFile(path("src/empty"), Bytes{});
    // 33 bytes: a head and no data.
    Bytes headOnly = cipherWithEngine(testKey(), 5, engine::Form::Byte, u"txt", Bytes{1});
    headOnly.resize(33);
    writeTreeFile(path("src/head-only.zel5"), headOnly);
    writeTreeFile(path("src/sub/letters.txt"),
                  cipherWithEngine(testKey(), 5, engine::Form::Text, u"doc", Bytes{1, 2}));
    makeFolders(path("src/sub/deeper"));
    makeFolders(path("out"));

    decodeByDialogs(path("src"), path("out"));

    expectCounters(4, 0);
    EXPECT_TRUE(host.banners.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(treeOf(path("out/src")), (std::vector<std::string>{"sub", "sub/deeper"}));
    expectAtRest();
}

TEST_F(FolderDecodeTest, ATreeWithoutFilesEndsWithNothingShown)
{
    makeFolders(path("src/a/b"));
    makeFolders(path("out"));

    decodeByDialogs(path("src"), path("out"));

    EXPECT_FALSE(host.countersShown);
    EXPECT_TRUE(host.banners.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(treeOf(path("out/src")), (std::vector<std::string>{"a", "a/b"}));
}

struct WrongCase {
    const char16_t* code;
    std::int32_t strength;
};

class WrongCodeOrStrength : public FolderDecodeTest, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(WrongCodeOrStrength, EveryFileIsPassedOverAndNoneCreated)
{
    writeCiphered("src/a.zel5", u"txt", randomBytes(100, 1));
    writeCiphered("src/sub/b.zel5", u"doc", randomBytes(20000, 2));
    makeFolders(path("out"));
    host.code = GetParam().code;
    host.currentTags.strengthLevel = GetParam().strength;

    decodeByDialogs(path("src"), path("out"));

    expectCounters(2, 0);
    EXPECT_TRUE(host.banners.empty());
    EXPECT_EQ(treeOf(path("out/src")), std::vector<std::string>{"sub"});
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongCodeOrStrength,
                         ::testing::Values(WrongCase{u"another code", 5}, WrongCase{u"test code", 4},
                                           WrongCase{u"test code", 0}));

TEST_F(FolderDecodeTest, HiddenCipheredFilesAndFoldersAreDecodedButLinksAreNot)
{
    writeCiphered("src/.secret.zel5", u"txt", Bytes{1, 2, 3});
    writeCiphered("src/.hdir/x.zel5", u"doc", Bytes{4});
    writeCiphered("elsewhere.zel5", u"bin", Bytes{5});
    fs::create_symlink(path("elsewhere.zel5"), path("src/link.zel5"));
    fs::create_directory_symlink(path("src"), path("src/loop"));
    makeFolders(path("out"));

    decodeByDialogs(path("src"), path("out"));

    expectCounters(2, 2);
    EXPECT_EQ(readFile(path("out/src/.secret.txt")), (Bytes{1, 2, 3}));
    EXPECT_EQ(readFile(path("out/src/.hdir/x.doc")), Bytes{4});
    EXPECT_EQ(treeOf(path("out/src")), (std::vector<std::string>{".hdir", ".hdir/x.doc", ".secret.txt"}));
}

// A temporary file that a killed run left beside its output holds a ciphered head too, but it is
// incomplete: the walk passes it over, uncounted, though hidden files are taken.
TEST_F(FolderDecodeTest, ALeftoverTemporaryOutputIsNeverASource)
{
    writeCiphered("src/.a.zel5.k3J9xQ.part", u"txt", Bytes{1, 2, 3});
    writeCiphered("src/b.zel5", u"txt", Bytes{4});
    makeFolders(path("out"));

    decodeByDialogs(path("src"), path("out"));

    expectCounters(1, 1);
    EXPECT_EQ(treeOf(path("out/src")), std::vector<std::string>{"b.txt"});
}

// report.zel5 and report.docx both hold "docx": the first in listing order is decoded, the later
// one is passed over and never replaces it.
class SameRestoredName : public FolderDecodeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SameRestoredName, TheLaterFileIsPassedOverAndTheFirstKept)
{
    const Bytes fromZel5 = randomBytes(300, 1);
    const Bytes fromDocx = randomBytes(400, 2);
    writeCiphered("src/report.zel5", u"docx", fromZel5);
    writeCiphered("src/report.docx", u"docx", fromDocx);
    makeFolders(path("out"));
    const bool descending = GetParam();
    SortedAccess access(descending);

    decodeByDialogs(path("src"), path("out"), access);

    expectCounters(2, 1);
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
    EXPECT_EQ(treeOf(path("out/src")), std::vector<std::string>{"report.docx"});
    EXPECT_EQ(readFile(path("out/src/report.docx")), descending ? fromZel5 : fromDocx);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, SameRestoredName, ::testing::Bool());

// ---- the interrupt key --------------------------------------------------------------------

TEST_F(FolderDecodeTest, ThePollCounterAddsUpFullChunksAcrossFiles)
{
    // Five full chunks each: the eleventh full chunk of the walk is the first of the third file.
    for (const char* name : {"src/1.zel5", "src/2.zel5", "src/3.zel5", "src/4.zel5"})
        writeCiphered(name, u"bin", randomBytes(5 * Chunk + 10, 9));
    makeFolders(path("out"));
    host.interruptFromPoll = 1;
    SortedAccess access;

    decodeByDialogs(path("src"), path("out"), access);

    EXPECT_EQ(host.polls, 1);
    EXPECT_EQ(host.messages, std::vector<std::string>{Interrupted});
    EXPECT_FALSE(host.countersShown);
    EXPECT_TRUE(host.banners.empty());
    EXPECT_EQ(fileSize(path("out/src/1.bin")), static_cast<std::int64_t>(5 * Chunk + 10));
    EXPECT_EQ(fileSize(path("out/src/2.bin")), static_cast<std::int64_t>(5 * Chunk + 10));
    EXPECT_EQ(fileSize(path("out/src/3.bin")), 0); // stopped before its first chunk, left in place
    EXPECT_FALSE(exists(path("out/src/4.bin")));
    expectAtRest();
}

// A file stopped inside by the interrupt key keeps, under its name, exactly the plain bytes of
// the chunks before the stop: for a file read, deciphered and written whole in one buffer and
// for a longer one that goes chunk by chunk.
class InterruptedInsideAFile : public FolderDecodeTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(InterruptedInsideAFile, KeepsThePlainBytesOfTheChunksBeforeTheStop)
{
    const std::size_t fullChunks = GetParam();
    const Bytes plain = randomBytes(fullChunks * Chunk + 5, 12);
    writeCiphered("src/a.zel5", u"bin", plain);
    makeFolders(path("out"));
    host.interruptFromPoll = 1; // the first poll, before the eleventh full chunk

    decodeByDialogs(path("src"), path("out"));

    EXPECT_EQ(host.messages, std::vector<std::string>{Interrupted});
    EXPECT_EQ(readFile(path("out/src/a.bin")), Bytes(plain.begin(), plain.begin() + 10 * Chunk));
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(OneBufferAndChunkByChunk, InterruptedInsideAFile, ::testing::Values(20, 40));

TEST_F(FolderDecodeTest, FilesWithoutAFullChunkNeverAdvanceThePollCounter)
{
    for (int i = 0; i < 15; ++i)
        writeCiphered("src/f" + std::to_string(i) + ".zel5", u"bin", randomBytes(Chunk, 3));
    makeFolders(path("out"));
    host.interruptFromPoll = 1;

    decodeByDialogs(path("src"), path("out"));

    EXPECT_EQ(host.polls, 0);
    expectCounters(15, 15);
}

// ---- drops and errors ---------------------------------------------------------------------

TEST_F(FolderDecodeTest, ADroppedFolderGoesToDFolderBesideIt)
{
    writeCiphered("work/photos/p.zel5", u"jpg", Bytes{8, 9});
    dropCtrl(path("work/photos"));

    ops::decodeFolderOperation(host, state);

    EXPECT_TRUE(host.folderCaptions.empty());
    EXPECT_FALSE(state.DropPending);
    EXPECT_FALSE(state.DropCtrl);
    EXPECT_EQ(readFile(path("work/D Folder/photos/p.jpg")), (Bytes{8, 9}));
    expectCounters(1, 1);
}

TEST_F(FolderDecodeTest, ADropRootThatCannotBeMadeEndsInOneErrorBox)
{
    writeCiphered("work/photos/p.zel5", u"jpg", Bytes{8, 9});
    writeFile(path("work/D Folder"), Bytes{0}); // a file in the way of the root
    dropCtrl(path("work/photos"));

    ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state); });

    ASSERT_EQ(host.errors.size(), 1U);
    EXPECT_EQ(host.errors[0].substr(0, host.errors[0].find('|')), path("work/D Folder"));
    EXPECT_TRUE(host.messages.empty());
    expectAtRest();
}

TEST_F(FolderDecodeTest, AFolderThatCannotBeListedEndsTheWalkInOneErrorBox)
{
    writeCiphered("src/a.zel5", u"txt", Bytes{1});
    makeFolders(path("src/sub"));
    makeFolders(path("out"));
    SortedAccess access;
    // Listing the subfolder fails as the system reports it (the walk reads the folder it has
    // open, so swapping the folder away no longer makes the listing fail).
    access.beforeListing = [&](const std::string& folder) {
        if (folder == path("src/sub"))
            throw platform::SystemError(folder, EIO);
    };
    host.folderAnswers = {path("src"), path("out")};

    ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state, access); });

    ASSERT_EQ(host.errors.size(), 1U);
    EXPECT_EQ(host.errors[0].substr(0, host.errors[0].find('|')), path("src/sub"));
    EXPECT_EQ(readFile(path("out/src/a.txt")), Bytes{1});
    expectAtRest();
}

} // namespace
} // namespace orv::test
