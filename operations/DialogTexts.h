#pragma once
// The texts the file dialogs and their refusals share across the program: the filters, in
// "Description|pattern|Description|pattern" form, and the messages of a name already taken.

namespace orv::ops {

// A name chosen in a save dialog that exists already: the code panel's "Save" and the notebook's
// "Save As" (both refuse it and write nothing).
inline constexpr char NameTakenMessage[] = "The file with such name already exists. Replace a name of a file";

// An output of a cipher or decode that exists already.
inline constexpr char FileExistsMessage[] = "The file with such name already exists.";

// Text files: code files, and the ciphered files of the letters and digits forms.
inline constexpr char TextFilesFilter[] = "Text files|*.txt|Text files|*.TXT";

// Sealed files, listed before the other choices of a dialog (the closing "|" lets another
// filter follow).
inline constexpr char SealedFilesFilter[] = "Sealed files|*.age|";

} // namespace orv::ops
