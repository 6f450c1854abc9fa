// Folders sealed as one file: the walk, the tar writer and the sealing stream into the staged
// output in one pass; the restore reads authenticated chunks through the tar reader into a
// hidden staging folder and names it only when the whole sealed file proved good.

#include "operations/SealedFolders.h"

#include "archive/Tar.h"
#include "engine/Constants.h"
#include "operations/DialogTexts.h"
#include "operations/FileStreams.h"
#include "operations/OutputPlace.h"
#include "operations/Pipeline.h"
#include "operations/Progress.h"
#include "operations/SealedFiles.h"
#include "platform/posix/Directory.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <array>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace orv::ops {

namespace {

constexpr mode_t SealedFileMode = 0644;    // as a sealed file is written
constexpr mode_t RestoringFileMode = 0600; // private while it is written, as every decoded file
constexpr mode_t DropFolderMode = 0700;
constexpr std::uint32_t KeptPermissionBits = 01777; // never the set-user-id and set-group-id bits
// Entries between two polls of the interrupt key when they carry little data.
constexpr std::int32_t EntriesPerPoll = 64;
// Chunks of a payload read to tell whether it is an archive.
constexpr std::size_t RecognitionChunks = 4;

// ---- pacing -------------------------------------------------------------------------------

// The bar by bytes of the whole folder, and the interrupt key polled at least once per chunk of
// data (and every so many entries without data), letting the window's events through.
class BytePacer {
public:
    BytePacer(Host& host, std::int64_t total) : m_host(host), m_total(total)
    {
        startProgress(host, progressScale(total).maximum);
    }

    // `bytes` more are done; false once the interrupt key was seen.
    bool advance(std::int64_t bytes, bool entry = false)
    {
        m_done += bytes;
        m_sinceByte += bytes;
        m_sinceEntry += entry ? 1 : 0;
        if (m_sinceByte < static_cast<std::int64_t>(sealed::ChunkSize) && m_sinceEntry < EntriesPerPoll)
            return !m_interrupted;
        m_sinceByte = 0;
        m_sinceEntry = 0;
        m_host.setProgressPosition(position());
        m_host.processEvents();
        if (m_host.interruptKeyDown())
            m_interrupted = true;
        return !m_interrupted;
    }
    bool interrupted() const { return m_interrupted; }

private:
    std::int32_t position() const
    {
        const std::int64_t done = std::min(m_done, m_total);
        return engine::clampToInt32(m_total <= BigFileThreshold ? done : done / engine::CipherChunk);
    }

