// The notebook's last-file record ("Notebook2.ini") as "File" reads it: at most 2000 bytes
// read as UTF-16 little-endian code units, an odd last byte dropped, turned into the path to
// open. A record without surrogates or escaped bytes comes back unit for unit.

#include "engine/CipherFormat.h"
#include "fuzz/FuzzSupport.h"
#include "notebook/NotebookStorage.h"

#include <algorithm>

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchFile file("Notebook2.ini");
    file.write(data, size);

    const std::optional<std::string> path = notebook::readLastFileRecord(file.folder());
    ORV_FUZZ_CHECK(path.has_value());
    const std::size_t read = std::min<std::size_t>(size, 2000);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < read; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    ORV_FUZZ_CHECK(path->size() <= 3 * units.size());
    const bool plain =
        std::none_of(units.begin(), units.end(), [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
    if (plain)
        ORV_FUZZ_CHECK(engine::utf8ToUtf16(*path) == units);
    return 0;
}
