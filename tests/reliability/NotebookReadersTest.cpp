// Damaged notebook files, last-file records and settings files: one fault per case and the
// exact result the notebook gets from each reader.

#include "notebook/NotebookStorage.h"
#include "platform/posix/SystemError.h"
#include "tests/reliability/ReadOutcome.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace orv::test {
namespace {

using notebook::ReadStatus;
using Form = engine::Form;

// Strength at which every notebook file here is written, and read unless a case sets another
// readLevel; reading at Level + 1 is how "other_strength" gets WrongCode.
constexpr std::int32_t Level = 2;

// Writes `bytes` as the file `name` in `folder` and gives its path.
std::string writeIn(const TempFolder& folder, const std::string& name, const Bytes& bytes)
{
    // The stream truncates any earlier file of that name; a failed write is reported without
    // stopping the test, and the path is returned either way.
    const std::string p = folder.path(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << p;
    return p;
}

// Builds a notebook file in memory: writeNotebookData writes the text into the sink with the
// shared key and the strength pair for level, and the observer is thrown away.
Bytes notebookFile(std::u16string_view text, std::int32_t level = Level)
{
    VectorSink sink;
    CountingObserver observer;
    notebook::writeNotebookData(sink, reliabilityKey(), engine::strengthPair(level), text, observer);
    return sink.bytes;
}

// ---- notebook files -------------------------------------------------------------------------

struct NotebookCase {
    const char* name;
    // Builds the bytes of the file under test; a plain function pointer, so the table can mix
    // template instances and captureless lambdas.
    Bytes (*make)();
    ReadStatus status;
    const char16_t* text = u""; // when Opened
    // Strength used for reading; it differs from the writing strength only when a case wants a
    // wrong-code result.
    std::int32_t readLevel = Level;
};
void PrintTo(const NotebookCase& c, std::ostream* os)
{
    *os << c.name;
}

// The "abc" notebook cut at N bytes; the cases name the result by that length.
template <std::size_t N> Bytes abcCut()
{
    return cut(notebookFile(u"abc"), N);
}
// Flips the bits of Mask in byte At of the "abc" notebook; bytes 24 to 31 hold the kind tag and
// byte 7 lies in the marker, as the cases name them.
template <std::size_t At, std::uint8_t Mask> Bytes abcFlipped()
{
    Bytes b = notebookFile(u"abc");
    b[At] = static_cast<std::uint8_t>(b[At] ^ Mask);
    return b;
}
// Overwrites the stored extension length; 0, 8 and 255 all make the reader ignore the file.
template <std::uint8_t Length> Bytes abcLength()
{
    Bytes b = notebookFile(u"abc");
    b[engine::ByteHead.length] = Length;
    return b;
}
// A byte-form file of the file cipher with another stored extension, its data "ab" in UTF-16.
template <const char16_t* Extension> Bytes ciphered()
{
    // The data bytes are low byte first, so read as UTF-16 they are the two code units 'a' and
    // 'b'.
    return cipherFile(reliabilityKey(), Level, Form::Byte, Bytes{'a', 0, 'b', 0}, Extension);
}
// Namespace-scope arrays with static storage, so their addresses can be the template argument of
// ciphered.
constexpr char16_t Doc[] = u"doc";
constexpr char16_t Docx[] = u"docx";
constexpr char16_t Upper[] = u"TXT";
constexpr char16_t Txt[] = u"txt";
constexpr char16_t Tx[] = u"tx";

// Under 33 bytes a file is ignored. Of the stored extensions, "doc" gives NotText and "docx" and
// "tx" are ignored, while "TXT" opens like "txt", so the extension is matched without regard to
// case.
const NotebookCase NotebookCases[] = {
    {"length_0", abcCut<0>, ReadStatus::Ignored},
    {"length_1", abcCut<1>, ReadStatus::Ignored},
    {"length_32", abcCut<32>, ReadStatus::Ignored},
    // A head with no data at all: opens as an empty text, with no data loop over 0 bytes.
    {"length_33_valid_head", abcCut<33>, ReadStatus::Opened, u""},
    // One data byte: half a code unit, dropped.
    {"length_34_odd_byte", abcCut<34>, ReadStatus::Opened, u""},
    {"length_35_one_unit", [] { return notebookFile(u"x"); }, ReadStatus::Opened, u"x"},
    {"whole", [] { return notebookFile(u"abc"); }, ReadStatus::Opened, u"abc"},
    {"extension_length_0", abcLength<0>, ReadStatus::Ignored},
    {"extension_length_8", abcLength<8>, ReadStatus::Ignored},
    {"extension_length_255", abcLength<255>, ReadStatus::Ignored},
    {"kind_tag_0", abcFlipped<24, 0x01>, ReadStatus::NotCiphered},
    {"kind_tag_1", abcFlipped<25, 0x02>, ReadStatus::NotCiphered},
    {"kind_tag_2", abcFlipped<26, 0x04>, ReadStatus::NotCiphered},
    {"kind_tag_3", abcFlipped<27, 0x08>, ReadStatus::NotCiphered},
    {"kind_tag_4", abcFlipped<28, 0x10>, ReadStatus::NotCiphered},
    {"kind_tag_5", abcFlipped<29, 0x20>, ReadStatus::NotCiphered},
    {"kind_tag_6", abcFlipped<30, 0x40>, ReadStatus::NotCiphered},
    {"kind_tag_7", abcFlipped<31, 0x80>, ReadStatus::NotCiphered},
    {"marker_byte", abcFlipped<7, 0x04>, ReadStatus::WrongCode},
    {"other_strength", [] { return notebookFile(u"abc"); }, ReadStatus::WrongCode, u"", Level + 1},
    {"stored_doc", ciphered<Doc>, ReadStatus::NotText},
    {"stored_docx", ciphered<Docx>, ReadStatus::Ignored},
    {"stored_tx", ciphered<Tx>, ReadStatus::Ignored},
    {"stored_TXT", ciphered<Upper>, ReadStatus::Opened, u"ab"},
    {"stored_txt_by_file_cipher", ciphered<Txt>, ReadStatus::Opened, u"ab"},
};

class NotebookFault : public ::testing::TestWithParam<NotebookCase> {};

TEST_P(NotebookFault, GivesItsNamedStatus)
{
    const NotebookCase& c = GetParam();
    const Bytes file = c.make();
    VectorSource source(file);
    CountingObserver observer;
    // Reads from memory with the announced length equal to the real size, so a result must come
    // back.
    const std::optional<notebook::ReadResult> read =
        notebook::readNotebookData(source, static_cast<std::int64_t>(file.size()), reliabilityKey(),
                                   engine::strengthPair(c.readLevel), observer);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, c.status);
    // Only an opened file carries text; every other status must come with an empty one.
    EXPECT_EQ(read->text, std::u16string(c.status == ReadStatus::Opened ? c.text : u""));

    // The same bytes as a file on disk give the same result.
    const TempFolder dir{"orv-rel"};
    // The same reader is also run on a real file so both paths are held to one result; the
    // observer is reused.
    const std::string path = writeIn(dir, "n.zel5", file);
    const notebook::ReadResult fromFile =
        notebook::readNotebookFile(path, reliabilityKey(), engine::strengthPair(c.readLevel), observer);
    EXPECT_EQ(fromFile.status, read->status);
    EXPECT_EQ(fromFile.text, read->text);
}

INSTANTIATE_TEST_SUITE_P(Faults, NotebookFault, ::testing::ValuesIn(NotebookCases),
                         [](const ::testing::TestParamInfo<NotebookCase>& info) { return info.param.name; });

// A source that ends before the length it was announced with is not a complete file.
TEST(NotebookSource, ShorterThanAnnouncedIsNoResult)
{
    const Bytes file = notebookFile(u"abcdef");
    VectorSource source(file);
    CountingObserver observer;
    // One byte more announced than the source holds: the read gives no result at all rather than a
    // status.
    EXPECT_FALSE(notebook::readNotebookData(source, static_cast<std::int64_t>(file.size()) + 1,
                                            reliabilityKey(), engine::strengthPair(Level), observer)
                     .has_value());
}

// ---- the last-file record -------------------------------------------------------------------

struct RecordCase {
    const char* name;
    Bytes bytes;
    const char* path; // UTF-8
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

// Lays each code unit out low byte first, the order the last-file record is stored in.
Bytes units16(std::u16string_view text)
{
    Bytes b;
    for (const char16_t u : text) {
        b.push_back(static_cast<std::uint8_t>(u & 0xFF));
        b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return b;
}

// 1000 units of 'a' take exactly 2000 bytes; "/beyond" lies past them and must not appear in the
// path read.
Bytes longRecord()
{
    Bytes b = units16(std::u16string(1000, u'a'));
    const Bytes tail = units16(u"/beyond");
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// A trailing odd byte is dropped; a lone high surrogate 0xD800 becomes U+FFFD, bytes EF BF BD; the
// unit 0xDCFF comes back as the single raw byte 0xFF. A null path stands for the 1000 'a' expected
// from longRecord.
const RecordCase RecordCases[] = {
    {"empty", {}, ""},
    {"one_byte", {'/'}, ""},
    {"odd_byte_dropped", {'/', 0, 'a', 0, 'b'}, "/a"},
    {"cyrillic", units16(u"/h/\u043a\u043d.zel5"), "/h/\u043a\u043d.zel5"},
    {"lone_high_surrogate",
     {'/', 0, 0x00, 0xD8, 'a', 0},
     "/\xEF\xBF\xBD"
     "a"},
    {"escaped_byte_unit", {'/', 0, 0xFF, 0xDC}, "/\xFF"},
    {"read_stops_at_2000_bytes", longRecord(), nullptr},
};

class RecordFault : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordFault, GivesThePathItHolds)
{
    const RecordCase& c = GetParam();
    const TempFolder dir{"orv-rel"};
    // The record file lives in the folder, and the reader is given only the folder.
    writeIn(dir, "Notebook2.ini", c.bytes);
    const std::optional<std::string> path = notebook::readLastFileRecord(dir.path());
    ASSERT_TRUE(path.has_value());
    // A null expected path means the read stopped at 2000 bytes: 1000 'a', nothing of "/beyond".
    EXPECT_EQ(*path, c.path != nullptr ? std::string(c.path) : std::string(1000, 'a'));
}

INSTANTIATE_TEST_SUITE_P(Records, RecordFault, ::testing::ValuesIn(RecordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(RecordMissing, GivesNothing)
{
    const TempFolder dir{"orv-rel"};
    // No record file gives no value, whereas an empty record file gives an empty path.
    EXPECT_FALSE(notebook::readLastFileRecord(dir.path()).has_value());
}

// ---- the settings file ----------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    bool file; // false: there is no settings file
    // A string_view, so the "binary" text, built with the sv suffix, keeps its embedded NUL and
    // the bytes after it.
    std::string_view text;
    notebook::NotebookSettings::Values expected;
    // The maximized value passed to read; it is kept when ab10 is missing or not a number.
    std::int32_t savedMaximized = 0;
};
void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Default values except maximized, which follows the saved value a case passes in.
notebook::NotebookSettings::Values defaults(std::int32_t maximized = 0)
{
    notebook::NotebookSettings::Values v;
    v.maximized = maximized;
    return v;
}
// Defaults with only the fields the lambda changes, so each case states just what its text sets.
template <typename F> notebook::NotebookSettings::Values with(F change, std::int32_t maximized = 0)
{
    notebook::NotebookSettings::Values v = defaults(maximized);
    change(v);
    return v;
}
using V = notebook::NotebookSettings::Values;
using namespace std::string_view_literals;

// Keys map ab1 font size, ab2 font colour, ab3 face name, ab4 style, ab5 background, ab6 carry,
// ab7 width, ab8 height, ab10 maximized. Numbers outside the int32 range, or not wholly numeric,
// keep their default; a leading '+' is accepted; section and key names match in any case; the
// first of repeated keys wins; keys outside a well-formed [fon1] are ignored.
const SettingsCase SettingsCases[] = {
    {"no_file", false, {}, defaults()},
    {"no_file_maximized_kept", false, {}, defaults(1), 1},
    {"empty_file", true, "", defaults()},
    {"only_size", true, "[fon1]\nab7=700\nab8=500\n", with([](V& v) {
         v.width = 700;
         v.height = 500;
     })},
    {"missing_ab10_keeps_saved", true, "[fon1]\nab1=9\n",
     with(
         [](V& v) {
             v.fontSize = 9;
             v.maximized = 1;
         },
         1),
     1},
    {"negative", true, "[fon1]\nab1=-12\nab7=-5\nab5=-1\n", with([](V& v) {
         v.fontSize = -12;
         v.width = -5;
         v.background = -1;
     })},
    {"limits", true, "[fon1]\nab7=2147483647\nab8=-2147483648\nab2=+7\n", with([](V& v) {
         v.width = 2147483647;
         // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
         v.height = -2147483647 - 1;
         v.fontColor = 7;
     })},
    {"huge", true, "[fon1]\nab7=2147483648\nab8=-2147483649\nab1=99999999999999999999999\n", defaults()},
    {"non_numeric", true, "[fon1]\nab1=12px\nab2=0x10\nab4=bold\nab5=1e3\nab6=\nab7=--1\nab8=+\nab10=one\n",
     defaults(1), 1},
    {"face_name", true, "[fon1]\nab3=  DejaVu Sans  \n", with([](V& v) { v.faceName = "DejaVu Sans"; })},
    {"windows_lines_and_mark", true, "\xEF\xBB\xBF[FON1]\r\nAB6=1\r\nab3=Serif\r\n", with([](V& v) {
         v.carry = 1;
         v.faceName = "Serif";
     })},
    {"first_of_repeated_keys", true, "[fon1]\nab4=3\nab4=9\n", with([](V& v) { v.styleCode = 3; })},
    {"keys_outside_the_section", true, "ab1=5\n[other]\nab7=1\n[fon1\nab8=2\n", defaults()},
    {"binary", true, "\x01\x02[fon1]\x00\nab1=\xFF\n"sv, defaults()},
};

class SettingsFault : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFault, GivesTheValueOrItsDefault)
{
    const SettingsCase& c = GetParam();
    const TempFolder dir{"orv-rel"};
    // With no file written, exists must report false and every value must come from the defaults.
    if (c.file)
        writeIn(dir, "Notebook.ini", Bytes(c.text.begin(), c.text.end()));
    const notebook::NotebookSettings settings(dir.path());
    EXPECT_EQ(settings.exists(), c.file);
    const V v = settings.read(c.savedMaximized);
    // Each field is compared on its own, so a failure names the field that differs.
    EXPECT_EQ(v.fontSize, c.expected.fontSize);
    EXPECT_EQ(v.fontColor, c.expected.fontColor);
    EXPECT_EQ(v.faceName, c.expected.faceName);
    EXPECT_EQ(v.styleCode, c.expected.styleCode);
    EXPECT_EQ(v.background, c.expected.background);
    EXPECT_EQ(v.carry, c.expected.carry);
    EXPECT_EQ(v.width, c.expected.width);
    EXPECT_EQ(v.height, c.expected.height);
    EXPECT_EQ(v.maximized, c.expected.maximized);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFault, ::testing::ValuesIn(SettingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

} // namespace
} // namespace orv::test
