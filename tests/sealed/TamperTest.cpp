// Every kind of damage to a sealed file gives its own outcome, and nothing of a chunk that did
// not authenticate is ever handed out: the plaintext given before Damaged is exactly the chunks
// before the damaged one.

#include "sealed/Armor.h"
#include "sealed/Payload.h"
#include "sealed/Sealed.h"
#include "tests/sealed/SealedSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace orv::test {
namespace {

using sealed::Encoding;
using sealed::OpenError;
using Step = sealed::OpenReader::Step;

constexpr char Code[] = "tamper code";
constexpr std::size_t Chunk = sealed::ChunkSize;
constexpr std::size_t Sealed = sealed::detail::SealedChunkSize;
// Three full chunks and a short last one.
constexpr std::size_t PlainSize = 3 * Chunk + 100;

const sealed::SealingKey& tamperKey()
{
    static const auto key = sealed::SealingKey::make(Code, 8);
    return *key;
}

std::size_t headerSize()
{
    return tamperKey().header().size();
}

// Where sealed chunk `i` starts in a binary file.
std::size_t chunkAt(std::size_t i)
{
    return headerSize() + 16 + i * Sealed;
}

// A chunk as a test-only writer seals it: `size` plaintext bytes from `offset`, sealed as chunk
// `index` with the last-chunk flag `last`.
struct ChunkSpec {
    std::size_t offset, size;
    std::uint64_t index;
    bool last;
};

// A file with tamperKey()'s header and chunks made exactly as `chunks` says, whatever the
// format allows.
std::vector<std::uint8_t> resealed(const std::vector<std::uint8_t>& plain,
                                   const std::vector<ChunkSpec>& chunks)
{
    std::vector<std::uint8_t> file = bytesOf(tamperKey().header());
    std::array<std::uint8_t, 16> nonce{};
    nonce.fill(7);
    file.insert(file.end(), nonce.begin(), nonce.end());
    std::array<std::uint8_t, 32> key{};
    sealed::detail::ChunkCipher cipher;
    if (!sealed::detail::payloadKey(tamperKey().fileKey(), nonce, key) || !cipher.setKey(key))
        throw std::runtime_error("payload key");
    for (const ChunkSpec& c : chunks) {
        std::vector<std::uint8_t> out(c.size + sealed::detail::TagSize);
        if (!cipher.seal(c.index, c.last, {plain.data() + c.offset, c.size}, out.data()))
            throw std::runtime_error("seal");
        file.insert(file.end(), out.begin(), out.end());
    }
    return file;
}

std::vector<std::uint8_t> armored(const std::vector<std::uint8_t>& binary)
{
    VectorSink sink;
    sealed::detail::ArmorWriter writer(sink);
    writer.write(binary.data(), binary.size());
    writer.finish();
    return sink.bytes;
}

std::vector<std::uint8_t> fixture(const char* name)
{
    return readFileBytes(std::string(ORV_SEALED_FIXTURES) + "/" + name);
}

using Bytes = std::vector<std::uint8_t>;
using Edit = std::function<Bytes(Bytes file, const Bytes& plain)>;

struct TamperCase {
    const char* name;
    Edit edit;
    OpenError error;              // what open() says
    std::size_t chunksBefore = 0; // when it opens: the chunks given before Damaged
    const char* passphrase = Code;
};

void PrintTo(const TamperCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes flipped(Bytes file, std::size_t at)
{
    file.at(at) ^= 0x01;
    return file;
}

// Replaces the first `from` in the header with `to`.
Bytes headerEdited(Bytes file, const std::string& from, const std::string& to)
{
    std::string text = textOf(file);
    const std::size_t at = text.find(from);
    if (at == std::string::npos || at >= headerSize())
        throw std::logic_error("no \"" + from + "\" in the header");
    return bytesOf(text.replace(at, from.size(), to));
}

Bytes cutOut(Bytes file, std::size_t from, std::size_t to)
{
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(from),
               file.begin() + static_cast<std::ptrdiff_t>(to));
    return file;
}

Bytes spliced(Bytes file, std::size_t at, const Bytes& piece)
{
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
    return file;
}

Bytes chunkBytes(const Bytes& file, std::size_t i)
{
    return {file.begin() + static_cast<std::ptrdiff_t>(chunkAt(i)),
            file.begin() + static_cast<std::ptrdiff_t>(std::min(chunkAt(i + 1), file.size()))};
}

// The first character of the salt, changed to another base64 letter.
Bytes saltChanged(Bytes file, const Bytes&)
{
    const std::size_t salt = textOf(file).find("-> scrypt ") + 10;
    file[salt] = file[salt] == 'A' ? 'B' : 'A';
    return file;
}

Bytes macChanged(Bytes file, const Bytes&)
{
    const std::size_t mac = textOf(file).find("\n--- ") + 5;
    file[mac] = file[mac] == 'A' ? 'B' : 'A';
    return file;
}

class Tamper : public ::testing::TestWithParam<TamperCase> {};

TEST_P(Tamper, GivesItsOutcomeAndNothingUnauthenticated)
{
    const TamperCase& c = GetParam();
    const Bytes plain = patternBytes(PlainSize);
    const Bytes good = sealBytes(tamperKey(), Encoding::Binary, plain);
    const Bytes file = c.edit(good, plain);
    ASSERT_TRUE(file != good || std::string_view(c.passphrase) != Code) << "the case changes nothing";

    const Opened opened = openBytes(file, c.passphrase);
    ASSERT_EQ(opened.error, c.error);
    if (c.error != OpenError::None) {
        EXPECT_TRUE(opened.plain.empty());
        return;
    }
    EXPECT_EQ(opened.end, Step::Damaged);
    EXPECT_EQ(opened.sizeAtEnd, 0u);
    EXPECT_EQ(opened.chunkSizes.size(), c.chunksBefore);
    // Exactly the good chunks before the damage, each whole.
    const std::size_t given = std::min(c.chunksBefore * Chunk, plain.size());
    EXPECT_EQ(opened.plain, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(given)));
}

