// Reading, writing and the wipe's exclusive open, with the errors each reports.

#include "platform/posix/Directory.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/SystemError.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv::test {
namespace {

using namespace orv::platform;

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string writeBytes(const std::string& p, const std::vector<std::uint8_t>& bytes)
{
    OutputFile out = OutputFile::create(p);
    out.write(bytes.data(), bytes.size());
    out.close();
    return p;
}

mode_t permissionsOf(const std::string& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Runs f, which must throw SystemError, and hands the error back for checks.
template <typename F> SystemError errorOf(F&& f)
{
    try {
        f();
    } catch (const SystemError& error) {
        return error;
    }
    ADD_FAILURE() << "no SystemError was thrown";
    return SystemError("", "none");
}

using Errors = ScratchFolder;

TEST_F(Errors, CarryThePathAndTheSystemsReason)
{
    const std::string missing = path("missing.bin");
    const SystemError open = errorOf([&] { InputFile f(missing); });
    EXPECT_EQ(open.path(), missing);
    EXPECT_EQ(open.errorNumber(), ENOENT);
    EXPECT_EQ(open.reason(), "No such file or directory");
    EXPECT_EQ(std::string(open.what()), missing + ": No such file or directory");

    const std::string existing = writeText("existing", "old");
    const SystemError create = errorOf([&] { OutputFile::create(existing); });
    EXPECT_EQ(std::string(create.what()), existing + ": File exists");
    EXPECT_EQ(readText(existing), "old");

    // A link at the name is never written through, whether it leads somewhere or nowhere.
    makeLink("toExisting", "existing");
    makeLink("toNowhere", "nowhere");
    for (const char* name : {"toExisting", "toNowhere"}) {
        const SystemError viaLink = errorOf([&] { OutputFile::create(path(name)); });
        EXPECT_EQ(viaLink.path(), path(name));
        EXPECT_NE(viaLink.errorNumber(), 0);
    }
    EXPECT_EQ(readText(existing), "old");
    EXPECT_FALSE(pathExists(path("nowhere")));

    const SystemError noErrno("/some/path", "Not a regular file");
    EXPECT_EQ(noErrno.errorNumber(), 0);
    EXPECT_EQ(std::string(noErrno.what()), "/some/path: Not a regular file");
}

using Reading = ScratchFolder;

// 12288-byte steps cross the 1 MiB buffer's refills at uneven places; the bytes must come out
// whole, in order, and the last step short.
TEST_F(Reading, SmallStepsAcrossBufferRefillsGiveTheExactBytes)
{
    const std::vector<std::uint8_t> data = patternBytes(3 * 1024 * 1024 + 4321);
    const std::string p = writeBytes(path("big.bin"), data);

    InputFile in(p);
    EXPECT_EQ(in.size(), static_cast<std::int64_t>(data.size()));
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> chunk(12288);
    for (;;) {
        const std::size_t n = in.read(chunk.data(), chunk.size());
        got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < chunk.size())
            break;
    }
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(in.read(chunk.data(), chunk.size()), 0u);

    // Seeking, within what is buffered or outside it, resumes reading at the new place.
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1048570}, data.size() - 10}) {
        in.seek(static_cast<std::int64_t>(offset));
        const std::size_t n = in.read(chunk.data(), 100);
        ASSERT_EQ(n, std::min<std::size_t>(100, data.size() - offset));
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n),
                               data.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "at " << offset;
    }
}

TEST_F(Reading, MixedSmallAndLargeReadsStayInOrder)
{
    const std::vector<std::uint8_t> data = patternBytes(3 * 1024 * 1024);
    const std::string p = writeBytes(path("big.bin"), data);
    InputFile in(p);
    std::vector<std::uint8_t> got(data.size());
    std::size_t at = 0;
    for (const std::size_t step : {std::size_t{100}, std::size_t{2} << 20, std::size_t{12288}, data.size()}) {
        at += in.read(got.data() + at, std::min(step, got.size() - at));
    }
    EXPECT_EQ(at, data.size());
    EXPECT_TRUE(got == data);
}

