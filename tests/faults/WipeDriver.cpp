// A small program that wipes one folder tree with a given number of passes, answering the
// dialogs itself, so that a test can watch its system calls from outside (strace).
// Usage: faults_wipe_driver <folder> <passes>. Prints every error box as "error:path|reason";
// exit 0 when the folder was removed.

#include "operations/Operation.h"
#include "removal/Removal.h"
#include "tests/support/FakeHost.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    orv::ops::SharedState state;
    orv::test::FakeHost host(state);
    host.folderAnswers.push_back(argv[1]);
    host.removalAnswers.push_back({true, static_cast<std::uint8_t>(std::atoi(argv[2]))});
    orv::ops::runOperation(host, state, [&] { orv::removal::removeFolderOperation(host, state); });
    for (const std::string& error : host.errors)
        std::printf("error:%s\n", error.c_str());
    const bool removed =
        host.errors.empty() && host.banners == std::vector<orv::ops::Banner>{orv::ops::Banner::FolderRemoved};
    return removed ? 0 : 1;
}
