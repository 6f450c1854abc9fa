// Choosing the folders of a folder operation and walking the source tree.

#include "operations/FolderWalk.h"

#include "platform/posix/StagedOutput.h"
#include "platform/posix/SystemError.h"

#include <memory>
#include <utility>

namespace orv::ops {

namespace {

using platform::EntryKind;

// `path` is `folder` or lies inside it, by the text of both paths.
bool textInside(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return path.starts_with(prefix);
}

} // namespace

std::vector<platform::DirEntry> FolderAccess::listDirectory(const platform::Directory& folder,
                                                            const std::string& path)
{
    return folder.list(path);
}

bool isSameOrInside(const std::string& destination, const std::string& source)
{
    if (textInside(destination, source))
        return true;
    const std::optional<std::string> realDestination = platform::canonicalPath(destination);
    const std::optional<std::string> realSource = platform::canonicalPath(source);
    return realDestination && realSource && textInside(*realDestination, *realSource);
}

std::optional<FolderChoice> chooseFolders(Host& host, SharedState& state, bool& dropKey, const char* dropRoot,
                                          FolderSource kind)
{
    FolderChoice choice;
    if (state.DropPending && dropKey) {
        state.DropPending = false;
        dropKey = false;
        choice.source = state.DroppedPath;
        const std::string root = platform::joinPath(platform::parentPath(choice.source), dropRoot);
        platform::ensureDirectory(root, OutputFolderMode);
        // A dropped folder that is itself named like the root would receive its own copy and
        // the walk would keep finding the copy it is making.
        if (isSameOrInside(root, choice.source)) {
            host.showMessage(OtherFolderMessage);
            return std::nullopt;
        }
        choice.output = platform::joinPath(root, platform::lastComponent(choice.source));
    } else {
        std::string source;
        std::string destination;
        for (;;) {
            const std::optional<std::string> chosenSource =
                kind == FolderSource::FolderOrSealedFile
                    ? host.chooseFolderOrSealedFile(ChooseFolderCaption, source)
                    : host.chooseFolder(ChooseFolderCaption, source);
            if (!chosenSource)
                return std::nullopt;
            source = *chosenSource;
            const std::optional<std::string> chosenDestination =
                host.chooseFolder(SaveFolderCaption, destination);
            if (!chosenDestination)
                return std::nullopt;
            destination = *chosenDestination;
            if (!isSameOrInside(destination, source))
                break;
            host.showMessage(OtherFolderMessage);
        }
        choice.source = source;
        choice.output = platform::joinPath(destination, platform::lastComponent(source));
    }
    // A dangling link in the place of the output counts as existing: nothing is made through it.
    // (A sealed archive's output name is known only to the decode, which looks at it itself.)
    const bool sealedFile = kind == FolderSource::FolderOrSealedFile && platform::isFile(choice.source);
    if (!sealedFile && platform::pathExists(choice.output)) {
        // It may be the tree of a folder operation killed half-way: the temporary files it left
        // (plaintext, where a decode wrote them under a temporary name) go now, as the next output
        // into a folder removes those of a single file.
        platform::removeStaleIncompleteFilesInTree(choice.output);
        host.showMessage(FolderExistsMessage);
        return std::nullopt;
    }
    return choice;
}

namespace {

// One folder on the way from the chosen folder down to the current one: the source folder and
// its output folder, both open, and the lengths of their paths (the paths themselves are kept
// once, for the current folder, and only named in messages).
struct WalkLevel {
    platform::Directory source;
    std::shared_ptr<const platform::Directory> output; // shared with the outputs made in it
    std::size_t sourcePathLength = 0;
    std::size_t outputPathLength = 0;
};

// A subfolder found and not yet visited: its name in the folder at `level` of the way down,
// and which folder it was when it was found.
struct PendingFolder {
    std::size_t level = 0;
    std::string name;
    platform::EntryStatus status;
};

} // namespace

void walkFolderTree(FolderAccess& access, const FolderChoice& folders, bool takeHidden,
                    const std::function<void(const WalkFile&)>& handleFile, const std::function<bool()>& stop,
                    const std::function<void()>& leaveFolder)
{
    std::string sourcePath = folders.source;
    std::string outputPath = folders.output;
    // The folders from the chosen one down to the current one. Every pending subfolder lies in
    // one of them, so the way down is all that needs to stay open.
    std::vector<WalkLevel> way;
    {
        WalkLevel top;
        // The chosen folder is opened once, never through a link in its place, before anything
        // is made, so a refusal leaves nothing behind.
        top.source = platform::Directory::open(sourcePath);
        // Fails when the name exists already, also as a link: nothing is written through it.
        // The folder it is made in is written into: the temporary files that earlier outputs
        // killed there left behind go first, as for a single file's output, and so do the hidden
        // staging folders of killed restores of a sealed folder.
        const platform::Directory destination = platform::Directory::openParentOf(outputPath);
        platform::removeStaleIncompleteEntries(destination.fd());
        top.output = std::make_shared<const platform::Directory>(
            destination.makeFolder(platform::lastComponent(outputPath), OutputFolderMode, outputPath));
        top.sourcePathLength = sourcePath.size();
        top.outputPathLength = outputPath.size();
        way.push_back(std::move(top));
    }
    std::vector<PendingFolder> pending; // the last found on top
    for (;;) {
        const WalkLevel& current = way.back();
        try {
            // The listing is read whole before any entry is handled, so the output made meanwhile
            // never disturbs it.
            const std::vector<platform::DirEntry> listing = access.listDirectory(current.source, sourcePath);
            for (const platform::DirEntry& entry : listing) {
                if (stop())
                    break;
                if (entry.hidden && !takeHidden)
                    continue;
                // An output that a crash or a kill left under its temporary name is incomplete:
                // never a source, also where hidden entries are taken.
                if (entry.kind == EntryKind::File && platform::isIncompleteName(entry.name))
                    continue;
                // Links are never followed (a link to a folder could lead out of the tree or round
                // in a cycle, a link to a file would pull outside data into the output); FIFOs,
                // devices and sockets are never opened.
                if (entry.kind != EntryKind::Directory && entry.kind != EntryKind::File)
                    continue;
                const std::string path = platform::joinPath(sourcePath, entry.name);
                // Look again: an entry that is no longer what the listing said is passed over like
                // a link. A folder is looked at now and entered later; a file is opened at once,
                // and what the open finds is the look.
                if (entry.kind == EntryKind::Directory) {
                    const platform::EntryStatus status = current.source.entry(entry.name, path);
                    if (status.kind == EntryKind::Directory)
                        pending.push_back({way.size() - 1, entry.name, status});
                    continue;
                }
                std::unique_ptr<platform::InputFile> source;
                try {
                    source = std::make_unique<platform::InputFile>(current.source, entry.name, path);
                } catch (const platform::EntryChanged&) {
                    continue; // gone, or no longer a regular file (a link, a folder) since it was listed
                }
                platform::InputFile& file = *source;
                handleFile({file, current.output, entry.name, path, outputPath, source});
            }
        } catch (...) {
            // The files handed out from this folder are finished before the error goes on; an
            // error of one of them, being earlier in the walk, goes on instead.
            leaveFolder();
            throw;
        }
        leaveFolder();
        if (stop())
            return;

        bool haveNext = false;
        while (!pending.empty() && !haveNext) {
            const PendingFolder next = std::move(pending.back());
            pending.pop_back();
            way.resize(next.level + 1);
            WalkLevel& parent = way.back();
            sourcePath.resize(parent.sourcePathLength);
            outputPath.resize(parent.outputPathLength);
            sourcePath = platform::joinPath(sourcePath, next.name);
            outputPath = platform::joinPath(outputPath, next.name);
            WalkLevel level;
            try {
                // Entered only while it is still the folder that was found: never a link.
                level.source = parent.source.openFolder(next.name, sourcePath, next.status);
            } catch (const platform::EntryChanged&) {
                continue;
            }
            level.output = std::make_shared<const platform::Directory>(
                parent.output->makeFolder(next.name, OutputFolderMode, outputPath));
            level.sourcePathLength = sourcePath.size();
            level.outputPathLength = outputPath.size();
            way.push_back(std::move(level));
            haveNext = true;
        }
        if (!haveNext)
            return;
    }
}

} // namespace orv::ops
