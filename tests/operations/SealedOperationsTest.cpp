// "Cipher" with "Sealed" set and "Decode" of sealed files, on one file and on a folder tree:
// names and folders, round trips in both encodings, the stops that write nothing (a code with a
// line break, a wrong code, an altered file, the interrupt key), and one scrypt run per tree.

#include "operations/FileOperations.h"
#include "operations/SealedFiles.h"
#include "sealed/Sealed.h"
#include "tests/engine/MemoryStreams.h"
#include "tests/operations/FolderFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t Chunk = sealed::ChunkSize;

class SealedOperationsTest : public OpsTest {
protected:
    SealedOperationsTest() { host.currentTags.sealed = true; }

    // Seals the file at `source` by a plain drop; returns the sealed file's path.
    std::string sealByDrop(const std::string& source)
    {
        dropPlain(source);
        ops::cipherFileOperation(host, state);
        const std::string folder = host.currentTags.text ? "CT Files" : "C Files";
        return (fs::path(source).parent_path() / folder / fs::path(source).filename()).string() + ".age";
    }

    // Opens a sealed file alone, as a new run of the program would (no remembered keys).
    Bytes openAlone(const std::string& sealedPath, const std::string& passphrase = "test code")
    {
        const Bytes stored = readFile(sealedPath);
        VectorSource source(stored);
        sealed::OpenReader reader(source);
        sealed::FileKeyCache noKeys;
        EXPECT_EQ(reader.open(passphrase, &noKeys), sealed::OpenError::None) << sealedPath;
        Bytes plain;
        std::span<const std::uint8_t> piece;
        sealed::OpenReader::Step step;
        while ((step = reader.next(piece)) == sealed::OpenReader::Step::Chunk)
            plain.insert(plain.end(), piece.begin(), piece.end());
        EXPECT_EQ(step, sealed::OpenReader::Step::End) << sealedPath;
        return plain;
    }

    // Entries of a folder, or none when it does not exist.
    std::vector<std::string> entriesOf(const std::string& folder)
    {
        return fs::exists(folder) ? treeOf(folder) : std::vector<std::string>{};
    }
};

// ---- one file -----------------------------------------------------------------------------

struct RoundTrip {
    const char* name;
    bool armored;
    std::size_t size;
};

class SealedRoundTrip : public SealedOperationsTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SealedRoundTrip, ADroppedFileIsSealedBesideItAndDecodedBackWhateverTheTagsSay)
{
    const RoundTrip& c = GetParam();
    host.currentTags.text = c.armored;
    const Bytes plain = randomBytes(c.size, 11);
    writeFile(path("report.docx"), plain);

