// A code file opened by the code panel: the byte-order marks, UTF-8 and UTF-16 in both orders,
// and a file without a mark in a single-byte and in a multi-byte locale encoding. Lines never
// hold a line end; a UTF-16 file gives at most one line unit per two bytes.

#include "fuzz/FuzzSupport.h"
#include "platform/posix/CodeFile.h"

using namespace orv;

namespace {

std::size_t checkLines(const std::vector<std::u16string>& lines)
{
    std::size_t units = 0;
    for (const std::u16string& line : lines) {
        ORV_FUZZ_CHECK(line.find_first_of(u"\r\n") == std::u16string::npos);
        units += line.size();
    }
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const char* codeset : {"UTF-8", "CP1251", "GB18030", "no-such-encoding"}) {
        const std::vector<std::u16string> lines = platform::decodeCodeFile(bytes, codeset);
        const std::size_t units = checkLines(lines);
        const bool utf16 =
            size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
        const bool utf8Mark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
        if (utf16 && !utf8Mark)
            ORV_FUZZ_CHECK(units <= (size - 1) / 2);
        else
            ORV_FUZZ_CHECK(units <= size);
        if (size == 0 || (utf8Mark && size == 3) || (utf16 && !utf8Mark && size == 2))
            ORV_FUZZ_CHECK(lines.empty());
    }
    return 0;
}
