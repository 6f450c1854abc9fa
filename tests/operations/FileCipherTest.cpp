// "Cipher" and "Decode" on one file: output forms and names, round trips, the stops that write
// nothing, the interrupt key, the drop flags and the error path.

#include "operations/DecodeRecognition.h"
#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "operations/Progress.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/SystemError.h"
#include "tests/operations/OpsFixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace orv::test {
namespace {

// Expected text when the byte-form output is already there; the letters form and a decode that
// finds its restored name taken give the shorter wording on the next line instead.
constexpr char CipheredExists[] = "The ciphered file with such name already exists.";
constexpr char FileExists[] = "The file with such name already exists.";

// The four output forms the tests drive: Byte names the output .zel5, ByteOwnExtension keeps the
// source's own extension, and Text and Digital both write a .txt in separate folders.
enum class Out { Byte, ByteOwnExtension, Text, Digital };

// Sets all three tags from one form so that no flag of an earlier case lingers: format is off only
// for ByteOwnExtension, and text and digital are each on only for their own form.
void setTags(FakeHost& host, Out out)
{
    host.currentTags.format = out != Out::ByteOwnExtension;
    host.currentTags.text = out == Out::Text;
    host.currentTags.digital = out == Out::Digital;
}

// ---- output names and sizes ---------------------------------------------------------------

struct NamingCase {
    Out out;
    const char* ciphered;     // relative to the source's folder
    std::int64_t oneByteSize; // the ciphered file of a 1-byte source
    const char* decoded;      // relative to the source's folder
};

// Runs the single test below once for each NamingCase of the Forms instantiation.
class CipherNaming : public OpsTest, public ::testing::WithParamInterface<NamingCase> {};

// Drops a one-byte file, ciphers it beside itself, then drops the ciphered file and decodes it; a
// successful run must clear both the pending flag and the flag of its own kind.
TEST_P(CipherNaming, DroppedFileGoesBesideItAndComesBack)
{
    const NamingCase& c = GetParam();
    setTags(host, c.out);
    writeFile(path("report.docx"), Bytes{0x5A});
    dropPlain(path("report.docx"));

    // No dialog answers are queued, so the operation can only take its source from the drop
    // recorded in state.
    ops::cipherFileOperation(host, state);

    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.banners, std::vector<ops::Banner>{ops::Banner::Ready});
    // The byte forms add a 33-byte head to the one byte (34), the letters form writes 57 plus 2
    // per byte (59), the digits form 105 plus 4 per byte (109).
    EXPECT_EQ(fileSize(path(c.ciphered)), c.oneByteSize);
    EXPECT_FALSE(state.DropPending);
    EXPECT_FALSE(state.DropPlain);
    expectAtRest();

    // The decoded copy goes into a D, DT or DDT Files folder made inside the ciphered file's
    // folder, as the decoded paths of the cases show.
    dropCtrl(path(c.ciphered));
    ops::decodeFileOperation(host, state);
    EXPECT_TRUE(host.messages.empty());
    // The decoded name takes back .docx in every form, so the source's extension travels inside
    // the ciphered file rather than in its name.
    EXPECT_EQ(readFile(path(c.decoded)), Bytes{0x5A});
    EXPECT_FALSE(state.DropPending);
    EXPECT_FALSE(state.DropCtrl);
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CipherNaming,
    ::testing::Values(
        NamingCase{Out::Byte, "C Files/report.zel5", 34, "C Files/D Files/report.docx"},
        NamingCase{Out::ByteOwnExtension, "C Files/report.docx", 34, "C Files/D Files/report.docx"},
        NamingCase{Out::Text, "CT Files/report.txt", 59, "CT Files/DT Files/report.docx"},
        NamingCase{Out::Digital, "CDT Files/report.txt", 109, "CDT Files/DDT Files/report.docx"}));

// ---- round trips --------------------------------------------------------------------------

struct RoundTripCase {
    Out out;
    // Strength level set on the tags; the same value serves the cipher and the decode, so a
    // mismatch cannot hide behind it.
    std::int32_t strength;
    std::size_t size;
};

