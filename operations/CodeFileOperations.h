#pragma once
// The code panel's files: "Open" reads the code from a text file, "Save" writes it to a new one.
// The file is chosen through the host; the lines go in and out, the window only moves them into
// and out of the code field. Failures to read or write end in the operation's error box.

#include "operations/Host.h"

#include <optional>
#include <string>
#include <vector>

namespace orv::ops {

// What "Open" found.
struct OpenedCode {
    bool chosen = false; // a name was chosen: the code field counts as changed, whatever follows
    // The file's lines when the chosen name exists; a typed name that does not exist leaves the
    // code field's text as it is.
    std::optional<std::vector<std::u16string>> lines;
};

// "Open": asks for a code file (OpenDialog3, text files) and reads it with the busy cursor.
OpenedCode openCodeFileOperation(Host& host);

// "Save": asks for a new name (SaveDialog3, text files, no name preset) and writes `lines` there
// with the busy cursor. A name that exists already is refused with NameTakenMessage and nothing
// is written; a cancelled dialog does nothing.
void saveCodeFileOperation(Host& host, const std::vector<std::u16string>& lines);

} // namespace orv::ops
