// Drives the one-file cipher and decode without a window, for timing them against peer tools
// (bench/vs-peers.sh). Prints the pumps the operation asked for and the peak memory.
//
//   file_bench cipher <source> <output without extension> [bytes|text|digital|sealed|armored]   strength 5
//   file_bench decode <ciphered file> <output without extension> [bytes|text|digital|sealed|armored]
// "sealed" and "armored" are the standard age format (the "Sealed" tag, with " Text" for the
// armored form); a sealed output is named with ".age" added, a decoded one exactly as given.

#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "tests/support/NullHost.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace orv;

// A window that answers the open and save dialogs with the given paths and shows nothing.
class QuietHost final : public test::NullHost {
public:
    QuietHost(std::string source, std::string output, ops::Tags tags)
        : m_source(std::move(source)), m_output(std::move(output)), m_tags(tags)
    {
    }

    ops::Tags tags() override { return m_tags; }
    bool codeModified() override { return m_modified; }
    std::u16string codeText() override { return u"a benchmark code of some length"; }
    void setCodeUnmodified() override { m_modified = false; }
    void showBanner(ops::Banner) override { ready = true; }
    void processEvents() override { ++pumps; }
    void showMessage(const std::string& text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void showError(const std::string& path, const std::string& reason) override
    {
        std::fprintf(stderr, "error: %s: %s\n", path.c_str(), reason.c_str());
    }
    std::optional<std::string> chooseOpenFile(ops::FileDialog, const std::string&) override
    {
        return m_source;
    }
    std::optional<std::string> chooseSaveFile(ops::FileDialog, const std::string&,
                                              const std::string&) override
    {
        return m_output;
    }

    bool ready = false;
    long pumps = 0;

private:
    std::string m_source;
    std::string m_output;
    ops::Tags m_tags;
    bool m_modified = true;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "cipher") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fprintf(stderr, "usage: file_bench cipher|decode <input> <output without extension> "
                             "[bytes|text|digital|sealed|armored]\n");
        return 2;
    }
    ops::Tags tags;
    tags.strengthLevel = 5;
    const std::string form = argc > 4 ? argv[4] : "bytes";
    tags.text = form == "text" || form == "armored";
    tags.digital = form == "digital";
    tags.sealed = form == "sealed" || form == "armored";
    QuietHost host(argv[2], argv[3], tags);
    ops::SharedState state;
    const bool cipher = std::strcmp(argv[1], "cipher") == 0;
    ops::runOperation(host, state, [&] {
        if (cipher)
            ops::cipherFileOperation(host, state);
        else
            ops::decodeFileOperation(host, state);
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("pumps %ld, peak memory %ld KiB\n", host.pumps, usage.ru_maxrss);
    return host.ready ? 0 : 1;
}
