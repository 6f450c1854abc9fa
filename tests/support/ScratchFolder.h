#pragma once
// A fresh temporary folder per test, removed with everything in it afterwards, and small helpers
// to put files and links there.

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv::test {

// The folder is made when the test object is (a failure to make it fails the test) and removed
// when it goes, so fixtures derived from this one may use it in their own constructors.
class ScratchFolder : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.path(name); }
    const std::string& root() const { return m_folder.path(); }

    std::string writeText(const std::string& name, const std::string& text) const
    {
        const std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out << text;
        EXPECT_TRUE(out.good()) << p;
        return p;
    }

    static std::string readText(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        EXPECT_TRUE(in.good()) << p;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string makeLink(const std::string& name, const std::string& target) const
    {
        const std::string p = path(name);
        EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
        return p;
    }

    std::string makeFifo(const std::string& name) const
    {
        const std::string p = path(name);
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
        return p;
    }

    // The names in a folder, sorted.
    static std::vector<std::string> namesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Bytes that differ from position to position, so a misplaced or repeated block shows.
    static std::vector<std::uint8_t> patternBytes(std::size_t n)
    {
        std::vector<std::uint8_t> bytes(n);
        std::uint32_t state = 2463534242u;
        for (auto& b : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = static_cast<std::uint8_t>(state >> 24);
        }
        return bytes;
    }

private:
    TempFolder m_folder;
};

} // namespace orv::test
