// Path arithmetic on a table of names, the working folder at any length, and canonical paths.

#include "platform/posix/FileSystem.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <unistd.h>

namespace orv::test {
namespace {

using namespace orv::platform;

// function picks the call under test: "join" uses a and b, "parent" uses a, and any other label,
// "last" in the table, calls lastComponent on a.
struct PathCase {
    const char* function;
    std::string a;
    std::string b;
    std::string expected;
};

// Prints the case as a call, leaving out the second argument when b is empty.
void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.function << "(\"" << c.a << "\"" << (c.b.empty() ? "" : ", \"" + c.b + "\"") << ")";
}

class PathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTable, GivesTheExpectedPath)
{
    const PathCase& c = GetParam();
    const std::string function = c.function;
    std::string result;
    if (function == "join")
        result = joinPath(c.a, c.b);
    else if (function == "parent")
        result = parentPath(c.a);
    else
        result = lastComponent(c.a);
    EXPECT_EQ(result, c.expected) << function << "(\"" << c.a << "\", \"" << c.b << "\")";
}

// join collapses slashes at the seam and drops b's leading slash ("/a/b//" with "/c" gives
// "/a/b/c"); an empty a gives b alone. parent ignores trailing and doubled slashes, returns "/"
// for "/" and "." for a bare name. last ignores trailing slashes and returns "/" for the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTable,
    ::testing::Values(PathCase{"join", "/a/b", "c", "/a/b/c"}, PathCase{"join", "/a/b/", "c", "/a/b/c"},
                      PathCase{"join", "/a/b//", "/c", "/a/b/c"}, PathCase{"join", "/", "name", "/name"},
                      PathCase{"join", "rel", "x.txt", "rel/x.txt"}, PathCase{"join", "", "x.txt", "x.txt"},
                      PathCase{"join", "/a", "C Files", "/a/C Files"},
                      PathCase{"parent", "/a/b/c", "", "/a/b"}, PathCase{"parent", "/a/b/c/", "", "/a/b"},
                      PathCase{"parent", "/a//b", "", "/a"}, PathCase{"parent", "/a", "", "/"},
                      PathCase{"parent", "/", "", "/"}, PathCase{"parent", "name", "", "."},
                      PathCase{"parent", "rel/name", "", "rel"}, PathCase{"last", "/a/b/c", "", "c"},
                      PathCase{"last", "/a/b/c//", "", "c"}, PathCase{"last", "name.txt", "", "name.txt"},
                      PathCase{"last", "/", "", "/"}, PathCase{"last", "/a/.hidden", "", ".hidden"}));

using WorkingFolder = ScratchFolder;

// The working folder is read whole even when it is longer than PATH_MAX.
TEST_F(WorkingFolder, IsReadAtAnyLength)
{
    // Saved so the process can return to its working folder after the test.
    const std::string previous = currentDirectory();
    ASSERT_EQ(::chdir(root().c_str()), 0);
    const std::string part(200, 'd');
    std::string expected = currentDirectory();
    int depth = 0;
    // Each step adds 201 bytes, "/" plus 200 letters, until the expected path is longer than
    // PATH_MAX + 200. Every mkdir and chdir uses only the short relative name, so no call is given
    // the long path.
    while (expected.size() <= PATH_MAX + 200) {
        ASSERT_EQ(::mkdir(part.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(part.c_str()), 0);
        expected += "/" + part;
        ++depth;
    }
    const std::string deep = currentDirectory();
    // Climb back out and remove the chain by relative names, which stay short.
    for (int i = 0; i < depth; ++i) {
        EXPECT_EQ(::chdir(".."), 0);
        EXPECT_EQ(::rmdir(part.c_str()), 0);
    }
    EXPECT_EQ(::chdir(previous.c_str()), 0);
    EXPECT_EQ(deep, expected);
}

using Canonical = ScratchFolder;

TEST_F(Canonical, ResolvesLinksAndDotsAndReportsMissingPaths)
{
    // The root may itself lie below a link, so the expected path is built on its resolved form.
    const std::string real = *canonicalPath(root());
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
    writeText("sub/file", "x");
    makeLink("toSub", "sub");
    // toSub resolves to sub, "." stays there and ".." climbs back to the root, so the path ends at
    // sub/file.
    EXPECT_EQ(canonicalPath(path("toSub/./../sub/file")), real + "/sub/file");
    // Nothing is returned when the last component does not exist, whether it is below a real
    // folder or is a link leading nowhere.
    EXPECT_EQ(canonicalPath(path("toSub/missing")), std::nullopt);
    makeLink("dangling", "nowhere");
    EXPECT_EQ(canonicalPath(path("dangling")), std::nullopt);
}

} // namespace
} // namespace orv::test