    const std::string sealedPath = sealByDrop(path("report.docx"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
    ASSERT_TRUE(exists(sealedPath));
    const Bytes stored = readFile(sealedPath);
    const std::string start(stored.begin(), stored.begin() + 21);
    EXPECT_EQ(start, c.armored ? "-----BEGIN AGE ENCRYP" : "age-encryption.org/v1");
    EXPECT_EQ(openAlone(sealedPath), plain);

    // Recognised by content: the tags and the strength do not matter for a sealed file.
    host.currentTags = ops::Tags{};
    host.currentTags.digital = true;
    host.currentTags.strengthLevel = 0;
    host.banners.clear();
    dropCtrl(sealedPath);
    ops::decodeFileOperation(host, state);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
    const std::string folder = fs::path(sealedPath).parent_path() / "D Files";
    EXPECT_EQ(readFile(folder + "/report.docx"), plain);
    EXPECT_FALSE(state.DropPending);
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SealedRoundTrip,
                         ::testing::Values(RoundTrip{"Empty", false, 0}, RoundTrip{"OneChunk", false, Chunk},
                                           RoundTrip{"SeveralChunks", false, 3 * Chunk + 17},
                                           RoundTrip{"ArmoredSeveralChunks", true, 2 * Chunk + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SealedOperationsTest, TheDialogsProposeTheWholeNamePlusAgeAndTheNameWithoutIt)
{
    writeFile(path("notes.txt"), Bytes{1, 2, 3});
    host.openAnswers = {path("notes.txt")};
    host.saveAnswers = {path("chosen")}; // ".age" is added to a name without it
    ops::cipherFileOperation(host, state);
    ASSERT_EQ(host.presetNames.size(), 1u);
    EXPECT_EQ(host.presetNames[0], "notes.txt.age");
    ASSERT_TRUE(exists(path("chosen.age")));

    host.currentTags.sealed = false; // decoding does not need the tag
    host.openAnswers = {path("chosen.age")};
    host.saveAnswers = {path("back.txt")};
    ops::decodeFileOperation(host, state);
    ASSERT_EQ(host.presetNames.size(), 2u);
    EXPECT_EQ(host.presetNames[1], "chosen");
    EXPECT_EQ(readFile(path("back.txt")), (Bytes{1, 2, 3}));
}

TEST_F(SealedOperationsTest, TheDecodeDialogOffersSealedFilesFirstWhileTheTagIsSet)
{
    host.openAnswers = {std::nullopt};
    ops::decodeFileOperation(host, state);
    ASSERT_EQ(host.filters.size(), 1u);
    EXPECT_EQ(host.filters[0], "Sealed files|*.age|Files.zel5|*.zel5");
}

TEST_F(SealedOperationsTest, ACodeWithALineBreakStopsBeforeAnyDialogOrFile)
{
    host.code = u"first line\r\nsecond line";
    writeFile(path("a.bin"), Bytes{7});
    dropPlain(path("a.bin"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::SealLineBreakMessage});
    EXPECT_EQ(entriesOf(path("")), std::vector<std::string>{"a.bin"});
    expectAtRest();
}

TEST_F(SealedOperationsTest, ACodeOfOnlySpacesIsNoCode)
{
    host.code = u"   ";
    host.openAnswers = {};
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{"There is no code"});
}

// A wrong code, and every way a sealed file can be altered: the message, and nothing under any
// name in the output folder afterwards.
struct BadFile {
    const char* name;
    const char* message;
    std::function<void(Bytes&)> change; // of the stored file; none: decoded with another code
};

class SealedBadFile : public SealedOperationsTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(SealedBadFile, NothingIsLeftInTheOutputFolder)
{
    const BadFile& c = GetParam();
    writeFile(path("data.bin"), randomBytes(3 * Chunk + 100, 5));
    const std::string sealedPath = sealByDrop(path("data.bin"));
    Bytes stored = readFile(sealedPath);
    if (c.change) {
        c.change(stored);
        writeFile(sealedPath, stored);
    } else {
        host.code = u"another code";
    }
    host.messages.clear();
    dropCtrl(sealedPath);
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(entriesOf(path("C Files/D Files")), std::vector<std::string>{});
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealedBadFile,
    ::testing::Values(BadFile{"WrongCode", "With this code the file will not be decoded", nullptr},
                      BadFile{"PayloadByteOfTheLastChunk", ops::SealedAlteredMessage,
                              [](Bytes& b) { b[b.size() - 20] ^= 0x01; }},
                      BadFile{"PayloadByteOfTheFirstChunk", ops::SealedAlteredMessage,
                              [](Bytes& b) { b[b.size() - 3 * (Chunk + 16) - 50] ^= 0x80; }},
                      BadFile{"CutShort", ops::SealedAlteredMessage,
                              [](Bytes& b) { b.resize(b.size() - Chunk); }},
                      BadFile{"BytesAppended", ops::SealedAlteredMessage, [](Bytes& b) { b.push_back(0); }},
                      BadFile{"HeaderMac", ops::SealedAlteredMessage,
                              [](Bytes& b) {
                                  // The MAC's last base64 letter before the header's end.
                                  const std::string text(b.begin(), b.end());
                                  const std::size_t mac = text.find("\n--- ");
                                  b[mac + 6] = b[mac + 6] == 'A' ? 'B' : 'A';
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SealedOperationsTest, TheInterruptKeyDuringADecodeLeavesNothing)
{
    writeFile(path("big.bin"), randomBytes(40 * Chunk, 9));
    const std::string sealedPath = sealByDrop(path("big.bin"));
    host.messages.clear();
    host.interruptFromPoll = 1;
    dropCtrl(sealedPath);
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::SealedInterruptedMessage});
    EXPECT_EQ(entriesOf(path("C Files/D Files")), std::vector<std::string>{});
    expectAtRest();
}

// ---- folder trees -------------------------------------------------------------------------

// A tree of sealed files, one per file with one sealing key, as sealing a folder wrote it before
// folders became one archive: it still opens, with one scrypt run for all its files.
TEST_F(SealedOperationsTest, ATreeOfSealedFilesOpensWithOneScryptRun)
{
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a.txt", 10}, {"sub/b.docx", Chunk + 1}, {"sub/deeper/c", 0}, {"d.bin", 2 * Chunk}};
    const auto key = sealed::SealingKey::make("test code");
    ASSERT_TRUE(key);
    std::uint32_t seed = 40;
    for (const auto& [name, size] : files) {
        const Bytes plain = randomBytes(size, seed++);
        writeTreeFile(path("src/tree/" + name), plain);
        VectorSink sink;
        sealed::SealWriter writer(*key, sealed::Encoding::Binary, sink);
        writer.write(plain.data(), plain.size());
        writer.finish();
        writeTreeFile(path("sealed/tree/" + name + ".age"), sink.bytes);
    }
    makeFolders(path("plain"));
    const std::vector<std::pair<std::string, Bytes>> plain = filesOf(path("src"));

    // A new run opens the tree with one scrypt run for all its files.
    ops::SharedState fresh;
    FakeHost other(fresh);
    other.currentTags.folder = true;
    const std::uint64_t beforeOpen = sealed::scryptRuns();
    other.folderAnswers = {path("sealed/tree"), path("plain")};
    ops::decodeFolderOperation(other, fresh);
    EXPECT_EQ(sealed::scryptRuns() - beforeOpen, 1u);
    EXPECT_TRUE(other.messages.empty());
    const auto decoded = filesOf(path("plain"));
    ASSERT_EQ(decoded.size(), plain.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_TRUE(decoded[i].first.ends_with(plain[i].first)) << decoded[i].first;
        EXPECT_EQ(decoded[i].second, plain[i].second) << decoded[i].first;
    }
}

} // namespace
} // namespace orv::test
