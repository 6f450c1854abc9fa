// The sealed format against files the real age made, round trips of our own sealing, the exact
// sizes, recognition, the passphrase check, and the strictness of the header and armor parsers.

#include "sealed/Sealed.h"
#include "tests/sealed/SealedSupport.h"

#include <gtest/gtest.h>
// Only to take libcrypto's randomness away for a test: this old interface still replaces it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <ostream>
#include <string>

namespace orv::test {
namespace {

using sealed::Encoding;
using sealed::OpenError;
using Step = sealed::OpenReader::Step;

// Test names from the cases' own names.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

constexpr char FixtureCode[] = "fixture code 7";
constexpr char Code[] = "round trip code";
// A low work factor keeps the tests quick; the format is the same at every factor.
constexpr int TestWorkFactor = 10;

const sealed::SealingKey& testKey()
{
    static const auto key = sealed::SealingKey::make(Code, TestWorkFactor);
    return *key;
}

// ---- files made by age -------------------------------------------------------------------

struct FixtureCase {
    const char* file;
    std::size_t size;
    Encoding encoding;
};

void PrintTo(const FixtureCase& c, std::ostream* out)
{
    *out << c.file;
}

class AgeFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(AgeFixture, OpensToTheOriginalBytes)
{
    const FixtureCase& c = GetParam();
    const Opened opened =
        openBytes(readFileBytes(std::string(ORV_SEALED_FIXTURES) + "/" + c.file), FixtureCode);
    ASSERT_EQ(opened.error, OpenError::None);
    EXPECT_EQ(opened.end, Step::End);
    EXPECT_EQ(opened.encoding, c.encoding);
    EXPECT_EQ(opened.plain, patternBytes(c.size));
}

INSTANTIATE_TEST_SUITE_P(Sealed, AgeFixture,
                         ::testing::Values(FixtureCase{"age-0.age", 0, Encoding::Binary},
                                           FixtureCase{"age-1.age", 1, Encoding::Binary},
                                           FixtureCase{"age-65536.age", 65536, Encoding::Binary},
                                           FixtureCase{"age-65537.age", 65537, Encoding::Binary},
                                           FixtureCase{"age-0-armor.age", 0, Encoding::Armored},
                                           FixtureCase{"age-1-armor.age", 1, Encoding::Armored},
                                           FixtureCase{"age-65537-armor.age", 65537, Encoding::Armored}));

TEST(AgeFixtureRefusal, KeyFilesAndTooCostlyFilesAreRefusedBeforeScrypt)
{
    const std::uint64_t runs = sealed::scryptRuns();
    EXPECT_EQ(openBytes(readFileBytes(std::string(ORV_SEALED_FIXTURES) + "/x25519.age"), FixtureCode).error,
              OpenError::NotPassphrase);
    EXPECT_EQ(
        openBytes(readFileBytes(std::string(ORV_SEALED_FIXTURES) + "/workfactor-23.age"), FixtureCode).error,
        OpenError::WorkFactorTooHigh);
    EXPECT_EQ(sealed::scryptRuns(), runs);
}

TEST(AgeFixtureRefusal, WrongCodeOnAnAgeFile)
{
    EXPECT_EQ(
        openBytes(readFileBytes(std::string(ORV_SEALED_FIXTURES) + "/age-1.age"), "fixture code 8").error,
        OpenError::WrongPassphrase);
}

// ---- our own sealing ---------------------------------------------------------------------

struct RoundTripCase {
    std::size_t size;
    Encoding encoding;
    std::size_t piece; // bytes per write() call
};

void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.size << " bytes " << (c.encoding == Encoding::Binary ? "binary" : "armored") << " in pieces of "
         << c.piece;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, OpensToTheSameBytesInFullChunksAtTheAnnouncedSize)
{
    const RoundTripCase& c = GetParam();
    const std::vector<std::uint8_t> plain = patternBytes(c.size);
    const std::vector<std::uint8_t> file = sealBytes(testKey(), c.encoding, plain, c.piece);
    EXPECT_EQ(static_cast<std::int64_t>(file.size()),
              sealed::sealedSize(testKey().header().size(), static_cast<std::int64_t>(c.size), c.encoding));

    const Opened opened = openBytes(file, Code);
    ASSERT_EQ(opened.error, OpenError::None);
    EXPECT_EQ(opened.end, Step::End);
    EXPECT_EQ(opened.encoding, c.encoding);
    EXPECT_EQ(opened.plain, plain);
    // Every chunk but the last is full; the last is empty only for an empty file.
    ASSERT_FALSE(opened.chunkSizes.empty());
    for (std::size_t i = 0; i + 1 < opened.chunkSizes.size(); ++i)
        EXPECT_EQ(opened.chunkSizes[i], sealed::ChunkSize) << "chunk " << i;
    EXPECT_EQ(opened.chunkSizes.back() == 0, c.size == 0);
    EXPECT_EQ(opened.chunkSizes.size(),
              c.size == 0 ? 1 : (c.size + sealed::ChunkSize - 1) / sealed::ChunkSize);
}

constexpr std::size_t Chunk = sealed::ChunkSize;
INSTANTIATE_TEST_SUITE_P(
    Sealed, RoundTrip,
    ::testing::Values(
        RoundTripCase{0, Encoding::Binary, 1 << 20}, RoundTripCase{1, Encoding::Binary, 1 << 20},
        RoundTripCase{Chunk - 1, Encoding::Binary, 1 << 20}, RoundTripCase{Chunk, Encoding::Binary, 1 << 20},
        RoundTripCase{Chunk + 1, Encoding::Binary, 1 << 20},
        RoundTripCase{3 * Chunk, Encoding::Binary, Chunk},
        RoundTripCase{3 * Chunk + 5, Encoding::Binary, 1000}, RoundTripCase{Chunk + 1, Encoding::Binary, 1},
        RoundTripCase{0, Encoding::Armored, 1 << 20}, RoundTripCase{1, Encoding::Armored, 1 << 20},
        RoundTripCase{47, Encoding::Armored, 1}, RoundTripCase{Chunk, Encoding::Armored, 4096},
        RoundTripCase{2 * Chunk + 7, Encoding::Armored, 1 << 20},
        // Chunks are sealed and opened in batches of 16: at, across and past them.
        RoundTripCase{16 * Chunk, Encoding::Binary, 1 << 20},
        RoundTripCase{16 * Chunk + 1, Encoding::Binary, 16 * Chunk + 1},
        RoundTripCase{32 * Chunk, Encoding::Binary, 3 * Chunk + 11},
        RoundTripCase{40 * Chunk + 3, Encoding::Binary, 40 * Chunk + 3},
        RoundTripCase{17 * Chunk + 9, Encoding::Armored, 100000}));

TEST(SealingKey, WritesAgesWorkFactorAndFreshSaltAndKeyEachTime)
{
    const auto first = sealed::SealingKey::make(Code);
    const auto second = sealed::SealingKey::make(Code, TestWorkFactor);
    ASSERT_TRUE(first && second);
    const std::string& header = first->header();
    const std::size_t stanzaEnd = header.find('\n', 22);
    ASSERT_NE(stanzaEnd, std::string::npos);
    EXPECT_TRUE(header.starts_with("age-encryption.org/v1\n-> scrypt "));
    EXPECT_EQ(header.substr(stanzaEnd - 3, 3), " 18");
    EXPECT_NE(header.substr(0, stanzaEnd), second->header().substr(0, stanzaEnd)); // the salt
    EXPECT_NE(first->fileKey().bytes, second->fileKey().bytes);
    EXPECT_EQ(openBytes(sealBytes(*first, Encoding::Binary, patternBytes(100)), Code).plain,
              patternBytes(100));
}

TEST(SealingKey, FilesOfOneKeyShareTheHeaderButNotThePayloadNonce)
{
    const std::vector<std::uint8_t> plain = patternBytes(10);
    const std::vector<std::uint8_t> a = sealBytes(testKey(), Encoding::Binary, plain);
    const std::vector<std::uint8_t> b = sealBytes(testKey(), Encoding::Binary, plain);
    const std::size_t header = testKey().header().size();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(header), b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(header), a.end(),
                            b.begin() + static_cast<std::ptrdiff_t>(header)));
}

