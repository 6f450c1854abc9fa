#pragma once
// The fault tests' shared parts: a record of what the user saw (taken in the test, or sent back
// from a forked child), the inputs of every cipher and decode operation, and the checks that
// hold after any fault: one error box with the path and the reason, no success banner, no
// "interrupted" message, the window at rest, and every input byte for byte as it was.

#include "notebook/NotebookStorage.h"
#include "operations/FileOperations.h"
#include "operations/FolderWalk.h"
#include "operations/Operation.h"
#include "tests/faults/ChildProcess.h"
#include "tests/operations/FolderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// What the user saw of one operation, as far as a fault is concerned.
struct HostRecord {
    std::vector<std::string> errors; // "path|reason"
    std::vector<std::string> messages;
    std::vector<std::string> banners;
    bool readOnly = false;
    bool waitCursor = false;
    bool hintVisible = false;
    std::int32_t progressPosition = 0;

    static HostRecord of(const FakeHost& host)
    {
        HostRecord record;
        record.errors = host.errors;
        record.messages = host.messages;
        for (const ops::Banner banner : host.banners)
            record.banners.push_back(std::to_string(static_cast<int>(banner)));
        record.readOnly = host.readOnly;
        record.waitCursor = host.waitCursor;
        record.hintVisible = host.hintVisible;
        record.progressPosition = host.progressPosition;
        return record;
    }
    void store(ChildReport& report) const
    {
        for (const auto& e : errors)
            report.add("error", e);
        for (const auto& m : messages)
            report.add("message", m);
        for (const auto& b : banners)
            report.add("banner", b);
        report.add("readOnly", readOnly ? "1" : "0");
        report.add("waitCursor", waitCursor ? "1" : "0");
        report.add("hintVisible", hintVisible ? "1" : "0");
        report.add("progressPosition", std::to_string(progressPosition));
    }
    static HostRecord from(const ChildReport& report)
    {
        HostRecord record;
        record.errors = report.all("error");
        record.messages = report.all("message");
        record.banners = report.all("banner");
        record.readOnly = report.one("readOnly") != "0";
        record.waitCursor = report.one("waitCursor") != "0";
        record.hintVisible = report.one("hintVisible") != "0";
        record.progressPosition = std::stoi(report.one("progressPosition"));
        return record;
    }
};

// After a fault: exactly one error box naming `path` with `reason`, nothing else told (no
// banner, no "interrupted" or other message) and the window at rest.
inline void expectOneErrorAtRest(const HostRecord& record, const std::string& path, const std::string& reason)
{
    EXPECT_EQ(record.errors, std::vector<std::string>{path + "|" + reason});
    EXPECT_TRUE(record.banners.empty());
    EXPECT_TRUE(record.messages.empty()) << record.messages.front();
    EXPECT_FALSE(record.readOnly);
    EXPECT_FALSE(record.waitCursor);
    EXPECT_FALSE(record.hintVisible);
    EXPECT_EQ(record.progressPosition, 0);
}

inline std::string systemReason(int errorNumber)
{
    return std::strerror(errorNumber);
}

// Every regular file below `folder` with its size, "name (size)" joined by ", "; "nothing".
inline std::string describeTree(const std::string& folder)
{
    std::string text;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        return "nothing";
    for (const std::string& name : treeOf(folder)) {
        const std::string full = folder + "/" + name;
        if (!text.empty())
            text += ", ";
        text += name;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(full)))
            text += "/";
        else
            text += " (" + std::to_string(fileSize(full)) + " B)";
    }
    return text.empty() ? "an empty folder" : text;
}

// The operations that read and write files, run the way the window runs them.
enum class Op { CipherFile, DecodeFile, CipherFolder, DecodeFolder, NotebookSave, NotebookOpen };

inline const char* opName(Op op)
{
    switch (op) {
    case Op::CipherFile:
        return "CipherFile";
    case Op::DecodeFile:
        return "DecodeFile";
    case Op::CipherFolder:
        return "CipherFolder";
    case Op::DecodeFolder:
        return "DecodeFolder";
    case Op::NotebookSave:
        return "NotebookSave";
    case Op::NotebookOpen:
        return "NotebookOpen";
    }
    return "?";
}

// Sizes of the inputs: the big file spans more than three write buffers and ends in a part chunk.
inline constexpr std::int64_t BigSize = 3 * 1048576 + 4200;
inline constexpr std::int64_t SmallSize = 100;

// The inputs are made once per run and shared: every test writes them afresh from these bytes.
inline const Bytes& bigPlain()
{
    static const Bytes bytes = randomBytes(static_cast<std::size_t>(BigSize), 7);
    return bytes;
}
inline const Bytes& bigCiphered(const std::u16string& extension)
{
    static std::map<std::u16string, Bytes> made;
    auto found = made.find(extension);
    if (found == made.end())
        found =
            made.emplace(extension, cipherWithEngine(testKey(), 5, engine::Form::Byte, extension, bigPlain()))
                .first;
    return found->second;
}

class FaultTest : public OpsTest {
protected:
    FaultTest() { makeFolders(path("in")); }

    std::string in(const std::string& relative) const { return path("in/" + relative); }

