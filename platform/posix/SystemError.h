#pragma once
// A failure reported by the system, carrying the path it concerns and the system's reason.

#include <stdexcept>
#include <string>

namespace orv::platform {

class SystemError : public std::runtime_error {
public:
    SystemError(std::string path, int errorNumber);
    SystemError(std::string path, std::string reason); // a failure the system gave no errno for

    const std::string& path() const { return m_path; }
    int errorNumber() const { return m_errno; } // 0 when the reason came without one
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    int m_errno = 0;
    std::string m_reason;
};

} // namespace orv::platform