// While it lives, libcrypto's random generator fails every request.
class NoRandomness {
public:
    NoRandomness() : m_saved(RAND_get_rand_method()) { RAND_set_rand_method(&Failing); }
    ~NoRandomness() { RAND_set_rand_method(m_saved); }
    NoRandomness(const NoRandomness&) = delete;
    NoRandomness& operator=(const NoRandomness&) = delete;

private:
    static int fail(unsigned char*, int) { return 0; }
    static int status() { return 0; }
    static constexpr RAND_METHOD Failing = {nullptr, fail, nullptr, nullptr, fail, status};
    const RAND_METHOD* m_saved;
};

TEST(SealingKey, WithoutRandomBytesNoKeyIsMadeAndNoFileSealedAndBothSaySo)
{
    const sealed::SealingKey& key = testKey(); // made while randomness still works
    {
        const NoRandomness none;
        EXPECT_EQ(sealed::SealingKey::make(Code, TestWorkFactor), nullptr);
        for (const Encoding encoding : {Encoding::Binary, Encoding::Armored}) {
            VectorSink sink;
            // A file without its own payload nonce would repeat another's key stream.
            EXPECT_THROW(sealed::SealWriter writer(key, encoding, sink), sealed::SealFailure);
        }
    }
    // The randomness back, the same key seals again.
    EXPECT_EQ(openBytes(sealBytes(key, Encoding::Binary, patternBytes(100)), Code).plain, patternBytes(100));
}

