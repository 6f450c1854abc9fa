// Damaged and foreign files given to the decoder in each of the three forms: one fault per
// case, and the exact outcome the user gets (a message, silence, or an extension and data).

#include "tests/reliability/ReadOutcome.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv::test {
namespace {

using engine::Form;

constexpr std::int32_t Level = 3;

enum class Base { Byte, Text, Digital, ByteOne };

const Bytes& plainOf(Base base)
{
    static const Bytes forByte = patternBytes(40, 1);
    static const Bytes forText = patternBytes(30, 2);
    static const Bytes one = patternBytes(1, 3);
    switch (base) {
    case Base::Byte:
        return forByte;
    case Base::ByteOne:
        return one;
    case Base::Text:
    case Base::Digital:
        break;
    }
    return forText;
}

const Bytes& fileOf(Base base)
{
    static const Bytes byteFile =
        cipherFile(reliabilityKey(), Level, Form::Byte, plainOf(Base::Byte), u"docx");
    static const Bytes textFile =
        cipherFile(reliabilityKey(), Level, Form::Text, plainOf(Base::Text), u"pdf");
    static const Bytes digitalFile =
        cipherFile(reliabilityKey(), Level, Form::Digital, plainOf(Base::Digital), u"pdf");
    static const Bytes oneByteFile =
        cipherFile(reliabilityKey(), Level, Form::Byte, plainOf(Base::ByteOne), u"docx");
    switch (base) {
    case Base::Byte:
        return byteFile;
    case Base::Text:
        return textFile;
    case Base::Digital:
        return digitalFile;
    case Base::ByteOne:
        break;
    }
    return oneByteFile;
}

// What the data must be when the file is read: the plain bytes, the plain bytes with one byte
// flipped, or only a count of bytes (a damaged file gives bytes no one can predict).
enum class Data { Plain, PlainFlipped5, Count };

struct FormCase {
    const char* name;
    Base base;
    Tags tags;
    Bytes (*damage)(Bytes);
    const char* result;
    const char16_t* extension = u"";
    Data data = Data::Count;
    std::size_t count = 0;
    std::int32_t readLevel = Level;
    bool drop = false;
    bool txtName = false;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes same(Bytes b)
{
    return b;
}
template <std::size_t N> Bytes cutTo(Bytes b)
{
    return cut(std::move(b), N);
}
template <std::size_t At, std::uint8_t Mask> Bytes flip(Bytes b)
{
    b[At] = static_cast<std::uint8_t>(b[At] ^ Mask);
    return b;
}
template <std::size_t At, char C> Bytes set(Bytes b)
{
    b[At] = static_cast<std::uint8_t>(C);
    return b;
}
template <std::size_t At, std::uint8_t Value> Bytes setByte(Bytes b)
{
    b[At] = Value;
    return b;
}
template <std::size_t At, char A, char B> Bytes setPair(Bytes b)
{
    b[At] = static_cast<std::uint8_t>(A);
    b[At + 1] = static_cast<std::uint8_t>(B);
    return b;
}

using namespace ops;

const FormCase Cases[] = {
    // Byte form, read with neither tag.
    {"byte_length_0", Base::Byte, Tags::None, cutTo<0>, NoInformationMessage},
    {"byte_length_1", Base::Byte, Tags::None, cutTo<1>, NotCipheredMessage},
    {"byte_length_33", Base::Byte, Tags::None, cutTo<33>, NotCipheredMessage},
    {"byte_length_34_one_byte_file", Base::ByteOne, Tags::None, same, Decoded, u"docx", Data::Plain},
    {"byte_length_34_cut", Base::Byte, Tags::None, cutTo<34>, Decoded, u"docx", Data::Count, 1},
    {"byte_tag_0", Base::Byte, Tags::None, flip<24, 0x01>, NotCipheredMessage},
    {"byte_tag_1", Base::Byte, Tags::None, flip<25, 0x80>, NotCipheredMessage},
    {"byte_tag_2", Base::Byte, Tags::None, flip<26, 0x10>, NotCipheredMessage},
    {"byte_tag_3", Base::Byte, Tags::None, flip<27, 0x02>, NotCipheredMessage},
    {"byte_tag_4", Base::Byte, Tags::None, flip<28, 0x40>, NotCipheredMessage},
    {"byte_tag_5", Base::Byte, Tags::None, flip<29, 0x04>, NotCipheredMessage},
    {"byte_tag_6", Base::Byte, Tags::None, flip<30, 0x20>, NotCipheredMessage},
    {"byte_tag_7", Base::Byte, Tags::None, flip<31, 0x08>, NotCipheredMessage},
    {"byte_tag_wrong_text_tag_set", Base::Byte, Tags::Text, flip<31, 0x08>, TextNotCipheredMessage},
    {"byte_tag_wrong_digital_tag_set", Base::Byte, Tags::Digital, flip<24, 0x01>, TextNotCipheredMessage},
    {"byte_with_text_tag_M1", Base::Byte, Tags::Text, same, CipheredNotTextMessage},
    {"byte_with_digital_tag_M3", Base::Byte, Tags::Digital, same, CipheredNotDigitalMessage},
    {"byte_extension_length_0", Base::Byte, Tags::None, setByte<32, 0>, Decoded, u"", Data::Plain},
    // Past 7 the whole field is read; its unused zero units become "_" so no name holds a NUL.
    {"byte_extension_length_8", Base::Byte, Tags::None, setByte<32, 8>, Decoded, u"docx___", Data::Plain},
    {"byte_extension_length_255", Base::Byte, Tags::None, setByte<32, 255>, Decoded, u"docx___", Data::Plain},
    {"byte_marker_0", Base::Byte, Tags::None, flip<0, 0x01>, WrongCodeMessage},
    {"byte_marker_4", Base::Byte, Tags::None, flip<4, 0x10>, WrongCodeMessage},
    {"byte_marker_9", Base::Byte, Tags::None, flip<9, 0x80>, WrongCodeMessage},
    {"byte_other_strength", Base::Byte, Tags::None, same, WrongCodeMessage, u"", Data::Count, 0, 4},
    // The field is stored reversed: its last byte is the low byte of the first code unit.
    {"byte_extension_field", Base::Byte, Tags::None, flip<23, 0x01>, Decoded, u"eocx", Data::Plain},
    {"byte_data_byte", Base::Byte, Tags::None, flip<33 + 5, 0x40>, Decoded, u"docx", Data::PlainFlipped5},

    // Letters form, read with " Text" set (117 characters: 57 of head, 60 of data).
    {"text_length_0", Base::Text, Tags::Text, cutTo<0>, NoInformationMessage},
    {"text_length_1", Base::Text, Tags::Text, cutTo<1>, Silent},
    {"text_length_33", Base::Text, Tags::Text, cutTo<33>, Silent},
    {"text_length_34", Base::Text, Tags::Text, cutTo<34>, TextNotCipheredMessage},
    {"text_length_57", Base::Text, Tags::Text, cutTo<57>, TextNotCipheredMessage},
    {"text_length_58", Base::Text, Tags::Text, cutTo<58>, Decoded, u"pdf", Data::Count, 0},
    {"text_length_105", Base::Text, Tags::Text, cutTo<105>, Decoded, u"pdf", Data::Count, 24},
    {"text_length_106", Base::Text, Tags::Text, cutTo<106>, Decoded, u"pdf", Data::Count, 24},
    {"text_length_107", Base::Text, Tags::Text, cutTo<107>, Decoded, u"pdf", Data::Count, 25},
    {"text_whole", Base::Text, Tags::Text, same, Decoded, u"pdf", Data::Plain},
    {"text_tag_wrong", Base::Text, Tags::Text, set<51, 'x'>, TextNotCipheredMessage},
    {"text_foreign_in_head", Base::Text, Tags::Text, set<5, 'A'>, WrongCodeMessage},
    {"text_length_letter_foreign", Base::Text, Tags::Text, set<56, 'z'>, Decoded, u"", Data::Plain},
    // A foreign character in place of the last letter: its byte is never completed.
    {"text_foreign_in_data", Base::Text, Tags::Text, set<57 + 59, ' '>, Decoded, u"pdf", Data::Count, 29},
    {"text_no_tag_drop_txt_M4", Base::Text, Tags::None, same, TextIncludeTagMessage, u"", Data::Count, 0,
     Level, true, true},
    {"text_no_tag_drop_other_name", Base::Text, Tags::None, same, NotCipheredMessage, u"", Data::Count, 0,
     Level, true, false},
    {"text_no_tag_dialog", Base::Text, Tags::None, same, NotCipheredMessage, u"", Data::Count, 0, Level,
     false, true},
    {"text_with_digital_tag_M4", Base::Text, Tags::Digital, same, TextIncludeTagMessage},
    {"text_105_with_digital_tag", Base::Text, Tags::Digital, cutTo<105>, TextNotCipheredMessage},

    // Digits form, read with "Digital t." set (225 digits: 105 of head, 120 of data).
    {"digital_length_0", Base::Digital, Tags::Digital, cutTo<0>, NoInformationMessage},
    {"digital_length_1", Base::Digital, Tags::Digital, cutTo<1>, Silent},
    {"digital_length_33", Base::Digital, Tags::Digital, cutTo<33>, Silent},
    {"digital_length_34", Base::Digital, Tags::Digital, cutTo<34>, Silent},
    {"digital_length_57", Base::Digital, Tags::Digital, cutTo<57>, Silent},
    {"digital_length_58", Base::Digital, Tags::Digital, cutTo<58>, TextNotCipheredMessage},
    {"digital_length_105", Base::Digital, Tags::Digital, cutTo<105>, TextNotCipheredMessage},
    {"digital_length_106", Base::Digital, Tags::Digital, cutTo<106>, Decoded, u"pdf", Data::Count, 0},
    {"digital_length_107", Base::Digital, Tags::Digital, cutTo<107>, Decoded, u"pdf", Data::Count, 0},
    {"digital_whole", Base::Digital, Tags::Digital, same, Decoded, u"pdf", Data::Plain},
    {"digital_tag_wrong", Base::Digital, Tags::Digital, set<100, '0'>, TextNotCipheredMessage},
    {"digital_stalled_in_head", Base::Digital, Tags::Digital, set<10, 'x'>, WrongCodeMessage},
    {"digital_length_digit_9", Base::Digital, Tags::Digital, set<104, '9'>, Decoded, u"", Data::Plain},
    {"digital_length_digit_0", Base::Digital, Tags::Digital, set<104, '0'>, Decoded, u"", Data::Plain},
    // A pair that is no digits, or digits no high nibble has, stops the reader at byte 10.
    {"digital_stalled_letter", Base::Digital, Tags::Digital, set<105 + 40, 'x'>, Decoded, u"pdf", Data::Count,
     10},
    {"digital_stalled_pair_99", Base::Digital, Tags::Digital, setPair<105 + 40, '9', '9'>, Decoded, u"pdf",
     Data::Count, 10},
    {"digital_with_text_tag_M2", Base::Digital, Tags::Text, same, DigitalIncludeSignMessage},
    {"digital_no_tag_drop_M5", Base::Digital, Tags::None, same, DigitalIncludeTagMessage, u"", Data::Count, 0,
     Level, true, true},
    {"digital_no_tag_dialog", Base::Digital, Tags::None, same, NotCipheredMessage},
};

class FormFault : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormFault, GivesItsNamedOutcome)
{
    const FormCase& c = GetParam();
    const Bytes file = c.damage(fileOf(c.base));
    const ReadOutcome outcome = readCiphered(file, c.tags, c.readLevel, c.drop, c.txtName);
    ASSERT_EQ(outcome.result, c.result);
    if (outcome.result != Decoded)
        return;
    EXPECT_EQ(outcome.extension, std::u16string(c.extension));
    switch (c.data) {
    case Data::Plain:
        EXPECT_EQ(outcome.data, plainOf(c.base));
        break;
    case Data::PlainFlipped5: {
        Bytes expected = plainOf(c.base);
        expected[5] ^= 0x40;
        EXPECT_EQ(outcome.data, expected);
        break;
    }
    case Data::Count:
        EXPECT_EQ(outcome.data.size(), c.count);
        break;
    }
    // The same file read again gives the same bytes.
    EXPECT_EQ(readCiphered(file, c.tags, c.readLevel, c.drop, c.txtName).data, outcome.data);
}

INSTANTIATE_TEST_SUITE_P(Faults, FormFault, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

// A full chunk of letters or digits that yields fewer than a chunk of bytes: the chunk is still
// written whole, its missing bytes read as zeros (never as whatever the buffer held), and the
// bytes before the damage come out right.
struct ShortChunkCase {
    const char* name;
    Form form;
};

class ShortFullChunk : public ::testing::TestWithParam<ShortChunkCase> {};

TEST_P(ShortFullChunk, IsPaddedWithDeciphered0AndReadsTheSameTwice)
{
    const Form form = GetParam().form;
    const std::size_t chunk = static_cast<std::size_t>(engine::CipherChunk);
    const Bytes plain = patternBytes(chunk + 10, 9);
    const Bytes file = cipherFile(reliabilityKey(), Level, form, plain, u"bin");
    const auto head = static_cast<std::size_t>(engine::headSize(form));
    const Tags tags = form == Form::Text ? Tags::Text : Tags::Digital;

    Bytes damaged = file;
    std::size_t goodBytes = 0;
    if (form == Form::Text) {
        // Two foreign characters at the start of the data: the first chunk of letters then holds
        // one byte's letters fewer, which move to the last piece.
        const char foreign[] = {'\n', '#'};
        damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(head), foreign, foreign + 2);
        goodBytes = chunk - 1;
    } else {
        // A stalled pair at byte 100 of the first chunk: the reader stops there for the chunk.
        damaged[head + 4 * 100] = 'x';
        goodBytes = 100;
    }
    const ReadOutcome first = readCiphered(damaged, tags, Level);
    const ReadOutcome second = readCiphered(damaged, tags, Level);
    ASSERT_EQ(first.result, Decoded);
    EXPECT_EQ(first.data, second.data);
    ASSERT_GE(first.data.size(), chunk);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(goodBytes),
                           first.data.begin()));
    EXPECT_EQ(first.data.size(), form == Form::Text ? chunk + 11 : chunk + 10);

    // The padding is zeros deciphered: the same as a file whose missing bytes were stored as 0.
    Bytes storedBytes(chunk);
    {
        // The stored (enciphered) bytes of the first chunk, read back from the byte form.
        const Bytes byteFile = cipherFile(reliabilityKey(), Level, Form::Byte, plain, u"bin");
        std::memcpy(storedBytes.data(), byteFile.data() + engine::HeadSize, chunk);
    }
    std::fill(storedBytes.begin() + static_cast<std::ptrdiff_t>(goodBytes), storedBytes.end(), 0);
    engine::KeyCursor cursor = engine::seedKeyPosition(reliabilityKey());
    engine::transformChunk(reliabilityKey(), cursor, storedBytes.data(), engine::CipherChunk,
                           engine::strengthPair(Level));
    EXPECT_TRUE(std::equal(storedBytes.begin() + static_cast<std::ptrdiff_t>(goodBytes), storedBytes.end(),
                           first.data.begin() + static_cast<std::ptrdiff_t>(goodBytes)));
}

