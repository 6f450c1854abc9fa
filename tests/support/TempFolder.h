#pragma once
// A new folder of one's own for tests, benchmarks and fuzz targets, removed with everything in
// it when the object goes. It uses nothing of a test framework, so the benchmarks and fuzz
// targets can hold one too.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace orv::test {

// $TMPDIR, or `fallback` when it is unset or empty.
inline std::string temporaryBase(const char* fallback = "/tmp")
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : fallback;
}

class TempFolder {
public:
    // Makes "<base>/<prefix>-XXXXXX" (mkdtemp: a fresh name, for the owner only). Throws
    // std::system_error naming the pattern when the folder cannot be made.
    explicit TempFolder(const std::string& prefix = "orv-test", const std::string& base = temporaryBase())
        : m_path(base + "/" + prefix + "-XXXXXX")
    {
        if (::mkdtemp(m_path.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace orv::test
