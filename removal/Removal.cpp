// The two removals: wiping one file, and wiping a folder tree walked with a stack and then
// removing its folders, deepest first. Links, FIFOs, sockets and device nodes are never opened:
// they are unlinked as what they are, so nothing outside the chosen file or folder is touched.

#include "removal/Removal.h"

#include "operations/Operation.h"
#include "platform/posix/StorageKind.h"
#include "platform/posix/SystemError.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace orv::removal {

namespace {

using platform::EntryKind;

// Full chunks handed to the system in one write. The poll and the bytes written at an interrupt
// are exactly those of a chunk-by-chunk loop: a batch never crosses a poll.
constexpr std::int64_t BatchChunks = 64;

std::int32_t toBarValue(std::int64_t value)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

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

    // Overwrites the regular file at `path` with every pass. Returns false when F3 stopped it;
    // the file then stays, overwritten up to the chunk before the poll that found F3.
    bool wipe(const std::string& path)
    {
        platform::WipeFile file(path);
        const std::int64_t size = file.size();
        ProgressScale scale;
        if (size > 0) {
            scale = progressScale(size);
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
            if (m_pollCounter >= RemovalPollLimit) {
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
            const std::int64_t quiet =
                std::min({std::int64_t{RemovalPollLimit - m_pollCounter}, left - count, BatchChunks - count});
            count += quiet;
            m_pollCounter += static_cast<std::int32_t>(quiet);

            file.write(block.data(), static_cast<std::size_t>(count * WipeChunk));
            left -= count;
            position += count * step;
            m_host.setProgressPosition(toBarValue(position));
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

// One entry met in the tree. A folder is only noted for later; a regular file is wiped and then
// deleted (unless F3 stopped its wipe); anything else is unlinked without being opened.
void handleEntry(Wiper& wiper, RemovalAccess& access, const std::string& path, EntryKind kind,
                 std::vector<std::string>& pending)
{
    switch (kind) {
    case EntryKind::Directory:
        pending.push_back(path);
        break;
    case EntryKind::File:
        if (wiper.wipe(path))
            access.removeFile(path);
        break;
    case EntryKind::Symlink:
    case EntryKind::Other:
        access.removeFile(path);
        break;
    case EntryKind::Missing:
        break;
    }
}

} // namespace

ProgressScale progressScale(std::int64_t size)
{
    if (size <= BigFileThreshold)
        return {static_cast<std::int32_t>(size), WipeChunk};
    return {toBarValue(size / WipeChunk), 1};
}

std::string removalQuestion(const char* sentence, const std::string& name)
{
    return std::string(sentence) + "\r\n\"" + name + "\" ?";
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
    host.showRemovalDialog();
    if (!state.RemovalConfirmed)
        return std::nullopt;
    window.busy();
    return state.RemovalPasses;
}

} // namespace

std::vector<platform::DirEntry> RemovalAccess::listDirectory(const std::string& folder)
{
    return platform::listDirectory(folder);
}

void RemovalAccess::syncPass(platform::WipeFile& file, const std::string&)
{
    file.sync();
}

void RemovalAccess::removeFile(const std::string& path)
{
    platform::removeFile(path);
}

void RemovalAccess::removeDirectory(const std::string& path)
{
    platform::removeDirectory(path);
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
    ops::WindowRest window(host);
    window.lockCode();
    state.RemovingFolder = false;
    host.hideBannersAndPanel();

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
    // A link chosen as the file is removed as a link: its target is never written.
    const bool done = platform::entryKind(path) == EntryKind::Symlink || wiper.wipe(path);
    if (done) {
        access.removeFile(path);
        host.showBanner(ops::Banner::FileRemoved);
    } else {
        host.showMessage(FileInterruptedMessage);
    }
}

void removeFolderOperation(ops::Host& host, ops::SharedState& state, RemovalAccess& access)
{
    ops::WindowRest window(host);
    window.lockCode();
    state.RemovingFolder = true;
    host.hideBannersAndPanel();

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
    if (platform::entryKind(folder) == EntryKind::Symlink) {
        // A link chosen as the folder is removed as a link; the folder it leads to is not entered.
        access.removeFile(folder);
    } else {
        std::vector<std::string> pending; // folders found and not yet visited, the last found on top
        std::vector<std::string> visited; // in visiting order
        std::string current = folder;
        bool haveCurrent = true;
        while (haveCurrent) {
            // The listing is read whole before any of its entries is touched.
            const std::vector<platform::DirEntry> listing = access.listDirectory(current);
            for (const platform::DirEntry& entry : listing) {
                if (wiper.interrupted())
                    break;
                handleEntry(wiper, access, platform::joinPath(current, entry.name), entry.kind, pending);
            }
            host.setProgressPosition(0);
            if (wiper.interrupted())
                break;
            visited.push_back(current);

            haveCurrent = false;
            while (!pending.empty() && !haveCurrent) {
                std::string next = std::move(pending.back());
                pending.pop_back();
                // Look again: a folder replaced by a link since it was listed is not entered.
                const EntryKind kind = platform::entryKind(next);
                if (kind == EntryKind::Directory) {
                    current = std::move(next);
                    haveCurrent = true;
                } else {
                    handleEntry(wiper, access, next, kind, pending);
                    if (wiper.interrupted())
                        break;
                }
            }
        }
        if (!wiper.interrupted()) {
            for (auto it = visited.rbegin(); it != visited.rend(); ++it)
                access.removeDirectory(*it);
        }
    }

    window.idle();
    if (wiper.interrupted())
        host.showMessage(FolderInterruptedMessage);
    else
        host.showBanner(ops::Banner::FolderRemoved);
}

} // namespace orv::removal
