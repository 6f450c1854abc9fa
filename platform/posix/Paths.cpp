// Paths and what they name: path arithmetic, the working folder, canonical paths, and the kind
// of entry a path names, by lstat or stat.

#include "platform/posix/Paths.h"

#include "platform/posix/SystemError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv::platform {

namespace {

// A single leading slash survives, so "/a//" gives "/a" and "///" gives "/".
std::string withoutTrailingSlashes(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}

// A path that names nothing (or leads nowhere) is Missing; any other failure is an error.
bool isAbsence(int errorNumber)
{
    // ELOOP counts as absence because a loop of links never reaches an entry.
    return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == ELOOP;
}

} // namespace

// ---- paths --------------------------------------------------------------------------------

std::string joinPath(const std::string& folder, const std::string& name)
{
    // Leading slashes of name are dropped so the result stays under folder: ("/a/", "/b") gives
    // "/a/b" and ("/", "x") gives "/x". An empty folder yields name alone.
    std::size_t nameStart = 0;
    while (nameStart < name.size() && name[nameStart] == '/')
        ++nameStart;
    if (folder.empty())
        return name.substr(nameStart);
    std::size_t folderEnd = folder.size();
    while (folderEnd > 0 && folder[folderEnd - 1] == '/')
        --folderEnd;
    return folder.substr(0, folderEnd) + "/" + name.substr(nameStart);
}

std::string parentPath(const std::string& path)
{
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    // A path with no slash is relative to the working folder: "a" and "" both give ".".
    if (slash == std::string::npos)
        return ".";
    std::size_t end = slash;
    // Repeated slashes before the last component are skipped, so "/a//b" gives "/a". Reaching
    // index 0 means the parent is the root.
    while (end > 0 && trimmed[end - 1] == '/')
        --end;
    if (end == 0)
        return "/";
    return trimmed.substr(0, end);
}

std::string lastComponent(const std::string& path)
{
    const std::string trimmed = withoutTrailingSlashes(path);
    // A path made only of slashes becomes "/" and is its own last component.
    if (trimmed == "/")
        return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return trimmed;
    return trimmed.substr(slash + 1);
}

std::string currentDirectory()
{
    // On ERANGE the buffer doubles from PATH_MAX and getcwd is tried again. Any other failure
    // throws with "." as the path.
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return buffer.data();
        if (errno != ERANGE)
            throw SystemError(".", errno);
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> canonicalPath(const std::string& path)
{
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    // realpath with a null buffer returns storage from malloc, so the deleter frees it with free.
    // Every failure, not only absence, gives nothing.
    std::unique_ptr<char, Free> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

// ---- what a path names --------------------------------------------------------------------

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Other;
}

namespace {

// The kind of what the path names, itself (lstat) or at the end of its links (stat).
EntryKind kindAt(const std::string& path, bool followLinks)
{
    struct stat st {};
    // stat follows links to their end; lstat describes the link itself.
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        if (isAbsence(errno))
            return EntryKind::Missing;
        throw SystemError(path, errno);
    }
    return kindOfMode(st.st_mode);
}

} // namespace

EntryKind entryKind(const std::string& path)
{
    return kindAt(path, false);
}

EntryKind targetKind(const std::string& path)
{
    // A dangling link fails stat with ENOENT and so gives Missing.
    return kindAt(path, true);
}

bool isFile(const std::string& path)
{
    // This goes through stat, so any failure other than absence throws instead of returning false.
    return targetKind(path) == EntryKind::File;
}

bool isDirectory(const std::string& path)
{
    return targetKind(path) == EntryKind::Directory;
}

bool pathExists(const std::string& path)
{
    // This uses lstat, so a dangling link counts as existing. Errors other than absence throw.
    return entryKind(path) != EntryKind::Missing;
}

} // namespace orv::platform
