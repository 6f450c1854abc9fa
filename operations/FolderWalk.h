#pragma once
// The folder operations' shared parts: choosing the source and the output folder (dialogs or a
// drop), the check that the output does not lie inside the source, and the walk over a folder
// tree that creates the output folders and hands every file to the operation.

#include "operations/Host.h"
#include "operations/SharedState.h"
#include "platform/posix/Directory.h"
#include "platform/posix/FileSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::ops {

inline constexpr char ChooseFolderCaption[] = "Choose a folder";
inline constexpr char SaveFolderCaption[] = "Save a folder";
inline constexpr char OtherFolderMessage[] = "Save a folder in other folder";
inline constexpr char FolderExistsMessage[] = "The folder with such name already exists";
inline constexpr char NothingToCipherMessage[] = "To cipher there is nothing, there are no files";
inline constexpr char FilesTotalLabel[] = "In total files  ";
inline constexpr char FilesCipheredLabel[] = "It is ciphered files  ";
inline constexpr char FilesDecodedLabel[] = "It is decoded files  ";
inline constexpr char CipherDropRoot[] = "C Folder";
inline constexpr char DecodeDropRoot[] = "D Folder";

// Folders the operations create are private to the user.
inline constexpr mode_t OutputFolderMode = 0700;

// The file system as the folder operations list it. The default reads the folder; a test
// derives from it to fix the listing order or to look at the output between two listings.
class FolderAccess {
public:
    virtual ~FolderAccess() = default;
    // Every entry of the open folder but "." and "..", read whole; `path` names the folder.
    virtual std::vector<platform::DirEntry> listDirectory(const platform::Directory& folder,
                                                          const std::string& path);
};

// True when `destination` is `source` itself or lies inside it: by the paths as given ("/"
// after the source), and also by their canonical forms, so a path through a symbolic link that
// ends up inside the source is caught too.
bool isSameOrInside(const std::string& destination, const std::string& source);

// The source folder and the folder that receives its copy.
struct FolderChoice {
    std::string source;
    std::string output;
};

// Chooses the folders of a folder operation. A pending drop with `dropKey` set takes the
// dropped folder (both flags cleared) and puts the output in `dropRoot` beside it, creating the
// root when missing. Otherwise asks with "Choose a folder" and "Save a folder" until the
// destination is outside the source, each dialog showing the previous choice again. Nothing:
// cancelled, or refused with a message shown; the caller makes the code field writable.
// With FolderOrSealedFile the source may also be a file (a sealed archive of a folder, told by the
// decode): the first dialog lets the user pick one, and a dropped file is taken like a folder;
// the output is then the file's name in the output folder, which the decode replaces.
enum class FolderSource { Folder, FolderOrSealedFile };
std::optional<FolderChoice> chooseFolders(Host& host, SharedState& state, bool& dropKey, const char* dropRoot,
                                          FolderSource kind = FolderSource::Folder);

// The walk over a folder tree, depth first: creates the output folder of the current folder
// (an error when that fails, also when it exists), lists the folder whole, handles its files
// in listing order, noting its subfolders, and then visits the most recently noted subfolder.
// Everything is reached through the descriptor of the folder that holds it, starting from the
// chosen folder opened once, never through a path: a link is never followed, also when it
// takes the place of a folder or file while the walk runs, and the depth of the tree has no
// limit. Symbolic links, FIFOs, devices and sockets are passed over and never opened, and so
// is an entry that is gone or has changed since it was listed; hidden entries ("." names) are
// passed over unless `takeHidden`, and a file with a temporary output name (isIncompleteName)
// always. `leaveFolder` is called once the files of a folder have been handed out, before the
// walk closes that folder, makes the next output folder or returns: a handler still working
// on files there finishes them then. Stops as soon as `stop()` says so. Errors of the system
// are thrown as platform::SystemError.
struct WalkFile {
    platform::InputFile& source; // the file, open for reading
    // The folder that receives its output. A handler whose output is written after it returns
    // keeps a share of it, so the folder stays open as long as that output needs it.
    const std::shared_ptr<const platform::Directory>& outputFolder;
    const std::string& name;             // its entry name
    const std::string& sourcePath;       // where it is, for messages
    const std::string& outputFolderPath; // where its output goes, for messages
    // The open file itself: a handler that goes on reading it after it returns takes it, and
    // keeps it no longer than until `leaveFolder`.
    std::unique_ptr<platform::InputFile>& held;
};
void walkFolderTree(FolderAccess& access, const FolderChoice& folders, bool takeHidden,
                    const std::function<void(const WalkFile&)>& handleFile, const std::function<bool()>& stop,
                    const std::function<void()>& leaveFolder);

// The two operations with a given view of the file system (the entry points in
// FileOperations.h use the default one) and a number of files worked on at once: 0 for one per
// processor the program may use, 1 for one file at a time on the calling thread.
void cipherFolderOperation(Host& host, SharedState& state, FolderAccess& access, std::size_t workers = 0);
void decodeFolderOperation(Host& host, SharedState& state, FolderAccess& access, std::size_t workers = 0);

} // namespace orv::ops
