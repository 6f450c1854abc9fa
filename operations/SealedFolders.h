#pragma once
// Folders sealed as one file: "Cipher" in folder mode with "Sealed" set writes the folder as a
// pax tar archive inside one sealed file ("<folder>.tar.age"), in one pass and with one scrypt
// run; "Decode" in folder mode of a sealed file whose payload is a tar archive (its own, or one
// that tar and age made, plain or compressed) restores the folder. The restore writes only
// inside the one folder it stages under a hidden name, through folder descriptors and never
// through a link, and names the folder only once the last chunk authenticated.

#include "operations/FolderWalk.h"
#include "operations/Host.h"
#include "operations/Operation.h"
#include "operations/SharedState.h"

#include <cstdint>
#include <string>

namespace orv::ops {

inline constexpr char SealedArchiveExtension[] = ".tar.age";
// A file decoded in folder mode that is not a sealed archive (the message a dropped file gets
// in folder mode).
inline constexpr char SwitchOffFolderMessage[] = "Switch off a tag \"Folder\".";
inline constexpr char SealedFolderInterruptedMessage[] =
    "Process is interrupted. A sealed folder is written only whole: nothing was written";
inline constexpr char SealedArchiveDamagedMessage[] =
    "The archive in the sealed file is damaged (%1). Nothing was decoded";

// "tree" -> "tree.tar.age"; and back: the name without ".age" and then without a tar extension
// (".tar", ".tar.gz", ".tgz", ".tar.xz", ".txz", ".tar.zst", ".tzst"); a name that would be empty
// or is not a plain name is "folder".
std::string sealedArchiveName(const std::string& folderName);
std::string restoredFolderName(const std::string& sealedFileName);

// "Cipher", folder mode, "Sealed" set, after the code and the passphrase were taken: the source
// folder from the drop (output in "C Files", "CT Files" with " Text", beside it) or the folder
// dialog (output where the save dialog says), never replacing anything.
void sealFolderOperation(Host& host, SharedState& state, WindowRest& window, const Tags& tags,
                         const std::string& passphrase);

// "Decode", folder mode, once `folders.source` turned out to be a file: restores it into the
// parent of `folders.output` ("D Folder" for a drop, the chosen folder otherwise). A file that is
// not a sealed tar archive gets SwitchOffFolderMessage and nothing is written.
void restoreSealedFolderOperation(Host& host, SharedState& state, WindowRest& window,
                                  const FolderChoice& folders);

} // namespace orv::ops
