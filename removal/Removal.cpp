// The two removals: wiping one file, and wiping a folder tree walked with a stack and then
// removing its folders, deepest first. Everything is reached through the open folder that holds
// it, never through a path, and links, FIFOs, sockets and device nodes are never opened: they
// are unlinked as what they are, so nothing outside the chosen file or folder is touched, also
// when an entry is swapped for a link while the wipe runs (that stops the wipe with an error).
// A folder wipe stays on the chosen folder's mount: it stops with an error at the first entry
// where another file system is mounted, before touching anything on it. A file of the tree that
// has names outside it keeps its data for them: only its name in the tree goes. A pass writes
// the parts of a file that hold data, never its holes. A wiped file, and every emptied folder,
// gets a random name of the same length before it goes.

#include "removal/Removal.h"

#include "engine/CipherStream.h"
#include "operations/Operation.h"
#include "platform/posix/StorageKind.h"
#include "platform/posix/SystemError.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace orv::removal {

namespace {

using platform::EntryKind;

// Full chunks handed to the system in one write. The poll and the bytes written at an interrupt
// are exactly those of a chunk-by-chunk loop: a batch never crosses a poll.
constexpr std::int64_t BatchChunks = 64;

// The state one removal keeps over all its files: the two blocks, which of them the next pass
// writes, the keyboard-poll counter and whether F3 stopped the work.
class Wiper {
public:
    Wiper(ops::Host& host, RemovalAccess& access, std::int32_t passes)
        : m_host(host), m_access(access), m_passes(passes),
          m_ones(static_cast<std::size_t>(BatchChunks * WipeChunk), 0xFF),
          m_zeros(static_cast<std::size_t>(BatchChunks * WipeChunk), 0x00)
    {
    }

    bool interrupted() const { return m_interrupted; }

    // Overwrites the data of the regular file `name` of `folder` with every pass, provided it is
    // still the file `expected` was taken from. The passes, their chunks and the bar count the
    // bytes of its data parts, not its holes. Returns false when F3 stopped it; the file then
    // stays, overwritten up to the chunk before the poll that found F3.
    bool wipe(const platform::Directory& folder, const std::string& name, const std::string& path,
              const platform::EntryStatus& expected)
    {
        platform::WipeFile file(folder, name, path, expected);
        const std::int64_t size = file.dataSize();
        ops::ProgressScale scale;
        if (size > 0) {
            scale = ops::progressScale(size);
            m_host.setProgressMaximum(scale.maximum);
        }
        // Full chunks are those written while more than one chunk remains; the last piece holds
        // 1 to WipeChunk bytes.
        const std::int64_t fullChunks = size > 0 ? (size - 1) / WipeChunk : 0;
        const std::int64_t lastPiece = size - fullChunks * WipeChunk;

        for (std::int32_t pass = 0; pass < m_passes && !m_interrupted; ++pass) {
            const std::vector<std::uint8_t>& block = m_onesNext ? m_ones : m_zeros;
            if (size > 0) {
                file.rewind();
                writePass(file, block, fullChunks, scale.step);
                if (!m_interrupted)
                    file.write(block.data(), static_cast<std::size_t>(lastPiece));
                m_access.syncPass(file, path);
            }
            m_onesNext = !m_onesNext;
        }
        file.close();
        return !m_interrupted;
    }

private:
    void writePass(platform::WipeFile& file, const std::vector<std::uint8_t>& block, std::int64_t fullChunks,
                   std::int32_t step)
    {
        std::int64_t left = fullChunks;
        std::int64_t position = 0;
        while (left > 0) {
            std::int64_t count = 0;
            if (m_pollCounter >= ops::RemovalPollLimit) {
                // This chunk takes the counter past the limit: read F3 before writing it.
                m_host.processEvents();
                const bool stop = m_host.interruptKeyDown();
                m_pollCounter = 0;
                if (stop) {
                    m_interrupted = true;
                    return;
                }
                count = 1; // the polled chunk itself; the counter stays at 0 for it
            }
            const std::int64_t quiet = std::min(
                {std::int64_t{ops::RemovalPollLimit - m_pollCounter}, left - count, BatchChunks - count});
            count += quiet;
            m_pollCounter += static_cast<std::int32_t>(quiet);

            file.write(block.data(), static_cast<std::size_t>(count * WipeChunk));
            left -= count;
            position += count * step;
            m_host.setProgressPosition(engine::clampToInt32(position));
            m_host.processEvents();
        }
    }