    Host& m_host;
    std::int64_t m_total;
    std::int64_t m_done = 0;
    std::int64_t m_sinceByte = 0;
    std::int32_t m_sinceEntry = 0;
    bool m_interrupted = false;
};

// ---- sealing ------------------------------------------------------------------------------

struct SealCounts {
    std::int32_t files = 0;   // files archived
    std::int32_t skipped = 0; // links, FIFOs, sockets, devices, and entries gone meanwhile
};

// The status of `name` in `folder`, a link not followed; nothing when it is gone.
std::optional<struct stat> statusOf(const platform::Directory& folder, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

archive::Entry entryOf(const std::string& path, const struct stat& status, archive::EntryType type)
{
    archive::Entry entry;
    entry.path = path;
    entry.type = type;
    entry.size = type == archive::EntryType::File ? status.st_size : 0;
    entry.permissions = status.st_mode & KeptPermissionBits;
    entry.mtimeSeconds = status.st_mtim.tv_sec;
    entry.mtimeNanoseconds = status.st_mtim.tv_nsec;
    return entry;
}

// A file of the folder being sealed, open for reading: reached through the descriptor of its
// folder, never through a link, never waiting on a FIFO put in its place, and taken only when it
// is a regular file on the folder's own mount. Its status comes from the open file itself: what
// is archived is what is read.
class ArchivedFile {
public:
    // Nothing when the entry is gone, or is no longer such a file; any other failure to open it
    // throws, naming `path`.
    static std::optional<ArchivedFile> open(const platform::Directory& folder, const std::string& name,
                                            std::string path, const platform::EntryStatus& folderStatus)
    {
        ArchivedFile file;
        file.m_fd = platform::UniqueFd(
            ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.m_fd) {
            // Gone, a link (ELOOP), a FIFO without a writer (ENXIO), a folder now (ENOTDIR on the
            // way): something else than what was listed.
            if (errno == ENOENT || errno == ELOOP || errno == ENXIO || errno == ENOTDIR)
                return std::nullopt;
            throw platform::SystemError(path, errno);
        }
        constexpr unsigned Wanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_MNT_ID;
        struct statx status {};
        if (::statx(file.m_fd.get(), "", AT_EMPTY_PATH, Wanted, &status) != 0)
            throw platform::SystemError(path, errno);
        platform::EntryStatus own;
        own.device = makedev(status.stx_dev_major, status.stx_dev_minor);
        own.mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
        if (!S_ISREG(status.stx_mode) || !own.sameMount(folderStatus))
            return std::nullopt;
        // Reads wait for the file's data as usual once it is known to be a regular file.
        if (::fcntl(file.m_fd.get(), F_SETFL, 0) != 0)
            throw platform::SystemError(path, errno);
        file.m_size = static_cast<std::int64_t>(status.stx_size);
        file.m_permissions = status.stx_mode & KeptPermissionBits;
        file.m_mtime = status.stx_mtime;
        file.m_path = std::move(path);
        return file;
    }

    archive::Entry entry(const std::string& archivePath) const
    {
        archive::Entry entry;
        entry.path = archivePath;
        entry.type = archive::EntryType::File;
        entry.size = m_size;
        entry.permissions = m_permissions;
        entry.mtimeSeconds = m_mtime.tv_sec;
        entry.mtimeNanoseconds = m_mtime.tv_nsec;
        return entry;
    }

    // Up to n bytes, straight into `buffer`; fewer only at the file's end.
    std::size_t read(std::uint8_t* buffer, std::size_t n)
    {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::read(m_fd.get(), buffer + done, n - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw platform::SystemError(m_path, errno);
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    const std::string& path() const { return m_path; }

private:
    platform::UniqueFd m_fd;
    std::string m_path;
    std::int64_t m_size = 0;
    std::uint32_t m_permissions = 0;
    struct statx_timestamp m_mtime {};
};

// The walk of a folder to seal, in the folder walk's order: a folder's entry, its files in
// listing order, then its subfolders, the last found first. Everything is reached through the
// descriptor of its folder and never through a link; links, FIFOs, sockets and devices are
// counted and passed over, and so is an entry that changed since it was listed. Hidden entries
// belong to the folder and are archived; outputs left under a temporary name are not.
class SealWalk {
public:
    struct Visitor {
        std::function<void(const archive::Entry&)> folder;
        // The file is open; the visitor reads it. Without it no file is opened at all, and `sized`
        // gets each file's entry as its status in the folder tells it (for the bar's total).
        std::function<void(const archive::Entry&, ArchivedFile&)> file;
        std::function<void(const archive::Entry&)> sized;
        std::function<bool()> stop;
    };

    SealWalk(std::string source, SealCounts& counts) : m_source(std::move(source)), m_counts(counts) {}

    void run(const Visitor& visitor)
    {
        // A folder found and not yet visited: its name in the open folder that holds it, which
        // stays open as long as one of its subfolders waits (only the way down is ever open).
        struct Pending {
            std::shared_ptr<const platform::Directory> parent;
            std::string name;
            platform::EntryStatus expected;
            std::string archivePath;
            std::string diskPath;
        };
        std::vector<Pending> pending;
        pending.push_back({nullptr, {}, {}, platform::lastComponent(m_source), m_source});
        while (!pending.empty() && !visitor.stop()) {
            Pending next = std::move(pending.back());
            pending.pop_back();
            std::shared_ptr<const platform::Directory> folder;
            try {
                folder = std::make_shared<const platform::Directory>(
                    next.parent ? next.parent->openFolder(next.name, next.diskPath, next.expected)
                                : platform::Directory::open(m_source));
            } catch (const platform::EntryChanged&) {
                ++m_counts.skipped; // gone, another mount, or a link in its place
                continue;
            }
            next.parent.reset();
            struct Current {
                const platform::Directory& folder;
                const std::string& archivePath;
                const std::string& diskPath;
            } current{*folder, next.archivePath, next.diskPath};
            struct stat own {};
            if (::fstat(current.folder.fd(), &own) != 0)
                throw platform::SystemError(current.diskPath, errno);
            const platform::EntryStatus ownStatus =
                platform::statusOfOpen(current.folder.fd(), current.diskPath);
            visitor.folder(entryOf(current.archivePath, own, archive::EntryType::Folder));
            for (const platform::DirEntry& listed : current.folder.list(current.diskPath)) {
                if (visitor.stop())
                    return;
                if (listed.kind == platform::EntryKind::File && platform::isIncompleteName(listed.name))
                    continue;
                if (listed.kind != platform::EntryKind::File &&
                    listed.kind != platform::EntryKind::Directory) {
                    ++m_counts.skipped;
                    continue;
                }
                std::string diskPath = platform::joinPath(current.diskPath, listed.name);
                std::string archivePath = current.archivePath + "/" + listed.name;
                if (listed.kind == platform::EntryKind::Directory) {
                    const platform::EntryStatus expected = current.folder.entry(listed.name, diskPath);
                    if (expected.kind != platform::EntryKind::Directory)
                        ++m_counts.skipped;
                    else
                        pending.push_back(
                            {folder, listed.name, expected, std::move(archivePath), std::move(diskPath)});
                    continue;
                }
                if (!visitor.file) {
                    const std::optional<struct stat> status = statusOf(current.folder, listed.name);
                    if (status && S_ISREG(status->st_mode))
                        visitor.sized(entryOf(archivePath, *status, archive::EntryType::File));
                    continue;
                }
                // Gone, another mount, or another kind of entry in its place: passed over.
                std::optional<ArchivedFile> file =
                    ArchivedFile::open(current.folder, listed.name, std::move(diskPath), ownStatus);
                if (!file) {
                    ++m_counts.skipped;
                    continue;
                }
                visitor.file(file->entry(archivePath), *file);
                ++m_counts.files;
            }
        }
    }

private:
    std::string m_source;
    SealCounts& m_counts;
};

// ---- restoring ----------------------------------------------------------------------------

// Why an entry of an archive was passed over; the end names how many of each.
enum class SkipReason { Outside, Link, Special, Duplicate, ThroughLink, Refused, Count };

struct RestoreCounts {
    std::int32_t entries = 0; // entries met but folders
    std::int32_t files = 0;   // files written
    std::array<std::int32_t, static_cast<std::size_t>(SkipReason::Count)> skipped{};
    void skip(SkipReason reason) { ++skipped[static_cast<std::size_t>(reason)]; }
};

// The payload stopped: a chunk did not authenticate (or the file is cut), or the interrupt key.
struct PayloadDamaged {};
struct PayloadInterrupted {};

// The authenticated plaintext of a sealed file, chunk by chunk, with the pacing between chunks.
class PayloadSource final : public engine::ByteSource {
public:
    PayloadSource(sealed::OpenReader& reader, std::span<const std::uint8_t> first, bool ended,
                  BytePacer& pacer)
        : m_reader(reader), m_piece(first), m_ended(ended), m_pacer(pacer)
    {
    }

    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        while (m_piece.empty() && !m_ended)
            nextChunk();
        const std::size_t count = std::min(n, m_piece.size());
        std::copy_n(m_piece.begin(), count, buffer);
        m_piece = m_piece.subspan(count);
        return count;
    }

    // Reads what the archive left after its end, so the last chunk is authenticated too.
    void drain()
    {
        m_piece = {};
        while (!m_ended)
            nextChunk();
    }

private:
    void nextChunk()
    {
        if (!m_pacer.advance(static_cast<std::int64_t>(sealed::ChunkSize)))
            throw PayloadInterrupted{};
        switch (m_reader.next(m_piece)) {
        case sealed::OpenReader::Step::Chunk:
            return;
        case sealed::OpenReader::Step::End:
            m_piece = {};
            m_ended = true;
            return;
        case sealed::OpenReader::Step::Damaged:
            break;
        }
        throw PayloadDamaged{};
    }

    sealed::OpenReader& m_reader;
    std::span<const std::uint8_t> m_piece;
    bool m_ended;
    BytePacer& m_pacer;
};

// The components of an archive path, "." and empty ones dropped; nothing when it is absolute or
// holds "..".
std::optional<std::vector<std::string>> safeComponents(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        std::string part = path.substr(begin, end - begin);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        begin = end + 1;
    }
    return parts;
}

std::string joinComponents(const std::vector<std::string>& parts, std::size_t count)
{
    std::string joined;
    for (std::size_t i = 0; i < count; ++i)
        joined += (i ? "/" : "") + parts[i];
    return joined;
}

// A refusal of the file system for a name (too long, not allowed there, a file on the way).
bool refusedName(int error)
{
    return error == ENAMETOOLONG || error == EINVAL || error == EILSEQ || error == ENOTDIR ||
           error == ELOOP || error == EPERM || error == EACCES;
}

// Writes an archive's entries into the staging folder: folders and regular files only, every
// name checked component by component and reached through the descriptors of the folders made
// here, never through a link (there are none: none is ever made), never outside.
class Restorer {
public:
    Restorer(const platform::Directory& staging, std::string stagingPath, RestoreCounts& counts)
        : m_staging(staging), m_stagingPath(std::move(stagingPath)), m_counts(counts)
    {
    }

    void restore(archive::TarReader& reader, BytePacer& pacer)
    {
        std::vector<std::uint8_t> buffer(sealed::ChunkSize);
        while (const std::optional<archive::Entry> entry = reader.next()) {
            if (entry->type != archive::EntryType::Folder)
                ++m_counts.entries;
            pacer.advance(0, true);
            if (pacer.interrupted())
                throw PayloadInterrupted{};
            restoreEntry(*entry, reader, buffer);
        }
    }

    // The folders' permission bits and times, deepest first, once their content is written.
    void settleFolders()
    {
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
            const std::optional<std::vector<std::string>> parts = safeComponents(it->path);
            std::optional<platform::Directory> folder = walkTo(*parts, parts->size(), false);
            if (folder)
                platform::setModeAndTime(folder->fd(), it->permissions, it->seconds, it->nanoseconds,
                                         platform::joinPath(m_stagingPath, it->path));
        }
    }

private:
    struct FolderTimes {
        std::string path;
        mode_t permissions = 0;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
    };

    // The folder of the first `count` components, made where missing (`make`); nothing when a
    // component is refused or is no folder (the reason counted by the caller through m_reason).
    std::optional<platform::Directory> walkTo(const std::vector<std::string>& parts, std::size_t count,
                                              bool make)
    {
        platform::Directory folder = platform::Directory::adopt(::fcntl(m_staging.fd(), F_DUPFD_CLOEXEC, 0));
        if (folder.fd() < 0)
            throw platform::SystemError(m_stagingPath, errno);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string path = platform::joinPath(m_stagingPath, joinComponents(parts, i + 1));
            if (m_links.contains(joinComponents(parts, i + 1))) {
                m_reason = SkipReason::ThroughLink;
                return std::nullopt;
            }
            if (make && ::mkdirat(folder.fd(), parts[i].c_str(), DropFolderMode) != 0 && errno != EEXIST) {
                if (!refusedName(errno))
                    throw platform::SystemError(path, errno);
                m_reason = SkipReason::Refused;
                return std::nullopt;
            }
            const int fd =
                ::openat(folder.fd(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                // A file of the archive in the way of a folder of the same name: one name met twice.
                if (errno == ENOTDIR || errno == ELOOP)
                    m_reason = SkipReason::Duplicate;
                else if (errno == ENOENT || refusedName(errno))
                    m_reason = SkipReason::Refused;
                else
                    throw platform::SystemError(path, errno);
                return std::nullopt;
            }
            folder = platform::Directory::adopt(fd);
        }
        return folder;
    }

    void restoreEntry(const archive::Entry& entry, archive::TarReader& reader,
                      std::vector<std::uint8_t>& buffer)
    {
        const std::optional<std::vector<std::string>> parts = safeComponents(entry.path);
        if (!parts) {
            m_counts.skip(SkipReason::Outside);
            return;
        }
        if (entry.type == archive::EntryType::SymbolicLink || entry.type == archive::EntryType::HardLink) {
            // Whatever the archive puts below a link's name later is passed over too.
            if (!parts->empty()) {
                m_links.insert(joinComponents(*parts, parts->size()));
                m_lastFolder.reset(); // it may lie below that name: walked to anew
            }
            m_counts.skip(SkipReason::Link);
            return;
        }
        if (entry.type == archive::EntryType::Special) {
            m_counts.skip(SkipReason::Special);
            return;
        }
        if (parts->empty()) { // the archive's own top ("." or "./"): the staging folder itself
            if (entry.type == archive::EntryType::File)
                m_counts.skip(SkipReason::Refused);
            return;
        }
        const std::string relative = joinComponents(*parts, parts->size());
        if (entry.type == archive::EntryType::Folder) {
            if (!m_folderNames.insert(relative).second) {
                m_counts.skip(SkipReason::Duplicate);
                return;
            }
            std::optional<platform::Directory> folder = walkTo(*parts, parts->size(), true);
            if (!folder) {
                m_counts.skip(m_reason);
                m_folderNames.erase(relative);
                return;
            }
            m_folders.push_back({relative, static_cast<mode_t>(entry.permissions & KeptPermissionBits),
                                 entry.mtimeSeconds, entry.mtimeNanoseconds});
            return;
        }
        const platform::Directory* folder = folderOfFile(*parts);
        if (!folder) {
            m_counts.skip(m_reason);
            return;
        }
        const std::string path = platform::joinPath(m_stagingPath, relative);
        UniqueFdOrReason created = create(*folder, parts->back(), path);
        if (!created.fd) {
            m_counts.skip(created.reason);
            return;
        }
        writeData(created.fd.get(), path, reader, buffer, entry.size);
        platform::setModeAndTime(created.fd.get(),
                                 static_cast<mode_t>(entry.permissions & KeptPermissionBits),
                                 entry.mtimeSeconds, entry.mtimeNanoseconds, path);
        if (::close(created.fd.release()) != 0)
            throw platform::SystemError(path, errno);
        ++m_counts.files;
    }

    // The folder the file `parts` goes into, made where missing. The files of one folder follow
    // each other in an archive: the last one's folder stays open for the next, instead of a walk
    // down to it for every file.
    const platform::Directory* folderOfFile(const std::vector<std::string>& parts)
    {
        std::string folderPath = joinComponents(parts, parts.size() - 1);
        if (!m_lastFolder || folderPath != m_lastFolderPath) {
            m_lastFolder = walkTo(parts, parts.size() - 1, true);
            m_lastFolderPath = std::move(folderPath);
        }
        return m_lastFolder ? &*m_lastFolder : nullptr;
    }

    struct UniqueFdOrReason {
        platform::UniqueFd fd;
        SkipReason reason = SkipReason::Count;
    };

    UniqueFdOrReason create(const platform::Directory& folder, const std::string& name,
                            const std::string& path)
    {
        UniqueFdOrReason result;
        result.fd = platform::UniqueFd(::openat(folder.fd(), name.c_str(),
                                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                                RestoringFileMode));
        if (result.fd)
            return result;
        if (errno == EEXIST)
            result.reason = SkipReason::Duplicate;
        else if (refusedName(errno))
            result.reason = SkipReason::Refused;
        else
            throw platform::SystemError(path, errno);
        return result;
    }

    static void writeData(int fd, const std::string& path, archive::TarReader& reader,
                          std::vector<std::uint8_t>& buffer, std::int64_t size)
    {
        std::int64_t written = 0;
        while (const std::size_t got = reader.readData(buffer.data(), buffer.size())) {
            std::size_t done = 0;
            while (done < got) {
                const ssize_t n = ::write(fd, buffer.data() + done, got - done);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    throw platform::SystemError(path, errno);
                }
                done += static_cast<std::size_t>(n);
            }
            written += static_cast<std::int64_t>(got);
        }
        if (written != size)
            throw archive::ArchiveError("an entry holds less data than its header says");
    }