TEST_F(Reading, RefusesAnythingButARegularFileWithoutBlocking)
{
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    const SystemError folder = errorOf([&] { InputFile f(path("dir")); });
    EXPECT_EQ(folder.path(), path("dir"));
    EXPECT_EQ(folder.errorNumber(), EISDIR);

    // A FIFO with no writer would block an ordinary open; it must be refused at once.
    const std::string fifo = makeFifo("fifo");
    const SystemError pipe = errorOf([&] { InputFile f(fifo); });
    EXPECT_EQ(pipe.reason(), "Not a regular file");

    // Through a link to a regular file reading is fine.
    writeText("file", "abc");
    makeLink("link", "file");
    InputFile viaLink(path("link"));
    EXPECT_EQ(viaLink.size(), 3);

    // Unless links are refused: then only the file itself opens.
    const SystemError refused = errorOf([&] { InputFile f(path("link"), InputFile::Links::Refuse); });
    EXPECT_EQ(refused.reason(), "Is a symbolic link");
    InputFile itself(path("file"), InputFile::Links::Refuse);
    EXPECT_EQ(itself.size(), 3);
}

// The shared open of a regular file, relative to an open folder: what it keeps, where it stops
// for anything else, and a FIFO refused without waiting for a writer.
TEST_F(Reading, OpenRegularFileAtKeepsOnlyARegularFileAndSaysWhereItStopped)
{
    writeText("file", "abcd");
    makeLink("link", "file");
    makeFifo("fifo");
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    const UniqueFd folder(::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);

    const RegularFile file = openRegularFileAt(folder.get(), "file", O_RDONLY);
    ASSERT_EQ(file.failure, RegularFile::Failure::None);
    ASSERT_TRUE(file.fd);
    EXPECT_EQ(file.status.st_size, 4);
    EXPECT_EQ(::fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
    EXPECT_NE(::fcntl(file.fd.get(), F_GETFD) & FD_CLOEXEC, 0);

    struct Row {
        const char* name;
        int flags;
        RegularFile::Failure failure;
        int error;
    };
    const Row rows[] = {
        {"link", O_RDONLY, RegularFile::Failure::None, 0},
        {"link", O_RDONLY | O_NOFOLLOW, RegularFile::Failure::Open, ELOOP},
        {"missing", O_RDONLY, RegularFile::Failure::Open, ENOENT},
        {"fifo", O_RDONLY, RegularFile::Failure::NotRegular, 0},
        {"fifo", O_WRONLY, RegularFile::Failure::Open, ENXIO},
        {"dir", O_RDONLY, RegularFile::Failure::NotRegular, 0},
        {"dir", O_WRONLY, RegularFile::Failure::Open, EISDIR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " flags " + std::to_string(row.flags));
        const RegularFile opened = openRegularFileAt(folder.get(), row.name, row.flags);
        EXPECT_EQ(opened.failure, row.failure);
        EXPECT_EQ(opened.error, row.error);
        EXPECT_EQ(static_cast<bool>(opened.fd), row.failure == RegularFile::Failure::None);
    }
}

// A seek within the bytes the buffer holds is served from them, one outside goes to the file:
// either way every read that follows gives the file's bytes from the new place on, also where it
// runs past the end of the buffer into the next refill.
TEST_F(Reading, ReadsAfterASeekWithinOrBeyondTheBufferGiveTheFilesBytes)
{
    constexpr std::size_t MiB = std::size_t{1} << 20;
    struct Step {
        std::int64_t seekTo; // -1: no seek before this read
        std::size_t length;
    };
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // A small file is read whole by its first read: every seek lands inside the buffer.
        {"small", 5000, {{-1, 100}, {40, 30}, {4990, 100}, {5000, 10}, {0, 5000}, {2500, 1}, {-1, 3000}}},
        // A large one: just past the first refill's end, back and forth around it, and far
        // beyond it.
        {"large",
         3 * MiB + 77,
         {{-1, 100},
          {static_cast<std::int64_t>(MiB) + 1, 30},
          {MiB - 5, 20},
          {10, 50},
          {static_cast<std::int64_t>(MiB) + 10, 12288},
          {static_cast<std::int64_t>(MiB), 40},
          {static_cast<std::int64_t>(3 * MiB), 200},
          {0, 3 * MiB + 77}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> data = patternBytes(c.size);
        InputFile in(writeBytes(path(c.name), data));
        std::size_t at = 0;
        for (const Step& step : c.steps) {
            if (step.seekTo >= 0) {
                in.seek(step.seekTo);
                at = static_cast<std::size_t>(step.seekTo);
            }
            SCOPED_TRACE("read of " + std::to_string(step.length) + " at " + std::to_string(at));
            std::vector<std::uint8_t> got(step.length);
            const std::size_t n = in.read(got.data(), got.size());
            ASSERT_EQ(n, std::min(step.length, data.size() - at));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n),
                                   data.begin() + static_cast<std::ptrdiff_t>(at)));
            at += n;
        }
    }
}

