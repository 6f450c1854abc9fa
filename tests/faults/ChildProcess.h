#pragma once
// Running part of a test in a forked child, so that what it changes about the process (its
// capabilities, its mount namespace, its file-size limit) never reaches the test runner. The
// child hands its findings back through a pipe as "key<TAB>value" lines and leaves with _exit.

#include "platform/posix/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orv::test {

// What a child reports; a key may come several times, in order.
struct ChildReport {
    std::vector<std::pair<std::string, std::string>> entries;

    void add(const std::string& key, const std::string& value) { entries.emplace_back(key, value); }
    std::vector<std::string> all(const std::string& key) const
    {
        std::vector<std::string> values;
        for (const auto& [k, v] : entries)
            if (k == key)
                values.push_back(v);
        return values;
    }
    std::string one(const std::string& key) const
    {
        const auto values = all(key);
        return values.empty() ? std::string() : values.front();
    }

    std::string encode() const
    {
        std::string text;
        for (const auto& [k, v] : entries)
            text += k + '\t' + v + '\n';
        return text;
    }
    static ChildReport decode(const std::string& text)
    {
        ChildReport report;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos)
                report.add(line.substr(0, tab), line.substr(tab + 1));
            at = end + 1;
        }
        return report;
    }
};

struct ChildOutcome {
    int status = -1; // wait status; -1 when the child could not be started
    ChildReport report;

    bool finished() const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    std::string skipReason() const { return report.one("skip"); }
};

// Runs `body` in a forked child and returns what it reported. A GoogleTest failure inside the
// child (printed by the child itself) comes back as the key "failure"; a child that has not
// ended after `timeoutSeconds` is killed.
inline ChildOutcome runInChild(const std::function<void(ChildReport&)>& body, int timeoutSeconds = 30)
{
    ChildOutcome outcome;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return outcome;
    platform::UniqueFd readEnd(fds[0]);
    platform::UniqueFd writeEnd(fds[1]);
    const bool failedBefore = ::testing::Test::HasFailure();
    const pid_t pid = ::fork();
    if (pid < 0)
        return outcome;
    if (pid == 0) {
        readEnd.reset();
        ChildReport report;
        body(report);
        if (::testing::Test::HasFailure() && !failedBefore)
            report.add("failure", "an assertion failed in the child (see its output above)");
        const std::string text = report.encode();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(writeEnd.get(), text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    writeEnd.reset();
    std::string text;
    char buffer[4096];
    int waitedMs = 0;
    for (;;) {
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready == 0) {
            waitedMs += 100;
            if (waitedMs >= timeoutSeconds * 1000) {
                ::kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    readEnd.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = status;
    outcome.report = ChildReport::decode(text);
    return outcome;
}

// In the parent, after runInChild: skips the test with the child's reason, or fails it when the
// child did not finish cleanly or an assertion failed in it.
#define ORV_REQUIRE_CHILD(outcome)                                                                           \
    do {                                                                                                     \
        if (!(outcome).skipReason().empty())                                                                 \
            GTEST_SKIP() << (outcome).skipReason();                                                          \
        ASSERT_TRUE((outcome).finished()) << "child wait status " << (outcome).status;                       \
        ASSERT_EQ((outcome).report.one("failure"), std::string());                                           \
    } while (false)

// Starts `body` in a forked child that leaves with _exit(0) when it returns, for a test that
// stops it from outside (a signal). -1 when it could not be started.
inline pid_t startChild(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

// Waits for a child started by startChild and returns its wait status.
inline int waitChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs a shell command line in a forked child and returns its wait status (-1 when it could not
// be started). A plain fork, not the shared-memory spawn of std::system, so that a tracer
// started by the command never meets the test's own memory.
inline int runCommand(const std::string& command)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// ---- what a child may change about itself; each returns an empty text or why it could not ----

// Drops the capabilities that let root pass over file permissions and ownership, so that a
// file's mode bits count again.
inline std::string dropFileCapabilities()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return std::string("capget: ") + std::strerror(errno);
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        const auto bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        return std::string("capset: ") + std::strerror(errno);
    return {};
}

// A mount namespace of the child's own, with every mount private, so nothing it mounts is seen
// outside it (and everything it mounts goes when it ends).
inline std::string enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("cannot make a mount namespace here (unshare: ") + std::strerror(errno) + ")";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private (mount: ") + std::strerror(errno) + ")";
    return {};
}

// A tmpfs of `bytes` (whole pages) mounted on the folder `path`.
inline std::string mountTmpfs(const std::string& path, long bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("cannot mount a tmpfs here (mount: ") + std::strerror(errno) + ")";
    return {};
}

// A fresh ext4 file system of `bytes` made in the image file `image` and loop-mounted on the
// folder `path`.
inline std::string mountExt4Image(const std::string& image, long bytes, const std::string& path)
{
    if (::access("/dev/loop-control", F_OK) != 0)
        return "no loop devices here (/dev/loop-control is missing)";
    const platform::UniqueFd made(::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!made || ::ftruncate(made.get(), bytes) != 0)
        return std::string("cannot make the image: ") + std::strerror(errno);
    if (runCommand("mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1") != 0)
        return "mkfs.ext4 is not available or failed";
    if (runCommand("mount -o loop '" + image + "' '" + path + "' >/dev/null 2>&1") != 0)
        return "cannot loop-mount a file system image here";
    return {};
}

// No file may grow beyond `bytes`; SIGXFSZ is ignored so that the write fails with EFBIG instead
// of ending the process.
inline std::string limitFileSize(rlim_t bytes)
{
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
        return std::string("signal: ") + std::strerror(errno);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return std::string("setrlimit: ") + std::strerror(errno);
    return {};
}

// What the system refuses from now on, as a file system or kernel without them would.
struct Refusals {
    bool unnamedFiles = false; // open(O_TMPFILE) fails with EOPNOTSUPP
    bool links = false;        // linkat fails with EPERM
};

// Makes the system refuse the calls `refusals` names, in this process and every child it makes
// from now on, through a seccomp filter. Nothing to refuse: nothing done.
inline std::string refuseCalls(Refusals refusals)
{
    if (!refusals.unnamedFiles && !refusals.links)
        return {};
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return "no seccomp filter is written for this processor";
#endif
    // The flag bit that O_TMPFILE adds to O_DIRECTORY; the flags are openat's third argument,
    // whose low 32 bits come first on these little-endian processors.
    constexpr auto tmpfileBit = static_cast<std::uint32_t>(O_TMPFILE & ~O_DIRECTORY);
    constexpr auto flagsOffset = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 2 * sizeof(__u64));
    const std::uint32_t refuseLinks = refusals.links ? SECCOMP_RET_ERRNO | EPERM : SECCOMP_RET_ALLOW;
    const std::uint32_t refuseUnnamed =
        refusals.unnamedFiles ? SECCOMP_RET_ERRNO | EOPNOTSUPP : SECCOMP_RET_ALLOW;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuseLinks),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOffset),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuseUnnamed),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::string("prctl(PR_SET_NO_NEW_PRIVS): ") + std::strerror(errno);
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return std::string("cannot install a seccomp filter here: ") + std::strerror(errno);
    return {};
}

} // namespace orv::test
