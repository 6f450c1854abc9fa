// The decoder's recognition tables, driven through "Decode" with crafted files of the three forms
// and of plain bytes cut to the sizes where the tables change their answer; and the pure
// recognition under random prefixes.

#include "operations/DecodeRecognition.h"
#include "operations/FileOperations.h"
#include "tests/operations/OpsFixture.h"

#include <algorithm>
#include <cstring>

namespace orv::test {
namespace {

using ops::CipheredNotDigitalMessage; // M3
using ops::CipheredNotTextMessage;    // M1
using ops::DigitalIncludeSignMessage; // M2
using ops::DigitalIncludeTagMessage;  // M5
using ops::NoInformationMessage;
using ops::NotCipheredMessage;
using ops::TextIncludeTagMessage; // M4
using ops::TextNotCipheredMessage;

enum class Kind { Byte, Text, Digital, Plain };
enum class TagSet { Text, Digital, None };

constexpr const char* Recognised = "<recognised>";
constexpr const char* Silent = "";

struct RecognitionCase {
    Kind kind;
    std::int64_t size;
    TagSet tags;
    bool drop;
    const char* name;
    const char* expected; // a message, Silent, or Recognised
};

void PrintTo(const RecognitionCase& c, std::ostream* os)
{
    *os << "kind " << static_cast<int>(c.kind) << " size " << c.size << " tags " << static_cast<int>(c.tags)
        << (c.drop ? " drop " : " dialog ") << c.name;
}

// The file of `kind` cut or grown to `size` bytes: a real head of its form first.
Bytes craft(Kind kind, std::int64_t size)
{
    const auto n = static_cast<std::size_t>(size);
    Bytes bytes;
    switch (kind) {
    case Kind::Byte:
        bytes = cipherWithEngine(testKey(), 5, engine::Form::Byte, u"docx", randomBytes(120, 1));
        break;
    case Kind::Text:
        bytes = cipherWithEngine(testKey(), 5, engine::Form::Text, u"docx", randomBytes(120, 2));
        break;
    case Kind::Digital:
        bytes = cipherWithEngine(testKey(), 5, engine::Form::Digital, u"docx", randomBytes(120, 3));
        break;
    case Kind::Plain:
        bytes.assign(n, 'q');
        break;
    }
    bytes.resize(n);
    return bytes;
}

class RecognitionTable : public OpsTest, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(RecognitionTable, StopsWithItsMessageOrGoesOn)
{
    const RecognitionCase& c = GetParam();
    const std::string file = path(c.name);
    writeFile(file, craft(c.kind, c.size));
    host.currentTags.text = c.tags == TagSet::Text;
    host.currentTags.digital = c.tags == TagSet::Digital;
    if (c.drop) {
        dropCtrl(file);
    } else {
        host.openAnswers.push_back(file);
        host.saveAnswers.push_back(std::nullopt); // reached only when the file is recognised
    }

    ops::decodeFileOperation(host, state);