class RoundTrip : public OpsTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Uses the dialogs rather than a drop: each operation takes one open answer and one save answer,
// in that order.
TEST_P(RoundTrip, DecodeRestoresEveryByte)
{
    const RoundTripCase& c = GetParam();
    setTags(host, c.out);
    host.currentTags.strengthLevel = c.strength;
    // The seed follows the size, so every size gets its own random content.
    const Bytes plain = randomBytes(c.size, static_cast<std::uint32_t>(c.size) + 11u);
    writeFile(path("data.bin"), plain);

    host.openAnswers.push_back(path("data.bin"));
    host.saveAnswers.push_back(path("sealed"));
    ops::cipherFileOperation(host, state);
    // The save answer has no extension; the operation appends .zel5, the source's .bin, or .txt
    // according to the form.
    const std::string ciphered = path(c.out == Out::Byte               ? "sealed.zel5"
                                      : c.out == Out::ByteOwnExtension ? "sealed.bin"
                                                                       : "sealed.txt");
    // Head plus 1, 2 or 4 output bytes per plain byte; for example Text with 12289 bytes gives 57
    // + 24578 = 24635.
    const std::int64_t headAndData = c.out == Out::Text      ? 57 + 2 * static_cast<std::int64_t>(c.size)
                                     : c.out == Out::Digital ? 105 + 4 * static_cast<std::int64_t>(c.size)
                                                             : 33 + static_cast<std::int64_t>(c.size);
    ASSERT_EQ(fileSize(ciphered), headAndData);
    // While ciphering, the bar's maximum is the plain size.
    EXPECT_EQ(host.progressMaximum, static_cast<std::int32_t>(c.size));
    // The peak is the start of the last chunk, the largest multiple of 12288 below the size: 1 and
    // 12288 bytes give 0, 12289 give 12288, 200000 give 16 × 12288 = 196608.
    EXPECT_EQ(host.progressPeak, static_cast<std::int32_t>((c.size - 1) / 12288 * 12288));

    host.openAnswers.push_back(ciphered);
    host.saveAnswers.push_back(path("opened"));
    ops::decodeFileOperation(host, state);

    // The streamed front() is only evaluated when the expectation fails, that is when a message
    // exists.
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    // The decode's save dialog is preset with the ciphered file's name without its extension.
    EXPECT_EQ(host.presetNames.back(), "sealed");
    // The restored file gets .bin from what the cipher stored, not from the ciphered file's own
    // extension.
    EXPECT_TRUE(readFile(path("opened.bin")) == plain);
    // The bar counts plain bytes whatever the form.
    const std::int64_t divisor = c.out == Out::Text ? 2 : c.out == Out::Digital ? 4 : 1;
    // Integer division of the whole ciphered size, head included: Text with 1 byte gives 59 / 2 =
    // 29, Digital with 1 byte gives 109 / 4 = 27, the byte forms 33 + size.
    EXPECT_EQ(host.progressMaximum, static_cast<std::int32_t>(headAndData / divisor));
    // One banner from the cipher and one from the decode.
    EXPECT_EQ(host.banners.size(), 2u);
    expectAtRest();
}

