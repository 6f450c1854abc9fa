#pragma once
// Helpers for the folder operations' tests: a listing in a fixed order that records every folder
// it lists, and a compact way to build a source tree.

#include "operations/FolderWalk.h"
#include "tests/operations/OpsFixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orv::test {

// Lists folders sorted by name (or the reverse), so a test controls the order the walk sees,
// records the folders in the order they are listed, and runs an optional hook before each one.
class SortedAccess : public ops::FolderAccess {
public:
    explicit SortedAccess(bool descending = false) : m_descending(descending) {}

    std::vector<platform::DirEntry> listDirectory(const platform::Directory& folder,
                                                  const std::string& path) override
    {
        listed.push_back(path);
        if (beforeListing)
            beforeListing(path);
        std::vector<platform::DirEntry> entries = ops::FolderAccess::listDirectory(folder, path);
        std::sort(entries.begin(), entries.end(), [this](const auto& a, const auto& b) {
            return m_descending ? a.name > b.name : a.name < b.name;
        });
        return entries;
    }

    std::vector<std::string> listed;
    std::function<void(const std::string&)> beforeListing;

private:
    bool m_descending;
};

inline void makeFolders(const std::string& path)
{
    std::filesystem::create_directories(path);
}

// Writes `bytes` at `path`, making the folders on the way.
inline void writeTreeFile(const std::string& path, const Bytes& bytes)
{
    makeFolders(std::filesystem::path(path).parent_path().string());
    writeFile(path, bytes);
}

// Every regular file below `folder` with its bytes, by relative path, sorted.
inline std::vector<std::pair<std::string, Bytes>> filesOf(const std::string& folder)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.emplace_back(std::filesystem::relative(entry.path(), folder).string(),
                               readFile(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace orv::test
