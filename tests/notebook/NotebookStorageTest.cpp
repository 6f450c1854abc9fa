// The notebook's storage: saving and opening ciphered notebook files with the main window's
// host, agreement with the main window's file cipher, the last-file record and the settings.

#include "notebook/NotebookStorage.h"

#include "engine/CipherFormat.h"
#include "engine/KeySchedule.h"
#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "platform/posix/IniFile.h"
#include "sealed/Sealed.h"
#include "tests/engine/MemoryStreams.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orv::notebook {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes utf16le(std::u16string_view text)
{
    Bytes bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// A text of n code units that is not a repetition of one unit, so chunk order matters.
std::u16string generatedText(std::size_t n)
{
    std::u16string text;
    for (std::size_t i = 0; i < n; ++i)
        text.push_back(static_cast<char16_t>(0x0400 + (i * 7919) % 0x0300));
    return text;
}

using test::VectorSink;

class NotebookStorageTest : public ::testing::Test {
protected:
    NotebookStorageTest()
    {
        state.StartDir = scratch.path("start/");
        std::filesystem::create_directory(scratch.path("start"));
        host.code = u"Пароль 密码 🔑";
        host.currentTags.strengthLevel = 5;
    }
    std::string path(const std::string& name) const { return scratch.path(name); }

    CommandEnd saveAs(std::u16string_view text, const std::string& chosen)
    {
        return saveText(host, state, text, std::nullopt,
                        [chosen] { return std::optional<std::string>(chosen); });
    }
    OpenEnd open(const std::string& file)
    {
        return openText(host, state, file, [] {
            ADD_FAILURE() << "no dialog expected";
            return std::optional<std::string>();
        });
    }
    const engine::KeyStream& key()
    {
        EXPECT_TRUE(ops::ensureKeyStream(host, state));
        return state.key;
    }

    const test::TempFolder scratch{"orv-notebook"};
    ops::SharedState state;
    test::FakeHost host{state};
};

// ---- save and open ------------------------------------------------------------------------

class RoundTrip : public NotebookStorageTest, public ::testing::WithParamInterface<std::u16string> {};

TEST_P(RoundTrip, OpensWhatWasSavedAndRecordsTheFile)
{
    const std::u16string text = GetParam();
    state.SaveAnswer = ops::SaveAnswerValue::Yes;
    ASSERT_EQ(saveAs(text, path("notes")), CommandEnd::Done);
    EXPECT_EQ(state.SaveAnswer, ops::SaveAnswerValue::None);
    EXPECT_EQ(readLastFileRecord(state.StartDir), path("notes.zel5"));
    EXPECT_EQ(std::filesystem::file_size(path("notes.zel5")), 33 + 2 * text.size());

    const OpenEnd opened = open(path("notes.zel5"));
    ASSERT_EQ(opened.end, CommandEnd::Done);
    EXPECT_EQ(opened.text, text);
    EXPECT_EQ(opened.path, path("notes.zel5"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(state.Busy);
    EXPECT_FALSE(host.waitCursor);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrip,
    ::testing::Values(std::u16string(u"Привет, мир!\r\nВторая строка"),
                      std::u16string(u"日本語のテキスト 中文 한국어"),
                      std::u16string(u"emoji 😀👍🏽 and a lone surrogate \xD800 x"),
                      std::u16string(u" ")));

struct SizeCase {
    std::size_t units;
    std::uintmax_t fileSize;
    int fullChunks; // window events are let through after each
};

class Sizes : public NotebookStorageTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Sizes, FileSizeAndChunksFollowTheTextLength)
{
    const std::u16string text = generatedText(GetParam().units);
    ASSERT_EQ(saveAs(text, path("sized")), CommandEnd::Done);
    EXPECT_EQ(std::filesystem::file_size(path("sized.zel5")), GetParam().fileSize);
    EXPECT_EQ(host.pumps, GetParam().fullChunks);

    host.pumps = 0;
    const OpenEnd opened = open(path("sized.zel5"));
    ASSERT_EQ(opened.end, CommandEnd::Done);
    EXPECT_EQ(opened.text, text);
    EXPECT_EQ(host.pumps, GetParam().fullChunks);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Sizes,
                         ::testing::Values(SizeCase{1, 35, 0}, SizeCase{6144, 12321, 0},
                                           SizeCase{6145, 12323, 1}, SizeCase{20000, 40033, 3}));

TEST_F(NotebookStorageTest, WrongStrengthOrCodeIsToldAndNothingIsOpened)
{
    host.currentTags.strengthLevel = 3;
    ASSERT_EQ(saveAs(u"secret", path("s")), CommandEnd::Done);

    host.currentTags.strengthLevel = 2;
    EXPECT_EQ(open(path("s.zel5")).end, CommandEnd::Stopped);

    host.currentTags.strengthLevel = 3;
    host.code = u"another code";
    host.modified = true;
    EXPECT_EQ(open(path("s.zel5")).end, CommandEnd::Stopped);
    EXPECT_EQ(host.messages, (std::vector<std::string>{WrongCodeMessage, WrongCodeMessage}));
}

TEST_F(NotebookStorageTest, SaveAsAlwaysAppendsTheSuffixAndNeverReplaces)
{
    ASSERT_EQ(saveAs(u"first", path("notes.zel5")), CommandEnd::Done);
    EXPECT_TRUE(std::filesystem::exists(path("notes.zel5.zel5")));
    EXPECT_FALSE(std::filesystem::exists(path("notes.zel5")));

    const Bytes before = readBytes(path("notes.zel5.zel5"));
    state.SaveAnswer = ops::SaveAnswerValue::Yes;
    EXPECT_EQ(saveAs(u"second", path("notes.zel5")), CommandEnd::Stopped);
    EXPECT_EQ(host.messages, std::vector<std::string>{NameExistsMessage});
    EXPECT_EQ(readBytes(path("notes.zel5.zel5")), before);
    EXPECT_EQ(state.SaveAnswer, ops::SaveAnswerValue::Yes);

    struct stat info {};
    ASSERT_EQ(stat(path("notes.zel5.zel5").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NotebookStorageTest, SaveReplacesTheCurrentFileAndMovesTheRecord)
{
    ASSERT_EQ(saveAs(u"old text", path("a")), CommandEnd::Done);
    ASSERT_EQ(saveAs(u"other", path("b")), CommandEnd::Done);
    EXPECT_EQ(readLastFileRecord(state.StartDir), path("b.zel5"));

    const std::u16string newText = u"new, longer text than before";
    ASSERT_EQ(saveText(host, state, newText, path("a.zel5"),
                       [] {
                           ADD_FAILURE() << "Save to the current file asks nothing";
                           return std::optional<std::string>();
                       }),
              CommandEnd::Done);
    EXPECT_EQ(readLastFileRecord(state.StartDir), path("a.zel5"));
    EXPECT_EQ(open(path("a.zel5")).text, newText);
    // Nothing but the two files and their record is left behind (no temporary files).
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.zel5", "b.zel5", "start"}));
}

TEST_F(NotebookStorageTest, ASealedNotebookOpensBackAndStaysSealedWhenSavedWithTheTagClear)
{
    host.currentTags.sealed = true;
    const std::u16string text = u"first line\r\nвторая строка 第二";
    ASSERT_EQ(saveAs(text, path("diary")), CommandEnd::Done);
    const Bytes stored = readBytes(path("diary.age"));
    ASSERT_GT(stored.size(), 21u);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 21), "age-encryption.org/v1");
    EXPECT_EQ(open(path("diary.age")).text, text);

    // Save keeps the format of the open file, whatever the tag says now.
    host.currentTags.sealed = false;
    const std::u16string newer = u"rewritten";
    ASSERT_EQ(saveText(host, state, newer, path("diary.age"), [] { return std::optional<std::string>(); }),
              CommandEnd::Done);
    const Bytes restored = readBytes(path("diary.age"));
    EXPECT_EQ(std::string(restored.begin(), restored.begin() + 21), "age-encryption.org/v1");
    EXPECT_EQ(open(path("diary.age")).text, newer);

    // Another code is told as for the own format, and opens nothing.
    host.code = u"another code";
    host.modified = true;
    const OpenEnd other = open(path("diary.age"));
    EXPECT_EQ(other.end, CommandEnd::Stopped);
    EXPECT_EQ(host.messages, std::vector<std::string>{WrongCodeMessage});
}

enum class Command { SaveNew, SaveOver, Open };
enum class FileFormat { Own, Sealed };

struct KeyWorkCase {
    const char* name;
    bool sealedTag;
    Command command;
    FileFormat format; // of the file saved over or opened, or written by a new save
    bool keyStreamBuilt;
};

class KeyWork : public NotebookStorageTest, public ::testing::WithParamInterface<KeyWorkCase> {};

// The own format's key stream is built only where a file of the own format is written or read:
// with "Sealed" set a sealed save and the open of a sealed file look at the code alone, and the
// open of an own-format file builds the key stream once it has recognised the file. With "Sealed"
// clear it is built first, as always. Whatever the order, the wait cursor shows while the file is
// written or read (every pump sees it) and nothing is said.
TEST_P(KeyWork, TheOwnKeyStreamIsBuiltOnlyForAFileOfTheOwnFormat)
{
    const KeyWorkCase& c = GetParam();
    const std::u16string text = generatedText(7000); // one full chunk, so the work pumps at least once
    const bool sealedFile = c.format == FileFormat::Sealed;
    const std::string file = path(sealedFile ? "notes.age" : "notes.zel5");
    const engine::KeyStream& before = key(); // the key stream of the code as it was
    if (c.command != Command::SaveNew) {
        engine::ChunkObserver quiet;
        if (sealedFile)
            saveSealedNotebookFile(file, false, *sealed::SealingKey::make(engine::utf16ToUtf8(host.code), 10),
                                   text);
        else
            saveNotebookFile(file, false, before, engine::strengthPair(host.currentTags.strengthLevel), text,
                             quiet);
    }
    // The code typed again: the key stream there is belongs to the code before.
    host.modified = true;
    host.currentTags.sealed = c.sealedTag;
    std::vector<bool> waitCursorAtPumps;
    host.onProcessEvents = [&] { waitCursorAtPumps.push_back(host.waitCursor); };

    switch (c.command) {
    case Command::SaveNew:
        ASSERT_EQ(saveAs(text, path("notes")), CommandEnd::Done);
        break;
    case Command::SaveOver:
        ASSERT_EQ(saveText(host, state, text, file, [] { return std::optional<std::string>(); }),
                  CommandEnd::Done);
        break;
    case Command::Open: {
        const OpenEnd opened = open(file);
        ASSERT_EQ(opened.end, CommandEnd::Done);
        EXPECT_EQ(opened.text, text);
        break;
    }
    }
    EXPECT_EQ(state.key.empty(), !c.keyStreamBuilt);
    EXPECT_FALSE(host.modified);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_FALSE(waitCursorAtPumps.empty());
    EXPECT_EQ(std::count(waitCursorAtPumps.begin(), waitCursorAtPumps.end(), false), 0);
    EXPECT_FALSE(host.waitCursor);
    // The file is of the format the row names: a save wrote it so.
    const Bytes stored = readBytes(file);
    if (sealedFile) {
        const std::string start = "age-encryption.org/v1\n";
        ASSERT_GT(stored.size(), start.size());
        EXPECT_EQ(std::string(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(start.size())),
                  start);
    } else {
        EXPECT_EQ(stored.size(), 33 + 2 * text.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyWork,
    ::testing::Values(
        KeyWorkCase{"SealedTagNewSealedFile", true, Command::SaveNew, FileFormat::Sealed, false},
        KeyWorkCase{"SealedTagSaveOverASealedFile", true, Command::SaveOver, FileFormat::Sealed, false},
        KeyWorkCase{"SealedTagSaveOverAnOwnFile", true, Command::SaveOver, FileFormat::Own, true},
        KeyWorkCase{"SealedTagOpenASealedFile", true, Command::Open, FileFormat::Sealed, false},
        KeyWorkCase{"SealedTagOpenAnOwnFile", true, Command::Open, FileFormat::Own, true},
        KeyWorkCase{"ClearTagNewOwnFile", false, Command::SaveNew, FileFormat::Own, true},
        KeyWorkCase{"ClearTagSaveOverASealedFile", false, Command::SaveOver, FileFormat::Sealed, true},
        KeyWorkCase{"ClearTagOpenASealedFile", false, Command::Open, FileFormat::Sealed, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotebookStorageTest, StopsQuietlyOrWithTheCodeMessageBeforeAnyDialog)
{
    int asked = 0;
    const auto ask = [&] {
        ++asked;
        return std::optional<std::string>(path("x"));
    };
    // An empty text: nothing, no dialog (after the key check).
    EXPECT_EQ(saveText(host, state, u"", std::nullopt, ask), CommandEnd::Stopped);
    // A cancelled dialog.
    EXPECT_EQ(saveText(host, state, u"t", std::nullopt, [] { return std::optional<std::string>(); }),
              CommandEnd::Stopped);
    EXPECT_EQ(openText(host, state, std::nullopt, [] { return std::optional<std::string>(); }).end,
              CommandEnd::Stopped);
    // A missing file to open.
    EXPECT_EQ(open(path("missing.zel5")).end, CommandEnd::Stopped);
    EXPECT_TRUE(host.messages.empty());

    // An empty code: its message, and neither the dialog nor a file.
    host.code = u"  \r\n ";
    host.modified = true;
    EXPECT_EQ(saveText(host, state, u"t", std::nullopt, ask), CommandEnd::Stopped);
    EXPECT_EQ(openText(host, state, std::nullopt, ask).end, CommandEnd::Stopped);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"There is no code", "There is no code"}));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(std::filesystem::exists(path("x.zel5")));
    EXPECT_FALSE(std::filesystem::exists(lastFileRecordPath(state.StartDir)));
}

TEST_F(NotebookStorageTest, RefusedWhileAnotherOperationRuns)
{
    state.Busy = true;
    EXPECT_EQ(saveAs(u"text", path("busy")), CommandEnd::Refused);
    EXPECT_EQ(open(path("busy.zel5")).end, CommandEnd::Refused);
    EXPECT_FALSE(std::filesystem::exists(path("busy.zel5")));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(state.Busy);
}

TEST_F(NotebookStorageTest, BusyWhileSavingSoTheMainWindowRefusesMeanwhile)
{
    std::vector<bool> busySeen;
    host.onProcessEvents = [&] { busySeen.push_back(state.Busy); };
    ASSERT_EQ(saveAs(generatedText(7000), path("long")), CommandEnd::Done);
    EXPECT_EQ(busySeen, std::vector<bool>{true});
    EXPECT_FALSE(state.Busy);
}

TEST_F(NotebookStorageTest, SystemFailureShowsOneErrorBoxAndKeepsTheAnswer)
{
    state.SaveAnswer = ops::SaveAnswerValue::Yes;
    EXPECT_EQ(saveAs(u"text", path("no such folder/notes")), CommandEnd::Stopped);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("no such folder"), std::string::npos);
    EXPECT_EQ(state.SaveAnswer, ops::SaveAnswerValue::Yes);
    EXPECT_FALSE(host.waitCursor);
    EXPECT_FALSE(state.Busy);

    // A folder in place of the file to open is no file: nothing happens.
    std::filesystem::create_directory(path("folder.zel5"));
    EXPECT_EQ(open(path("folder.zel5")).end, CommandEnd::Stopped);
    EXPECT_EQ(host.errors.size(), 1u);
}

// ---- files that are not notebook files ---------------------------------------------------

struct CraftedCase {
    const char* name;
    std::function<Bytes(const Bytes& valid)> make;
    ReadStatus status;
};

class Crafted : public NotebookStorageTest, public ::testing::WithParamInterface<CraftedCase> {};

TEST_P(Crafted, OpeningTellsWhatTheFileIs)
{
    VectorSink sink;
    engine::ChunkObserver observer;
    const engine::StrengthPair pair = engine::strengthPair(5);
    writeNotebookData(sink, key(), pair, u"Hello", observer);
    writeBytes(path("crafted.zel5"), GetParam().make(sink.bytes));

    const ReadResult result = readNotebookFile(path("crafted.zel5"), state.key, pair, observer);
    EXPECT_EQ(result.status, GetParam().status);
    if (result.status != ReadStatus::Opened) {
        EXPECT_TRUE(result.text.empty());
    }
}

Bytes truncated(const Bytes& b, std::size_t n)
{
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Crafted,
    ::testing::Values(CraftedCase{"Empty", [](const Bytes&) { return Bytes(); }, ReadStatus::Ignored},
                      CraftedCase{"NoLengthByte", [](const Bytes& b) { return truncated(b, 32); },
                                  ReadStatus::Ignored},
                      CraftedCase{"LengthNotThree",
                                  [](const Bytes& b) {
                                      Bytes c = b;
                                      c[32] = 4;
                                      return c;
                                  },
                                  ReadStatus::Ignored},
                      CraftedCase{"NoKindTag",
                                  [](const Bytes& b) {
                                      Bytes c = b;
                                      c[27] ^= 1;
                                      return c;
                                  },
                                  ReadStatus::NotCiphered},
                      CraftedCase{"MarkerDamaged",
                                  [](const Bytes& b) {
                                      Bytes c = b;
                                      c[3] ^= 0x10;
                                      return c;
                                  },
                                  ReadStatus::WrongCode},
                      CraftedCase{"HeadOnlyOpensEmpty", [](const Bytes& b) { return truncated(b, 33); },
                                  ReadStatus::Opened},
                      CraftedCase{"DataDamagedStillOpens",
                                  [](const Bytes& b) {
                                      Bytes c = b;
                                      c[35] ^= 0xFF;
                                      return c;
                                  },
                                  ReadStatus::Opened}),
    [](const ::testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.name); });

TEST_F(NotebookStorageTest, AnOddLastByteIsDropped)
{
    // A ".txt" file of five bytes ciphered by the main window gives two code units.
    writeBytes(path("odd.txt"), Bytes{'A', 0, 'B', 0, 'C'});
    state.DroppedPath = path("odd.txt");
    state.DropPending = state.DropPlain = true;
    ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
    const OpenEnd opened = open(path("C Files/odd.zel5"));
    ASSERT_EQ(opened.end, CommandEnd::Done);
    EXPECT_EQ(opened.text, u"AB");
}

// ---- agreement with the main window's file cipher ----------------------------------------

TEST_F(NotebookStorageTest, NotebookFileIsWhatTheFileCipherMakesOfATxtSource)
{
    const std::u16string text = u"Line one\r\nСтрока два 😀\r\n" + generatedText(7000);
    writeBytes(path("notes.txt"), utf16le(text));
    state.DroppedPath = path("notes.txt");
    state.DropPending = state.DropPlain = true;
    ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
    const Bytes byFileCipher = readBytes(path("C Files/notes.zel5"));
    ASSERT_FALSE(byFileCipher.empty()) << "the file cipher wrote nothing";

    ASSERT_EQ(saveAs(text, path("notebook")), CommandEnd::Done);
    EXPECT_EQ(readBytes(path("notebook.zel5")), byFileCipher);

    const OpenEnd opened = open(path("C Files/notes.zel5"));
    ASSERT_EQ(opened.end, CommandEnd::Done);
    EXPECT_EQ(opened.text, text);

    // And the main window's decode turns the notebook file back into a ".txt" of those bytes.
    state.DroppedPath = path("notebook.zel5");
    state.DropPending = state.DropCtrl = true;
    state.DropPlain = false;
    ops::runOperation(host, state, [&] { ops::decodeFileOperation(host, state); });
    EXPECT_EQ(readBytes(path("D Files/notebook.txt")), utf16le(text));
}

struct ForeignCase {
    const char* sourceName;
    ReadStatus status;
};

class Foreign : public NotebookStorageTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(Foreign, FilesCipheredFromOtherSourcesByTheMainWindow)
{
    const std::u16string text = u"text";
    writeBytes(path(GetParam().sourceName), utf16le(text));
    state.DroppedPath = path(GetParam().sourceName);
    state.DropPending = state.DropPlain = true;
    ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
    const std::string ciphered = path("C Files/notes.zel5");
    ASSERT_TRUE(std::filesystem::exists(ciphered));
    host.messages.clear();

    const OpenEnd opened = open(ciphered);
    if (GetParam().status == ReadStatus::Opened) {
        EXPECT_EQ(opened.end, CommandEnd::Done);
        EXPECT_EQ(opened.text, text);
        EXPECT_TRUE(host.messages.empty());
    } else {
        EXPECT_EQ(opened.end, CommandEnd::Stopped);
        if (GetParam().status == ReadStatus::NotText)
            EXPECT_EQ(host.messages, std::vector<std::string>{NotTextMessage});
        else
            EXPECT_TRUE(host.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Foreign,
                         ::testing::Values(ForeignCase{"notes.TXT", ReadStatus::Opened},
                                           ForeignCase{"notes.Txt", ReadStatus::Opened},
                                           ForeignCase{"notes.doc", ReadStatus::NotText},
                                           ForeignCase{"notes.tx1", ReadStatus::NotText},
                                           ForeignCase{"notes.docx", ReadStatus::Ignored},
                                           ForeignCase{"notes.tx", ReadStatus::Ignored}));

TEST_F(NotebookStorageTest, NotCipheredFileIsTold)
{
    Bytes plain(100, 0);
    plain[32] = 3;
    writeBytes(path("plain.zel5"), plain);
    EXPECT_EQ(open(path("plain.zel5")).end, CommandEnd::Stopped);
    EXPECT_EQ(host.messages, std::vector<std::string>{NotCipheredMessage});
}

// ---- text of the text area ----------------------------------------------------------------

TEST(NotebookText, LineBreaksBetweenAreaAndStoredText)
{
    EXPECT_EQ(toStoredText(u"a\nb\n\nc"), u"a\r\nb\r\n\r\nc");
    EXPECT_EQ(fromStoredText(u"a\r\nb\r\n\r\nc"), u"a\nb\n\nc");
    // A lone CR stays as it is; a stored text survives the trip through the area.
    EXPECT_EQ(fromStoredText(u"a\rb\r"), u"a\rb\r");
    const std::u16string stored = u"x\r\n😀\r\ny";
    EXPECT_EQ(toStoredText(fromStoredText(stored)), stored);
}

// ---- last-file record ---------------------------------------------------------------------

TEST_F(NotebookStorageTest, LastFileRecordIsTheBarePathInUtf16)
{
    EXPECT_EQ(readLastFileRecord(state.StartDir), std::nullopt);
    EXPECT_EQ(lastFileRecordPath(state.StartDir), path("start/Notebook2.ini"));

    const std::string cyrillic = path("Заметки/файл.zel5");
    writeLastFileRecord(state.StartDir, cyrillic);
    EXPECT_EQ(readBytes(lastFileRecordPath(state.StartDir)), utf16le(engine::utf8ToUtf16(cyrillic)));
    EXPECT_EQ(readLastFileRecord(state.StartDir), cyrillic);

    // A name that is not valid UTF-8 comes back byte for byte.
    const std::string raw = path("bad\xff\xfe name.zel5");
    writeLastFileRecord(state.StartDir, raw);
    EXPECT_EQ(readLastFileRecord(state.StartDir), raw);

    // Only the first 2000 bytes are read; an odd last byte is dropped.
    Bytes big = utf16le(std::u16string(1500, u'z'));
    writeBytes(lastFileRecordPath(state.StartDir), big);
    EXPECT_EQ(readLastFileRecord(state.StartDir), std::string(1000, 'z'));
    writeBytes(lastFileRecordPath(state.StartDir), Bytes{'/', 0, 'a', 0, 'b'});
    EXPECT_EQ(readLastFileRecord(state.StartDir), "/a");
}

// ---- display settings ---------------------------------------------------------------------

TEST(NotebookStyleCode, EveryStyleHasOneCodeBothWays)
{
    std::vector<bool> used(17, false);
    for (int bits = 0; bits < 16; ++bits) {
        const FontStyle style{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        const std::int32_t code = styleCode(style);
        ASSERT_GE(code, 1);
        ASSERT_LE(code, 16);
        EXPECT_FALSE(used[static_cast<std::size_t>(code)]) << code;
        used[static_cast<std::size_t>(code)] = true;
        EXPECT_EQ(styleFromCode(code), style);
    }
    EXPECT_EQ(styleCode({}), 1);
    EXPECT_EQ(styleCode({true, false, false, true}), 9);
    EXPECT_EQ(styleCode({true, true, true, true}), 6);
    EXPECT_EQ(styleCode({false, true, true, false}), 15);
    EXPECT_EQ(styleFromCode(0), std::nullopt);
    EXPECT_EQ(styleFromCode(17), std::nullopt);
    EXPECT_EQ(styleFromCode(-1), std::nullopt);
}

TEST(NotebookColor, StoredValueHasRedInTheLowByte)
{
    EXPECT_EQ(colorValue(255, 255, 255), WhiteColor);
    EXPECT_EQ(colorValue(0x12, 0x34, 0x56), 0x563412);
    const Rgb rgb = rgbOf(0x563412);
    EXPECT_EQ(rgb.red, 0x12);
    EXPECT_EQ(rgb.green, 0x34);
    EXPECT_EQ(rgb.blue, 0x56);
}

TEST_F(NotebookStorageTest, SettingsFileAfterFontAndOtherWrites)
{
    NotebookSettings settings(state.StartDir);
    EXPECT_EQ(settings.path(), path("start/Notebook.ini"));
    EXPECT_FALSE(settings.exists());

    settings.writeFont(12, colorValue(255, 0, 0), styleCode({}), "DejaVu Sans");
    EXPECT_TRUE(settings.exists());
    EXPECT_EQ(readText(settings.path()), "[fon1]\nab1=12\nab2=255\nab4=1\nab3=DejaVu Sans\n");

    settings.writeFont(9, 0, styleCode({true, false, false, true}), "Serif");
    settings.writeBackground(colorValue(0, 255, 255));
    settings.writeCarry(1);
    settings.writeSize(700, 450);
    settings.writeMaximized(1);
    EXPECT_EQ(readText(settings.path()),
              "[fon1]\nab1=9\nab2=0\nab4=9\nab3=Serif\nab5=16776960\nab6=1\nab7=700\nab8=450\nab10=1\n");

    const NotebookSettings::Values v = settings.read(0);
    EXPECT_EQ(v.fontSize, 9);
    EXPECT_TRUE(v.fontSizeStored);
    EXPECT_EQ(v.fontColor, 0);
    EXPECT_EQ(v.faceName, "Serif");
    EXPECT_EQ(v.styleCode, 9);
    EXPECT_EQ(v.background, 16776960);
    EXPECT_EQ(v.carry, 1);
    EXPECT_EQ(v.width, 700);
    EXPECT_EQ(v.height, 450);
    EXPECT_EQ(v.maximized, 1);
}

TEST_F(NotebookStorageTest, SettingsFallBackToDefaultsOnMissingOrGarbageValues)
{
    const NotebookSettings settings(state.StartDir);
    writeText(settings.path(), "[fon1]\nab1=big\nab2=\nab4=1.5\nab5=0x00FF\nab6=7\nab7=99999999999\nab8=400\n"
                               "ab9=5\n[other]\nab10=1\n");
    for (const std::int32_t savedMaximized : {0, 1}) {
        const NotebookSettings::Values v = settings.read(savedMaximized);
        EXPECT_EQ(v.fontSize, 0);
        EXPECT_EQ(v.fontColor, 0);
        EXPECT_EQ(v.faceName, "");
        EXPECT_EQ(v.styleCode, 0);
        EXPECT_EQ(v.background, WhiteColor);
        EXPECT_EQ(v.carry, 7); // read as it is: the window ignores values other than 0 and 1
        EXPECT_EQ(v.width, DefaultWidth);
        EXPECT_EQ(v.height, 400);
        EXPECT_EQ(v.maximized, savedMaximized);
        EXPECT_TRUE(v.fontSizeStored); // there, though unreadable: the system's default size
    }
}

// A file without a size says so, and the size alone can be added.
TEST_F(NotebookStorageTest, SettingsWithoutAFontSize)
{
    NotebookSettings settings(state.StartDir);
    settings.writeSize(700, 450);
    EXPECT_FALSE(settings.read(0).fontSizeStored);
    settings.writeFontSize(12);
    EXPECT_EQ(readText(settings.path()), "[fon1]\nab7=700\nab8=450\nab1=12\n");
    const NotebookSettings::Values v = settings.read(0);
    EXPECT_TRUE(v.fontSizeStored);
    EXPECT_EQ(v.fontSize, 12);
}

} // namespace
} // namespace orv::notebook