    const platform::Directory& m_staging;
    std::string m_stagingPath;
    RestoreCounts& m_counts;
    std::vector<FolderTimes> m_folders;
    std::unordered_set<std::string> m_folderNames;
    std::unordered_set<std::string> m_links;
    SkipReason m_reason = SkipReason::Refused;
    std::optional<platform::Directory> m_lastFolder; // where the last file went, by its path:
    std::string m_lastFolderPath;                    // relative to the staging folder
};

std::string restoreEndMessage(const RestoreCounts& counts)
{
    static constexpr std::array<const char*, static_cast<std::size_t>(SkipReason::Count)> Reasons = {
        "with a path outside the folder", "links",
        "devices, FIFOs or sockets",      "names met twice",
        "names through a link",           "names the file system refuses"};
    std::string parts;
    for (std::size_t i = 0; i < Reasons.size(); ++i) {
        if (counts.skipped[i] == 0)
            continue;
        parts += (parts.empty() ? "" : ", ") + std::to_string(counts.skipped[i]) + " " + Reasons[i];
    }
    return parts.empty() ? std::string() : "Entries of the archive passed over: " + parts;
}

} // namespace

std::string sealedArchiveName(const std::string& folderName)
{
    return folderName + SealedArchiveExtension;
}

std::string restoredFolderName(const std::string& sealedFileName)
{
    std::string name = openedName(sealedFileName);
    for (const char* extension : {".tar.gz", ".tar.xz", ".tar.zst", ".tgz", ".txz", ".tzst", ".tar"}) {
        const std::string_view ending = extension;
        if (name.size() > ending.size() && name.ends_with(ending)) {
            name.resize(name.size() - ending.size());
            break;
        }
    }
    return platform::isPlainName(name) ? name : std::string("folder");
}