INSTANTIATE_TEST_SUITE_P(Forms, ShortFullChunk,
                         ::testing::Values(ShortChunkCase{"letters", Form::Text},
                                           ShortChunkCase{"digits", Form::Digital}),
                         [](const ::testing::TestParamInfo<ShortChunkCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace orv::test

namespace orv::test {
namespace {

// A full chunk of letters with an odd count of letters leaves a high nibble behind; the last
// piece completes that byte first, so it gives one byte more than its letters alone would.
TEST(LettersAcrossChunks, HalfByteLeftByAFullChunkIsCompletedByTheLastPiece)
{
    const std::size_t chunk = static_cast<std::size_t>(engine::CipherChunk);
    const Bytes plain = patternBytes(chunk + 1, 11);
    Bytes file = cipherFile(reliabilityKey(), Level, engine::Form::Text, plain, u"bin");
    file.insert(file.begin() + engine::TextHeadSize, '*');
    const ReadOutcome outcome = readCiphered(file, Tags::Text, Level);
    ASSERT_EQ(outcome.result, Decoded);
    // 24575 letters in the full chunk: 12287 bytes and a half, padded to a chunk; the last piece
    // has 3 letters: the other half of byte 12287 and the two letters of byte 12288.
    ASSERT_EQ(outcome.data.size(), chunk + 2);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(chunk - 1),
                           outcome.data.begin()));
    EXPECT_EQ(readCiphered(file, Tags::Text, Level).data, outcome.data);
}

} // namespace
} // namespace orv::test
