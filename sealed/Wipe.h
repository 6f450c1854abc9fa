#pragma once
// Wiping secrets that live in ordinary strings (a passphrase taken from the code field) once
// they are no longer needed, in a way the compiler does not optimise away.

#include <string>

namespace orv::sealed {

// Overwrites every byte of the buffer of `secret` (its capacity) with zeros and empties it.
void wipe(std::string& secret);

// A string that is wiped when it goes out of scope. Moving copies the text and wipes the source:
// a moved-from string may keep a short text in its own small buffer, which no move clears.
class WipedString {
public:
    WipedString() = default;
    // Copies `text` and wipes it: moved, a short text would stay in the argument's own buffer.
    explicit WipedString(std::string text) : m_text(text) { wipe(text); }
    ~WipedString() { wipe(m_text); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    WipedString(WipedString&& other) : m_text(other.m_text) { wipe(other.m_text); }
    WipedString& operator=(WipedString&& other)
    {
        if (this != &other) {
            wipe(m_text);
            m_text = other.m_text;
            wipe(other.m_text);
        }
        return *this;
    }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

} // namespace orv::sealed
