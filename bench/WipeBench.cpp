// Drives the file wipe without a window, for timing it against dd and shred
// (bench/wipe-vs-dd.sh).
//
//   wipe_bench <file> <passes>     overwrites the file <passes> times, each flushed, then deletes it

#include "operations/Operation.h"
#include "removal/Removal.h"
#include "tests/support/NullHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace orv;

// A window that answers the open dialog with the file and the removal question with "Yes".
class QuietHost final : public test::NullHost {
public:
    QuietHost(ops::SharedState& state, std::string file, std::uint8_t passes)
        : m_state(state), m_file(std::move(file)), m_passes(passes)
    {
    }

    void showBanner(ops::Banner) override { removed = true; }
    void showMessage(const std::string& text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void showError(const std::string& path, const std::string& reason) override
    {
        std::fprintf(stderr, "error: %s: %s\n", path.c_str(), reason.c_str());
    }
    std::optional<std::string> chooseOpenFile(ops::FileDialog, const std::string&) override { return m_file; }
    void showRemovalDialog() override
    {
        m_state.RemovalPasses = m_passes;
        m_state.RemovalConfirmed = true;
    }

    bool removed = false;

private:
    ops::SharedState& m_state;
    std::string m_file;
    std::uint8_t m_passes;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wipe_bench <file> <passes>\n");
        return 2;
    }
    ops::SharedState state;
    QuietHost host(state, argv[1], static_cast<std::uint8_t>(std::atoi(argv[2])));
    ops::runOperation(host, state, [&] { removal::removeFileOperation(host, state); });
    return host.removed ? 0 : 1;
}
