// Reading the memory the system has free from /proc/meminfo.

#include "platform/posix/MemoryInfo.h"

#include "platform/posix/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orv::platform {

// Returns the value of the first line that starts with "MemAvailable:". If that line is malformed
// the result is nothing, even when a later line would match.
std::optional<std::uint64_t> memAvailableFromMeminfo(std::string_view meminfo)
{
    constexpr std::string_view Key = "MemAvailable:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        std::size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos)
            end = meminfo.size();
        std::string_view line = meminfo.substr(at, end - at);
        // When the last line has no newline, at becomes size() + 1 and the loop ends.
        at = end + 1;
        if (!line.starts_with(Key))
            continue;
        line.remove_prefix(Key.size());
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        std::uint64_t kib = 0;
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
            // Gives nothing once kib * 10 would exceed UINT64_MAX >> 10, the most KiB that still
            // fit as bytes after the shift.
            if (kib > (UINT64_MAX >> 10) / 10)
                return std::nullopt;
            kib = kib * 10 + static_cast<std::uint64_t>(line[digits] - '0');
            ++digits;
        }
        // Exactly " kB" must follow the digits. For example, "MemAvailable:   123456 kB" gives
        // 123456 << 10 = 126418944 bytes.
        if (digits == 0 || line.substr(digits) != " kB")
            return std::nullopt;
        return kib << 10;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> availableMemory()
{
    const UniqueFd fd(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // An interrupted read is retried. A read error ends the loop like end of file, and
        // whatever text was read is still parsed.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return memAvailableFromMeminfo(text);
}

} // namespace orv::platform
