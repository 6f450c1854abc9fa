// "Cipher" with "Sealed" set and "Decode" of sealed files, on one file and on a folder tree:
// names and folders, round trips in both encodings, the stops that write nothing (a code with a
// line break, a wrong code, an altered file, the interrupt key), and one scrypt run per tree.

#include "engine/KeySchedule.h"
#include "operations/FileOperations.h"
#include "operations/SealedFiles.h"
#include "sealed/Sealed.h"
#include "tests/engine/MemoryStreams.h"
#include "tests/operations/FolderFixture.h"

#include <filesystem>
#include <future>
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

    // `plain` sealed with `code` at work factor `factor` (small in tests: scrypt is then quick).
    static Bytes sealedWith(const Bytes& plain, const std::string& code, int factor,
                            sealed::Encoding encoding = sealed::Encoding::Binary)
    {
        const auto key = sealed::SealingKey::make(code, factor);
        VectorSink sink;
        sealed::SealWriter writer(*key, encoding, sink);
        writer.write(plain.data(), plain.size());
        writer.finish();
        return std::move(sink.bytes);
    }

    // The binary file's scrypt stanza made to ask for work factor `factor`: "-> scrypt <salt> 22".
    // Its MAC no longer matches, which only a scrypt run would find out.
    static void askWorkFactor(Bytes& file, int factor)
    {
        std::string text(file.begin(), file.end());
        const std::size_t line = text.find("\n-> scrypt ") + 11;
        const std::size_t number = text.find(' ', line) + 1;
        text.replace(number, text.find('\n', number) - number, std::to_string(factor));
        file.assign(text.begin(), text.end());
    }

    void TearDown() override
    {
        ops::setAvailableMemory(nullptr);
        ops::waitForAbandonedWork();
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
    // Decoded once, so that the key is known and F3 meets the payload, not the scrypt run.
    dropCtrl(sealedPath);
    ops::decodeFileOperation(host, state);
    fs::remove_all(path("C Files/D Files"));
    host.messages.clear();
    host.interruptFromPoll = 1;
    dropCtrl(sealedPath);
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::SealedInterruptedMessage});
    EXPECT_EQ(entriesOf(path("C Files/D Files")), std::vector<std::string>{});
    expectAtRest();
}

// ---- memory and scrypt --------------------------------------------------------------------

struct MemoryCase {
    const char* name;
    int storedFactor;        // what the file was sealed at
    int askedFactor;         // what its header asks for
    std::uint64_t freeBytes; // the memory free, as the system would say
    std::string message;     // empty: decoded
};

class SealedMemoryCheck : public SealedOperationsTest, public ::testing::WithParamInterface<MemoryCase> {};

