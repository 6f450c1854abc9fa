#pragma once
// Secure removal: overwrite passes alternating 0xFF and 0x00, each flushed, then deletion.

#include "operations/Host.h"
#include "operations/SharedState.h"

namespace orv::removal {

void removeFileOperation(ops::Host& host, ops::SharedState& state);   // "to remove a file" (Label12Click)
void removeFolderOperation(ops::Host& host, ops::SharedState& state); // "to remove a folder" (Label14Click)

} // namespace orv::removal