TEST(SealedSize, ArmorCountsItsLinesAndFrame)
{
    // 48 bytes make one full line of 64 columns; the frame is the begin line, the end line and
    // their line ends.
    const std::int64_t frame = 35 + 33;
    EXPECT_EQ(sealed::sealedSize(16, 0, Encoding::Binary), 16 + 16 + 16);
    EXPECT_EQ(sealed::sealedSize(16, 0, Encoding::Armored), frame + 65);         // 48 bytes
    EXPECT_EQ(sealed::sealedSize(17, 0, Encoding::Armored), frame + 65 + 4 + 1); // 49 bytes
    EXPECT_EQ(sealed::sealedSize(0, 3 * 65536, Encoding::Binary), 16 + 3 * 65536 + 3 * 16);
    EXPECT_EQ(sealed::sealedSize(0, 3 * 65536 + 1, Encoding::Binary), 16 + 3 * 65536 + 1 + 4 * 16);
}

// ---- recognition and the passphrase ------------------------------------------------------

struct RecogniseCase {
    const char* name;
    std::string prefix;
    std::optional<Encoding> expected;
};

void PrintTo(const RecogniseCase& c, std::ostream* out)
{
    *out << c.name;
}

class Recognise : public ::testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, TellsTheEncodingFromTheFirstBytes)
{
    const RecogniseCase& c = GetParam();
    EXPECT_EQ(sealed::recognise(bytesOf(c.prefix)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sealed, Recognise,
    ::testing::Values(
        RecogniseCase{"binary", "age-encryption.org/v1\n-> scrypt", Encoding::Binary},
        RecogniseCase{"binary_line_only", "age-encryption.org/v1\n", Encoding::Binary},
        RecogniseCase{"binary_cut", "age-encryption.org/v1", std::nullopt},
        RecogniseCase{"binary_crlf", "age-encryption.org/v1\r\n", std::nullopt},
        RecogniseCase{"other_version", "age-encryption.org/v2\n", std::nullopt},
        RecogniseCase{"armored_lf", "-----BEGIN AGE ENCRYPTED FILE-----\nYWdl", Encoding::Armored},
        RecogniseCase{"armored_crlf", "-----BEGIN AGE ENCRYPTED FILE-----\r\nYWdl", Encoding::Armored},
        RecogniseCase{"armored_no_line_end", "-----BEGIN AGE ENCRYPTED FILE-----", std::nullopt},
        RecogniseCase{"armored_space", "-----BEGIN AGE ENCRYPTED FILE----- \n", std::nullopt},
        RecogniseCase{"armored_leading_space", " -----BEGIN AGE ENCRYPTED FILE-----\n", std::nullopt},
        RecogniseCase{"other_pem", "-----BEGIN PGP MESSAGE-----\n", std::nullopt},
        RecogniseCase{"empty", "", std::nullopt}),
    caseName<RecogniseCase>);

TEST(Passphrase, EmptyAndLineBreaksCannotBeTypedAtAgesPrompt)
{
    using sealed::PassphraseProblem;
    EXPECT_EQ(sealed::checkPassphrase(""), PassphraseProblem::Empty);
    EXPECT_EQ(sealed::checkPassphrase("a"), PassphraseProblem::None);
    EXPECT_EQ(sealed::checkPassphrase("  spaces and \t tabs  "), PassphraseProblem::None);
    EXPECT_EQ(sealed::checkPassphrase("\xD0\xBA\xD0\xBE\xD0\xB4 \xE2\x80\xA7"),
              PassphraseProblem::None); // U+2027
    EXPECT_EQ(sealed::checkPassphrase("two\nlines"), PassphraseProblem::LineBreak);
    EXPECT_EQ(sealed::checkPassphrase("two\rlines"), PassphraseProblem::LineBreak);
    EXPECT_EQ(sealed::checkPassphrase("end\r\n"), PassphraseProblem::LineBreak);
    EXPECT_EQ(sealed::checkPassphrase("line\xE2\x80\xA8separator"), PassphraseProblem::LineBreak);
    EXPECT_EQ(sealed::checkPassphrase("paragraph\xE2\x80\xA9separator"), PassphraseProblem::LineBreak);
}

// ---- strictness: edits of a good file ------------------------------------------------------

// What opening an edited file must give: an open error, or a good open and then Damaged, or
// (for the variants the format allows) the whole plaintext.
struct Expected {
    OpenError error;
    bool damagedPayload = false;
};
constexpr Expected Opens{OpenError::None};
constexpr Expected DamagedPayload{OpenError::None, true};

struct EditCase {
    const char* name;
    Encoding encoding;
    std::string (*edit)(std::string file);
    Expected expected;
};

void PrintTo(const EditCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("no \"" + from + "\" to replace");
    return text.replace(at, from.size(), to);
}

// The binary header's parts: "age-encryption.org/v1\n-> scrypt <salt> 10\n<body>\n--- <mac>\n".
struct HeaderParts {
    std::string salt, body, mac;
};
HeaderParts partsOf(const std::string& file)
{
    const std::size_t stanza = file.find("-> scrypt ") + 10;
    const std::size_t bodyStart = file.find('\n', stanza) + 1;
    const std::size_t macStart = file.find("--- ") + 4;
    return {file.substr(stanza, file.find(' ', stanza) - stanza), file.substr(bodyStart, 43),
            file.substr(macStart, 43)};
}

// A character whose base64 value differs from `c`'s only in the low bits an encoding of 16 or
// 32 bytes leaves unused in its last character.
char withUnusedBitSet(char c)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return alphabet[alphabet.find(c) | 1];
}

std::string armorLines(std::string file, const std::string& lineEnd)
{
    std::string out;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find('\n', at);
        out += file.substr(at, end - at) + lineEnd;
        at = end + 1;
    }
    return out;
}

