#pragma once
// Outputs that carry their final name only when they are complete. Where the file system allows
// it, the content is written to a file without any name in the target folder (O_TMPFILE), and
// commit() links it to its final name, which never replaces an existing file: a crash or a kill
// before that leaves nothing at all. Where unnamed files are refused (some network, FUSE and older
// file systems), the content goes to a hidden temporary file whose name says that it is
// incomplete (".report.zel5.k3J9xQ.part"), held locked while it is written, and commit() renames
// it; a crash then leaves that file, which the next output made in the folder removes. Folder
// walks skip such names as sources. An output that replaces a file (settings, the notebook)
// always takes such a temporary name, and commit() renames it over the old file in one step.

#include "platform/posix/Directory.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/SystemError.h"
#include "platform/posix/UniqueFd.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orv::platform {

// ---- the temporary-name rule --------------------------------------------------------------

// Length of the random tag that keeps temporary names apart.
inline constexpr std::size_t IncompleteTagLength = 6;

// The temporary name for `finalName` with `tag` (IncompleteTagLength letters or digits):
// "." + the final name + "." + tag + ".part". A final name too long for that within the system's
// 255-byte name limit is cut, never inside a UTF-8 sequence.
std::string incompleteName(std::string_view finalName, std::string_view tag);

// True when `name` is a temporary name of the rule above (of any final name).
bool isIncompleteName(std::string_view name);

// True when `name` is a temporary name made for `finalName`.
bool isIncompleteNameOf(std::string_view name, std::string_view finalName);

// A new, empty temporary file for `finalName` in the folder `dirFd`, created exclusively (never
// through a link) with `mode` and held under an exclusive lock while it is open, so that
// removeStaleIncompleteFiles() never takes it for a leftover. A failure is reported naming
// `errorPath`.
struct IncompleteFile {
    UniqueFd fd;
    std::string name;
};
IncompleteFile createIncompleteFile(int dirFd, std::string_view finalName, mode_t mode,
                                    const std::string& errorPath);

// Removes the temporary files of the rule above (for any final name) from the folder `folder`
// (or the open folder `dirFd`) that nobody holds locked any more: left by a crash or a kill.
// Housekeeping only: whatever cannot be read or removed is left for the next time, without an
// error.
void removeStaleIncompleteFiles(const std::string& folder);
void removeStaleIncompleteFiles(int dirFd);
// The same in the folder `folder` and in every folder below it, reached through the folder that
// holds it and never through a link (a folder operation killed half-way leaves its temporary
// files anywhere in the tree it was making). Housekeeping as above.
void removeStaleIncompleteFilesInTree(const std::string& folder);

// A new, empty folder for `finalName` in the open folder `parent`, under a temporary name of the
// rule above, where something is put together before it gets its final name. It is created
// exclusively with `mode` and held under an exclusive lock while its descriptor (or a duplicate
// of it) stays open, so that removeStaleIncompleteFolders() never takes it for a leftover; one
// that such a removal has just taken is given up for another name. A file system without locks
// leaves it unmarked, and the removal then keeps it. A failure is reported naming `errorPath`.
struct IncompleteFolder {
    Directory folder;
    std::string name;
};
IncompleteFolder createIncompleteFolder(const Directory& parent, std::string_view finalName, mode_t mode,
                                        const std::string& errorPath);

// Removes the folders of a temporary name (for any final name) from the open folder `dirFd` that
// nobody holds locked any more: left by a crash or a kill, with all they hold. Everything is
// reached through the descriptor of the folder that holds it, never through a link and never on
// another mount. Housekeeping as above.
void removeStaleIncompleteFolders(int dirFd);

// Both kinds of leftovers at once, the temporary files and the staging folders, from the folder
// `folder` (or the open folder `dirFd`) that something new is about to be made in. Housekeeping
// as above.
void removeStaleIncompleteEntries(const std::string& folder);
void removeStaleIncompleteEntries(int dirFd);

// ---- the staged output --------------------------------------------------------------------

class StagedOutputFile {
public:
    // Whether commit() takes the content and the new name to the device before it returns.
    enum class Durability { Kernel, Device };