    ops::Host& m_host;
    RemovalAccess& m_access;
    std::int32_t m_passes;
    std::vector<std::uint8_t> m_ones;  // OnesBlock, as many chunks as one batch
    std::vector<std::uint8_t> m_zeros; // ZeroBlock
    bool m_onesNext = true;
    std::int32_t m_pollCounter = 0;
    bool m_interrupted = false;
};

bool takeShiftDrop(ops::SharedState& state)
{
    if (!(state.DropPending && state.DropPlain && state.DropShift))
        return false;
    state.DropPending = false;
    state.DropPlain = false;
    state.DropShift = false;
    return true;
}

// Wipes the regular file `name` of `folder` (still the file `expected` was taken from) and,
// unless F3 stopped the wipe, hides its name and deletes it. False when F3 stopped it.
bool wipeAndRemove(Wiper& wiper, RemovalAccess& access, const platform::Directory& folder,
                   const std::string& name, const std::string& path, const platform::EntryStatus& expected)
{
    if (!wiper.wipe(folder, name, path, expected))
        return false;
    access.removeFile(folder, access.hideName(folder, name, path), path);
    return true;
}

// The entry `name` of `folder` as it is now, which must still be of the kind the listing gave
// and on the mount of `root`: otherwise the walk stops with an error naming it (gone, changed
// during the operation, or another file system mounted there).
platform::EntryStatus lookAgain(const platform::Directory& folder, const std::string& name,
                                const std::string& path, EntryKind listed, const platform::EntryStatus& root)
{
    const platform::EntryStatus status = folder.entry(name, path);
    if (status.kind != listed)
        throw platform::EntryChanged(path, status.kind == EntryKind::Missing);
    if (!status.sameMount(root))
        throw platform::MountCrossed(path);
    return status;
}

// A file by its identity, for files met under several names.
using FileId = std::pair<dev_t, ino_t>;

// A folder of the tree whose entries have been handled: its name in its parent (an index into
// the same list; the chosen folder has none) and which folder it was, so it is removed only
// while it is still that folder.
struct VisitedFolder {
    std::size_t parent = 0;
    std::string name;
    platform::EntryStatus status;
};
constexpr std::size_t NoParent = static_cast<std::size_t>(-1);

// One folder on the way from the chosen folder down to the current one, open, with the length
// of its path and its place among the visited folders (set once its entries are handled).
struct WalkLevel {
    platform::Directory folder;
    std::size_t pathLength = 0;
    std::size_t visited = NoParent;
};

// A subfolder found and not yet visited: its name in the folder at `level` of the way down.
struct PendingFolder {
    std::size_t level = 0;
    std::string name;
    platform::EntryStatus status;
};

// Wipes every file of the tree below `root` (the folder `rootName` of `parent`, at `rootPath`)
// folder by folder and then removes the folders, the last visited first. False when F3
// stopped the wipe; nothing is removed then. `keptElsewhere` is set to the number of files whose
// data stays under names outside the tree.
bool wipeTree(Wiper& wiper, RemovalAccess& access, ops::Host& host, const platform::Directory& parent,
              const std::string& rootName, const std::string& rootPath,
              const platform::EntryStatus& rootStatus, std::int64_t& keptElsewhere)
{
    // Files whose name in the tree went without their data being overwritten, because other
    // names still held it. Another name met later in the tree with no name left beside it
    // overwrites the data after all.
    std::set<FileId> kept;
    std::vector<VisitedFolder> visited; // in visiting order
    std::vector<PendingFolder> pending; // the last found on top
    std::vector<WalkLevel> way;
    std::string path = rootPath;
    way.push_back({parent.openFolder(rootName, rootPath, rootStatus), path.size(), NoParent});
    PendingFolder current{0, rootName, rootStatus};
    for (;;) {
        const platform::Directory& folder = way.back().folder;
        // The listing is read whole before any of its entries is touched.
        const std::vector<platform::DirEntry> listing = access.listDirectory(folder, path);
        for (const platform::DirEntry& entry : listing) {
            if (wiper.interrupted())
                break;
            const std::string entryPath = platform::joinPath(path, entry.name);
            const platform::EntryStatus status =
                entry.kind == EntryKind::Missing
                    ? platform::EntryStatus{}
                    : lookAgain(folder, entry.name, entryPath, entry.kind, rootStatus);
            switch (entry.kind) {
            case EntryKind::Directory:
                pending.push_back({way.size() - 1, entry.name, status});
                break;
            case EntryKind::File:
                if (status.links > 1) {
                    // Its data is also reached under other names: only this name goes.
                    access.removeFile(folder, access.hideName(folder, entry.name, entryPath), entryPath);
                    kept.insert({status.device, status.inode});
                } else {
                    kept.erase({status.device, status.inode});
                    wipeAndRemove(wiper, access, folder, entry.name, entryPath, status);
                }
                break;
            case EntryKind::Symlink:
            case EntryKind::Other:
                access.removeFile(folder, entry.name, entryPath);
                break;
            case EntryKind::Missing:
                break;
            }
        }
        host.setProgressPosition(0);
        if (wiper.interrupted())
            return false;
        way.back().visited = visited.size();
        visited.push_back(
            {way.size() > 1 ? way[way.size() - 2].visited : NoParent, current.name, current.status});

        if (pending.empty())
            break;
        current = std::move(pending.back());
        pending.pop_back();
        way.resize(current.level + 1);
        path.resize(way.back().pathLength);
        path = platform::joinPath(path, current.name);
        // Entered only while it is still the folder that was found: never a link.
        platform::Directory next = way.back().folder.openFolder(current.name, path, current.status);
        way.push_back({std::move(next), path.size(), NoParent});
    }

    // Every folder goes after all the folders below it. The folders on the way to the one being
    // removed are kept open; one that was closed is reopened only while it is still the folder
    // visited. The chosen folder stays open from the walk.
    struct OpenFolder {
        std::size_t visited;
        platform::Directory folder;
    };
    std::vector<OpenFolder> open;
    open.push_back({0, std::move(way.front().folder)});
    way.clear();
    std::vector<std::size_t> chain; // the visited folders from the chosen one down to the holder
    for (std::size_t index = visited.size(); index-- > 0;) {
        chain.clear();
        for (std::size_t at = visited[index].parent; at != NoParent; at = visited[at].parent)
            chain.push_back(at);
        std::reverse(chain.begin(), chain.end());
        std::size_t kept = 0;
        while (kept < open.size() && kept < chain.size() && open[kept].visited == chain[kept])
            ++kept;
        open.resize(kept);
        std::string holderPath = rootPath;
        for (std::size_t depth = 1; depth < chain.size(); ++depth) {
            const VisitedFolder& step = visited[chain[depth]];
            holderPath = platform::joinPath(holderPath, step.name);
            if (depth >= kept)
                open.push_back(
                    {chain[depth], open.back().folder.openFolder(step.name, holderPath, step.status)});
        }
        const platform::Directory& holder = chain.empty() ? parent : open.back().folder;
        const VisitedFolder& gone = visited[index];
        const std::string gonePath = chain.empty() ? rootPath : platform::joinPath(holderPath, gone.name);
        const platform::EntryStatus now = holder.entry(gone.name, gonePath);
        if (now.kind != EntryKind::Directory || !now.sameFile(gone.status))
            throw platform::EntryChanged(gonePath, now.kind == EntryKind::Missing);
        access.removeDirectory(holder, access.hideName(holder, gone.name, gonePath), gonePath);
    }
    keptElsewhere = static_cast<std::int64_t>(kept.size());
    return true;
}

} // namespace

