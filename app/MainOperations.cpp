// The real operations behind the main window's captions and drops.

#include "app/MainOperations.h"

#include "operations/FileOperations.h"
#include "removal/Removal.h"

namespace orv::ui {

MainOperations MainOperations::real()
{
    MainOperations o;
    o.cipherFile = ops::cipherFileOperation;
    o.decodeFile = ops::decodeFileOperation;
    o.cipherFolder = ops::cipherFolderOperation;
    o.decodeFolder = ops::decodeFolderOperation;
    o.removeFile = [](ops::Host& host, ops::SharedState& state) {
        removal::removeFileOperation(host, state);
    };
    o.removeFolder = [](ops::Host& host, ops::SharedState& state) {
        removal::removeFolderOperation(host, state);
    };
    return o;
}

} // namespace orv::ui