// Builds the full cross product, 4 forms × 2 strengths × 4 sizes = 32 cases; the sizes are one
// byte, exactly one chunk, one chunk and a byte, and many chunks.
std::vector<RoundTripCase> roundTripCases()
{
    std::vector<RoundTripCase> cases;
    for (Out out : {Out::Byte, Out::ByteOwnExtension, Out::Text, Out::Digital})
        for (std::int32_t strength : {0, 5})
            for (std::size_t size :
                 {std::size_t{1}, std::size_t{12288}, std::size_t{12289}, std::size_t{200000}})
                cases.push_back({out, strength, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FormsStrengthsSizes, RoundTrip, ::testing::ValuesIn(roundTripCases()));

// ---- dialogs ------------------------------------------------------------------------------

TEST_F(OpsTest, DialogsShowTheirFiltersAndTheChosenNameGetsTheExtension)
{
    // 100 bytes, so each byte-form output is 33 + 100 = 133 and the digits form 105 + 400 = 505.
    writeFile(path("notes.odt"), randomBytes(100, 3));
    host.openAnswers.push_back(path("notes.odt"));
    host.saveAnswers.push_back(path("out.zel5")); // the extension is appended all the same
    ops::cipherFileOperation(host, state);
    // The open dialog's filter is recorded first, then the save dialog's.
    EXPECT_EQ(host.filters, (std::vector<std::string>{"Все файлы", "Files zel5"}));
    // The save dialog offers the source's name without its extension.
    EXPECT_EQ(host.presetNames.back(), "notes");
    EXPECT_EQ(fileSize(path("out.zel5.zel5")), 133);

    // format off: the output keeps the source's .odt and the save filter lists all files.
    host.currentTags.format = false;
    host.openAnswers.push_back(path("notes.odt"));
    host.saveAnswers.push_back(path("copy"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.filters.back(), "All files");
    EXPECT_EQ(fileSize(path("copy.odt")), 133);

    // digital on while format is still off: the save filter turns to txt files and the output is
    // the digits form, 505 bytes.
    host.currentTags.digital = true;
    host.openAnswers.push_back(path("notes.odt"));
    host.saveAnswers.push_back(path("digits"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.filters.back(), "Files txt");
    EXPECT_EQ(fileSize(path("digits.txt")), 505);

    // Decode: the open filter follows the tags, sealed files offered after that choice; the save
    // dialog lists every file.
    host.filters.clear();
    // Decodes digits.txt with digital still on; the save answer back comes out as back.odt, the
    // extension stored by the cipher.
    host.openAnswers.push_back(path("digits.txt"));
    host.saveAnswers.push_back(path("back"));
    ops::decodeFileOperation(host, state);
    host.currentTags.digital = false;
    // digital off, format still off; the save dialog is cancelled after a successful open, so its
    // filter is still recorded but nothing is written.
    host.openAnswers.push_back(path("copy.odt"));
    host.saveAnswers.push_back(std::nullopt);
    ops::decodeFileOperation(host, state);
    host.currentTags.format = true;
    // format on again and the open dialog itself is cancelled, so only the open filter is recorded
    // for this decode.
    host.openAnswers.push_back(std::nullopt);
    ops::decodeFileOperation(host, state);
    // Five entries: open and save of the first two decodes, then the open of the third; only the
    // open filter changes, by digital first and then format.
    EXPECT_EQ(host.filters, (std::vector<std::string>{"Text files|*.txt|Text files|*.TXT|Sealed files|*.age|",
                                                      "Все файлы", "All files|*.*|Sealed files|*.age|",
                                                      "Все файлы", "Files.zel5|*.zel5|Sealed files|*.age|"}));
    // back.odt, the single decoded file, holds the original bytes of notes.odt after the round
    // trip through the digits form.
    EXPECT_EQ(readFile(path("back.odt")), readFile(path("notes.odt")));
    EXPECT_TRUE(host.messages.empty());
    expectAtRest();
}

TEST_F(OpsTest, CancelledOrMissingChoicesStopQuietly)
{
    // Four stops in a row: a cancelled open, a source path that does not exist, a cancelled save,
    // and a decode of a missing file.
    host.openAnswers.push_back(std::nullopt);
    ops::cipherFileOperation(host, state);
    host.openAnswers.push_back(path("nowhere"));
    ops::cipherFileOperation(host, state);
    writeFile(path("a.bin"), Bytes{1, 2, 3});
    host.openAnswers.push_back(path("a.bin"));
    host.saveAnswers.push_back(std::nullopt);
    ops::cipherFileOperation(host, state);
    host.openAnswers.push_back(path("nowhere"));
    ops::decodeFileOperation(host, state);

    EXPECT_TRUE(host.messages.empty());
    // Only the file the test wrote is left: none of the stops made an output or a drop folder.
    EXPECT_EQ(treeOf(root()), std::vector<std::string>{"a.bin"});
    // The code field is handed back writable after each stop.
    EXPECT_FALSE(host.readOnly);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "waitCursor"), 1); // the key schedule only
}

// ---- stops that write nothing -------------------------------------------------------------

TEST_F(OpsTest, AnExistingOutputStopsBeforeAnythingIsWritten)
{
    // 5000 random bytes ciphered with the fixture's code; the output is kept as the reference.
    const Bytes source = randomBytes(5000, 9);
    writeFile(path("report.docx"), source);
    dropPlain(path("report.docx"));
    ops::cipherFileOperation(host, state);
    const Bytes first = readFile(path("C Files/report.zel5"));

    // Another code with modified set: had the output been rewritten, its bytes would now differ
    // from first.
    host.code = u"another code";
    host.modified = true;
    dropPlain(path("report.docx"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{CipheredExists});
    EXPECT_EQ(readFile(path("C Files/report.zel5")), first);

    host.currentTags.text = true; // " Text" has its own wording
    std::filesystem::create_directory(path("CT Files"));
    // create_symlink(target, link) puts at CT Files/report.txt a link to the missing file gone;
    // the link counts as an existing name.
    std::filesystem::create_symlink(path("gone"), path("CT Files/report.txt")); // a dangling link exists too
    dropPlain(path("report.docx"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.messages.back(), FileExists);
    // The link was not followed, since writing through it would have created gone.
    EXPECT_FALSE(exists(path("gone")));

    // Decode next to a file of the restored name: stopped before the marker check.
    host.currentTags.text = false;
    // Back to the first cipher's code, so the ciphered file would decode; the stop must come from
    // the taken name alone.
    host.code = u"test code";
    host.modified = true;
    std::filesystem::create_directory(path("C Files/D Files"));
    writeFile(path("C Files/D Files/report.docx"), Bytes{7});
    dropCtrl(path("C Files/report.zel5"));
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(host.messages.back(), FileExists);
    EXPECT_EQ(readFile(path("C Files/D Files/report.docx")), Bytes{7});
    // Only the first cipher of this test reached Ready.
    EXPECT_EQ(host.banners.size(), 1u);
    expectAtRest();
}

TEST_F(OpsTest, WrongCodeOrStrengthLeavesNoOutputButTheDropFolder)
{
    writeFile(path("report.docx"), randomBytes(3000, 4));
    // Ciphered at strength 3; the first decode below uses strength 4 with the right code, the
    // second strength 3 with one letter of the code changed.
    host.currentTags.strengthLevel = 3;
    dropPlain(path("report.docx"));
    ops::cipherFileOperation(host, state);

    host.currentTags.strengthLevel = 4;
    dropCtrl(path("C Files/report.zel5"));
    ops::decodeFileOperation(host, state);
    host.currentTags.strengthLevel = 3;
    host.code = u"test codf";
    host.modified = true;
    dropCtrl(path("C Files/report.zel5"));
    ops::decodeFileOperation(host, state);

    // Both mismatches give the same wrong-code message.
    EXPECT_EQ(host.messages, (std::vector<std::string>{ops::WrongCodeMessage, ops::WrongCodeMessage}));
    // The D Files folder is made before the check fails and is left empty.
    EXPECT_TRUE(std::filesystem::is_directory(path("C Files/D Files")));
    EXPECT_TRUE(std::filesystem::is_empty(path("C Files/D Files")));
    EXPECT_FALSE(host.readOnly);
}

TEST_F(OpsTest, EmptySourceWritesNothing)
{
    // A zero-length source.
    writeFile(path("empty.txt"), Bytes{});
    dropPlain(path("empty.txt"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::NoInformationMessage});
    // C Files exists but holds nothing.
    EXPECT_TRUE(std::filesystem::is_empty(path("C Files")));
    EXPECT_FALSE(state.DropPending); // taken at the output step, before the size is known
    expectAtRest();
}

// ---- drop flags ---------------------------------------------------------------------------

TEST_F(OpsTest, EarlyStopsLeaveTheDropForTheNextClick)
{
    writeFile(path("plain.bin"), Bytes{1, 2, 3});
    // Only spaces and a line break: treated as no code at all.
    host.code = u"  \r\n";
    dropPlain(path("plain.bin"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::NoCodeMessage});
    // Both flags stay set, so the refused drop survives for the next click.
    EXPECT_TRUE(state.DropPending && state.DropPlain);
    EXPECT_FALSE(host.readOnly);

    // The next click takes the same dropped file without a dialog.
    host.code = u"test code";
    host.modified = true;
    // No answers queued, so the source can only come from the pending drop; 3 bytes plus the
    // 33-byte head give 36.
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(fileSize(path("C Files/plain.zel5")), 36);
    EXPECT_FALSE(state.DropPending || state.DropPlain);

    // A refused file keeps a decode drop pending too.
    dropCtrl(path("plain.bin"));
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(host.messages.back(), ops::NotCipheredMessage);
    EXPECT_TRUE(state.DropPending && state.DropCtrl);
    // An empty code stops the decode too, still keeping its drop.
    host.code = u"";
    host.modified = true;
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(host.messages.back(), ops::NoCodeMessage);
    EXPECT_TRUE(state.DropPending && state.DropCtrl);
    // None of these runs opened a dialog.
    EXPECT_TRUE(host.filters.empty());
}

// ---- interrupt key ------------------------------------------------------------------------

// Records, at every message, how long the output file is: it must be complete by then.
class WatchingHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    // Path of the output to measure; set before the operation starts.
    std::string watched;
    std::vector<std::int64_t> sizesAtMessage;
    // Measures before passing the text on, so the size recorded is the one on disk when the
    // message appears.
    void showMessage(const std::string& text) override
    {
        sizesAtMessage.push_back(fileSize(watched));
        FakeHost::showMessage(text);
    }
};

TEST_F(OpsTest, InterruptKeyStopsAtThePollAndKeepsTheWrittenChunks)
{
    // The watching host shares the fixture's state, so the drop below reaches it.
    WatchingHost watching(state);
    watching.watched = path("C Files/big.zel5");
    // The first poll reports the key as pressed.
    watching.interruptFromPoll = 1;
    writeFile(path("big.bin"), randomBytes(200000, 5));
    dropPlain(path("big.bin"));
    ops::cipherFileOperation(watching, state);

    EXPECT_EQ(watching.messages, std::vector<std::string>{ops::InterruptedFileMessage});
    EXPECT_EQ(watching.polls, 1);
    // 33 + 10 × 12288 = 122913 bytes: the head and the ten chunks of the 200000-byte source read
    // before the poll.
    EXPECT_EQ(fileSize(watching.watched), 33 + 10 * 12288);
    EXPECT_EQ(watching.sizesAtMessage, std::vector<std::int64_t>{33 + 10 * 12288});
    // The partial output keeps its name, as the message says; nothing else is left beside it.
    EXPECT_EQ(treeOf(path("C Files")), std::vector<std::string>{"big.zel5"});
    EXPECT_TRUE(watching.banners.empty());
    EXPECT_FALSE(watching.readOnly);
    EXPECT_FALSE(watching.waitCursor);
    EXPECT_FALSE(watching.hintVisible);
    // The bar is reset after the stop, while the peak shows the ten chunks were counted.
    EXPECT_EQ(watching.progressPosition, 0);
    EXPECT_EQ(watching.progressPeak, 10 * 12288);
}

TEST_F(OpsTest, InterruptKeyStopsADecodeToo)
{
    writeFile(path("big.bin"), randomBytes(300000, 6));
    host.currentTags.text = true;
    dropPlain(path("big.bin"));
    ops::cipherFileOperation(host, state);
    ASSERT_TRUE(host.messages.empty());

    // Reset so that interruptFromPoll counts the polls of this decode only.
    host.polls = 0;
    host.interruptFromPoll = 2; // the second poll, before the 22nd full chunk
    dropCtrl(path("CT Files/big.txt"));
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::InterruptedFileMessage});
    // 21 × 12288 = 258048 plain bytes, written before the second poll stopped the work.
    EXPECT_EQ(fileSize(path("CT Files/DT Files/big.bin")), 21 * 12288);
    // Only the partial output is in DT Files.
    EXPECT_EQ(treeOf(path("CT Files/DT Files")), std::vector<std::string>{"big.bin"});
    expectAtRest();
}

// The same while the source is read ahead far beyond the poll: the poll is slow enough for the
// reader to fill its whole ring, and still the output holds only the head and the ten chunks
// before the poll, as the loop alone writes them.
class SlowPollHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    // Each poll waits 100 ms before answering, leaving the reader time to run ahead.
    bool interruptKeyDown() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return FakeHost::interruptKeyDown();
    }
};

