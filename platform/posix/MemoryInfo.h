#pragma once
// What the system says about its memory.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::platform {

// The memory the system could give to a program now without swapping (MemAvailable of
// /proc/meminfo), in bytes; nothing when it cannot be read.
std::optional<std::uint64_t> availableMemory();

// MemAvailable from the text of /proc/meminfo, in bytes; nothing when the line is missing or
// not a number of kB.
std::optional<std::uint64_t> memAvailableFromMeminfo(std::string_view meminfo);

} // namespace orv::platform