    const bool recognised = std::strcmp(c.expected, Recognised) == 0;
    if (recognised) {
        EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        if (c.drop) {
            EXPECT_FALSE(state.DropPending); // taken at the output step
            const char* folder = c.tags == TagSet::Text      ? "DT Files"
                                 : c.tags == TagSet::Digital ? "DDT Files"
                                                             : "D Files";
            EXPECT_TRUE(std::filesystem::is_directory(path(folder)));
        } else {
            EXPECT_EQ(host.presetNames.size(), 1u);
        }
    } else {
        if (std::strlen(c.expected) == 0)
            EXPECT_TRUE(host.messages.empty()) << host.messages.front();
        else
            EXPECT_EQ(host.messages, std::vector<std::string>{c.expected});
        // Nothing written, nothing asked, and a dropped file stays pending for the next click.
        EXPECT_EQ(treeOf(root()), std::vector<std::string>{c.name});
        EXPECT_TRUE(host.presetNames.empty());
        EXPECT_EQ(state.DropPending, c.drop);
        EXPECT_EQ(state.DropCtrl, c.drop);
    }
    EXPECT_FALSE(host.readOnly);
    EXPECT_FALSE(host.waitCursor);
    EXPECT_FALSE(host.hintVisible);
}

// clang-format off
const RecognitionCase Cases[] = {
    // size 0: one message under every tag
    {Kind::Plain, 0, TagSet::Text, true, "e.txt", NoInformationMessage},
    {Kind::Plain, 0, TagSet::Digital, false, "e.txt", NoInformationMessage},
    {Kind::Plain, 0, TagSet::None, true, "e.zel5", NoInformationMessage},
    // 1..33 bytes: silent with a text tag, "not ciphered" without
    {Kind::Byte, 20, TagSet::Text, true, "s.zel5", Silent},
    {Kind::Byte, 20, TagSet::Digital, false, "s.zel5", Silent},
    {Kind::Byte, 20, TagSet::None, true, "s.zel5", NotCipheredMessage},
    {Kind::Byte, 33, TagSet::Text, false, "s.zel5", Silent},
    {Kind::Byte, 33, TagSet::Digital, true, "s.zel5", Silent},
    {Kind::Byte, 33, TagSet::None, false, "s.zel5", NotCipheredMessage},
    // a byte-form file: M1 / M3 under the text tags, read without
    {Kind::Byte, 34, TagSet::Text, true, "b.zel5", CipheredNotTextMessage},
    {Kind::Byte, 34, TagSet::Digital, false, "b.zel5", CipheredNotDigitalMessage},
    {Kind::Byte, 34, TagSet::None, true, "b.zel5", Recognised},
    {Kind::Byte, 34, TagSet::None, false, "b.zel5", Recognised},
    {Kind::Byte, 106, TagSet::Text, false, "b.zel5", CipheredNotTextMessage},
    {Kind::Byte, 106, TagSet::Digital, true, "b.zel5", CipheredNotDigitalMessage},
    // 34..57 bytes that are not byte form
    {Kind::Text, 34, TagSet::Text, true, "t.txt", TextNotCipheredMessage},
    {Kind::Text, 34, TagSet::Digital, true, "t.txt", Silent},
    {Kind::Text, 57, TagSet::Digital, false, "t.txt", Silent},
    {Kind::Text, 57, TagSet::None, true, "t.txt", NotCipheredMessage},
    // a letters head alone (57 characters) is not read; one character more is
    {Kind::Text, 57, TagSet::Text, true, "t.txt", TextNotCipheredMessage},
    {Kind::Text, 58, TagSet::Text, true, "t.txt", Recognised},
    {Kind::Text, 58, TagSet::Text, false, "t.txt", Recognised},
    {Kind::Text, 105, TagSet::Text, false, "t.txt", Recognised},
    // a letters file under "Digital t.": M4 only past 105 bytes
    {Kind::Text, 58, TagSet::Digital, true, "t.txt", TextNotCipheredMessage},
    {Kind::Text, 105, TagSet::Digital, true, "t.txt", TextNotCipheredMessage},
    {Kind::Text, 106, TagSet::Digital, false, "t.txt", TextIncludeTagMessage},
    // a letters file with no tag: M4 only when dropped and named *.txt (any case)
    {Kind::Text, 58, TagSet::None, true, "t.txt", TextIncludeTagMessage},
    {Kind::Text, 106, TagSet::None, true, "T.TXT", TextIncludeTagMessage},
    {Kind::Text, 106, TagSet::None, true, "t.dat", NotCipheredMessage},
    {Kind::Text, 106, TagSet::None, false, "t.txt", NotCipheredMessage},
    // a digits file: M2 under " Text", M5 dropped with no tag, read under "Digital t."
    {Kind::Digital, 105, TagSet::Digital, true, "d.txt", TextNotCipheredMessage},
    {Kind::Digital, 105, TagSet::Text, true, "d.txt", TextNotCipheredMessage},
    {Kind::Digital, 105, TagSet::None, true, "d.txt", NotCipheredMessage},
    {Kind::Digital, 106, TagSet::Text, false, "d.txt", DigitalIncludeSignMessage},
    {Kind::Digital, 106, TagSet::Digital, true, "d.txt", Recognised},
    {Kind::Digital, 106, TagSet::Digital, false, "d.txt", Recognised},
    {Kind::Digital, 106, TagSet::None, true, "d.dat", DigitalIncludeTagMessage},
    {Kind::Digital, 106, TagSet::None, false, "d.txt", NotCipheredMessage},
    {Kind::Digital, 58, TagSet::Text, true, "d.txt", TextNotCipheredMessage},
    {Kind::Digital, 58, TagSet::Digital, true, "d.txt", TextNotCipheredMessage},
    // plain bytes past every threshold
    {Kind::Plain, 106, TagSet::Text, true, "p.txt", TextNotCipheredMessage},
    {Kind::Plain, 106, TagSet::Digital, false, "p.txt", TextNotCipheredMessage},
    {Kind::Plain, 106, TagSet::None, true, "p.txt", NotCipheredMessage},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(AllRows, RecognitionTable, ::testing::ValuesIn(Cases));

// The pure recognition never reads past the bytes it is given, whatever size is claimed, and
// recognises only what carries a tag at its place.
TEST(RecognitionPure, RandomPrefixesAndSizes)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const Bytes prefix = randomBytes(rng() % 106, static_cast<std::uint32_t>(rng()));
        std::int64_t size = static_cast<std::int64_t>(prefix.size());
        if (round % 3 == 0)
            size += static_cast<std::int64_t>(rng() % 300); // a prefix shorter than the file claims
        ops::RecognitionInput in;
        in.textTag = (round & 1) != 0;
        in.digitalTag = (round & 2) != 0;
        in.dropPending = (round & 4) != 0;
        in.sourceIsTxt = (round & 8) != 0;
        in.size = size;
        in.prefix = prefix;
        const ops::Recognition r = ops::recogniseCipheredFile(in);
        EXPECT_FALSE(r.recognised) << "random bytes carry no tag";
        if (size == 0) {
            EXPECT_EQ(r.message, NoInformationMessage);
        }
    }
}

TEST(RecognitionPure, NameEndsInTxt)
{
    EXPECT_TRUE(ops::nameEndsInTxt("a.txt"));
    EXPECT_TRUE(ops::nameEndsInTxt("a.TxT"));
    EXPECT_TRUE(ops::nameEndsInTxt(".txt"));
    EXPECT_FALSE(ops::nameEndsInTxt("a.txt2"));
    EXPECT_FALSE(ops::nameEndsInTxt("atxt"));
    EXPECT_FALSE(ops::nameEndsInTxt("a.tx"));
}

// Files with a tag planted among random bytes are recognised, fail the marker check, and leave
// no output; random files without one are refused. No size from 0 to 300 crashes.
TEST_F(OpsTest, RandomFilesNeverCrashAndNeverWrite)
{
    const std::string file = path("r.txt");
    const char* folders[] = {"DT Files", "DDT Files", "D Files"};
    for (std::size_t size = 0; size <= 300; ++size) {
        for (int variant = 0; variant < 4; ++variant) {
            Bytes bytes =
                randomBytes(size, static_cast<std::uint32_t>(size * 4 + static_cast<std::size_t>(variant)));
            if (variant == 1 && size >= 32)
                std::memcpy(bytes.data() + engine::ByteHead.kindTag, engine::ByteKindTag.data(), 8);
            if (variant == 2 && size >= 56)
                std::memcpy(bytes.data() + engine::TextHead.kindTag, engine::TextKindTag, 8);
            if (variant == 3 && size >= 104)
                std::memcpy(bytes.data() + engine::DigitalHead.kindTag, engine::DigitalKindTag, 8);
            writeFile(file, bytes);
            for (int tags = 0; tags < 3; ++tags) {
                host.currentTags.text = tags == 0;
                host.currentTags.digital = tags == 1;
                dropCtrl(file);
                ops::decodeFileOperation(host, state);
                for (const char* folder : folders) {
                    if (std::filesystem::exists(path(folder))) {
                        EXPECT_TRUE(std::filesystem::is_empty(path(folder))) << size << " " << variant;
                    }
                }
                if (!state.DropPending) { // recognised: only a wrong code can have stopped it
                    ASSERT_FALSE(host.messages.empty());
                    EXPECT_EQ(host.messages.back(), ops::WrongCodeMessage);
                }
                EXPECT_FALSE(host.readOnly);
            }
        }
    }
}

} // namespace
} // namespace orv::test
