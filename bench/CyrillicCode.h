#pragma once
// The long code the key schedule and fingerprint benchmarks are timed on: 1.2 million Cyrillic
// letters, cycling through the 64 from U+0410 in steps of 7, so no run of them repeats soon.

#include <cstddef>
#include <string>

namespace orv::bench {

inline std::u16string cyrillicCode()
{
    std::u16string code(1200000, u'\0');
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<char16_t>(0x0410 + (i * 7) % 64);
    return code;
}

} // namespace orv::bench