struct UnderLoadCase {
    // Suffix of the generated test name.
    const char* name;
    // true decodes a stored file, false ciphers the raw data.
    bool decode;
    Out out;
    // Where the operation is expected to write.
    const char* output; // relative to the source's folder
};

class InterruptUnderLoad : public OpsTest, public ::testing::WithParamInterface<UnderLoadCase> {};

TEST_P(InterruptUnderLoad, KeepsOnlyTheChunksBeforeThePoll)
{
    const UnderLoadCase& c = GetParam();
    // The chunk size the engine works in.
    constexpr std::size_t Chunk = static_cast<std::size_t>(engine::CipherChunk);
    // 4 << 20 = 4194304 bytes.
    const Bytes data = randomBytes(4u << 20, 21); // more than the reader gets ahead of the poll
    // The first ten full chunks of the data and one byte more.
    const Bytes tenChunksAndOne(data.begin(), data.begin() + 10 * Chunk + 1);
    const engine::Form form = c.out == Out::Text      ? engine::Form::Text
                              : c.out == Out::Digital ? engine::Form::Digital
                                                      : engine::Form::Byte;
    // Output bytes per plain byte: 1, 2 or 4.
    const std::size_t units = form == engine::Form::Byte ? 1 : form == engine::Form::Text ? 2 : 4;
    // The first ten chunks do not depend on what follows them; the transform deciphers what
    // it enciphers, so a decode of `data` gives the same bytes as a cipher of it.
    const Bytes reference = cipherWithEngine(testKey(), 5, form, u"bin", tenChunksAndOne);
    // Head length of the form, used to split the reference into head and body.
    const auto head = static_cast<std::size_t>(engine::headSize(form));
    SlowPollHost slow(state);
    setTags(slow, c.out);
    slow.interruptFromPoll = 1;
    Bytes expected;
    if (c.decode) {
        // A stored file made of the reference's head and the raw data as body; decoding it yields
        // the transform of data, whose first ten chunks equal the reference body's.
        Bytes stored(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(head));
        stored.insert(stored.end(), data.begin(), data.end());
        writeFile(path("big.zel5"), stored);
        expected.assign(reference.begin() + static_cast<std::ptrdiff_t>(head),
                        reference.begin() + static_cast<std::ptrdiff_t>(head + 10 * Chunk));
        dropCtrl(path("big.zel5"));
        ops::decodeFileOperation(slow, state);
    } else {
        writeFile(path("big.bin"), data);
        // Cipher output: the head plus ten chunks, each written at 1, 2 or 4 bytes per plain byte.
        expected.assign(reference.begin(),
                        reference.begin() + static_cast<std::ptrdiff_t>(head + 10 * Chunk * units));
        dropPlain(path("big.bin"));
        ops::cipherFileOperation(slow, state);
    }

    EXPECT_EQ(slow.messages, std::vector<std::string>{ops::InterruptedFileMessage});
    EXPECT_EQ(slow.polls, 1);
    const std::string output = path(c.output);
    EXPECT_EQ(fileSize(output), static_cast<std::int64_t>(expected.size()));
    EXPECT_TRUE(readFile(output) == expected);
    // The output's folder holds the output and nothing else.
    EXPECT_EQ(treeOf(platform::parentPath(output)),
              std::vector<std::string>{platform::lastComponent(output)});
    EXPECT_FALSE(slow.readOnly);
    EXPECT_FALSE(slow.waitCursor);
    EXPECT_EQ(slow.progressPosition, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, InterruptUnderLoad,
    ::testing::Values(UnderLoadCase{"CipherBytes", false, Out::Byte, "C Files/big.zel5"},
                      UnderLoadCase{"CipherLetters", false, Out::Text, "CT Files/big.txt"},
                      UnderLoadCase{"CipherDigits", false, Out::Digital, "CDT Files/big.txt"},
                      UnderLoadCase{"DecodeBytes", true, Out::Byte, "D Files/big.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

// Up to 11 full chunks no poll comes, so the key cannot stop the work; one more byte makes the
// 11th chunk a full one, polled before it is read.
TEST_F(OpsTest, SmallFilesAreNeverPolled)
{
    // The key would stop at the first poll, but no poll is expected for the first file.
    host.interruptFromPoll = 1;
    // 135168 = 11 × 12288: exactly eleven full chunks.
    writeFile(path("a.bin"), randomBytes(135168, 1));
    dropPlain(path("a.bin"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.polls, 0);
    // The whole file is written: 33 + 135168.
    EXPECT_EQ(fileSize(path("C Files/a.zel5")), 33 + 135168);
    EXPECT_EQ(host.banners.size(), 1u);

    // One byte more, 135169, turns the 11th chunk into a full one followed by a partial chunk.
    writeFile(path("b.bin"), randomBytes(135169, 1));
    dropPlain(path("b.bin"));
    ops::cipherFileOperation(host, state);
    EXPECT_EQ(host.polls, 1);
    // Stopped at the poll before the 11th chunk: the head and 10 chunks.
    EXPECT_EQ(fileSize(path("C Files/b.zel5")), 33 + 10 * 12288);
    EXPECT_EQ(host.messages, std::vector<std::string>{ops::InterruptedFileMessage});
}

// ---- errors -------------------------------------------------------------------------------

TEST_F(OpsTest, ADropFolderThatCannotBeMadeEndsInOneErrorWithTheWindowAtRest)
{
    writeFile(path("report.docx"), randomBytes(10, 1));
    // A regular file named C Files stands where the drop folder has to be made.
    writeFile(path("C Files"), Bytes{1}); // a file where the folder should go
    dropPlain(path("report.docx"));
    // runOperation catches the failure and shows it as an error.
    ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
    ASSERT_EQ(host.errors.size(), 1u);
    // rfind at position 0 checks for a prefix: the error must start with the failing path and a
    // bar.
    EXPECT_EQ(host.errors[0].rfind(path("C Files") + "|", 0), 0u) << host.errors[0];
    EXPECT_TRUE(host.messages.empty());
    expectAtRest();
    // The operation is no longer marked busy.
    EXPECT_FALSE(state.Busy);

    // The same block for the decode: a file named D Files beside r.zel5, where the decode makes
    // its folder.
    writeFile(path("D Files"), Bytes{1});
    host.openAnswers.push_back(path("report.docx"));
    host.saveAnswers.push_back(path("r"));
    ops::cipherFileOperation(host, state);
    dropCtrl(path("r.zel5"));
    ops::runOperation(host, state, [&] { ops::decodeFileOperation(host, state); });
    EXPECT_EQ(host.errors.size(), 2u);
    expectAtRest();
}

// Whatever fails in the middle of long work ends the operation in one error box, with the window
// at rest and the next operation free to run; only a system failure names a path.
TEST_F(OpsTest, AnyFailureDuringWorkEndsInOneErrorBoxWithTheWindowAtRest)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string error;
    };
    // Three kinds of throw from processEvents and the text each must give: a system error gives
    // path|message, the others an empty path part.
    const std::vector<Case> cases = {
        {"system", [] { throw platform::SystemError("/some/file", "Input/output error"); },
         "/some/file|Input/output error"},
        {"memory", [] { throw std::bad_alloc(); }, "|Not enough memory"},
        {"other", [] { throw std::length_error("vector too long"); }, "|vector too long"},
    };
    // 11 full chunks and one byte, the same source for every case.
    writeFile(path("a.bin"), randomBytes(135169, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.errors.clear();
        host.calls.clear();
        // Removes the previous case's folder so the check of C Files starts fresh.
        std::filesystem::remove_all(path("C Files"));
        host.onProcessEvents = c.fail;
        dropPlain(path("a.bin"));
        // runOperation reports Ran even though the operation failed inside it.
        EXPECT_EQ(ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); }),
                  ops::RunResult::Ran);
        EXPECT_EQ(host.errors, std::vector<std::string>{c.error});
        expectAtRest();
        EXPECT_FALSE(state.Busy);
        // The box comes after the window is at rest.
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(host.calls.back().rfind("error", 0), 0u) << host.calls.back();
        EXPECT_TRUE(host.messages.empty());
        // No partial output is left in C Files.
        EXPECT_TRUE(treeOf(path("C Files")).empty());
    }

    // Without the failure the same drop succeeds, so the failed runs left nothing in the way.
    host.onProcessEvents = nullptr;
    dropPlain(path("a.bin"));
    EXPECT_EQ(ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); }),
              ops::RunResult::Ran);
    EXPECT_EQ(host.banners.size(), 1u);
    EXPECT_EQ(fileSize(path("C Files/a.zel5")), 33 + 135169);
}

