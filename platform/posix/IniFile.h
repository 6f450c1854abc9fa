#pragma once
// A small INI reader and writer, so the stored lines are exactly ours: "[section]" then
// "key=value" lines, written back whole at every change.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::platform {

class IniFile {
public:
    explicit IniFile(std::string path); // reads the file when it exists; a missing file is empty

    bool fileExists() const;
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // Integer value, or `fallback` when the key is missing or not a decimal 32-bit integer.
    int readInteger(const std::string& section, const std::string& key, int fallback) const;
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;

    // Sets the value and writes the whole file at once (atomically).
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int value);

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    void save();
    std::string m_path;
    std::vector<Section> m_sections;
    bool m_exists = false; // the file was there at load or has been written since
};

} // namespace orv::platform