// Before scrypt, the memory it needs (128 * 8 * 2^factor bytes) and the margin are compared with
// the memory free: a file that would not fit is refused without a scrypt run and nothing written.
TEST_P(SealedMemoryCheck, AFileWhoseScryptWouldNotFitIsRefusedBeforeItRuns)
{
    const MemoryCase& c = GetParam();
    const Bytes plain = randomBytes(2 * Chunk + 3, 31);
    Bytes file = sealedWith(plain, "test code", c.storedFactor);
    if (c.askedFactor != c.storedFactor)
        askWorkFactor(file, c.askedFactor);
    writeTreeFile(path("in/data.bin.age"), file);
    const std::uint64_t freeBytes = c.freeBytes;
    ops::setAvailableMemory([freeBytes] { return std::optional<std::uint64_t>(freeBytes); });

    const std::uint64_t before = sealed::scryptRuns();
    dropCtrl(path("in/data.bin.age"));
    ops::decodeFileOperation(host, state);
    if (c.message.empty()) {
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        EXPECT_EQ(readFile(path("in/D Files/data.bin")), plain);
        EXPECT_EQ(sealed::scryptRuns() - before, 1u);
    } else {
        EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(entriesOf(path("in/D Files")), std::vector<std::string>{});
        EXPECT_EQ(sealed::scryptRuns(), before);
    }
    expectAtRest();
}

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, SealedMemoryCheck,
    ::testing::Values(
        MemoryCase{
            "WorkFactor22WithOneGibibyteFree", 10, 22, 1024 * MiB,
            "This sealed file needs 4096 MiB of memory to open, more than is free now. Nothing was decoded"},
        MemoryCase{
            "OneByteShortOfTheMargin", 10, 10, MiB + ops::ScryptMemoryMargin - 1,
            "This sealed file needs 1 MiB of memory to open, more than is free now. Nothing was decoded"},
        MemoryCase{"JustEnough", 10, 10, MiB + ops::ScryptMemoryMargin, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// F3 while scrypt runs: the window stayed live meanwhile, the operation ends with the interrupted
// message at once and writes nothing; the scrypt run ends on its own thread, joined later.
TEST_F(SealedOperationsTest, TheInterruptKeyDuringScryptEndsTheDecodeWithNothingWritten)
{
    writeTreeFile(path("in/tree/data.bin.age"), sealedWith(randomBytes(Chunk + 1, 32), "test code", 12));
    ops::waitForAbandonedWork();
    for (const bool folder : {false, true}) {
        ops::SharedState fresh; // no key known yet
        FakeHost other(fresh);
        other.interruptFromPoll = 1;
        const std::string output = folder ? path("out") : path("in/tree/D Files");
        if (folder) {
            makeFolders(output);
            other.folderAnswers = {path("in/tree"), output};
            ops::decodeFolderOperation(other, fresh);
        } else {
            fresh.DroppedPath = path("in/tree/data.bin.age");
            fresh.DropPending = true;
            fresh.DropCtrl = true;
            ops::decodeFileOperation(other, fresh);
        }
        EXPECT_EQ(other.messages, std::vector<std::string>{folder ? ops::InterruptedFolderMessage
                                                                  : ops::SealedInterruptedMessage});
        EXPECT_GT(other.pumps, 0) << "the window was not kept live";
        EXPECT_EQ(folder ? treeOf(output) : entriesOf(output),
                  folder ? std::vector<std::string>{"tree"} : std::vector<std::string>{});
        EXPECT_EQ(ops::waitForAbandonedWork(), 1u) << "folder " << folder;
    }
}

// The thread left running owns what its work holds: the caller returns at once, and what the
// work holds goes only when it ends. Without F3 the work's end (and what it threw) is waited for.
TEST_F(SealedOperationsTest, AnAbandonedWorkRunsOnOwningWhatItHolds)
{
    ops::waitForAbandonedWork();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    host.interruptFromPoll = 1;
    const ops::WaitEnd end =
        ops::runUnlessInterrupted(host, [held = std::move(held), released] { released.wait(); });
    EXPECT_EQ(end, ops::WaitEnd::Abandoned);
    EXPECT_FALSE(watch.expired()) << "the work's belongings went while it still runs";
    release.set_value();
    EXPECT_EQ(ops::waitForAbandonedWork(), 1u);
    EXPECT_TRUE(watch.expired());

    host.interruptFromPoll = 0;
    EXPECT_EQ(ops::runUnlessInterrupted(host, [] {}), ops::WaitEnd::Done);
    EXPECT_THROW(ops::runUnlessInterrupted(host, [] { throw std::runtime_error("failed"); }),
                 std::runtime_error);
    EXPECT_EQ(ops::waitForAbandonedWork(), 0u);
}

// ---- folder trees -------------------------------------------------------------------------

// A folder decode runs scrypt at most once per distinct stanza, also for stanzas that failed, and
// ends by telling how many ciphered files it did not decode and why, after the counters.
TEST_F(SealedOperationsTest, AFolderDecodeAsksOncePerStanzaAndTellsWhatItPassedOver)
{
    const auto otherKey = sealed::SealingKey::make("another code", 10);
    const auto sealWith = [](const sealed::SealingKey& key, const Bytes& plain) {
        VectorSink sink;
        sealed::SealWriter writer(key, sealed::Encoding::Binary, sink);
        writer.write(plain.data(), plain.size());
        writer.finish();
        return sink.bytes;
    };
    const Bytes plain = randomBytes(Chunk + 9, 33);
    writeTreeFile(path("src/a.txt.age"), sealWith(*otherKey, randomBytes(10, 34)));     // one stanza,
    writeTreeFile(path("src/sub/b.txt.age"), sealWith(*otherKey, randomBytes(10, 35))); // twice
    writeTreeFile(path("src/c.age"), sealedWith(randomBytes(10, 36), "third code", 10));
    const std::string damaged = "age-encryption.org/v1\n-> scrypt not-base64 10\n";
    writeTreeFile(path("src/d.age"), Bytes(damaged.begin(), damaged.end()));
    writeTreeFile(path("src/e.zel5"), cipherWithEngine(testKey(), 4, engine::Form::Byte, u"bin", plain));
    writeTreeFile(path("src/f.bin.age"), sealedWith(plain, "test code", 10));
    Bytes costly = sealedWith(randomBytes(10, 37), "test code", 10);
    askWorkFactor(costly, 22);
    writeTreeFile(path("src/g.age"), costly);
    writeTreeFile(path("src/h.age"), costly); // the same stanza: asked once
    ops::setAvailableMemory([] { return std::optional<std::uint64_t>(std::uint64_t{1} << 30); });
    makeFolders(path("out"));

    const std::uint64_t before = sealed::scryptRuns();
    host.folderAnswers = {path("src"), path("out")};
    ops::decodeFolderOperation(host, state);
    EXPECT_EQ(sealed::scryptRuns() - before, 3u); // another code, third code, test code
    EXPECT_EQ(host.counterLine1, "In total files  8");
    EXPECT_EQ(host.counterLine2, "It is decoded files  1");
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"7 files were not decoded: 4 with another code, 1 damaged, "
                                       "2 needing more memory than is free"});
    EXPECT_EQ(treeOf(path("out/src")), (std::vector<std::string>{"f.bin", "sub"}));
    EXPECT_EQ(readFile(path("out/src/f.bin")), plain);
    // The message comes after the counters.
    const auto counters = std::find_if(host.calls.begin(), host.calls.end(),
                                       [](const std::string& call) { return call.starts_with("counters"); });
    const auto message = std::find_if(host.calls.begin(), host.calls.end(),
                                      [](const std::string& call) { return call.starts_with("message:"); });
    EXPECT_LT(counters, message);
}

