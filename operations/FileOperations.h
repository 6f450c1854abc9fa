#pragma once
// The main window's operations on one file and on a folder tree. Each is the whole body of its
// caption's click handler; the caller runs it through runOperation().

#include "operations/Host.h"
#include "operations/SharedState.h"

namespace orv::ops {

void cipherFileOperation(Host& host, SharedState& state);   // "Cipher", file mode (Label4Click)
void decodeFileOperation(Host& host, SharedState& state);   // "Decode", file mode (Label5Click)
void cipherFolderOperation(Host& host, SharedState& state); // "Cipher", folder mode (Label15Click)
void decodeFolderOperation(Host& host, SharedState& state); // "Decode", folder mode (Label16Click)

} // namespace orv::ops
