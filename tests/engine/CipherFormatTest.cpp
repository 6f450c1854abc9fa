// Ciphered files in their three forms: sizes, round trips over the chunk boundaries, the head's
// fields, the text readers' tolerance, interruption, and the naming rules.

#include "MemoryStreams.h"

#include "engine/CipherFormat.h"
#include "engine/Constants.h"

#include <gtest/gtest.h>

#include <random>

using namespace orv::engine;
using orv::test::CountingObserver;
using orv::test::VectorSink;
using orv::test::VectorSource;

namespace {

const KeyStream& key()
{
    static const KeyStream k = *buildKeyStream(u"Пароль: correct horse battery staple");
    return k;
}

std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::mt19937 gen(static_cast<unsigned>(n));
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(gen());
    return v;
}

struct RoundTrip {
    Form form;
    std::size_t size;
    std::int32_t level;
    int fullChunks;
};

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, WriteThenReadGivesTheBytesBack)
{
    const RoundTrip c = GetParam();
    const auto plain = pattern(c.size);
    const auto file = orv::test::cipherFile(key(), c.level, c.form, plain, u"docx");
    const std::size_t unit = c.form == Form::Byte ? 1 : (c.form == Form::Text ? 2 : 4);
    EXPECT_EQ(file.size(), static_cast<std::size_t>(headSize(c.form)) + unit * c.size);

    // The writer's full chunks, as its observer saw them.
    VectorSource source(plain);
    VectorSink sink;
    CountingObserver observer;
    encipherData(key(), strengthPair(c.level), static_cast<std::int64_t>(c.size), c.form, source, sink,
                 observer);
    EXPECT_EQ(observer.after, c.fullChunks);

    std::vector<std::uint8_t> back;
    std::u16string extension;
    ASSERT_TRUE(orv::test::decipherFile(key(), c.level, c.form, file, back, &extension));
    EXPECT_EQ(extension, u"docx");
    EXPECT_EQ(back, plain);
}

INSTANTIATE_TEST_SUITE_P(
    ChunkBoundaries, RoundTrips,
    ::testing::Values(RoundTrip{Form::Byte, 1, 5, 0}, RoundTrip{Form::Text, 1, 5, 0},
                      RoundTrip{Form::Digital, 1, 5, 0}, RoundTrip{Form::Byte, 12287, 0, 0},
                      RoundTrip{Form::Byte, 12288, 3, 0}, RoundTrip{Form::Byte, 12289, 5, 1},
                      RoundTrip{Form::Text, 12288, 1, 0}, RoundTrip{Form::Digital, 12289, 2, 1},
                      RoundTrip{Form::Byte, 24576, 4, 1}, RoundTrip{Form::Byte, 24577, 5, 2},
                      RoundTrip{Form::Text, 24577, 5, 2}, RoundTrip{Form::Digital, 40000, 0, 3}));

TEST(CipherFormat, OneByteFilesHaveTheirFormsLengths)
{
    const std::vector<std::uint8_t> one{0x42};
    EXPECT_EQ(orv::test::cipherFile(key(), 5, Form::Byte, one, u"txt").size(), 34U);
    EXPECT_EQ(orv::test::cipherFile(key(), 5, Form::Text, one, u"txt").size(), 59U);
    EXPECT_EQ(orv::test::cipherFile(key(), 5, Form::Digital, one, u"txt").size(), 109U);
}

// The head parser finds in each form's head what the writer put there, and each form's kind
// tag only in its own form.
TEST(CipherFormat, ParsedHeadIsWhatTheWriterStored)
{
    const CipherHeader header = makeCipherHeader(key(), strengthPair(4), u"pdf");
    for (const Form form : {Form::Byte, Form::Text, Form::Digital}) {
        SCOPED_TRACE(static_cast<int>(form));
        const auto file = orv::test::cipherFile(key(), 4, form, pattern(20), u"pdf");
        ASSERT_EQ(encodeHead(form, header, 3).size(), static_cast<std::size_t>(headSize(form)));
        const StoredHead stored = parseHead(form, file);
        EXPECT_EQ(stored.maskedHeader, header);
        EXPECT_EQ(stored.headerBytes, 24);
        EXPECT_EQ(stored.extensionLength, 3);
        for (const Form other : {Form::Byte, Form::Text, Form::Digital})
            EXPECT_EQ(hasKindTag(other, file), other == form) << static_cast<int>(other);
        // A file cut inside its kind tag does not carry it.
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + headLayout(form).kindTag + 7);
        EXPECT_FALSE(hasKindTag(form, cut));
    }
}