std::string removalQuestion(const char* sentence, const std::string& name)
{
    return std::string(sentence) + "\r\n\"" + name + "\" ?";
}

std::string keptElsewhereMessage(std::int64_t count)
{
    if (count == 1)
        return "1 file was not overwritten: it has other names outside the folder.";
    return std::to_string(count) + " files were not overwritten: they have other names outside the folder.";
}

namespace {

// Asks the removal question about `path`; on "Yes" enters the busy state and gives the pass
// count, otherwise gives nothing.
std::optional<std::int32_t> confirmAndEnterBusy(ops::Host& host, ops::WindowRest& window,
                                                ops::SharedState& state, const char* sentence,
                                                const std::string& path)
{
    state.RemovalQuestion = removalQuestion(sentence, platform::lastComponent(path));
    state.RemovalStorage = platform::storageKind(path);
    // A file chosen alone is overwritten under every name it has; the dialog says so.
    state.RemovalOtherNames = !state.RemovingFolder && platform::fileNameCount(path) > 1;
    host.showRemovalDialog();
    if (!state.RemovalConfirmed)
        return std::nullopt;
    window.busy();
    return state.RemovalPasses;
}

} // namespace

std::vector<platform::DirEntry> RemovalAccess::listDirectory(const platform::Directory& folder,
                                                             const std::string& path)
{
    return folder.list(path);
}