// Where the first base64 line starts, after "-----BEGIN AGE ENCRYPTED FILE-----\n".
constexpr std::size_t ArmorDataStart = 35;

class Strictness : public ::testing::TestWithParam<EditCase> {};

TEST_P(Strictness, RefusesWhatTheFormatRefuses)
{
    const EditCase& c = GetParam();
    // A size whose binary file ends one byte into a group of three, so the armor's last line
    // ends in "==".
    std::size_t size = 100;
    while ((testKey().header().size() + 16 + size + 16) % 3 != 1)
        ++size;
    const std::vector<std::uint8_t> plain = patternBytes(size);
    const std::string good = textOf(sealBytes(testKey(), c.encoding, plain));
    const std::string edited = c.edit(good);
    if (std::string_view(c.name) != "unchanged") {
        ASSERT_NE(edited, good) << "the edit changed nothing";
    }
    const Opened opened = openBytes(bytesOf(edited), Code);
    ASSERT_EQ(opened.error, c.expected.error);
    if (c.expected.error != OpenError::None)
        return;
    if (c.expected.damagedPayload) {
        EXPECT_EQ(opened.end, Step::Damaged);
        EXPECT_TRUE(opened.plain.empty()); // the one chunk never authenticated
    } else {
        EXPECT_EQ(opened.end, Step::End);
        EXPECT_EQ(opened.plain, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Header, Strictness,
    ::testing::Values(
        EditCase{"unchanged", Encoding::Binary, [](std::string f) { return f; }, Opens},
        EditCase{"version_crlf", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, "v1\n", "v1\r\n"); }, Expected{OpenError::NotSealed}},
        EditCase{"stanza_line_crlf", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, " 10\n", " 10\r\n"); }, Expected{OpenError::BadHeader}},
        EditCase{"double_space", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, "-> scrypt ", "-> scrypt  "); },
                 Expected{OpenError::BadHeader}},
        EditCase{"no_space_after_arrow", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, "-> scrypt", "->scrypt"); }, Expected{OpenError::BadHeader}},
        EditCase{"salt_padded", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.salt, p.salt + "==");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"salt_not_canonical", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     std::string salt = p.salt;
                     salt.back() = withUnusedBitSet(salt.back());
                     return replaceOnce(f, p.salt, salt);
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"salt_15_bytes", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.salt, p.salt.substr(0, 20));
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"work_factor_leading_zero", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, " 10\n", " 010\n"); }, Expected{OpenError::BadHeader}},
        EditCase{"work_factor_zero", Encoding::Binary, [](std::string f) { return replaceOnce(f, " 10\n", " 0\n"); },
                 Expected{OpenError::BadHeader}},
        EditCase{"work_factor_not_a_number", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, " 10\n", " 1a\n"); }, Expected{OpenError::BadHeader}},
        EditCase{"work_factor_huge", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, " 10\n", " 99999999999999999999\n"); },
                 Expected{OpenError::WorkFactorTooHigh}},
        EditCase{"third_argument", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, " 10\n", " 10 x\n"); }, Expected{OpenError::BadHeader}},
        EditCase{"body_padded", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.body + "\n", p.body + "=\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"body_not_canonical", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     std::string body = p.body;
                     body.back() = withUnusedBitSet(body.back());
                     return replaceOnce(f, p.body + "\n", body + "\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"body_split_in_two_short_lines", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.body + "\n", p.body.substr(0, 20) + "\n" + p.body.substr(20) + "\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"empty_line_after_body", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.body + "\n", p.body + "\n\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"body_line_too_long", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.body + "\n", p.body + std::string(24, 'A') + "\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"no_stanza", Encoding::Binary,
                 [](std::string f) {
                     const std::size_t stanza = f.find("-> ");
                     return f.erase(stanza, f.find("--- ") - stanza);
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"stanza_without_type", Encoding::Binary,
                 [](std::string f) { return replaceOnce(f, "---", "-> \n---"); }, Expected{OpenError::BadHeader}},
        EditCase{"mac_line_without_mac", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, "--- " + p.mac, "---");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"mac_padded", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.mac + "\n", p.mac + "=\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"mac_short", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.mac + "\n", p.mac.substr(0, 42) + "\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"mac_trailing_space", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     return replaceOnce(f, p.mac + "\n", p.mac + " \n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"mac_not_canonical", Encoding::Binary,
                 [](std::string f) {
                     const auto p = partsOf(f);
                     std::string mac = p.mac;
                     mac.back() = withUnusedBitSet(mac.back());
                     return replaceOnce(f, p.mac, mac);
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"mac_prefix_dashes", Encoding::Binary, [](std::string f) { return replaceOnce(f, "--- ", "---- "); },
                 Expected{OpenError::BadHeader}},
        EditCase{"header_cut_in_mac_line", Encoding::Binary,
                 [](std::string f) { return f.substr(0, f.find("--- ") + 10); }, Expected{OpenError::BadHeader}},
        EditCase{"nonce_cut", Encoding::Binary,
                 [](std::string f) { return f.substr(0, testKey().header().size() + 15); },
                 Expected{OpenError::Damaged}},
        EditCase{"payload_missing", Encoding::Binary,
                 [](std::string f) { return f.substr(0, testKey().header().size() + 16); }, DamagedPayload}),
    caseName<EditCase>);

INSTANTIATE_TEST_SUITE_P(
    Armor, Strictness,
    ::testing::Values(
        EditCase{"unchanged", Encoding::Armored, [](std::string f) { return f; }, Opens},
        EditCase{"crlf_lines", Encoding::Armored, [](std::string f) { return armorLines(f, "\r\n"); }, Opens},
        EditCase{"whitespace_after_end", Encoding::Armored, [](std::string f) { return f + "\n \t\r\n\n"; },
                 Opens},
        EditCase{"no_line_end_after_end", Encoding::Armored,
                 [](std::string f) { return f.substr(0, f.size() - 1); }, Opens},
        EditCase{"text_after_end", Encoding::Armored, [](std::string f) { return f + "x\n"; },
                 DamagedPayload},
        EditCase{"second_armor_after_end", Encoding::Armored, [](std::string f) { return f + f; },
                 DamagedPayload},
        EditCase{"end_line_missing", Encoding::Armored,
                 [](std::string f) { return f.substr(0, f.find("-----END")); }, DamagedPayload},
        EditCase{"last_line_padding_removed", Encoding::Armored,
                 [](std::string f) { return replaceOnce(f, "=\n-----END", "\n-----END"); }, DamagedPayload},
        EditCase{"last_line_not_canonical", Encoding::Armored,
                 [](std::string f) {
                     const std::size_t pad = f.find("=\n-----END");
                     const std::size_t last = f.find_last_not_of('=', pad);
                     f[last] = withUnusedBitSet(f[last]);
                     return f;
                 },
                 DamagedPayload},
        EditCase{"leading_space", Encoding::Armored, [](std::string f) { return " " + f; },
                 Expected{OpenError::NotSealed}},
        EditCase{"short_first_line", Encoding::Armored,
                 [](std::string f) { return f.insert(ArmorDataStart + 60, "\n"); },
                 Expected{OpenError::BadHeader}},
        EditCase{"empty_line_inside", Encoding::Armored,
                 [](std::string f) {
                     const std::size_t second = f.find('\n', ArmorDataStart) + 1;
                     return f.insert(second, "\n");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"space_after_line", Encoding::Armored,
                 [](std::string f) {
                     const std::size_t firstEnd = f.find('\n', ArmorDataStart);
                     return f.insert(firstEnd, " ");
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"lines_of_76_columns", Encoding::Armored,
                 [](std::string f) {
                     const std::size_t begin = ArmorDataStart;
                     const std::size_t end = f.find("-----END");
                     std::string data;
                     for (char ch : f.substr(begin, end - begin))
                         if (ch != '\n')
                             data += ch;
                     std::string wrapped;
                     for (std::size_t at = 0; at < data.size(); at += 76)
                         wrapped += data.substr(at, 76) + "\n";
                     return f.substr(0, begin) + wrapped + f.substr(end);
                 },
                 Expected{OpenError::BadHeader}},
        EditCase{"begin_line_lower_case", Encoding::Armored,
                 [](std::string f) { return replaceOnce(f, "BEGIN AGE", "BEGIN age"); },
                 Expected{OpenError::NotSealed}}),
    caseName<EditCase>);

} // namespace
} // namespace orv::test
