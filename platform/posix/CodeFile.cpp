// Reading and writing the code file: byte-order marks, the locale's encoding through iconv,
// line splitting at CR LF / CR / LF, and UTF-16 LE output with CR LF line ends.

#include "platform/posix/CodeFile.h"

#include "platform/posix/FileSystem.h"
#include "platform/posix/SystemError.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace orv::platform {

namespace {

constexpr char16_t Replacement = u'\uFFFD';

// Writes one code point as UTF-16; the caller must pass a scalar value (no surrogate, at most
// U+10FFFF). Example: U+1F600 gives v = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
// low unit is 0xDC00 + 0x200 = 0xDE00.
void appendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        const char32_t v = cp - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
}

// UTF-8 to UTF-16. An ill-formed sequence (stray continuation byte, overlong form, surrogate,
// beyond U+10FFFF, cut short) gives one U+FFFD for its first byte and decoding resumes after it.
std::u16string decodeUtf8(const std::uint8_t* p, std::size_t n)
{
    std::u16string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // C0 and C1 are left out because they could only start overlong forms, and F5 to FF
        // because they lead past U+10FFFF. A bare continuation byte (80 to BF) also keeps len at 0
        // and is rejected below.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1Fu;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0Fu;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07u;
            min = 0x10000;
        }
        // A sequence cut short by the end of the input fails here, before any byte past n is read.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const std::uint8_t c = p[i + k];
            if ((c & 0xC0u) != 0x80u)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3Fu);
        }
        // Rejects overlong forms by the minimum for the length: E0 80 80 builds cp = 0, which is
        // below 0x800.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(Replacement);
            // Only the lead byte is skipped, so a valid character right after a bad lead (such as
            // C3 41) still decodes: here it gives U+FFFD, then 'A'.
            ++i;
            continue;
        }
        appendCodePoint(out, cp);
        i += len;
    }
    return out;
}

std::u16string decodeUtf16(const std::uint8_t* p, std::size_t n, bool littleEndian)
{
    std::u16string out;
    out.reserve(n / 2 + 1);
    std::size_t i = 0;
    // Units are copied as they come, so an unpaired surrogate passes through unchanged.
    for (; i + 1 < n; i += 2) {
        const unsigned lo = littleEndian ? p[i] : p[i + 1];
        const unsigned hi = littleEndian ? p[i + 1] : p[i];
        out.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    if (i < n)
        out.push_back(Replacement);
    return out;
}

// Only these four exact spellings take the built-in decoder; other names for UTF-8 go through
// iconv.
bool isUtf8Name(const char* codeset)
{
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf-8") == 0 ||
           std::strcmp(codeset, "UTF8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

// The bytes in `codeset` to UTF-16 through iconv; a byte iconv cannot take gives U+FFFD and is
// skipped. Falls back to UTF-8 when iconv does not know the encoding.
std::u16string decodeLocale(const std::uint8_t* p, std::size_t n, const char* codeset)
{
    if (isUtf8Name(codeset))
        return decodeUtf8(p, n);
    // The target is UTF-16LE bytes, which takeOutput puts back together into units. This keeps the
    // result independent of the host's byte order.
    iconv_t cd = iconv_open("UTF-16LE", codeset);
    if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)))
        return decodeUtf8(p, n);

    std::u16string out;
    out.reserve(n);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    std::size_t inLeft = n;
    char buffer[4096];
    auto takeOutput = [&](std::size_t produced) {
        for (std::size_t k = 0; k + 1 < produced; k += 2) {
            const auto lo = static_cast<unsigned char>(buffer[k]);
            const auto hi = static_cast<unsigned char>(buffer[k + 1]);
            out.push_back(static_cast<char16_t>((static_cast<unsigned>(hi) << 8) | lo));
        }
    };
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv moves in and inLeft forward past what it consumed, also when it fails. A result
        // other than -1 means all input is converted, so the loop ends.
        const std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        takeOutput(sizeof buffer - outLeft);
        if (r != static_cast<std::size_t>(-1))
            continue;
        // E2BIG only means the buffer was full. Its contents were already taken, so the next pass
        // continues with a fresh buffer.
        if (errno == E2BIG)
            continue;
        // EILSEQ: a byte the encoding does not have; EINVAL: a sequence cut short at the end.
        out.push_back(Replacement);
        ++in;
        --inLeft;
        // Resets the shift state, so a stateful encoding starts clean after the skipped byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
    }
    iconv_close(cd);
    return out;
}

// Example: "a\r\nb\n\nc" gives "a", "b", "" and "c". Empty text gives no line, and "\r" alone
// gives one empty line.
std::vector<std::u16string> splitLines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.emplace_back(text, start, i - start);
            // CR LF counts as one line end, while CR CR counts as two and leaves an empty line
            // between them.
            i +=
                (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? std::size_t{2} : std::size_t{1};
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.emplace_back(text, start, text.size() - start);
    return lines;
}

} // namespace

std::vector<std::u16string> decodeCodeFile(const std::vector<std::uint8_t>& bytes, const char* localeCodeset)
{
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::u16string text;
    // The 3-byte UTF-8 mark is checked first. Without a mark, the whole input goes to the locale's
    // decoder.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        text = decodeUtf8(p + 3, n - 3);
    else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        text = decodeUtf16(p + 2, n - 2, true);
    else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        text = decodeUtf16(p + 2, n - 2, false);
    else
        text = decodeLocale(p, n, localeCodeset != nullptr ? localeCodeset : nl_langinfo(CODESET));
    return splitLines(text);
}

std::vector<std::uint8_t> encodeCodeFile(const std::vector<std::u16string>& lines)
{
    // Puts the FF FE mark first, then each unit low byte first.
    std::vector<std::uint8_t> out{std::uint8_t{0xFF}, std::uint8_t{0xFE}};
    auto put = [&out](char16_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFFu));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (const std::u16string& line : lines) {
        for (char16_t u : line)
            put(u);
        // CR LF follows every line, the last one too. splitLines opens no line after a final line
        // end, so decoding this output gives the same lines back.
        put(u'\r');
        put(u'\n');
    }
    return out;
}

std::vector<std::u16string> readCodeFile(const std::string& path)
{
    InputFile file(path);
    // The size is checked before allocating, so an oversized file is refused without reading any
    // of it.
    if (file.size() > MaxCodeFileBytes)
        throw SystemError(path, std::string("The file is too large to be a code"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
    std::size_t have = 0;
    // Reads at most the size seen at open; bytes added after the open are not read.
    while (have < bytes.size()) {
        const std::size_t got = file.read(bytes.data() + have, bytes.size() - have);
        if (got == 0)
            break; // the file shrank while it was read
        have += got;
    }
    bytes.resize(have);
    return decodeCodeFile(bytes);
}

void writeCodeFile(const std::string& path, const std::vector<std::u16string>& lines)
{
    const std::vector<std::uint8_t> bytes = encodeCodeFile(lines);
    // create opens with O_EXCL, so an existing file at the path makes it throw and leaves that
    // file untouched.
    OutputFile file = OutputFile::create(path, 0600);
    file.write(bytes.data(), bytes.size());
    // close writes what is still buffered and throws on a failed write or close. Leaving it to the
    // destructor would lose such errors without a word.
    file.close();
}

} // namespace orv::platform