    // Makes the inputs of `op` below "in" and takes a copy of the whole input tree.
    void prepare(Op op)
    {
        const Bytes& big = bigPlain();
        const Bytes small = randomBytes(static_cast<std::size_t>(SmallSize), 8);
        const engine::KeyStream& key = testKey();
        switch (op) {
        case Op::CipherFile:
            writeFile(in("big.bin"), big);
            break;
        case Op::DecodeFile:
            writeFile(in("big.zel5"), bigCiphered(u"bin"));
            break;
        case Op::CipherFolder:
            writeTreeFile(in("tree/a.bin"), small);
            writeTreeFile(in("tree/b.bin"), big);
            break;
        case Op::DecodeFolder:
            writeTreeFile(in("tree/a.zel5"), cipherWithEngine(key, 5, engine::Form::Byte, u"bin", small));
            writeTreeFile(in("tree/b.zel5"), bigCiphered(u"bin"));
            break;
        case Op::NotebookOpen:
            writeFile(in("note.zel5"), bigCiphered(u"txt"));
            break;
        case Op::NotebookSave:
            m_text.assign(static_cast<std::size_t>(BigSize / 2), u'\0');
            for (std::size_t i = 0; i < m_text.size(); ++i)
                m_text[i] = static_cast<char16_t>(u'A' + i % 26);
            break;
        }
        makeFolders(path("start"));
        state.StartDir = path("start");
        m_inputs = filesOf(path("in"));
        m_inputNames = treeOf(path("in"));
    }

    // The input file whose reading the fault hits.
    std::string faultInput(Op op) const
    {
        switch (op) {
        case Op::CipherFile:
            return in("big.bin");
        case Op::DecodeFile:
            return in("big.zel5");
        case Op::CipherFolder:
            return in("tree/b.bin");
        case Op::DecodeFolder:
            return in("tree/b.zel5");
        case Op::NotebookOpen:
            return in("note.zel5");
        case Op::NotebookSave:
            break;
        }
        return {};
    }

    // The output the big input becomes when the operation writes into `out`, and its full size.
    static std::string bigOutput(Op op, const std::string& out)
    {
        switch (op) {
        case Op::CipherFile:
            return out + "/big.zel5";
        case Op::DecodeFile:
            return out + "/big.bin";
        case Op::CipherFolder:
            return out + "/tree/b.zel5";
        case Op::DecodeFolder:
            return out + "/tree/b.bin";
        case Op::NotebookSave:
            return out + "/note.zel5";
        case Op::NotebookOpen:
            break;
        }
        return {};
    }
    // What a fault in the big output leaves in `out` beside the bystander "keep.bin": the outputs
    // completed before it (a folder operation writes the small file first), each whole, and
    // nothing of the big one, neither under its name nor under a temporary one.
    static std::vector<std::string> completedBeforeFault(Op op)
    {
        switch (op) {
        case Op::CipherFolder:
            return {"tree/", "tree/a.zel5 (" + std::to_string(SmallSize + engine::HeadSize) + " B)"};
        case Op::DecodeFolder:
            return {"tree/", "tree/a.bin (" + std::to_string(SmallSize) + " B)"};
        default:
            return {};
        }
    }
    static std::string leftAfterFault(Op op)
    {
        std::string text = "keep.bin (" + std::to_string(SmallSize) + " B)";
        for (const std::string& entry : completedBeforeFault(op))
            text += ", " + entry;
        return text;
    }
    static std::int64_t bigOutputSize(Op op)
    {
        return op == Op::DecodeFile || op == Op::DecodeFolder ? BigSize : BigSize + engine::HeadSize;
    }

    // Runs `op` with dialogs that choose the inputs and `out` as the place of the output.
    void run(Op op, const std::string& out)
    {
        SortedAccess access;
        switch (op) {
        case Op::CipherFile:
            host.openAnswers.push_back(in("big.bin"));
            host.saveAnswers.push_back(out + "/big");
            ops::runOperation(host, state, [&] { ops::cipherFileOperation(host, state); });
            break;
        case Op::DecodeFile:
            host.openAnswers.push_back(in("big.zel5"));
            host.saveAnswers.push_back(out + "/big");
            ops::runOperation(host, state, [&] { ops::decodeFileOperation(host, state); });
            break;
        case Op::CipherFolder:
            host.folderAnswers.push_back(in("tree"));
            host.folderAnswers.push_back(out);
            ops::runOperation(host, state, [&] { ops::cipherFolderOperation(host, state, access); });
            break;
        case Op::DecodeFolder:
            host.folderAnswers.push_back(in("tree"));
            host.folderAnswers.push_back(out);
            ops::runOperation(host, state, [&] { ops::decodeFolderOperation(host, state, access); });
            break;
        case Op::NotebookSave:
            EXPECT_EQ(notebook::saveText(host, state, m_text, std::nullopt, [&] { return out + "/note"; }),
                      notebook::CommandEnd::Stopped);
            break;
        case Op::NotebookOpen:
            EXPECT_NE(notebook::openText(host, state, std::nullopt,
                                         [&]() -> std::optional<std::string> { return in("note.zel5"); })
                          .end,
                      notebook::CommandEnd::Done);
            break;
        }
    }

    // The input tree is exactly as prepare() left it: same entries, same bytes.
    void expectInputsKept() const
    {
        EXPECT_EQ(treeOf(path("in")), m_inputNames);
        EXPECT_TRUE(filesOf(path("in")) == m_inputs) << "an input file changed";
    }

    std::u16string m_text;
    std::vector<std::pair<std::string, Bytes>> m_inputs;
    std::vector<std::string> m_inputNames;
};

inline std::string opParamName(const ::testing::TestParamInfo<Op>& info)
{
    return opName(info.param);
}

} // namespace orv::test
