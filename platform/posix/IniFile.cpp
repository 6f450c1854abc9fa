// IniFile: reads "[section]" and "key=value" lines, and writes the whole file back at each change
// through an atomic replace, so a crash never leaves half a settings file.

#include "platform/posix/IniFile.h"

#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace orv::platform {

namespace {

// A settings file larger than this is not ours; reading it whole and writing it back could
// lose or mangle it.
constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

std::string_view trim(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Section and key names match without regard to ASCII case, as INI files always have.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A name or value that would change the file's structure when written (a line break, or a
// bracket or "=" where a name is expected) is refused rather than written.
void checkWritable(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value)
{
    const auto hasLineBreak = [](const std::string& s) {
        return s.find_first_of("\r\n") != std::string::npos;
    };
    if (hasLineBreak(section) || section.find(']') != std::string::npos || trim(section) != section)
        throw SystemError(path, "The section name \"" + section + "\" cannot be stored");
    if (key.empty() || hasLineBreak(key) || key.find('=') != std::string::npos || key.front() == '[' ||
        key.front() == ';' || trim(key) != key)
        throw SystemError(path, "The key \"" + key + "\" cannot be stored");
    if (hasLineBreak(value) || trim(value) != value)
        throw SystemError(path, "The value of \"" + key + "\" cannot be stored");
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path))
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFileBytes(m_path, kMaxFileBytes + 1);
    } catch (const SystemError& error) {
        if (error.errorNumber() == ENOENT)
            return;
        throw;
    }
    if (bytes.size() > kMaxFileBytes)
        throw SystemError(m_path, "The file is too large for a settings file");
    m_exists = true;

    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    Section* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos)
                continue;
            const std::string name(trim(line.substr(1, close - 1)));
            current = nullptr;
            for (Section& section : m_sections)
                if (sameName(section.name, name))
                    current = &section;
            if (current == nullptr)
                current = &m_sections.emplace_back(Section{name, {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos)
            continue; // lines outside any section and lines without "=" carry nothing
        const std::string key(trim(line.substr(0, equals)));
        if (key.empty())
            continue;
        bool known = false;
        for (const auto& entry : current->entries)
            known = known || sameName(entry.first, key);
        if (!known) // the first of repeated keys counts
            current->entries.emplace_back(key, std::string(trim(line.substr(equals + 1))));
    }
}

bool IniFile::fileExists() const
{
    return m_exists;
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const
{
    for (const Section& s : m_sections) {
        if (!sameName(s.name, section))
            continue;
        for (const auto& entry : s.entries)
            if (sameName(entry.first, key))
                return entry.second;
    }
    return std::nullopt;
}

int IniFile::readInteger(const std::string& section, const std::string& key, int fallback) const
{
    const std::optional<std::string> text = value(section, key);
    if (!text)
        return fallback;
    // An optional sign, then decimal digits only.
    std::string_view digits = *text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return fallback;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return fallback;
    const std::string number = (negative ? "-" : "") + std::string(digits);
    std::int32_t result = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (error != std::errc() || end != number.data() + number.size())
        return fallback;
    return result;
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& fallback) const
{
    return value(section, key).value_or(fallback);
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    checkWritable(m_path, section, key, value);
    // The change is kept only when the file took it, so memory and file never disagree.
    const std::vector<Section> previous = m_sections;
    Section* target = nullptr;
    for (Section& s : m_sections)
        if (sameName(s.name, section))
            target = &s;
    if (target == nullptr)
        target = &m_sections.emplace_back(Section{section, {}});
    bool updated = false;
    for (auto& entry : target->entries) {
        if (sameName(entry.first, key)) {
            entry.second = value;
            updated = true;
            break;
        }
    }
    if (!updated)
        target->entries.emplace_back(key, value);
    try {
        save();
    } catch (...) {
        m_sections = previous;
        throw;
    }
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int value)
{
    writeString(section, key, std::to_string(value));
}

void IniFile::save()
{
    std::string text;
    for (const Section& section : m_sections) {
        text += "[" + section.name + "]\n";
        for (const auto& [key, value] : section.entries)
            text += key + "=" + value + "\n";
    }
    StagedOutputFile file = StagedOutputFile::replacing(m_path, 0600);
    file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    file.commit(StagedOutputFile::Durability::Device);
    m_exists = true;
}

} // namespace orv::platform