// A file of a walk is opened by its listed name alone: it opens only while a regular file is
// there, never through a link and without waiting on a FIFO; anything else is a changed entry.
TEST_F(Reading, AListedFileOpensOnlyWhileARegularFileIsThere)
{
    writeText("file", "abcd");
    makeLink("link", "file");
    makeFifo("fifo");
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    const Directory folder = Directory::open(root());

    InputFile file(folder, "file", path("file"));
    EXPECT_EQ(file.size(), 4);
    EXPECT_EQ(file.path(), path("file"));

    struct Row {
        const char* name;
        bool vanished;
    };
    const Row rows[] = {{"link", false}, {"fifo", false}, {"dir", false}, {"missing", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            InputFile opened(folder, row.name, path(row.name));
            ADD_FAILURE() << "opened";
        } catch (const EntryChanged& changed) {
            EXPECT_EQ(changed.vanished(), row.vanished);
            EXPECT_EQ(changed.path(), path(row.name));
        }
    }
}

TEST_F(Reading, UnreadableFileReportsPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens files regardless of their permission bits";
    const std::string p = writeText("secret", "x");
    ASSERT_EQ(::chmod(p.c_str(), 0), 0);
    EXPECT_EQ(errorOf([&] { InputFile f(p); }).errorNumber(), EACCES);
}

TEST_F(Reading, ReadFileBytesStopsAtTheLimit)
{
    const std::string p = writeText("small", "0123456789");
    EXPECT_EQ(readFileBytes(p, 4), bytesOf("0123"));
    EXPECT_EQ(readFileBytes(p, 100), bytesOf("0123456789"));
    EXPECT_TRUE(readFileBytes(writeText("empty", ""), 100).empty());
}

using Writing = ScratchFolder;

TEST_F(Writing, BufferedChunksOfAnySizeRoundTrip)
{
    const std::vector<std::uint8_t> data = patternBytes(4 * 1024 * 1024 + 17);
    const std::string p = path("out.bin");
    OutputFile out = OutputFile::create(p, 0640);
    EXPECT_EQ(out.path(), p);
    std::size_t at = 0;
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{12288}, std::size_t{3} << 20, std::size_t{5000}}) {
        out.write(data.data() + at, step);
        at += step;
    }
    // Moving hands over the buffered bytes and the descriptor.
    OutputFile moved = std::move(out);
    moved.write(data.data() + at, data.size() - at);
    moved.sync();
    moved.close();
    moved.close(); // a second close does nothing

    EXPECT_EQ(readText(p), std::string(data.begin(), data.end()));
    EXPECT_EQ(permissionsOf(p) & ~0640u, 0u);
    EXPECT_THROW(moved.write(data.data(), 1), SystemError);
}

TEST_F(Writing, DestructorFlushesWhatIsBuffered)
{
    const std::string p = path("quiet.txt");
    {
        OutputFile out = OutputFile::create(p);
        out.write(bytesOf("kept").data(), 4);
    }
    EXPECT_EQ(readText(p), "kept");
}

