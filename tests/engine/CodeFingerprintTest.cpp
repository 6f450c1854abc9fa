// The code fingerprint: fixed words for fixed codes, equal for codes that give the same key,
// different when one character changes, nothing for no code.

#include "engine/CodeFingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace orv::engine;

namespace {

struct FingerprintRow {
    const char* name;
    std::u16string code;
    const char* words;
    friend void PrintTo(const FingerprintRow& row, std::ostream* out) { *out << row.name; }
};

class FixedFingerprints : public ::testing::TestWithParam<FingerprintRow> {};

// The words must never change from one version to the next: users compare them with what they
// saw before. A change here means every fingerprint a user remembers is now wrong.
TEST_P(FixedFingerprints, CodeGivesItsWords)
{
    EXPECT_EQ(codeFingerprint(GetParam().code), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixedFingerprints,
    ::testing::Values(FingerprintRow{"OneLetter", u"a", "zemog geker"},
                      FingerprintRow{"Phrase", u"Tiger lily 7 at dawn", "nelog tabus"},
                      FingerprintRow{"PhraseOneLetterChanged", u"Tiger lily 8 at dawn", "baran tunak"},
                      FingerprintRow{"Cyrillic", u"\u0422\u0438\u0433\u0440", "gipul kutag"},
                      FingerprintRow{"Tab", u"\t", "narid selul"},
                      FingerprintRow{"TwoBlocks", std::u16string(20000, u'\u0416'), "kokif zores"}),
    [](const ::testing::TestParamInfo<FingerprintRow>& info) { return std::string(info.param.name); });

TEST(CodeFingerprint, CodesGivingTheSameKeyShowTheSameWords)
{
    const std::string ab = codeFingerprint(u"ab");
    ASSERT_FALSE(ab.empty());
    for (const std::u16string code : {u"a b", u"abab", u" ab\r\n", u"a\r\nb"})
        EXPECT_EQ(codeFingerprint(code), ab);
}

TEST(CodeFingerprint, OneChangedCharacterChangesTheWords)
{
    const std::u16string base = u"correct horse battery staple";
    const std::string words = codeFingerprint(base);
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (base[i] == u' ')
            continue;
        std::u16string changed = base;
        changed[i] = static_cast<char16_t>(changed[i] + 1);
        EXPECT_NE(codeFingerprint(changed), words) << "character " << i;
    }
}

TEST(CodeFingerprint, NoCodeHasNoFingerprint)
{
    EXPECT_EQ(codeFingerprint(u""), "");
    EXPECT_EQ(codeFingerprint(u"   "), "");
    EXPECT_EQ(codeFingerprint(u" \r\n \r\n"), "");
}

TEST(CodeFingerprint, WordTableHoldsDistinctShortLowercaseWords)
{
    std::set<std::string_view> distinct(FingerprintWords.begin(), FingerprintWords.end());
    EXPECT_EQ(distinct.size(), FingerprintWordCount);
    for (const std::string_view word : FingerprintWords) {
        EXPECT_EQ(word.size(), 5U) << word;
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            << word;
    }
}

} // namespace
