#pragma once
// The codec converts names between its headers and the "current" character set. Whatever locale
// the program runs in (a test's "C" included), names are UTF-8 bytes here: every call into the
// codec runs under a thread locale of C.UTF-8, set for the scope and put back after it.

#include <clocale>
#include <locale.h>

namespace orv::archive {

class Utf8Locale {
public:
    Utf8Locale()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8)
            m_previous = uselocale(utf8);
    }
    ~Utf8Locale()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

} // namespace orv::archive
