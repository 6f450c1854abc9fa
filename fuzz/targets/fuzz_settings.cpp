// The notebook's settings file ("Notebook.ini") as the notebook reads it when it opens: the INI
// reader over the file, then every key with its default. A key that is missing, or whose value
// is not a decimal 32-bit integer, gives its default; any other value gives that number.

#include "fuzz/FuzzSupport.h"
#include "notebook/NotebookStorage.h"
#include "platform/posix/IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

using namespace orv;

namespace {

// The number a value stands for, by a second route: strtoll over an optional sign and digits.
std::optional<std::int32_t> decimal(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    const std::size_t first = ((*text)[0] == '+' || (*text)[0] == '-') ? 1 : 0;
    if (first == text->size() || text->find_first_not_of("0123456789", first) != std::string::npos)
        return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(text->c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchFile file("Notebook.ini");
    file.write(data, size);

    const platform::IniFile ini(file.path());
    ORV_FUZZ_CHECK(ini.fileExists());
    const notebook::NotebookSettings settings(file.folder());
    for (const std::int32_t savedMaximized : {0, 1}) {
        const notebook::NotebookSettings::Values v = settings.read(savedMaximized);
        const struct {
            const char* key;
            std::int32_t read;
            std::int32_t fallback;
        } keys[] = {
            {"ab1", v.fontSize, 0},
            {"ab2", v.fontColor, 0},
            {"ab4", v.styleCode, 0},
            {"ab5", v.background, notebook::WhiteColor},
            {"ab6", v.carry, 0},
            {"ab7", v.width, notebook::DefaultWidth},
            {"ab8", v.height, notebook::DefaultHeight},
            {"ab10", v.maximized, savedMaximized},
        };
        for (const auto& k : keys) {
            const std::optional<std::int32_t> number = decimal(ini.value("fon1", k.key));
            ORV_FUZZ_CHECK(k.read == number.value_or(k.fallback));
        }
        ORV_FUZZ_CHECK(v.faceName == ini.value("fon1", "ab3").value_or(std::string()));
        ORV_FUZZ_CHECK(v.faceName.find('\n') == std::string::npos);
    }
    return 0;
}
