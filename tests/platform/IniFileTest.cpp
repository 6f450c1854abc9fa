// The INI reader's tolerance, its strict integers, and the exact text the writer produces.

#include "platform/posix/FileSystem.h"
#include "platform/posix/IniFile.h"
#include "platform/posix/SystemError.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <tuple>

namespace orv::test {
namespace {

using namespace orv::platform;

// stored is the text placed after "Size=", or nothing to leave the line out; expected is what
// readInteger must return, kFallback wherever the text must be rejected.
struct IntegerCase {
    std::optional<std::string> stored; // nothing: the key is absent
    int expected;
};

// Lets gtest print each case by its stored text in test names and failure messages, or as
// "missing" when the key is absent.
void PrintTo(const IntegerCase& c, std::ostream* out)
{
    *out << (c.stored ? "\"" + *c.stored + "\"" : std::string("missing"));
}

class IniInteger : public ScratchFolder, public ::testing::WithParamInterface<IntegerCase> {};

// No accepted case stores this value, so a result equal to it shows that the default was returned.
constexpr int kFallback = -777;

TEST_P(IniInteger, AcceptsOnlyDecimal32BitNumbers)
{
    const IntegerCase& c = GetParam();
    // The other=5 line keeps section fon1 present even when Size is left out, so that case tests a
    // missing key rather than a missing section.
    std::string text = "[fon1]\nother=5\n";
    if (c.stored)
        text += "Size=" + *c.stored + "\n";
    IniFile ini(writeText("test.ini", text));
    EXPECT_EQ(ini.readInteger("fon1", "Size", kFallback), c.expected) << c.stored.value_or("<missing>");
}

// Accepted: an optional sign, leading zeros, spaces around the number, and the full 32-bit range
// (the minimum is spelled -2147483647 - 1 because 2147483648 alone is not an int). Rejected: empty
// text, one past either end of the range, trailing letters, hex, an inner space, a fraction, a
// lone sign and doubled signs.
INSTANTIATE_TEST_SUITE_P(
    Values, IniInteger,
    ::testing::Values(IntegerCase{"42", 42}, IntegerCase{"-17", -17}, IntegerCase{"+5", 5},
                      IntegerCase{"007", 7}, IntegerCase{"  12  ", 12}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", -2147483647 - 1}, IntegerCase{std::nullopt, kFallback},
                      IntegerCase{"", kFallback}, IntegerCase{"2147483648", kFallback},
                      IntegerCase{"-2147483649", kFallback}, IntegerCase{"99999999999", kFallback},
                      IntegerCase{"12abc", kFallback}, IntegerCase{"abc", kFallback},
                      IntegerCase{"0x10", kFallback}, IntegerCase{"1 2", kFallback},
                      IntegerCase{"1.5", kFallback}, IntegerCase{"-", kFallback},
                      IntegerCase{"+-1", kFallback}, IntegerCase{"--1", kFallback}));

using Ini = ScratchFolder;

TEST_F(Ini, ReadsLooselyWrittenFiles)
{
    // The text opens with a UTF-8 byte order mark, uses CRLF up to [other], and has no line feed
    // after its last line; none of this may stop a key from being found.
    const std::string text = "\xEF\xBB\xBF"
                             "stray=before any section\r\n"
                             "; a comment\r\n"
                             "\r\n"
                             "[ fon1 ]\r\n"
                             "  Name  =  Mono Sans  \r\n"
                             "Size=11\r\n"
                             "Size=99\r\n"
                             "no equals sign\r\n"
                             "Path=/a=b/c\r\n"
                             "[other]\n"
                             "Size=3";
    IniFile ini(writeText("loose.ini", text));
    EXPECT_TRUE(ini.fileExists());
    // The lookups show that names and values are trimmed, and that section and key names match
    // regardless of case (FON1, name).
    EXPECT_EQ(ini.value("fon1", "Name"), "Mono Sans");
    EXPECT_EQ(ini.readString("FON1", "name", "fallback"), "Mono Sans");
    // The first of two Size lines wins: 11, not 99. The line with no '=' is skipped.
    EXPECT_EQ(ini.readInteger("fon1", "Size", 0), 11);
    // Only the first '=' separates key from value, so "/a=b/c" is kept whole.
    EXPECT_EQ(ini.readString("fon1", "Path", ""), "/a=b/c");
    EXPECT_EQ(ini.readInteger("other", "Size", 0), 3);
    // A key written before any section cannot be reached, not even with an empty section name.
    EXPECT_EQ(ini.value("", "stray"), std::nullopt);
    EXPECT_EQ(ini.value("fon1", "missing"), std::nullopt);
    EXPECT_EQ(ini.readString("nosection", "Name", "fallback"), "fallback");
}

TEST_F(Ini, WritesTheWholeFileWithExactLines)
{
    const std::string p = path("Notebook.ini");
    IniFile ini(p);
    // Opening a path that does not exist neither creates the file nor fails; the first write
    // creates it.
    EXPECT_FALSE(ini.fileExists());
    EXPECT_FALSE(pathExists(p));

    ini.writeInteger("fon1", "Size", 12);
    EXPECT_TRUE(ini.fileExists());
    ini.writeString("fon1", "Name", "Mono Sans");
    ini.writeInteger("other", "Color", -16777201);
    ini.writeInteger("fon1", "Size", 14);

    // The writer uses LF, no spaces around '=', sections in the order first written and keys in
    // insertion order. Rewriting Size to 14 updates its line in place rather than appending a new
    // one. The file gets mode 0600.
    EXPECT_EQ(readText(p), "[fon1]\nSize=14\nName=Mono Sans\n[other]\nColor=-16777201\n");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const IniFile reread(p);
    EXPECT_EQ(reread.readInteger("fon1", "Size", 0), 14);
    EXPECT_EQ(reread.readString("fon1", "Name", ""), "Mono Sans");
    EXPECT_EQ(reread.readInteger("other", "Color", 0), -16777201);
}

TEST_F(Ini, RewritingNormalisesTheTextButKeepsOtherKeys)
{
    const std::string p = writeText("s.ini", "; note\r\n[a]\r\n x = 1 \r\n\r\n[b]\r\ny=2\r\n");
    IniFile ini(p);
    ini.writeString("A", "X", "3");
    // The rewrite drops the comment, blank lines, CRLF and spaces. Writing to "A"/"X" updates the
    // stored "a"/"x" and keeps their stored case, while key y of section b survives.
    EXPECT_EQ(readText(p), "[a]\nx=3\n[b]\ny=2\n");
}

TEST_F(Ini, RefusesWhatWouldBreakTheFileAndKeepsMemoryInStepWithIt)
{
    const std::string p = path("s.ini");
    IniFile ini(p);
    ini.writeString("fon1", "Name", "ok");
    // Each of these would change the file's structure: a line break or CR in a value, '=' in a
    // key, an empty key, ']' in a section name. Each must throw and leave both the file and the
    // in-memory values as after the first write.
    for (const auto& [section, key, value] :
         {std::tuple{"fon1", "Name", "two\nlines"}, std::tuple{"fon1", "Name", "cr\rinside"},
          std::tuple{"fon1", "a=b", "x"}, std::tuple{"fon1", "", "x"}, std::tuple{"fo]n", "k", "x"}}) {
        SCOPED_TRACE(std::string(section) + "/" + key + "/" + value);
        EXPECT_THROW(ini.writeString(section, key, value), SystemError);
    }
    EXPECT_EQ(readText(p), "[fon1]\nName=ok\n");
    EXPECT_EQ(ini.readString("fon1", "Name", ""), "ok");

    // A write that fails leaves the value unchanged in memory.
    IniFile nowhere(path("missing/s.ini"));
    EXPECT_THROW(nowhere.writeInteger("fon1", "Size", 1), SystemError);
    EXPECT_EQ(nowhere.value("fon1", "Size"), std::nullopt);
    EXPECT_FALSE(nowhere.fileExists());
}

TEST_F(Ini, UnreadableFileIsAnErrorNotAnEmptyFile)
{
    // A folder with the file's name cannot be read as a file; the constructor must throw instead
    // of treating it as an empty file.
    ASSERT_EQ(::mkdir(path("folder.ini").c_str(), 0700), 0);
    EXPECT_THROW(IniFile ini(path("folder.ini")), SystemError);
}

} // namespace
} // namespace orv::test