INSTANTIATE_TEST_SUITE_P(
    Sealed, Tamper,
    ::testing::Values(
        TamperCase{"wrong_code", [](Bytes f, const Bytes&) { return f; }, OpenError::WrongPassphrase, 0,
                   "tamper code "},
        TamperCase{"salt", saltChanged, OpenError::WrongPassphrase},
        TamperCase{"stanza_body",
                   [](Bytes f, const Bytes&) {
                       const std::size_t body = textOf(f).find('\n', 22) + 1;
                       f[body] = f[body] == 'A' ? 'B' : 'A';
                       return f;
                   },
                   OpenError::WrongPassphrase},
        TamperCase{"mac", macChanged, OpenError::BadMac},
        TamperCase{"work_factor_23",
                   [](Bytes f, const Bytes&) { return headerEdited(std::move(f), " 8\n", " 23\n"); },
                   OpenError::WorkFactorTooHigh},
        TamperCase{"x25519_only", [](Bytes, const Bytes&) { return fixture("x25519.age"); },
                   OpenError::NotPassphrase},
        TamperCase{"age_work_factor_23", [](Bytes, const Bytes&) { return fixture("workfactor-23.age"); },
                   OpenError::WorkFactorTooHigh},
        TamperCase{"scrypt_and_x25519",
                   [](Bytes f, const Bytes&) {
                       // The X25519 stanza of age's key file, put after ours.
                       const std::string key = textOf(fixture("x25519.age"));
                       const std::size_t start = key.find("-> X25519");
                       const std::string stanza = key.substr(start, key.find("---") - start);
                       return headerEdited(std::move(f), "---", stanza + "---");
                   },
                   OpenError::NotPassphrase},
        TamperCase{"not_sealed", [](Bytes f, const Bytes&) { return cutOut(std::move(f), 0, 1); },
                   OpenError::NotSealed},
        TamperCase{"payload_nonce", [](Bytes f, const Bytes&) { return flipped(std::move(f), headerSize() + 3); },
                   OpenError::None, 0},
        TamperCase{"first_chunk_byte", [](Bytes f, const Bytes&) { return flipped(std::move(f), chunkAt(0) + 5); },
                   OpenError::None, 0},
        TamperCase{"middle_chunk_byte",
                   [](Bytes f, const Bytes&) { return flipped(std::move(f), chunkAt(1) + 60000); }, OpenError::None,
                   1},
        TamperCase{"last_chunk_byte", [](Bytes f, const Bytes&) { return flipped(std::move(f), chunkAt(3) + 1); },
                   OpenError::None, 3},
        TamperCase{"last_chunk_tag", [](Bytes f, const Bytes&) { return flipped(std::move(f), f.size() - 1); },
                   OpenError::None, 3},
        TamperCase{"last_chunk_cut_off",
                   [](Bytes f, const Bytes&) { return cutOut(std::move(f), chunkAt(3), f.size()); }, OpenError::None,
                   2},
        TamperCase{"middle_chunk_cut_out",
                   [](Bytes f, const Bytes&) { return cutOut(std::move(f), chunkAt(1), chunkAt(2)); },
                   OpenError::None, 1},
        TamperCase{"middle_chunk_duplicated",
                   [](Bytes f, const Bytes&) {
                       const Bytes copy = chunkBytes(f, 1);
                       return spliced(std::move(f), chunkAt(2), copy);
                   },
                   OpenError::None, 2},
        TamperCase{"chunks_swapped",
                   [](Bytes f, const Bytes&) {
                       const Bytes second = chunkBytes(f, 2);
                       return spliced(cutOut(std::move(f), chunkAt(2), chunkAt(3)), chunkAt(1), second);
                   },
                   OpenError::None, 1},
        TamperCase{"byte_appended",
                   [](Bytes f, const Bytes&) {
                       f.push_back(0);
                       return f;
                   },
                   OpenError::None, 3},
        TamperCase{"full_chunk_appended",
                   [](Bytes f, const Bytes&) {
                       const Bytes copy = chunkBytes(f, 0);
                       return spliced(std::move(f), f.size(), copy);
                   },
                   OpenError::None, 3},
        TamperCase{"cut_in_last_chunk", [](Bytes f, const Bytes&) { return cutOut(std::move(f), f.size() - 10, f.size()); },
                   OpenError::None, 3},
        TamperCase{"cut_in_first_chunk",
                   [](Bytes f, const Bytes&) { return cutOut(std::move(f), chunkAt(0) + 100, f.size()); },
                   OpenError::None, 0},
        TamperCase{"last_flag_on_first_chunk",
                   [](Bytes, const Bytes& p) {
                       return resealed(p, {{0, Chunk, 0, true},
                                           {Chunk, Chunk, 1, false},
                                           {2 * Chunk, Chunk, 2, false},
                                           {3 * Chunk, 100, 3, true}});
                   },
                   OpenError::None, 0},
        TamperCase{"no_last_flag_at_the_end",
                   [](Bytes, const Bytes& p) {
                       return resealed(p, {{0, Chunk, 0, false},
                                           {Chunk, Chunk, 1, false},
                                           {2 * Chunk, Chunk, 2, false},
                                           {3 * Chunk, 100, 3, false}});
                   },
                   OpenError::None, 3},
        TamperCase{"empty_last_chunk_after_full_ones",
                   [](Bytes, const Bytes& p) {
                       return resealed(p, {{0, Chunk, 0, false},
                                           {Chunk, Chunk, 1, false},
                                           {2 * Chunk, Chunk, 2, false},
                                           {3 * Chunk, 0, 3, true}});
                   },
                   OpenError::None, 3},
        TamperCase{"armored_middle_chunk_byte",
                   [](Bytes f, const Bytes&) { return armored(flipped(std::move(f), chunkAt(1) + 7)); },
                   OpenError::None, 1},
        TamperCase{"armored_chunk_cut_out",
                   [](Bytes f, const Bytes&) { return armored(cutOut(std::move(f), chunkAt(2), chunkAt(3))); },
                   OpenError::None, 2}),
    [](const ::testing::TestParamInfo<TamperCase>& info) { return std::string(info.param.name); });

