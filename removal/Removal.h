#pragma once
// Secure removal: overwrite passes alternating 0xFF and 0x00 over a file's data, each flushed,
// then a meaningless name in place of the real one, then deletion. A folder wipe stays on the
// chosen folder's mount and overwrites no data that names outside the folder still reach.

#include "engine/Constants.h"
#include "operations/Host.h"
#include "operations/Progress.h"
#include "operations/SharedState.h"
#include "platform/posix/Directory.h"
#include "platform/posix/FileSystem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv::removal {

// Bytes of one full chunk. The bar's scale (ops::progressScale) counts the operations' chunks,
// which are as long; F3 is read at every (ops::RemovalPollLimit + 1)-th full chunk.
inline constexpr std::int32_t WipeChunk = 12288;
static_assert(WipeChunk == engine::CipherChunk, "the bar's scale counts chunks of this length");

inline constexpr char FileQuestion[] = "You really want to remove a file";
inline constexpr char FolderQuestion[] = "You really want to remove a folder";
inline constexpr char FolderDialogCaption[] = "Remove a folder";

// The dialog's question: the sentence, CR LF, then the quoted name, a blank and "?".
std::string removalQuestion(const char* sentence, const std::string& name);

// The message at the end of a folder wipe in which `count` files (1 or more) kept their data
// because they have other names outside the chosen folder: only their names in it went.
std::string keptElsewhereMessage(std::int64_t count);

// The file system as the removals reach it: every entry through the open folder that holds it,
// `path` naming it in messages. The defaults go straight to the platform; a test derives from it
// to fix the listing order or to watch deletions and the end of every pass.
class RemovalAccess {
public:
    virtual ~RemovalAccess() = default;
    // Every entry of the folder but "." and "..", read whole.
    virtual std::vector<platform::DirEntry> listDirectory(const platform::Directory& folder,
                                                          const std::string& path);
    // Called after each pass over a file (also a pass cut short by F3): hands the pass to the device.
    virtual void syncPass(platform::WipeFile& file, const std::string& path);
    // Renames the entry `name` of `folder` to a random name of the same length, so the last
    // name the folder held for it says nothing; gives the new name.
    virtual std::string hideName(const platform::Directory& folder, const std::string& name,
                                 const std::string& path);
    // unlink and rmdir of the entry `name` of `folder` (a link goes, not its target). `path` is
    // where the user knew the entry, also when its name was hidden before.
    virtual void removeFile(const platform::Directory& folder, const std::string& name,
                            const std::string& path);
    virtual void removeDirectory(const platform::Directory& folder, const std::string& name,
                                 const std::string& path);
};

// "to remove a file" (Label12Click) and "to remove a folder" (Label14Click). A system failure
// (open, write, flush, delete, folder removal) is thrown as platform::SystemError with the path
// and the reason; the window runs these inside ops::runOperation, which shows it.
void removeFileOperation(ops::Host& host, ops::SharedState& state);
void removeFolderOperation(ops::Host& host, ops::SharedState& state);
void removeFileOperation(ops::Host& host, ops::SharedState& state, RemovalAccess& access);
void removeFolderOperation(ops::Host& host, ops::SharedState& state, RemovalAccess& access);

} // namespace orv::removal