TEST(CipherFormat, HeadFieldsAreWhereTheFormsPutThem)
{
    const auto file = orv::test::cipherFile(key(), 2, Form::Byte, pattern(10), u"txt");
    EXPECT_TRUE(hasByteKindTag(file.data() + 24));
    EXPECT_EQ(file[32], 3);
    // Unmasked, the extension field is the reversed little-endian "txt".
    CipherHeader header{};
    std::copy(file.begin(), file.begin() + 24, header.begin());
    headerMask(key(), header.data());
    const std::vector<std::uint8_t> field(header.begin() + 10, header.end());
    EXPECT_EQ(field, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x74, 0x00, 0x78, 0x00, 0x74}));

    const auto text = orv::test::cipherFile(key(), 2, Form::Text, pattern(10), u"txt");
    EXPECT_EQ(std::string(text.begin() + 48, text.begin() + 56), "xnvshzdf");
    EXPECT_EQ(textLengthFromLetter(static_cast<char>(text[56])), 3);
    const auto digits = orv::test::cipherFile(key(), 2, Form::Digital, pattern(10), u"txt");
    EXPECT_EQ(std::string(digits.begin() + 96, digits.begin() + 104), "38129547");
    EXPECT_EQ(digits[104], '3');
    // A head's letters and digits encode the same masked header as the byte form's.
    const auto fromText = textHeadBytes(std::string_view(reinterpret_cast<const char*>(text.data()), 48));
    const auto fromDigits =
        digitalHeadBytes(std::string_view(reinterpret_cast<const char*>(digits.data()), 96));
    EXPECT_EQ(fromText.produced, 24);
    EXPECT_EQ(fromDigits.produced, 24);
    EXPECT_TRUE(std::equal(fromText.bytes.begin(), fromText.bytes.end(), file.begin()));
    EXPECT_EQ(fromText.bytes, fromDigits.bytes);
}

TEST(TextForms, ExtremeBytesEncodeAndDecodeToThemselves)
{
    const std::uint8_t bytes[] = {0x00, 0xFF, 0x0F, 0xF0};
    char letters[8];
    char digits[16];
    encodeLetters(bytes, 4, letters);
    encodeDigits(bytes, 4, digits);
    std::uint8_t out[4] = {};
    LetterReader letterReader;
    EXPECT_EQ(letterReader.read(letters, 8, out), 4U);
    EXPECT_TRUE(std::equal(out, out + 4, bytes));
    DigitPairReader pairReader;
    EXPECT_EQ(pairReader.read(digits, 16, 8, out), 4U);
    EXPECT_TRUE(std::equal(out, out + 4, bytes));
}

TEST(TextForms, ForeignCharactersAreSkippedButAStrangePairStallsTheDigits)
{
    const std::uint8_t bytes[] = {0x12, 0xAB};
    char letters[4];
    encodeLetters(bytes, 2, letters);
    const std::string noisy =
        std::string("XY\r\n") + letters[0] + "!" + letters[1] + letters[2] + "  " + letters[3];
    std::uint8_t out[4] = {};
    LetterReader letterReader;
    ASSERT_EQ(letterReader.read(noisy.data(), noisy.size(), out), 2U);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0xAB);

    char digits[8];
    encodeDigits(bytes, 2, digits);
    std::string stalled(digits, 4);
    stalled += "ab";
    stalled.append(digits + 4, 4);
    DigitPairReader pairReader;
    EXPECT_EQ(pairReader.read(stalled.data(), stalled.size(), stalled.size() / 2, out), 1U);
}

TEST(TextForms, ADamagedFullChunkIsStillWrittenWholeAndTheSameEachTime)
{
    auto file = orv::test::cipherFile(key(), 5, Form::Text, pattern(30000), u"bin");
    // Damage the first full chunk of letters: a run of characters outside the alphabets.
    std::fill(file.begin() + 100, file.begin() + 1100, static_cast<std::uint8_t>('!'));
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    ASSERT_TRUE(orv::test::decipherFile(key(), 5, Form::Text, file, first));
    ASSERT_TRUE(orv::test::decipherFile(key(), 5, Form::Text, file, second));
    EXPECT_EQ(first, second);
    EXPECT_GE(first.size(), 12288U * 2);
}