// Chunks are opened in batches: damage past the first batch, and cuts at a batch's edge.
TEST(TamperInLaterBatches, GivesExactlyTheChunksBeforeTheDamage)
{
    constexpr std::size_t Chunks = 37; // two full batches and a short third
    const Bytes plain = patternBytes(Chunks * Chunk - 5);
    const Bytes good = sealBytes(tamperKey(), Encoding::Binary, plain);
    const struct {
        const char* name;
        Bytes file;
        std::size_t chunksBefore;
    } cases[] = {
        {"byte_in_chunk_17", flipped(good, chunkAt(17) + 9), 17},
        {"byte_in_chunk_31", flipped(good, chunkAt(31) + 9), 31},
        {"cut_after_16_chunks", cutOut(good, chunkAt(16), good.size()), 15},
        {"cut_after_32_chunks", cutOut(good, chunkAt(32), good.size()), 31},
        {"chunk_16_cut_out", cutOut(good, chunkAt(16), chunkAt(17)), 16},
        {"byte_appended", spliced(good, good.size(), {1}), 36},
    };
    for (const auto& c : cases) {
        const Opened opened = openBytes(c.file, Code);
        ASSERT_EQ(opened.error, OpenError::None) << c.name;
        EXPECT_EQ(opened.end, Step::Damaged) << c.name;
        EXPECT_EQ(opened.chunkSizes.size(), c.chunksBefore) << c.name;
        EXPECT_TRUE(std::equal(opened.plain.begin(), opened.plain.end(), plain.begin()) &&
                    opened.plain.size() == c.chunksBefore * Chunk)
            << c.name;
    }
    const Opened whole = openBytes(good, Code);
    EXPECT_EQ(whole.end, Step::End);
    EXPECT_EQ(whole.plain, plain);
}

// The same writer's file, resealed by the test-only writer with the flags the format asks for,
// opens: the cases above differ from a good file only in what they name.
TEST(TamperHelpers, ResealedFileWithTheRightFlagsOpens)
{
    const Bytes plain = patternBytes(PlainSize);
    const Bytes file = resealed(plain, {{0, Chunk, 0, false},
                                        {Chunk, Chunk, 1, false},
                                        {2 * Chunk, Chunk, 2, false},
                                        {3 * Chunk, 100, 3, true}});
    const Opened opened = openBytes(file, Code);
    ASSERT_EQ(opened.error, OpenError::None);
    EXPECT_EQ(opened.end, Step::End);
    EXPECT_EQ(opened.plain, plain);
    EXPECT_EQ(openBytes(armored(file), Code).plain, plain);
}

} // namespace
} // namespace orv::test
