// The code panel's "Open" and "Save" of a code file.

#include "operations/CodeFileOperations.h"

#include "operations/DialogTexts.h"
#include "operations/Operation.h"
#include "platform/posix/CodeFile.h"
#include "platform/posix/FileSystem.h"

namespace orv::ops {

OpenedCode openCodeFileOperation(Host& host)
{
    OpenedCode opened;
    const auto path = host.chooseOpenFile(FileDialog::OpenDialog3, TextFilesFilter);
    if (!path)
        return opened;
    opened.chosen = true;
    if (platform::pathExists(*path)) {
        WindowRest window(host);
        window.waitCursor();
        opened.lines = platform::readCodeFile(*path);
    }
    return opened;
}

void saveCodeFileOperation(Host& host, const std::vector<std::u16string>& lines)
{
    const auto path = host.chooseSaveFile(FileDialog::SaveDialog3, TextFilesFilter, std::string());
    if (!path)
        return;
    if (platform::pathExists(*path)) {
        host.showMessage(NameTakenMessage);
        return;
    }
    WindowRest window(host);
    window.waitCursor();
    platform::writeCodeFile(*path, lines);
}

} // namespace orv::ops
