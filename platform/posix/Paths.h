#pragma once
// Paths and what they name: the arithmetic of path strings, the kind of entry a path or a folder
// listing names, and the looks at a path that tell it. The lowest part of the file access: the
// open folders (Directory.h) and the files (FileSystem.h) build on it. Every failure throws
// SystemError with the path and the system's reason.

#include <optional>
#include <string>
#include <sys/types.h>

namespace orv::platform {

// ---- paths --------------------------------------------------------------------------------
std::string joinPath(const std::string& folder, const std::string& name); // one "/" between
std::string parentPath(const std::string& path);                          // "/a/b/c" -> "/a/b"; "/a" -> "/"
std::string lastComponent(const std::string& path); // "/a/b/c" -> "c"; trailing "/" ignored
// A name that stays inside the folder it is joined to: not empty, not "." or "..", no "/", no NUL.
inline bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
std::string currentDirectory();
// The path with every link and "."/".." resolved; nothing when it does not exist.
std::optional<std::string> canonicalPath(const std::string& path);

// ---- what a path names --------------------------------------------------------------------
enum class EntryKind { Missing, File, Directory, Symlink, Other };
EntryKind kindOfMode(mode_t mode);             // the kind a stat mode names
EntryKind entryKind(const std::string& path);  // the path itself (a link is a link)
EntryKind targetKind(const std::string& path); // what a link leads to (Missing if dangling)
bool isFile(const std::string& path);          // regular file, following links
bool isDirectory(const std::string& path);     // folder, following links
bool pathExists(const std::string& path);      // anything, a dangling link included

// ---- an entry of a folder -----------------------------------------------------------------
struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::Other; // of the entry itself: a link is Symlink
    bool hidden = false;               // the name starts with "."
};

} // namespace orv::platform