void RemovalAccess::syncPass(platform::WipeFile& file, const std::string&)
{
    file.sync();
}

std::string RemovalAccess::hideName(const platform::Directory& folder, const std::string& name,
                                    const std::string& path)
{
    return folder.hideName(name, path);
}

void RemovalAccess::removeFile(const platform::Directory& folder, const std::string& name,
                               const std::string& path)
{
    folder.removeFile(name, path);
}

void RemovalAccess::removeDirectory(const platform::Directory& folder, const std::string& name,
                                    const std::string& path)
{
    folder.removeFolder(name, path);
}

void removeFileOperation(ops::Host& host, ops::SharedState& state)
{
    RemovalAccess access;
    removeFileOperation(host, state, access);
}

void removeFolderOperation(ops::Host& host, ops::SharedState& state)
{
    RemovalAccess access;
    removeFolderOperation(host, state, access);
}

void removeFileOperation(ops::Host& host, ops::SharedState& state, RemovalAccess& access)
{
    state.RemovingFolder = false;
    ops::WindowRest window(host);
    ops::beginOperation(host, window);

    std::string path;
    if (takeShiftDrop(state)) {
        path = state.DroppedPath;
    } else {
        const auto chosen = host.chooseOpenFile(ops::FileDialog::OpenDialog4, "");
        if (!chosen || !platform::isFile(*chosen))
            return;
        path = *chosen;
    }

    const std::optional<std::int32_t> passes = confirmAndEnterBusy(host, window, state, FileQuestion, path);
    if (!passes)
        return;

    Wiper wiper(host, access, *passes);
    const platform::Directory folder = platform::Directory::openParentOf(path);
    const std::string name = platform::lastComponent(path);
    const platform::EntryStatus status = folder.entry(name, path);
    bool done = true;
    if (status.kind == EntryKind::Symlink)
        access.removeFile(folder, name,
                          path); // a link chosen as the file goes as a link: its target is never written
    else
        done = wipeAndRemove(wiper, access, folder, name, path, status);
    if (done) {
        host.showBanner(ops::Banner::FileRemoved);
    } else {
        host.showMessage(ops::InterruptedFileMessage);
    }
}

void removeFolderOperation(ops::Host& host, ops::SharedState& state, RemovalAccess& access)
{
    state.RemovingFolder = true;
    ops::WindowRest window(host);
    ops::beginOperation(host, window);

    std::string folder;
    if (takeShiftDrop(state)) {
        folder = state.DroppedPath;
    } else {
        const auto chosen = host.chooseFolder(FolderDialogCaption, "");
        if (!chosen)
            return;
        folder = *chosen;
    }
    if (!platform::isDirectory(folder))
        return;

    const std::optional<std::int32_t> passes =
        confirmAndEnterBusy(host, window, state, FolderQuestion, folder);
    if (!passes)
        return;

    Wiper wiper(host, access, *passes);
    const platform::Directory parent = platform::Directory::openParentOf(folder);
    const std::string name = platform::lastComponent(folder);
    const platform::EntryStatus status = parent.entry(name, folder);
    std::int64_t keptElsewhere = 0;
    if (status.kind == EntryKind::Symlink) {
        // A link chosen as the folder is removed as a link; the folder it leads to is not entered.
        access.removeFile(parent, name, folder);
    } else {
        // The chosen folder is opened once, never through a link, and only while it is still the
        // folder just looked at; everything below is reached through it, on its mount.
        wipeTree(wiper, access, host, parent, name, folder, status, keptElsewhere);
    }

    window.idle();
    if (wiper.interrupted()) {
        host.showMessage(ops::InterruptedFolderMessage);
    } else {
        host.showBanner(ops::Banner::FolderRemoved);
        if (keptElsewhere > 0)
            host.showMessage(keptElsewhereMessage(keptElsewhere));
    }
}

} // namespace orv::removal