void sealFolderOperation(Host& host, SharedState& state, WindowRest& window, const Tags& tags,
                         const std::string& passphrase)
{
    const bool fromDrop = state.DropPending && state.DropPlain;
    std::string source;
    if (fromDrop) {
        source = state.DroppedPath;
    } else {
        const std::optional<std::string> chosen = host.chooseFolder(ChooseFolderCaption, {});
        if (!chosen)
            return;
        source = *chosen;
    }
    const std::string name = sealedArchiveName(platform::lastComponent(source));
    const sealed::Encoding encoding = tags.text ? sealed::Encoding::Armored : sealed::Encoding::Binary;
    OutputRequest where;
    where.format = sealedFormat(tags);
    where.sourcePath = source;
    where.dropped = fromDrop;
    where.dropName = name;
    where.filter = std::string(SealedFilesFilter) + "All files";
    where.presetName = name;
    where.fromChosen = [](const std::string& chosen) {
        return chosen.ends_with(sealed::SealedExtension) ? chosen : chosen + SealedArchiveExtension;
    };
    if (fromDrop) {
        state.DropPending = false;
        state.DropPlain = false;
    }
    const std::optional<std::string> placed = placeOutput(host, where);
    if (!placed)
        return;
    const std::string& outputPath = *placed;

    window.busy();
    // The bar's scale: the bytes of every file of the folder, from a walk that opens no file.
    std::int64_t total = 0;
    {
        SealCounts ignored;
        SealWalk({source}, ignored)
            .run({[](const archive::Entry&) {}, nullptr,
                  [&](const archive::Entry& entry) { total += entry.size; }, [] { return false; }});
    }
    const std::shared_ptr<const sealed::SealingKey> key = makeSealingKey(host, passphrase);

    SealCounts counts;
    BytePacer pacer(host, total);
    platform::StagedOutputFile out(outputPath, SealedFileMode);
    // One pass: the walk reads each file once into the tar writer, which writes into the sealing
    // stream, which writes behind into the staged output. No archive exists anywhere else.
    writeStagedOutput(
        out, source,
        [&] {
            OutputFileSink fileSink(out.file());
            WriteBehindSink writer(fileSink);
            sealed::SealWriter sealer(*key, encoding, writer);
            archive::TarWriter tar(sealer);
            std::vector<std::uint8_t> buffer(sealed::ChunkSize);
            SealWalk(source, counts)
                .run({[&](const archive::Entry& entry) {
                          tar.add(entry);
                          pacer.advance(0, true);
                      },
                      [&](const archive::Entry& entry, ArchivedFile& file) {
                          tar.add(entry);
                          pacer.advance(0, true);
                          std::int64_t left = entry.size;
                          while (left > 0 && !pacer.interrupted()) {
                              const std::size_t want =
                                  static_cast<std::size_t>(std::min<std::int64_t>(left, sealed::ChunkSize));
                              const std::size_t got = file.read(buffer.data(), want);
                              if (got == 0)
                                  throw platform::SystemError(file.path(), ShrankWhileReadReason);
                              tar.writeData(buffer.data(), got);
                              left -= static_cast<std::int64_t>(got);
                              pacer.advance(static_cast<std::int64_t>(got));
                          }
                      },
                      nullptr, [&] { return pacer.interrupted(); }});
            if (pacer.interrupted())
                return engine::StreamEnd::Interrupted;
            tar.finish();
            sealer.finish();
            writer.finish();
            return engine::StreamEnd::Completed;
        },
        PartialOutput::Removed);
    window.idle();

    host.showCounters(FilesTotalLabel + std::to_string(counts.files + counts.skipped),
                      FilesCipheredLabel + std::to_string(pacer.interrupted() ? 0 : counts.files));
    if (pacer.interrupted()) {
        host.showMessage(SealedFolderInterruptedMessage);
        return;
    }
    host.showBanner(Banner::Ready);
    if (counts.skipped > 0)
        host.showMessage("Passed over, not archived: " + std::to_string(counts.skipped) +
                         " links, FIFOs, sockets or devices");
}

