// Writes the seed inputs of the fuzz targets: small valid files of every form, strength and
// extension length, made with the fuzz targets' own code, and the damaged files of each reader
// (cut short, a tag byte changed, odd extension lengths, foreign characters, stalled digit
// pairs, odd settings values). "make_seeds DIR" writes the small set into DIR/<target>/ (the
// committed corpus); "make_seeds --large DIR" writes the few inputs with full data chunks,
// which are too big to keep in the repository and are made at build time instead.

#include "engine/CipherFormat.h"
#include "fuzz/FuzzSupport.h"
#include "notebook/NotebookStorage.h"
#include "platform/posix/CodeFile.h"
#include "sealed/Sealed.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orv;
using Bytes = std::vector<std::uint8_t>;
using engine::Form;

namespace {

std::filesystem::path g_root;

void put(const char* target, const std::string& name, const Bytes& bytes)
{
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        fuzz::fail(("writing " + (folder / name).string()).c_str(), __FILE__, __LINE__);
}

void put(const char* target, const std::string& name, const std::string& text)
{
    put(target, name, Bytes(text.begin(), text.end()));
}

Bytes plain(std::size_t n, std::uint32_t seed)
{
    Bytes bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

Bytes cipher(std::int32_t level, Form form, std::size_t n, std::u16string_view extension)
{
    return test::cipherFile(fuzz::fuzzKey(), level, form, plain(n, static_cast<std::uint32_t>(n * 7 + 1)),
                            extension);
}

// A sealed file of `n` bytes under the fuzz passphrase (or `passphrase`) at a low work factor.
Bytes sealedFile(std::size_t n, int workFactor, sealed::Encoding encoding,
                 std::string_view passphrase = fuzz::FuzzPassphrase)
{
    const auto key = sealed::SealingKey::make(passphrase, workFactor);
    if (!key)
        fuzz::fail("making a sealing key", __FILE__, __LINE__);
    test::VectorSink sink;
    sealed::SealWriter writer(*key, encoding, sink);
    const Bytes bytes = plain(n, static_cast<std::uint32_t>(n * 3 + 5));
    writer.write(bytes.data(), bytes.size());
    writer.finish();
    return sink.bytes;
}

Bytes notebookFile(std::int32_t level, std::u16string_view text)
{
    test::VectorSink sink;
    test::CountingObserver observer;
    notebook::writeNotebookData(sink, fuzz::fuzzKey(), engine::strengthPair(level), text, observer);
    return sink.bytes;
}

Bytes cut(Bytes bytes, std::size_t n)
{
    bytes.resize(n);
    return bytes;
}

void smallSet()
{
    // Byte form: every strength, extension lengths 0, 3 and 7, and the damaged heads.
    for (std::int32_t level = 0; level <= 5; ++level)
        put("fuzz_byte_head", "byte-s" + std::to_string(level) + "-txt-20",
            cipher(level, Form::Byte, 20, u"txt"));
    put("fuzz_byte_head", "byte-s5-noext-1", cipher(5, Form::Byte, 1, u""));
    put("fuzz_byte_head", "byte-s5-torrent-300", cipher(5, Form::Byte, 300, u"torrent"));
    const Bytes byteFile = cipher(5, Form::Byte, 40, u"docx");
    put("fuzz_byte_head", "bad-head-only-33", cut(byteFile, 33));
    for (const std::uint8_t length : {std::uint8_t{0}, std::uint8_t{8}, std::uint8_t{255}}) {
        Bytes b = byteFile;
        b[engine::ByteHead.length] = length;
        put("fuzz_byte_head", "bad-extension-length-" + std::to_string(length), b);
    }
    Bytes marker = byteFile;
    marker[3] ^= 0x10;
    put("fuzz_byte_head", "bad-marker-byte-3", marker);
    Bytes tag = byteFile;
    tag[27] ^= 0x01;
    put("fuzz_byte_head", "bad-kind-tag-27", tag);

    // Letters and digits forms: every strength, and the damaged files.
    for (std::int32_t level = 0; level <= 5; ++level) {
        put("fuzz_text_form", "text-s" + std::to_string(level) + "-txt-20",
            cipher(level, Form::Text, 20, u"txt"));
        put("fuzz_digital_form", "digital-s" + std::to_string(level) + "-txt-20",
            cipher(level, Form::Digital, 20, u"txt"));
    }
    const Bytes textFile = cipher(5, Form::Text, 30, u"pdf");
    const Bytes digitalFile = cipher(5, Form::Digital, 30, u"pdf");
    put("fuzz_text_form", "text-s5-noext-1", cipher(5, Form::Text, 1, u""));
    put("fuzz_digital_form", "digital-s5-noext-1", cipher(5, Form::Digital, 1, u""));
    for (const std::size_t n : {std::size_t{57}, std::size_t{58}})
        put("fuzz_text_form", "bad-cut-" + std::to_string(n), cut(textFile, n));
    for (const std::size_t n : {std::size_t{105}, std::size_t{106}, std::size_t{107}})
        put("fuzz_digital_form", "bad-cut-" + std::to_string(n), cut(digitalFile, n));
    Bytes foreign = textFile;
    for (std::size_t i = 57; i < foreign.size(); i += 5)
        foreign[i] = static_cast<std::uint8_t>(i % 2 == 0 ? ' ' : '\n');
    foreign[10] = 'A';
    put("fuzz_text_form", "bad-foreign-characters", foreign);
    Bytes lengthLetter = textFile;
    lengthLetter[engine::TextHead.length] = 'z';
    put("fuzz_text_form", "bad-length-letter", lengthLetter);
    Bytes stalled = digitalFile;
    stalled[105 + 8] = 'x';
    stalled[40] = '9';
    stalled[41] = '9';
    put("fuzz_digital_form", "bad-stalled-pair", stalled);
    // Long runs of whole pairs and quads broken at scattered places, so the readers' vector
    // path runs, stops and starts again at every alignment.
    Bytes sparse = cipher(5, Form::Text, 300, u"txt");
    for (std::size_t i = 57 + 70; i < sparse.size(); i += 97)
        sparse[i] = static_cast<std::uint8_t>(i % 3 == 0 ? '\r' : 'A');
    sparse.erase(sparse.begin() + 400);
    put("fuzz_text_form", "bad-sparse-damage", sparse);
    Bytes stalledLate = cipher(5, Form::Digital, 150, u"txt");
    stalledLate[105 + 4 * 70 + 2] = '0';
    stalledLate[105 + 4 * 70 + 3] = '0';
    put("fuzz_digital_form", "bad-stalled-late", stalledLate);
    Bytes lengthDigit = digitalFile;
    lengthDigit[engine::DigitalHead.length] = '9';
    put("fuzz_digital_form", "bad-length-digit", lengthDigit);

    // Recognition: each form at the sizes where the tables change their answer.
    put("fuzz_recognition", "empty", Bytes{});
    for (const std::size_t n : {std::size_t{1}, std::size_t{33}, std::size_t{34}})
        put("fuzz_recognition", "byte-cut-" + std::to_string(n), cut(byteFile, n));
    put("fuzz_recognition", "byte-whole", byteFile);
    for (const std::size_t n : {std::size_t{57}, std::size_t{58}, std::size_t{105}, std::size_t{106}})
        put("fuzz_recognition", "text-cut-" + std::to_string(n), cut(textFile, n));
    for (const std::size_t n : {std::size_t{105}, std::size_t{106}, std::size_t{107}})
        put("fuzz_recognition", "digital-cut-" + std::to_string(n), cut(digitalFile, n));
    put("fuzz_recognition", "plain-text",
        std::string("Just a letter to a friend, nothing ciphered here. "
                    "It is long enough to pass every size in the tables."));

    // Notebook files: every strength, extension cases, a head without data, an odd data size.
    for (std::int32_t level = 0; level <= 5; ++level)
        put("fuzz_notebook_file", "notebook-s" + std::to_string(level),
            notebookFile(level, u"Notes\r\nline two"));
    put("fuzz_notebook_file", "notebook-one-unit", notebookFile(5, u"x"));
    put("fuzz_notebook_file", "bad-head-only-33", cut(notebookFile(5, u"abc"), 33));
    put("fuzz_notebook_file", "bad-odd-data", cut(notebookFile(5, u"abcdef"), 38));
    put("fuzz_notebook_file", "not-text-doc", cipher(5, Form::Byte, 10, u"doc"));
    put("fuzz_notebook_file", "ignored-docx", cipher(5, Form::Byte, 10, u"docx"));
    Bytes notebookTag = notebookFile(5, u"abc");
    notebookTag[engine::ByteHead.kindTag] ^= 0x80;
    put("fuzz_notebook_file", "bad-kind-tag-24", notebookTag);

    // Code files.
    put("fuzz_code_file", "utf16le", platform::encodeCodeFile({u"code one", u"\u043a\u043e\u0434"}));
    put("fuzz_code_file", "utf16be",
        Bytes{0xFE, 0xFF, 0x00, 'a', 0x04, 0x3A, 0x00, '\r', 0x00, '\n', 0x00, 'b'});
    put("fuzz_code_file", "utf8-bom-cyrillic",
        std::string("\xEF\xBB\xBF\xD0\xBA\xD0\xBE\xD0\xB4\r\nline\rlast\n"));
    put("fuzz_code_file", "bare-bom-utf8", Bytes{0xEF, 0xBB, 0xBF});
    put("fuzz_code_file", "bare-bom-utf16le", Bytes{0xFF, 0xFE});
    put("fuzz_code_file", "bad-utf8-after-bom",
        Bytes{0xEF, 0xBB, 0xBF, 'a', 0xC0, 0xAF, 0xED, 0xA0, 0x80, 0xF4, 0x90, 'z'});
    put("fuzz_code_file", "bad-odd-utf16", Bytes{0xFF, 0xFE, 'a', 0, 'b'});
    put("fuzz_code_file", "no-bom-cp1251", Bytes{0xEA, 0xEE, 0xE4, '\r', '\n', 0x98, 'x'});
    put("fuzz_code_file", "no-bom-gb18030", Bytes{0x81, 0x30, 0x81, 0x30, 0xB0, 0xA1, 0x81});

    // Settings files.
    put("fuzz_settings", "written",
        std::string("[fon1]\nab1=12\nab2=255\nab4=9\nab3=DejaVu Sans\nab5=16777215\n"
                    "ab6=1\nab7=800\nab8=600\nab10=1\n"));
    put("fuzz_settings", "size-only", std::string("[fon1]\nab7=700\nab8=500\n"));
    put("fuzz_settings", "bad-values",
        std::string("\xEF\xBB\xBF[FON1]\r\nab1=-12\r\nab2=99999999999\r\nab4=bold\r\n"
                    "ab5=+7\r\nab6= 1 \r\nab7=\r\nab8=2147483648\r\nab10=-2147483648\r\n"));
    put("fuzz_settings", "bad-structure",
        std::string("ab1=3\n[fon1\n[]\n=5\n;ab2=1\n[fon1]\nab1=4\nab1=5\n[other]\nab7=1"));
    put("fuzz_settings", "empty", Bytes{});

    // Last-file records.
    const std::u16string recordPath = u"/home/user/notes/\u043a\u043d\u0438\u0433\u0430.zel5";
    Bytes record;
    for (const char16_t u : recordPath) {
        record.push_back(static_cast<std::uint8_t>(u & 0xFF));
        record.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    put("fuzz_last_file", "record", record);
    put("fuzz_last_file", "bad-odd", cut(record, record.size() - 1));
    put("fuzz_last_file", "bad-lone-surrogate", Bytes{'/', 0, 0x00, 0xD8, 'a', 0, 0x80, 0xDC});
    put("fuzz_last_file", "empty", Bytes{});
    Bytes longRecord;
    for (std::size_t i = 0; i < 1001; ++i) {
        longRecord.push_back(static_cast<std::uint8_t>('a' + i % 26));
        longRecord.push_back(0);
    }
    put("fuzz_last_file", "bad-longer-than-read", longRecord);

    // Sealed files: both encodings, empty and short payloads, and the refusals.
    using sealed::Encoding;
    put("fuzz_sealed_header", "binary-0", sealedFile(0, 1, Encoding::Binary));
    put("fuzz_sealed_header", "binary-1", sealedFile(1, 2, Encoding::Binary));
    put("fuzz_sealed_header", "binary-100", sealedFile(100, 1, Encoding::Binary));
    put("fuzz_sealed_header", "armored-0", sealedFile(0, 2, Encoding::Armored));
    put("fuzz_sealed_header", "armored-100", sealedFile(100, 1, Encoding::Armored));
    Bytes crlf;
    for (const std::uint8_t b : sealedFile(40, 1, Encoding::Armored)) {
        if (b == '\n')
            crlf.push_back('\r');
        crlf.push_back(b);
    }
    put("fuzz_sealed_header", "armored-crlf", crlf);
    put("fuzz_sealed_header", "bad-wrong-passphrase", sealedFile(10, 1, Encoding::Binary, "another code"));
    put("fuzz_sealed_header", "bad-cut-in-payload", cut(sealedFile(100, 1, Encoding::Binary), 190));
    Bytes mac = sealedFile(5, 1, Encoding::Binary);
    mac[std::string(mac.begin(), mac.end()).find("\n--- ") + 6] ^= 0x01;
    put("fuzz_sealed_header", "bad-mac", mac);
    put("fuzz_sealed_header", "key-stanzas",
        std::string("age-encryption.org/v1\n-> X25519 Xzv8znNaK3nsXIExytzJ75WsCG7KMBeqFgfLDkaQjDg\n"
                    "RqAH+w/PqRjWHSJRZd54V1t8xy6vnpgYyz3JSIMUXNY\n-> grease-x 1 2\n"
                    "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\n\n"
                    "--- W7ObRMocG3enjNSw5OyYq/ZKe/vzsn/NSMxvObS/+DQ\n"));
}

// Inputs whose data holds a full chunk and a last piece, in all three forms.
void largeSet()
{
    const std::size_t n = static_cast<std::size_t>(engine::CipherChunk) + 5;
    put("fuzz_byte_head", "large-byte", cipher(3, Form::Byte, n, u"bin"));
    put("fuzz_text_form", "large-text", cipher(3, Form::Text, n, u"bin"));
    put("fuzz_digital_form", "large-digital", cipher(3, Form::Digital, n, u"bin"));
    std::u16string text(static_cast<std::size_t>(engine::CipherChunk) / 2 + 3, u'n');
    put("fuzz_notebook_file", "large-notebook", notebookFile(3, text));
    put("fuzz_sealed_header", "large-binary", sealedFile(sealed::ChunkSize + 5, 1, sealed::Encoding::Binary));
    put("fuzz_sealed_header", "large-armored", sealedFile(sealed::ChunkSize, 2, sealed::Encoding::Armored));
}

} // namespace

int main(int argc, char** argv)
{
    const bool large = argc == 3 && std::strcmp(argv[1], "--large") == 0;
    if (!(argc == 2 || large)) {
        std::fprintf(stderr, "usage: make_seeds [--large] DIR\n");
        return 2;
    }
    g_root = argv[argc - 1];
    if (large)
        largeSet();
    else
        smallSet();
    return 0;
}
