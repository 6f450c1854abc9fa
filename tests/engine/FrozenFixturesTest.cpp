// Guards the frozen constants: small ciphered files of every form and strength, kept in the
// repository, must be written again byte for byte and read back to their plain bytes. Setting
// ORV_WRITE_FIXTURES=1 rewrites them: do that only in a commit that says why the format changed.

#include "MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace orv::engine;

namespace {

// One frozen file: its name stem, the code the key stream is built from, the strength level, the
// form, the plain length, and the extension that goes into the head and must come back on reading.
struct Fixture {
    const char* name;
    std::u16string code;
    std::int32_t level;
    Form form;
    std::size_t size;
    std::u16string extension;
};

// Deterministic plain bytes. The i >> 8 term keeps runs of 256 from repeating: i = 0 gives 7,
// while i = 256 gives 7943, which is 7 in the low byte, XOR 1, so 6.
std::vector<std::uint8_t> plainBytes(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 31 + 7) ^ (i >> 8));
    return v;
}

const std::u16string FixtureCode = u"Orvane fixture code: Ключ 鍵";

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> list;
    // One single-byte file per strength 0 to 5, all with the code "a", so each level's head and
    // data are frozen on their own.
    const char* oneByte[] = {"s0-byte-1", "s1-byte-1", "s2-byte-1", "s3-byte-1", "s4-byte-1", "s5-byte-1"};
    for (std::int32_t level = 0; level <= 5; ++level)
        list.push_back({oneByte[level], u"a", level, Form::Byte, 1, u"txt"});
    list.push_back({"s5-text-100", FixtureCode, 5, Form::Text, 100, u"docx"});
    list.push_back({"s5-digital-100", FixtureCode, 5, Form::Digital, 100, u"docx"});
    // An empty extension, so a head carrying no extension characters is frozen too.
    list.push_back({"s2-byte-noext-10", FixtureCode, 2, Form::Byte, 10, u""});
    list.push_back({"s3-byte-30000", FixtureCode, 3, Form::Byte, 30000, u"torrent"});
    list.push_back({"s1-text-30000", FixtureCode, 1, Form::Text, 30000, u"pdf"});
    list.push_back({"s4-digital-30000", FixtureCode, 4, Form::Digital, 30000, u"pdf"});
    // Per the key schedule table, 20000 copies of U+0416 give a key stream of two blocks, so this
    // file is ciphered across a block boundary.
    list.push_back(
        {"twoblocks-s5-byte-30000", std::u16string(20000, u'\u0416'), 5, Form::Byte, 30000, u"bin"});
    return list;
}

std::string pathOf(const Fixture& f)
{
    // Fixtures live in the directory given by ORV_FIXTURE_DIR at build time, as <name>.orv.
    return std::string(ORV_FIXTURE_DIR) + "/" + f.name + ".orv";
}

class FrozenFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(FrozenFixtures, AreWrittenAndReadExactlyAsBefore)
{
    const Fixture& f = GetParam();
    // Every fixture code has characters with set bits, so buildKeyStream returns a key stream
    // here.
    const KeyStream key = *buildKeyStream(f.code);
    const auto plain = plainBytes(f.size);
    const auto written = orv::test::cipherFile(key, f.level, f.form, plain, f.extension);
    // When regenerating, the file is rewritten before it is read back, so the byte comparison
    // below holds by construction in that run; only the decipher checks still test anything.
    if (const char* regenerate = std::getenv("ORV_WRITE_FIXTURES");
        regenerate && std::string(regenerate) == "1") {
        std::ofstream(pathOf(f), std::ios::binary)
            .write(reinterpret_cast<const char*>(written.data()),
                   static_cast<std::streamsize>(written.size()));
    }
    std::ifstream in(pathOf(f), std::ios::binary);
    ASSERT_TRUE(in) << "missing fixture " << pathOf(f);
    const std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // Byte-for-byte equality with the stored file is what freezes the head layout, the key
    // schedule and the data cipher together.
    EXPECT_EQ(written, stored) << "the cipher no longer writes " << f.name << " as before";
    std::vector<std::uint8_t> back;
    std::u16string extension;
    // Deciphers the stored bytes rather than the freshly written ones, so a file already in the
    // repository must still read back even if writing has changed.
    ASSERT_TRUE(orv::test::decipherFile(key, f.level, f.form, stored, back, &extension));
    EXPECT_EQ(back, plain);
    EXPECT_EQ(extension, f.extension);
}

// Test names may not contain '-', so each dash in the fixture name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Files, FrozenFixtures, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
