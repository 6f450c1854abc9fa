// Placeholder until the folder operations are built: they do nothing yet.

#include "operations/FileOperations.h"

namespace orv::ops {

void cipherFolderOperation(Host&, SharedState&) {}
void decodeFolderOperation(Host&, SharedState&) {}

} // namespace orv::ops