// An operation that stops before its long work gives back only the code field: the cursor and
// the interrupt hint it never took are left alone.
TEST_F(OpsTest, AnEarlyStopOnlyMakesTheCodeFieldWritable)
{
    // A cancelled open dialog stops the cipher before any long work.
    host.openAnswers.push_back(std::nullopt);
    ops::cipherFileOperation(host, state);
    // The last call made is handing back the code field.
    EXPECT_EQ(host.calls.back(), "writable");
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "defaultCursor"), 1); // the key schedule
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "hideHint"), 0);
    expectAtRest();
}

// A source cut short while it is read must not end in "It is ready": the output is short.
TEST_F(OpsTest, ASourceThatShrinksWhileReadIsAnError)
{
    // 3 << 20 = 3145728 bytes.
    const std::size_t size = 3u << 20; // past the input buffer, so the cut is seen
    writeFile(path("big.bin"), randomBytes(size, 8));
    // The source is cut to nothing from inside the work.
    host.onProcessEvents = [&] { std::filesystem::resize_file(path("big.bin"), 0); };
    dropPlain(path("big.bin"));
    ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
    ASSERT_EQ(host.errors.size(), 1u);
    // The error names the source.
    EXPECT_EQ(host.errors[0].rfind(path("big.bin") + "|", 0), 0u) << host.errors[0];
    EXPECT_TRUE(host.banners.empty());
    expectAtRest();
    // The short output is not left behind, under its name or any other.
    EXPECT_TRUE(treeOf(path("C Files")).empty());

    host.onProcessEvents = nullptr;
    writeFile(path("big.bin"), randomBytes(size, 8));
    dropPlain(path("big.bin"));
    // format off, so the ciphered file is C Files/big.bin.
    host.currentTags.format = false;
    ops::cipherFileOperation(host, state);
    ASSERT_EQ(host.banners.size(), 1u);
    // This time the ciphered input is cut to 40 bytes during the decode.
    host.onProcessEvents = [&] { std::filesystem::resize_file(path("C Files/big.bin"), 40); };
    dropCtrl(path("C Files/big.bin"));
    ops::runOperation(host, state, [&] { ops::decodeFileOperation(host, state); });
    ASSERT_EQ(host.errors.size(), 2u);
    // The error names the ciphered input, and no second banner follows.
    EXPECT_EQ(host.errors[1].rfind(path("C Files/big.bin") + "|", 0), 0u) << host.errors[1];
    EXPECT_EQ(host.banners.size(), 1u);
    expectAtRest();
    EXPECT_TRUE(treeOf(path("C Files/D Files")).empty());
}