    // An output named `finalName` in the open folder `dirFd`, which stays the caller's and must
    // stay open while this object lives. `displayPath` is the final path as the user knows it:
    // errors of writing and of the final naming name it.
    StagedOutputFile(int dirFd, std::string finalName, std::string displayPath, mode_t mode);
    // The same in a folder this object holds a share of, so it stays open as long as the output
    // needs it, whoever else lets it go meanwhile.
    StagedOutputFile(std::shared_ptr<const Directory> folder, std::string finalName, std::string displayPath,
                     mode_t mode);
    // The same for a path: its folder is opened here, and the temporary files that earlier
    // writes into it left behind are removed first (removeStaleIncompleteFiles). A folder that
    // cannot be opened is reported naming `finalPath`.
    StagedOutputFile(const std::string& finalPath, mode_t mode);
    // An output that replaces whatever has the name `targetPath` (a link there is replaced, never
    // written through; a missing file is simply made): the content goes to a temporary file of
    // the rule above in the same folder, made private (0600) and then given exactly `mode`, the
    // umask not applied, and commit() renames it over the old name, which stays whole until then.
    // Leftovers of earlier writes are not looked for here. A folder that cannot be opened is
    // reported naming `targetPath`, a mode that cannot be set naming the temporary file.
    static StagedOutputFile replacing(const std::string& targetPath, mode_t mode);
    // Without commit() the content is dropped, quietly; see abandon() for the loud way.
    ~StagedOutputFile();
    StagedOutputFile(const StagedOutputFile&) = delete;
    StagedOutputFile& operator=(const StagedOutputFile&) = delete;

    void write(const std::uint8_t* data, std::size_t n) { m_file->write(data, n); }
    // The buffered file behind the output, for the writers that take an OutputFile; its errors
    // name the display path.
    OutputFile& file() { return *m_file; }

    // Closes the file (every error reported) and gives it its final name. A file that took the
    // final name meanwhile is never replaced: that is an error naming the display path, and a
    // temporary file stays for abandon() or the destructor to remove. A file system that makes
    // unnamed files but refuses to link them gets the content copied under a temporary name,
    // which is then renamed: the refusal is no error. An output made by replacing() is renamed
    // over what has its name instead; a failed rename leaves the old file as it was.
    void commit(Durability durability = Durability::Kernel);

    // After `cause` stopped the writing: drops the content (removes the temporary file) and
    // throws `cause` again. If a temporary file cannot be removed, throws an error naming it
    // instead, whose reason tells both what stopped the writing and why the file is still
    // there. After a commit it only throws `cause`.
    [[noreturn]] void abandon(const SystemError& cause);

    // The temporary name, and the display path's folder with it; both empty while the content
    // has no name at all.
    const std::string& temporaryName() const { return m_tempName; }
    std::string temporaryPath() const;
    const std::string& displayPath() const { return m_displayPath; }

private:
    struct Replacing {}; // picks the constructor behind replacing()
    StagedOutputFile(Replacing, const std::string& targetPath, mode_t mode);
    // Opens the display path's folder (O_PATH), held by this object.
    void openOwnFolder();
    void open(mode_t mode);
    void openNamed(mode_t mode);
    // The final naming of a named temporary file: 0 or the errno of the failure.
    int renameTemporary();
    // Links the unnamed content `content` to the final name, or where linking is refused copies it
    // (to the device with `durability`) under a temporary name (m_tempName) for the rename; 0 or
    // the errno of the failure.
    int nameUnnamed(int content, Durability durability);

    std::shared_ptr<const Directory> m_sharedDir; // the folder shared with the caller, if so
    UniqueFd m_ownedDirFd;                        // the folder opened by the path constructor
    int m_dirFd = -1;
    std::string m_finalName;
    std::string m_displayPath;
    std::string m_tempName; // empty while the content has no name
    std::optional<OutputFile> m_file;
    bool m_replace = false; // commit() renames over an existing name
    bool m_settled = false; // nothing is left to remove: named, or dropped
};

// ---- how the final rename refuses an existing name -----------------------------------------
// renameat2 with RENAME_NOREPLACE where the file system knows it; where it does not (an older
// network file system), a hard link to the final name and the removal of the temporary one;
// where hard links are refused too, a look at the final name just before a plain rename.
enum class NoReplaceMethod { Rename, Link, CheckThenRename };

// Renames `from` to `to` in `dirFd` with `method`, failing with EEXIST when `to` exists (a
// dangling link included). Returns 0 or the errno of the failure.
int renameWithoutReplacing(int dirFd, const std::string& from, const std::string& to, NoReplaceMethod method);

} // namespace orv::platform
