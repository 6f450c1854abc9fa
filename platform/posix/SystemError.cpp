// SystemError: a system failure with the path it concerns and the system's reason as text.

#include "platform/posix/SystemError.h"

#include <cstring>
#include <utility>

namespace orv::platform {

namespace {

// strerror_r comes in two shapes: the XSI one fills the buffer and returns 0 on success, the GNU
// one returns a pointer to the text (which may or may not be the buffer). Overloads pick the
// right reading for whichever the C library declares.
[[maybe_unused]] std::string fromStrerror(int result, const char* buffer, int errorNumber)
{
    if (result != 0)
        return "Unknown error " + std::to_string(errorNumber);
    return buffer;
}

[[maybe_unused]] std::string fromStrerror(const char* result, const char*, int errorNumber)
{
    if (result == nullptr)
        return "Unknown error " + std::to_string(errorNumber);
    return result;
}

std::string reasonFor(int errorNumber)
{
    char buffer[256] = {};
    return fromStrerror(strerror_r(errorNumber, buffer, sizeof buffer), buffer, errorNumber);
}

} // namespace

SystemError::SystemError(std::string path, int errorNumber)
    : SystemError(std::move(path), reasonFor(errorNumber))
{
    m_errno = errorNumber;
}

SystemError::SystemError(std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason), m_path(std::move(path)), m_reason(std::move(reason))
{
}

} // namespace orv::platform