// A full device or a size limit shows up only when the buffer reaches the system: close() must
// report it with the path rather than pass silently.
TEST_F(Writing, CloseReportsAWriteTheSystemRefused)
{
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const std::string p = path("limited.bin");
    const std::vector<std::uint8_t> data = patternBytes(5000);
    int errorNumber = 0;
    std::string errorPath;
    try {
        OutputFile out = OutputFile::create(p);
        out.write(data.data(), data.size());
        out.close();
    } catch (const SystemError& error) {
        errorNumber = error.errorNumber();
        errorPath = error.path();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(errorNumber, EFBIG);
    EXPECT_EQ(errorPath, p);
}

using Wipe = ScratchFolder;

TEST_F(Wipe, OverwritesInPlaceWithoutTruncating)
{
    const std::string p = writeText("victim", std::string(10000, 'x'));
    {
        WipeFile opened(p); // opening alone changes nothing
        EXPECT_EQ(opened.size(), 10000);
    }
    EXPECT_EQ(readText(p), std::string(10000, 'x'));

    WipeFile file(p);
    const std::vector<std::uint8_t> ones(10000, 0xFF);
    const std::vector<std::uint8_t> zeros(4000, 0x00);
    file.write(ones.data(), ones.size());
    file.rewind();
    file.write(zeros.data(), zeros.size());
    file.sync();
    file.close();
    EXPECT_EQ(readText(p), std::string(4000, '\0') + std::string(6000, '\xFF'));
}

// A file with a hole between two data parts: a pass writes the data parts one after the other
// and leaves the hole, so the file takes no more room; more than the data parts hold is refused.
TEST_F(Wipe, WritesTheDataPartsAndLeavesTheHoles)
{
    constexpr off_t Length = 8L << 20;
    constexpr std::size_t Part = 64 * 1024;
    const std::string p = path("sparse");
    {
        const UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_GE(fd.get(), 0);
        const std::vector<std::uint8_t> x(Part, 'x');
        ASSERT_EQ(::pwrite(fd.get(), x.data(), Part, 0), static_cast<ssize_t>(Part));
        ASSERT_EQ(::pwrite(fd.get(), x.data(), Part, Length - static_cast<off_t>(Part)),
                  static_cast<ssize_t>(Part));
        if (::lseek(fd.get(), 0, SEEK_HOLE) != static_cast<off_t>(Part))
            GTEST_SKIP() << "the file system here does not tell holes apart";
    }
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);

    WipeFile file(p);
    EXPECT_EQ(file.size(), Length);
    ASSERT_EQ(file.dataSize(), static_cast<std::int64_t>(2 * Part));
    const std::vector<std::uint8_t> ones(2 * Part, 0xFF);
    file.write(ones.data(), Part / 2); // a write may end inside a part
    file.write(ones.data(), ones.size() - Part / 2);
    const SystemError beyond = errorOf([&] { file.write(ones.data(), 1); });
    EXPECT_EQ(beyond.errorNumber(), EINVAL);
    file.sync();
    file.close();

    const std::string text = readText(p);
    ASSERT_EQ(text.size(), static_cast<std::size_t>(Length));
    EXPECT_EQ(text.substr(0, Part), std::string(Part, '\xFF'));
    EXPECT_EQ(text.substr(Part, Length - 2 * Part), std::string(Length - 2 * Part, '\0'));
    EXPECT_EQ(text.substr(Length - Part), std::string(Part, '\xFF'));
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
}

TEST_F(Wipe, RefusesLinksFifosAndFolders)
{
    const std::string target = writeText("target", "keep");
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
    struct Row {
        std::string path;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {makeLink("link", "target"), "Is a symbolic link"},
        {makeFifo("fifo"), "Not a regular file"},
        {path("dir"), "Is a directory"},
        {path("missing"), "No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const SystemError error = errorOf([&] { WipeFile f(row.path); });
        EXPECT_EQ(error.path(), row.path);
        EXPECT_EQ(error.reason(), row.reason);
    }
    EXPECT_EQ(readText(target), "keep");
}

TEST_F(Wipe, RefusesAFileAlreadyLocked)
{
    const std::string p = writeText("busy", "data");
    WipeFile first(p);
    const SystemError error = errorOf([&] { WipeFile second(p); });
    EXPECT_EQ(error.path(), p);
    EXPECT_EQ(error.reason(), "The file is in use");
    first.close();
    EXPECT_NO_THROW(WipeFile again(p));
}

} // namespace
} // namespace orv::test
