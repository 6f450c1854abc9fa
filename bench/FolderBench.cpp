// Drives the folder cipher and decode without a window, for timing whole trees against peer
// tools (bench/vs-peers.sh), and makes the generated tree they are timed on.
//
//   folder_bench make-tree <folder> [files] [folders]   files of 1 to 20 KB, spread over folders
//   folder_bench make-small <folder> <files>             empty and small files, 1000 a folder
//   folder_bench cipher <source folder> <destination>    strength 5, "Format" set
//   folder_bench decode <source folder> <destination>
//   (with "sealed" after them: the folder sealed as one archive "<name>.tar.age" in the
//   destination, and such an archive given as the source restored into it)
//   folder_bench memory <work folder> [files ...]         peak memory of the three walks
//
// "memory" makes, for every count of files (default 1000, 10000 and 100000), a tree of that
// many empty and small files twice: all in one folder, and in folders of 1000 files each. It
// runs the folder cipher, the folder decode of its output and the folder wipe of the source,
// each in a child process of its own, and prints each child's peak resident memory. A walk
// holds the folders on its way down and one folder's listing at a time, so the second shape
// stays flat in the number of files and the first grows only by the listing of the one folder.
// Give it a folder on tmpfs (/dev/shm): the wipe flushes every pass of every small file.

#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "platform/posix/FileSystem.h"
#include "removal/Removal.h"
#include "tests/support/NullHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace orv;

// A window that answers the two folder dialogs with the given folders and shows nothing.
class QuietHost final : public test::NullHost {
public:
    QuietHost(std::string source, std::string destination)
        : m_answers{std::move(source), std::move(destination)}
    {
    }

    ops::Tags tags() override
    {
        ops::Tags t;
        t.folder = true;
        t.sealed = sealed;
        return t;
    }
    bool codeModified() override { return m_modified; }
    std::u16string codeText() override { return u"a benchmark code of some length"; }
    void setCodeUnmodified() override { m_modified = false; }
    void showBanner(ops::Banner) override { ready = true; }
    void showCounters(const std::string& line1, const std::string& line2) override
    {
        counters = line1 + " / " + line2;
    }
    void showMessage(const std::string& text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void showError(const std::string& path, const std::string& reason) override
    {
        std::fprintf(stderr, "error: %s: %s\n", path.c_str(), reason.c_str());
        failed = true;
    }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override
    {
        if (m_next >= m_answers.size())
            return std::nullopt;
        return m_answers[m_next++];
    }
    // A sealed folder's archive: "<source's name>.tar.age" in the destination folder.
    std::optional<std::string> chooseSaveFile(ops::FileDialog, const std::string&,
                                              const std::string& presetName) override
    {
        if (m_next >= m_answers.size())
            return std::nullopt;
        return m_answers[m_next++] + "/" + presetName;
    }

    bool ready = false;
    bool sealed = false; // the "Sealed" tag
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
        platform::ensureDirectory(root + "/d" + std::to_string(f));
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

// `files` files below `root`: every other one empty, the rest 1 to 100 bytes, in folders of
// `perFolder` files (named "d0", "d1", ...).
void makeSmallFiles(const std::string& root, int files, int perFolder)
{
    std::vector<std::uint8_t> bytes(100, 0x5A);
    platform::ensureDirectory(root);
    std::string folder;
    for (int i = 0; i < files; ++i) {
        if (i % perFolder == 0) {
            folder = root + "/d" + std::to_string(i / perFolder);
            platform::ensureDirectory(folder);
        }
        platform::OutputFile out = platform::OutputFile::create(folder + "/f" + std::to_string(i) + ".dat");
        if (i % 2 == 1)
            out.write(bytes.data(), static_cast<std::size_t>(1 + i % 100));
        out.close();
    }
}

// Runs `operation` in a child process and gives its peak resident memory in KiB, or -1 when
// it failed.
template <typename Operation> long peakKiB(Operation operation)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(operation() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

bool runFolderOperation(const std::string& kind, const std::string& source, const std::string& destination)
{
    ops::SharedState state;
    QuietHost host(source, destination);
    ops::runOperation(host, state, [&] {
        if (kind == "cipher") {
            ops::cipherFolderOperation(host, state);
        } else if (kind == "decode") {
            ops::decodeFolderOperation(host, state);
        } else {
            state.RemovalConfirmed = true;
            state.RemovalPasses = 2;
            removal::removeFolderOperation(host, state);
        }
    });
    return !host.failed && host.ready;
}

int measureMemory(const std::string& work, const std::vector<int>& counts)
{
    std::printf("%9s %-18s %12s %12s %12s\n", "files", "shape", "cipher KiB", "decode KiB", "wipe KiB");
    std::printf("%9s %-18s %12ld\n", "-", "nothing (baseline)", peakKiB([] { return true; }));
    for (const int files : counts) {
        for (const int perFolder : {files, 1000}) {
            if (perFolder == 1000 && files <= 1000)
                continue; // one folder already
            const std::string run = work + "/run";
            platform::ensureDirectory(run);
            makeSmallFiles(run + "/tree", files, perFolder);
            platform::ensureDirectory(run + "/ciphered");
            platform::ensureDirectory(run + "/decoded");
            const long cipher =
                peakKiB([&] { return runFolderOperation("cipher", run + "/tree", run + "/ciphered"); });
            const long decode = peakKiB(
                [&] { return runFolderOperation("decode", run + "/ciphered/tree", run + "/decoded"); });
            long wipe = -1;
            for (const char* tree : {"/decoded/tree", "/ciphered/tree", "/tree"}) {
                const long peak = peakKiB([&] { return runFolderOperation("wipe", run + tree, ""); });
                wipe = std::max(wipe, peak);
                if (peak < 0)
                    return 1;
            }
            platform::removeDirectory(run + "/ciphered");
            platform::removeDirectory(run + "/decoded");
            platform::removeDirectory(run);
            const std::string shape = perFolder == files ? "one folder" : "folders of 1000";
            std::printf("%9d %-18s %12ld %12ld %12ld\n", files, shape.c_str(), cipher, decode, wipe);
            if (cipher < 0 || decode < 0)
                return 1;
        }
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
    if (args.size() == 3 && args[0] == "make-small") {
        makeSmallFiles(args[1], std::max(std::atoi(args[2].c_str()), 1), 1000);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "memory") {
        std::vector<int> counts;
        for (std::size_t i = 2; i < args.size(); ++i)
            counts.push_back(std::atoi(args[i].c_str()));
        if (counts.empty())
            counts = {1000, 10000, 100000};
        return measureMemory(args[1], counts);
    }
    const bool sealed = args.size() == 4 && args[3] == "sealed";
    if ((args.size() != 3 && !sealed) || (args[0] != "cipher" && args[0] != "decode")) {
        std::fprintf(stderr, "usage: folder_bench make-tree <folder> [files] [folders]\n"
                             "       folder_bench make-small <folder> <files>\n"
                             "       folder_bench cipher|decode <source folder> <destination> [sealed]\n"
                             "       folder_bench memory <work folder> [files ...]\n");
        return 2;
    }
    ops::SharedState state;
    QuietHost host(args[1], args[2]);
    host.sealed = sealed;
    ops::runOperation(host, state, [&] {
        if (args[0] == "cipher")
            ops::cipherFolderOperation(host, state);
        else
            ops::decodeFolderOperation(host, state);
    });
    std::printf("%s\n", host.counters.c_str());
    return host.failed || !host.ready ? 1 : 0;
}
