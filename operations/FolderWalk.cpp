// Choosing the folders of a folder operation and walking the source tree.

#include "operations/FolderWalk.h"

#include "platform/posix/SystemError.h"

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

std::vector<platform::DirEntry> FolderAccess::listDirectory(const std::string& folder)
{
    return platform::listDirectory(folder);
}

bool isSameOrInside(const std::string& destination, const std::string& source)
{
    if (textInside(destination, source))
        return true;
    const std::optional<std::string> realDestination = platform::canonicalPath(destination);
    const std::optional<std::string> realSource = platform::canonicalPath(source);
    return realDestination && realSource && textInside(*realDestination, *realSource);
}

std::optional<FolderChoice> chooseFolders(Host& host, SharedState& state, bool& dropKey, const char* dropRoot)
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
            const std::optional<std::string> chosenSource = host.chooseFolder(ChooseFolderCaption, source);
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
    if (platform::pathExists(choice.output)) {
        host.showMessage(FolderExistsMessage);
        return std::nullopt;
    }
    return choice;
}

void walkFolderTree(FolderAccess& access, const FolderChoice& folders, bool takeHidden,
                    const std::function<void(const WalkFile&)>& handleFile, const std::function<bool()>& stop)
{
    std::vector<FolderChoice> pending; // subfolders found and not yet visited, the last found on top
    FolderChoice current = folders;
    for (;;) {
        // Fails when the name exists already, also as a link: nothing is written through it.
        platform::makeDirectory(current.output, OutputFolderMode);
        // The listing is read whole before any entry is handled, so the output made meanwhile
        // never disturbs it.
        const std::vector<platform::DirEntry> listing = access.listDirectory(current.source);
        for (const platform::DirEntry& entry : listing) {
            if (stop())
                break;
            if (entry.hidden && !takeHidden)
                continue;
            const std::string path = platform::joinPath(current.source, entry.name);
            if (entry.kind == EntryKind::Directory)
                pending.push_back({path, platform::joinPath(current.output, entry.name)});
            else if (entry.kind == EntryKind::File)
                handleFile({path, current.output, entry.name});
            // Links are never followed (a link to a folder could lead out of the tree or round
            // in a cycle, a link to a file would pull outside data into the output); FIFOs,
            // devices and sockets are never opened.
        }
        if (stop())
            return;

        bool haveNext = false;
        while (!pending.empty() && !haveNext) {
            FolderChoice next = std::move(pending.back());
            pending.pop_back();
            // Look again: a folder replaced by a link since it was listed is not entered.
            if (platform::entryKind(next.source) == EntryKind::Directory) {
                current = std::move(next);
                haveNext = true;
            }
        }
        if (!haveNext)
            return;
    }
}

} // namespace orv::ops
