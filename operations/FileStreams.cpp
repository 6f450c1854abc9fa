// File adapters for the engine's chunk loop.

#include "operations/FileStreams.h"

namespace orv::ops {

void writeText(platform::OutputFile& file, std::string_view text)
{
    // The head is plain ASCII letters, digits or raw bytes: written as they are.
    file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace orv::ops