// A file that takes the output's name while the output is written is never replaced: one error
// naming the output, the newcomer untouched, nothing of the output left.
TEST_F(OpsTest, AnOutputNameTakenMeanwhileIsNotReplaced)
{
    const Bytes newcomer = randomBytes(50, 9);
    // Arms processEvents to write newcomer under output the first time it finds the name free;
    // output is copied into the lambda because the argument reference would dangle once this call
    // returns.
    const auto takeNameWhileWorking = [&](const std::string& output) {
        host.onProcessEvents = [&, output] {
            if (!exists(output))
                writeFile(output, newcomer);
        };
    };
    writeFile(path("big.bin"), randomBytes(300000, 4));
    // Made directly by the engine with the fixture's key and strength 5, as the source of the
    // decode half.
    writeFile(path("big.zel5"),
              cipherWithEngine(testKey(), 5, engine::Form::Byte, u"bin", randomBytes(300000, 5)));

    takeNameWhileWorking(path("C Files/big.zel5"));
    dropPlain(path("big.bin"));
    ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
    takeNameWhileWorking(path("D Files/big.bin"));
    dropCtrl(path("big.zel5"));
    ops::runOperation(host, state, [&] { ops::decodeFileOperation(host, state); });

    // The system's message for EEXIST; the local name hides the helper exists from here on.
    const std::string exists = std::strerror(EEXIST);
    EXPECT_EQ(host.errors, (std::vector<std::string>{path("C Files/big.zel5") + "|" + exists,
                                                     path("D Files/big.bin") + "|" + exists}));
    EXPECT_TRUE(host.banners.empty());
    expectAtRest();
    // The newcomer's bytes are still there, untouched.
    EXPECT_EQ(readFile(path("C Files/big.zel5")), newcomer);
    EXPECT_EQ(readFile(path("D Files/big.bin")), newcomer);
    EXPECT_EQ(treeOf(path("C Files")), std::vector<std::string>{"big.zel5"});
    EXPECT_EQ(treeOf(path("D Files")), std::vector<std::string>{"big.bin"});
}