void restoreSealedFolderOperation(Host& host, SharedState& state, WindowRest& window,
                                  const FolderChoice& folders)
{
    const std::string& sourcePath = folders.source;
    const std::string parentPath = platform::parentPath(folders.output);
    // A restore killed half-way leaves its hidden staging folder with plaintext not yet proven:
    // a new start into that folder removes it (and a single file's leftovers) before anything
    // else, whether or not this restore gets as far as writing.
    platform::removeStaleIncompleteEntries(parentPath);
    // Opened once: its format is told from that descriptor and the restore reads it on. A file
    // that cannot be read is no sealed archive either.
    std::optional<platform::InputFile> opened;
    try {
        opened.emplace(sourcePath);
        if (!isSealed(recogniseSource(*opened)))
            opened.reset();
    } catch (const platform::SystemError&) {
        opened.reset();
    }
    if (!opened) {
        host.showMessage(SwitchOffFolderMessage);
        return;
    }
    platform::InputFile& file = *opened;
    const sealed::WipedString passphrase = openingPassphrase(host);
    const std::int64_t size = file.size();
    InputFileSource fileSource(file);
    ReadAheadSource ahead(fileSource, size);
    sealed::OpenReader reader(ahead);

    if (!openSealedHeaderOrTell(host, window, reader, passphrase.str(), *state.sealedKeys))
        return;
    // The payload's start tells whether it is a tar archive (plain or compressed): a few chunks, so
    // that a compressor's first block (up to 128 KiB for zstd) is whole.
    std::vector<std::uint8_t> start;
    sealed::OpenReader::Step step = sealed::OpenReader::Step::Chunk;
    while (step == sealed::OpenReader::Step::Chunk && start.size() < RecognitionChunks * sealed::ChunkSize) {
        std::span<const std::uint8_t> piece;
        step = reader.next(piece);
        start.insert(start.end(), piece.begin(), piece.end());
    }
    if (step == sealed::OpenReader::Step::Damaged) {
        host.showMessage(SealedAlteredMessage);
        return;
    }
    if (!archive::startsArchive(start)) {
        host.showMessage(SwitchOffFolderMessage);
        return;
    }

    const std::string name = restoredFolderName(platform::lastComponent(sourcePath));
    const std::string outputPath = platform::joinPath(parentPath, name);
    if (platform::pathExists(outputPath)) {
        host.showMessage(FolderExistsMessage);
        return;
    }

    window.busy();
    const platform::Directory parent = platform::Directory::open(parentPath);
    // Held locked while it is put together, so no other start takes it for a killed one's.
    const platform::IncompleteFolder made =
        platform::createIncompleteFolder(parent, name, DropFolderMode, outputPath);
    const std::string& stagingName = made.name;
    const std::string stagingPath = platform::joinPath(parentPath, stagingName);
    const platform::Directory& staging = made.folder;
    // The payload is about the sealed file's size; the bar counts its bytes.
    BytePacer pacer(host, size);
    PayloadSource payload(reader, start, step == sealed::OpenReader::Step::End, pacer);
    RestoreCounts counts;
    const auto removeStaging = [&] { parent.removeTree(stagingName, stagingPath); };
    std::string finalName = name;
    try {
        archive::TarReader tar(payload);
        Restorer restorer(staging, stagingPath, counts);
        restorer.restore(tar, pacer);
        payload.drain(); // the last chunk authenticated before anything gets its name
        restorer.settleFolders();
        // An archive of one folder (as tar and this program make them) gives that folder; any
        // other gives the staging folder itself, named after the sealed file.
        const std::vector<platform::DirEntry> top = staging.list(stagingPath);
        if (top.size() == 1 && top.front().kind == platform::EntryKind::Directory) {
            finalName = top.front().name;
            staging.moveEntry(finalName, parent, finalName, platform::joinPath(parentPath, finalName));
            parent.removeFolder(stagingName, stagingPath);
        } else {
            parent.moveEntry(stagingName, parent, finalName, outputPath);
        }
    } catch (const PayloadDamaged&) {
        removeStaging();
        window.idle();
        host.showMessage(SealedAlteredMessage);
        return;
    } catch (const PayloadInterrupted&) {
        removeStaging();
        window.idle();
        host.showMessage(SealedInterruptedMessage);
        return;
    } catch (const archive::ArchiveError& damaged) {
        removeStaging();
        window.idle();
        std::string message = SealedArchiveDamagedMessage;
        message.replace(message.find("%1"), 2, damaged.what());
        host.showMessage(message);
        return;
    } catch (const platform::SystemError& failure) {
        removeStaging();
        if (failure.errorNumber() == EEXIST && failure.path() == platform::joinPath(parentPath, finalName)) {
            window.idle();
            host.showMessage(FolderExistsMessage);
            return;
        }
        throw;
    } catch (...) {
        removeStaging();
        throw;
    }
    window.idle();
    host.showCounters(FilesTotalLabel + std::to_string(counts.entries),
                      FilesDecodedLabel + std::to_string(counts.files));
    host.showBanner(Banner::Ready);
    if (const std::string passed = restoreEndMessage(counts); !passed.empty())
        host.showMessage(passed);
}

} // namespace orv::ops
