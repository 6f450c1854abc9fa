// The code panel's "Open" and "Save" of a code file with the scripted host: the dialogs they
// ask, the lines in and out, a name already taken, a cancelled dialog, and a file that cannot be
// read or written, each ending with the window at rest.

#include "operations/CodeFileOperations.h"
#include "operations/Operation.h"
#include "tests/operations/OpsFixture.h"

#include <sys/stat.h>

namespace orv::test {
namespace {

using Lines = std::vector<std::u16string>;

constexpr char TextFiles[] = "Text files|*.txt|Text files|*.TXT";
constexpr char NameTaken[] = "The file with such name already exists. Replace a name of a file";

class CodeFileOperations : public OpsTest {};

// What "Open" gives for what the dialog answers.
struct OpenCase {
    const char* name;
    const char* answer; // nullptr: cancelled; else a name in the scratch folder
    std::string content;
    bool chosen;
    std::optional<Lines> lines;
    std::vector<std::string> calls;
};

class OpenCodeFile : public OpsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenCodeFile, GivesTheLinesOfTheChosenFile)
{
    const OpenCase& c = GetParam();
    writeText("code.txt", c.content);
    host.openAnswers = {c.answer == nullptr ? std::nullopt : std::optional<std::string>(path(c.answer))};
    const ops::OpenedCode opened = ops::openCodeFileOperation(host);
    EXPECT_EQ(opened.chosen, c.chosen);
    EXPECT_EQ(opened.lines, c.lines);
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_EQ(host.filters, std::vector<std::string>{TextFiles});
    EXPECT_TRUE(host.messages.empty());
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OpenCodeFile,
    ::testing::Values(
        OpenCase{"Cancelled", nullptr, "x", false, std::nullopt, {"openDialog"}},
        OpenCase{"UTF8WithMark",
                 "code.txt",
                 "\xEF\xBB\xBF"
                 "first\r\n\xD0\x9A\xD0\xBE\xD0\xB4",
                 true,
                 Lines{u"first", u"Код"},
                 {"openDialog", "waitCursor", "defaultCursor"}},
        OpenCase{"EmptyFile", "code.txt", "", true, Lines{}, {"openDialog", "waitCursor", "defaultCursor"}},
        // A typed name that does not exist: chosen, but no lines (the field keeps its text).
        OpenCase{"MissingName", "missing.txt", "x", true, std::nullopt, {"openDialog"}}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(CodeFileOperations, SaveWritesANewFileForItsOwnerOnly)
{
    host.saveAnswers = {path("code.txt")};
    ops::saveCodeFileOperation(host, Lines{u"ab", u"Код"});
    EXPECT_EQ(readFile(path("code.txt")), (Bytes{0xFF, 0xFE, 'a',  0,    'b',  0,    '\r', 0, '\n', 0,
                                                 0x1A, 0x04, 0x3E, 0x04, 0x34, 0x04, '\r', 0, '\n', 0}));
    struct stat st {};
    ASSERT_EQ(::stat(path("code.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"saveDialog", "waitCursor", "defaultCursor"}));
    EXPECT_EQ(host.filters, std::vector<std::string>{TextFiles});
    EXPECT_EQ(host.presetNames, std::vector<std::string>{""});
    expectAtRest();
}

TEST_F(CodeFileOperations, SaveOntoATakenNameWritesNothing)
{
    writeText("code.txt", "kept");
    host.saveAnswers = {path("code.txt")};
    ops::saveCodeFileOperation(host, Lines{u"other"});
    EXPECT_EQ(readText(path("code.txt")), "kept");
    EXPECT_EQ(host.messages, std::vector<std::string>{NameTaken});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"saveDialog", std::string("message:") + NameTaken}));
    expectAtRest();
}

TEST_F(CodeFileOperations, CancelledSaveWritesNothing)
{
    host.saveAnswers = {std::nullopt};
    ops::saveCodeFileOperation(host, Lines{u"code"});
    EXPECT_TRUE(namesIn(root()).empty());
    EXPECT_EQ(host.calls, std::vector<std::string>{"saveDialog"});
}

// A file that cannot be read or written ends in one error box naming it, the window at rest.
TEST_F(CodeFileOperations, AFailureEndsInOneErrorBoxWithTheWindowAtRest)
{
    ASSERT_EQ(::mkdir(path("folder.txt").c_str(), 0700), 0);
    host.openAnswers = {path("folder.txt")};
    ops::OpenedCode opened;
    ops::runOperation(host, state, [&] { opened = ops::openCodeFileOperation(host); });
    EXPECT_FALSE(opened.lines.has_value());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind(path("folder.txt") + "|", 0), 0u) << host.errors[0];

    host.saveAnswers = {path("no such folder/code.txt")};
    ops::runOperation(host, state, [&] { ops::saveCodeFileOperation(host, Lines{u"code"}); });
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_NE(host.errors[1].find("no such folder"), std::string::npos) << host.errors[1];
    EXPECT_FALSE(exists(path("no such folder")));
    expectAtRest();
    EXPECT_FALSE(state.Busy);
}

} // namespace
} // namespace orv::test
