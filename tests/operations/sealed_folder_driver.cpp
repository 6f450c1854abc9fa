// A command-line face of the sealed-folder operations for the interop tests with the real age
// and tar, driven through the dialogs as the window would answer them:
//   sealed_folder_driver seal [--armor] PASSFILE FOLDER OUTPUT   the folder into the file OUTPUT
//   sealed_folder_driver restore PASSFILE SEALED DESTINATION     the folder into DESTINATION
// PASSFILE holds the code's UTF-8 bytes exactly. Messages go to standard error. Exit codes: 0 the
// operation ended ready, 1 it ended otherwise (a message or an error box), 2 bad use.

#include "engine/CipherFormat.h"
#include "operations/FileOperations.h"
#include "operations/Operation.h"
#include "platform/posix/FileSystem.h"
#include "tests/support/NullHost.h"

#include <cstdio>
#include <deque>
#include <string>

namespace {

using namespace orv;

class DriverHost final : public test::NullHost {
public:
    ops::Tags tags() override { return currentTags; }
    bool codeModified() override { return m_modified; }
    std::u16string codeText() override { return code; }
    void setCodeUnmodified() override { m_modified = false; }
    void showBanner(ops::Banner) override { ready = true; }
    void showMessage(const std::string& text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void showError(const std::string& path, const std::string& reason) override
    {
        std::fprintf(stderr, "error: %s: %s\n", path.c_str(), reason.c_str());
    }
    std::optional<std::string> chooseSaveFile(ops::FileDialog, const std::string&,
                                              const std::string&) override
    {
        return next();
    }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override
    {
        return next();
    }
    std::optional<std::string> chooseFolderOrSealedFile(const std::string&, const std::string&) override
    {
        return next();
    }

    ops::Tags currentTags;
    std::u16string code;
    std::deque<std::string> answers;
    bool ready = false;

private:
    std::optional<std::string> next()
    {
        if (answers.empty())
            return std::nullopt;
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool m_modified = true;
};

int usage()
{
    std::fprintf(stderr, "usage: sealed_folder_driver seal [--armor] PASSFILE FOLDER OUTPUT\n"
                         "       sealed_folder_driver restore PASSFILE SEALED DESTINATION\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    int at = 2;
    const bool armor = at < argc && std::string(argv[at]) == "--armor";
    if (armor)
        ++at;
    if (argc - at != 3 || (command != "seal" && command != "restore"))
        return usage();
    const std::vector<std::uint8_t> passphrase = platform::readFileBytes(argv[at], 1 << 20);
    ops::SharedState state;
    DriverHost host;
    host.code = engine::utf8ToUtf16(std::string(passphrase.begin(), passphrase.end()));
    host.currentTags.folder = true;
    host.currentTags.sealed = command == "seal";
    host.currentTags.text = armor;
    host.answers = {argv[at + 1], argv[at + 2]};
    ops::runOperation(host, state, [&] {
        if (command == "seal")
            ops::cipherFolderOperation(host, state);
        else
            ops::decodeFolderOperation(host, state);
    });
    return host.ready ? 0 : 1;
}
