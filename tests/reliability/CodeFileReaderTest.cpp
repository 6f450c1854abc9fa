// Damaged code files: what "Open" puts into the code field for each, line by line.

#include "platform/posix/CodeFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orv::test {
namespace {

using Lines = std::vector<std::u16string>;

struct CodeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Lines lines;
    const char* codeset = "UTF-8"; // of a file without a byte-order mark
};
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.name;
}

const CodeCase Cases[] = {
    {"empty", {}, {}},
    {"bare_utf8_mark", {0xEF, 0xBB, 0xBF}, {}},
    {"bare_utf16le_mark", {0xFF, 0xFE}, {}},
    {"bare_utf16be_mark", {0xFE, 0xFF}, {}},
    {"cut_utf8_mark", {0xEF, 0xBB}, {u"\uFFFD\uFFFD"}},
    {"utf8_mark_and_line_end", {0xEF, 0xBB, 0xBF, '\r', '\n'}, {u""}},
    // Each byte that starts no valid sequence gives one U+FFFD: a stray continuation byte, an
    // overlong form, an encoded surrogate, a sequence past U+10FFFF, a sequence cut short.
    {"invalid_utf8_after_mark",
     {0xEF, 0xBB, 0xBF, 'a',  0x80, 'b',  0xC0, 0xAF, 'c',  0xED,
      0xA0, 0x80, 'd',  0xF4, 0x90, 0x80, 0x80, 'e',  0xE2, 0x82},
     {u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD\uFFFDe\uFFFD\uFFFD"}},
    {"odd_utf16le", {0xFF, 0xFE, 'a', 0, 'b'}, {u"a\uFFFD"}},
    {"odd_utf16be", {0xFE, 0xFF, 0, 'a', 0x04}, {u"a\uFFFD"}},
    {"utf16le_lone_surrogate_kept", {0xFF, 0xFE, 0x00, 0xD8, '\n', 0}, {u"\xD800"}},
    {"utf16le_mixed_line_ends",
     {0xFF, 0xFE, 'a', 0, '\r', 0, '\r', 0, '\n', 0, 'b', 0, '\n', 0, '\n', 0},
     {u"a", u"", u"b", u""}},
    {"no_mark_invalid_utf8", {'k', 0xFF, 'y'}, {u"k\uFFFDy"}},
    {"no_mark_cp1251", {0xEA, 0xEE, 0xE4, '\r', '\n', 'x'}, {u"\u043a\u043e\u0434", u"x"}, "CP1251"},
    {"no_mark_cp1251_undefined_byte", {'a', 0x98, 'b'}, {u"a\uFFFDb"}, "CP1251"},
    {"no_mark_gb18030_cut", {'a', 0x81, 0x30}, {u"a\uFFFD0"}, "GB18030"},
    {"no_mark_unknown_encoding", {'a', 0xD0, 0xBA}, {u"a\u043a"}, "no-such-encoding"},
};

class CodeFileFault : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeFileFault, GivesTheseLines)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(platform::decodeCodeFile(c.bytes, c.codeset), c.lines);
}

INSTANTIATE_TEST_SUITE_P(CodeFiles, CodeFileFault, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

} // namespace
} // namespace orv::test
