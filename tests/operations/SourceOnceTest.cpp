// A decode opens its source once and reads everything from that one descriptor: the opens of the
// source file are counted by the kernel (inotify), and a file put in the source's place while the
// save dialog is up is never read.

#include "operations/FileOperations.h"
#include "operations/SealedFiles.h"
#include "tests/operations/OpsFixture.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Counts the opens of one file, by whoever and through whatever name. The kernel queues an
// event as the open happens, so the count read after the operation returned is complete.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(::inotify_add_watch(m_fd, path.c_str(), IN_OPEN), 0) << path;
    }
    ~OpenCounter() { ::close(m_fd); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    int opens()
    {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
            if (got <= 0)
                return m_opens;
            for (ssize_t at = 0; at < got;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                if ((event.mask & IN_OPEN) != 0)
                    ++m_opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
    }

private:
    int m_fd;
    int m_opens = 0;
};

struct SourceCase {
    const char* name;
    bool sealed;
    bool text;    // " Text": the letters form, or the armored sealed form
    bool digital; // "Digital t."
    bool dropped; // decoded by a drop, else through the dialogs
};

class SourceOnce : public OpsTest, public ::testing::WithParamInterface<SourceCase> {
protected:
    void setTags(const SourceCase& c)
    {
        host.currentTags = ops::Tags{};
        host.currentTags.sealed = c.sealed;
        host.currentTags.text = c.text;
        host.currentTags.digital = c.digital;
    }

    // Ciphers `plain` as report.docx by a drop with the case's tags; the ciphered file's path.
    std::string cipheredFile(const SourceCase& c, const std::string& folder, const Bytes& plain)
    {
        fs::create_directories(path(folder));
        const std::string source = path(folder + "/report.docx");
        writeFile(source, plain);
        setTags(c);
        dropPlain(source);
        ops::cipherFileOperation(host, state);
        EXPECT_TRUE(host.messages.empty());
        for (const auto& entry : fs::directory_iterator(path(folder)))
            if (entry.is_directory())
                for (const auto& file : fs::directory_iterator(entry.path()))
                    return file.path().string();
        ADD_FAILURE() << "nothing ciphered";
        return {};
    }

    void TearDown() override { ops::waitForAbandonedWork(); }
};

TEST_P(SourceOnce, ADecodeOpensItsSourceOnce)
{
    const SourceCase& c = GetParam();
    const Bytes plain = randomBytes(3 * 65536 + 100, 7);
    const std::string ciphered = cipheredFile(c, "a", plain);
    ASSERT_FALSE(ciphered.empty());

    OpenCounter counter(ciphered);
    std::string decoded;
    if (c.dropped) {
        dropCtrl(ciphered);
        decoded = (fs::path(ciphered).parent_path() /
                   (c.text      ? "DT Files"
                    : c.digital ? "DDT Files"
                                : "D Files") /
                   "report.docx")
                      .string();
        if (c.sealed)
            decoded = (fs::path(ciphered).parent_path() / "D Files" / "report.docx").string();
    } else {
        host.openAnswers.push_back(ciphered);
        decoded = path("out");
        host.saveAnswers.push_back(decoded);
        if (!c.sealed)
            decoded += ".docx";
    }
    ops::decodeFileOperation(host, state);

    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_EQ(readFile(decoded), plain);
    EXPECT_EQ(counter.opens(), 1);
    expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(Forms, SourceOnce,
                         ::testing::Values(SourceCase{"Bytes", false, false, false, true},
                                           SourceCase{"BytesByDialog", false, false, false, false},
                                           SourceCase{"Letters", false, true, false, true},
                                           SourceCase{"Digits", false, false, true, false},
                                           SourceCase{"Sealed", true, false, false, true},
                                           SourceCase{"SealedByDialog", true, false, false, false},
                                           SourceCase{"SealedArmored", true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Puts `replacement` in the place of `target` as the save dialog is answered.
class SwappingHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    std::string target, replacement;
    std::optional<std::string> chooseSaveFile(ops::FileDialog dialog, const std::string& filter,
                                              const std::string& presetName) override
    {
        fs::rename(replacement, target);
        return FakeHost::chooseSaveFile(dialog, filter, presetName);
    }
};

// The file decode asks for the output between reading the head and reading the data: a file put
// in the source's place then (another file ciphered with the same code) is not read as the rest
// of the first one.
TEST_P(SourceOnce, AFileSwappedInDuringTheDialogIsNotRead)
{
    const SourceCase& c = GetParam();
    if (c.dropped)
        GTEST_SKIP() << "a drop asks for no output";
    const Bytes plain = randomBytes(2 * 65536 + 5, 21);
    const std::string ciphered = cipheredFile(c, "a", plain);
    const std::string other = cipheredFile(c, "b", randomBytes(2 * 65536 + 5, 22));
    ASSERT_FALSE(ciphered.empty());
    ASSERT_FALSE(other.empty());

    SwappingHost swapping(state);
    swapping.currentTags = host.currentTags;
    swapping.target = ciphered;
    swapping.replacement = other;
    swapping.openAnswers.push_back(ciphered);
    swapping.saveAnswers.push_back(path("out"));
    ops::decodeFileOperation(swapping, state);

    EXPECT_TRUE(swapping.messages.empty()) << swapping.messages.front();
    EXPECT_EQ(readFile(path(c.sealed ? "out" : "out.docx")), plain);
    test::expectAtRest(swapping);
}

} // namespace
} // namespace orv::test