struct LateStop {
    const char* name;
    sealed::Encoding encoding;
};

class SealedLateInterrupt : public SealedOperationsTest, public ::testing::WithParamInterface<LateStop> {};

// A sealed file of a folder decode makes one chunk call per chunk it opens, so the bar moves with
// the whole file and F3 is looked at to its end: the third poll of a 40-chunk file (after its
// 33rd chunk) still stops it.
TEST_P(SealedLateInterrupt, TheInterruptKeyIsReadToTheEndOfASealedFile)
{
    writeTreeFile(path("src/big.bin.age"),
                  sealedWith(randomBytes(40 * Chunk, 38), "test code", 10, GetParam().encoding));
    makeFolders(path("out"));
    ops::FolderAccess access;
    const auto decodeWhole = [&] {
        host.folderAnswers = {path("src"), path("out")};
        ops::decodeFolderOperation(host, state, access, 1);
        ASSERT_EQ(treeOf(path("out/src")), std::vector<std::string>{"big.bin"});
        fs::remove_all(path("out/src"));
    };
    decodeWhole(); // the key is known from now on: no scrypt run, whose waiting polls too
    host.polls = 0;
    host.progressPeak = 0;
    decodeWhole();
    EXPECT_EQ(host.polls, 3) << "polls after 11, 22 and 33 of 39 chunk calls";
    EXPECT_GE(static_cast<std::int64_t>(host.progressPeak) * 100, std::int64_t{95} * host.progressMaximum);
    EXPECT_LE(host.progressPeak, host.progressMaximum);

    host.polls = 0;
    host.interruptFromPoll = 3;
    host.folderAnswers = {path("src"), path("out")};
    ops::decodeFolderOperation(host, state, access, 1);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::InterruptedFolderMessage});
    EXPECT_EQ(treeOf(path("out/src")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Encodings, SealedLateInterrupt,
                         ::testing::Values(LateStop{"Binary", sealed::Encoding::Binary},
                                           LateStop{"Armored", sealed::Encoding::Armored}),
                         [](const auto& info) { return std::string(info.param.name); });

// The own format's key stream is built only by its own operations, and the run's sealed file keys
// are forgotten only when the code changed: a sealed seal and decode under a new code leave the
// key stream to the next own-format operation, which builds it without forgetting them.
TEST_F(SealedOperationsTest, KeyWorkIsDoneOnlyForTheFormatThatNeedsIt)
{
    const Bytes plain = randomBytes(3 * Chunk, 5);
    writeFile(path("a.bin"), plain);
    const auto decodeSealed = [&](const std::string& sealedPath) {
        fs::remove_all(path("C Files/D Files"));
        dropCtrl(sealedPath);
        ops::decodeFileOperation(host, state);
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        EXPECT_EQ(readFile(path("C Files/D Files/a.bin")), plain);
    };
    const auto cipherOwn = [&] {
        host.currentTags.sealed = false;
        fs::remove_all(path("C Files/a.zel5"));
        dropPlain(path("a.bin"));
        ops::cipherFileOperation(host, state);
        host.currentTags.sealed = true;
        EXPECT_TRUE(exists(path("C Files/a.zel5")));
    };

    cipherOwn();
    ASSERT_FALSE(state.key.empty());

    // A new code, taken in by sealed operations: no key stream of it is built.
    host.code = u"another code";
    host.modified = true;
    const std::string sealedPath = sealByDrop(path("a.bin"));
    EXPECT_TRUE(state.key.empty());
    decodeSealed(sealedPath);
    EXPECT_TRUE(state.key.empty());
    EXPECT_FALSE(host.modified);
    const std::uint64_t runs = sealed::scryptRuns();

    // The own format's next operation builds the key stream of the code as it stands and keeps
    // the sealed keys: the sealed file opens again without a scrypt run.
    cipherOwn();
    ASSERT_FALSE(state.key.empty());
    EXPECT_EQ(state.key.KeyDigits, engine::buildKeyStream(u"another code")->KeyDigits);
    decodeSealed(sealedPath);
    EXPECT_EQ(sealed::scryptRuns(), runs);

    // A changed code makes the own format's operation forget them: the same code typed again
    // costs a scrypt run.
    host.code = u"a third code";
    host.modified = true;
    cipherOwn();
    host.code = u"another code";
    host.modified = false; // only the forgetting by the own operation counts here
    decodeSealed(sealedPath);
    EXPECT_EQ(sealed::scryptRuns(), runs + 1);
    EXPECT_EQ(state.key.KeyDigits, engine::buildKeyStream(u"a third code")->KeyDigits);
}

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
