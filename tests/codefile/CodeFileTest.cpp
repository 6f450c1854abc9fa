// The code file: decoding by byte-order mark or locale encoding, line splitting, and the
// UTF-16 LE form "Save" writes.

#include "platform/posix/CodeFile.h"
#include "platform/posix/SystemError.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace orv::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::u16string>;

struct DecodeCase {
    const char* name;
    Bytes bytes;
    const char* codeset;
    Lines lines;
};

class DecodeCodeFile : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCodeFile, GivesTheLines)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decodeCodeFile(c.bytes, c.codeset), c.lines);
}

// "Код" in UTF-8: D0 9A D0 BE D0 B4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCodeFile,
    ::testing::Values(
        DecodeCase{"Empty", {}, "UTF-8", {}}, DecodeCase{"BareUtf8Bom", {0xEF, 0xBB, 0xBF}, "UTF-8", {}},
        DecodeCase{"BareUtf16LeBom", {0xFF, 0xFE}, "UTF-8", {}},
        DecodeCase{"Utf8BomCyrillic", {0xEF, 0xBB, 0xBF, 0xD0, 0x9A, 0xD0, 0xBE, 0xD0, 0xB4}, "C", {u"Код"}},
        DecodeCase{"Utf8BomBeyondBmp", {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80}, "C", {u"\U0001F600"}},
        DecodeCase{"Utf8BomInvalidBytes", {0xEF, 0xBB, 0xBF, 'a', 0xFF, 'b', 0xC3}, "C", {u"a\uFFFDb\uFFFD"}},
        DecodeCase{"Utf8BomOverlongAndSurrogate",
                   {0xEF, 0xBB, 0xBF, 0xC0, 0x80, 'x', 0xED, 0xA0, 0x80},
                   "C",
                   {u"\uFFFD\uFFFDx\uFFFD\uFFFD\uFFFD"}},
        DecodeCase{"Utf16LeLines", {0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 0x1A, 0x04}, "C", {u"a", u"К"}},
        DecodeCase{"Utf16LeOddByteCount", {0xFF, 0xFE, 'a', 0, 'b'}, "C", {u"a\uFFFD"}},
        DecodeCase{"Utf16BeLines", {0xFE, 0xFF, 0x04, 0x1A, 0, '\r', 0, 'b'}, "C", {u"К", u"b"}},
        DecodeCase{"LineEndsMixed",
                   {'a', '\r', '\r', '\n', 'b', '\n', '\n', 'c', '\r'},
                   "UTF-8",
                   {u"a", u"", u"b", u"", u"c"}},
        DecodeCase{"LoneLineEnd", {'\n'}, "UTF-8", {u""}},
        DecodeCase{"NoBomLocaleUtf8", {0xD0, 0x9A, 0xFF}, "UTF-8", {u"К\uFFFD"}},
        DecodeCase{"NoBomLocaleCp1251", {0xCA, 0xEE, 0xE4}, "CP1251", {u"Код"}},
        DecodeCase{"NoBomLocaleAsciiRejectsHighBytes", {'a', 0xE9, 'b'}, "ANSI_X3.4-1968", {u"a\uFFFDb"}},
        DecodeCase{"NoBomUnknownCodesetReadsUtf8", {0xD0, 0x9A}, "NO-SUCH-ENCODING", {u"К"}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(EncodeCodeFile, WritesUtf16LeWithBomAndCrLfAfterEveryLine)
{
    const Bytes expected{0xFF, 0xFE, 'a', 0, 0x1A, 0x04, '\r', 0, '\n', 0, '\r', 0, '\n', 0};
    EXPECT_EQ(encodeCodeFile({u"aК", u""}), expected);
    EXPECT_EQ(encodeCodeFile({}), (Bytes{0xFF, 0xFE}));
}

TEST(EncodeCodeFile, DecodesBackToTheSameLines)
{
    const Lines lines{u"first", u"", u"Пароль \U0001F600", u"\uFFFD\u0000x"};
    EXPECT_EQ(decodeCodeFile(encodeCodeFile(lines)), lines);
}

using CodeFileOnDisk = test::ScratchFolder;

TEST_F(CodeFileOnDisk, WritesOwnerOnlyAndReadsBack)
{
    const std::string path = root() + "/code.txt";
    const Lines lines{u"Код", u"second"};
    writeCodeFile(path, lines);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    EXPECT_EQ(readCodeFile(path), lines);
}

TEST_F(CodeFileOnDisk, RefusesToReplaceAnExistingFile)
{
    const std::string path = root() + "/code.txt";
    std::ofstream(path) << "keep";
    EXPECT_THROW(writeCodeFile(path, {u"new"}), SystemError);
    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
}

TEST_F(CodeFileOnDisk, ReadingAFolderOrMissingFileThrowsWithThePath)
{
    for (const std::string& path : {root(), root() + "/missing.txt"}) {
        try {
            readCodeFile(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const SystemError& error) {
            EXPECT_EQ(error.path(), path);
            EXPECT_FALSE(error.reason().empty());
        }
    }
}

} // namespace
} // namespace orv::platform