TEST_F(OpsTest, OutputsHaveTheirModes)
{
    // umask 022 makes the modes predictable; the old mask is restored before the checks.
    const mode_t oldMask = umask(022);
    writeFile(path("s.bin"), Bytes{1, 2});
    dropPlain(path("s.bin"));
    ops::cipherFileOperation(host, state);
    dropCtrl(path("C Files/s.zel5"));
    ops::decodeFileOperation(host, state);
    umask(oldMask);
    struct stat st {};
    ASSERT_EQ(stat(path("C Files").c_str(), &st), 0);
    // The drop folder: 0700.
    EXPECT_EQ(st.st_mode & 0777u, 0700u);
    ASSERT_EQ(stat(path("C Files/s.zel5").c_str(), &st), 0);
    // The ciphered file: 0644 under umask 022.
    EXPECT_EQ(st.st_mode & 0777u, 0644u);
    ASSERT_EQ(stat(path("C Files/D Files/s.bin").c_str(), &st), 0);
    // The decoded file: 0600 under the same umask.
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
}

// ---- names --------------------------------------------------------------------------------

class NameRoundTrip : public OpsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NameRoundTrip, ComesBackUnderItsOwnName)
{
    const std::string name = GetParam();
    // Byte and letters forms in turn; each turns the name into a different output name.
    for (Out out : {Out::Byte, Out::Text}) {
        setTags(host, out);
        const std::string folder = out == Out::Byte ? "C Files" : "CT Files";
        const std::string back = out == Out::Byte ? "D Files" : "DT Files";
        writeFile(path(name), Bytes{9, 8, 7});
        dropPlain(path(name));
        ops::cipherFileOperation(host, state);
        // The ciphered name is read from the tree rather than worked out in the test.
        const auto made = treeOf(path(folder));
        ASSERT_EQ(made.size(), 1u);
        dropCtrl(path(folder + "/" + made[0]));
        ops::decodeFileOperation(host, state);
        // The decoded copy lands in D or DT Files under exactly the original name.
        EXPECT_EQ(readFile(path(folder + "/" + back + "/" + name)), (Bytes{9, 8, 7})) << made[0];
    }
    EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, NameRoundTrip,
                         ::testing::Values("отчёт.докс", "報告書.文書", "😀 party.🎉x", "Makefile",
                                           "a.properties", ".bashrc", "two.dots.tar"));