TEST(TextForms, LengthOutsideTheTableMeansNoExtension)
{
    EXPECT_EQ(textLengthFromLetter('x'), 0);
    EXPECT_EQ(digitalLengthFromDigit('9'), 0);
    EXPECT_EQ(digitalLengthFromDigit('7'), 7);
    const CipherHeader header = makeCipherHeader(key(), strengthPair(5), u"docx");
    const DecodedHead head = decodeHead(key(), strengthPair(5), header, 0);
    EXPECT_TRUE(head.markerMatches);
    EXPECT_TRUE(head.extension.empty());
    EXPECT_EQ(restoredName(u"report.txt", Form::Text, head.extension), u"report");
    // Lengths above 7 keep the seven stored units.
    EXPECT_EQ(decodeHead(key(), strengthPair(5), header, 255).extension.size(), 7U);
}

TEST(CipherFormat, InterruptionStopsBeforeTheChunkIsRead)
{
    const auto plain = pattern(200000);
    VectorSource source(plain);
    VectorSink sink;
    CountingObserver observer(11);
    const StreamEnd end = encipherData(key(), strengthPair(5), 200000, Form::Byte, source, sink, observer);
    EXPECT_EQ(end, StreamEnd::Interrupted);
    EXPECT_EQ(sink.bytes.size(), 10U * 12288U);
}

TEST(CipherFormat, ASourceThatShrankIsReported)
{
    VectorSource source(pattern(100));
    VectorSink sink;
    CountingObserver observer;
    EXPECT_EQ(encipherData(key(), strengthPair(5), 20000, Form::Byte, source, sink, observer),
              StreamEnd::SourceEnded);
}

TEST(CipherFormat, ARestoredExtensionNeverLeavesItsFolder)
{
    const CipherHeader header = makeCipherHeader(key(), strengthPair(5), u"/../x");
    const DecodedHead head = decodeHead(key(), strengthPair(5), header, 5);
    EXPECT_EQ(head.extension, u"_.._x");
    EXPECT_EQ(restoredName(u"a.zel5", Form::Byte, u".."), u"a...");
    EXPECT_EQ(restoredName(u".txt", Form::Text, u""), u"_");
}

struct NameCase {
    std::u16string source;
    std::u16string extension;
    std::u16string zel5;
    std::u16string ownFormat;
    std::u16string text;
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, CipheredNamesRestoreToTheSourceName)
{
    const NameCase c = GetParam();
    EXPECT_EQ(splitSourceName(c.source).extension, c.extension);
    EXPECT_EQ(cipheredName(c.source, Form::Byte, true), c.zel5);
    EXPECT_EQ(cipheredName(c.source, Form::Byte, false), c.ownFormat);
    EXPECT_EQ(cipheredName(c.source, Form::Text, false), c.text);
    EXPECT_EQ(restoredName(c.zel5, Form::Byte, c.extension), c.source);
    EXPECT_EQ(restoredName(c.ownFormat, Form::Byte, c.extension), c.source);
    EXPECT_EQ(restoredName(c.text, Form::Text, c.extension), c.source);
    EXPECT_EQ(restoredName(c.text, Form::Digital, c.extension), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Names,
    ::testing::Values(
        NameCase{u"report.docx", u"docx", u"report.zel5", u"report.docx", u"report.txt"},
        NameCase{u"a.torrent", u"torrent", u"a.zel5", u"a.torrent", u"a.txt"},
        NameCase{u"Makefile", u"", u"Makefile.zel5", u"Makefile", u"Makefile.txt"},
        NameCase{u"app.properties", u"", u"app.properties.zel5", u"app.properties", u"app.properties.txt"},
        NameCase{u".bashrc", u"", u".bashrc.zel5", u".bashrc", u".bashrc.txt"},
        NameCase{u"archive.tar.gz", u"gz", u"archive.tar.zel5", u"archive.tar.gz", u"archive.tar.txt"},
        NameCase{u"отчёт.тхт", u"тхт", u"отчёт.zel5", u"отчёт.тхт", u"отчёт.txt"}));

TEST(Utf, NamesSurviveTheTripThroughUtf16)
{
    const std::string names[] = {"plain.txt",
                                 "отчёт.docx",
                                 "報告.pdf",
                                 "emoji-\xF0\x9F\x98\x80.png",
                                 std::string("bad-\xFF\xFE-\xC3.bin"),
                                 std::string("\xED\xA0\x80", 3)};
    for (const std::string& name : names)
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(name)), name) << name;
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
}

} // namespace
