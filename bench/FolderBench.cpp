// Drives the folder cipher and decode without a window, for timing whole trees against peer
// tools (bench/folder-vs-cp.sh), and makes the generated tree they are timed on.
//
//   folder_bench make-tree <folder> [files] [folders]   files of 1 to 20 KB, spread over folders
//   folder_bench cipher <source folder> <destination>    strength 5, "Format" set
//   folder_bench decode <source folder> <destination>

#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "platform/posix/FileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orv;

// A window that answers the two folder dialogs with the given folders and shows nothing.
class QuietHost final : public ops::Host {
public:
    QuietHost(std::string source, std::string destination)
        : m_answers{std::move(source), std::move(destination)}
    {
    }

    ops::Tags tags() override { return ops::Tags{}; }
    bool codeModified() override { return m_modified; }
    std::u16string codeText() override { return u"a benchmark code of some length"; }
    void setCodeUnmodified() override { m_modified = false; }
    void setCodeReadOnly(bool) override {}
    void hideBannersAndPanel() override {}
    void showBanner(ops::Banner) override { ready = true; }
    void showCounters(const std::string& line1, const std::string& line2) override
    {
        counters = line1 + " / " + line2;
    }
    void setWaitCursor(bool) override {}
    void setInterruptHintVisible(bool) override {}
    void setProgressMaximum(std::int32_t) override {}
    void setProgressPosition(std::int32_t) override {}
    void processEvents() override {}
    bool interruptKeyDown() override { return false; }
    void showMessage(const std::string& text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void showError(const std::string& path, const std::string& reason) override
    {
        std::fprintf(stderr, "error: %s: %s\n", path.c_str(), reason.c_str());
        failed = true;
    }
    std::optional<std::string> chooseOpenFile(ops::FileDialog, const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> chooseSaveFile(ops::FileDialog, const std::string&,
                                              const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override
    {
        if (m_next >= m_answers.size())
            return std::nullopt;
        return m_answers[m_next++];
    }
    void showRemovalDialog() override {}

    bool ready = false;
    bool failed = false;
    std::string counters;

private:
    std::vector<std::string> m_answers;
    std::size_t m_next = 0;
    bool m_modified = true;
};

int makeTree(const std::string& root, int files, int folders)
{
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> bytes(20 * 1024);
    platform::ensureDirectory(root);
    for (int f = 0; f < folders; ++f)
        platform::makeDirectory(root + "/d" + std::to_string(f));
    for (int i = 0; i < files; ++i) {
        const std::size_t size = 1024 + rng() % (19 * 1024 + 1);
        for (std::size_t k = 0; k < size; ++k)
            bytes[k] = static_cast<std::uint8_t>(rng() & 0xFFU);
        const std::string path =
            root + "/d" + std::to_string(i % folders) + "/f" + std::to_string(i) + ".dat";
        platform::OutputFile out = platform::OutputFile::create(path);
        out.write(bytes.data(), size);
        out.close();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "make-tree") {
        const int files = args.size() > 2 ? std::atoi(args[2].c_str()) : 10000;
        const int folders = args.size() > 3 ? std::atoi(args[3].c_str()) : 100;
        return makeTree(args[1], files, folders > 0 ? folders : 1);
    }
    if (args.size() != 3 || (args[0] != "cipher" && args[0] != "decode")) {
        std::fprintf(stderr, "usage: folder_bench make-tree <folder> [files] [folders]\n"
                             "       folder_bench cipher|decode <source folder> <destination>\n");
        return 2;
    }
    ops::SharedState state;
    QuietHost host(args[1], args[2]);
    ops::runOperation(host, state, [&] {
        if (args[0] == "cipher")
            ops::cipherFolderOperation(host, state);
        else
            ops::decodeFolderOperation(host, state);
    });
    std::printf("%s\n", host.counters.c_str());
    return host.failed || !host.ready ? 1 : 0;
}