// A letters-form file named with 4 characters or fewer has an empty base name.
TEST_F(OpsTest, ShortLettersFormNames)
{
    host.currentTags.text = true;
    writeFile(path("report.docx"), Bytes{1});
    dropPlain(path("report.docx"));
    ops::cipherFileOperation(host, state);
    // r.tx has four characters, so nothing of its base is left and the decoded name is just the
    // stored .docx.
    std::filesystem::rename(path("CT Files/report.txt"), path("CT Files/r.tx"));
    dropCtrl(path("CT Files/r.tx"));
    ops::decodeFileOperation(host, state);
    EXPECT_EQ(readFile(path("CT Files/DT Files/.docx")), Bytes{1});

    // Nothing stored and nothing left of the name: a name of its own, never the folder itself.
    writeFile(path("Makefile"), Bytes{2});
    dropPlain(path("Makefile"));
    ops::cipherFileOperation(host, state);
    // Makefile stored no extension, and abc is shorter than four characters.
    std::filesystem::rename(path("CT Files/Makefile.txt"), path("CT Files/abc"));
    dropCtrl(path("CT Files/abc"));
    ops::decodeFileOperation(host, state);
    EXPECT_TRUE(host.messages.empty());
    // Both decodes share DT Files; the tree lists their outputs in order.
    EXPECT_EQ(treeOf(path("CT Files/DT Files")), (std::vector<std::string>{".docx", "_"}));
    EXPECT_EQ(readFile(path("CT Files/DT Files/_")), Bytes{2});
    expectAtRest();
}

} // namespace
} // namespace orv::test
